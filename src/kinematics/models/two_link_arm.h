// The closed-form two-link arm of the pickers and the arm heads: the inner
// arm (L1) turns about the base joint, the outer arm (L2) about the elbow.
// Angles are theta1 (inner arm) and theta12 = theta1 + q2 (outer arm,
// absolute); the solver always takes the elbow branch sin q2 >= 0.
#pragma once

#include "runtime/interfaces/result_codes.h"

#include <cstdint>

inline constexpr int32_t kTwoLinkArmUnreachable = static_cast<int32_t>(0x98114C00u);
inline constexpr int32_t kTwoLinkArmStretched = static_cast<int32_t>(0x98118FBFu);

// The arm end's target relative to the base joint.
struct TwoLinkTarget {
    double px, py;
    double vx, vy;
    double ax, ay;
};

// (theta1, theta12) with their rates and accelerations. 0x98114C00 with
// nothing written for a target at the base joint (r <= 1e-8) or out of
// reach; 0x98118FBF for a stretched or folded arm (|sin q2| <= 1e-8), the
// angles written, rates and accelerations not.
int32_t SolveTwoLinkArm(double l1, double l2, const TwoLinkTarget& target, double* angles, double* rates,
                        double* accelerations);

// The same end point with the other elbow: theta1 mirrored about the
// direction of the end point, q2 negated.
int32_t FlipTwoLinkArm(double l1, double l2, double& theta1, double& q2);
