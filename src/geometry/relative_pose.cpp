/*
 * Expresses one node's pose in another's frame as B^-1 A, choosing the cheapest route through the
 * parent links. Equal parents or a direct parent and child need only local poses; other pairs go
 * through global poses. The position-only function handles just the equal-parent case and hands
 * the rest back to its caller.
 */
#include "geometry/relative_pose.h"

#include "math/frames/frame_algebra.h"

void RelativePose3DLinked(const CPoseNode& node, Frame3x4& out, const CPoseNode* reference) {
    const RtSharedPtr<CPoseNode> nodeParent = node.parentLink.Lock();
    if (!reference) {
        Frame3x4 pose = node.localPose;
        if (nodeParent) PreMultiplyFrame(pose, static_cast<const IPoseNode*>(nodeParent.Get())->GetNodeGlobalPose());
        out = pose;
        return;
    }
    const RtSharedPtr<CPoseNode> refParent = reference->parentLink.Lock();
    Frame3x4 pose;
    if (nodeParent.Get() == refParent.Get()) {
        // Siblings, or two roots: only the local poses differ.
        pose = node.localPose;
        // A common parent P cancels: (P B)^-1 (P A) = B^-1 A.
        PreMultiplyFrameInverse(pose, reference->localPose);
    } else if (nodeParent.Get() == reference) {
        pose = node.localPose;
    } else if (refParent.Get() == &node) {
        // This local pose maps reference into node, the opposite of what is wanted, hence the
        // inversion.
        pose = reference->localPose;
        InvertFrame(pose);
    } else {
        const Frame3x4 global =
            nodeParent ? static_cast<const IPoseNode&>(node).GetNodeGlobalPose() : node.localPose;
        // pose holds B here; inverted and then multiplied on the right by A, it becomes B^-1 A.
        pose = refParent ? static_cast<const IPoseNode*>(reference)->GetNodeGlobalPose() : reference->localPose;
        InvertFrame(pose);
        PostMultiplyFrame(pose, global);
    }
    out = pose;
}

bool RelativePosition3D(const CPoseNode& node, const CPoseNode& reference, Vec3& t) {
    if (!node.parentLink.Block() && !reference.parentLink.Block()) {
        // Without rotation, a node at x = 5 and a reference at x = 2 give t.x = 3.
        t = RotateTransposed(reference.localPose.R, node.localPose.t - reference.localPose.t);
        return true;
    }
    const RtSharedPtr<CPoseNode> nodeParent = node.parentLink.Lock();
    const RtSharedPtr<CPoseNode> refParent = reference.parentLink.Lock();
    if (nodeParent.Get() != refParent.Get()) return false;
    // PreMultiplyFrameInverse's translation, which its rotation does not touch.
    t = RotateTransposed(reference.localPose.R, node.localPose.t - reference.localPose.t);
    return true;
}
