/*
 * Checks planned moves against durations obtained without the planner, and against the box and the
 * exact end states. Rest-to-rest moves have a closed-form optimum, so their durations must match
 * it, first on named cases and then on random ones. For moves between arbitrary states there is no
 * such formula here, so the tests build a feasible move another way and use its duration as an
 * upper bound. The random helpers supply boxes and states that a feasible plan can start from and
 * end in, which is why a refusal counts as a failure.
 */
#include "profiles/point_to_point/point_to_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ortelia/ortelia.h"
#include "profiles/profile_checks.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

using test::Dump;
using test::PhasesChain;
using test::StaysInBox;

// Time to go from rest to the velocity vp and back to zero acceleration in
// a symmetric box: a trapezoid when vp reaches A^2/J, else a triangle.
double RiseTime(double vp, double A, double J) { return vp >= A * A / J ? vp / A + A / J : 2.0 * std::sqrt(vp / J); }

// Closed-form optimum of a rest-to-rest move of length L > 0 in the box
// {-V, V, -A, A, -J, J}; the shape says which limits the move reaches.
enum class Shape { VelocityLimit, AccelerationLimit, Neither };

double OptimalRestToRestTime(double L, double V, double A, double J, Shape* shape = nullptr) {
    // Rising to V and falling back each cover V/2 times the rise time, so together they need V *
    // RiseTime. With L=20, V=2, A=J=1 the rise takes 3 and both ramps cover 6, leaving 14 to
    // cruise: 20/2 + 3 = 13.
    if (L >= V * RiseTime(V, A, J)) {
        if (shape) *shape = Shape::VelocityLimit;
        return L / V + RiseTime(V, A, J);
    }
    // At the peak velocity A^2/J the acceleration just touches A, each ramp takes 2A/J and the two
    // cover 2A^3/J^2. A longer move holds A for a while, so its peak is the positive root of the
    // quadratic below. L=5 with A=J=1 gives a peak of about 1.79 and a duration of about 5.58.
    if (L >= 2.0 * A * A * A / (J * J)) {
        // vp^2/A + vp*A/J = L
        const double vp = (-A / J + std::sqrt(A * A / (J * J) + 4.0 * L / A)) * A / 2.0;
        if (shape) *shape = Shape::AccelerationLimit;
        return 2.0 * RiseTime(vp, A, J);
    }
    if (shape) *shape = Shape::Neither;
    // Four equal jerk phases of length h reach the velocity J h^2 and cover L = 2 J h^3. The total
    // T = 4h therefore satisfies T^3 = 32 L / J.
    return std::cbrt(32.0 * L / J);
}

struct RestToRestCase {
    const char* name;
    double L, V, A, J;
    // The shape the numbers are meant to produce; the test compares it with the computed one, so
    // an edited row cannot silently move to another branch.
    Shape shape;
};

class RestToRestOptimum : public ::testing::TestWithParam<RestToRestCase> {};

TEST_P(RestToRestOptimum, DurationIsTheClosedForm) {
    const RestToRestCase& c = GetParam();
    Shape shape;
    const double expected = OptimalRestToRestTime(c.L, c.V, c.A, c.J, &shape);
    ASSERT_EQ(shape, c.shape) << "the case does not have the shape it names";
    const LimitBox box{-c.V, c.V, -c.A, c.A, -c.J, c.J};
    // The box is symmetric, so the mirrored move must take the same time.
    for (double sign : {1.0, -1.0}) {
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        const double p0 = 3.0;
        ASSERT_TRUE(PlanPointToPointMove(b, {0, 0, p0}, {0, 0, p0 + sign * c.L}, box));
        EXPECT_NEAR(p.GetEndTime(), expected, 1e-9 * expected) << Dump(b);
        // Exact comparison: the end must be the requested position itself, not a value accumulated
        // over the phases.
        EXPECT_EQ(p.GetEndPosition(), p0 + sign * c.L);
        EXPECT_TRUE(PhasesChain(b, 1e-9)) << Dump(b);
        EXPECT_TRUE(StaysInBox(b, box, 1e-9)) << Dump(b);
    }
}

// The names become test name suffixes, so they must be unique and alphanumeric.
// cruiseTriangularRise sits on the boundary V = A^2/J, where the acceleration plateau has zero
// length.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RestToRestOptimum,
    ::testing::Values(RestToRestCase{"cruise", 20, 2, 1, 1, Shape::VelocityLimit},
                      RestToRestCase{"cruiseTriangularRise", 20, 1, 1, 1, Shape::VelocityLimit},
                      RestToRestCase{"cruiseFastJerk", 50, 3, 2, 40, Shape::VelocityLimit},
                      RestToRestCase{"plateau", 5, 10, 1, 1, Shape::AccelerationLimit},
                      RestToRestCase{"plateauLong", 300, 100, 2, 5, Shape::AccelerationLimit},
                      RestToRestCase{"triangle", 1, 10, 2, 1, Shape::Neither},
                      RestToRestCase{"triangleShort", 1e-3, 1, 1, 1, Shape::Neither}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PointToPoint, RandomRestToRestMovesMatchTheClosedForm) {
    std::mt19937_64 rng(20240917);
    std::uniform_real_distribution<double> logu(-2.0, 2.0);
    int shapes[3] = {0, 0, 0};
    for (int i = 0; i < 300; ++i) {
        const double V = std::pow(10.0, logu(rng)), A = std::pow(10.0, logu(rng)), J = std::pow(10.0, logu(rng));
        // The exponent runs from -3 to 3, wider than that of the limits, so that short and long
        // moves both occur.
        const double L = std::pow(10.0, 1.5 * logu(rng));
        Shape shape;
        const double expected = OptimalRestToRestTime(L, V, A, J, &shape);
        // Indexes by enumerator value, so the array size and the checks after the loop depend on
        // the order and number of the Shape values.
        ++shapes[static_cast<int>(shape)];
        const LimitBox box{-V, V, -A, A, -J, J};
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        ASSERT_TRUE(PlanPointToPointMove(b, {0, 0, 0}, {0, 0, L}, box)) << "case " << i;
        EXPECT_NEAR(p.GetEndTime(), expected, 1e-9 * expected) << "case " << i << " L=" << L << " V=" << V
                                                              << " A=" << A << " J=" << J << "\n"
                                                              << Dump(b);
        EXPECT_TRUE(PhasesChain(b, 1e-9)) << "case " << i << "\n" << Dump(b);
        EXPECT_TRUE(StaysInBox(b, box, 1e-9)) << "case " << i << "\n" << Dump(b);
    }
    // The table covers every shape.
    EXPECT_GT(shapes[0], 20);
    EXPECT_GT(shapes[1], 20);
    EXPECT_GT(shapes[2], 20);
}

// A state the box admits forwards and backwards in time: inside the box and
// neither forced past a velocity bound nor impossible to have arrived at.
MotionState1D RandomAdmissibleState(std::mt19937_64& rng, const LimitBox& box) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (;;) {
        MotionState1D s{box.vmin + (box.vmax - box.vmin) * u(rng), box.amin + (box.amax - box.amin) * u(rng),
                        -10.0 + 20.0 * u(rng)};
        // A continuous draw would practically never give exactly zero acceleration, so some states
        // are set to it.
        if (u(rng) < 0.15) s.acceleration = 0.0;
        // The clamp may modify its argument, so it gets a copy and the drawn state is returned
        // unchanged.
        MotionState1D c = s;
        if (ClampStateIntoLimits(box, c, true)) return s;
    }
}

// Bounds are drawn independently, which makes the boxes asymmetric, with zero strictly inside each
// range. Velocity and acceleration magnitudes lie in 0.1 to 10, jerks in 0.3 to 30.
LimitBox RandomBox(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> logu(-1.0, 1.0);
    auto mag = [&] { return std::pow(10.0, logu(rng)); };
    return {-mag(), mag(), -mag(), mag(), -mag() * 3.0, mag() * 3.0};
}

// Duration of a plan that is always feasible: stop, move from rest to rest,
// then change from rest to the target's velocity and acceleration. The
// optimum can only be shorter.
double StopMoveStartDuration(const MotionState1D& s, const MotionState1D& t, const LimitBox& box) {
    ThreePhaseProfile stop, go;
    EXPECT_TRUE(PlanVelocityTransitionAt(s, {0, 0, 0}, box, stop.BeginWrite()));
    EXPECT_TRUE(PlanVelocityTransitionAt({0, 0, 0}, t, box, go.BeginWrite()));
    const double from = stop.GetEndPosition();
    // The final change covers distance of its own, so the middle move must end that much before
    // the target. If the change covers 2 and the target is at 10, the middle move ends at 8.
    const double to = t.position - (go.GetEndPosition() - go.GetStartPosition());
    double middle = 0.0;
    if (from != to) {
        SevenPhaseProfile m;
        EXPECT_TRUE(PlanPointToPointMove(m.Buffer(), {0, 0, from}, {0, 0, to}, box));
        middle = m.GetEndTime();
    }
    return stop.GetEndTime() + middle + go.GetEndTime();
}

TEST(PointToPoint, RandomStatesEndOnTargetInsideTheBox) {
    std::mt19937_64 rng(77);
    int planned = 0, faster = 0;
    const int cases = 400;
    for (int i = 0; i < cases; ++i) {
        const LimitBox box = RandomBox(rng);
        const MotionState1D s = RandomAdmissibleState(rng, box);
        const MotionState1D t = RandomAdmissibleState(rng, box);
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        const bool ok = PlanPointToPointMove(b, s, t, box);
        EXPECT_TRUE(ok) << "case " << i << " box {" << box.vmin << ", " << box.vmax << ", " << box.amin << ", "
                        << box.amax << ", " << box.jmin << ", " << box.jmax << "} start (" << s.velocity << ", "
                        << s.acceleration << ", " << s.position << ") target (" << t.velocity << ", "
                        << t.acceleration << ", " << t.position << ")";
        if (!ok) continue;
        ++planned;
        const PhaseRecord& e = b.EndRecord();
        EXPECT_EQ(e.velocity, t.velocity);
        EXPECT_EQ(e.acceleration, t.acceleration);
        EXPECT_EQ(e.position, t.position);
        EXPECT_EQ(b.records[0].time, 0.0);
        EXPECT_EQ(b.records[0].velocity, s.velocity);
        EXPECT_EQ(b.records[0].acceleration, s.acceleration);
        EXPECT_EQ(b.records[0].position, s.position);
        EXPECT_LE(b.Count(), kPointToPointPhases);
        EXPECT_TRUE(PhasesChain(b, 1e-9)) << "case " << i << "\n" << Dump(b);
        EXPECT_TRUE(StaysInBox(b, box, 1e-9)) << "case " << i << "\n" << Dump(b);
        const double bound = StopMoveStartDuration(s, t, box);
        EXPECT_LE(p.GetEndTime(), bound * (1.0 + 1e-9)) << "case " << i << "\n" << Dump(b);
        // The margin keeps rounding differences from counting as a faster plan.
        if (p.GetEndTime() < bound * (1.0 - 1e-6)) ++faster;
    }
    EXPECT_EQ(planned, cases);
    // Most moves do better than stopping on the way.
    EXPECT_GT(faster, cases / 2);
}

// Targets that a random run of box jerks reaches from the start without
// leaving the box, in one- and two-directional boxes: every such target is
// reachable, so the planner must find a plan, and one at least as fast.
TEST(PointToPoint, ReachableTargetsArePlannedAtLeastAsFast) {
    std::mt19937_64 rng(2718);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int cases = 0;
    // Rejected draws do not advance the counter, so the box kind is retried until accepted and
    // each of the three kinds gets 100 cases.
    while (cases < 300) {
        LimitBox box = RandomBox(rng);
        if (cases % 3 == 1) box.vmin = 0.0;
        if (cases % 3 == 2) box.vmax = 0.0;
        const MotionState1D s = RandomAdmissibleState(rng, box);
        FixedProfile<8> run;
        run.Buffer().Reset(s);
        const double jerks[3] = {box.jmin, 0.0, box.jmax};
        for (int k = 0; k < 6; ++k) {
            // The remainder keeps the index in range should the draw round up to 1.
            const double j = jerks[static_cast<int>(u(rng) * 3.0) % 3];
            const PhaseRecord& e = run.EndRecord();
            double d = 0.2 + 2.0 * u(rng);
            // Shortens the phase so the acceleration ends at its bound: from 0.5 with amax 2 and
            // jerk 3, at most 0.5 remains. For negative jerk both numerator and denominator are
            // negative, so the quotient is again a duration.
            if (j > 0.0) d = std::fmin(d, (box.amax - e.acceleration) / j);
            if (j < 0.0) d = std::fmin(d, (box.amin - e.acceleration) / j);
            run.AppendPhaseByJerk(d, j, false);
        }
        // Velocity is not limited while the run is built, so runs that leave the velocity range
        // are discarded here, with no tolerance.
        if (!StaysInBox(run.Buffer(), box, 0.0)) continue;
        const MotionState1D t = run.GetEndState();
        MotionState1D check = t;
        // A run may end still accelerating close to a velocity bound, in a state that must
        // overshoot it afterwards. Such targets are skipped.
        if (!ClampStateIntoLimits(box, check, true)) continue;
        ++cases;
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        ASSERT_TRUE(PlanPointToPointMove(b, s, t, box)) << "case " << cases;
        EXPECT_EQ(b.EndRecord().position, t.position);
        EXPECT_EQ(b.EndRecord().velocity, t.velocity);
        // The run is itself a feasible move from s to t, so an optimal plan cannot take longer.
        EXPECT_LE(p.GetEndTime(), run.GetEndTime() * (1.0 + 1e-9)) << "case " << cases << "\n" << Dump(b);
        EXPECT_TRUE(PhasesChain(b, 1e-9)) << "case " << cases << "\n" << Dump(b);
        EXPECT_TRUE(StaysInBox(b, box, 1e-9)) << "case " << cases << "\n" << Dump(b);
    }
}

}  // namespace
