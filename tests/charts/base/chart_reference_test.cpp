#include "charts/base/chart_reference.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "charts/base/chart_codes.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

namespace {
namespace chart_reference_test {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

RtVector<uint16_t> Codes(std::initializer_list<uint16_t> list) {
    RtVector<uint16_t> v;
    for (uint16_t c : list) v.PushBack(c);
    return v;
}

TEST(McsDofDescriptor, FactorAndPeriodFollowTheLinearRule) {
    struct Case {
        uint16_t code;
        bool rotary;
    } cases[] = {{0x61, true}, {0x11, false}, {0x71, false}, {289, false}, {0x72, false}, {0x81, true}, {0x91, true}};
    for (const Case& c : cases) {
        McsDofDescriptor d;
        InitMcsDofDescriptor(&d, c.code);
        EXPECT_EQ(d.unitFactor, c.rotary ? 0.017453292519943295 : 1.0) << c.code;
        EXPECT_EQ(d.period, c.rotary ? 6.283185307179586 : 0.0) << c.code;
        EXPECT_TRUE(std::isnan(d.bound1) && std::isnan(d.bound2));
        EXPECT_EQ(d.reference.pos, 0.0);
        EXPECT_EQ(d.code, c.code);
    }
}

TEST(WrapToReferencePeriod, MovesByWholePeriodsTowardsTheReference) {
    const double period = 2 * kPi, half = 0.5, quarter = 0.25, zero = 0.0;
    struct Case {
        double reference;
        const double* tolerance;
        double value, want;
    } cases[] = {{10.0, &half, 0.5, 13.066370614359172}, {10.0, &half, -3.0, 9.566370614359172},
                 {0.0, &quarter, 2.0, -4.283185307179586}, {0.0, &half, 2.0, 2.0}};
    for (const Case& c : cases) {
        double v = c.value;
        EXPECT_DOUBLE_EQ(WrapToReferencePeriod(&c.reference, &period, c.tolerance, &v), c.want);
        EXPECT_DOUBLE_EQ(v, c.want);
    }
    for (double v0 : {-1e6, -3.0, 0.0, 7.5, 1e9}) {
        double v = v0;
        const double r = 1.0;
        WrapToReferencePeriod(&r, &zero, &half, &v);
        EXPECT_EQ(v, v0);
    }
    // Turn counts beyond 32 bits do not overflow the conversion.
    double huge = 1e300;
    const double r = 0.0;
    WrapToReferencePeriod(&r, &period, &half, &huge);
    EXPECT_FALSE(std::isnan(huge));
}

TEST(McsChartReference, WrapsToTheNearestRepresentativeOnlyWhileValid) {
    RtSharedPtr<McsChartReference> ref = MakeMcsChartReference(Codes({kMcsDofX, kMcsDofC}));
    ASSERT_EQ(ref->descriptors.Count(), 2u);
    double p[2] = {1000.0, 190 * kDeg};
    EXPECT_EQ(WrapPositionsToReference(ref.Get(), p), 0);
    EXPECT_EQ(p[1], 190 * kDeg);    // not valid yet
    ref->valid = 1;
    struct Case {
        double reference, value, want;
    } cases[] = {{0, 100, 100}, {0, 190, -170}, {0, 725, 5}, {0, -185, 175}, {0, 180, -180}, {-10, 170, 170}};
    for (const Case& c : cases) {
        ref->descriptors[1]->reference.pos = c.reference * kDeg;
        double q[2] = {1000.0, c.value * kDeg};
        WrapPositionsToReference(ref.Get(), q);
        EXPECT_NEAR(q[1] / kDeg, c.want, 1e-9) << c.value;
        EXPECT_EQ(q[0], 1000.0);
        CoordinateJet j[2] = {{1000.0, 1, 2, 3}, {c.value * kDeg, 4, 5, 6}};
        WrapJetsToReference(ref.Get(), j);
        EXPECT_NEAR(j[1].pos / kDeg, c.want, 1e-9);
        EXPECT_EQ(j[1].vel, 4.0);
    }
    EXPECT_EQ(WrapPositionsToReference(ref.Get(), nullptr), 0);

    RtSharedPtr<McsChartReference> empty = MakeMcsChartReference(Codes({}));
    empty->valid = 1;
    double none[1] = {5.0};
    EXPECT_EQ(WrapPositionsToReference(empty.Get(), none), 0);
    EXPECT_EQ(empty->descriptors.Count(), 0u);
}

TEST(McsChartReference, AngleProximity) {
    RtSharedPtr<McsChartReference> ref = MakeMcsChartReference(Codes({0x11, 0x21, 0x31, 0x61, 0x51, 0x41}));
    ref->descriptors[3]->reference.pos = 3.1;
    const double angle = -3.1, wide = 0.2, narrow = 0.08;
    EXPECT_TRUE(AngleNearReference(ref.Get(), 3, &angle, &wide));
    EXPECT_FALSE(AngleNearReference(ref.Get(), 3, &angle, &narrow));
    EXPECT_FALSE(AngleNearReference(ref.Get(), 9, &angle, &wide));

    ref->descriptors[3]->reference.pos = 0.0;
    double p[6] = {0, 0, 0, 2 * kPi + 0.1, 0.0, 0.0};
    EXPECT_TRUE(AnglesNearReference(ref.Get(), p, 0.2));
    p[4] = 0.2;
    EXPECT_FALSE(AnglesNearReference(ref.Get(), p, 0.2));
}

TEST(McsChartReference, AllocationFailuresRaiseAndLeakNothing) {
    const RtVector<uint16_t> codes = Codes({kMcsDofX, kMcsDofY, kMcsDofC});
    const OrteliaMemStats start = OrteliaGetMemStats();
    int raised = 0;
    for (int skip = 0; skip < 40; ++skip) {
        OrteliaInjectAllocFailure(skip, 1);
        try {
            RtSharedPtr<McsChartReference> ref = MakeMcsChartReference(codes);
            OrteliaInjectAllocFailure(0, 0);
            EXPECT_EQ(ref->descriptors.Count(), 3u);
            break;
        } catch (const KyRaised& r) {
            OrteliaInjectAllocFailure(0, 0);
            EXPECT_EQ(r.code, kRaiseAllocationFailed);
            ++raised;
        }
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, start.liveBlocks) << "failure at " << skip;
    }
    EXPECT_GT(raised, 3);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, start.liveBlocks);
}

TEST(ChartCodes, NamesAndTheLinearRule) {
    EXPECT_STREQ(McsChartTypeName(512), "XY");
    EXPECT_STREQ(McsChartTypeName(1289), "XYZCAi");
    EXPECT_STREQ(McsChartTypeName(1294), "XYZcBcC");
    EXPECT_STREQ(McsChartTypeName(1552), "Unknown value");
    EXPECT_STREQ(McsChartTypeName(0), "Unknown value");
    EXPECT_STREQ(McsDofCodeName(0x64), "MCS_C");
    EXPECT_STREQ(McsDofCodeName(0x71), "MCS_Unknown");
    EXPECT_STREQ(McsCoordinateIdName({2, 5}), "ACS_6");
    EXPECT_STREQ(McsCoordinateIdName({2, 6}), "ACS_Unknown");
    EXPECT_STREQ(McsCoordinateIdName({3, 7}), "ADDAX_8");
    EXPECT_STREQ(McsCoordinateIdName({1, 0x11}), "MCS_X");
    EXPECT_STREQ(McsCoordinateIdName({4, 0}), "Unknown value");
    for (uint32_t c : {0x10u, 0x11u, 0x16u, 0x26u, 0x36u, 0x71u, 0x72u, 0u, 1u, 2u, 289u, 290u})
        EXPECT_TRUE(IsLinearDofCode(c)) << c;
    for (uint32_t c : {0x41u, 0x64u, 0x81u, 0x91u, 3u, 0x12u}) EXPECT_FALSE(IsLinearDofCode(c)) << c;
}

}  // namespace chart_reference_test
}  // namespace
