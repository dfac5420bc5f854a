#include "math/frames/pose_node.h"

#include "math/frames/frame_algebra.h"

CPoseNode::CPoseNode() : nodeId(0), localPose(kIdentityFrame) {}

CPoseNode::CPoseNode(const CPoseNode& other)
    : IPoseNode(), nodeId(other.nodeId), parentLink(other.parentLink), childLinks(other.childLinks),
      localPose(other.localPose) {}

CPoseNode& CPoseNode::operator=(const CPoseNode& other) {
    nodeId = other.nodeId;
    parentLink = other.parentLink;    // the new reference is taken before the old goes
    if (&other != this) childLinks.Assign(other.childLinks);
    localPose = other.localPose;
    return *this;
}

CPoseNode::~CPoseNode() {
    // Our own entry in the parent's list has use count 0 by now; the first
    // expired entry is the one dropped.
    if (!parentLink.Expired()) {
        const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
        if (parent) {
            RtVector<RtWeakPtr<CPoseNode>>& list = parent->childLinks;
            for (RtWeakPtr<CPoseNode>& entry : list) {
                if (entry.Expired()) {
                    list.Erase(&entry);
                    break;
                }
            }
        }
    }
    CPoseNode::UnlinkChildren();
    childLinks.Destroy();
    parentLink.Reset();
}

void CPoseNode::ResetPose() {
    localPose = kIdentityFrame;
    UnlinkFromParent();
    UnlinkChildren();
}

void CPoseNode::SetLocalPose(const Frame3x4& pose) { localPose = pose; }

void CPoseNode::SetLocalTranslation(const Vec3& translation) { localPose.t = translation; }

void CPoseNode::SetLocalRotation(const RotationMatrix& rotation) { localPose.R = rotation; }

void CPoseNode::UnlinkChildren() {
    for (RtWeakPtr<CPoseNode>& entry : childLinks) {
        if (entry.Expired()) continue;
        const RtSharedPtr<CPoseNode> child = entry.Lock();
        if (child) child->parentLink.Reset();
    }
    childLinks.Truncate(0);
}

void CPoseNode::UnlinkFromParent() {
    if (!HasParentNode()) {
        // A parent that is gone leaves only its expired link to release.
        if (parentLink.Expired()) parentLink.Reset();
        return;
    }
    const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
    if (parent) parent->RemoveChildLink(static_cast<const IPoseNode*>(this));
    parentLink.Reset();
}

void CPoseNode::RemoveChildLink(const IPoseNode* key) {
    for (RtWeakPtr<CPoseNode>& entry : childLinks) {
        const RtSharedPtr<CPoseNode> child = entry.Lock();
        if (!child || static_cast<const IPoseNode*>(child.Get()) != key) continue;
        child->parentLink.Reset();
        childLinks.Erase(&entry);
        return;
    }
}

int32_t CPoseNode::GetNodeId() const { return nodeId; }

int32_t CPoseNode::GetParentNodeId() const {
    if (!HasParentNode()) return 0;
    const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
    if (!parent) return 0;
    return static_cast<const IPoseNode*>(parent.Get())->GetNodeId();
}

uint32_t CPoseNode::GetChildNodeCount() const { return static_cast<uint32_t>(childLinks.Count()); }

uint32_t CPoseNode::CountDescendantNodes() const {
    uint32_t count = GetChildNodeCount();
    for (const RtWeakPtr<CPoseNode>& entry : childLinks) {
        const RtWeakPtr<CPoseNode> link = entry;
        if (link.Expired()) continue;
        const RtSharedPtr<CPoseNode> child = link.Lock();
        if (child) count += static_cast<const IPoseNode*>(child.Get())->CountDescendantNodes();
    }
    return count;
}

bool CPoseNode::HasParentNode() const { return !parentLink.Expired(); }

Frame3x4 CPoseNode::GetNodeGlobalPose() const {
    Frame3x4 pose = kIdentityFrame;
    const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
    if (parent) pose = static_cast<const IPoseNode*>(parent.Get())->GetNodeGlobalPose();
    PostMultiplyFrame(pose, localPose);
    return pose;
}
