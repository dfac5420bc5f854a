// Recognition of a run of joints on a chain's path that a closed-form arm
// can replace: the run's joint twists and link vectors in the orientation of
// its base, matched against four arm patterns under four candidate
// orientations. The three-joint planar arm builds a KyS3D_CCC core, the
// five- and six-joint runs their composite arms; an entry without a
// builder builds nothing and the chain solves through its kinematic element
// or numerically.
#pragma once

#include "kinematics/base/trafo_core_base.h"
#include "runtime/containers/rt_shared_ptr.h"

#include <cstdint>

inline constexpr uint32_t kArmMaxJoints = 6;
inline constexpr uint32_t kArmPatternCount = 4;

// The geometry of a run of joints.
struct ArmRunGeometry {
    Twist jointTwists[kArmMaxJoints];  // unit twists at each joint, run-base orientation
    Vec3 links[kArmMaxJoints];         // offset to each joint frame, run-base orientation
    uint32_t jointCount;
    uint32_t linkCount;
    Frame3x4 base;  // the fixed poses before the first joint
    Frame3x4 tool;  // the last joint's rotation times the fixed poses after it
};

// What a builder gets: the link vectors and direction flags in the matched
// orientation, and the arm's base and tool frames.
struct ArmBuildInput {
    uint32_t pattern;  // 0 .. 3 in table order
    Vec3 links[kArmMaxJoints];
    uint8_t directions[kArmMaxJoints];
    uint32_t jointCount;
    Frame3x4 base;
    Frame3x4 tool;
};

// A started transformation of the arm, or empty.
using ArmBuilder = RtSharedPtr<CTrafoCoreBase> (*)(const ArmBuildInput& input);

// Table order: CCC, CBBB, CBBBC, the six-joint arm.
void SetArmBuilder(uint32_t pattern, ArmBuilder builder);
ArmBuilder GetArmBuilder(uint32_t pattern);

// The first pattern and orientation the geometry matches whose builder
// builds; empty when none does.
RtSharedPtr<CTrafoCoreBase> RecognizeArm(const ArmRunGeometry& geometry);
