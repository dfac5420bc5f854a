/*
 * Checks limits set per coordinate: a CoordinatesDynLimit holds entries, each an id of kind and
 * value with a LimitSet, and turns them into bounds on speed, acceleration and jerk along a path.
 * Descriptor tests read, write and damage byte buffers; binding tests follow an entry from
 * FindOrAdd through AddChart and BindCharts to its index in a chart. Evaluation tests fill a
 * JetSet with path derivatives and hold the answers to the chain rule or to brute force. Others
 * compare the one-pass, memo and motion-point routes with the plain calls bit by bit. Random
 * inputs come from fixed seeds.
 */
#include "motion/dynlimits/coordinates_dyn_limit.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "charts/classes/chart_factory.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "motion/motion_test_charts.h"
#include "ortelia/ortelia.h"

namespace {
namespace coordinates_dyn_limit_test {

// A count of allocations that does not move shows that a bad descriptor was refused before
// anything was reserved, which the live count alone could not show if the memory were freed again.
int64_t CoordinatesAllocations() { return OrteliaGetMemStats().allocations; }
int64_t CoordinatesLiveBlocks() { return OrteliaGetMemStats().liveBlocks; }

// A chart of any type with the given coordinate codes.
class CodesChart final : public CMcsChart {
public:
    CodesChart(McsChartType type, uint32_t count) : type_(type) {
        uint16_t codes[8];
        // Kinematic charts get consecutive codes from 0x700, other types step by 0x10 from 0x11.
        // With i = 2 that is 0x702 or 0x31.
        for (uint32_t i = 0; i < count && i < 8; ++i)
            codes[i] = uint16_t(type == kMcsChartKinematic ? 0x700 + i : 0x11 + 0x10 * i);
        InitChart(codes, count);
    }
    McsChartType GetChartType() const override { return type_; }

private:
    McsChartType type_;
};

RtSharedPtr<CMcsChart> MakeKinematic(uint32_t axes) {
    return RtSharedPtr<CMcsChart>(MakeSharedInPlace<CodesChart>(kMcsChartKinematic, axes));
}

// The cast is not checked, so the pointer must come from ConstructCoordinatesDynLimit or from a
// Clone of such a limit.
CoordinatesDynLimit& AsCoordinates(const RtSharedPtr<DynLimit>& p) { return static_cast<CoordinatesDynLimit&>(*p); }

// Records {kind, value, V, A, D, J} into a descriptor of `count` entries.
uint32_t WriteCoordinates(uint8_t* buf, const double (*records)[6], uint32_t count) {
    // The head takes 16 bytes and each record 40: two 32-bit numbers for kind and value, then four
    // doubles for V, A, D and J. Two records therefore make 16 + 80 = 96 bytes.
    WriteDynLimitHeader(buf, kDynLimitTypeCoordinates, 16 + 40 * count);
    StoreDescriptorU32(buf + 8, count);
    StoreDescriptorU32(buf + 12, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = buf + 16 + 40 * i;
        StoreDescriptorU32(p, uint32_t(records[i][0]));
        StoreDescriptorU32(p + 4, uint32_t(records[i][1]));
        for (int k = 0; k < 4; ++k) StoreDescriptorF64(p + 8 + 8 * k, records[i][2 + k]);
    }
    return 16 + 40 * count;
}

// Kind 1 names a chart coordinate by its code, kind 2 a kinematic axis by index and kind 3 an
// additional axis by index. The first record is thus X with V 2, A 1, D 3, J 10 and the second is
// additional axis 1.
const double kTwoRecords[2][6] = {{1, 0x11, 2, 1, 3, 10}, {3, 1, 5, 6, 7, 8}};

TEST(CoordinatesDescriptor, LengthMustMatchCountExactly) {
    uint8_t buf[128] = {};
    const uint32_t n = WriteCoordinates(buf, kTwoRecords, 2);
    ASSERT_EQ(n, 96u);
    RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
    ASSERT_EQ(c->ReadDescriptor(buf, 96), S_OK_);
    ASSERT_EQ(AsCoordinates(c).Entries().Count(), 2u);
    EXPECT_EQ(AsCoordinates(c).Entries()[1].id.kind, 3u);
    EXPECT_EQ(AsCoordinates(c).Entries()[1].limits.jerk, 8.0);
    // Reading a descriptor binds nothing: without a chart the index stays -1.
    EXPECT_EQ(AsCoordinates(c).Entries()[0].boundIndex, -1);
    uint8_t again[96];
    EXPECT_EQ(c->WriteDescriptor(again, 95), kHrDynLimitBadDescriptor);
    ASSERT_EQ(c->WriteDescriptor(again, 96), S_OK_);
    EXPECT_EQ(std::memcmp(buf, again, 96), 0);
    // The size passed is 128, so only the mismatch between the length and the 96 bytes that two
    // records need can cause the refusal. A refused read must leave no entries behind.
    for (uint32_t length : {95u, 97u}) {
        StoreDescriptorU32(buf + 4, length);
        RtSharedPtr<DynLimit> d = ConstructCoordinatesDynLimit();
        EXPECT_EQ(d->ReadDescriptor(buf, 128), kHrDynLimitBadDescriptor);
        EXPECT_EQ(AsCoordinates(d).Entries().Count(), 0u);
    }
    StoreDescriptorU32(buf + 4, 96);
    EXPECT_EQ(c->ReadDescriptor(buf, 95), kHrDynLimitBadDescriptor);  // fewer bytes than stated
    DynLimitResult r = CreateDynLimit(buf, 96);
    ASSERT_EQ(r.hr, S_OK_);
    EXPECT_EQ(r.limit->GetKind(), kDynLimitCoordinates);
    // Count 0: 16 bytes; a huge count at length 16 is refused before anything is reserved.
    WriteCoordinates(buf, kTwoRecords, 0);
    // The limit still holds two entries from the first read. A size of 16 afterwards shows that a
    // read replaces the old entries and does not add to them.
    ASSERT_EQ(c->ReadDescriptor(buf, 16), S_OK_);
    EXPECT_EQ(c->GetDescriptorSize(), 16u);
    StoreDescriptorU32(buf + 8, 0xFFFFFFFFu);
    // The count is taken with the limit already made, so the comparison covers the refused read
    // alone.
    const int64_t before = CoordinatesAllocations();
    EXPECT_EQ(c->ReadDescriptor(buf, 16), kHrDynLimitBadDescriptor);
    EXPECT_EQ(CoordinatesAllocations(), before);
}

TEST(CoordinatesDescriptor, MutatedInsideContainerReadOrRefused) {
    // Container {Coordinates of 2, PathXY}; heap copies of exactly the stated size.
    RtSharedPtr<DynLimit> outer = ConstructContainerDynLimit();
    RtSharedPtr<DynLimit> coords = ConstructCoordinatesDynLimit();
    uint8_t rec[96];
    WriteCoordinates(rec, kTwoRecords, 2);
    ASSERT_EQ(coords->ReadDescriptor(rec, 96), S_OK_);
    static_cast<ContainerDynLimit&>(*outer).AddChild(coords);
    static_cast<ContainerDynLimit&>(*outer).AddChild(ConstructPathXYDynLimitFromLimitSet(LimitSet{1, 2, 3, 4}));
    uint8_t base[256];
    // The size is 16 for the Container, 96 for the coordinates and 56 for the path, 168 bytes,
    // which fits the 256-byte work buffers.
    const uint32_t n = outer->GetDescriptorSize();
    ASSERT_EQ(outer->WriteDescriptor(base, sizeof base), S_OK_);
    std::mt19937 rng(4242);
    const int64_t live = CoordinatesLiveBlocks();
    for (int trial = 0; trial < 3000; ++trial) {
        uint8_t work[256];
        std::memcpy(work, base, n);
        for (int e = 0; e < 1 + trial % 3; ++e) {
            const uint32_t at = rng() % n;
            const int mode = rng() % 4;
            // The 16-bit edits write only 32 or 48, so more of the mutated headers stay readable
            // than with random values and the reader gets past its first checks. A 32-bit edit
            // within the last three bytes is dropped.
            if (mode == 0) work[at] = uint8_t(rng());
            else if (mode == 1 && at + 4 <= n) StoreDescriptorU32(work + at, rng() % 300);
            else if (mode == 2 && at + 2 <= n) StoreDescriptorU16(work + at, 48 - rng() % 2 * 16);
            else if (at + 4 <= n) StoreDescriptorU32(work + at, 0xFFFFFFFFu);
        }
        // Every fourth trial passes a random prefix, which may be empty; one byte is allocated
        // even then.
        const uint32_t size = trial % 4 == 0 ? rng() % (n + 1) : n;
        uint8_t* exact = new uint8_t[size ? size : 1];
        std::memcpy(exact, work, size);
        {
            DynLimitResult r = CreateDynLimit(exact, size);
            EXPECT_TRUE(r.hr == S_OK_ || r.hr == kHrDynLimitBadDescriptor || r.hr == kHrDynLimitUnknownType);
            EXPECT_EQ(r.hr == S_OK_, bool(r.limit));
        }
        delete[] exact;
    }
    EXPECT_EQ(CoordinatesLiveBlocks(), live);
}

TEST(CoordinatesEntries, SameCoordinateRule) {
    // For kind 1 only the low 16 bits of the value count, so 0xABCD0011 is the same coordinate as
    // 0x11. For kind 2 the whole value counts, and 0x10001 is not axis 1.
    EXPECT_TRUE(IsSameCoordinate({1, 0x11}, {1, 0xABCD0011u}));
    EXPECT_FALSE(IsSameCoordinate({2, 1}, {2, 0x10001u}));
    EXPECT_FALSE(IsSameCoordinate({1, 1}, {2, 1}));
    RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
    // Without a chart any id can be added. The new entry is unbound and its limits start as
    // no-value markers, which the caller has to fill.
    CoordinateEntryResult a = AsCoordinates(c).FindOrAdd({1, 0x11});
    ASSERT_EQ(a.hr, S_OK_);
    EXPECT_EQ(a.entry->boundChart, nullptr);
    EXPECT_TRUE(IsNoValueMarker(a.entry->limits.velocity) && IsNoValueMarker(a.entry->limits.jerk));
    // 0x70011 has the low bits 0x11, so the existing entry is returned and no second one appears.
    EXPECT_EQ(AsCoordinates(c).FindOrAdd({1, 0x70011u}).entry, a.entry);
    EXPECT_EQ(AsCoordinates(c).Entries().Count(), 1u);
}

TEST(CoordinatesBinding, KinematicAxesAndAdditionalAxes) {
    RtSharedPtr<CMcsChart> kin = MakeKinematic(6);
    RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
    CoordinatesDynLimit& k = AsCoordinates(c);
    EXPECT_EQ(k.AddChart(RtSharedPtr<CMcsChart>()), kHrCoordinatesNoChart);
    ASSERT_EQ(k.AddChart(kin), S_OK_);
    // Six axes have the indices 0 to 5. Once a kinematic chart is present, an index beyond it is
    // refused at once and leaves no entry.
    EXPECT_EQ(k.FindOrAdd({2, 6}).hr, kHrCoordinateNotInChart);
    EXPECT_EQ(k.Entries().Count(), 0u);
    CoordinateEntryResult five = k.FindOrAdd({2, 5});
    ASSERT_EQ(five.hr, S_OK_);
    EXPECT_EQ(five.entry->boundIndex, 5);
    EXPECT_EQ(five.entry->boundChart, kin.Get());
    // An additional axis belongs to no chart, so it can be added here unchecked; its index is
    // tested only when BindCharts learns the number of axes.
    ASSERT_EQ(k.FindOrAdd({3, 2}).hr, S_OK_);
    // The copy is taken before BindCharts runs, so it has the same entries and chart but can still
    // be bound on its own later.
    RtSharedPtr<DynLimit> copy = c->Clone();
    // A missing chart is refused before the state changes, so the limit stays unbound and
    // BindCharts can be called again.
    EXPECT_EQ(k.BindCharts(RtSharedPtr<CMcsChart>(), 2, RtSharedPtr<CMcsChart>()), kHrCoordinatesNoChart);
    EXPECT_FALSE(k.IsBound());
    // With two additional axes the valid indices are 0 and 1, and the entry for axis 2 fails. The
    // limit counts as bound all the same, so the next call is refused for its state although three
    // axes would be enough.
    EXPECT_EQ(k.BindCharts(kin, 2, RtSharedPtr<CMcsChart>()), kHrCoordinateNotInChart);
    EXPECT_TRUE(k.IsBound());
    EXPECT_EQ(k.BindCharts(kin, 3, RtSharedPtr<CMcsChart>()), kHrCoordinatesBindState);
    EXPECT_EQ(AsCoordinates(copy).BindCharts(kin, 3, RtSharedPtr<CMcsChart>()), S_OK_);
    EXPECT_EQ(AsCoordinates(copy).Charts().Count(), 1u);  // the same chart is not added twice
    // An axis entry read before the chart arrives: binding it beyond the axes fails.
    RtSharedPtr<DynLimit> late = ConstructCoordinatesDynLimit();
    ASSERT_EQ(AsCoordinates(late).FindOrAdd({2, 7}).hr, S_OK_);
    EXPECT_EQ(AsCoordinates(late).AddChart(kin), kHrCoordinateNotInChart);
    // The failed AddChart still leaves the chart in the list; a caller cannot take the error to
    // mean that nothing changed.
    EXPECT_EQ(AsCoordinates(late).Charts().Count(), 1u);
}

TEST(CoordinatesBinding, MachineChartsAndChartLimits) {
    RtSharedPtr<CMcsChart> xyz = CreateMcsChart(768);
    RtSharedPtr<CMcsChart> xyz2 = CreateMcsChart(768);
    ASSERT_TRUE(xyz && xyz2);
    // Charts are compared by what they are, not by address: two separate objects count as one
    // chart, and a null chart matches none.
    EXPECT_TRUE(IsSameChart(xyz.Get(), xyz2.Get()));
    EXPECT_FALSE(IsSameChart(xyz.Get(), nullptr));
    RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
    CoordinatesDynLimit& k = AsCoordinates(c);
    const LimitSet sets[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    // Limits can be set only for a chart that has been added, so this call fails on its state.
    EXPECT_EQ(k.SetChartLimits(xyz, sets), kHrCoordinatesBindState);
    ASSERT_EQ(k.FindOrAdd({1, 0x31}).hr, S_OK_);
    ASSERT_EQ(k.FindOrAdd({1, 0x51}).hr, S_OK_);  // no chart holds B
    // AddChart succeeds although 0x51 has no place in the chart. The entry just stays unbound,
    // unlike a kinematic axis out of range, which makes AddChart fail.
    ASSERT_EQ(k.AddChart(xyz), S_OK_);
    ASSERT_EQ(k.AddChart(xyz2), S_OK_);
    EXPECT_EQ(k.Charts().Count(), 1u);
    EXPECT_EQ(k.Entries()[0].boundIndex, 2);
    EXPECT_EQ(k.Entries()[1].boundChart, nullptr);
    // The equal chart xyz2 is accepted in place of xyz. The sets go by coordinate index: Z takes
    // the third set in its existing entry, then X and Y are appended, so two entries become four.
    ASSERT_EQ(k.SetChartLimits(xyz2, sets), S_OK_);
    ASSERT_EQ(k.Entries().Count(), 4u);
    EXPECT_EQ(k.Entries()[0].limits.velocity, 9.0);  // Z found, not added again
    EXPECT_EQ(k.Entries()[2].boundIndex, 0);
    EXPECT_EQ(k.Entries()[3].limits.jerk, 8.0);
    EXPECT_EQ(k.BindCharts(xyz, 0, RtSharedPtr<CMcsChart>()), kHrCoordinateNotInChart);  // B stays unbound
}

TEST(CoordinatesEntries, MergeDefaultsAndInvalidLimits) {
    RtSharedPtr<DynLimit> a = ConstructCoordinatesDynLimit();
    RtSharedPtr<DynLimit> b = ConstructCoordinatesDynLimit();
    // Velocity and the 1e300 acceleration both count as default and may be filled by a merge. The
    // no-value deceleration and the plain jerk of 4 must stay as they are.
    AsCoordinates(a).FindOrAdd({1, 0x11}).entry->limits = {kDefaultMarker, 1e300, kNoValueMarker, 4};
    AsCoordinates(a).FindOrAdd({2, 0}).entry->limits = {kDefaultMarker, 1, 1, 1};
    AsCoordinates(b).FindOrAdd({2, 1}).entry->limits = {7, 7, 7, 7};
    // The counterpart is the second entry of b and carries high bits in its code, so the merge has
    // to match by the coordinate rule and not by position or by the full value.
    AsCoordinates(b).FindOrAdd({1, 0x10011}).entry->limits = {5, 6, 7, 8};
    RtSharedPtr<DynLimit> path = ConstructPathXYDynLimitFromLimitSet(LimitSet{1, 1, 1, 1});
    // Merging from a limit of another kind changes nothing, so the default velocity is still
    // there.
    a->MergeDefaults(*path);
    EXPECT_TRUE(IsDefaultMarker(AsCoordinates(a).Entries()[0].limits.velocity));
    a->MergeDefaults(*b);
    const LimitSet& x = AsCoordinates(a).Entries()[0].limits;
    EXPECT_EQ(x.velocity, 5.0);
    EXPECT_EQ(x.acceleration, 6.0);
    EXPECT_TRUE(IsNoValueMarker(x.deceleration));  // Invalid is not filled
    EXPECT_EQ(x.jerk, 4.0);
    EXPECT_TRUE(IsDefaultMarker(AsCoordinates(a).Entries()[1].limits.velocity));  // no counterpart
    EXPECT_TRUE(a->HasInvalidLimits());
    struct Case { double jerk; bool invalid; };
    // Zero, infinity and the default marker are valid limits; a negative number, the no-value
    // marker and 1e302 are not. The other three limits are 1, so the jerk alone decides.
    for (Case t : {Case{-1, true}, Case{INFINITY, false}, Case{kDefaultMarker, false}, Case{1e302, true},
                   Case{kNoValueMarker, true}, Case{0, false}}) {
        RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
        AsCoordinates(c).FindOrAdd({3, 0}).entry->limits = {1, 1, 1, t.jerk};
        EXPECT_EQ(c->HasInvalidLimits(), t.invalid) << t.jerk;
    }
}

// ---- Evaluation ---------------------------------------------------------------------

struct CoordinatesBoundFixture : ::testing::Test {
    // The test framework makes a new fixture object for each test, so a chart, limit or jet
    // changed in one test does not reach another.
    RtSharedPtr<CMcsChart> xyz = CreateMcsChart(768);
    RtSharedPtr<DynLimit> limit = ConstructCoordinatesDynLimit();
    JetSet jets;

    CoordinatesDynLimit& K() { return AsCoordinates(limit); }
    // One X entry bound to the XYZ chart with derivatives d1, d2, d3 in the jets.
    void BindX(const LimitSet& l, double d1, double d2, double d3) { Bind(xyz, 0x11, l, d1, d2, d3); }
    // A fresh limit with one entry for `code`, bound to `chart`; its jet holds d1, d2, d3.
    void Bind(const RtSharedPtr<CMcsChart>& chart, uint16_t code, const LimitSet& l, double d1, double d2,
              double d3) {
        limit = ConstructCoordinatesDynLimit();
        // The chart goes in before the entry, so FindOrAdd binds the entry at once and boundIndex
        // can be used below. An ASSERT that fails here leaves only this helper; the test itself
        // runs on.
        ASSERT_EQ(K().AddChart(chart), S_OK_);
        CoordinateEntryResult r = K().FindOrAdd({1, code});
        ASSERT_EQ(r.hr, S_OK_);
        ASSERT_GE(r.entry->boundIndex, 0);
        r.entry->limits = l;
        index = uint32_t(r.entry->boundIndex);
        // The limit finds its derivatives by chart, so the jets must name the chart the entry is
        // bound to, with jetCount covering its coordinates.
        jets.entries[0].chart = chart;
        // Jets from an earlier Bind are cleared, so that only the coordinate under test moves.
        for (CoordinateJet& j : jets.entries[0].jets) j = CoordinateJet{0, 0, 0, 0};
        jets.entries[0].jets[index] = CoordinateJet{0, d1, d2, d3};
        jets.entries[0].jetCount = chart->GetDofCount();
        jets.entryCount = 1;
    }
    uint32_t index = 0;
};

TEST_F(CoordinatesBoundFixture, VelocityRangeFromLimitsAndCurvature) {
    BindX(LimitSet{2, 1, 3, 10}, 0.5, 0, 0);
    double lo = NAN, up = NAN;
    EXPECT_TRUE(limit->GetVelocityBounds(jets, lo, up));
    // A coordinate that moves 0.5 per unit of path reaches its velocity limit 2 at path speed 4.
    EXPECT_DOUBLE_EQ(lo, -4);
    EXPECT_DOUBLE_EQ(up, 4);
    jets.entries[0].jets[0].acc = 0.25;
    lo = up = NAN;
    limit->GetVelocityBounds(jets, lo, up);
    // Curvature adds the acceleration 0.25 * v^2, which may use 95 % of the limit. Forwards A = 1
    // applies, giving sqrt(0.95 / 0.25), about 1.95. Backwards the same acceleration slows the
    // coordinate, so D = 3 applies and the bound is about -3.38.
    EXPECT_NEAR(up, std::sqrt(0.95 / 0.25), 1e-12);
    EXPECT_NEAR(lo, -std::sqrt(0.95 * 3 / 0.25), 1e-12);
    // A range another limit emptied stays empty.
    lo = 1, up = -1;
    limit->GetVelocityBounds(jets, lo, up);
    EXPECT_GT(lo, up);
}

TEST_F(CoordinatesBoundFixture, MissingDerivativesStopThePath) {
    jets.additionalAxisCount = 3;
    jets.angularVelocity = {0.5, 0, 0};
    struct Case { CoordinateId id; bool stops; };
    // With three additional axes index 3 is missing and index 2 is present. 0x41 reads the angular
    // velocity, while 0x44 and the kinematic axis find no derivative here.
    for (Case t : {Case{{1, 0x44}, true}, Case{{3, 3}, true}, Case{{3, 2}, false}, Case{{1, 0x41}, false},
                   Case{{2, 0}, true}}) {
        RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
        AsCoordinates(c).FindOrAdd(t.id).entry->limits = {2, 1, 1, 1};
        jets.additionalAxes[2] = CoordinateJet{0, 0.5, 0, 0};
        double lo = -9, up = 9;
        // A missing derivative is no error: the call still returns true and closes the range to 0,
        // so the path stops instead of running without that limit. Where 0.5 is found, the range
        // narrows from 9 to 2 / 0.5 = 4.
        EXPECT_TRUE(c->GetVelocityBounds(jets, lo, up));
        if (t.stops) {
            EXPECT_EQ(lo, 0.0);
            EXPECT_EQ(up, 0.0);
        } else {
            EXPECT_DOUBLE_EQ(up, 4.0) << t.id.kind;
        }
    }
    RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
    AsCoordinates(c).FindOrAdd({1, 0x44});
    AsCoordinates(c).FindOrAdd({1, 0x21});
    uint8_t tr = 0, an = 0;
    // One entry needs the rotation and the other the origin's motion, so a first derivative of
    // both is asked for.
    c->GetRequiredFrameDerivatives(tr, an);
    EXPECT_EQ(tr, 1);
    EXPECT_EQ(an, 1);
}

// Motions from the chain rule at seeded points: inside every bound each margined
// limit holds, just outside one breaks.
TEST_F(CoordinatesBoundFixture, BoundsAgainstChainRule) {
    const LimitSet l{2, 1.5, 3, 10};
    struct Setup { RtSharedPtr<CMcsChart> chart; uint16_t code; };
    const Setup setups[2] = {{xyz, 0x11}, {motion_test::MakerXYZC::Make(), 0x61}};
    for (const Setup& setup : setups) {
        Bind(setup.chart, setup.code, l, 1, 0, 0);
        std::mt19937 rng(17 + setup.code);
        std::uniform_real_distribution<double> u(-1, 1);
        const double eps = 1e-7;
        int checked = 0;  // per chart
        for (int trial = 0; trial < 400; ++trial) {
            // q(s) = c1 s + c2 s^2 + c3 s^3 at s: derivatives by the closed form.
            const double c1 = u(rng), c2 = u(rng), c3 = u(rng), s = u(rng);
            // The path parameter is called s, and d1, d2 and d3 are the derivatives of q by s. In
            // time the velocity is d1 s', the acceleration d1 s'' + d2 s'^2 and the jerk d1 s''' +
            // 3 d2 s' s'' + d3 s'^3.
            const double d1 = c1 + 2 * c2 * s + 3 * c3 * s * s, d2 = 2 * c2 + 6 * c3 * s, d3 = 6 * c3;
            jets.entries[0].jets[index] = CoordinateJet{0, d1, d2, d3};
            auto accRange = [&](double v, double& qmin, double& qmax) {
                // A and D depend on the direction of motion. At positive velocity a positive
                // acceleration speeds up and is held to A, a negative one to D; at negative
                // velocity the two change places.
                qmin = v > 0 ? -l.deceleration : -l.acceleration;
                qmax = v > 0 ? l.acceleration : l.deceleration;
            };
            // Velocity: s'' = s''' = 0.
            double vl = NAN, vu = NAN;
            limit->GetVelocityBounds(jets, vl, vu);
            auto velOk = [&](double sd) {
                double qmin, qmax;
                accRange(d1 * sd, qmin, qmax);
                const double a = d2 * sd * sd;
                // The speed bound spends only 95 % of the acceleration and 90 % of the jerk limit
                // on curvature, while velocity gets its full limit. The factors here must match
                // those in the limit, or the outside checks below fail.
                return std::fabs(d1 * sd) <= l.velocity * (1 + 1e-12) && a <= 0.95 * qmax * (1 + 1e-12) &&
                       a >= 0.95 * qmin * (1 + 1e-12) && std::fabs(d3 * sd * sd * sd) <= 0.9 * l.jerk * (1 + 1e-12);
            };
            ASSERT_TRUE(vu > 0 && vl < 0);
            // Multiplying by 1 - eps moves both bounds towards zero, so it steps inside on either
            // side, and 1 + 1e-5 steps outside.
            EXPECT_TRUE(velOk(vu * (1 - eps)) && velOk(vl * (1 - eps)));
            EXPECT_FALSE(velOk(vu * (1 + 1e-5)));
            EXPECT_FALSE(velOk(vl * (1 + 1e-5)));
            // Acceleration at sd inside the velocity range: coordinate acceleration and jerk at s''' = 0.
            const double sd = 0.8 * vu * std::fabs(u(rng));
            double al = NAN, au = NAN;
            limit->GetAccelerationBounds(jets, sd, al, au);
            auto accOk = [&](double sdd) {
                double qmin, qmax;
                // At rest the velocity has no sign, so the sign of d1 is used, as if the path were
                // about to move forwards.
                accRange(sd != 0 ? d1 * sd : d1, qmin, qmax);
                const double a = d1 * sdd + d2 * sd * sd;
                const double j = 3 * d2 * sd * sdd + d3 * sd * sd * sd;
                // If 3 s' d2 is almost zero, the jerk does not depend on s'' and cannot bound it,
                // so it is left out of the check.
                const bool jerkTied = std::fabs(3 * sd * d2) > 1e-12;
                return a <= qmax + 1e-9 && a >= qmin - 1e-9 && (!jerkTied || std::fabs(j) <= 0.95 * l.jerk + 1e-9);
            };
            // A tiny d1 makes the range very wide and the fixed tolerances meaningless, and an
            // empty range has no inside to test; such points are skipped.
            if (std::fabs(d1) > 1e-3 && al < au) {
                const double w = au - al;
                EXPECT_TRUE(accOk(au - 1e-9 * w) && accOk(al + 1e-9 * w));
                EXPECT_FALSE(accOk(au + 1e-5 * w + 1e-6));
                EXPECT_FALSE(accOk(al - 1e-5 * w - 1e-6));
                // Jerk at sdd inside the range: no margin.
                const double sdd = al + 0.5 * w;
                // Jerk is the last derivative, so its bounds use the whole limit, with s'' taken
                // from the middle of the range just found.
                double jl = NAN, ju = NAN;
                limit->GetJerkBounds(jets, sd, sdd, jl, ju);
                auto jerkOk = [&](double sddd) {
                    return std::fabs(d1 * sddd + 3 * d2 * sd * sdd + d3 * sd * sd * sd) <= l.jerk * (1 + 1e-9);
                };
                EXPECT_TRUE(jerkOk(ju) && jerkOk(jl));
                EXPECT_FALSE(jerkOk(ju + 1e-5 * (ju - jl)));
                EXPECT_FALSE(jerkOk(jl - 1e-5 * (ju - jl)));
                ++checked;
            }
        }
        // The acceleration and jerk checks are conditional; this makes sure that more than half of
        // the 400 trials reached them.
        EXPECT_GT(checked, 200);
    }
}

TEST_F(CoordinatesBoundFixture, ContainerIntersectsChildren) {
    BindX(LimitSet{2, 1.5, 3, 10}, 0.7, -0.3, 0.4);
    RtSharedPtr<DynLimit> path = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*path).limits = LimitBox{-1, 1.5, -0.2, 0.3, -5, 5};
    RtSharedPtr<DynLimit> box = ConstructContainerDynLimit();
    static_cast<ContainerDynLimit&>(*box).AddChild(limit);
    static_cast<ContainerDynLimit&>(*box).AddChild(path);
    jets.originVelocity = {0.7, 0.1, 0};
    double lo[3] = {NAN, NAN, NAN}, up[3] = {NAN, NAN, NAN};
    limit->GetAccelerationBounds(jets, 0.5, lo[0], up[0]);
    path->GetAccelerationBounds(jets, 0.5, lo[1], up[1]);
    box->GetAccelerationBounds(jets, 0.5, lo[2], up[2]);
    // Unlike fmax, std::max returns a NaN given as its first argument, so the check also fails if
    // the coordinates limit leaves its bound unset.
    EXPECT_EQ(lo[2], std::max(lo[0], lo[1]));
    EXPECT_EQ(up[2], std::min(up[0], up[1]));
}

TEST_F(CoordinatesBoundFixture, OffsetBoundsAgainstChainRule) {
    const LimitSet l{2, 1.5, 3, 10};
    BindX(l, 1, 0, 0);
    ASSERT_EQ(K().FindOrAdd({3, 0}).hr, S_OK_);  // additional axis 0 is element 3
    K().FindOrAdd({3, 0}).entry->limits = l;
    CMotionState P, O;
    // P holds the derivatives along the path and O a motion in time added on top. Their vectors
    // have four elements, three for the chart's coordinates and one for the additional axis, and
    // the chart in P tells the limit which elements are which.
    P.descriptor.chart = xyz;
    for (AxisValueVector* v : {&P.velocity, &P.acceleration, &P.jerk, &O.velocity, &O.acceleration, &O.jerk})
        v->Resize(4, 0.0);
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 200; ++trial) {
        const int k = trial % 2 ? 3 : 0;
        // Both elements are cleared, so the entry not under test stays at rest and cannot narrow
        // the bounds.
        for (AxisValueVector* v : {&P.velocity, &P.acceleration, &P.jerk, &O.velocity, &O.acceleration, &O.jerk})
            (*v)[0] = (*v)[3] = 0;
        // d1 lies between 0.1 and 0.9, never zero or negative, which the split into an upper and a
        // lower side below relies on.
        P.velocity[k] = 0.5 + u(rng) * 0.4;
        P.acceleration[k] = u(rng);
        P.jerk[k] = u(rng);
        O.velocity[k] = 0.3 * u(rng);
        O.acceleration[k] = 0.2 * u(rng);
        O.jerk[k] = u(rng);
        const double d1 = P.velocity[k], d2 = P.acceleration[k], d3 = P.jerk[k];
        const double o1 = O.velocity[k], o2 = O.acceleration[k], o3 = O.jerk[k];
        double vl = NAN, vu = NAN;
        limit->GetVelocityBoundsWithOffset(P, O, vl, vu);
        // Upper side moves with d1 (> 0): the curvature range is [-0.95 D, 0.95 A]; the lower side the reverse.
        auto velOk = [&](double sd, bool upperSide) {
            const double a = d2 * sd * sd + o2;
            const double hi = 0.95 * (upperSide ? l.acceleration : l.deceleration);
            const double lo = -0.95 * (upperSide ? l.deceleration : l.acceleration);
            // Only one side is checked: with d2 > 0 the term d2 * sd^2 can only raise the
            // acceleration, so speed is bounded by the upper limit, otherwise by the lower.
            const bool curv = d2 > 0 ? a <= hi + 1e-9 : a >= lo - 1e-9;
            return std::fabs(d1 * sd + o1) <= l.velocity + 1e-9 && curv &&
                   std::fabs(d3 * sd * sd * sd + o3) <= 0.9 * l.jerk + 1e-9;
        };
        ASSERT_TRUE(vl <= vu) << trial;
        // The offset can push the whole range to one side of zero. An upper bound is tested only
        // if it allows forward motion, and a lower one only if it allows backward motion.
        if (vu > 0) {
            EXPECT_TRUE(velOk(vu, true));
            EXPECT_FALSE(velOk(vu + 1e-5, true));
        }
        if (vl < 0) {
            EXPECT_TRUE(velOk(vl, false));
            EXPECT_FALSE(velOk(vl - 1e-5, false));
        }
        const double sd = 0.5 * vu;
        double al = NAN, au = NAN;
        limit->GetAccelerationBoundsWithOffset(P, O, sd, al, au);
        // The coordinate's whole velocity decides between A and D, not the path speed alone. With
        // d1 = 0.2, sd = 1 and o1 = -0.3 it is -0.1: the path runs forwards but the coordinate
        // backwards, so the upper limit is D = 3 and the lower -1.5.
        const double sigma = d1 * sd + o1;
        const double qmax = sigma > 0 ? l.acceleration : l.deceleration;
        const double qmin = sigma > 0 ? -l.deceleration : -l.acceleration;
        auto accOk = [&](double sdd) {
            const double a = d1 * sdd + d2 * sd * sd + o2;
            const double j = 3 * d2 * sd * sdd + d3 * sd * sd * sd + o3;
            return a <= qmax + 1e-9 && a >= qmin - 1e-9 &&
                   (std::fabs(3 * sd * d2) <= 1e-12 || std::fabs(j) <= 0.95 * l.jerk + 1e-9);
        };
        if (al < au) {
            EXPECT_TRUE(accOk(au) && accOk(al));
            EXPECT_FALSE(accOk(au + 1e-5));
            EXPECT_FALSE(accOk(al - 1e-5));
            // The midpoint is inside the acceleration range, so the jerk range is tested at a
            // state the earlier bounds allow.
            const double sdd = 0.5 * (al + au);
            double jl = NAN, ju = NAN;
            limit->GetJerkBoundsWithOffset(P, O, sd, sdd, jl, ju);
            auto jerkOk = [&](double sddd) {
                return std::fabs(d1 * sddd + 3 * d2 * sd * sdd + d3 * sd * sd * sd + o3) <= l.jerk + 1e-9;
            };
            EXPECT_TRUE(jerkOk(ju) && jerkOk(jl));
            EXPECT_FALSE(jerkOk(ju + 1e-5));
            EXPECT_FALSE(jerkOk(jl - 1e-5));
        }
    }
}

TEST_F(CoordinatesBoundFixture, WithinLimitsFromTimeDerivatives) {
    BindX(LimitSet{2, 1, 3, 10}, 1.5, 0.5, 2);
    const DynLimitTolerances tol{1e-9, 0, 1e-9, 0, 1e-9, 0};
    // The jets hold derivatives in time here, compared directly with V 2, A 1, D 3 and J 10. The
    // order says how far to look: an acceleration of 1.5 at velocity 1 fails at order 2 and passes
    // at order 1. At velocity -1 it is a slowdown under D and passes. A coordinate with velocity 0
    // passes whatever its acceleration and jerk.
    struct Case { double v, a, j; uint32_t order; bool ok; };
    for (Case t : {Case{1.5, 0.5, 2, 3, true}, Case{2.5, 0, 0, 1, false}, Case{1, 1.5, 0, 2, false},
                   Case{1, 1.5, 0, 1, true}, Case{-1, 1.5, 0, 2, true}, Case{-1, -1.5, 0, 2, false},
                   Case{1, -2.5, 0, 2, true}, Case{1, 0, 11, 3, false}, Case{0, 100, 100, 3, true}}) {
        jets.entries[0].jets[0] = CoordinateJet{0, t.v, t.a, t.j};
        EXPECT_EQ(limit->IsWithinLimits(jets, t.order, tol), t.ok) << t.v << " " << t.a << " " << t.j;
    }
    // An unbound Y entry reads the frame's origin motion.
    RtSharedPtr<DynLimit> y = ConstructCoordinatesDynLimit();
    AsCoordinates(y).FindOrAdd({1, 0x21}).entry->limits = {2, 1, 3, 10};
    JetSet frameJets;
    frameJets.frame.vel.v = {0, 3, 0};
    EXPECT_FALSE(y->IsWithinLimits(frameJets, 1, tol));
    frameJets.frame.vel.v = {0, 1.5, 0};
    EXPECT_TRUE(y->IsWithinLimits(frameJets, 1, tol));
    // An entry without a derivative makes the whole check fail, just as it closes the speed range
    // to 0 in the bounds.
    AsCoordinates(y).FindOrAdd({1, 0x44});
    EXPECT_FALSE(y->IsWithinLimits(frameJets, 1, tol));
}

// The three bounds at rest in one pass are the three calls' bounds to the
// bit: entries of the chart, the origin, the rotation and additional axes,
// one whose derivatives are missing (the path stops) at any place; derivatives
// and limits drawn from zeros of both signs, the thresholds, infinities, NaN
// and markers; boxes already narrowed, emptied or NaN.
TEST_F(CoordinatesBoundFixture, BoundsAtRestAreTheThreeCallsToTheBit) {
    // The small values lie near the thresholds below which a derivative is treated as zero, and
    // both signs of zero are there because the comparison is by bits.
    const double values[] = {0.0, -0.0, 1e-13, -1e-11, 1e-10, 0.3, -0.7, 2.5, -40.0, 1e200, -1e-300,
                             INFINITY, -INFINITY, NAN};
    const double limits[] = {0.0, 0.5, 3.0, 1e4, INFINITY, kDefaultMarker, NAN};
    const double starts[] = {-1.23456e99, 1.23456e99, 0.0, -0.0, 1.0, -1.0, NAN, INFINITY};
    const CoordinateId ids[] = {{1, 0x11}, {1, 0x21}, {1, 0x31}, {1, 0x41}, {1, 0x61}, {3, 0}, {3, 1}, {3, 5},
                                {1, 0x44}, {2, 0}};
    std::mt19937 rng(11);
    auto pick = [&rng](const auto& list) { return list[rng() % std::size(list)]; };
    auto fillJet = [&](CoordinateJet& j) { j = {pick(values), pick(values), pick(values), pick(values)}; };
    for (int trial = 0; trial < 4000; ++trial) {
        RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
        CoordinatesDynLimit& k = AsCoordinates(c);
        // In every third trial no chart is added, so the chart codes are read from the origin's
        // motion or the rotation instead.
        if (trial % 3 != 0) {
            ASSERT_EQ(k.AddChart(xyz), S_OK_);
        }
        const int count = 1 + int(rng() % 5);
        for (int e = 0; e < count; ++e) {
            CoordinateEntryResult r = k.FindOrAdd(pick(ids));
            // An id the limit refuses is simply left out; the trial goes on with the entries it
            // has.
            if (r.hr < 0 || !r.entry) continue;
            r.entry->limits = {pick(limits), pick(limits), pick(limits), pick(limits)};
        }
        JetSet j;
        j.entries[0].chart = xyz;
        for (CoordinateJet& x : j.entries[0].jets) fillJet(x);
        j.entries[0].jetCount = 3;
        // Every fifth trial offers no chart jets, so entries bound to the chart find their
        // derivatives missing.
        j.entryCount = trial % 5 == 0 ? 0 : 1;
        j.additionalAxisCount = rng() % 4;
        for (CoordinateJet& x : j.additionalAxes) fillJet(x);
        for (Vec3* v : {&j.originVelocity, &j.originAcceleration, &j.originJerk, &j.angularVelocity,
                        &j.angularAcceleration, &j.angularJerk})
            *v = {pick(values), pick(values), pick(values)};
        LimitBox start;
        for (double* b : {&start.vmin, &start.vmax, &start.amin, &start.amax, &start.jmin, &start.jmax})
            *b = pick(starts);
        // Both routes begin with the same box, since the bounds are narrowed from what they hold
        // and not set anew.
        LimitBox calls = start, pass = start;
        c->GetVelocityBounds(j, calls.vmin, calls.vmax);
        c->GetAccelerationBounds(j, 0.0, calls.amin, calls.amax);
        c->GetJerkBounds(j, 0.0, 0.0, calls.jmin, calls.jmax);
        k.TightenBoundsAtRest(j, pass);
        // memcmp tells 0.0 from -0.0 and accepts equal NaN bits, neither of which == would do.
        ASSERT_EQ(std::memcmp(&calls, &pass, sizeof(LimitBox)), 0) << "trial " << trial;
    }
}


// A memo's bounds at rest and motion point are the plain call's to the bit
// through a run of sets that mostly repeat the last one's derivatives (its
// positions moved, as along a line) and otherwise change one value (zeros
// of either sign, NaN), lose an entry or start from another box; the
// repeated ones are answered from the memo.
TEST_F(CoordinatesBoundFixture, RestMemoAnswersThePlainCall) {
    const double values[] = {0.0, -0.0, 1e-13, -1e-11, 0.3, -0.7, 2.5, -40.0, INFINITY, NAN};
    const CoordinateId ids[] = {{1, 0x11}, {1, 0x21}, {1, 0x31}, {1, 0x41}, {3, 0}, {3, 1}, {1, 0x44}};
    std::mt19937 rng(23);
    auto pick = [&rng](const auto& list) { return list[rng() % std::size(list)]; };
    int answered = 0;
    for (int run = 0; run < 40; ++run) {
        RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
        CoordinatesDynLimit& k = AsCoordinates(c);
        ASSERT_EQ(k.AddChart(xyz), S_OK_);
        const int count = 1 + int(rng() % 5);
        for (int e = 0; e < count; ++e) {
            CoordinateEntryResult r = k.FindOrAdd(pick(ids));
            if (r.hr >= 0 && r.entry) r.entry->limits = {200, 2000, 1500, 20000};
        }
        JetSet j;
        j.entries[0].chart = xyz;
        j.entries[0].jetCount = 3;
        j.entryCount = 1;
        j.additionalAxisCount = 2;
        auto fillJet = [&](CoordinateJet& x) { x = {pick(values), pick(values), pick(values), pick(values)}; };
        for (CoordinateJet& x : j.entries[0].jets) fillJet(x);
        for (CoordinateJet& x : j.additionalAxes) fillJet(x);
        for (Vec3* v : {&j.originVelocity, &j.originAcceleration, &j.originJerk})
            *v = {pick(values), pick(values), pick(values)};
        // Each run has its own limit and its own memo, so a memo is never used with another
        // limit's entries.
        CoordinateRestMemo memo;
        for (int sample = 0; sample < 60; ++sample) {
            SCOPED_TRACE(testing::Message() << "run " << run << " sample " << sample);
            // Positions move in each sample. They do not enter the bounds, so they must not keep
            // the memo from being used.
            for (CoordinateJet& x : j.entries[0].jets) x.pos += 0.25;
            // Values 0 to 4 change something the memo has to notice; 5 to 7 leave the derivatives
            // and the start box alone, so about three samples in eight repeat the last
            // derivatives.
            const uint32_t change = rng() % 8;
            if (change == 0) j.entries[0].jets[rng() % 3].acc = pick(values);
            if (change == 1) j.originJerk.y = pick(values);
            if (change == 2) j.additionalAxes[rng() % 2].vel = pick(values);
            if (change == 3) j.additionalAxisCount = rng() % 3;
            LimitBox start = {-1.23456e99, 1.23456e99, -1.23456e99, 1.23456e99, -1.23456e99, 1.23456e99};
            // The start box differs for this sample only. A memo that looked at derivatives alone
            // would answer here from the wrong box.
            if (change == 4) start.amax = pick(values);
            LimitBox plain = start, memoized = start;
            CoordinateMotionPoint want, got;
            k.TightenBoundsAtRest(j, plain, want);
            // The memo's state is copied first because the call below may overwrite it.
            const bool wasValid = memo.valid;
            const LimitBox before = memo.box;
            const uint32_t found = memo.found;
            k.TightenBoundsAtRest(j, memoized, got, memo);
            // A sample counts as answered only if the memo was valid, nothing was changed and the
            // call left the memo's box and found as they were.
            answered += wasValid && change >= 5 && std::memcmp(&before, &memo.box, sizeof(LimitBox)) == 0 &&
                        found == memo.found;
            ASSERT_EQ(std::memcmp(&plain, &memoized, sizeof(LimitBox)), 0);
            ASSERT_EQ(got.count, want.count);
            ASSERT_EQ(got.held, want.held);
            ASSERT_EQ(got.negativeRange, want.negativeRange);
            for (uint32_t i = 0; i < want.count; ++i) {
                const CoordinateMotionTerm &a = want.terms[i], &b = got.terms[i];
                ASSERT_EQ(a.acceleration, b.acceleration);
                ASSERT_EQ(a.jerked, b.jerked);
                for (const auto member : {&CoordinateMotionTerm::d1, &CoordinateMotionTerm::d2})
                    ASSERT_EQ(std::memcmp(&(a.*member), &(b.*member), sizeof(double)), 0);
                // down and up are compared only where the term limits acceleration, and c2, c3 and
                // jerk only where it limits jerk; the flags themselves were compared just before.
                if (a.acceleration) {
                    ASSERT_EQ(std::memcmp(&a.down, &b.down, sizeof(double)), 0);
                    ASSERT_EQ(std::memcmp(&a.up, &b.up, sizeof(double)), 0);
                }
                if (a.jerked) {
                    ASSERT_EQ(std::memcmp(&a.c2, &b.c2, sizeof(double)), 0);
                    ASSERT_EQ(std::memcmp(&a.c3, &b.c3, sizeof(double)), 0);
                    ASSERT_EQ(std::memcmp(&a.jerk, &b.jerk, sizeof(double)), 0);
                }
            }
        }
    }
    // There are 2400 samples and about 900 with no change. The floor of 500 fails if the memo is
    // hardly ever used, which equal results alone would not show.
    EXPECT_GT(answered, 500);
}

// The largest |acceleration| and |jerk| of a coordinate (derivatives d1, d2,
// d3 along the path) by brute force: the acceleration over the whole box,
// the jerk over the states a motion inside it reaches (speed v and
// acceleration a with v <= vmax - a^2 / (2 jmax), jerk at either bound).
void BruteForcePeaks(double d1, double d2, double d3, const LimitBox& b, double& acc, double& jerk) {
    // The grid has 401 accelerations by 401 speeds from 0 to vmax. The box's jmax must not be
    // zero, since it is a divisor below.
    acc = jerk = 0;
    const int n = 400;
    for (int i = 0; i <= n; ++i) {
        const double a = b.amin + (b.amax - b.amin) * i / n;
        // Bringing the acceleration a back to zero at jmax still gains a^2 / (2 jmax) of speed.
        // With a = 1000 and jmax = 10000 that is 50, so with vmax = 100 only speeds up to 50 are
        // reachable at that acceleration.
        const double top = b.vmax - a * a / (2 * b.jmax);
        for (int k = 0; k <= n; ++k) {
            const double v = b.vmax * k / n;
            acc = std::fmax(acc, std::fabs(d1 * a + d2 * v * v));
            // The speed for the jerk runs up to top, not vmax. If top is negative, no motion
            // inside the box reaches this acceleration and the jerk is not counted.
            const double w = top * k / n;
            for (double j : {b.jmin, b.jmax})
                if (top >= 0) jerk = std::fmax(jerk, std::fabs(d1 * j + 3 * d2 * w * a + d3 * w * w * w));
        }
    }
}

// Running the same path at f times the speed scales velocity by f, acceleration by f^2 and jerk by
// f^3. With f = 0.5 they fall to a half, a quarter and an eighth.
LimitBox Scaled(const LimitBox& b, double f) {
    return {b.vmin * f, b.vmax * f, b.amin * f * f, b.amax * f * f, b.jmin * f * f * f, b.jmax * f * f * f};
}


// Comparing bits keeps 0.0 and -0.0 apart, so two routes that differ only in the sign of zero do
// not pass as equal.
uint64_t ScaleBits(double x) { return std::bit_cast<uint64_t>(x); }

// The scale read from the jets, from a point's terms taken alone and taken
// with the bounds at rest are the same to the bit, and a point keeps the box
// exactly where that scale is 1; the bounds taken with the terms are the
// bounds alone. Where the entries are real axes on a circle and the box is
// finite, the scale is held to brute force: inside the box scaled by it
// every reachable state keeps each entry's acceleration and jerk. Entries of the chart and
// additional axes (some missing: skipped by the scale, the path stopped by
// the bounds), derivatives and limits over zeros of both signs, the
// thresholds, infinities and NaN, boxes of real curves and degenerate ones.
TEST_F(CoordinatesBoundFixture, MotionScaleOfSharedTermsKeepsTheBruteForcePeaks) {
    const double values[] = {0.0, -0.0, 1e-13, -1e-11, 1e-10, 2e-10, 0.3, -0.7, 1.0, -1.0, 0.2, -0.04,
                             2.5, -40.0, 1e200, -1e-300, INFINITY, NAN};
    const double limits[] = {0.0, -0.0, 200, 2000, 20000, 0.5, -3.0, INFINITY, NAN};
    const double speeds[] = {0.0, -0.0, 1e-300, 3.0, 97.5, 100, 1e6, INFINITY, NAN};
    const double accelerations[] = {0.0, -0.0, 1.0, 1000, -1000, 2000, -2500, 1e9, -INFINITY, NAN};
    const double jerks[] = {0.0, -0.0, 10000, -10000, 20000, -40000, 1e12, INFINITY, NAN};
    const CoordinateId ids[] = {{1, 0x11}, {1, 0x21}, {1, 0x31}, {3, 0}, {3, 1}, {3, 5}};
    std::mt19937 rng(23);
    auto pick = [&rng](const auto& list) { return list[rng() % std::size(list)]; };
    int scaled = 0, bruteForced = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
        CoordinatesDynLimit& k = AsCoordinates(c);
        ASSERT_EQ(k.AddChart(xyz), S_OK_);
        const int count = 1 + int(rng() % 5);
        // Mostly the limits of real axes, so that the grid and the roots are reached.
        const bool real = trial % 4 != 0;
        // The entries' ids are drawn at random and may repeat; a repeated id returns the same
        // entry with its limits set again.
        for (int e = 0; e < count; ++e) {
            CoordinateEntryResult r = k.FindOrAdd(pick(ids));
            ASSERT_EQ(r.hr, S_OK_);
            r.entry->limits = real ? LimitSet{200, 2000, 2000, 20000}
                                   : LimitSet{pick(limits), pick(limits), pick(limits), pick(limits)};
        }
        JetSet j;
        j.entries[0].chart = xyz;
        j.entries[0].jetCount = 3;
        j.entryCount = 1;
        j.additionalAxisCount = uint32_t(rng() % 3);
        auto fillJet = [&](CoordinateJet& x) {
            if (real && rng() % 2 == 0) {
                // A circle's coordinate: d1 -sin, d2 -cos / r, d3 sin / r^2.
                const double r = 0.1 + 20.0 * double(rng() % 1000) / 1000, phi = double(rng() % 6283) / 1000;
                x = {0.0, -std::sin(phi), -std::cos(phi) / r, std::sin(phi) / (r * r)};
            } else {
                x = {0.0, pick(values), pick(values), pick(values)};
            }
        };
        for (CoordinateJet& x : j.entries[0].jets) fillJet(x);
        for (CoordinateJet& x : j.additionalAxes) fillJet(x);
        // The derivatives and limits of the entries that can be evaluated are gathered for the
        // brute force. An additional axis beyond the count is left out, because the scale skips it
        // as well.
        std::vector<std::pair<CoordinateJet, LimitSet>> held;
        for (const CoordinateLimitEntry& e : k.Entries()) {
            if (e.boundChart) held.push_back({j.entries[0].jets[e.boundIndex], e.limits});
            if (e.id.kind == 3 && e.id.value < j.additionalAxisCount) held.push_back({j.additionalAxes[e.id.value], e.limits});
        }
        const double vm = pick(speeds), am = pick(accelerations), jm = pick(jerks);
        // About a third of the boxes are drawn freely and may be crossed or hold NaN. The rest
        // start at speed 0 and are symmetric in acceleration and jerk, the shape the brute force
        // needs.
        const bool picked = rng() % 3 == 0;
        const LimitBox box = picked ? LimitBox{pick(speeds), pick(speeds), pick(accelerations),
                                                       pick(accelerations), pick(jerks), pick(jerks)}
                                            : LimitBox{0.0, vm, -std::fabs(am), std::fabs(am), -std::fabs(jm), std::fabs(jm)};
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const double truth = k.MotionScaleOfBox(j, box);
        // Both comparisons are false for NaN, so this also shows that no input, however
        // degenerate, yields a NaN scale.
        ASSERT_TRUE(truth >= 0.0 && truth <= 1.0);
        scaled += truth > 0.0 && truth < 1.0;
        // Brute force visits about 160,000 grid points for each entry, so it stops after 150
        // trials. It needs finite boxes and the limits of real axes.
        bool finite = !picked && bruteForced < 150 && real && std::isfinite(vm) && std::isfinite(am) && std::isfinite(jm) && box.vmin == 0.0;
        // The comparisons also reject infinite and NaN derivatives.
        for (const auto& [q, l] : held)
            finite = finite && std::fabs(q.vel) <= 1e3 && std::fabs(q.acc) <= 1e3 && std::fabs(q.jerk) <= 1e3;
        // A scale of 0 leaves no motion to examine, and a jerk of 0 would be a divisor in the
        // brute force.
        if (finite && truth > 0.0 && vm > 0.0 && jm != 0.0) {
            ++bruteForced;
            for (const auto& [q, l] : held) {
                // Below these a derivative is a line's (no curve term to scale).
                const double d2 = std::fabs(q.acc) > 1e-10 ? q.acc : 0.0;
                const double d3 = std::fabs(q.jerk) > 1e-12 ? q.jerk : 0.0;
                double acc, jerk;
                BruteForcePeaks(q.vel, d2, d3, Scaled(box, truth), acc, jerk);
                // Acceleration is checked only for a coordinate with a second derivative, and jerk
                // for one with a second or third: an entry that runs straight along the path does
                // not lower the scale.
                if (d2 != 0.0) {
                    EXPECT_LE(acc, l.acceleration * (1 + 1e-9)) << q.vel << " " << d2 << " " << d3;
                }
                if (d2 != 0.0 || d3 != 0.0) {
                    EXPECT_LE(jerk, l.jerk * (1 + 1e-9)) << q.vel << " " << d2 << " " << d3;
                }
            }
        }
        CoordinateMotionPoint alone, withBounds;
        // The same jets go through a second route, where the terms are taken once into a point and
        // the scale is computed from the point without the limit.
        k.TakeMotionPoint(j, alone);
        ASSERT_TRUE(alone.held);
        ASSERT_EQ(ScaleBits(CoordinatesDynLimit::MotionScaleOfBox(alone, box)), ScaleBits(truth));
        // KeepsBox answers yes or no from the point and must agree exactly with a scale of 1.
        ASSERT_EQ(CoordinatesDynLimit::KeepsBox(alone, box), truth >= 1.0);
        LimitBox bounds = {-1.23456e99, 1.23456e99, -1.23456e99, 1.23456e99, -1.23456e99, 1.23456e99};
        LimitBox boundsAlone = bounds;
        // The terms are now taken along with the bounds. The overload without a point runs from
        // the same start box, which shows that collecting terms does not alter the bounds.
        k.TightenBoundsAtRest(j, bounds, withBounds);
        k.TightenBoundsAtRest(j, boundsAlone);
        ASSERT_EQ(std::memcmp(&bounds, &boundsAlone, sizeof(LimitBox)), 0);
        ASSERT_EQ(ScaleBits(CoordinatesDynLimit::MotionScaleOfBox(withBounds, box)), ScaleBits(truth));
    }
    EXPECT_GT(scaled, 500);
    // The cap has to be reached exactly; fewer would mean that the conditions above filter out too
    // many trials.
    EXPECT_EQ(bruteForced, 150);
}

// More moving entries than a point holds: it is not held (the scale then
// reads the jets); a line's point holds no terms.
TEST_F(CoordinatesBoundFixture, MotionPointHoldsTheEntriesACurveMoves) {
    RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
    CoordinatesDynLimit& k = AsCoordinates(c);
    ASSERT_EQ(k.AddChart(xyz), S_OK_);
    // Three chart coordinates and eight additional axes make 11 entries.
    for (uint32_t code : {0x11u, 0x21u, 0x31u}) k.FindOrAdd({1, code}).entry->limits = {200, 2000, 2000, 20000};
    for (uint32_t a = 0; a < 8; ++a) k.FindOrAdd({3, a}).entry->limits = {200, 2000, 2000, 20000};
    JetSet j;
    j.entries[0].chart = xyz;
    j.entries[0].jetCount = 3;
    j.entryCount = 1;
    j.additionalAxisCount = 8;
    // With a first derivative only, no entry has a curve term, so the point is held with a count
    // of 0 although all 11 move.
    for (CoordinateJet& x : j.entries[0].jets) x = {0, 0.6, 0, 0};
    for (CoordinateJet& x : j.additionalAxes) x = {0, 0.8, 0, 0};
    CoordinateMotionPoint point;
    k.TakeMotionPoint(j, point);
    EXPECT_TRUE(point.held);
    EXPECT_EQ(point.count, 0u);
    for (CoordinateJet& x : j.entries[0].jets) x.acc = 0.2;
    for (CoordinateJet& x : j.additionalAxes) x.jerk = 0.04;
    // The same point object is filled again, so the call must reset what the last one left. A
    // second derivative on the chart or a third on the axes is enough to make each entry a term,
    // 11 in all.
    k.TakeMotionPoint(j, point);
    EXPECT_TRUE(point.held);
    EXPECT_EQ(point.count, 11u);
    k.FindOrAdd({1, 0x41}).entry->limits = {200, 2000, 2000, 20000};
    k.FindOrAdd({1, 0x51}).entry->limits = {200, 2000, 2000, 20000};
    // The angular acceleration gives the two rotation entries a curve term as well. That makes 13,
    // more than a point can hold, and held turns false instead of terms being dropped in silence.
    j.angularAcceleration = {0.2, 0.2, 0.2};
    k.TakeMotionPoint(j, point);
    EXPECT_FALSE(point.held);
}

// Seeded curve points and boxes: inside the box scaled by the answer every
// reachable state keeps the coordinate's acceleration and jerk; in a
// symmetric box, where the terms' peaks add up, a scale 3 % larger breaks
// one of them (the bound is that close to the peak); a line keeps the box as
// it is.
TEST_F(CoordinatesBoundFixture, MotionScaleKeepsTheTermsInPathSpeedAndAcceleration) {
    const LimitSet l{200, 2000, 2000, 20000};
    std::mt19937 random(186);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int scaled = 0;
    for (int t = 0; t < 40; ++t) {
        const double radius = 1 + 19 * unit(random), angle = 2 * M_PI * unit(random);
        // A circle's x: d1 -sin, d2 -cos / r, d3 sin / r^2.
        const double d1 = -std::sin(angle), d2 = -std::cos(angle) / radius, d3 = std::sin(angle) / (radius * radius);
        // The acceleration bounds are drawn separately, each 100 to 1100 in size; in even trials
        // the lower one is replaced by -amax to make the box symmetric.
        const double amax = 1000 * unit(random) + 100, amin = -1000 * unit(random) - 100;
        const bool symmetric = t % 2 == 0;
        const LimitBox box{0, 20 + 80 * unit(random), symmetric ? -amax : amin, amax, -10000, 10000};
        BindX(l, d1, d2, d3);
        // The scale is taken from the jets that BindX has just filled, so BindX must come first in
        // each round.
        const double f = K().MotionScaleOfBox(jets, box);
        SCOPED_TRACE(testing::Message() << "r " << radius << ", angle " << angle << ", f " << f);
        ASSERT_GT(f, 0.0);
        ASSERT_LE(f, 1.0);
        double acc, jerk;
        // The scaled box must keep the coordinate below its limits at each grid state, with only
        // rounding allowed for.
        BruteForcePeaks(d1, d2, d3, Scaled(box, f), acc, jerk);
        EXPECT_LE(acc, l.acceleration * (1 + 1e-12));
        EXPECT_LE(jerk, l.jerk * (1 + 1e-12));
        // A scale of 1 is the cap and may leave room to spare, and in an uneven box the terms'
        // peaks need not meet. Only the remaining trials can show that the scale is close to the
        // largest one possible.
        if (f < 1 && symmetric) {
            ++scaled;
            BruteForcePeaks(d1, d2, d3, Scaled(box, 1.03 * f), acc, jerk);
            // One broken limit is enough, since the scale is set by whichever of acceleration and
            // jerk is reached first.
            EXPECT_TRUE(acc > l.acceleration || jerk > l.jerk);
        }
    }
    // Without enough scaled trials the closeness check above would have tested next to nothing.
    EXPECT_GT(scaled, 5);
    BindX(l, 0.6, 0, 0);
    // With d1 = 0.6 this box gives velocity 199.8, acceleration 1999.8 and jerk 19999.8, each just
    // under its limit of 200, 2000 and 20000. The result must be exactly 1, not a value rounded
    // slightly below it.
    EXPECT_EQ(K().MotionScaleOfBox(jets, LimitBox{0, 333, -3333, 3333, -33333, 33333}), 1.0);
}

}  // namespace coordinates_dyn_limit_test
}  // namespace
