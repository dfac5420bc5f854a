// The pose of one pose node in the frame of another.
#pragma once

#include "math/frames/frame_algebra.h"
#include "math/frames/frame_lanes.h"
#include "math/frames/geometry_types.h"
#include "math/frames/pose_node.h"

// out := B^-1 A, with A and B the poses of node and reference in a common
// frame: out maps node's local coordinates into reference's. With a null
// reference, the global pose of node. Live parents are held for the call;
// two nodes that never had one take no lock (inline: most queries are
// between such roots), their product in lanes (frame_lanes.h: the same
// numbers as PreMultiplyFrameInverse's).
void RelativePose3DLinked(const CPoseNode& node, Frame3x4& out, const CPoseNode* reference);
inline void RelativePose3D(const CPoseNode& node, Frame3x4& out, const CPoseNode* reference) {
    if (reference && !node.parentLink.Block() && !reference->parentLink.Block()) {
        PreMultiplyFrameInverseByLanes(node.localPose, reference->localPose, out);
        return;
    }
    RelativePose3DLinked(node, out, reference);
}
// Only the translation of RelativePose3D(node, out, reference), the same
// numbers, for two roots or siblings; false (t untouched) for any other pair.
bool RelativePosition3D(const CPoseNode& node, const CPoseNode& reference, Vec3& t);
