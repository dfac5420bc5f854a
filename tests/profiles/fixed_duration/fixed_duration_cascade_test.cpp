// The whole planner on seeded random feasible requests: each row draws
// requests from profiles of one shape, at the duration of the drawn profile
// or at the minimum duration that the time-optimal planner finds for the same
// states, and every one must be planned soundly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fixed_duration_support.h"
#include "profiles/fixed_duration/fixed_duration.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

using fdtest::Request;

enum class Duration { AsDrawn, Minimum };

struct Row {
    int kind;
    Duration duration;
    uint64_t seed;
};

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return "shape" + std::to_string(info.param.kind) +
           (info.param.duration == Duration::AsDrawn ? "AsDrawn" : "AtMinimum");
}

class CascadeTable : public ::testing::TestWithParam<Row> {};

TEST_P(CascadeTable, PlansEveryRequest) {
    const Row& row = GetParam();
    fdtest::ShapeRandom g(row.seed);
    int planned = 0;
    int wins[kFixedDurationStrategyCount + 1] = {};
    for (int tries = 0; planned < 60 && tries < 100000; ++tries) {
        Request r;
        if (!fdtest::DrawShapeRequest(row.kind, g, r)) continue;
        SevenPhaseProfile opt;
        if (!PlanPointToPointMove(opt.Buffer(), r.start, r.target, r.limits)) continue;
        const double Tmin = opt.GetEndTime();
        // The drawn profile is one answer, so the optimum is not longer.
        ASSERT_LE(Tmin, r.duration * (1 + 1e-9) + 1e-12);
        if (row.duration == Duration::Minimum) r.duration = Tmin;
        ++planned;
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        ASSERT_TRUE(PlanFixedDurationTransition(r.start, r.target, r.limits, r.duration, b))
            << "draw " << planned << " T " << r.duration;
        EXPECT_TRUE(fdtest::IsSoundPlan(b, r)) << "draw " << planned;
        // Which strategy answered: the solver is rerun on the same request.
        SevenPhaseProfile q;
        const PhaseBuffer c = q.Buffer();
        FixedDurationSolver solver(c);
        ASSERT_TRUE(solver.Solve(r.duration, r.limits, {r.start.velocity, r.start.acceleration, 0.0},
                                 {r.target.velocity, r.target.acceleration, r.target.position - r.start.position}));
        ++wins[solver.LastStrategy()];
    }
    ASSERT_EQ(planned, 60);
    std::string histogram;
    // Appended piecewise: g++ 12 at -O3 reports a false -Wrestrict on " " + string.
    for (uint32_t k = 1; k <= kFixedDurationStrategyCount; ++k) {
        histogram += ' ';
        histogram += std::to_string(wins[k]);
    }
    RecordProperty("strategies", histogram);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CascadeTable,
                         ::testing::ValuesIn([] {
                             std::vector<Row> rows;
                             for (int kind = 1; kind <= 12; ++kind) {
                                 rows.push_back({kind, Duration::AsDrawn, 500u + kind});
                                 rows.push_back({kind, Duration::Minimum, 600u + kind});
                             }
                             return rows;
                         }()),
                         RowName);

}  // namespace

namespace {

// Requests that random searches found answered by the strategies the shape
// rows above rarely reach, each with a seeded cloud of nearby requests.
struct RareCase {
    const char* name;
    uint32_t order;
    Request request;
    double spread;  // relative size of the perturbations around it
};

class RareWinners : public ::testing::TestWithParam<RareCase> {};

TEST_P(RareWinners, AnswerWithTheirStrategy) {
    const RareCase& c = GetParam();
    fdtest::ShapeRandom g(c.order);
    int kept = 0, planned = 0;
    for (int k = 0; k <= 40; ++k) {
        Request r = c.request;
        if (k > 0) {
            r.duration *= 1.0 + g.Uniform(-c.spread, c.spread);
            // Relative to the distance beyond what the start velocity covers.
            const double excess = r.target.position - r.start.position - r.start.velocity * r.duration;
            r.target.position += g.Uniform(-c.spread, c.spread) * (1.0 + std::fabs(excess));
        }
        SevenPhaseProfile opt;
        ASSERT_TRUE(PlanPointToPointMove(opt.Buffer(), r.start, r.target, r.limits));
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        const bool ok = PlanFixedDurationTransition(r.start, r.target, r.limits, r.duration, b);
        if (k == 0) {
            ASSERT_TRUE(ok);
            ASSERT_GE(r.duration, opt.GetEndTime());
        }
        if (!ok) continue;
        ++planned;
        EXPECT_TRUE(fdtest::IsSoundPlan(b, r)) << k;
        SevenPhaseProfile q;
        FixedDurationSolver solver(q.Buffer());
        ASSERT_TRUE(solver.Solve(r.duration, r.limits, {r.start.velocity, r.start.acceleration, 0.0},
                                 {r.target.velocity, r.target.acceleration, r.target.position - r.start.position}));
        if (k == 0) {
            EXPECT_EQ(solver.LastStrategy(), c.order);
        }
        kept += solver.LastStrategy() == c.order;
    }
    EXPECT_EQ(planned, 41);
    EXPECT_GE(kept, 10) << "of " << planned;
}

INSTANTIATE_TEST_SUITE_P(
    Found, RareWinners,
    ::testing::Values(
        RareCase{"twoPhase",
                 2,
                 {{-0.46948010376539756, 0, 0},
                  {1.7831103922994669, 2.0621783368260949, -0.014161211310101602},
                  {-0.46948010376539756, 2.8998086259638249, -1.215111565321465, 2.740988598463447,
                   -0.4475669848045864, 4.1690353898799701},
                  6.704658456013318},
                 1e-4},
        RareCase{"symmetricThreePhase",
                 3,
                 {{2.7843959073700728, -1.1013948267959432, 0},
                  {0.79548390140024017, 0, -0.077720629683559403},
                  {-2.9879957787074742, 2.7843959073700728, -2.4568445544309689, 0.44873559649411932,
                   -4.1101205936505769, 2.2120055599330435},
                  16.123295138666933},
                 1e-4},
        RareCase{"cruiseThenTransition",
                 8,
                 {{0, 0, 0},
                  {1.657634290788196, 0, 2.9665568648480791},
                  {-3.1322593781609731, 1.7192698393137213, -2.2968655889903351, 1.3520018739792163,
                   -1.1359978608963288, 5.0810286293832814},
                  2.5651996020630592},
                 1e-4},
        RareCase{"touchVelocityLimit",
                 9,
                 {{0.094941568262806614, 0.13037628667633361, 0},
                  {0.091928363822162809, -0.13216723892145363, 0.34212289531789153},
                  {-0.10880161336553945, 0.16254760205655647, -0.49300730678425075, 0.8389663727058343,
                   -0.12911879571660143, 0.26292013539485498},
                  2.4119574089894815},
                 1e-4},
        RareCase{"accelerationLimitCruise",
                 11,
                 {{716768.83444080991, 0, 0},
                  {716752.18976041616, 2.964209254789917, 11515419.006808488},
                  {-1000000, 1000000, -2.311882726977573, 5.5335332830797492, -0.15967462219935932,
                   5.4342675235206181},
                  16.065887147815442},
                 // Found only at large speeds, where the earlier shapes
                 // lose their footing in rounding: a narrow cloud.
                 1e-12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
