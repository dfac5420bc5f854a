// The planar pose tree: nodes linked by weak handles (a node never keeps
// another alive; the owners of the entities do), and the pose of one node
// seen from another, which every planar pair query starts from.
//
// A node's fields have no lock: link changes, setters and destruction must
// not run concurrently with anything else on the same node.
#pragma once

#include <cstdint>

#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

inline constexpr Pose2D kIdentityPose2D{0.0, 1.0, 0.0, 0.0};

// The pose mapping the frame of a pose back: (-s, c, -(c x + s y), s x - c y).
inline Pose2D InversePose2D(const Pose2D& p) {
    return {-p.s, p.c, -(p.c * p.x + p.s * p.y), p.s * p.x - p.c * p.y};
}
// a * b with PostMultiplyPose2D (renormalised).
Pose2D ComposePose2D(const Pose2D& a, const Pose2D& b);
// The point q of the pose's frame in the pose's parent frame.
inline Vec2 ApplyPose2D(const Pose2D& p, Vec2 q) {
    return {p.c * q.x - p.s * q.y + p.x, p.s * q.x + p.c * q.y + p.y};
}

// Query interface of a node, reached through the links.
class IPoseNode2D {
public:
    virtual uint32_t GetNodeId() const = 0;
    // 0 without a live parent.
    virtual uint32_t GetParentNodeId() const = 0;
    // Entries of the children list, expired ones included.
    virtual uint32_t GetChildNodeCount() const = 0;
    // Entries below the node; expired entries count once and are not entered.
    virtual uint32_t CountDescendantNodes() const = 0;
    virtual bool HasParentNode() const = 0;
    // The pose in the root frame, recomputed on every call (renormalised).
    virtual Pose2D GetGlobalPose() const = 0;

protected:
    ~IPoseNode2D() = default;
};

class CPoseNode2D : public virtual IPoseNode2D {
public:
    CPoseNode2D();
    // Takes the id, new weak references to the source's parent and children
    // and the local pose; the copy is not entered in the parent's list and
    // the children keep naming the source.
    CPoseNode2D(const CPoseNode2D& other);
    CPoseNode2D& operator=(const CPoseNode2D& other) { return CopyAssign(other); }
    virtual ~CPoseNode2D();

    // Identity local pose, then DetachFromParent and DetachAllChildren.
    virtual void ResetNode();
    virtual void SetLocalPose(const Pose2D& pose);
    virtual void SetLocalPosition(double x, double y);
    // Stored as given, not renormalised.
    virtual void SetLocalRotation(double s, double c);
    // Every live child loses its parent link; the list is emptied.
    virtual void DetachAllChildren();
    // Leaves a live parent's list (the first entry naming this node) and
    // releases the own parent link.
    virtual void DetachFromParent();

    uint32_t GetNodeId() const override;
    uint32_t GetParentNodeId() const override;
    uint32_t GetChildNodeCount() const override;
    uint32_t CountDescendantNodes() const override;
    bool HasParentNode() const override;
    Pose2D GetGlobalPose() const override;

    CPoseNode2D& CopyAssign(const CPoseNode2D& other);
    // Moves the node so that its global translation becomes (x, y), its
    // global rotation kept; the parent's pose is derived from the own global
    // and local poses.
    void SetGlobalPosition(Vec2 p);
    void SetGlobalXY(double x, double y);
    // Moves the node so that its global pose becomes target.
    void SetGlobalPose(const Pose2D& target);

    // Linking is the owners' business: a linked child's parentLink is a weak
    // handle to the parent's CPoseNode2D, and the parent's childLinks holds
    // one weak handle to the child's CPoseNode2D.
    uint32_t nodeId;
    RtWeakPtr<CPoseNode2D> parentLink;
    RtVector<RtWeakPtr<CPoseNode2D>> childLinks;
    Pose2D localPose;

private:
    // The parent's global pose as the own global and local poses imply it.
    Pose2D ParentPoseFromOwn() const;
};

// The pose of node in reference's frame (reference^-1 * node in global
// terms); with a null reference, node's global pose. Siblings, a child in its
// parent and a parent in its child are answered from the local poses.
void RelativePose2D(const CPoseNode2D& node, Pose2D& out, const CPoseNode2D* reference);
inline Pose2D RelativePose2D(const CPoseNode2D& node, const CPoseNode2D* reference) {
    Pose2D out;
    RelativePose2D(node, out, reference);
    return out;
}
