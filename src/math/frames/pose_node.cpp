/*
 * Keeps a tree of poses in which a node stores its pose relative to its parent, and works out
 * global poses on demand by recursing up to the root. A link has two halves, the child's
 * parentLink and an entry in the parent's childLinks; attaching writes both and unlinking clears
 * both. The global setters convert their target to a local pose and store it through SetLocalPose,
 * so an override of that method sees them.
 */
#include "math/frames/pose_node.h"

#include "math/frames/frame_algebra.h"
#include "math/frames/pose_links.h"

CPoseNode::CPoseNode(const CPoseNode& other)
    : IPoseNode(), nodeId(other.nodeId), parentLink(other.parentLink), childLinks(other.childLinks),
      localPose(other.localPose) {}

CPoseNode& CPoseNode::operator=(const CPoseNode& other) {
    nodeId = other.nodeId;
    parentLink = other.parentLink;    // the new reference is taken before the old goes
    // Self-assignment leaves the list alone. The children's own parent links are not redirected to
    // this node.
    if (&other != this) childLinks.Assign(other.childLinks);
    localPose = other.localPose;
    return *this;
}

void CPoseNode::ReleaseLinks() {
    // The parent is reached through parentLink and the children through childLinks, so both are
    // used here before they are released below.
    if (parentLink.Block()) EraseFirstExpiredChildLink(parentLink);
    if (childLinks.Count() != 0) CPoseNode::UnlinkChildren();
    childLinks.Destroy();
    parentLink.Reset();
}

void CPoseNode::ResetPose() {
    // Written directly, not through SetLocalPose. With the parent link emptied as well, the global
    // pose becomes the identity too.
    localPose = kIdentityFrame;
    UnlinkFromParent();
    UnlinkChildren();
}

void CPoseNode::SetLocalPose(const Frame3x4& pose) { localPose = pose; }

void CPoseNode::SetLocalTranslation(const Vec3& translation) { localPose.t = translation; }

void CPoseNode::SetLocalRotation(const RotationMatrix& rotation) { localPose.R = rotation; }

void CPoseNode::UnlinkChildren() { DetachAllChildLinks(childLinks); }

void CPoseNode::UnlinkFromParent() {
    // HasParentNode is virtual: if an override answers false while the link is still live, the
    // link is kept.
    if (!HasParentNode()) {
        // A parent that is gone leaves only its expired link to release.
        if (parentLink.Expired()) parentLink.Reset();
        return;
    }
    const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
    if (parent) parent->RemoveChildLink(static_cast<const IPoseNode*>(this));
    // Needed even after RemoveChildLink, which resets this link only when it finds a matching
    // entry.
    parentLink.Reset();
}

namespace {
namespace pose_node_detail {

// P^-1 F with P = G L^-1 the parent's global pose: L G^-1 F.
Frame3x4 LocalFromGlobal(const Frame3x4& own, const Frame3x4& local, const Frame3x4& target) {
    // With pure shifts: parent at 10, local 2, global 12, target 15 gives 15 - 12 + 2 = 5, and 10
    // + 5 = 15.
    Frame3x4 out = target;
    PreMultiplyFrameInverse(out, own);
    PreMultiplyFrame(out, local);
    return out;
}

}  // namespace pose_node_detail
}  // namespace

void CPoseNode::SetGlobalPose(const Frame3x4& target) {
    if (!HasParentNode()) {
        SetLocalPose(target);
        return;
    }
    SetLocalPose(pose_node_detail::LocalFromGlobal(GetNodeGlobalPose(), localPose, target));
}

void CPoseNode::SetGlobalRotation(const RotationMatrix& rotation) {
    if (!HasParentNode()) {
        Frame3x4 pose = localPose;
        pose.R = rotation;
        SetLocalPose(pose);
        return;
    }
    const Frame3x4 own = GetNodeGlobalPose();
    // The target keeps the current global position, so the node turns in place; the local
    // translation is recomputed with it.
    SetLocalPose(pose_node_detail::LocalFromGlobal(own, localPose, Frame3x4{rotation, own.t}));
}

void CPoseNode::SetGlobalPosition(const Vec3& position) {
    if (!HasParentNode()) {
        Frame3x4 pose = localPose;
        pose.t = position;
        SetLocalPose(pose);
        return;
    }
    const Frame3x4 own = GetNodeGlobalPose();
    SetLocalPose(pose_node_detail::LocalFromGlobal(own, localPose, Frame3x4{own.R, position}));
}

void CPoseNode::RemoveChildLink(const IPoseNode* key) { RemoveChildLinkTo(childLinks, key); }

int32_t CPoseNode::GetNodeId() const { return nodeId; }

int32_t CPoseNode::GetParentNodeId() const {
    // 0 is also the default id, so it does not prove that there is no parent; HasParentNode does.
    if (!HasParentNode()) return 0;
    const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
    if (!parent) return 0;
    return static_cast<const IPoseNode*>(parent.Get())->GetNodeId();
}

uint32_t CPoseNode::GetChildNodeCount() const { return static_cast<uint32_t>(childLinks.Count()); }

uint32_t CPoseNode::CountDescendantNodes() const {
    // With one expired entry, a childless child and a child with three childless ones, the count
    // is 3 + 0 + 3 = 6.
    return CountLinkedDescendants(childLinks, [](const CPoseNode& child) {
        return static_cast<const IPoseNode&>(child).CountDescendantNodes();
    });
}

bool CPoseNode::HasParentNode() const { return !parentLink.Expired(); }

Frame3x4 CPoseNode::GetNodeGlobalPose() const {
    // The identity times the local pose, its unit factors folded by the
    // compiler: a root's pose costs a third of the full product.
    Frame3x4 pose;
    // A single Lock both tests the parent and keeps it alive during the recursion; if it has died,
    // this node counts as a root.
    const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
    if (parent) {
        ComposeFrames(static_cast<const IPoseNode*>(parent.Get())->GetNodeGlobalPose(), localPose, pose);
    } else {
        ComposeFrames(kIdentityFrame, localPose, pose);
    }
    return pose;
}

Vec3 CPoseNode::GetNodeGlobalPosition() const {
    // The product's translation does not depend on its rotation, repaired or not.
    const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
    if (!parent) return IdentityTimesTranslation(localPose.t);
    const Frame3x4 p = static_cast<const IPoseNode*>(parent.Get())->GetNodeGlobalPose();
    // A parent at (1, 0, 0) turned 90 degrees about z puts a local (2, 0, 0) at (1, 2, 0).
    return p.t + Rotate(p.R, localPose.t);
}

bool CPoseNode::AttachChild(const RtSharedPtr<CPoseNode>& parent, const RtSharedPtr<CPoseNode>& child) {
    if (!parent || !child || parent.Get() == child.Get()) return false;
    // Walks from parent to the root before anything changes, so a refused call leaves both nodes
    // as they were. A cycle would make the global pose recursion endless.
    for (RtSharedPtr<CPoseNode> up = parent; up; up = up->parentLink.Lock())
        if (up.Get() == child.Get()) return false;
    // Leaving first also keeps a child that is attached again to the same parent from being listed
    // twice. Its local pose stays, so its global pose may change.
    child->UnlinkFromParent();
    child->parentLink = RtWeakPtr<CPoseNode>(parent);
    parent->childLinks.PushBack(RtWeakPtr<CPoseNode>(child));
    return true;
}

RtSharedPtr<CPoseNode> CPoseNode::GetChild(const CPoseNode& node, uint32_t position) {
    // Expired entries keep their positions, so a position within the count can still give an empty
    // handle.
    if (position >= node.childLinks.Count()) return {};
    return node.childLinks[position].Lock();
}

RtSharedPtr<CPoseNode> NewFrameNode() { return MakeSharedInPlace<CPoseNode>(); }
