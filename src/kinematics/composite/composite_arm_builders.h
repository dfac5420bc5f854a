// The builders of the composite arms: a new core of the arm, its geometry
// written one value at a time through the core's edit protocol (claim,
// write, commit, then ApplyActiveModel after a commit that succeeded), and
// the chain's adapters from a recognised run of joints.
//
// Link offsets: three per joint, (x, y, z) from joint i to the next (the
// last to the arm's end) with all joints at zero. A direction byte is 1 for
// a joint turning about the positive axis of its kind, 0 for the negative;
// any non-zero byte counts as positive. The builders report nothing: a
// failed edit leaves its value unwritten, and invalid geometry shows when
// the arm is started.
#pragma once

#include "kinematics/chain/chain_recognition.h"
#include "kinematics/composite/five_joint_arm.h"
#include "kinematics/composite/six_joint_arm.h"

#include <cstdint>

inline constexpr uint32_t kCbbbcLinkValues = 3 * kCbbbcJointCount;
inline constexpr uint32_t kCbbcbLinkValues = 3 * kCbbcbJointCount;
// The recognition table's entries of the two arms.
inline constexpr uint32_t kCbbbcArmPattern = 2;
inline constexpr uint32_t kCbbcbArmPattern = 3;

// 15 link values, 5 direction bytes; an unstarted core.
RtSharedPtr<CTrafoCore<KyS5D_CBBBC>> BuildCompositeArmCBBBC(const double* links, const uint8_t* directions);
// 18 link values, 6 direction bytes. The elbow offset is stored as -e6:
// the arm applies it along -x of the elbow frame.
RtSharedPtr<CTrafoCore<Ky_CBBCB>> BuildCompositeArmCBBCB(const double* links, const uint8_t* directions);

// The chain's builders: the run's offsets lead up to each joint, so the
// first goes into the base frame and the arm's links are the later ones;
// what follows the last joint is in the run's tool frame. A started core,
// or empty. The six-joint arm builds only once its kinematics are installed.
RtSharedPtr<CTrafoCoreBase> BuildCbbbcArm(const ArmBuildInput& input);
RtSharedPtr<CTrafoCoreBase> BuildCbbcbArm(const ArmBuildInput& input);
