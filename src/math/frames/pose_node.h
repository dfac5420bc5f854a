// The node of the pose tree: every object with a place in space that may hang
// below another carries one. Nodes never own each other: parent and child
// links are weak handles, and every node lives behind its owner's shared
// handle. A link whose node has died counts as absent at every step.
//
// The fields of a node have no lock: setters, link changes and destruction
// must not run concurrently with each other or with queries on the same node.
// Queries stay safe when a linked node dies on another thread, since locking
// a weak handle never revives a count that reached zero.
#pragma once

#include <cstdint>

#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

// Query interface of a node; CPoseNode inherits it as a virtual base so that
// a class reaching the node through several paths still has one node.
class IPoseNode {
public:
    virtual int32_t GetNodeId() const = 0;
    // 0 without a live parent.
    virtual int32_t GetParentNodeId() const = 0;
    // Entries of the children list, expired ones included (low 32 bits).
    virtual uint32_t GetChildNodeCount() const = 0;
    // Size of the subtree below the node; every expired entry counts once.
    virtual uint32_t CountDescendantNodes() const = 0;
    virtual bool HasParentNode() const = 0;
    // The pose in the root frame, recomputed on every call.
    virtual Frame3x4 GetNodeGlobalPose() const = 0;

protected:
    ~IPoseNode() = default;
};

class CPoseNode : public virtual IPoseNode {
public:
    // Id 0, no links, identity local pose.
    CPoseNode() : nodeId(0), localPose(kIdentityFrame) {}
    // The same with the local pose given.
    explicit CPoseNode(const Frame3x4& pose) : nodeId(0), localPose(pose) {}
    // The same with the local pose left to the derived class to write.
    struct PoseWrittenLater {};
    explicit CPoseNode(PoseWrittenLater) : nodeId(0) {}
    // Takes the id, new weak references to the source's parent and children
    // and the local pose; the copy is not entered in the parent's list.
    CPoseNode(const CPoseNode& other);
    CPoseNode& operator=(const CPoseNode& other);
    // Drops its entry from a live parent's list, unlinks its children and
    // releases every link. Most nodes die unlinked (result segments,
    // temporaries): nothing to release then.
    virtual ~CPoseNode() {
        if (!Unlinked()) ReleaseLinks();
    }
    // No parent link and no child list: the destructor has nothing to release.
    // Both pointers in one test (the last release of every result asks it).
    bool Unlinked() const {
        return (reinterpret_cast<uintptr_t>(parentLink.Block()) | reinterpret_cast<uintptr_t>(childLinks.Data())) == 0;
    }

    // Identity local pose, then UnlinkFromParent and UnlinkChildren through
    // their virtual slots.
    virtual void ResetPose();
    virtual void SetLocalPose(const Frame3x4& pose);
    virtual void SetLocalTranslation(const Vec3& translation);
    virtual void SetLocalRotation(const RotationMatrix& rotation);
    // Empties the parent link of every live child; the list is truncated to
    // zero entries, its buffer kept.
    virtual void UnlinkChildren();
    // Leaves a live parent (removing this node from its list) and empties the
    // own parent link.
    virtual void UnlinkFromParent();

    // Called on the parent: unlinks and erases the live child whose node
    // interface is key. Nothing changes without a match.
    void RemoveChildLink(const IPoseNode* key);

    // Moves child below parent (leaving its current parent first). False for
    // an empty handle, the same node, or a child that is the parent or one of
    // its ancestors (a cycle).
    static bool AttachChild(const RtSharedPtr<CPoseNode>& parent, const RtSharedPtr<CPoseNode>& child);
    // The child at position of node's list; empty beyond it or when expired.
    static RtSharedPtr<CPoseNode> GetChild(const CPoseNode& node, uint32_t position);

    // Move the node so that its global pose (rotation, translation) becomes
    // the one given; without a live parent the local pose is set directly.
    // The parent's pose is derived from the own global and local poses, so
    // the parent is not asked twice. Each goes through SetLocalPose.
    void SetGlobalPose(const Frame3x4& target);
    void SetGlobalRotation(const RotationMatrix& rotation);
    void SetGlobalPosition(const Vec3& position);

    int32_t GetNodeId() const override;
    int32_t GetParentNodeId() const override;
    uint32_t GetChildNodeCount() const override;
    uint32_t CountDescendantNodes() const override;
    bool HasParentNode() const override;
    Frame3x4 GetNodeGlobalPose() const override;
    // The translation of this node's own product (not an override's): the
    // rotation's product is left out.
    Vec3 GetNodeGlobalPosition() const;

    // Linking below a parent is the owners' business: a linked child's
    // parentLink is a weak handle to the parent's CPoseNode, and the parent's
    // childLinks holds one weak handle to the child's CPoseNode.
    int32_t nodeId;
    RtWeakPtr<CPoseNode> parentLink;
    RtVector<RtWeakPtr<CPoseNode>> childLinks;
    Frame3x4 localPose;    // rotation relative to the parent, then translation

private:
    void ReleaseLinks();
};

// A free node: identity local pose, no links.
RtSharedPtr<CPoseNode> NewFrameNode();

// The fields of a workspace body set that its clear operation touches, in
// their order: the body count, a first ordered map held through a pointer and
// a second one held in place.
template <class FirstMap, class SecondMap>
struct WorkspaceBodySetFields {
    uint32_t bodyCount;
    FirstMap* firstMap;
    SecondMap secondMap;
};

// Erases every key of the second map, then of the first, and zeroes the body
// count. Always true.
template <class FirstMap, class SecondMap>
bool ClearBodySet(WorkspaceBodySetFields<FirstMap, SecondMap>& set) {
    set.secondMap.ClearByErase();
    if (set.firstMap) set.firstMap->ClearByErase();
    set.bodyCount = 0;
    return true;
}
