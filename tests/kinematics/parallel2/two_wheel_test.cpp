// The two-wheel machine (R1 = 100, R2 = 50 unless named): its check and
// parameter table, the worked forward and inverse values of every
// configuration with their refusals and the singular positions, the
// configuration words, inverse of forward on all four configurations along
// seeded polynomial trajectories, the jets of both directions against finite
// differences in time, and the chart rows against differences of the forward.
#include "kinematics/parallel2/two_wheel.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"
#include "math/motion_jets.h"
#include "runtime/util/no_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {
namespace two_wheel_test_detail {

using Core = CTrafoCore<KyP2D_2C>;
using Context = parallel_test::OrderContext<Core>;
// A plain decimal pi, so the expected angles below are rounded the same way as the positions fed
// to the core.
constexpr double kPi = 3.141592653589793;
// As a 32-bit integer this value is negative, since the top bit of 0x98118158 is set. The table
// tests use that sign: they take a code below 0 as a refusal and skip the value checks.
constexpr int32_t kSingular = static_cast<int32_t>(0x98118158u);
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);

// The ASSERT macros return from this helper alone, not from the calling test, so after a failed
// start the test runs on and its later checks fail as well. Both radii go in before Start because
// Start runs the parameter check.
void Start(Core& core, double r1 = 100.0, double r2 = 50.0) {
    ASSERT_EQ(core.SetCoreParameter(kPidWheelRadius1, 8, &r1), 0);
    ASSERT_EQ(core.SetCoreParameter(kPidWheelRadius2, 8, &r2), 0);
    ASSERT_EQ(core.Start(), 0);
}

// Builds a fresh context for each call, so no state of one evaluation reaches the next. The frame
// state is copied out even when the forward refuses, so a caller has to look at the code before it
// uses out.
int32_t Forward(Core& core, const CoordinateJet* q, FrameState& out, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    Context side(core, orders);
    side.context->dofJets[0] = q[0];
    side.context->dofJets[1] = q[1];
    const int32_t code = core.GetDofSide()->Forward(*side.context);
    out = side.context->toolFrameState;
    return code;
}
// Asks for the first order alone and feeds zero rates. The difference tests depend on this: they
// sample positions here without going through the derivative terms they are meant to check.
int32_t ForwardAt(Core& core, double q1, double q2, FrameState& out) {
    const CoordinateJet q[2] = {{q1, 0, 0, 0}, {q2, 0, 0, 0}};
    return Forward(core, q, out, {1, 0, 0, 0});
}

// config: the two words, or null for no record at all.
int32_t Inverse(Core& core, const FrameState& target, const int32_t* words, CoordinateJet* q,
                std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    // The jets in q go into the context before the call and are read back after it, whatever the
    // code. A refused inverse that leaves the context's jets alone therefore hands the caller its
    // own values back, which is how the refusal test can look for its -7. The configuration record
    // is a local that the context only points to, so it has to outlive the call.
    Context side(core, orders);
    McsConfiguration config = MakeMcsConfiguration();
    if (words != nullptr) config.half[0] = words[0], config.half[1] = words[1];
    side.context->configRecord = words != nullptr ? &config : nullptr;
    side.context->toolFrameState = target;
    side.context->dofJets[0] = q[0];
    side.context->dofJets[1] = q[1];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    q[0] = side.context->dofJets[0];
    q[1] = side.context->dofJets[1];
    return code;
}
// The identity rotation and zero motion matter: the inverse refuses targets that are turned or
// spinning, so each test adds on top just the deviation or rate it wants.
FrameState At(double x, double y, double z = 0.0) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = {x, y, z};
    return s;
}

// Orders 0 to 2 are picked by number, and any other k gives the jerk, so loops have to stay within
// 0 to 3.
double JetAt(const CoordinateJet& j, int k) { return k == 0 ? j.pos : k == 1 ? j.vel : k == 2 ? j.acc : j.jerk; }

// Value and derivatives 1 .. 3 at t of f by central differences.
template <class F>
void Differences(F f, double t, double h, double out[4]) {
    // The third difference divides by h cubed, which magnifies rounding. For positions near 100
    // the rounding is about 1e-14, so h = 1e-3 leaves an error near 1e-5, while h = 1e-5 would
    // leave one near 10 and drown the value.
    const double m2 = f(t - 2 * h), m1 = f(t - h), c = f(t), p1 = f(t + h), p2 = f(t + 2 * h);
    out[0] = c;
    out[1] = (p1 - m1) / (2 * h);
    out[2] = (p1 - 2 * c + m1) / (h * h);
    out[3] = (p2 - 2 * p1 + 2 * m1 - m2) / (2 * h * h * h);
}

}  // namespace two_wheel_test_detail

namespace twt = two_wheel_test_detail;

}  // namespace

TEST(TwoWheelModel, CheckAndParameterTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* first = "Invalid parameter in KyP2D_2C (OID: 0x%08x)! 1st wheel radius must be > 0!";
    const char* second = "Invalid parameter in KyP2D_2C (OID: 0x%08x)! 2nd wheel radius must be > 0!";
    // With both radii bad the first one is reported, so the wheels are checked in order. The limit
    // is strict and has no tolerance: -1e-300 fails and 1e-300 passes. A NaN has to fail too,
    // which a test written as r <= 0 would miss, since every ordered comparison with NaN is false.
    struct Case {
        double r1, r2;
        const char* message;
    } cases[] = {{0, 0, first},   {5, -1, second},         {nan, 1, first},
                 {1, nan, second}, {-1e-300, 5, first}, {1e-300, 1e-300, nullptr}};
    for (const Case& c : cases) {
        CTwoWheelModel m;
        m.wheelRadius[0] = c.r1, m.wheelRadius[1] = c.r2;
        const char* message = nullptr;
        const int32_t code = m.ParameterCheck(&message);
        if (c.message == nullptr) {
            EXPECT_EQ(code, 0);
            continue;
        }
        EXPECT_EQ(code, static_cast<int32_t>(0x98118156u)) << c.r1 << " " << c.r2;
        // The model hands out the raw format text with its %08x still in place; it does not know
        // the object id. The traced line further down shows the id filled in.
        EXPECT_STREQ(message, c.message);
    }

    twt::Core core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    core.SetObjectId(0x00C0FFEE);
    const double r1 = 5.0, r2 = -1.0;
    ASSERT_EQ(core.SetCoreParameter(kPidWheelRadius1, 8, &r1), 0);
    ASSERT_EQ(core.SetCoreParameter(kPidWheelRadius2, 8, &r2), 0);
    EXPECT_EQ(core.Start(), static_cast<int32_t>(0x98118156u));
    // One failed start traces one line, even though the check runs inside a larger start sequence.
    EXPECT_EQ(sink.lines, 1);
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyP2D_2C (OID: 0x00c0ffee)! 2nd wheel radius must be > 0!");
    // A refused start does not lock the core: correcting the one bad radius is enough, and the
    // first radius of 5 is still there afterwards.
    const double r2ok = 7.0;
    ASSERT_EQ(core.SetCoreParameter(kPidWheelRadius2, 8, &r2ok), 0);
    ASSERT_EQ(core.Start(), 0);
    double back[2] = {};
    ASSERT_EQ(core.GetCoreParameter(kPidWheelRadius1, 8, &back[0]), 0);
    ASSERT_EQ(core.GetCoreParameter(kPidWheelRadius2, 8, &back[1]), 0);
    EXPECT_EQ(back[0], 5.0);
    EXPECT_EQ(back[1], 7.0);
    EXPECT_EQ(core.GetDofWord(), 2u);
    EXPECT_EQ(core.GetMcsChartType(), 512u);
}

TEST(TwoWheelModel, LinkRecordsTakeTheBaseAndLoadBodies) {
    twt::Core core;
    RigidBodyRecord base{}, load{};
    base.values[9] = 2.0, base.values[0] = 1.0;
    load.values[9] = 3.0, load.values[6] = 0.5;
    // Both bodies are set before the start, and the started model then shows the base body on
    // record 0 and the load on record 3.
    ASSERT_EQ(core.SetRigidBody(base), 0);
    ASSERT_EQ(core.SetPayload(load), 0);
    twt::Start(core);
    // The guard gives access to the active model while it is in scope. Its result has to be
    // checked before the model is reached through it.
    ActiveModelGuard<CKinParamBlock<CTwoWheelModel>> guard(core.parameters());
    ASSERT_EQ(guard.result(), 0);
    const RigidBodyRecord zero{};
    const RigidBodyRecord first = guard->model.GetLinkBody(0), last = guard->model.GetLinkBody(3);
    EXPECT_EQ(std::memcmp(&first, &base, sizeof base), 0);
    EXPECT_EQ(std::memcmp(&last, &load, sizeof load), 0);
    // Records 1 and 2 exist but carry no body here, while 4 and 100 lie past the last record; both
    // kinds answer with a zero record instead of failing.
    for (uint32_t i : {1u, 2u, 4u, 100u}) {
        const RigidBodyRecord r = guard->model.GetLinkBody(i);
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof zero), 0) << i;
    }
}

// The wheels are decoupled: x = R1 sin q1 and y = R2 cos q2, so pi/6 and pi/3 give 100 * 0.5 = 50
// and 50 * 0.5 = 25. Wheel 1 is refused at plus and minus pi/2 and 3 pi/2, wheel 2 at 0 and plus
// and minus pi. The same points a turn further, 5 pi/2 and 2 pi, go through, and so does pi/2 +
// 2e-12, so the margin around a singular position is narrower than that.
TEST(TwoWheelClass, WorkedForwardValuesAndSingularPositions) {
    twt::Core core;
    twt::Start(core);
    struct Case {
        double q1, q2;
        int32_t code;
        double x, y;
    } cases[] = {
        {twt::kPi / 6, twt::kPi / 3, 0, 50.0, 25.0},
        {1.5707963267948966, twt::kPi / 3, twt::kSingular, 0, 0},
        {-1.5707963267948966, twt::kPi / 3, twt::kSingular, 0, 0},
        {4.71238898038469, twt::kPi / 3, twt::kSingular, 0, 0},
        {-4.71238898038469, twt::kPi / 3, twt::kSingular, 0, 0},
        {1.5707963267948966 + 2e-12, twt::kPi / 3, 0, 100.0, 25.0},
        {5 * twt::kPi / 2, twt::kPi / 3, 0, 100.0, 25.0},
        {twt::kPi / 6, -twt::kPi, twt::kSingular, 0, 0},
        {twt::kPi / 6, twt::kPi, twt::kSingular, 0, 0},
        {twt::kPi / 6, 0.0, twt::kSingular, 0, 0},
        {twt::kPi / 6, 2 * twt::kPi, 0, 50.0, 50.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, twt::kSingular, 0, 0},
    };
    for (const Case& c : cases) {
        FrameState s;
        ASSERT_EQ(twt::ForwardAt(core, c.q1, c.q2, s), c.code) << c.q1 << " " << c.q2;
        // The zeros in the refused rows are fillers, not expected positions.
        if (c.code < 0) continue;
        EXPECT_NEAR(s.pose.t.x, c.x, 1e-12);
        EXPECT_NEAR(s.pose.t.y, c.y, 1e-12);
        EXPECT_EQ(s.pose.t.z, 0.0);
        EXPECT_TRUE(IsIdentityFrame(s.pose) || s.pose.R(0, 0) == 1.0);
    }
}

// Wheel 1 takes asin(x / R1) in configuration 2 and pi minus it in configuration 1; wheel 2 takes
// acos(y / R2) in configuration 2 and 2 pi minus it in configuration 1. Negative angles are
// wrapped by a full turn: x = -50 gives -pi/6, so 11 pi/6. A word of 0 acts like 2, as the row
// with words 0 and 1 shows.
TEST(TwoWheelClass, WorkedInverseValuesInEveryConfiguration) {
    twt::Core core;
    twt::Start(core);
    const double pi = twt::kPi;
    struct Case {
        double x, y;
        int32_t w1, w2;
        double q1, q2;
    } cases[] = {
        {50, 25, 2, 2, pi / 6, pi / 3},       {50, 25, 1, 1, 5 * pi / 6, 5 * pi / 3},
        {50, 25, 1, 2, 5 * pi / 6, pi / 3},   {50, 25, 0, 1, pi / 6, 5 * pi / 3},
        {-50, 25, 2, 2, 11 * pi / 6, pi / 3}, {-50, 25, 1, 2, 7 * pi / 6, pi / 3},
        {0, 25, 1, 2, pi, pi / 3},            {0, 25, 2, 2, 0.0, pi / 3},
        {100, 25, 1, 2, pi / 2, pi / 3},      {100, 25, 2, 2, pi / 2, pi / 3},
        {50, 50, 2, 2, pi / 6, 0.0},          {50, 50, 2, 1, pi / 6, 2 * pi},
        {50, -50, 2, 2, pi / 6, pi},          {50, -50, 2, 1, pi / 6, pi},
    };
    for (const Case& c : cases) {
        CoordinateJet q[2] = {};
        const int32_t words[2] = {c.w1, c.w2};
        ASSERT_EQ(twt::Inverse(core, twt::At(c.x, c.y), words, q, {1, 0, 0, 0}), 0) << c.x << " " << c.y;
        EXPECT_NEAR(q[0].pos, c.q1, 1e-12) << c.x << " " << c.w1;
        EXPECT_NEAR(q[1].pos, c.q2, 1e-12) << c.y << " " << c.w2;
        // Both configurations come back to the target.
        FrameState s;
        // The forward refuses some answers of the inverse, for example q1 = pi/2 for x = 100 or q2
        // = 0 for y = 50, so the way back is checked only where the forward accepts the position.
        if (twt::ForwardAt(core, q[0].pos, q[1].pos, s) == 0) {
            EXPECT_NEAR(s.pose.t.x, c.x, 1e-12);
            EXPECT_NEAR(s.pose.t.y, c.y, 1e-12);
        }
    }
    // The wrap of -1e-16 lands on 2 pi itself.
    CoordinateJet q[2] = {};
    const int32_t second[2] = {2, 2};
    ASSERT_EQ(twt::Inverse(core, twt::At(-1e-14, 25), second, q, {1, 0, 0, 0}), 0);
    // Doubles near 2 pi are about 9e-16 apart, so adding a full turn to -1e-16 rounds to 2 pi
    // exactly. The wrapped range therefore includes its upper end, and code that expects an angle
    // strictly below 2 pi would be wrong.
    EXPECT_EQ(q[0].pos, 6.283185307179586);
    // Without a record both wheels take configuration 2.
    ASSERT_EQ(twt::Inverse(core, twt::At(-50, 25), nullptr, q, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(q[0].pos, 11 * pi / 6, 1e-12);
    EXPECT_NEAR(q[1].pos, pi / 3, 1e-12);
}

// The reach is closed: the corner (-100, -50) is accepted, and 1e-7 beyond a radius is refused.
// The height has a small tolerance, since 5e-9 passes and 2e-8 does not. The rates count as well:
// a spin about z or a velocity along z makes a target non-planar even when its pose is fine.
TEST(TwoWheelClass, InverseRefusesOutsideTurnedLiftedAndNonPlanarTargets) {
    twt::Core core;
    twt::Start(core);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FrameState turned = twt::At(10, 10);
    RotationAboutZ(turned.pose.R, 0.001);
    FrameState spinning = twt::At(10, 10);
    spinning.vel.w = {0.0, 0.0, 1e-3};
    FrameState rising = twt::At(10, 10);
    rising.vel.v = {1.0, 0.0, 1e-3};
    struct Case {
        FrameState target;
        int32_t code;
    } cases[] = {
        {twt::At(100.0000001, 0), twt::kOutside}, {twt::At(-100.0000001, 0), twt::kOutside},
        {twt::At(0, 50.0000001), twt::kOutside},  {twt::At(nan, 0), twt::kOutside},
        {twt::At(10, 10, 2e-8), twt::kOutside},   {twt::At(10, 10, 5e-9), 0},
        {turned, twt::kOutside},                  {spinning, twt::kOutside},
        {rising, twt::kOutside},                  {twt::At(-100, -50), 0},
    };
    for (const Case& c : cases) {
        // The value -7 is one the inverse cannot produce, because its angles lie between 0 and 2
        // pi, so finding it again shows that the refused call wrote nothing there.
        CoordinateJet q[2] = {{-7, -7, -7, -7}, {-7, -7, -7, -7}};
        const int32_t words[2] = {2, 2};
        EXPECT_EQ(twt::Inverse(core, c.target, words, q), c.code) << c.target.pose.t.x << " " << c.target.pose.t.z;
        if (c.code < 0) {
            EXPECT_EQ(q[0].pos, -7.0);
        }
    }
}

TEST(TwoWheelClass, InverseRatesAtTheCentreAndAtTheRim) {
    twt::Core core;
    twt::Start(core);
    FrameState s = twt::At(0, 25);
    s.vel.v = {10.0, 0.0, 0.0};
    for (const int32_t w : {1, 2}) {
        CoordinateJet q[2] = {};
        const int32_t words[2] = {w, 2};
        ASSERT_EQ(twt::Inverse(core, s, words, q, {1, 1, 0, 0}), 0);
        // The rate is x' / (R1 cos q1). At x = 0 configuration 2 stands at 0 with cosine 1, giving
        // 10 / 100 = 0.1, and configuration 1 stands at pi with cosine -1, giving -0.1.
        EXPECT_NEAR(q[0].vel, w == 1 ? -0.1 : 0.1, 1e-15);
    }
    // At x = R1 and y = -R2 a wheel has no rate: its derivatives are 0.
    FrameState rim = twt::At(100, -50);
    // Here cos q1 and sin q2 vanish, and dividing by the rounded cosine would give a rate near
    // 5e14. The checks below ask for exact zeros in all three derivatives, although the target
    // moves, and the call still succeeds with the right positions.
    rim.vel.v = {3.0, 2.0, 0.0};
    rim.acc.v = {1.0, -1.0, 0.0};
    rim.jerk.v = {0.5, 0.5, 0.0};
    CoordinateJet q[2] = {};
    const int32_t words[2] = {1, 1};
    ASSERT_EQ(twt::Inverse(core, rim, words, q), 0);
    for (const CoordinateJet& j : q) {
        EXPECT_EQ(j.vel, 0.0);
        EXPECT_EQ(j.acc, 0.0);
        EXPECT_EQ(j.jerk, 0.0);
    }
    EXPECT_NEAR(q[0].pos, twt::kPi / 2, 1e-12);
    EXPECT_NEAR(q[1].pos, twt::kPi, 1e-12);
}

TEST(TwoWheelClass, ConfigurationWordsOfPositions) {
    twt::Core core;
    McsConfiguration c = MakeMcsConfiguration();
    const double at[2] = {twt::kPi, 1.0};
    // Before the first start there is no valid model, so the call is refused and the words stay as
    // they were made.
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(at, &c), kParamNoValidModel);
    EXPECT_EQ(c.half[0], 0);
    twt::Start(core);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double q1, q2;
        int32_t w1, w2;
    } cases[] = {{twt::kPi, 3 * twt::kPi / 2, 1, 1}, {twt::kPi / 2, twt::kPi, 2, 2}, {4 * twt::kPi, -0.1, 2, 1},
                 {3 * twt::kPi / 2, 0.0, 2, 2},       {nan, nan, 2, 2}};
    // Wheel 1 has word 1 strictly between pi/2 and 3 pi/2 and word 2 elsewhere; wheel 2 has word 1
    // strictly between pi and 2 pi. Boundary positions belong to 2, whole turns are taken off
    // first (4 pi counts as 0, -0.1 as just below 2 pi), and a NaN ends up in 2.
    for (const Case& k : cases) {
        const double q[2] = {k.q1, k.q2};
        ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &c), 0);
        EXPECT_EQ(c.half[0], k.w1) << k.q1;
        EXPECT_EQ(c.half[1], k.w2) << k.q2;
    }
}

// Seeded wheel jets inside each of the four configurations: the forward's
// frame state back through the inverse on the words of the positions.
TEST(TwoWheelClass, InverseOfForwardOnAllFourConfigurations) {
    twt::Core core;
    twt::Start(core);
    // Per wheel: configuration 2, then 1; wheel 1's configuration 2 on both
    // sides of its configuration 1.
    const double q1Ranges[2][2][2] = {{{0.2, 1.4}, {4.9, 6.1}}, {{1.7, 3.0}, {3.3, 4.6}}};
    // The intervals keep more than 0.1 away from the singular positions, where the inverse rates
    // would blow up, and lie within 0 to 2 pi, so the inverse can return the same angle and not
    // one a turn away.
    const double q2Ranges[2][2][2] = {{{0.2, 1.5}, {1.7, 2.9}}, {{3.3, 4.6}, {4.8, 6.1}}};
    std::mt19937 rng(7804);
    std::uniform_real_distribution<double> u(0.0, 1.0), d(-2.0, 2.0);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 12; ++k) {
                // The low bit of k picks the interval of wheel 1 and the next bit that of wheel 2,
                // so twelve samples meet each of the four pairs three times.
                const double* r1 = q1Ranges[a][k % 2];
                const double* r2 = q2Ranges[b][(k / 2) % 2];
                // A braced list is evaluated from left to right, so the random draws are taken in
                // a fixed order. Passing them as function arguments would leave that order open.
                CoordinateJet q[2] = {{r1[0] + (r1[1] - r1[0]) * u(rng), d(rng), d(rng), d(rng)},
                                      {r2[0] + (r2[1] - r2[0]) * u(rng), d(rng), d(rng), d(rng)}};
                // The words come from the class itself, so the round trip also ties
                // GetSolutionConfiguration to the branches of the inverse. EXPECT is used because
                // ASSERT cannot stand in a function that returns a value.
                const McsConfiguration words = [&] {
                    McsConfiguration c = MakeMcsConfiguration();
                    const double at[2] = {q[0].pos, q[1].pos};
                    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(at, &c), 0);
                    return c;
                }();
                EXPECT_EQ(words.half[0], a == 0 ? 2 : 1);
                EXPECT_EQ(words.half[1], b == 0 ? 2 : 1);
                FrameState s;
                ASSERT_EQ(twt::Forward(core, q, s), 0);
                CoordinateJet back[2] = {};
                ASSERT_EQ(twt::Inverse(core, s, words.half, back), 0);
                for (int i = 0; i < 2; ++i)
                    for (int o = 0; o < 4; ++o)
                        EXPECT_NEAR(twt::JetAt(back[i], o), twt::JetAt(q[i], o), 1e-9 * (1 + std::fabs(twt::JetAt(q[i], o))))
                            << a << b << " " << k << " wheel " << i << " order " << o;
            }
}

// Along seeded quartic trajectories (differences of step 1e-3, so the third
// order agrees to about 1e-4): every order of the forward's x, y and
// of the inverse's q1, q2 against differences of positions in time.
TEST(TwoWheelClass, JetsMatchFiniteDifferencesInTime) {
    twt::Core core;
    twt::Start(core);
    std::mt19937 rng(7805);
    std::uniform_real_distribution<double> u(0.0, 1.0), c(-0.3, 0.3);
    const double h = 1e-3;
    for (int k = 0; k < 12; ++k) {
        // The leading coefficient of wheel 1 lies between 0.3 and 1.2, below its singular pi/2,
        // and that of wheel 2 between 3.4 and 5.8, between pi and 2 pi; the other coefficients are
        // at most 0.3 in size.
        const geotest::Poly4 p1{{0.3 + 0.9 * u(rng), c(rng), c(rng), c(rng), c(rng)}};
        const geotest::Poly4 p2{{3.4 + 2.4 * u(rng), c(rng), c(rng), c(rng), c(rng)}};
        const double t = 0.2 + 0.3 * u(rng);
        auto jet = [](const geotest::Poly4& p, double at) {
            double v[4];
            p.At(at, v);
            return CoordinateJet{v[0], v[1], v[2], v[3]};
        };
        const CoordinateJet q[2] = {jet(p1, t), jet(p2, t)};
        FrameState s;
        ASSERT_EQ(twt::Forward(core, q, s), 0);
        // Samples positions only, so the differences are independent of the rates, accelerations
        // and jerks they are compared with.
        auto position = [&](int axis, double at) {
            FrameState f;
            EXPECT_EQ(twt::ForwardAt(core, jet(p1, at).pos, jet(p2, at).pos, f), 0);
            return axis == 0 ? f.pose.t.x : f.pose.t.y;
        };
        for (int axis = 0; axis < 2; ++axis) {
            double fd[4];
            twt::Differences([&](double at) { return position(axis, at); }, t, h, fd);
            const double got[4] = {axis == 0 ? s.pose.t.x : s.pose.t.y, axis == 0 ? s.vel.v.x : s.vel.v.y,
                                   axis == 0 ? s.acc.v.x : s.acc.v.y, axis == 0 ? s.jerk.v.x : s.jerk.v.y};
            for (int o = 0; o < 4; ++o) EXPECT_NEAR(got[o], fd[o], 1e-4 * (1 + std::fabs(fd[o]))) << k << " " << axis << o;
        }

        // The inverse along x(t), y(t) inside the workspace, configuration 1 of both.
        const geotest::Poly4 x{{-60 + 120 * u(rng), 10 * c(rng), 10 * c(rng), 10 * c(rng), 10 * c(rng)}};
        const geotest::Poly4 y{{-30 + 60 * u(rng), 10 * c(rng), 10 * c(rng), 10 * c(rng), 10 * c(rng)}};
        const int32_t words[2] = {1, 1};
        auto target = [&](double at) {
            const CoordinateJet a = jet(x, at), b = jet(y, at);
            FrameState f = twt::At(a.pos, b.pos);
            f.vel.v = {a.vel, b.vel, 0.0};
            f.acc.v = {a.acc, b.acc, 0.0};
            f.jerk.v = {a.jerk, b.jerk, 0.0};
            return f;
        };
        CoordinateJet inv[2] = {};
        ASSERT_EQ(twt::Inverse(core, target(t), words, inv), 0);
        for (int wheel = 0; wheel < 2; ++wheel) {
            double fd[4];
            twt::Differences(
                [&](double at) {
                    CoordinateJet w[2] = {};
                    // The words are the same for every sample. If they changed between samples,
                    // the differences would jump from one branch to the other.
                    EXPECT_EQ(twt::Inverse(core, target(at), words, w, {1, 0, 0, 0}), 0);
                    return w[wheel].pos;
                },
                t, h, fd);
            for (int o = 0; o < 4; ++o)
                EXPECT_NEAR(twt::JetAt(inv[wheel], o), fd[o], 1e-4 * (1 + std::fabs(fd[o]))) << k << " " << wheel << o;
        }
    }
}

TEST(TwoWheelClass, ChartRowsAreTheDiagonalOfTheWheelRates) {
    twt::Core core;
    twt::Start(core);
    const double h = 1e-6;
    for (const auto& at : {std::pair{0.4, 1.1}, std::pair{2.5, 4.0}, std::pair{-0.7, 5.5}}) {
        const double q[2] = {at.first, at.second};
        RtVector<double> rows;
        ASSERT_EQ(core.GetChartJacobian(q, rows), 0);
        // Entry 0 is the determinant, followed by dx/dq1, dx/dq2, dy/dq1 and dy/dq2. At q = (0.4,
        // 1.1) the diagonal is about 92.1 and -44.6, so the determinant is about -4104; the
        // off-diagonal entries are 0 because each wheel moves one axis only.
        ASSERT_EQ(rows.Count(), 5u);
        const double j11 = 100 * std::cos(q[0]), j22 = -50 * std::sin(q[1]);
        EXPECT_NEAR(rows[1], j11, 1e-12 * 100);
        EXPECT_NEAR(rows[2], 0.0, 1e-12);
        EXPECT_NEAR(rows[3], 0.0, 1e-12);
        EXPECT_NEAR(rows[4], j22, 1e-12 * 100);
        // The determinant can reach 100 * 50 = 5000 in size, so its tolerance is scaled by that.
        EXPECT_NEAR(rows[0], j11 * j22, 1e-9 * 5000);
        // Against differences of the forward's positions.
        FrameState fp, fm;
        ASSERT_EQ(twt::ForwardAt(core, q[0] + h, q[1], fp), 0);
        ASSERT_EQ(twt::ForwardAt(core, q[0] - h, q[1], fm), 0);
        EXPECT_NEAR(rows[1], (fp.pose.t.x - fm.pose.t.x) / (2 * h), 1e-6 * 100);
        EXPECT_NEAR(rows[3], (fp.pose.t.y - fm.pose.t.y) / (2 * h), 1e-6);
        ASSERT_EQ(twt::ForwardAt(core, q[0], q[1] + h, fp), 0);
        ASSERT_EQ(twt::ForwardAt(core, q[0], q[1] - h, fm), 0);
        EXPECT_NEAR(rows[4], (fp.pose.t.y - fm.pose.t.y) / (2 * h), 1e-6 * 100);
        EXPECT_NEAR(rows[2], (fp.pose.t.x - fm.pose.t.x) / (2 * h), 1e-6);
    }
    // At a singular position the forward refuses every column.
    const double singular[2] = {twt::kPi / 2, 1.0};
    RtVector<double> rows;
    // The chart passes on the forward's own code and leaves the vector empty, so a caller must not
    // index it after a refusal.
    EXPECT_EQ(core.GetChartJacobian(singular, rows), twt::kSingular);
    EXPECT_EQ(rows.Count(), 0u);
    CoordinateJet jets[2] = {{twt::kPi / 2, 0, 0, 0}, {1.0, 0, 0, 0}};
    double determinant = 0.0;
    // The determinant query reports a different code from the chart at the same position, and it
    // overwrites the 0 in the output with the no-value marker.
    EXPECT_EQ(core.GetJacobian()->GetDeterminantForJets(jets, &determinant), static_cast<int32_t>(0x98118153u));
    EXPECT_TRUE(IsNoValueMarker(determinant));
}
