// Chart XYZabC step by step: the turns and half flags of C, and its DOF
// codes by index.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/base/mcs_chart.h"
#include "charts/classes/chart_factory.h"

namespace {
namespace xyzabc_chart_steps_test {

constexpr McsChartType kXYZabC = 1028;
constexpr double kTwoPi = 6.283185307179586;

TEST(ChartXYZabCSteps, TurnsAndHalfFlagsOfC) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kXYZabC);
    ASSERT_TRUE(c.Get());
    struct Case {
        double angle;
        int32_t turns;
        double reduced;
        int32_t code;
    };
    // The half code does not follow the sign of the reduced angle: 4.0 loses one turn and becomes
    // about -2.283 yet keeps code 1, whereas -1.0, which needs no turn, gets code 2.
    for (const Case& k : {Case{2.0, 0, 2.0, 1}, Case{-1.0, 0, -1.0, 2}, Case{4.0, 1, 4.0 - kTwoPi, 1}}) {
        const double in[4] = {1, 2, 3, k.angle};
        double out[4] = {};
        McsConfiguration config{};
        ASSERT_EQ(c->SplitTurnsFromPositions(in, out, &config), 0) << k.angle;
        EXPECT_EQ(config.turns[3], k.turns) << k.angle;
        EXPECT_NEAR(out[3], k.reduced, 1e-15) << k.angle;
        EXPECT_EQ(config.half[3], k.code) << k.angle;
    }
    // C sits at index 3, the last of the four coordinates; index 4 is one past the end and must
    // give 0.
    EXPECT_EQ(c->GetDofCode(3), 0x63u);
    EXPECT_EQ(c->GetDofCode(4), 0u);
}

}  // namespace xyzabc_chart_steps_test
}  // namespace
