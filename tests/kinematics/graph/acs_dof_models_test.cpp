// The mapping models at known points, their refusals, the lookups in ACS
// lists, the two-input maps, the factory and the parameter set's operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kinematics/graph/acs_dof_models.h"
#include "kinematics/graph/acs_dof_models_series.h"
#include "ortelia/ortelia.h"

namespace {

using acs_dof_series::CrankSet;
using acs_dof_series::DrumSet;
using acs_dof_series::HydraulicSet;
using acs_dof_series::Show;
using acs_dof_series::SpiralSet;

constexpr double kPi = 3.14159265358979323846;
// The code that each refusal in these tests is compared with. The cast is needed because the
// unsigned value lies above the int32_t range.
constexpr int32_t kRefused = static_cast<int32_t>(0x98118F87u);
// The three ids must differ, since the factory returns an empty handle when the joint is also an
// input or when a two-input kind gets the same input twice.
constexpr uint32_t kJoint = 40, kAcsA = 3, kAcsB = 5;
// Preset into outputs before a call that must not write; any component that is no longer -7 shows
// a write.
const CoordinateJet kUntouched{-7.0, -7.0, -7.0, -7.0};

// For kinds the factory builds and sets the model adopts. The expectations record a failure
// without stopping, and m is used straight after the first one.
RtSharedPtr<CAcsDofModel> Configured(int32_t kind, const CAcsDofParams& set) {
    RtSharedPtr<CAcsDofModel> m = MakeAcsToDofModel(kind, 4096, kJoint, kAcsA, kAcsB);
    EXPECT_TRUE(m);
    EXPECT_EQ(m->SetParameters(set), 0);
    return m;
}

// The entries of p are compared bit by bit, so a NaN matches itself and 0.0 differs from -0.0. The
// derived pitch, turns and rise are included, so a refused set that had already recomputed them
// would be noticed.
bool SameSet(const CAcsDofParams& a, const CAcsDofParams& b) {
    for (int i = 0; i < kAcsDofParamCount; ++i)
        if (std::memcmp(&a.p[i], &b.p[i], sizeof(double)) != 0) return false;
    return a.kind == b.kind && a.ratio == b.ratio && a.branch == b.branch && a.scaleC == b.scaleC &&
           a.spiralPitch == b.spiralPitch && a.drumTurns == b.drumTurns && a.drumRise == b.drumRise;
}

// Exact comparison without tolerance, meant for untouched outputs and for values that binary
// arithmetic gives exactly; a NaN component never matches.
bool SameJet(const CoordinateJet& a, const CoordinateJet& b) {
    return a.pos == b.pos && a.vel == b.vel && a.acc == b.acc && a.jerk == b.jerk;
}

}  // namespace

TEST(AcsDofModelSpiral, KnownPoints) {
    // Pitch 2 pi makes the radius grow by 1 per radian, and no start radius puts the start angle
    // at 0, so arc lengths can be worked out by hand.
    auto m = Configured(kAcsDofSpiral, SpiralSet(1.0, 0.0, 2.0 * kPi, 100.0));
    CoordinateJet q{0.0, 1.0, 0.0, 0.0}, x{};
    EXPECT_EQ(m->Forward(&q, &x), 0);
    EXPECT_EQ(x.pos, 100.0);
    // At angle 0 one radian winds a length of 1, so 1 degree per second shortens the band by
    // exactly the degree constant.
    EXPECT_EQ(x.vel, -0.01745329251994329);

    q = CoordinateJet{360.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(m->Forward(&q, &x), 0);
    // One full turn winds about 21.256 of the 100.
    EXPECT_NEAR(x.pos, 78.74370585179092, 1e-12);
    // b = 1: the arc length in closed form.
    const double th = 360.0 * 0.01745329251994329;
    EXPECT_NEAR(x.pos, 100.0 - 0.5 * (th * std::sqrt(1.0 + th * th) + std::asinh(th)), 1e-12);

    // A rotation past the band's length is written and refused.
    q = CoordinateJet{2000.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(m->Forward(&q, &x), kRefused);
    // 2000 degrees are about 34.9 radians and would wind some 611 of a band of 100, so the joint
    // value comes out near -511.
    EXPECT_LT(x.pos, 0.0);
}

TEST(AcsDofModelSpiral, WarmStartAndInverseAtTheEnds) {
    auto m = Configured(kAcsDofSpiral, SpiralSet(1.0, 0.0, 2.0 * kPi, 100.0));
    auto& s = static_cast<CAcsDofModel_Spiral&>(*m);
    // Without a start radius the warm start is the (finite) start angle.
    EXPECT_EQ(s.WarmStart(), 0.0);
    const CoordinateJet x{100.0, -0.5, 0.0, 0.0};
    CoordinateJet q = kUntouched;
    EXPECT_EQ(m->Inverse(&x, &q), 0);
    // The target is the unwound band and the search starts at angle 0, which already solves it;
    // hence the exact comparison.
    EXPECT_EQ(q.pos, 0.0);
    // Converged at the first evaluation, the derivatives are still solved:
    // at theta = 0 the band runs off at b per radian.
    EXPECT_NEAR(q.vel, 0.5 / 0.01745329251994329, 1e-9);

    // With a start radius: S / (R0 2 pi) + theta0.
    auto m2 = Configured(kAcsDofSpiral, SpiralSet(1.0, 5.0, 2.0 * kPi, 100.0));
    auto& s2 = static_cast<CAcsDofModel_Spiral&>(*m2);
    EXPECT_DOUBLE_EQ(s2.StartAngle(), 5.0);
    // Comes to about 3.183 + 5 = 8.183 radians.
    EXPECT_DOUBLE_EQ(s2.WarmStart(), 100.0 / (5.0 * 2.0 * kPi) + 5.0);

    // Sync: the axis's angle plus theta0.
    const uint32_t ids[2] = {9, kAcsA};
    const CoordinateJet jets[2] = {{1e6, 0, 0, 0}, {90.0, 0, 0, 0}};
    m2->SyncFromAcs(ids, 2, jets);
    // 90 degrees are 1.5708 radians, so the next search starts at about 6.571.
    EXPECT_DOUBLE_EQ(s2.WarmStart(), 90.0 * 0.01745329251994329 + 5.0);
    // A missing position (NaN) keeps the last start.
    const CoordinateJet missing[2] = {{0, 0, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}};
    m2->SyncFromAcsTargets(ids, 2, missing);
    // The same value as before the call; a NaN let through here would become the start of every
    // later search.
    EXPECT_DOUBLE_EQ(s2.WarmStart(), 90.0 * 0.01745329251994329 + 5.0);
}

TEST(AcsDofModelSpiral, InverseRefusals) {
    auto m = Configured(kAcsDofSpiral, SpiralSet(1.0, 0.0, 2.0 * kPi, 100.0));
    // The band's range is 0 to 100 with no tolerance: 1e-9 outside either end is already refused.
    // The NaN has to be caught too, although it compares false with both limits.
    for (double v : {-1e-9, 100.0 + 1e-9, std::numeric_limits<double>::quiet_NaN()}) {
        const CoordinateJet x{v, 0, 0, 0};
        CoordinateJet q = kUntouched;
        EXPECT_EQ(m->Inverse(&x, &q), kRefused) << v;
        EXPECT_TRUE(SameJet(q, kUntouched));
    }
    // A band so long that ten Newton steps from theta0 cannot reach it.
    auto far = Configured(kAcsDofSpiral, SpiralSet(1.0, 0.0, 2.0 * kPi, 1e9));
    const CoordinateJet x{0.0, 0, 0, 0};
    CoordinateJet q = kUntouched;
    EXPECT_EQ(far->Inverse(&x, &q), kRefused);
    EXPECT_TRUE(SameJet(q, kUntouched));
}

TEST(AcsDofModelSpiral, OffsetFromAcs) {
    auto m = Configured(kAcsDofSpiral, SpiralSet(1.0, 0.0, 2.0 * kPi, 100.0));
    // Listed B before A, so the axis's jet and its entry in values must both be taken from index
    // 1.
    const uint32_t ids[2] = {kAcsB, kAcsA};
    const CoordinateJet jets[2] = {{0, 0, 0, 0}, {360.0, 0, 0, 0}};
    const double values[2] = {1.0, 2.0};
    // The entry 2.0 plus the 21.256 that one turn winds, about 23.256.
    EXPECT_NEAR(m->OffsetFromAcs(jets, ids, 2, values), 2.0 + 100.0 - 78.74370585179092, 1e-12);
    const uint32_t others[1] = {kAcsB};
    // With the model's axis not in the list the offset is 0, not an error.
    EXPECT_EQ(m->OffsetFromAcs(jets, others, 1, values), 0.0);
    // The other kinds have no offset.
    auto crank = Configured(kAcsDofCrank, CrankSet(1.0, 3.0, 0.0, 1));
    EXPECT_EQ(crank->OffsetFromAcs(jets, ids, 2, values), 0.0);
}

TEST(AcsDofModelDrum, KnownPoints) {
    auto m = Configured(kAcsDofDrum, DrumSet(1.0, 50.0, 100.0, 10.0, 1000.0, 0.0, 0.0));
    // W / d is 10, and one turn fewer fits: 9.
    EXPECT_EQ(m->Params().drumTurns, 9);
    EXPECT_DOUBLE_EQ(m->Params().drumRise, 8.660254037844386);
    EXPECT_DOUBLE_EQ(m->Params().drumRise, 5.0 * std::sqrt(3.0));
    CoordinateJet q{360.0, 0, 0, 0}, x{};
    EXPECT_EQ(m->Forward(&q, &x), 0);
    // One turn takes about 345.72 of the 1000.
    EXPECT_NEAR(x.pos, 654.2801520693654, 1e-9);
    // One turn on the first layer: 2 pi sqrt(55^2 + (10 / 2 pi)^2) (up to
    // the degree constant's last place).
    const double t = std::sqrt(55.0 * 55.0 + std::pow(10.0 / (2.0 * kPi), 2));
    EXPECT_NEAR(x.pos, 1000.0 - 360.0 * 0.01745329251994329 * t, 1e-9);
    CoordinateJet back = kUntouched;
    EXPECT_EQ(m->Inverse(&x, &back), 0);
    // The inverse has to land within a millionth of a degree of the rotation that was put in.
    EXPECT_NEAR(back.pos, 360.0, 1e-6);
    // At 0 the whole free rope.
    q = CoordinateJet{};
    EXPECT_EQ(m->Forward(&q, &x), 0);
    EXPECT_EQ(x.pos, 1000.0);
}

TEST(AcsDofModelDrum, LayersAlternateNineAndEightTurns) {
    // d 10, W 100: 9 turns, half a turn up, 8 turns, half a turn up, 9 turns.
    const double R = 50.0, d = 10.0, h = 5.0 * std::sqrt(3.0), l2 = std::pow(d / (2.0 * kPi), 2);
    // A rope of 1e6 is far more than the 19 turns below can wind, so no angle here reaches its
    // end.
    auto m = Configured(kAcsDofDrum, DrumSet(1.0, R, 100.0, d, 1e6, 0.0, 0.0));
    // Turns a drum angle in radians into the rope wound at it. The degree constant is divided out
    // because Forward takes degrees, and k is 1.
    auto wound = [&](double theta) {
        CoordinateJet q{theta / 0.01745329251994329, 0, 0, 0}, x{};
        m->Forward(&q, &x);
        return 1e6 - x.pos;
    };
    // Length per radian on a layer: the rope's centre radius combined with its sideways travel of
    // d per turn.
    auto pathPerRad = [&](int layer) { const double r = R + d / 2 + layer * h; return std::sqrt(r * r + l2); };
    const double t0 = pathPerRad(0), t1 = pathPerRad(1), t2 = pathPerRad(2);
    double L = 9 * 2 * kPi * t0;
    EXPECT_NEAR(wound(9 * 2 * kPi), L, 1e-6);
    L += kPi * (t0 + t1) / 2;  // the change's path per radian grows linearly
    EXPECT_NEAR(wound(9 * 2 * kPi + kPi), L, 1e-6);
    L += 8 * 2 * kPi * t1;
    // 9 turns, half a turn of change and 8 turns put the angle at 17.5 turns.
    EXPECT_NEAR(wound(17 * 2 * kPi + kPi), L, 1e-6);
    // Adds the second change and one turn of the third layer; 17.5 + 0.5 + 1 gives the 19 turns
    // asked for below.
    L += kPi * (t1 + t2) / 2 + 2 * kPi * t2;
    EXPECT_NEAR(wound(18 * 2 * kPi + 2 * kPi), L, 1e-6);
}

TEST(AcsDofModelDrum, WoundStartLengthAndRefusals) {
    // L0 of rope wound at ACS 0.
    auto m = Configured(kAcsDofDrum, DrumSet(2.0, 50.0, 100.0, 10.0, 1000.0, 30.0, 400.0));
    CoordinateJet q{}, x{};
    EXPECT_EQ(m->Forward(&q, &x), 0);
    // Of 1000, 30 are taken off as a constant and 400 are already wound, which leaves 570.
    EXPECT_NEAR(x.pos, 1000.0 - 30.0 - 400.0, 1e-9);
    auto& drum = static_cast<CAcsDofModel_Drum&>(*m);
    // The first turn holds about 345.72, so 400 needs more than one: 400 / 55.02 is about 7.27
    // radians.
    EXPECT_GT(drum.OffsetAngle(), 2 * kPi);
    auto zero = Configured(kAcsDofDrum, DrumSet(1.0, 50.0, 100.0, 10.0, 1000.0, 0.0, 0.0));
    EXPECT_NEAR(static_cast<CAcsDofModel_Drum&>(*zero).OffsetAngle(), 0.0, 1e-9);

    // The upper limit is Lr - Lf = 970 and not 570: rope already wound at ACS 0 can still run off
    // when the axis turns backwards.
    for (double v : {-1e-9, 970.0 + 1e-6, std::numeric_limits<double>::quiet_NaN()}) {
        const CoordinateJet target{v, 0, 0, 0};
        CoordinateJet out = kUntouched;
        EXPECT_EQ(m->Inverse(&target, &out), kRefused) << v;
        EXPECT_TRUE(SameJet(out, kUntouched));
    }
    // Beyond the rope the output is written and refused.
    q = CoordinateJet{-1000.0, 0, 0, 0};
    // At k = 2 this turns the drum back by about 34.9 radians, far more than the 7.27 wound at the
    // start, so the joint value exceeds 970.
    EXPECT_EQ(m->Forward(&q, &x), kRefused);
    EXPECT_GT(x.pos, 970.0);
    // For the huge rotation and the NaN only the code is checked, not what was written to x.
    q = CoordinateJet{1e12, 0, 0, 0};
    EXPECT_EQ(m->Forward(&q, &x), kRefused);
    q = CoordinateJet{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0};
    EXPECT_EQ(m->Forward(&q, &x), kRefused);

    // A sync far beyond the rope still lets the next search come back.
    const uint32_t id = kAcsA;
    const CoordinateJet far{1e9, 0, 0, 0};
    m->SyncFromAcs(&id, 1, &far);
    const CoordinateJet mid{500.0, 0, 0, 0};
    CoordinateJet found = kUntouched;
    EXPECT_EQ(m->Inverse(&mid, &found), 0);
    // The answer is judged by mapping it forward again, so the test needs no expected angle.
    EXPECT_EQ(m->Forward(&found, &x), 0);
    EXPECT_NEAR(x.pos, 500.0, 1e-8);
}

TEST(AcsDofModelHydraulic, KnownPoints) {
    // Arms 3 and 4 with length 5 form a right-angled triangle; the joint is that angle less pi.
    auto m = Configured(kAcsDofHydraulic, HydraulicSet(3.0, 0.0, 4.0, 0.0));
    CoordinateJet x{5.0, 1.0, 0.0, 0.0}, theta{};
    EXPECT_EQ(m->Forward(&x, &theta), 0);
    EXPECT_NEAR(theta.pos, -kPi / 2, 1e-15);
    // The slope is x / (a b sin gamma) = 5 / 12.
    EXPECT_NEAR(theta.vel, 0.4166666666666667, 1e-15);
    CoordinateJet back{};
    EXPECT_EQ(m->Inverse(&theta, &back), 0);
    EXPECT_NEAR(back.pos, 5.0, 1e-12);
    EXPECT_NEAR(back.vel, 1.0, 1e-12);

    // Longer than a + b: no triangle, nothing written.
    x = CoordinateJet{7.5, 0, 0, 0};
    theta = kUntouched;
    EXPECT_EQ(m->Forward(&x, &theta), kRefused);
    EXPECT_TRUE(SameJet(theta, kUntouched));
}

TEST(AcsDofModelHydraulic, ArmAnglesEnterTheJointAngle) {
    // Arms at 30 and -45 degrees of lengths 2 and 5.
    const double a = 2.0, b = 5.0, al = kPi / 6, be = -kPi / 4;
    auto m = Configured(kAcsDofHydraulic, HydraulicSet(a * std::cos(al), a * std::sin(al), b * std::cos(be),
                                                      b * std::sin(be)));
    const double x = 4.0;
    // (4 + 25 - 16) / 20 = 0.65, so gamma is about 0.863.
    const double gamma = std::acos((a * a + b * b - x * x) / (2 * a * b));
    CoordinateJet in{x, 0, 0, 0}, theta{};
    EXPECT_EQ(m->Forward(&in, &theta), 0);
    // With pi / 6 and -pi / 4 added the joint is about -2.540. Two different, non-zero arm angles
    // show a swapped sign that the case with both at 0 would hide.
    EXPECT_NEAR(theta.pos, gamma - kPi + al + be, 1e-12);
}

TEST(AcsDofModelCrank, KnownPointsAndBranches) {
    // At crank angle 0 the branch decides which side of the crank pin the slider is on: 1 + 3 = 4
    // for branch 1 and 1 - 3 = -2 for branch 0.
    auto up = Configured(kAcsDofCrank, CrankSet(1.0, 3.0, 0.0, 1));
    auto down = Configured(kAcsDofCrank, CrankSet(1.0, 3.0, 0.0, 0));
    CoordinateJet phi{}, x{};
    EXPECT_EQ(up->Forward(&phi, &x), 0);
    EXPECT_EQ(x.pos, 4.0);
    EXPECT_EQ(down->Forward(&phi, &x), 0);
    EXPECT_EQ(x.pos, -2.0);
    // Both back to the crank angle 0 on their own side.
    CoordinateJet back = kUntouched;
    const CoordinateJet four{4.0, 0, 0, 0}, minusTwo{-2.0, 0, 0, 0};
    EXPECT_EQ(up->Inverse(&four, &back), 0);
    // Looser than elsewhere because 0 is a dead centre: the slider changes with the square of the
    // angle there, so tiny errors in position become much larger ones in the angle.
    EXPECT_NEAR(back.pos, 0.0, 1e-7);
    EXPECT_EQ(down->Inverse(&minusTwo, &back), 0);
    EXPECT_NEAR(back.pos, 0.0, 1e-7);

    // The offset crank's example stays: e 0.5, phi 0.7 and back.
    auto offset = Configured(kAcsDofCrank, CrankSet(1.0, 3.0, 0.5, 1));
    phi = CoordinateJet{0.7, 0, 0, 0};
    EXPECT_EQ(offset->Forward(&phi, &x), 0);
    EXPECT_NEAR(x.pos, std::cos(0.7) + std::sqrt(9.0 - std::pow(0.5 + std::sin(0.7), 2)), 1e-14);
    EXPECT_EQ(offset->Inverse(&x, &back), 0);
    EXPECT_NEAR(back.pos, 0.7, 1e-12);
}

TEST(AcsDofModelCrank, UnreachableSlider) {
    auto m = Configured(kAcsDofCrank, CrankSet(1.0, 3.0, 0.5, 1));
    // The rod cannot reach: forward with |e + r sin phi| > l, inverse beyond r + l.
    auto narrow = Configured(kAcsDofCrank, CrankSet(1.0, 1.2, 0.5, 1));
    CoordinateJet phi{kPi / 2, 0, 0, 0}, x = kUntouched;
    EXPECT_EQ(narrow->Forward(&phi, &x), kRefused);
    EXPECT_TRUE(SameJet(x, kUntouched));
    // 10 lies beyond r + l = 4, and 0 lies nearer to the crank than l - r = 2 allows with an
    // offset of only 0.5.
    for (double v : {10.0, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
        const CoordinateJet target{v, 0, 0, 0};
        CoordinateJet out = kUntouched;
        EXPECT_EQ(m->Inverse(&target, &out), kRefused) << v;
        EXPECT_TRUE(SameJet(out, kUntouched));
    }
    // On branch 1 the slider never lies left of the crank: x = -2 has no
    // angle there, though branch 0 reaches it.
    const CoordinateJet left{-2.0, 0, 0, 0};
    CoordinateJet out = kUntouched;
    auto up = Configured(kAcsDofCrank, CrankSet(1.0, 3.0, 0.0, 1));
    // The slider exists on the other side only, so the model has to reject the solution of the
    // wrong branch instead of returning its angle.
    EXPECT_EQ(up->Inverse(&left, &out), kRefused);
    EXPECT_TRUE(SameJet(out, kUntouched));
}

TEST(AcsDofModelRatio, SplitFollowsTheLastSync) {
    auto m = MakeAcsToDofModel(kAcsDofRatio, 4100, kJoint, kAcsA, kAcsB);
    ASSERT_TRUE(m);
    // The inputs stand in reverse order with a foreign id between them, so a model that went by
    // index instead of id would fail.
    const uint32_t ids[3] = {kAcsB, 11, kAcsA};
    CoordinateJet jets[3] = {kUntouched, kUntouched, kUntouched};
    const CoordinateJet joint{8.0, 4.0, 2.0, 1.0};
    EXPECT_EQ(m->InverseToAcs(joint, ids, 3, jets), 0);
    // Before any sync the split is one half, and it scales the derivatives as well as the
    // position.
    EXPECT_TRUE(SameJet(jets[2], (CoordinateJet{4.0, 2.0, 1.0, 0.5}))) << Show(jets[2]);
    EXPECT_TRUE(SameJet(jets[0], (CoordinateJet{4.0, 2.0, 1.0, 0.5}))) << Show(jets[0]);
    EXPECT_TRUE(SameJet(jets[1], kUntouched));

    jets[2] = CoordinateJet{3.0, 0, 0, 0};
    jets[0] = CoordinateJet{1.0, 0, 0, 0};
    m->SyncFromAcs(ids, 3, jets);
    // The split is A's share of the sum: 3 / (3 + 1).
    EXPECT_EQ(static_cast<CAcsDofModel_Ratio&>(*m).Split(), 0.75);
    EXPECT_EQ(m->InverseToAcs(CoordinateJet{8.0, 0, 0, 0}, ids, 3, jets), 0);
    // A gets 0.75 * 8 = 6 and B the remaining 2, so the two still add up to the joint.
    EXPECT_EQ(jets[2].pos, 6.0);
    EXPECT_EQ(jets[0].pos, 2.0);

    // Both at 0 tell nothing: the split stays.
    const CoordinateJet rest[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    m->SyncFromAcs(ids, 3, rest);
    EXPECT_EQ(static_cast<CAcsDofModel_Ratio&>(*m).Split(), 0.75);
    // The targets' sync changes nothing.
    const CoordinateJet other[3] = {{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}};
    // A and B stand at 1 each here, which would move the split to 0.5 if this call took it over.
    m->SyncFromAcsTargets(ids, 3, other);
    EXPECT_EQ(static_cast<CAcsDofModel_Ratio&>(*m).Split(), 0.75);

    // Forward: the sum of both.
    const CoordinateJet in[3] = {{1, 2, 3, 4}, {100, 100, 100, 100}, {10, 20, 30, 40}};
    CoordinateJet out = kUntouched;
    EXPECT_EQ(m->ForwardFromAcs(in, ids, 3, out), 0);
    EXPECT_TRUE(SameJet(out, (CoordinateJet{11, 22, 33, 44}))) << Show(out);
    // An input missing: a zero joint, nothing written back.
    const uint32_t onlyA[1] = {kAcsA};
    out = kUntouched;
    // Unlike the one-input models, which refuse when their axis is not listed, this one answers 0
    // with a zero joint.
    EXPECT_EQ(m->ForwardFromAcs(in, onlyA, 1, out), 0);
    EXPECT_TRUE(SameJet(out, CoordinateJet{}));
    CoordinateJet one = kUntouched;
    EXPECT_EQ(m->InverseToAcs(joint, onlyA, 1, &one), 0);
    EXPECT_TRUE(SameJet(one, kUntouched));
}

TEST(AcsDofModelProject, DifferenceWithoutBackMap) {
    auto m = MakeAcsToDofModel(kAcsDofProject, 4101, kJoint, kAcsA, kAcsB);
    ASSERT_TRUE(m);
    // The joint is B minus A, here 10 - 1 = 9, and likewise for each derivative.
    EXPECT_EQ(m->Weight(0), -1.0);
    EXPECT_EQ(m->Weight(1), 1.0);
    const uint32_t ids[2] = {kAcsA, kAcsB};
    CoordinateJet jets[2] = {{1, 2, 3, 4}, {10, 20, 30, 40}};
    CoordinateJet out{};
    EXPECT_EQ(m->ForwardFromAcs(jets, ids, 2, out), 0);
    EXPECT_TRUE(SameJet(out, (CoordinateJet{9, 18, 27, 36}))) << Show(out);
    // Reports success yet leaves both axes as they were, so a caller cannot tell from the code
    // that nothing was mapped.
    EXPECT_EQ(m->InverseToAcs(CoordinateJet{5, 5, 5, 5}, ids, 2, jets), 0);
    EXPECT_TRUE(SameJet(jets[0], (CoordinateJet{1, 2, 3, 4})));
    EXPECT_TRUE(SameJet(jets[1], (CoordinateJet{10, 20, 30, 40})));
}

TEST(AcsDofModelLookup, OneInputModelsFindTheirAcsInAList) {
    auto m = Configured(kAcsDofCrank, CrankSet(1.0, 3.0, 0.0, 1));
    // The first match counts.
    const uint32_t ids[3] = {kAcsB, kAcsA, kAcsA};
    // The entries for the repeated id differ: crank angle 0 gives a slider at 4, while 1.0 would
    // give about 3.42.
    CoordinateJet jets[3] = {{1.0, 0, 0, 0}, {0.0, 0, 0, 0}, {1.0, 0, 0, 0}};
    CoordinateJet x = kUntouched;
    EXPECT_EQ(m->ForwardFromAcs(jets, ids, 3, x), 0);
    EXPECT_EQ(x.pos, 4.0);
    EXPECT_EQ(m->InverseToAcs(CoordinateJet{4.0, 0, 0, 0}, ids, 3, jets), 0);
    EXPECT_NEAR(jets[1].pos, 0.0, 1e-7);
    // The inverse, too, serves the first match only; the second entry of the same id keeps its
    // 1.0.
    EXPECT_EQ(jets[2].pos, 1.0);

    // Not in the list (or no list): a zero joint and 0x98118F87; the inverse writes nothing.
    const uint32_t others[2] = {kAcsB, kJoint};
    x = kUntouched;
    EXPECT_EQ(m->ForwardFromAcs(jets, others, 2, x), kRefused);
    // ForwardFromAcs clears the joint when it refuses for a missing axis, whereas InverseToAcs
    // below leaves its output alone.
    EXPECT_TRUE(SameJet(x, CoordinateJet{}));
    x = kUntouched;
    EXPECT_EQ(m->ForwardFromAcs(jets, nullptr, 0, x), kRefused);
    EXPECT_TRUE(SameJet(x, CoordinateJet{}));
    CoordinateJet kept[2] = {kUntouched, kUntouched};
    EXPECT_EQ(m->InverseToAcs(CoordinateJet{4.0, 0, 0, 0}, others, 2, kept), kRefused);
    EXPECT_TRUE(SameJet(kept[0], kUntouched) && SameJet(kept[1], kUntouched));

    // Through the coupling record's interface.
    IAcsDofCouplingModel& record = *m;
    EXPECT_EQ(record.OutputSlotId(), kJoint);
    x = kUntouched;
    EXPECT_EQ(record.JetFromActuators(jets, ids, 3, x), 0);
    EXPECT_EQ(x.pos, 4.0);

    // Null jets.
    constexpr int32_t kNull = static_cast<int32_t>(0x80004003u);
    for (int32_t kind : {kAcsDofSpiral, kAcsDofDrum, kAcsDofHydraulic, kAcsDofCrank}) {
        // No set has been adopted here, and still a null pointer must be answered with its own
        // code on either side of both maps.
        auto model = MakeAcsToDofModel(kind, 1, kJoint, kAcsA, 0);
        CoordinateJet j{};
        EXPECT_EQ(model->Forward(nullptr, &j), kNull) << kind;
        EXPECT_EQ(model->Forward(&j, nullptr), kNull) << kind;
        EXPECT_EQ(model->Inverse(nullptr, &j), kNull) << kind;
        EXPECT_EQ(model->Inverse(&j, nullptr), kNull) << kind;
    }
}

TEST(AcsDofModelFactory, KindsAndEmptyHandles) {
    // The linear kind gets no model from this factory, and neither do unknown kinds. Callers have
    // to test the handle before using it.
    EXPECT_FALSE(MakeAcsToDofModel(kAcsDofLinear, 4096, kJoint, kAcsA, kAcsB));
    EXPECT_FALSE(MakeAcsToDofModel(kAcsDofRatio, 4096, kJoint, kAcsA, kAcsA));
    EXPECT_FALSE(MakeAcsToDofModel(kAcsDofProject, 4096, kJoint, kAcsB, kAcsB));
    // The joint may not be its own input, even for a kind that reads only A.
    EXPECT_FALSE(MakeAcsToDofModel(kAcsDofDrum, 4096, kAcsA, kAcsA, kAcsB));
    EXPECT_FALSE(MakeAcsToDofModel(0x15, 4096, kJoint, kAcsA, kAcsB));
    EXPECT_FALSE(MakeAcsToDofModel(0, 4096, kJoint, kAcsA, kAcsB));
    // One-input kinds take A and ignore B (also when B equals A).
    for (int32_t kind : {kAcsDofSpiral, kAcsDofDrum, kAcsDofHydraulic, kAcsDofCrank}) {
        // Equal inputs are refused for the two-input kinds above but accepted here, because B is
        // never looked at.
        auto m = MakeAcsToDofModel(kind, 4097, kJoint, kAcsA, kAcsA);
        ASSERT_TRUE(m) << kind;
        EXPECT_EQ(m->Kind(), kind);
        EXPECT_EQ(m->CouplingId(), 4097);
        EXPECT_EQ(m->JointId(), kJoint);
        EXPECT_EQ(m->InputCount(), 1u);
        EXPECT_EQ(m->AcsId(0), kAcsA);
        EXPECT_EQ(m->Weight(0), 1.0);
    }
    for (int32_t kind : {kAcsDofRatio, kAcsDofProject}) {
        auto m = MakeAcsToDofModel(kind, 4098, kJoint, kAcsA, kAcsB);
        ASSERT_TRUE(m) << kind;
        EXPECT_EQ(m->Kind(), kind);
        EXPECT_EQ(m->InputCount(), 2u);
        EXPECT_EQ(m->AcsId(0), kAcsA);
        EXPECT_EQ(m->AcsId(1), kAcsB);
        // Nothing to configure.
        EXPECT_EQ(m->SetParameters(SpiralSet(1, 0, 1, 1)), 0);
    }
}

TEST(AcsDofModelParameters, RefusedSetsLeaveTheModelAsItWas) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        int32_t kind;
        CAcsDofParams good, bad;
        const char* why;
    };
    // Each bad set breaks the rule named beside it. For the drum, a width of 29 is below 3 * 10,
    // 600 + 500 exceeds the rope of 1000, and 1e300 / 1 asks for more turns than can be counted.
    const Case cases[] = {
        {kAcsDofSpiral, SpiralSet(2, 1, 3, 50), SpiralSet(0, 1, 3, 50), "spiral k 0"},
        {kAcsDofSpiral, SpiralSet(2, 1, 3, 50), SpiralSet(nan, 1, 3, 50), "spiral k NaN"},
        {kAcsDofSpiral, SpiralSet(2, 1, 3, 50), SpiralSet(inf, 1, 3, 50), "spiral k infinite"},
        {kAcsDofSpiral, SpiralSet(2, 1, 3, 50), SpiralSet(2, -1, 3, 50), "spiral R0 < 0"},
        {kAcsDofSpiral, SpiralSet(2, 1, 3, 50), SpiralSet(2, 1, 0, 50), "spiral p 0"},
        {kAcsDofSpiral, SpiralSet(2, 1, 3, 50), SpiralSet(2, 1, 3, 0), "spiral S 0"},
        {kAcsDofDrum, DrumSet(1, 50, 100, 10, 1000, 0, 0), DrumSet(0, 50, 100, 10, 1000, 0, 0), "drum k 0"},
        {kAcsDofDrum, DrumSet(1, 50, 100, 10, 1000, 0, 0), DrumSet(inf, 50, 100, 10, 1000, 0, 0), "drum k inf"},
        {kAcsDofDrum, DrumSet(1, 50, 100, 10, 1000, 0, 0), DrumSet(1, -1, 100, 10, 1000, 0, 0), "drum R < 0"},
        {kAcsDofDrum, DrumSet(1, 50, 100, 10, 1000, 0, 0), DrumSet(1, 50, 29, 10, 1000, 0, 0), "drum W < 3 d"},
        {kAcsDofDrum, DrumSet(1, 50, 100, 10, 1000, 0, 0), DrumSet(1, 50, 100, 0, 1000, 0, 0), "drum d 0"},
        {kAcsDofDrum, DrumSet(1, 50, 100, 10, 1000, 0, 0), DrumSet(1, 50, 100, 10, 0, 0, 0), "drum Lr 0"},
        {kAcsDofDrum, DrumSet(1, 50, 100, 10, 1000, 0, 0), DrumSet(1, 50, 100, 10, 1000, 600, 500), "drum Lf+L0>Lr"},
        {kAcsDofDrum, DrumSet(1, 50, 100, 10, 1000, 0, 0), DrumSet(1, 50, 1e300, 1, 1000, 0, 0), "drum turns"},
        {kAcsDofHydraulic, HydraulicSet(3, 0, 4, 0), HydraulicSet(0, 1, 4, 0), "hydraulic ax 0"},
        {kAcsDofHydraulic, HydraulicSet(3, 0, 4, 0), HydraulicSet(3, 0, nan, 0), "hydraulic bx NaN"},
        {kAcsDofCrank, CrankSet(1, 3, 0, 1), CrankSet(0, 3, 0, 1), "crank r 0"},
        {kAcsDofCrank, CrankSet(1, 3, 0, 1), CrankSet(1, -3, 0, 1), "crank l < 0"},
    };
    for (const Case& c : cases) {
        auto m = Configured(c.kind, c.good);
        // Held by value, so that it keeps the old parameters whatever the refused call does to the
        // model's own.
        const CAcsDofParams before = m->Params();
        const CoordinateJet probe{0.5, 0.25, 0.125, 0.0625};
        CoordinateJet x0{}, x1{};
        // The probe need not be mappable. For arms 3 and 4 a length of 0.5 is below the minimum of
        // 1 and is refused; what matters is that code and output are the same before and after the
        // bad set.
        const int32_t r0 = m->Forward(&probe, &x0);
        EXPECT_EQ(m->SetParameters(c.bad), kRefused) << c.why;
        EXPECT_TRUE(SameSet(before, m->Params())) << c.why;
        EXPECT_EQ(m->Forward(&probe, &x1), r0) << c.why;
        EXPECT_TRUE(SameJet(x0, x1)) << c.why;
    }
    // Another kind is refused.
    auto spiral = Configured(kAcsDofSpiral, SpiralSet(2, 1, 3, 50));
    // The drum's set is valid in itself, so it is the kind alone that gets it refused.
    EXPECT_EQ(spiral->SetParameters(DrumSet(1, 50, 100, 10, 1000, 0, 0)), kRefused);
    EXPECT_EQ(spiral->Params().ratio, 2.0);
}

TEST(AcsDofModelParameters, WithoutAnAdoptedSetNothingIsMapped) {
    // A coupling whose first set was refused keeps no mechanism to map by.
    const CAcsDofParams refused[] = {SpiralSet(0, 0, 1, 1), DrumSet(1, 50, 10, 10, 1000, 0, 0),
                                     HydraulicSet(0, 0, 4, 0), CrankSet(1, 0, 0, 1)};
    const int32_t kinds[] = {kAcsDofSpiral, kAcsDofDrum, kAcsDofHydraulic, kAcsDofCrank};
    for (int i = 0; i < 4; ++i) {
        auto m = MakeAcsToDofModel(kinds[i], 4096, kJoint, kAcsA, 0);
        EXPECT_EQ(m->SetParameters(refused[i]), kRefused) << kinds[i];
        const CoordinateJet in{0.0, 1.0, 0.0, 0.0};
        CoordinateJet out = kUntouched;
        EXPECT_EQ(m->Forward(&in, &out), kRefused) << kinds[i];
        // A configured spiral or drum writes its output even when it refuses a rotation out of
        // range; without a set nothing may be written at all.
        EXPECT_TRUE(SameJet(out, kUntouched)) << kinds[i];
        EXPECT_EQ(m->Inverse(&in, &out), kRefused) << kinds[i];
        EXPECT_TRUE(SameJet(out, kUntouched)) << kinds[i];
    }
}

TEST(AcsDofModelParameters, AssignCopiesTheKindsOwnFields) {
    CAcsDofParams from;
    InitAcsDofParams(from, kAcsDofSpiral);
    from.ratio = 3.0;
    // Fills every slot, also those a spiral does not use, so that copying too many would show in
    // the target.
    for (int i = 0; i < kAcsDofParamCount; ++i) from.p[i] = 10.0 + i;
    from.nodeId = 77;
    from.scaleC = 9.0;
    CAcsDofParams to;
    InitAcsDofParams(to, kAcsDofSpiral);
    EXPECT_EQ(to.Assign(from), 0);
    EXPECT_EQ(to.ratio, 3.0);
    EXPECT_EQ(to.p[0], 10.0);
    EXPECT_EQ(to.p[2], 12.0);
    EXPECT_EQ(to.p[3], 0.0);   // beyond the spiral's three
    EXPECT_EQ(to.nodeId, 0u);  // not a numeric parameter
    // Assign also renews the derived value: the pitch p[1] = 11 over 2 pi, about 1.751.
    EXPECT_DOUBLE_EQ(to.spiralPitch, 11.0 * 0.5 / kPi);  // the check ran

    // The crank takes its branch flag, the projection only its third scale,
    // the ratio nothing.
    CAcsDofParams crankFrom = CrankSet(1, 3, 0.5, 0), crankTo = CrankSet(2, 4, 0, 1);
    EXPECT_EQ(crankTo.Assign(crankFrom), 0);
    EXPECT_EQ(crankTo.branch, 0);
    EXPECT_EQ(crankTo.p[2], 0.5);
    CAcsDofParams pf, pt, rf, rt;
    InitAcsDofParams(pf, kAcsDofProject);
    InitAcsDofParams(pt, kAcsDofProject);
    pf.scaleC = 4.0;
    pf.ratio = 8.0;
    EXPECT_EQ(pt.Assign(pf), 0);
    EXPECT_EQ(pt.scaleC, 4.0);
    // Still the value set by InitAcsDofParams; the 8.0 of the source is not taken over.
    EXPECT_EQ(pt.ratio, 1.0);
    InitAcsDofParams(rf, kAcsDofRatio);
    InitAcsDofParams(rt, kAcsDofRatio);
    rf.ratio = 5.0;
    rf.p[0] = 0.9;
    EXPECT_EQ(rt.Assign(rf), 0);
    // For this kind the initial ratio is 0, and it stays so although the source holds 5.0.
    EXPECT_EQ(rt.ratio, 0.0);
    EXPECT_EQ(rt.p[0], 0.0);
    // A set of another kind is refused, as in SetParameters.
    EXPECT_EQ(rt.Assign(from), kRefused);

    // Two inputs must differ; one-input kinds are always valid.
    rt.acsIndexA = rt.acsIndexB = 2;
    EXPECT_FALSE(rt.IsValid());
    rt.acsIndexB = 3;
    EXPECT_TRUE(rt.IsValid());
    to.acsIndexA = to.acsIndexB = 2;
    // The spiral reads one input only, so equal indices do not matter to it.
    EXPECT_TRUE(to.IsValid());
}

TEST(AcsDofModelAllocation, CyclicMapsTakeNoMemory) {
    // The models are built and configured before the counter is read, so whatever memory their
    // set-up takes stays out of the comparison.
    auto spiral = Configured(kAcsDofSpiral, SpiralSet(1.0, 0.0, 2.0 * kPi, 100.0));
    auto drum = Configured(kAcsDofDrum, DrumSet(1.0, 50.0, 100.0, 10.0, 1000.0, 0.0, 0.0));
    auto hydraulic = Configured(kAcsDofHydraulic, HydraulicSet(3.0, 0.0, 4.0, 0.0));
    auto crank = Configured(kAcsDofCrank, CrankSet(1.0, 3.0, 0.5, 1));
    auto ratio = MakeAcsToDofModel(kAcsDofRatio, 1, kJoint, kAcsA, kAcsB);
    // Plain pointers to models that the handles above keep alive until the end of the test.
    CAcsDofModel* models[5] = {spiral.Get(), drum.Get(), hydraulic.Get(), crank.Get(), ratio.Get()};
    const uint32_t ids[2] = {kAcsA, kAcsB};
    const OrteliaMemStats start = OrteliaGetMemStats();
    double sink = 0.0;
    // Repeating the calls with moving inputs takes the searches through changing starts and
    // targets.
    for (int n = 0; n < 200; ++n) {
        for (CAcsDofModel* m : models) {
            // The position runs from 0.5 to 0.699, which is too short for arms 3 and 4, so the
            // hydraulic forward map goes through its refusal and its memory use is covered as
            // well.
            CoordinateJet acs[2] = {{0.5 + 1e-3 * n, 0.1, 0.01, 0.001}, {1.0, 0, 0, 0}}, joint{};
            m->ForwardFromAcs(acs, ids, 2, joint);
            // Synced before the inverse, so that the searches and the ratio's split start from the
            // axis positions of this round.
            m->SyncFromAcs(ids, 2, acs);
            m->InverseToAcs(joint, ids, 2, acs);
            m->SyncFromAcsTargets(ids, 2, acs);
            sink += joint.pos + acs[0].vel;
        }
    }
    // The counter has to be exactly the same after 200 rounds over five models; a single
    // allocation in any of the four calls would fail the test.
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
    // Reads the summed results, so the mapped values are used, and a NaN or infinity from any
    // round would show here.
    EXPECT_TRUE(std::isfinite(sink));
}
