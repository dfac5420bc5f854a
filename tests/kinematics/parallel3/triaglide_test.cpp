// The triaglide: its check and plate points, the configuration words, the
// symmetric machine in closed form (both branches), the refusals of the
// inverse (rotated or turning frames, unreachable and level arms) and of the
// forward (collinear guides), seeded round trips over both branches, the
// jets of both directions against differences along a cubic path, the
// Jacobian against differences of the forward, and the passive angles.
#include "kinematics/parallel3/triaglide.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/translating_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {
namespace triaglide_test_detail {

using Core = CTrafoCore<KyP3D_3Ztriaglide>;
// Returned by the inverse for a frame that is rotated or turning, which a platform that only
// translates cannot follow. Like the two codes below it is negative after the cast, and the
// refusal test relies on that sign.
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);
// Returned by the inverse when an arm is too short for its guide, and also when a level arm is
// asked for a rate.
constexpr int32_t kNoReach = static_cast<int32_t>(0x98118FAEu);
constexpr int32_t kNoClosure = static_cast<int32_t>(0x98118F7Au);
constexpr double kDeg = 0.017453292519943295;

// Guides at radius `guide` at 0, 120 and 240 degrees (heights z_i), plate
// radius `plate`, arm length `arm`, written by parameter id.
void Start(Core& core, double guide, double plate, double arm, const double (&z)[3] = {0, 0, 0}) {
    for (int i = 0; i < 3; ++i) {
        // Unlike the three-legs machine, each coordinate is an 8-byte parameter of its own, three
        // ids per guide: the height of guide 2 is 0x05010020 + 6 + 2 = 0x05010028, just before the
        // arm length.
        const double p[3] = {guide * std::cos(i * 120 * kDeg), guide * std::sin(i * 120 * kDeg), z[i]};
        for (int k = 0; k < 3; ++k) ASSERT_EQ(core.SetCoreParameter(0x05010020 + 3 * i + k, 8, &p[k]), 0);
    }
    ASSERT_EQ(core.SetCoreParameter(0x05010029, 8, &arm), 0);
    ASSERT_EQ(core.SetCoreParameter(0x0501002A, 8, &plate), 0);
    ASSERT_EQ(core.Start(), 0);
}

// The two arguments steer different directions: `branch` picks the forward's solution, `arm` the
// side on which the inverse puts the sliders. A round trip needs a matching pair, (1, 1) or (2,
// 2).
McsConfiguration Words(int32_t branch, int32_t arm) {
    McsConfiguration c = MakeMcsConfiguration();
    c.branch = branch;
    for (int i = 0; i < 3; ++i) c.half[i] = arm;
    return c;
}

}  // namespace triaglide_test_detail

namespace tgd = triaglide_test_detail;
namespace tt = translating_test;

}  // namespace

TEST(TriaglideModel, OnlyTheArmLengthIsCheckedAndThePlatePointsLieOnTheCircle) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN belongs in this list because it compares false with everything: a check written as arm
    // <= 0 would let it through.
    for (double arm : {0.0, -1.0, nan}) {
        CTriaglideModel m;
        m.armLength = arm;
        const char* message = nullptr;
        EXPECT_EQ(m.ParameterCheck(&message), static_cast<int32_t>(0x98118156u)) << arm;
        // The model hands out the text with its format placeholder still in it; the object id is
        // not filled in at this level.
        EXPECT_STREQ(message, "Invalid parameter in KyP3D_3Ztriaglide (OID: 0x%08x)! Arm length must be > 0!");
    }
    CTriaglideModel m;
    m.armLength = 1.0;
    m.platformRadius = -40.0;  // mirrored through the TCP, accepted
    // A NaN guide coordinate passes the check too, and the check accepts a null message pointer.
    m.railPoint[1] = {-5.0, nan, 3.0};
    EXPECT_EQ(m.ParameterCheck(nullptr), 0);
    ASSERT_EQ(m.DerivedValues(), 0);
    // The negative radius puts each point opposite its guide: point 0 at (-40, 0), point 1 at
    // about (20, -34.64).
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m.platformPoint[i].x, -40.0 * std::cos(i * 120 * tgd::kDeg), 1e-13);
        EXPECT_NEAR(m.platformPoint[i].y, -40.0 * std::sin(i * 120 * tgd::kDeg), 1e-13);
        EXPECT_EQ(m.platformPoint[i].z, 0.0);
    }
}

TEST(TriaglideClass, ConfigurationQueriesWriteTheBranchAndArmWordsOnly) {
    tgd::Core core;
    McsConfiguration c;
    // The fill pattern makes each word the query writes stand out from those it leaves alone.
    std::memset(&c, 0x5A, sizeof(c));
    const McsConfiguration before = c;
    const double q[3] = {1, 2, 3};
    // Before the start the query fails and must not touch the record.
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &c), static_cast<int32_t>(0x98110712u));
    EXPECT_EQ(std::memcmp(&c, &before, sizeof(c)), 0);

    tgd::Start(core, 200, 50, 300);
    ASSERT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &c), 0);
    const int32_t* words = reinterpret_cast<const int32_t*>(&c);
    const int32_t* old = reinterpret_cast<const int32_t*>(&before);
    // The record is compared word by word: word 0 and words 10 to 12 become 2, and the other
    // fourteen keep the fill pattern.
    for (int w = 0; w < 18; ++w) {
        const bool ours = w == 0 || (w >= 10 && w <= 12);
        EXPECT_EQ(words[w], ours ? 2 : old[w]) << w;
    }
}

TEST(TriaglideClass, SymmetricMachineInClosedFormOnBothBranches) {
    tgd::Core core;
    tgd::Start(core, 200, 50, 300);
    CoordinateJet q[3] = {};
    // On the axis each arm spans 200 - 50 = 150 sideways, so it rises sqrt(300^2 - 150^2) = 259.81
    // and the slider stands at -100 + 259.81 = 159.81. Without a record the inverse puts the
    // sliders above the plate, as with arm word 2.
    ASSERT_EQ(tt::Inverse(core, tt::At({0, 0, -100}), q, {1, 0, 0, 0}), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i].pos, 159.8076211353316, 1e-12) << i;
    // Arm word 1: the sliders below the plate.
    McsConfiguration below = tgd::Words(2, 1);
    ASSERT_EQ(tt::Inverse(core, tt::At({0, 0, -100}), q, {1, 0, 0, 0}, &below), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i].pos, -100 - 259.8076211353316, 1e-12) << i;

    // The same slider height fits two plates, 259.81 below it at -100 and 259.81 above it at
    // 419.62. Branch word 0 gives the lower one, like 2.
    const CoordinateJet sliders[3] = {{159.8076211353316, 0, 0, 0}, {159.8076211353316, 0, 0, 0}, {159.8076211353316, 0, 0, 0}};
    struct Case {
        int32_t branch;
        double z;
    } cases[] = {{2, -100.0}, {0, -100.0}, {1, 419.6152422706632}};
    for (const Case& c : cases) {
        // The arm words stay at 2 even for the upper branch, which shows that the forward goes by
        // the branch word alone.
        McsConfiguration words = tgd::Words(c.branch, 2);
        FrameState out;
        ASSERT_EQ(tt::Forward(core, sliders, out, {1, 0, 0, 0}, &words), 0) << c.branch;
        EXPECT_NEAR(out.pose.t.x, 0.0, 1e-10);
        EXPECT_NEAR(out.pose.t.y, 0.0, 1e-10);
        EXPECT_NEAR(out.pose.t.z, c.z, 1e-10) << c.branch;
        // The translation is replaced by zero, so that only the rotation is compared with the
        // identity.
        EXPECT_LT(trafo_test::MaxPoseDiff({out.pose.R, {0, 0, 0}}, kIdentityFrame), 1e-15);
    }
}

TEST(TriaglideClass, InverseRefusesRotatedAndTurningFrames) {
    tgd::Core core;
    tgd::Start(core, 200, 50, 300);
    struct Case {
        double turn;          // about x
        Vec3 w, alpha, zeta;  // angular velocity, acceleration, jerk
        std::initializer_list<uint8_t> orders;
        int32_t want;
    } cases[] = {
        {2e-6, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0}, tgd::kOutside},
        {2e-6, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1, 1}, tgd::kOutside},
        {1e-7, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0}, 0},
        {0, {1e-4, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0, 0}, tgd::kOutside},
        {0, {0, 0, 0}, {0, 6e-5, 8e-5}, {0, 0, 0}, {1, 1, 0, 0}, tgd::kOutside},
        {0, {0.9e-4, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1, 1}, 0},
        {0, {0, 0, 0}, {0, 0, 0}, {5, -3, 1}, {1, 1, 1, 1}, 0},
    };
    // The limit on the rotation lies between 1e-7 and 2e-6. In the acceleration case neither
    // component reaches 1e-4, but together (6e-5, 8e-5) has the length 1e-4 and is refused. The
    // angular jerk is not limited.
    for (const Case& c : cases) {
        FrameState s = tt::At({0, 0, -100});
        RotationAboutX(s.pose.R, c.turn);
        s.vel.w = c.w, s.acc.w = c.alpha, s.jerk.w = c.zeta;
        // The sevens mark untouched outputs: after a refusal the first position must still be 7.
        CoordinateJet q[3] = {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}};
        EXPECT_EQ(tt::Inverse(core, s, q, c.orders), c.want) << c.turn << " " << c.w.x;
        if (c.want < 0) {
            EXPECT_EQ(q[0].pos, 7.0);
        }
    }
}

TEST(TriaglideClass, UnreachableAndLevelArmsFailAtTheirArm) {
    tgd::Core core;
    tgd::Start(core, 200, 50, 300);
    // Arm 1's plate point is 450 from its guide, arm 0's only 150.
    CoordinateJet q[3] = {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}};
    // Arm 0 spans 300 + 50 - 200 = 150 and is solved. Arm 1 spans (375, -129.9), about 396.9,
    // which is more than 300. The arms are solved in order, so a failed inverse can leave the
    // earlier sliders already written and the later ones as they were.
    EXPECT_EQ(tt::Inverse(core, tt::At({300, 0, 0}), q, {1, 0, 0, 0}), tgd::kNoReach);
    EXPECT_NEAR(q[0].pos, std::sqrt(300.0 * 300 - 150.0 * 150), 1e-12);
    EXPECT_EQ(q[1].pos, 7.0);
    EXPECT_EQ(q[2].pos, 7.0);

    // At (-150, 0, -10) arm 0 lies level (reach exactly L): its slider is at
    // the TCP's height, a rate would be infinite and is refused.
    CoordinateJet r[3] = {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}};
    // The plate point of arm 0 is at x = -100 and its guide at 200, exactly one arm length apart,
    // so the height under the root is 0. With positions only this is accepted, and the velocity
    // comes back as 0 although the TCP moves.
    ASSERT_EQ(tt::Inverse(core, tt::At({-150, 0, -10}, {1, 0, 0}), r, {1, 0, 0, 0}), 0);
    EXPECT_EQ(r[0].pos, -10.0);
    EXPECT_EQ(r[0].vel, 0.0);
    // The call above has overwritten r, so the marks are set again before the refusals are
    // checked.
    std::fill(r, r + 3, CoordinateJet{7, 7, 7, 7});
    for (auto orders : {std::initializer_list<uint8_t>{1, 1, 0, 0}, tt::kAllOrders}) {
        // The slider rate divides by the arm's vertical extent, which is 0 here. The refusal comes
        // before arm 0 is written, so even its position stays 7.
        EXPECT_EQ(tt::Inverse(core, tt::At({-150, 0, -10}, {1, 0, 0}), r, orders), tgd::kNoReach);
        EXPECT_EQ(r[0].pos, 7.0);
    }
}

TEST(TriaglideClass, CollinearGuidesFailTheForwardButNotTheInverse) {
    tgd::Core core;
    // With equal guide and plate radii the offsets cancel and the three sphere centres lie on one
    // vertical line, whatever the slider heights. The inverse still works: each arm hangs straight
    // down, and the slider stands at -100 + 300 = 200.
    tgd::Start(core, 200, 200, 300);
    CoordinateJet q[3] = {};
    ASSERT_EQ(tt::Inverse(core, tt::At({0, 0, -100}), q, {1, 0, 0, 0}), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i].pos, 200.0, 1e-12);
    FrameState out = tt::At({1, 2, 3});
    for (auto orders : {std::initializer_list<uint8_t>{1, 0, 0, 0}, tt::kAllOrders})
        EXPECT_EQ(tt::Forward(core, q, out, orders), tgd::kNoClosure);
}

TEST(TriaglideClass, SeededRoundTripsOnBothBranchesAndGuideHeightsOnlyTurnThePolarAngles) {
    std::mt19937 rng(105);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    tgd::Core core;
    tgd::Start(core, 250, 60, 400, {10, -20, 35});
    tgd::Core flat;
    tgd::Start(flat, 250, 60, 400);
    int checked = 0;
    for (int k = 0; k < 60; ++k) {
        // An arm spans at most 190 + 80 * sqrt(2) = 303 sideways, less than its length of 400, so
        // each point is reachable with either word.
        const Vec3 p = {80 * u(rng), 80 * u(rng), 150 * u(rng)};
        // One word serves as both branch and arm: sliders below the plate go with the upper
        // solution, sliders above it with the lower. A mixed pair would bring back the other
        // solution instead of p.
        for (int32_t word : {1, 2}) {
            McsConfiguration c = tgd::Words(word, word);
            CoordinateJet q[3] = {};
            double passive[6], passiveFlat[6];
            ASSERT_EQ(tt::Inverse(core, tt::At(p), q, {1, 0, 0, 0}, &c, passive), 0) << k;
            CoordinateJet qf[3] = {};
            ASSERT_EQ(tt::Inverse(flat, tt::At(p), qf, {1, 0, 0, 0}, &c, passiveFlat), 0) << k;
            FrameState out;
            ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}, &c), 0) << k;
            EXPECT_LT(std::sqrt(Dot(out.pose.t - p, out.pose.t - p)), 1e-9) << k << " " << word;
            for (int i = 0; i < 3; ++i) {
                // Exact equality is meant: the guide heights must not enter the slider positions
                // at all, not even as a rounding difference.
                EXPECT_EQ(q[i].pos, qf[i].pos);
                EXPECT_NEAR(passive[2 * i], passiveFlat[2 * i], 1e-12);
                // The arm from its slider joint to the plate, against its angles.
                ActiveModelGuard<CKinParamBlock<CTriaglideModel>> guard(core.parameters());
                // The plate points come from the core's own model. m is reached through the guard,
                // so it is used only within the guard's scope.
                const auto& m = guard->model;
                // The closure ignores the guide's height, the polar angle does not.
                Vec3 v = p + m.platformPoint[i] - Vec3{m.railPoint[i].x, m.railPoint[i].y, q[i].pos};
                EXPECT_NEAR(std::sqrt(Dot(v, v)), 400.0, 1e-9);
                v.z -= m.railPoint[i].z;
                EXPECT_NEAR(std::cos(passive[2 * i + 1]), v.z / std::sqrt(Dot(v, v)), 1e-12);
                EXPECT_NEAR(std::atan2(v.y, v.x), passive[2 * i], 1e-12);
                // Arm word 1: the arm rises from the slider.
                if (word == 1) {
                    // The arm rises at least sqrt(400^2 - 303.2^2), about 261, from its slider.
                    // Even the highest guide, 35, leaves a positive height, so the angle from +z
                    // stays below 90 degrees.
                    EXPECT_LT(passive[2 * i + 1], 1.5707963267948966);
                }
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 120);
}

TEST(TriaglideClass, JetsOfBothDirectionsMatchDifferencesAlongACubicPath) {
    tgd::Core core;
    tgd::Start(core, 250, 60, 400, {10, -20, 35});
    const tt::CubicPath path{{20, -10, -120}, {30, 15, -20}, {-12, 8, 25}, {6, -4, 3}};
    for (int32_t word : {1, 2}) {
        // The same record goes to both directions, so the forward follows the solution on which
        // the inverse placed the sliders.
        McsConfiguration c = tgd::Words(word, word);
        auto inverse = [&](double t, CoordinateJet* q) {
            ASSERT_EQ(tt::Inverse(core, path.State(t), q, tt::kAllOrders, &c), 0) << t;
        };
        auto forward = [&](double t, CoordinateJet* x) {
            CoordinateJet q[3] = {};
            ASSERT_EQ(tt::Inverse(core, path.State(t), q, tt::kAllOrders, &c), 0);
            FrameState s{};
            ASSERT_EQ(tt::Forward(core, q, s, tt::kAllOrders, &c), 0);
            // The position has to be compared with the path as well: the jets of the wrong branch
            // would agree with their own differences just as well.
            const Vec3 want = path.State(t).pose.t;
            EXPECT_LT(std::sqrt(Dot(s.pose.t - want, s.pose.t - want)), 1e-9);
            tt::XyzJetsOf(s, x);
        };
        for (double t : {0.0, 0.4, 1.1}) {
            tt::ExpectJetsMatchDifferences(inverse, 3, t, 1e-4, 1e-6, "inverse");
            tt::ExpectJetsMatchDifferences(forward, 3, t, 1e-4, 1e-6, "forward");
        }
    }
}

TEST(TriaglideClass, JacobianMatchesDifferencesOfTheForward) {
    tgd::Core core;
    tgd::Start(core, 250, 60, 400, {10, -20, 35});
    CoordinateJet q[3] = {};
    // No record is passed here, so the inverse, the Jacobian and the forward all have to agree on
    // the same default solution.
    ASSERT_EQ(tt::Inverse(core, tt::At({30, -20, -150}), q, {1, 0, 0, 0}), 0);
    tt::ExpectChartJacobianMatchesForward(core, q, 1e-5, 1e-6);
}

// A forward that asks for the determinant on a context holding a branch of its own: the determinant is the one of
// that branch (the chart rows of its forward by central differences), whichever branch the core's records hold.
TEST(TriaglideClass, DeterminantOfAForwardFollowsTheContextsBranch) {
    tgd::Core core;
    tgd::Start(core, 250, 60, 400, {10, -20, 35});
    // The heights must differ. With level sliders the two solutions mirror each other in a
    // horizontal plane: the x and y rows of the Jacobian change sign, the z row does not, and the
    // determinant is the same for both branches.
    const CoordinateJet q[3] = {{0.0, 0, 0, 0}, {300.0, 0, 0, 0}, {100.0, 0, 0, 0}};
    // Gives the expected determinant from position-only forwards, independent of the code that
    // computes it analytically. EXPECT is used inside because the lambda returns a value, and
    // ASSERT needs a void function.
    auto differenced = [&](int32_t branch) {
        const double h = 1e-5;
        double j[9];
        for (int i = 0; i < 3; ++i) {
            CoordinateJet plus[3] = {q[0], q[1], q[2]}, minus[3] = {q[0], q[1], q[2]};
            plus[i].pos += h;
            minus[i].pos -= h;
            McsConfiguration a = tgd::Words(branch, 2), b = tgd::Words(branch, 2);
            FrameState fa, fb;
            EXPECT_EQ(tt::Forward(core, plus, fa, {1, 0, 0, 0}, &a), 0);
            EXPECT_EQ(tt::Forward(core, minus, fb, {1, 0, 0, 0}, &b), 0);
            const Vec3 d = (1.0 / (2 * h)) * (fa.pose.t - fb.pose.t);
            // Moving slider i fills column i, with x, y and z as the rows.
            j[i] = d.x;
            j[3 + i] = d.y;
            j[6 + i] = d.z;
        }
        return j[0] * (j[4] * j[8] - j[5] * j[7]) - j[1] * (j[3] * j[8] - j[5] * j[6]) +
               j[2] * (j[3] * j[7] - j[4] * j[6]);
    };
    const double upper = differenced(1), lower = differenced(2);
    // Makes sure the test can tell the branches apart: if the two values were close, a determinant
    // of the wrong branch would pass below.
    ASSERT_GT(std::fabs(upper - lower), 0.1 * std::fabs(lower)) << upper << " " << lower;
    for (int32_t branch : {1, 2}) {
        SCOPED_TRACE(branch);
        KinEvalRequest request = KinematicDefaultRequest();
        request.mode = 1;
        request.orders[2] = 0;
        // The determinant is asked for in the request, so this has to be set before the context is
        // acquired.
        request.jacobianFlags[0] = 1;
        CalcContext* context = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        McsConfiguration words = tgd::Words(branch, 2);
        // The context keeps a pointer to the local record, so `words` has to live until the
        // context is no longer used.
        context->configRecord = &words;
        for (int i = 0; i < 3; ++i) context->dofJets[i] = q[i];
        EXPECT_EQ(core.GetDofSide()->Forward(*context), 0);
        // The step runs on the context the forward has just filled; the valid flag is checked
        // before the determinant is compared.
        EXPECT_EQ(core.GetDofSide()->StepWithDynamics(*context, kTrafoDirectionForward), 0);
        EXPECT_EQ(context->jacobianValid, 1);
        const double expected = branch == 1 ? upper : lower;
        EXPECT_NEAR(context->jacobianDeterminant, expected, 1e-6 * std::fabs(expected));
        // The record belongs to the caller, and neither call may change the branch it holds.
        EXPECT_EQ(words.branch, branch);
        // Each pass acquires a context of its own and gives it back after the last value has been
        // read from it.
        core.GetDofSide()->ReleaseContext(context);
    }
}
