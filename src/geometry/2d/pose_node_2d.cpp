/*
 * Keeps a tree of planar poses in which each node stores only its pose relative to its parent.
 * Global poses are composed on demand by walking the parent links up to the root, so a changed
 * local pose needs no update below it. The global setters work the other way: they derive the
 * parent's pose from the node's own two poses and store the local pose that gives the wanted
 * global one. Links are weak, so a parent is locked before it is used and may turn out to be gone.
 */
#include "geometry/2d/pose_node_2d.h"

#include "math/frames/planar_pose.h"
#include "math/frames/pose_links.h"

Pose2D ComposePose2D(const Pose2D& a, const Pose2D& b) {
    Pose2D out = a;
    PostMultiplyPose2D(out, b);
    return out;
}

CPoseNode2D::CPoseNode2D() : nodeId(0), localPose(kIdentityPose2D) {}

CPoseNode2D::CPoseNode2D(const CPoseNode2D& other)
    : IPoseNode2D(), nodeId(other.nodeId), parentLink(other.parentLink), childLinks(other.childLinks),
      localPose(other.localPose) {}

CPoseNode2D& CPoseNode2D::CopyAssign(const CPoseNode2D& other) {
    nodeId = other.nodeId;
    parentLink = other.parentLink;    // the new reference is taken before the old goes
    // Only the list assignment is guarded against self-assignment; the other fields can be
    // assigned to themselves.
    if (&other != this) childLinks.Assign(other.childLinks);
    localPose = other.localPose;
    return *this;
}

CPoseNode2D::~CPoseNode2D() {
    // The own parent link is the way to the parent's list, so it must still be set here and is
    // released last.
    EraseFirstExpiredChildLink(parentLink);
    DetachAllChildLinks(childLinks);
    childLinks.Destroy();
    parentLink.Reset();
}

void CPoseNode2D::ResetNode() {
    localPose = kIdentityPose2D;
    DetachFromParent();
    DetachAllChildren();
}

void CPoseNode2D::SetLocalPose(const Pose2D& pose) { localPose = pose; }

void CPoseNode2D::SetLocalPosition(double x, double y) {
    localPose.x = x;
    localPose.y = y;
}

void CPoseNode2D::SetLocalRotation(double s, double c) {
    localPose.s = s;
    localPose.c = c;
}

void CPoseNode2D::DetachAllChildren() { DetachAllChildLinks(childLinks); }

void CPoseNode2D::DetachFromParent() {
    if (!HasParentNode()) {
        // A parent that is gone leaves only its expired link to release.
        parentLink.Reset();
        return;
    }
    // The lock keeps the parent alive while its list is edited.
    const RtSharedPtr<CPoseNode2D> parent = parentLink.Lock();
    if (parent) RemoveChildLinkTo(parent->childLinks, static_cast<const IPoseNode2D*>(this));
    parentLink.Reset();
}

uint32_t CPoseNode2D::GetNodeId() const { return nodeId; }

uint32_t CPoseNode2D::GetParentNodeId() const {
    if (!HasParentNode()) return 0;
    const RtSharedPtr<CPoseNode2D> parent = parentLink.Lock();
    if (!parent) return 0;
    return static_cast<const IPoseNode2D*>(parent.Get())->GetNodeId();
}

uint32_t CPoseNode2D::GetChildNodeCount() const { return static_cast<uint32_t>(childLinks.Count()); }

uint32_t CPoseNode2D::CountDescendantNodes() const {
    return CountLinkedDescendants(childLinks, [](const CPoseNode2D& child) {
        return static_cast<const IPoseNode2D&>(child).CountDescendantNodes();
    });
}

bool CPoseNode2D::HasParentNode() const { return !parentLink.Expired(); }

Pose2D CPoseNode2D::GetGlobalPose() const {
    Pose2D pose = kIdentityPose2D;
    const RtSharedPtr<CPoseNode2D> parent = parentLink.Lock();
    // Recursion ends at a node without a live parent. A cycle in the links would never end.
    if (parent) pose = static_cast<const IPoseNode2D*>(parent.Get())->GetGlobalPose();
    PostMultiplyPose2D(pose, localPose);
    return pose;
}

// Solves g = p * l for p. With g at (1, 2) and l at (1, 0), both turned by 90 degrees, p gets s =
// 0, c = 1 and the position (0, 2).
Pose2D CPoseNode2D::ParentPoseFromOwn() const {
    const Pose2D g = static_cast<const IPoseNode2D*>(this)->GetGlobalPose();
    const Pose2D& l = localPose;
    Pose2D p;
    p.s = g.s * l.c - g.c * l.s;
    p.c = g.c * l.c + g.s * l.s;
    RenormalizeSinCos(p.s, p.c);
    // Uses the parent's rotation just renormalised, so it has to follow that step.
    p.x = g.x - (p.c * l.x - p.s * l.y);
    p.y = g.y - (p.s * l.x + p.c * l.y);
    return p;
}

void CPoseNode2D::SetGlobalPosition(Vec2 p) {
    if (!HasParentNode()) {
        SetLocalPosition(p.x, p.y);
        return;
    }
    const Pose2D g = static_cast<const IPoseNode2D*>(this)->GetGlobalPose();
    // The current global rotation goes into the target, so only the translation changes in the
    // root frame.
    SetLocalPose(ComposePose2D(InversePose2D(ParentPoseFromOwn()), Pose2D{g.s, g.c, p.x, p.y}));
}

void CPoseNode2D::SetGlobalXY(double x, double y) {
    if (!parentLink.Lock()) {
        // Writes the fields directly, so an override of SetLocalPosition is not called on this
        // path.
        localPose.x = x;
        localPose.y = y;
        return;
    }
    const Pose2D g = static_cast<const IPoseNode2D*>(this)->GetGlobalPose();
    SetLocalPose(ComposePose2D(InversePose2D(ParentPoseFromOwn()), Pose2D{g.s, g.c, x, y}));
}

void CPoseNode2D::SetGlobalPose(const Pose2D& target) {
    if (!HasParentNode()) {
        SetLocalPose(target);
        return;
    }
    SetLocalPose(ComposePose2D(InversePose2D(ParentPoseFromOwn()), target));
}

void RelativePose2D(const CPoseNode2D& node, Pose2D& out, const CPoseNode2D* reference) {
    // Written before the reference is read, so out must not be the reference's own localPose.
    out = node.localPose;
    if (!reference) {
        if (!node.HasParentNode()) return;
        const RtSharedPtr<CPoseNode2D> parent = node.parentLink.Lock();
        if (!parent) return;
        const Pose2D g = static_cast<const IPoseNode2D*>(parent.Get())->GetGlobalPose();
        const Pose2D& l = node.localPose;
        out = {g.c * l.s + g.s * l.c, g.c * l.c - g.s * l.s, g.c * l.x - g.s * l.y + g.x, g.s * l.x + g.c * l.y + g.y};
        RenormalizeSinCos(out.s, out.c);
        return;
    }
    const RtSharedPtr<CPoseNode2D> refParent = reference->parentLink.Lock();
    const RtSharedPtr<CPoseNode2D> nodeParent = node.parentLink.Lock();
    if (nodeParent.Get() == refParent.Get()) {
        // Siblings, or two roots: only the local poses differ.
        const Pose2D& a = node.localPose;
        const Pose2D& b = reference->localPose;
        const double dx = a.x - b.x, dy = a.y - b.y;
        // The offset is turned back by b's rotation. With a at (3, 1) unturned and b at (1, 1)
        // turned by 90 degrees, a is seen at (0, -2), turned by -90 degrees.
        out = {a.s * b.c - b.s * a.c, a.s * b.s + a.c * b.c, b.c * dx + b.s * dy, -b.s * dx + b.c * dy};
        RenormalizeSinCos(out.s, out.c);
    } else if (nodeParent.Get() == reference) {
        // out stays the local pose, exactly as stored.
    } else if (refParent.Get() == &node) {
        out = InversePose2D(reference->localPose);
    } else {
        // A node without a parent contributes its local pose as stored, without the composition
        // with the identity.
        const Pose2D ga = nodeParent ? static_cast<const IPoseNode2D&>(node).GetGlobalPose() : node.localPose;
        const Pose2D gb =
            refParent ? static_cast<const IPoseNode2D*>(reference)->GetGlobalPose() : reference->localPose;
        out = ComposePose2D(InversePose2D(gb), ga);
    }
}
