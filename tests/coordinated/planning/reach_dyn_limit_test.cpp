#include "coordinated/planning/reach_dyn_limit.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "charts/classes/chart_factory.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"

namespace {
namespace reach_dyn_limit_test {

constexpr LimitSet kAxis{200.0, 2000.0, 2000.0, 20000.0};

// Two axes X, Y of an XYZ chart and the path box v 100, a = d 1000, j 10000.
struct ReachFixture : ::testing::Test {
    RtSharedPtr<CMcsChart> xyz = CreateMcsChart(768);
    RtSharedPtr<DynLimit> axes = ConstructCoordinatesDynLimit();
    RtSharedPtr<DynLimit> box;
    JetSet jets;
    uint32_t index[2] = {};

    void SetUp() override {
        auto& c = static_cast<CoordinatesDynLimit&>(*axes);
        ASSERT_EQ(c.AddChart(xyz), S_OK_);
        const uint16_t codes[2] = {0x11, 0x21};
        for (int k = 0; k < 2; ++k) {
            CoordinateEntryResult r = c.FindOrAdd({1, codes[k]});
            ASSERT_EQ(r.hr, S_OK_);
            r.entry->limits = kAxis;
            index[k] = uint32_t(r.entry->boundIndex);
        }
        RtSharedPtr<PathXYZDynLimit> path = MakeShared<PathXYZDynLimit>();
        path->limits = {0.0, 100.0, -1000.0, 1000.0, -10000.0, 10000.0};
        box = path;
        jets.entries[0].chart = xyz;
        jets.entries[0].jetCount = 3;
        jets.entryCount = 1;
    }
    // A point of a planar curve by arc length: tangent at angle a, curvature
    // k, its rate r (d1 = t, d2 = k n, d3 = r n - k^2 t).
    void At(double a, double k, double r) {
        const double t[2] = {std::cos(a), std::sin(a)}, n[2] = {-t[1], t[0]};
        for (CoordinateJet& j : jets.entries[0].jets) j = CoordinateJet{0, 0, 0, 0};
        for (int i = 0; i < 2; ++i) {
            d[i][0] = t[i];
            d[i][1] = k * n[i];
            d[i][2] = r * n[i] - k * k * t[i];
            jets.entries[0].jets[index[i]] = CoordinateJet{0, d[i][0], d[i][1], d[i][2]};
        }
        jets.originVelocity = {d[0][0], d[1][0], 0};
        jets.originAcceleration = {d[0][1], d[1][1], 0};
        jets.originJerk = {d[0][2], d[1][2], 0};
    }
    // The box a planner takes from the limit and the path box at rest.
    LimitBox AtRest(const DynLimit& limit) const {
        LimitBox b{NAN, NAN, NAN, NAN, NAN, NAN};
        for (const DynLimit* p : {static_cast<const DynLimit*>(&limit), static_cast<const DynLimit*>(box.Get())}) {
            p->GetVelocityBounds(jets, b.vmin, b.vmax);
            p->GetAccelerationBounds(jets, 0.0, b.amin, b.amax);
            p->GetJerkBounds(jets, 0.0, 0.0, b.jmin, b.jmax);
        }
        return b;
    }
    // The largest share of an axis limit any state of the box reaches:
    // speeds 0 to vmax, accelerations and path jerks across their ranges.
    double WorstShare(const LimitBox& b) const {
        double worst = 0;
        for (int i = 0; i <= 200; ++i) {
            const double sd = b.vmax * i / 200;
            for (int k = 0; k <= 20; ++k) {
                const double sdd = b.amin + (b.amax - b.amin) * k / 20;
                for (double sddd : {b.jmin, 0.0, b.jmax})
                    for (const auto& q : d) {
                        worst = std::fmax(worst, std::fabs(q[0] * sd) / kAxis.velocity);
                        worst = std::fmax(worst, std::fabs(q[0] * sdd + q[1] * sd * sd) / kAxis.acceleration);
                        worst = std::fmax(worst,
                                          std::fabs(q[0] * sddd + 3 * q[1] * sd * sdd + q[2] * sd * sd * sd) /
                                              kAxis.jerk);
                    }
            }
        }
        return worst;
    }
    double d[2][3] = {};
};

// Seeded points of planar curves (curvatures 0.01 to 100, their rates either
// way): every state the box allows keeps each axis within its velocity,
// acceleration and jerk (brute force over speeds, accelerations and the path
// jerk's ends), where the axes' bounds at rest alone break them at most
// points; the box keeps room to move (jerk either way, acceleration 0
// inside).
TEST_F(ReachFixture, EveryStateOfTheBoxKeepsTheAxesLimits) {
    const ReachDynLimit reach(axes, box);
    std::mt19937 rng(186);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), decades(-2, 2), rate(-5, 5);
    int broken = 0;
    const int points = 300;
    for (int p = 0; p < points; ++p) {
        const double k = std::pow(10.0, decades(rng));
        At(angle(rng), k, rate(rng) * k);
        const LimitBox b = AtRest(reach);
        SCOPED_TRACE(testing::Message() << "point " << p << ", curvature " << k);
        ASSERT_GT(b.vmax, 0.0);
        EXPECT_LE(b.amin, 0.0);
        EXPECT_GE(b.amax, 0.0);
        EXPECT_LT(b.jmin, 0.0);
        EXPECT_GT(b.jmax, 0.0);
        EXPECT_LE(WorstShare(b), 1 + 1e-9);
        if (WorstShare(AtRest(*axes)) > 1.01) ++broken;
    }
    EXPECT_GT(broken, points / 2);
}

// A straight path has no terms in the speed: the bounds are the axes' own;
// a request at a given speed or acceleration is the axes' request; on an arc
// the reach narrows the acceleration.
TEST_F(ReachFixture, TheReachNarrowsOnlyWhatTheTermsNeed) {
    const ReachDynLimit reach(axes, box);
    At(0.3, 0.0, 0.0);
    const LimitBox plain = AtRest(*axes), held = AtRest(reach);
    EXPECT_EQ(held.vmax, plain.vmax);
    EXPECT_EQ(held.amin, plain.amin);
    EXPECT_EQ(held.amax, plain.amax);
    EXPECT_EQ(held.jmin, plain.jmin);
    EXPECT_EQ(held.jmax, plain.jmax);

    At(0.3, 0.4, 0.0);
    for (double sd : {0.0, 30.0})
        for (double sdd : {0.0, -300.0}) {
            if (sd == 0.0 && sdd == 0.0) continue;
            double a[4] = {NAN, NAN, NAN, NAN}, b[4] = {NAN, NAN, NAN, NAN};
            axes->GetJerkBounds(jets, sd, sdd, a[0], a[1]);
            reach.GetJerkBounds(jets, sd, sdd, b[0], b[1]);
            if (sd != 0.0) {
                axes->GetAccelerationBounds(jets, sd, a[2], a[3]);
                reach.GetAccelerationBounds(jets, sd, b[2], b[3]);
            }
            for (int i = 0; i < 4; ++i) EXPECT_TRUE(a[i] == b[i] || (a[i] != a[i] && b[i] != b[i])) << i;
        }
    // An arc of radius 2.5 at the speed the axes' jerk allows its d3 term:
    // the acceleration narrowed, the speed lowered by less than 1 %.
    const LimitBox arcPlain = AtRest(*axes), arc = AtRest(reach);
    EXPECT_LE(arc.vmax, arcPlain.vmax);
    EXPECT_GT(arc.vmax, 0.99 * arcPlain.vmax);
    EXPECT_LT(arc.amax, arcPlain.amax);
    EXPECT_GT(arc.amax, 0.0);
}

}  // namespace reach_dyn_limit_test
}  // namespace
