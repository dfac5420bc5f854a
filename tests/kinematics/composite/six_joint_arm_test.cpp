// The six-joint arm's kinematics against a product of homogeneous
// transforms written here: activation checks and derived values, forward
// and link frames, the closed-form inverse without wrist offset at every
// order, the offset wrist's numeric searches against a brute-force scan of
// its residual, and the wrist detection flag.
#include "kinematics/composite/composite_arm_builders.h"
#include "kinematics/composite/composite_arm_support.h"

#include "math/geometry_test_support.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

namespace ct = composite_test;
using ct::kPi;
using Core = CTrafoCore<Ky_CBBCB>;
// Expected when no joints reach the pose in the asked configuration: a target out of reach, or a
// root index past the last root.
constexpr int32_t kNoRoot = static_cast<int32_t>(0x98118159u);

// p0 .. p6 as the arm's parameters, the base height and the joint bytes.
struct Arm {
    // In order: the three arm lengths, then the shoulder, lateral, elbow and wrist lateral
    // offsets. p[6] decides the solver: zero gives the closed form, anything else the search over
    // q6.
    double p[7];
    double z0;
    // Zero reverses a joint and any other value leaves it forward. Product reads the bytes by the
    // same rule.
    uint8_t signs[6];
};

void SetArm(CKyCbbcbModel& m, const Arm& a) {
    m.armLength1 = a.p[0], m.armLength2 = a.p[1], m.armLength3 = a.p[2];
    m.shoulderOffset = a.p[3], m.lateralOffset = a.p[4], m.elbowOffset = a.p[5];
    m.wristLateralOffset = a.p[6];
    m.baseOffset = {0, 0, a.z0};
    for (int i = 0; i < 6; ++i) m.jointSign[i] = a.signs[i];
}

// The geometry has to be in the model before Start, which checks it. Each call builds a fresh
// core, so no state passes from one arm to the next.
RtSharedPtr<Core> Started(const Arm& a) {
    RtSharedPtr<Core> core = Ky_CBBCB::CreateCore();
    ct::EditModel(*core, [&](CKyCbbcbModel& m) { SetArm(m, a); });
    EXPECT_EQ(core->Start(), 0);
    return core;
}

// The reference points into the core's parameter block, so the core must outlive it.
const CKyCbbcbModel& Active(Core& core) { return core.parameters().front()->model; }

// The flange as the joints say, independent of the kernels.
geotest::H4Jet Product(const Arm& a, const CoordinateJet* q) {
    using geotest::Trans;
    auto s = [&](int i) { return a.signs[i] != 0 ? 1.0 : -1.0; };
    const double* p = a.p;
    // Read from base to flange, the joints turn about z, y, y, z, y, z. The elbow offset enters
    // with a minus sign, so a positive p[5] moves the forearm back along x. p[6] stands between
    // joints 5 and 6 and moves the last axis off the wrist centre, which is why the closed form
    // needs it to be zero.
    return ct::Fixed(Trans(0, 0, a.z0)) * ct::Rot(2, q[0], s(0)) * ct::Fixed(Trans(p[3], 0, 0)) *
           ct::Rot(1, q[1], s(1)) * ct::Fixed(Trans(0, 0, p[0])) * ct::Rot(1, q[2], s(2)) *
           ct::Fixed(Trans(-p[5], p[4], 0)) * ct::Rot(2, q[3], s(3)) * ct::Fixed(Trans(0, 0, p[1])) *
           ct::Rot(1, q[4], s(4)) * ct::Fixed(Trans(0, p[6], p[2])) * ct::Rot(2, q[5], s(5));
}

// Holds one context for the length of a scope. Copying is deleted because two copies would release
// the same context twice. The core is held by reference and must outlive the object.
struct Side {
    Side(Core& core, std::initializer_list<uint8_t> orders) : core_(core) {
        int i = 0;
        for (uint8_t o : orders) request.orders[i++] = o;
        // The context is acquired in the body, not in the initialisers, because the request must
        // already carry the orders.
        context = core_.GetDofSide()->AcquireContext(request);
    }
    ~Side() { core_.GetDofSide()->ReleaseContext(context); }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;
    Core& core_;
    KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = nullptr;
};

FrameState Forward(Core& core, const CoordinateJet* q, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) {
    Side side(core, orders);
    EXPECT_NE(side.context, nullptr);
    for (int i = 0; i < 6; ++i) side.context->dofJets[i] = q[i];
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    // The state is copied into the return value before Side's destructor releases the context that
    // owns it.
    return side.context->toolFrameState;
}

// Selectors in words 10 .. 13; the jets start at `out`.
int32_t Inverse(Core& core, const FrameState& target, std::initializer_list<int32_t> half, CoordinateJet* out,
                std::initializer_list<uint8_t> orders = {1, 0, 0, 0}, uint32_t* evaluations = nullptr) {
    // The caller's jets serve as both input and output. They go into the context as the starting
    // point of a search, and they are read back even when the solve fails.
    Side side(core, orders);
    EXPECT_NE(side.context, nullptr);
    side.context->toolFrameState = target;
    int i = 0;
    // Words not listed keep what the record already holds. Giving just the first two asks an
    // offset wrist for the root nearest the start; giving all four picks a root by index.
    for (int32_t h : half) side.context->configRecord->half[i++] = h;
    for (int k = 0; k < 6; ++k) side.context->dofJets[k] = out[k];
    // Clearing the counter first makes the number read back below belong to this solve alone.
    CbbcbPartOf(*side.context).evaluations = 0;
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (int k = 0; k < 6; ++k) out[k] = side.context->dofJets[k];
    if (evaluations != nullptr) *evaluations = CbbcbPartOf(*side.context).evaluations;
    return code;
}

CoordinateJet Joint(double q) { return {q, 0, 0, 0}; }

// With no wrist offset and no lateral offset, this arm takes the closed form. Tests that need a
// lateral offset copy it and set p[4] to 40.
const Arm kSpherical = {{400, 350, 80, 50, 0, 30, 0}, 0, {1, 1, 1, 1, 1, 1}};
// Differs from kSpherical in the lateral and the wrist lateral offset. The second one sends the
// inverse to the numeric search.
const Arm kOffset = {{400, 350, 80, 50, 40, 30, 25}, 0, {1, 1, 1, 1, 1, 1}};
// On both arms these joints are detected as 2 in the first selector and 1 in the second, which is
// why many tests pass {2, 1, ...} directly. The fifth value, 0.7, is well clear of a straight
// wrist.
const double kQ[6] = {0.3, 0.4, 0.5, 0.6, 0.7, 0.8};

TEST(SixJointArm, ClassChartAndLinks) {
    RtSharedPtr<Core> core = Started(kSpherical);
    ASSERT_NE(core->GetClassId(), nullptr);
    EXPECT_TRUE(*core->GetClassId() == GuidFrom("05010132-0000-0000-F000-000000000064"));
    EXPECT_EQ(core->GetMcsChartType(), 1541u);
    RtSharedPtr<CMcsChart> chart = core->GetNodeChart();
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->GetChartType(), 1541u);
    EXPECT_EQ(chart->GetDofCount(), 6u);
    EXPECT_EQ(Core::kDofCount, 6u);
    // Two more than the joints. Multiplied in order, the eight frames give the flange, as the
    // forward test checks.
    EXPECT_EQ(core->GetLinkCount(), 8u);
}

TEST(SixJointArm, ActivationChecksTheArmLengths) {
    struct Case {
        double p0, p1, p2;
        const char* text;
    };
    // Each case passes the checks before the one it aims at, so the rows also fix their order:
    // with all lengths zero, the first is the one reported. The last row shows that the third
    // length may be exactly zero.
    const Case cases[] = {
        {0, 0, 0, "Invalid parameter in Ky_CBBCB (OID: 0x00001234)! 1st arm length must be > 0!"},
        {400, 0, 0, "Invalid parameter in Ky_CBBCB (OID: 0x00001234)! 2nd arm length must be > 0!"},
        {400, 350, -0.001, "Invalid parameter in Ky_CBBCB (OID: 0x00001234)! 3rd arm length must not be negative!"},
        {400, 350, 0, nullptr},
    };
    for (const Case& c : cases) {
        RtSharedPtr<Core> core = Ky_CBBCB::CreateCore();
        trafo_test::RecordingSink sink;
        // The id is part of the expected text, so it has to be set before Start, as does the sink
        // that catches the message.
        core->SetObjectId(0x00001234);
        core->SetMessageSink(&sink);
        ct::EditModel(*core, [&](CKyCbbcbModel& m) {
            m.armLength1 = c.p0;
            m.armLength2 = c.p1;
            m.armLength3 = c.p2;
        });
        if (c.text == nullptr) {
            EXPECT_EQ(core->Start(), 0);
        } else {
            // All three refusals share one code, so the text alone tells which length was
            // rejected.
            EXPECT_EQ(core->Start(), static_cast<int32_t>(0x98118156u)) << c.text;
            EXPECT_STREQ(sink.lastText, c.text);
        }
    }
}

TEST(SixJointArm, DerivedForearmValues) {
    struct Case {
        double p1, p4, p5;
        double length, angle, ratio, s, c;
    };
    // The forearm runs along p1 with the elbow offset p5 across it. Its length is their
    // hypotenuse, its angle is atan2(p5, p1) and the ratio is p5 over the length. For 40 and 30
    // that gives 50, 0.6435 and 0.6. NAN marks a sine and cosine that are not compared.
    const Case cases[] = {
        {400, 0, 30, 401.1234224, 0.0748598, 0.0747899, NAN, NAN},
        {400, 0, 5e-9, 400, 0, 5e-9 / 400, NAN, NAN},
        {350, 10, 30, std::hypot(350, 30), std::atan2(30, 350), 30 / std::hypot(350, 30), -0.9963466, 0.0854011},
        {40, 0, 30, 50, 0.6435011087932844, 0.6, NAN, NAN},
    };
    for (const Case& k : cases) {
        CKyCbbcbModel m;
        m.armLength2 = k.p1;
        m.lateralOffset = k.p4;
        m.elbowOffset = k.p5;
        ASSERT_EQ(m.DerivedValues(), 0);
        EXPECT_NEAR(m.forearmLength, k.length, 1e-7) << k.p5;
        EXPECT_NEAR(m.forearmAngle, k.angle, 1e-7) << k.p5;
        EXPECT_NEAR(m.offsetRatio, k.ratio, 1e-7) << k.p5;
        // In the one row that gives them, the pair belongs to the forearm angle less a quarter
        // turn: -350 / 351.283 = -0.99635 and 30 / 351.283 = 0.08540.
        if (!std::isnan(k.s)) {
            EXPECT_NEAR(m.offsetSin, k.s, 1e-7);
            EXPECT_NEAR(m.offsetCos, k.c, 1e-7);
        }
    }
    // The 3-4-5 triangle again, this time to within a few units in the last place instead of 1e-7.
    CKyCbbcbModel m;
    m.armLength2 = 40, m.elbowOffset = 30;
    m.DerivedValues();
    EXPECT_DOUBLE_EQ(m.forearmLength, 50.0);
    EXPECT_DOUBLE_EQ(m.forearmAngle, 0.6435011087932844);
}

TEST(SixJointArm, ForwardAndLinkFramesFollowTheJointsAndTheirSigns) {
    const Arm zero = {{400, 350, 80, 50, 40, 30, 25}, 120, {1, 1, 1, 1, 1, 1}};
    RtSharedPtr<Core> core = Started(zero);
    const CoordinateJet rest[6] = {};
    const FrameState home = Forward(*core, rest, {1, 0, 0, 0});
    // With all joints at zero the offsets simply add up: x is 50 - 30 = 20, y is 40 + 25 = 65, and
    // z is 120 + 400 + 350 + 80 = 950.
    EXPECT_LT(geotest::MaxDiff(home.pose.t, Vec3{50 - 30, 40 + 25, 120 + 400 + 350 + 80}), 1e-12);
    EXPECT_LT(geotest::MaxDiff(home.pose.R, kIdentityFrame.R), 1e-15);

    CoordinateJet q[6];
    for (int i = 0; i < 6; ++i) q[i] = Joint(kQ[i]);
    struct Case {
        Arm arm;
        Vec3 flange;
    };
    // The flange positions are fixed numbers, so an error made alike in Product and in the kernels
    // would still show.
    const Case cases[] = {{kSpherical, {503.129887, 186.097008, 614.203046}},
                          {kOffset, {476.828719, 241.429201, 625.260537}}};
    for (const Case& c : cases) {
        RtSharedPtr<Core> arm = Started(c.arm);
        const FrameState f = Forward(*arm, q, {1, 0, 0, 0});
        EXPECT_LT(geotest::MaxDiff(f.pose.t, c.flange), 1e-6);
        EXPECT_LT(geotest::MaxDiff(geotest::ToH4(f.pose), Product(c.arm, q).d[0]), 1e-9);
        Frame3x4 links[8];
        ASSERT_EQ(arm->EvaluateNodeLinkFrames(KinematicDefaultRequest(), kQ, links), 0);
        // Each link frame is relative to the one before it. Multiplying them in order from
        // links[0] must therefore end at the flange.
        Frame3x4 product = links[0];
        for (int k = 1; k < 8; ++k) PostMultiplyFrame(product, links[k]);
        EXPECT_LT(geotest::MaxDiff(product, f.pose), 1e-9);
    }

    // A reversed joint turns the other way, in the forward and in the links.
    for (int j = 0; j < 6; ++j) {
        // One joint is reversed at a time, so a sign applied to the wrong joint cannot be hidden
        // by another reversal.
        Arm flipped = kOffset;
        flipped.signs[j] = 0;
        RtSharedPtr<Core> arm = Started(flipped);
        RtSharedPtr<Core> plain = Started(kOffset);
        CoordinateJet negated[6];
        double negatedQ[6];
        for (int i = 0; i < 6; ++i) {
            // A reversed joint at 0.5 must equal a forward joint at -0.5. The same angles go in as
            // jets for the forward and as plain numbers for the links.
            negated[i] = Joint(i == j ? -kQ[i] : kQ[i]);
            negatedQ[i] = negated[i].pos;
        }
        EXPECT_LT(geotest::MaxDiff(Forward(*arm, q, {1, 0, 0, 0}).pose, Forward(*plain, negated, {1, 0, 0, 0}).pose),
                  1e-12)
            << j;
        Frame3x4 a[8], b[8];
        ASSERT_EQ(arm->EvaluateNodeLinkFrames(KinematicDefaultRequest(), kQ, a), 0);
        ASSERT_EQ(plain->EvaluateNodeLinkFrames(KinematicDefaultRequest(), negatedQ, b), 0);
        // Comparing link by link catches two frames that are wrong but cancel in the product.
        for (int k = 0; k < 8; ++k) EXPECT_LT(geotest::MaxDiff(a[k], b[k]), 1e-12) << j << " " << k;
    }
}

TEST(SixJointArm, ForwardJetsEqualTheProductAtEveryOrder) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        geotest::Rng rng(seed);
        Arm a = kOffset;
        // Random joint directions make the signs take part in the derivatives as well as in the
        // pose.
        for (uint8_t& s : a.signs) s = rng.Uniform(0, 1) < 0.5 ? 0 : 1;
        RtSharedPtr<Core> core = Started(a);
        CoordinateJet q[6];
        for (CoordinateJet& j : q) j = {rng.Uniform(-3, 3), rng.Uniform(-2, 2), rng.Uniform(-2, 2), rng.Uniform(-2, 2)};
        const FrameState truth = geotest::StateOf(Product(a, q));
        const FrameState s = Forward(*core, q);
        // The tolerance grows tenfold with each order, since every differentiation adds more and
        // larger terms to round.
        EXPECT_LT(geotest::MaxDiff(s.pose, truth.pose), 1e-9) << seed;
        EXPECT_LT(geotest::MaxDiff(s.vel, truth.vel), 1e-8) << seed;
        EXPECT_LT(geotest::MaxDiff(s.acc, truth.acc), 1e-7) << seed;
        EXPECT_LT(geotest::MaxDiff(s.jerk, truth.jerk), 1e-6) << seed;
    }
}

TEST(SixJointArm, SphericalWristDetectionAndInverse) {
    CoordinateJet q[6];
    for (int i = 0; i < 6; ++i) q[i] = Joint(kQ[i]);
    // Zero and 40 cover the arm plane passing through the first axis and running beside it. The
    // selectors and the joints must come out the same for both.
    for (double lateral : {0.0, 40.0}) {
        SCOPED_TRACE(lateral);
        Arm a = kSpherical;
        a.p[4] = lateral;
        RtSharedPtr<Core> core = Started(a);
        McsConfiguration record = MakeMcsConfiguration();
        ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(kQ, &record), 0);
        EXPECT_EQ(record.half[0], 2);
        EXPECT_EQ(record.half[1], 1);
        EXPECT_EQ(record.half[2], 1);
        const FrameState target = Forward(*core, q, {1, 0, 0, 0});
        // The jets start at zero, so the joints found come from the target and the selectors and
        // not from a helpful starting point.
        CoordinateJet out[6] = {};
        ASSERT_EQ(Inverse(*core, target, {2, 1, 1, 0}, out), 0);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i].pos, kQ[i], 1e-9) << i;
        // The other wrist: q3 and q5 half a turn on, q4 mirrored.
        ASSERT_EQ(Inverse(*core, target, {2, 1, 2, 0}, out), 0);
        // Turning q4 and q6 by half a turn and negating q5 leaves the tool's orientation
        // unchanged. Results stay within one turn about zero, so 0.6 + pi = 3.7416 comes back as
        // 0.6 - pi = -2.5416.
        const double flipped[6] = {0.3, 0.4, 0.5, 0.6 - kPi, -0.7, 0.8 - kPi};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i].pos, flipped[i], 1e-9) << i;
        CoordinateJet back[6];
        for (int i = 0; i < 6; ++i) back[i] = out[i];
        EXPECT_LT(geotest::MaxDiff(Forward(*core, back, {1, 0, 0, 0}).pose, target.pose), 1e-9);
    }
}

// Every branch: the selectors the detection finds give the joints back, on
// both wrists and with reversed joints.
TEST(SixJointArm, DetectedSelectorsGiveTheJointsBackOnEveryBranch) {
    const double joints[][6] = {{0.3, 0.4, 0.5, 0.6, 0.7, 0.8},     {2.0, -1.2, -0.8, 1.0, -0.5, 0.3},
                                {-2.5, 0.9, -1.3, -2.0, 1.2, -1.0}, {1.0, -0.4, 1.6, 2.5, -1.4, 2.2},
                                {-0.7, -0.9, 0.9, -1.1, 0.6, -2.8}};
    // The first two arms have p[6] = 0 and use the closed form, the last two use the root search.
    // Mixed signs and negative offsets take both through less regular geometry.
    const Arm arms[] = {kSpherical,
                        {{400, 350, 80, 50, 40, 30, 0}, 100, {1, 0, 1, 1, 0, 1}},
                        kOffset,
                        {{380, 330, 60, -40, -35, -20, -30}, 0, {0, 1, 0, 1, 1, 0}}};
    // Counts how often each pair of the first two selectors is detected, so the check at the end
    // can prove that no branch went untested.
    int branches[2][2] = {};
    for (const Arm& a : arms) {
        RtSharedPtr<Core> core = Started(a);
        for (const auto& q : joints) {
            CoordinateJet jets[6];
            for (int i = 0; i < 6; ++i) jets[i] = Joint(q[i]);
            McsConfiguration record = MakeMcsConfiguration();
            // Asks the detection for the wrist selectors too. On an offset wrist they name one
            // root among several, and without them the original joints could not be picked out.
            record.branch = 1;
            ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(q, &record), 0) << q[0];
            // Selectors are 1 or 2, hence the shift: a detected 2 and 1 counts in branches[1][0].
            ++branches[record.half[0] - 1][record.half[1] - 1];
            const FrameState target = Forward(*core, jets, {1, 0, 0, 0});
            CoordinateJet out[6] = {};
            ASSERT_EQ(Inverse(*core, target, {record.half[0], record.half[1], record.half[2], record.half[3]}, out), 0)
                << q[0];
            // AngleDiff is used because the same joint position may come back a full turn away.
            // The 1e-6 leaves room for the roots that are found by search.
            for (int i = 0; i < 6; ++i) EXPECT_LT(ct::AngleDiff(out[i].pos, q[i]), 1e-6) << a.p[6] << " " << q[0];
        }
    }
    // Both elbows and both sides met.
    for (const auto& row : branches)
        for (int n : row) EXPECT_GT(n, 0);
}

TEST(SixJointArm, SphericalWristRatesRoundTripAtEveryOrder) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        geotest::Rng rng(seed);
        Arm a = kSpherical;
        a.p[4] = 40;
        for (uint8_t& s : a.signs) s = rng.Uniform(0, 1) < 0.5 ? 0 : 1;
        RtSharedPtr<Core> core = Started(a);
        CoordinateJet q[6];
        // Moving by at most 0.2 from kQ keeps the fifth joint between 0.5 and 0.9. Near zero the
        // rates could not be solved for.
        for (int i = 0; i < 6; ++i)
            q[i] = {kQ[i] + rng.Uniform(-0.2, 0.2), rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
        double positions[6];
        for (int i = 0; i < 6; ++i) positions[i] = q[i].pos;
        McsConfiguration record = MakeMcsConfiguration();
        ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(positions, &record), 0);
        const FrameState target = Forward(*core, q);
        struct Order {
            std::initializer_list<uint8_t> orders;
            int top;
        };
        for (const Order& o : {Order{{1, 1, 0, 0}, 1}, Order{{1, 1, 1, 0}, 2}, Order{{1, 1, 1, 1}, 3}}) {
            for (int32_t wrist : {1, 2}) {
                // 3 - x exchanges 1 and 2, so the second pass always asks for the wrist the joints
                // do not have.
                const int32_t w = wrist == 1 ? record.half[2] : 3 - record.half[2];
                CoordinateJet out[6] = {};
                ASSERT_EQ(Inverse(*core, target, {record.half[0], record.half[1], w, 0}, out, o.orders), 0);
                // Positions are compared just for the joints' own wrist, since the other one
                // differs in all three wrist angles.
                if (wrist == 1) {
                    for (int i = 0; i < 6; ++i) EXPECT_NEAR(ct::AngleDiff(out[i].pos, q[i].pos), 0.0, 1e-9) << i;
                }
                // The other wrist shifts q4 and q6 by a constant half turn, which disappears on
                // differentiation, and negates q5. That is why one sign is enough to compare the
                // rates, accelerations and jerks of both wrists.
                for (int i = 0; i < 6; ++i) {
                    // The flipped wrist turns its pitch the other way.
                    const double k = (wrist == 2 && i == 4) ? -1.0 : 1.0;
                    EXPECT_NEAR(out[i].vel, k * q[i].vel, 1e-9) << seed << " " << i;
                    // Higher derivatives are compared only when they were asked for; otherwise the
                    // output still holds the zeros it started with.
                    if (o.top >= 2) {
                        EXPECT_NEAR(out[i].acc, k * q[i].acc, 1e-8) << seed << " " << i;
                    }
                    if (o.top >= 3) {
                        EXPECT_NEAR(out[i].jerk, k * q[i].jerk, 1e-7) << seed << " " << i;
                    }
                }
            }
        }
    }
}

// The failures of the closed form: a wrist centre the arm plane cannot
// place or a wrist whose outer turns are not separable.
TEST(SixJointArm, SphericalWristRefusesWhatItCannotPlace) {
    // The lateral offset is the radius of a cylinder about the first axis that the wrist centre
    // cannot enter. Inside it is kNoPlace and on its wall is kOnWall. With no offset the cylinder
    // shrinks to the axis itself, where kNoPlace is expected. kWrist stands for a fifth joint too
    // close to 0 or pi.
    constexpr int32_t kNoPlace = static_cast<int32_t>(0x98118F8Eu);
    constexpr int32_t kOnWall = static_cast<int32_t>(0x9811815Cu);
    constexpr int32_t kWrist = static_cast<int32_t>(0x98114C01u);
    const Arm plain = kSpherical;
    Arm lateral = kSpherical;
    lateral.p[4] = 40;
    const double p2 = kSpherical.p[2];
    // A target whose wrist centre lies at w, the tool turned by r.
    auto At = [&](const Vec3& w, const RotationMatrix& r) {
        FrameState f;
        FrameStateFromPose(kIdentityFrame, f);
        f.pose.R = r;
        // The flange lies p2 beyond the wrist centre along the tool's z axis, the third column of
        // r. For a wrist centre at (40, 0, 600) and no turn, the target is (40, 0, 680).
        f.pose.t = {w.x + p2 * r(0, 2), w.y + p2 * r(1, 2), w.z + p2 * r(2, 2)};
        return f;
    };
    // A target the forward gives for the joints.
    auto Of = [&](const Arm& a, std::initializer_list<double> joints) {
        // The target comes from a core with the same arm, so it is reachable and the wrist is the
        // only reason left to refuse it.
        RtSharedPtr<Core> core = Started(a);
        CoordinateJet q[6];
        int i = 0;
        for (double v : joints) q[i++] = Joint(v);
        return Forward(*core, q, {1, 0, 0, 0});
    };
    geotest::Rng rng(7);
    // A general orientation from a fixed seed, so that a refusal cannot depend on the tool being
    // aligned with the axes.
    const RotationMatrix turned = rng.Rotation();
    struct Case {
        const char* name;
        Arm arm;
        FrameState target;
        int32_t code;
    };
    // For the offset of 40, the point (20, -10) is about 22.4 from the axis and so inside, while
    // (40, 0) and (0, -40) lie exactly on the wall. The wrist rows come within 5e-7 of 0 and of
    // -pi, and also hit 0 and pi directly.
    const Case cases[] = {
        {"on the first axis", plain, At({0, 0, 500}, turned), kNoPlace},
        {"straight above the first axis", lateral, At({0, 0, 700}, kIdentityFrame.R), kNoPlace},
        {"inside the cylinder", lateral, At({20, -10, 500}, turned), kNoPlace},
        {"on the cylinder", lateral, At({40, 0, 600}, kIdentityFrame.R), kOnWall},
        {"on the cylinder, turned", lateral, At({0, -40, 300}, turned), kOnWall},
        {"straight wrist", lateral, Of(lateral, {0.3, 0.4, 0.5, 0.6, 0.0, 0.8}), kWrist},
        {"nearly straight wrist", plain, Of(plain, {0.3, 0.4, 0.5, 0.6, 5e-7, 0.8}), kWrist},
        {"wrist at pi", lateral, Of(lateral, {0.3, 0.4, 0.5, 0.6, kPi, 0.8}), kWrist},
        {"wrist near -pi", plain, Of(plain, {0.3, 0.4, 0.5, 0.6, -kPi + 5e-7, 0.8}), kWrist},
    };
    for (const Case& c : cases) {
        RtSharedPtr<Core> core = Started(c.arm);
        // The wrist is reached from the pose's own side; the other may be out of reach.
        for (const int32_t shoulder : {1, 2}) {
            if (c.code == kWrist && shoulder == 2) continue;
            // The code must be the same for a position alone and for all orders: a refusal is
            // decided before any rates are solved.
            for (const auto& orders : {std::initializer_list<uint8_t>{1, 0, 0, 0}, {1, 1, 1, 1}}) {
                CoordinateJet out[6] = {};
                EXPECT_EQ(Inverse(*core, c.target, {2, shoulder, 1, 0}, out, orders), c.code) << c.name;
            }
        }
    }
    // Just clear of the wall and of the straight wrist: solved, and exact.
    const Case solved[] = {
        {"outside the cylinder", lateral, At({40.001, 0, 600}, kIdentityFrame.R), 0},
        {"wrist clear of straight", lateral, Of(lateral, {0.3, 0.4, 0.5, 0.6, 2e-6, 0.8}), 0},
    };
    for (const Case& c : solved) {
        RtSharedPtr<Core> core = Started(c.arm);
        CoordinateJet out[6] = {};
        ASSERT_EQ(Inverse(*core, c.target, {2, 1, 1, 0}, out), 0) << c.name;
        const FrameState back = Forward(*core, out, {1, 0, 0, 0});
        // Success so close to a limit is not enough: the joints must also reproduce the target to
        // full tolerance.
        EXPECT_LT(geotest::MaxDiff(back.pose.t, c.target.pose.t), 1e-9) << c.name;
        EXPECT_LT(geotest::MaxDiff(back.pose.R, c.target.pose.R), 1e-9) << c.name;
    }
}

// Every answer of the closed form is held to its forward: over seeded
// arms and joints, each success reaches the target, and the configuration
// the joints have is always solved.
TEST(SixJointArm, SphericalWristSuccessesReachTheTarget) {
    // The complete list of codes the closed form may answer with here. Anything else fails the
    // test, even for a pose that cannot be reached.
    constexpr int32_t kAllowed[] = {static_cast<int32_t>(0x98118F8Eu), static_cast<int32_t>(0x9811815Cu),
                                    static_cast<int32_t>(0x98114C01u), kNoRoot};
    int poses = 0, successes = 0;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        geotest::Rng rng(100 + seed);
        // The lateral offset is zero for seeds 3, 6 and 9 and the elbow offset for seeds 4 and 8,
        // so the special geometries are met along with the general ones. The last parameter stays
        // zero to keep to the closed form.
        Arm a = {{rng.Uniform(300, 450), rng.Uniform(250, 400), rng.Uniform(0, 120), rng.Uniform(-60, 60),
                  seed % 3 == 0 ? 0.0 : rng.Uniform(-60, 60), seed % 4 == 0 ? 0.0 : rng.Uniform(-40, 40), 0},
                 rng.Uniform(-100, 100),
                 {1, 1, 1, 1, 1, 1}};
        for (uint8_t& s : a.signs) s = rng.Uniform(0, 1) < 0.5 ? 0 : 1;
        RtSharedPtr<Core> core = Started(a);
        for (int k = 0; k < 1000; ++k) {
            double positions[6];
            CoordinateJet q[6];
            for (int i = 0; i < 6; ++i) {
                positions[i] = rng.Uniform(-kPi, kPi);
                q[i] = Joint(positions[i]);
            }
            const FrameState target = Forward(*core, q, {1, 0, 0, 0});
            McsConfiguration own = MakeMcsConfiguration();
            ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(positions, &own), 0);
            // These selectors are drawn freely and may match the joints' own. They mostly ask for
            // branches that may or may not reach the pose.
            const int32_t other[3] = {rng.Uniform(0, 1) < 0.5 ? 1 : 2, rng.Uniform(0, 1) < 0.5 ? 1 : 2,
                                      rng.Uniform(0, 1) < 0.5 ? 1 : 2};
            for (const bool mine : {true, false}) {
                CoordinateJet out[6] = {};
                const int32_t code =
                    mine ? Inverse(*core, target, {own.half[0], own.half[1], own.half[2], 0}, out)
                         : Inverse(*core, target, {other[0], other[1], other[2], 0}, out);
                ++poses;
                if (code != 0) {
                    EXPECT_TRUE(std::find(std::begin(kAllowed), std::end(kAllowed), code) != std::end(kAllowed))
                        << std::hex << code;
                    // The joints' own configuration fails only at a singular wrist or a stretched arm.
                    if (mine) {
                        // The distance of the fifth joint from zero, without regard to full turns.
                        // Within 1e-5 of 0 or of pi a refusal is accepted, as the outer wrist
                        // turns then share one axis.
                        const double q5 = ct::AngleDiff(positions[4], 0.0);
                        EXPECT_TRUE(q5 < 1e-5 || kPi - q5 < 1e-5 || code == kNoRoot) << seed << " " << k;
                    }
                    continue;
                }
                ++successes;
                const FrameState back = Forward(*core, out, {1, 0, 0, 0});
                // Whichever configuration was asked for, a reported success has to reach the
                // target. The ASSERT stops the run at the first miss instead of repeating it
                // thousands of times.
                ASSERT_LT(geotest::MaxDiff(back.pose.t, target.pose.t), 1e-9) << seed << " " << k << " " << mine;
                ASSERT_LT(geotest::MaxDiff(back.pose.R, target.pose.R), 1e-9) << seed << " " << k << " " << mine;
                if (mine) {
                    // For the joints' own selectors, reaching the pose is not enough: the very
                    // same joints must come back.
                    for (int i = 0; i < 6; ++i) EXPECT_LT(ct::AngleDiff(out[i].pos, positions[i]), 1e-6) << i;
                }
            }
        }
    }
    // Ten arms, 1000 poses and two solves each make 20000, refusals included.
    EXPECT_EQ(poses, 20000);
    // The joints' own configuration can supply at most 10000 successes, so more than 5000 must
    // come from the freely drawn selectors. A solver that refused too readily would fail here.
    EXPECT_GT(successes, 15000);
}

// The third check: from the context's jets, the joints of the same pose in
// the caller's configuration; the context keeps its own record.
TEST(SixJointArm, InverseConfigurationCheckSolvesTheSamePoseInTheAskedConfiguration) {
    constexpr int32_t kMissing = static_cast<int32_t>(0x98118F43u);
    for (const Arm& a : {kSpherical, kOffset}) {
        SCOPED_TRACE(a.p[6]);
        RtSharedPtr<Core> core = Started(a);
        CoordinateJet q[6];
        for (int i = 0; i < 6; ++i) q[i] = Joint(kQ[i]);
        const FrameState pose = Forward(*core, q, {1, 0, 0, 0});
        McsConfiguration record = MakeMcsConfiguration();
        // The request for wrist selectors is copied into asked as well, so the record handed to
        // the check is complete.
        record.branch = 1;
        ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(kQ, &record), 0);
        for (const int32_t wrist : {1, 2}) {
            // The offset wrist's other roots depend on the pose; its own one is there.
            if (a.p[6] != 0.0 && wrist == 2) continue;
            McsConfiguration asked = record;
            // As before, 3 - x names the other wrist. The first two selectors and the root index
            // stay as detected.
            asked.half[2] = wrist == 1 ? record.half[2] : 3 - record.half[2];
            Side side(*core, {1, 0, 0, 0});
            ASSERT_NE(side.context, nullptr);
            // The check takes its pose from these jets, so no tool frame is put into the context.
            for (int i = 0; i < 6; ++i) side.context->dofJets[i] = q[i];
            McsConfiguration* own = side.context->configRecord;
            // 77 is no valid selector. If the check used the context's own record, or wrote to it,
            // the solve or the comparison below would show it.
            own->half[0] = 77;
            CoordinateJet out[6] = {};
            ASSERT_EQ(core->GetDofSide()->CheckInverseConfiguration(*side.context, &asked, out), 0) << wrist;
            // Pointer and content are both compared: a check that puts the asked record in place
            // for the solve has to put the context's own one back.
            EXPECT_EQ(side.context->configRecord, own);
            EXPECT_EQ(own->half[0], 77);
            const FrameState back = Forward(*core, out, {1, 0, 0, 0});
            EXPECT_LT(geotest::MaxDiff(back.pose.t, pose.pose.t), 1e-6);
            EXPECT_LT(geotest::MaxDiff(back.pose.R, pose.pose.R), 1e-9);
            // Running the detection on the result proves that the answer lies in the configuration
            // asked for, and not merely at the right pose.
            McsConfiguration found = MakeMcsConfiguration();
            found.branch = 1;
            double positions[6];
            for (int i = 0; i < 6; ++i) positions[i] = out[i].pos;
            ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(positions, &found), 0);
            EXPECT_EQ(found.half[0], asked.half[0]);
            EXPECT_EQ(found.half[1], asked.half[1]);
            EXPECT_EQ(found.half[2], asked.half[2]);
            if (wrist == 1) {
                for (int i = 0; i < 6; ++i) EXPECT_LT(ct::AngleDiff(out[i].pos, kQ[i]), 1e-6) << i;
            }
            // The asked record and the output array are both required, and the same code answers
            // when either is null.
            EXPECT_EQ(core->GetDofSide()->CheckInverseConfiguration(*side.context, nullptr, out), kMissing);
            EXPECT_EQ(core->GetDofSide()->CheckInverseConfiguration(*side.context, &asked, nullptr), kMissing);
        }
    }
    // Without a valid model every class answers the guard's code.
    RtSharedPtr<Core> idle = Ky_CBBCB::CreateCore();
    Side side(*idle, {1, 0, 0, 0});
    ASSERT_NE(side.context, nullptr);
    McsConfiguration asked = MakeMcsConfiguration();
    CoordinateJet out[6] = {};
    EXPECT_EQ(idle->GetDofSide()->CheckInverseConfiguration(*side.context, &asked, out),
              static_cast<int32_t>(0x98110712u));
}

TEST(SixJointArm, OffsetWristNearestSearch) {
    RtSharedPtr<Core> core = Started(kOffset);
    CoordinateJet q[6];
    // Each joint gets its own velocity and acceleration, so values mixed up between joints would
    // show.
    for (int i = 0; i < 6; ++i) q[i] = {kQ[i], 0.1 * (i + 1), -0.05 * i, 0.0};
    const FrameState target = Forward(*core, q, {1, 1, 1, 0});
    EXPECT_LT(geotest::MaxDiff(target.pose.t, Vec3{476.828719, 241.429201, 625.260537}), 1e-6);
    // From the joints themselves: the same joints.
    CoordinateJet out[6];
    for (int i = 0; i < 6; ++i) out[i] = Joint(kQ[i]);
    uint32_t evaluations = 0;
    ASSERT_EQ(Inverse(*core, target, {2, 1}, out, {1, 0, 0, 0}, &evaluations), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i].pos, kQ[i], 1e-6) << i;
    // Starting on the solution, the search has to stop after a few evaluations. A full scan for
    // the same answer would break this limit.
    EXPECT_LE(evaluations, 15u);
    // The completion's rates and accelerations give the target's twists back.
    for (int i = 0; i < 6; ++i) out[i] = Joint(kQ[i] + 0.05);
    // Every joint starts 0.05 off, so the search has to travel before it can finish. The pose is
    // held to 1e-6 but the twists to 1e-9, because the rates are solved at whatever joints the
    // search found.
    ASSERT_EQ(Inverse(*core, target, {2, 1}, out, {1, 1, 1, 0}), 0);
    const FrameState back = Forward(*core, out, {1, 1, 1, 0});
    EXPECT_LT(geotest::MaxDiff(back.pose, target.pose), 1e-6);
    EXPECT_LT(geotest::MaxDiff(back.vel, target.vel), 1e-9);
    EXPECT_LT(geotest::MaxDiff(back.acc, target.acc), 1e-9);
    // Velocity alone leaves the accelerations as they were.
    for (int i = 0; i < 6; ++i) out[i] = {kQ[i], 0.0, 77.0, 0.0};
    ASSERT_EQ(Inverse(*core, target, {2, 1}, out, {1, 1, 0, 0}), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i].acc, 77.0);

    // Out of reach for every q6.
    FrameState far = target;
    // All lengths and offsets of this arm add up to 975, so a flange at 3000 is out of reach
    // whatever the joints do. The nearest search and the search by index must both say so.
    far.pose.t = {3000, 0, 0};
    for (int i = 0; i < 6; ++i) out[i] = Joint(kQ[i]);
    EXPECT_EQ(Inverse(*core, far, {2, 1}, out), kNoRoot);
    EXPECT_EQ(Inverse(*core, far, {2, 1, 1, 1}, out), kNoRoot);
}

// Valid roots of R over a fine q6 grid: sign changes refined by bisection.
std::vector<double> ScannedRoots(const CKyCbbcbModel& m, const FrameState& raw, const McsConfiguration& config) {
    std::vector<double> roots;
    const int n = 20000;
    auto r = [&](double x, bool& valid) {
        // v has room for the value and two derivatives, though order 0 is all that is asked for.
        // valid tells whether the residual exists at this q6.
        double v[3];
        valid = EvalCbbcbOffsetFunction(CbbcbOffsetFunction::kResidual, m, raw, &config, x, 0, v);
        return v[0];
    };
    bool valid;
    double x0 = -kPi, f0 = r(x0, valid);
    for (int k = 1; k <= n; ++k) {
        // The grid step is 2 * pi / 20000, about 3.1e-4. Fine steps are affordable here and keep
        // the scan independent of the solver's own sampling.
        const double x1 = -kPi + 2 * kPi * k / n;
        const double f1 = r(x1, valid);
        // Zero counts as not positive, so a root that falls exactly on a grid point shows as one
        // sign change and not as two.
        if ((f0 > 0) != (f1 > 0)) {
            double a = x0, b = x1, fa = f0;
            // Sixty halvings shrink the step of 3.1e-4 below what a double can resolve near the
            // root, so no test for convergence is needed.
            for (int it = 0; it < 60; ++it) {
                const double c = 0.5 * (a + b);
                const double fc = r(c, valid);
                if ((fc > 0) == (fa > 0)) a = c, fa = fc;
                else b = c;
            }
            const double c = 0.5 * (a + b);
            // A jump of the continuation is no root: the residual stays large.
            const double fc = r(c, valid);
            if (valid && std::fabs(fc) < 1e-3) roots.push_back(c);
        }
        x0 = x1, f0 = f1;
    }
    return roots;
}

TEST(SixJointArm, OffsetWristRootsByIndexMatchABruteForceScan) {
    int checked = 0;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        geotest::Rng rng(seed);
        Arm a = {{rng.Uniform(300, 450), rng.Uniform(250, 400), rng.Uniform(0, 120), rng.Uniform(-60, 60),
                  rng.Uniform(-60, 60), rng.Uniform(-40, 40), rng.Uniform(-60, 60)},
                 0,
                 {1, 1, 1, 1, 1, 1}};
        for (uint8_t& s : a.signs) s = rng.Uniform(0, 1) < 0.5 ? 0 : 1;
        RtSharedPtr<Core> core = Started(a);
        CoordinateJet q[6];
        for (CoordinateJet& j : q) j = Joint(rng.Uniform(-2.5, 2.5));
        // The third joint's sign follows its direction, so the model sees an angle between 0.3 and
        // 1.5 on every arm. That keeps the elbow bent, and the line below does the same for the
        // wrist, away from the poses where roots merge.
        q[2].pos = rng.Uniform(0.3, 1.5) * (a.signs[2] != 0 ? 1 : -1);
        q[4].pos = rng.Uniform(0.3, 1.5);
        double positions[6];
        for (int i = 0; i < 6; ++i) positions[i] = q[i].pos;
        McsConfiguration config = MakeMcsConfiguration();
        ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(positions, &config), 0);
        const FrameState target = Forward(*core, q, {1, 0, 0, 0});
        // The raw target the solver sees: the model's forward of the joints.
        FrameState raw;
        CalcContext dummy{};
        // The kernel is called directly, so the residual is evaluated on the frame in the solver's
        // own terms. The dummy context just fills the argument.
        ASSERT_EQ(GetCbbcbSolvers().forward[0](Active(*core), q, raw, dummy), 0);
        const std::vector<double> scanned = ScannedRoots(Active(*core), raw, config);
        ASSERT_FALSE(scanned.empty()) << seed;
        std::vector<double> found;
        for (int index = 0; index < 4; ++index) {
            // The two wrist selectors number the roots. Index 0 is (2, 2), 1 is (2, 1), 2 is (1,
            // 2) and 3 is (1, 1).
            const int32_t sign = (index & 2) != 0 ? 1 : 2, branch = (index & 1) != 0 ? 1 : 2;
            CoordinateJet out[6] = {};
            uint32_t evaluations = 0;
            const int32_t code =
                Inverse(*core, target, {config.half[0], config.half[1], sign, branch}, out, {1, 0, 0, 0}, &evaluations);
            // Each of the 16384 sample codes once, and the bracketed refinements.
            EXPECT_LE(evaluations, 16384u + 22u * 16u) << seed;
            if (code != 0) {
                EXPECT_EQ(code, kNoRoot);
                // A refusal is right only past the last root: if the scan found two, indices 0 and
                // 1 must succeed and just 2 and 3 may fail.
                EXPECT_GE(static_cast<size_t>(index), scanned.size()) << seed;
                continue;
            }
            ++checked;
            EXPECT_LT(geotest::MaxDiff(Forward(*core, out, {1, 0, 0, 0}).pose, target.pose), 1e-6) << seed;
            // The scan runs over the model's q6, so a reversed sixth joint has to be turned back
            // before the two are compared.
            const double q6 = (a.signs[5] != 0 ? 1.0 : -1.0) * out[5].pos;
            const bool known = std::any_of(scanned.begin(), scanned.end(),
                                           [&](double r) { return ct::AngleDiff(r, q6) < 1e-5; });
            EXPECT_TRUE(known) << seed << " " << q6;
            // Different indices must give different roots. Otherwise one root reported twice could
            // make up the right number.
            for (double f : found) EXPECT_GT(ct::AngleDiff(f, q6), 1e-5) << seed;
            found.push_back(q6);
        }
        // Four indices can name no more than four roots, even when the scan finds more.
        EXPECT_EQ(found.size(), std::min<size_t>(4, scanned.size())) << seed;
    }
    // More than six answers from six arms means that at least one arm had several roots, so
    // choosing by index was really put to use.
    EXPECT_GT(checked, 6);
}

TEST(SixJointArm, ResidualAndBoundaryDerivativesMatchCentralDifferences) {
    RtSharedPtr<Core> core = Started(kOffset);
    CoordinateJet q[6];
    for (int i = 0; i < 6; ++i) q[i] = Joint(kQ[i]);
    FrameState raw;
    CalcContext dummy{};
    ASSERT_EQ(GetCbbcbSolvers().forward[0](Active(*core), q, raw, dummy), 0);
    McsConfiguration config = MakeMcsConfiguration();
    // The residual depends on these two selectors, and 2 and 1 are the ones that belong to kQ.
    config.half[0] = 2, config.half[1] = 1;
    const double h = 1e-5;
    for (CbbcbOffsetFunction f :
         {CbbcbOffsetFunction::kResidual, CbbcbOffsetFunction::kReach, CbbcbOffsetFunction::kLateral}) {
        for (double x : {-2.5, -1.0, 0.2, 0.8, 2.0}) {
            double v[3], p[3], m[3], d1[3], pd[3], md[3];
            // Order 2 fills the value and the first and second derivative in v[0] to v[2]. The
            // calls around it need just what the differences use.
            EvalCbbcbOffsetFunction(f, Active(*core), raw, &config, x, 2, v);
            EvalCbbcbOffsetFunction(f, Active(*core), raw, &config, x + h, 0, p);
            EvalCbbcbOffsetFunction(f, Active(*core), raw, &config, x - h, 0, m);
            EvalCbbcbOffsetFunction(f, Active(*core), raw, &config, x, 1, d1);
            EvalCbbcbOffsetFunction(f, Active(*core), raw, &config, x + h, 1, pd);
            EvalCbbcbOffsetFunction(f, Active(*core), raw, &config, x - h, 1, md);
            // The tolerance grows with the value, because the rounding error of a difference does
            // too.
            const double scale = 1.0 + std::fabs(v[0]);
            EXPECT_NEAR(v[1], (p[0] - m[0]) / (2 * h), 1e-5 * scale) << static_cast<int>(f) << " " << x;
            // The first derivative must not depend on whether the second was asked for along with
            // it.
            EXPECT_NEAR(d1[1], v[1], 1e-12 * scale);
            // The second derivative is compared with differences of the first. Taking it from the
            // values would mean dividing by h * h = 1e-10, which would magnify their rounding
            // error far beyond the tolerance.
            EXPECT_NEAR(v[2], (pd[1] - md[1]) / (2 * h), 1e-5 * scale) << static_cast<int>(f) << " " << x;
        }
    }
}

TEST(SixJointArm, WordZeroAsksForTheWristSelectors) {
    RtSharedPtr<Core> core = Started(kOffset);
    CoordinateJet q[6];
    for (int i = 0; i < 6; ++i) q[i] = Joint(kQ[i]);
    const FrameState target = Forward(*core, q, {1, 0, 0, 0});
    struct Case {
        int32_t word0, word14;
        bool wrist;
    };
    // Only word 0 asks for the wrist selectors. The last row sets word 14 alone to show that it
    // does not.
    for (const Case c : {Case{1, 0, true}, Case{0, 0, false}, Case{0, 1, false}}) {
        McsConfiguration record = MakeMcsConfiguration();
        record.branch = c.word0;
        record.half[4] = c.word14;
        ASSERT_EQ(core->GetDofSide()->GetSolutionConfiguration(kQ, &record), 0);
        EXPECT_EQ(record.half[0], 2);
        EXPECT_EQ(record.half[1], 1);
        if (!c.wrist) {
            // When not asked for, the wrist selectors read 0, which is neither of the valid values
            // 1 and 2. The first two selectors are filled in either way.
            EXPECT_EQ(record.half[2], 0);
            EXPECT_EQ(record.half[3], 0);
            continue;
        }
        ASSERT_NE(record.half[2], 0);
        ASSERT_NE(record.half[3], 0);
        // The selectors found give the joints back.
        CoordinateJet out[6] = {};
        // Solving with the detected pair checks that detection and search number the roots alike.
        ASSERT_EQ(Inverse(*core, target, {2, 1, record.half[2], record.half[3]}, out), 0);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(ct::AngleDiff(out[i].pos, kQ[i]), 0.0, 1e-6) << i;
    }
    // No record: nothing written, nothing refused.
    EXPECT_EQ(core->GetDofSide()->GetSolutionConfiguration(kQ, nullptr), 0);
}

TEST(SixJointArm, EvaluationsAllocateNothing) {
    RtSharedPtr<Core> spherical = Started(kSpherical);
    RtSharedPtr<Core> offset = Started(kOffset);
    CoordinateJet q[6];
    for (int i = 0; i < 6; ++i) q[i] = {kQ[i], 0.1, 0.2, 0.3};
    // These calls come before the snapshot on purpose: whatever a first use sets up on either core
    // is not counted, and the loop measures repeated evaluation alone.
    const FrameState a = Forward(*spherical, q);
    const FrameState b = Forward(*offset, q, {1, 1, 1, 0});
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int k = 0; k < 3; ++k) {
        (void)Forward(*offset, q);
        CoordinateJet out[6] = {};
        EXPECT_EQ(Inverse(*spherical, a, {2, 1, 1, 0}, out, {1, 1, 1, 1}), 0);
        for (int i = 0; i < 6; ++i) out[i] = Joint(kQ[i]);
        EXPECT_EQ(Inverse(*offset, b, {2, 1}, out, {1, 1, 1, 0}), 0);
        // This asks for root index 0 and so runs the long scan, the case most likely to want
        // working memory.
        EXPECT_EQ(Inverse(*offset, b, {2, 1, 2, 2}, out), 0);
        McsConfiguration record = MakeMcsConfiguration();
        EXPECT_EQ(offset->GetDofSide()->GetSolutionConfiguration(kQ, &record), 0);
    }
    // The library's own allocation counter is compared, so memory taken by the test framework
    // plays no part.
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace
