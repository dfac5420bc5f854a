/*
 * Checks how ComputeMoveTarget turns a MoveTargetSpec and a start state into an absolute position.
 * Plain kinds need only the start position, while a modulo target is counted from where the axis
 * would come to rest when braking, so velocity and deceleration decide which turn is chosen. Bad
 * specs come back as a result code, but a zero acceleration raises.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "axis/commands/moves/move_target.h"
#include "ortelia/ortelia.h"

namespace {
namespace move_target_test_detail {

// With jerk 1e6 the deceleration of 10 builds up in 10 µs, so stopping distances are practically
// v^2 / 2d.
constexpr DynamicLimits kTargetLimits{100.0, 10.0, 10.0, 1e6};

}  // namespace move_target_test_detail
}  // namespace

using move_target_test_detail::kTargetLimits;

TEST(MoveTargetKinds, AbsoluteRelativeComputed) {
    MoveTargetSpec spec;
    spec.kind = kMoveTargetAbsolute;
    spec.value = 12.5;
    const AxisState5 start{0.0, 0.0, 3.0, 0, 0.0};
    EXPECT_EQ(ComputeMoveTarget(start, spec, kTargetLimits, std::nullopt).target, 12.5);
    spec.kind = kMoveTargetDistance;
    // Start 3 plus distance 12.5.
    EXPECT_EQ(ComputeMoveTarget(start, spec, kTargetLimits, std::nullopt).target, 15.5);
    spec.kind = kMoveTargetComputed;
    // No compute function is set yet, which is refused.
    EXPECT_EQ(ComputeMoveTarget(start, spec, kTargetLimits, std::nullopt).result, kHrInvalidParameter);
    spec.compute = [](const AxisState5& s, const DynamicLimits& l, const std::optional<DynamicLimits>&) {
        return MoveTargetResult{S_OK_, s.position + l.velocity};
    };
    // The function adds position 3 and velocity limit 100.
    EXPECT_EQ(ComputeMoveTarget(start, spec, kTargetLimits, std::nullopt).target, 103.0);
    spec.kind = 9;
    EXPECT_EQ(ComputeMoveTarget(start, spec, kTargetLimits, std::nullopt).result, kHrInvalidParameter);
}

TEST(MoveTargetModulo, CountsFromTheBrakingEnd) {
    MoveTargetSpec spec;
    spec.kind = kMoveTargetModulo;
    spec.moduloPeriod = 360.0;
    spec.value = 97.0;
    spec.directionMode = 1;  // positive
    // Moving at -10 with deceleration 10 the axis comes to rest near 95: the
    // positive way to 97 is 2 units, not the almost full turn from 100.
    const AxisState5 moving{-10.0, 0.0, 100.0, 0, 0.0};
    const MoveTargetResult r = ComputeMoveTarget(moving, spec, kTargetLimits, std::nullopt);
    ASSERT_EQ(r.result, S_OK_);
    EXPECT_NEAR(r.target, 97.0, 1e-9);
    // At rest it counts from the start.
    const MoveTargetResult still = ComputeMoveTarget({0.0, 0.0, 100.0, 0, 0.0}, spec, kTargetLimits, std::nullopt);
    EXPECT_NEAR(still.target, 457.0, 1e-9);
    // Stronger transition limits brake sooner: the rest point lies past 97,
    // so the positive way takes nearly a turn.
    const std::optional<DynamicLimits> strong = DynamicLimits{100.0, 10.0, 100.0, 1e6};
    // Deceleration 100 stops within 100 / 200 = 0.5, at 99.5. Both 97 and 99 are then behind,
    // giving 97 + 360 and 99 + 360; with deceleration 10 the rest point is 95 and 99 still lies
    // ahead.
    EXPECT_NEAR(ComputeMoveTarget(moving, spec, kTargetLimits, strong).target, 457.0, 1e-9);
    spec.value = 99.0;
    EXPECT_NEAR(ComputeMoveTarget(moving, spec, kTargetLimits, strong).target, 459.0, 1e-9);
    EXPECT_NEAR(ComputeMoveTarget(moving, spec, kTargetLimits, std::nullopt).target, 99.0, 1e-9);
    // One more than the period of 360.
    spec.value = 361.0;
    EXPECT_EQ(ComputeMoveTarget(moving, spec, kTargetLimits, std::nullopt).result, kHrModuloTargetOutOfRange);
    try {
        ComputeMoveTarget(moving, spec, DynamicLimits{100.0, 0.0, 10.0, 1e6}, std::nullopt);
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& raised) {
        EXPECT_EQ(raised.code, 0xE8910006u);
    }
}
