// Orientation jets shared by the chart kernels and the path segments: a
// heading as (sin, cos) with a height and two rates, and the rotational
// counterpart of a quintic Hermite segment, which matches orientation,
// angular velocity and angular acceleration at both ends. The sine and
// cosine of an angle jet is SinCosOfCoordinateJet (coordinate_jet.h).
#pragma once

#include "math/frames/geometry_types.h"

// A pose with one velocity twist (18 doubles).
struct PoseWithTwist {
    Frame3x4 pose;
    Twist twist;
};

// A heading (sin, cos), a height z and the rates vz (linear) and wz (about z).
struct HeadingZState {
    double s, c, z, vz, wz;
};

// From R0 to R1 = exp(phi) R0; every vector in base coordinates.
struct OrientationHermite {
    RotationMatrix R0;
    Vec3 phi;
    Vec3 w0, alpha0;
    Vec3 w1, alpha1;
};
static_assert(sizeof(PoseWithTwist) == 18 * sizeof(double));
static_assert(sizeof(HeadingZState) == 5 * sizeof(double));
static_assert(sizeof(OrientationHermite) == 24 * sizeof(double));

// Identity rotation, zero translation and twist.
void InitPoseWithTwist(PoseWithTwist& record);
// (HeadingOfRotation of the rotation, t.z, the twist's linear z and angular z).
HeadingZState HeadingZStateOfPoseWithTwist(const PoseWithTwist& record);
// (atan2(sin, cos), z, vz, wz).
void AngleFromHeadingZState(const HeadingZState& state, double out[4]);

// A start or end at rest keeps no angular acceleration.
OrientationHermite BuildOrientationHermite(const FrameState& start, const FrameState& end);
// The orientation at x in [0, 1], and its first (omega) and second (alpha)
// derivatives with respect to x; alpha is computed only when omega is asked
// for too. Either may be null.
void EvaluateOrientationHermite(const OrientationHermite& record, double x, RotationMatrix& rotation, Vec3* omega,
                                Vec3* alpha);
