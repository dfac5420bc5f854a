#include "math/frames/pose_node.h"

#include "math/frames/frame_algebra.h"
#include "math/frames/pose_links.h"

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
    EraseFirstExpiredChildLink(parentLink);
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

void CPoseNode::UnlinkChildren() { DetachAllChildLinks(childLinks); }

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

void CPoseNode::RemoveChildLink(const IPoseNode* key) { RemoveChildLinkTo(childLinks, key); }

int32_t CPoseNode::GetNodeId() const { return nodeId; }

int32_t CPoseNode::GetParentNodeId() const {
    if (!HasParentNode()) return 0;
    const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
    if (!parent) return 0;
    return static_cast<const IPoseNode*>(parent.Get())->GetNodeId();
}

uint32_t CPoseNode::GetChildNodeCount() const { return static_cast<uint32_t>(childLinks.Count()); }

uint32_t CPoseNode::CountDescendantNodes() const {
    return CountLinkedDescendants(childLinks, [](const CPoseNode& child) {
        return static_cast<const IPoseNode&>(child).CountDescendantNodes();
    });
}

bool CPoseNode::HasParentNode() const { return !parentLink.Expired(); }

Frame3x4 CPoseNode::GetNodeGlobalPose() const {
    Frame3x4 pose = kIdentityFrame;
    const RtSharedPtr<CPoseNode> parent = parentLink.Lock();
    if (parent) pose = static_cast<const IPoseNode*>(parent.Get())->GetNodeGlobalPose();
    PostMultiplyFrame(pose, localPose);
    return pose;
}
