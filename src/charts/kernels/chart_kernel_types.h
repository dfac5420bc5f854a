// Records that the chart kernels exchange with the charts and the kinematic
// transformations. Their field order is an interface, like that of the
// geometry records they build on (math/frames/geometry_types.h).
#pragma once

#include "math/frames/geometry_types.h"

// The rotational part of a FrameState: the rotation and its angular velocity,
// acceleration and jerk, all vectors in base coordinates.
struct RotationState {
    RotationMatrix R;
    Vec3 w;
    Vec3 alpha;
    Vec3 zeta;
};

// Six coordinates with their derivatives in four blocks by order: the value
// of order k of coordinate i stands at 6k + i. The frame kernels keep X, Y, Z
// in coordinates 0 to 2 and the three angles of their sequence, in rotation
// order, in 3 to 5.
struct StackedJets6 {
    double v[24];

    double* Block(int order) { return v + 6 * order; }
    const double* Block(int order) const { return v + 6 * order; }
};

static_assert(detail::kIsDoubleRecord<RotationState, 18>);
static_assert(detail::kIsDoubleRecord<StackedJets6, 24>);

inline constexpr RotationState kIdentityRotationState = {kIdentityRotation, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
