/*
 * Checks the path from raw axis limits to a search bracket. Two limit records first give the
 * higher limits, and a record with its higher limits is then sorted into a class that keeps just
 * the fields it needs. The later tests build small stops in optional slots, measure how far each
 * ends from a target, and place the slots into the bracket's low, high and spare entries. The
 * bracket points into a slot cache that it does not own, so the cache has to outlive it. Refused
 * input is checked through the code it raises.
 */
#include "axis/planner/transitions/limit_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

// Marks a field that a class lacks in the expected values, and also serves as input in the rows
// about unordered comparisons.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The class values flattened to the six fields of the widest class; fields a
// class lacks are NaN.
struct Flat {
    double v, a, d, j, hd, hj;
};

Flat Flatten(const ClassLimits& c) {
    return std::visit(
        [](const auto& x) -> Flat {
            using T = std::decay_t<decltype(x)>;
            // A symmetric value has no deceleration of its own, so that field becomes NaN instead
            // of a copy of the acceleration. A classifier that picked a neighbouring class would
            // then differ in the values too.
            if constexpr (std::is_same_v<T, SymmetricLimits>) {
                return {x.velocity, x.acceleration, kNaN, x.jerk, kNaN, kNaN};
            } else if constexpr (std::is_same_v<T, LimitsWithHigherDeceleration>) {
                return {x.velocity, x.acceleration, x.deceleration, x.jerk, x.higherDeceleration, kNaN};
            } else if constexpr (std::is_same_v<T, AsymmetricLimits>) {
                return {x.velocity, x.acceleration, x.deceleration, x.jerk, kNaN, kNaN};
            } else {
                // Whatever alternative is not named above lands here, so a new class without all
                // six members stops the build at this line.
                return {x.velocity, x.acceleration, x.deceleration, x.jerk, x.higherDeceleration, x.higherJerk};
            }
        },
        c);
}

// NaN never equals itself, so a plain == would fail for each absent field. Other values are
// compared without tolerance, which the rows one ulp apart rely on.
bool SameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The rows fix the precedence: the jerks decide first, then the two decelerations, and the
// acceleration against the deceleration last. With {7, 2, 5, 10} and {1, 20} the larger jerk 20
// settles the class although 1 is below 5. A NaN in a compared pair counts as if the higher value
// were larger, so it leads to the class that keeps that value.
TEST(ClassifyLimits, EveryClassAndItsBoundaries) {
    struct Case {
        const char* name;
        // Rows list velocity, acceleration, deceleration and jerk here, then deceleration and jerk
        // for the higher limits.
        LimitRecord record;
        HigherLimits higher;
        LimitClass expected;
        Flat values;
    };
    const Case cases[] = {
        {"symmetric: own jerk and deceleration are the higher ones", {7, 2, 2, 10}, {2, 10},
         LimitClass::SymmetricLimits, {7, 2, kNaN, 10, kNaN, kNaN}},
        {"symmetric: own values above the higher ones", {7, 2, 2, 10}, {1, 5}, LimitClass::SymmetricLimits,
         {7, 2, kNaN, 10, kNaN, kNaN}},
        {"higher deceleration strictly larger", {7, 2, 2, 10}, {3, 10}, LimitClass::LimitsWithHigherDeceleration,
         {7, 2, 2, 10, 3, kNaN}},
        {"higher deceleration one ulp larger", {7, 2, 2, 10}, {std::nextafter(2.0, 3.0), 10},
         LimitClass::LimitsWithHigherDeceleration, {7, 2, 2, 10, std::nextafter(2.0, 3.0), kNaN}},
        {"asymmetric: deceleration below the acceleration", {7, 2, 1.5, 10}, {1.5, 10},
         LimitClass::AsymmetricLimits, {7, 2, 1.5, 10, kNaN, kNaN}},
        {"asymmetric: deceleration above the acceleration", {7, 2, 4, 10}, {4, 10}, LimitClass::AsymmetricLimits,
         {7, 2, 4, 10, kNaN, kNaN}},
        {"asymmetric: deceleration one ulp off the acceleration", {7, 2, std::nextafter(2.0, 3.0), 10}, {2, 10},
         LimitClass::AsymmetricLimits, {7, 2, std::nextafter(2.0, 3.0), 10, kNaN, kNaN}},
        {"higher jerk wins whatever the decelerations", {7, 2, 2, 10}, {3, 20},
         LimitClass::LimitsWithHigherDecelerationAndJerk, {7, 2, 2, 10, 3, 20}},
        {"higher jerk with a lower higher deceleration", {7, 2, 5, 10}, {1, 20},
         LimitClass::LimitsWithHigherDecelerationAndJerk, {7, 2, 5, 10, 1, 20}},
        {"higher jerk one ulp larger", {7, 2, 2, 10}, {2, std::nextafter(10.0, 11.0)},
         LimitClass::LimitsWithHigherDecelerationAndJerk, {7, 2, 2, 10, 2, std::nextafter(10.0, 11.0)}},
        {"NaN jerk in the record", {7, 2, 2, kNaN}, {2, 10}, LimitClass::LimitsWithHigherDecelerationAndJerk,
         {7, 2, 2, kNaN, 2, 10}},
        {"NaN higher jerk", {7, 2, 2, 10}, {2, kNaN}, LimitClass::LimitsWithHigherDecelerationAndJerk,
         {7, 2, 2, 10, 2, kNaN}},
        {"NaN deceleration", {7, 2, kNaN, 10}, {2, 10}, LimitClass::LimitsWithHigherDeceleration,
         {7, 2, kNaN, 10, 2, kNaN}},
    };
    for (const Case& c : cases) {
        const ClassLimits got = ClassifyLimits(c.record, c.higher);
        EXPECT_EQ(LimitClassOf(got), c.expected) << c.name;
        // The variant's alternatives must stand in the order of the enumerators. Reordering either
        // one alone breaks this check.
        EXPECT_EQ(got.index(), static_cast<size_t>(c.expected)) << c.name;
        const Flat f = Flatten(got);
        const double gotValues[] = {f.v, f.a, f.d, f.j, f.hd, f.hj};
        const double want[] = {c.values.v, c.values.a, c.values.d, c.values.j, c.values.hd, c.values.hj};
        // The field number in a failure follows the arrays above: 0 velocity, 1 acceleration, 2
        // deceleration, 3 jerk, 4 higher deceleration, 5 higher jerk.
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(SameValue(gotValues[i], want[i])) << c.name << " field " << i;
    }
}

// Deceleration and jerk are chosen independently: own {3, 4} against other {5, 1} gives {5, 4}. A
// NaN in the other record is not larger, so the own value stays. The 9s show that velocity and
// acceleration play no part.
TEST(HigherLimits, TakeTheOtherValueOnlyWhenStrictlyLarger) {
    struct Case {
        LimitRecord own, other;
        HigherLimits expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {9, 9, 5, 6}, {5, 6}},
        {{1, 2, 3, 4}, {9, 9, 1, 1}, {3, 4}},
        {{1, 2, 3, 4}, {9, 9, 3, 4}, {3, 4}},
        {{1, 2, 3, 4}, {9, 9, 5, 1}, {5, 4}},
        {{1, 2, 3, 4}, {9, 9, kNaN, kNaN}, {3, 4}},
    };
    for (const Case& c : cases) {
        const HigherLimits h = MakeHigherLimits(c.own, c.other);
        EXPECT_EQ(h.deceleration, c.expected.deceleration);
        EXPECT_EQ(h.jerk, c.expected.jerk);
    }
    // With the record's own values the higher ones, the record classifies by
    // its deceleration against its acceleration alone.
    const LimitRecord own{3, 2, 2, 5};
    EXPECT_EQ(LimitClassOf(ClassifyLimits(own, MakeHigherLimits(own, own))), LimitClass::SymmetricLimits);
    // Its jerk 2 is below the 5 of the other record, so the higher jerk becomes 5 and decides the
    // class. The other way round, 1 and 2 do not exceed 2 and 5, and the record stays symmetric.
    const LimitRecord gentle{3, 2, 1, 2};
    EXPECT_EQ(LimitClassOf(ClassifyLimits(gentle, MakeHigherLimits(gentle, own))),
              LimitClass::LimitsWithHigherDecelerationAndJerk);
    EXPECT_EQ(LimitClassOf(ClassifyLimits(own, MakeHigherLimits(own, gentle))), LimitClass::SymmetricLimits);
}

// A stop in a slot: the start knot, then a knot at rest at `end`.
void FillStop(StopSlot& slot, const ExtendedPosition& start, const ExtendedPosition& end) {
    // Emplacing replaces any stop the slot held, so a slot can be filled again.
    slot.emplace();
    slot->Reset(KnotSample{start, 1.0, 0.0});
    TrajectoryKnot rest;
    rest.position = end;
    rest.time = 1.0;
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(slot->View().Push(rest));
}

// Sets both parts as given, without normalising them; the value is millions * 1e6 + remainder.
ExtendedPosition Position(int64_t millions, double remainder) {
    ExtendedPosition p;
    p.millions = millions;
    p.remainder = remainder;
    return p;
}

TEST(StopResidual, IsTheTargetMinusTheStopsEndWithoutLosingTheSmallParts) {
    struct Case {
        ExtendedPosition target, end;
    };
    // In the third row the positions are near 1e18, where neighbouring doubles lie 128 apart.
    // Converting each to double before subtracting would lose the true difference of 500000.375,
    // so the parts have to be subtracted first.
    const Case cases[] = {
        {Position(0, 10.0), Position(0, 4.0)},
        {Position(0, 4.0), Position(0, 10.0)},
        {Position(1000000000000, 0.25), Position(999999999999, 499999.875)},
        {Position(-5, -0.5), Position(-5, -0.5)},
        {Position(7, 1e-9), Position(7, 0.0)},
    };
    for (const Case& c : cases) {
        StopSlot slot;
        FillStop(slot, Position(0, 0.0), c.end);
        const double r = StopResidual(c.target, slot);
        const Quad truth = Exact(c.target) - Exact(c.end);
        // The absolute term covers the row whose target equals the end: the truth is 0 there and
        // the relative term vanishes.
        EXPECT_LE(Abs(static_cast<Quad>(r) - truth), 1e-12 * std::fabs(static_cast<double>(truth)) + 1e-15)
            << static_cast<double>(truth);
    }
    StopSlot empty;
    EXPECT_EQ(RaisedCode([&] { (void)StopResidual(Position(0, 1.0), empty); }), FatalErrorCode(kFatalAbsentValue));
}

struct Slots {
    StopSlotCache cache;
    ExtendedPosition target = Position(3, 100.0);

    // Slot i's stop ends `short_` units before the target.
    void Fill(uint32_t i, double short_) {
        // A positive distance leaves a positive residual and a negative one passes the target.
        // With the target at 3000100, 2.5 ends the stop at 3000097.5 and -0.75 at 3000100.75.
        ExtendedPosition end = target;
        end.AddDouble(-short_);
        FillStop(cache.slots[i], Position(3, 0.0), end);
    }
};

// Entries 0, 1 and 2 always start as low, high and spare, whichever slots the roles name. For {2,
// 0, 1} entry 0 points at slot 2, entry 1 at slot 0 and entry 2 at slot 1.
TEST(InitSearchBracket, TakesTheRolesSlotsAndResidualsIntoFixedEntries) {
    // Every assignment of the three roles to the three slots.
    const uint32_t perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& p : perms) {
        Slots s;
        s.Fill(p[0], 2.5);    // low: ends short
        s.Fill(p[1], -0.75);  // high: passes the target
        StopSlotRoles roles{&s.cache, p[0], p[1], p[2]};
        SearchBracket b;
        InitSearchBracket(b, 0.25, 0.5, roles, s.target);
        EXPECT_EQ(b.entries, b.entry);
        EXPECT_EQ(b.low, 0u);
        EXPECT_EQ(b.high, 1u);
        EXPECT_EQ(b.spare, 2u);
        EXPECT_EQ(b.Low().x, 0.25);
        EXPECT_EQ(b.Low().stop, &s.cache.slots[p[0]]);
        EXPECT_DOUBLE_EQ(b.Low().residual, 2.5);
        EXPECT_EQ(b.High().x, 0.5);
        EXPECT_EQ(b.High().stop, &s.cache.slots[p[1]]);
        EXPECT_DOUBLE_EQ(b.High().residual, -0.75);
        // The spare slot is empty here, and its entry waits for the first step.
        EXPECT_EQ(b.Spare().stop, &s.cache.slots[p[2]]);
        EXPECT_FALSE(b.Spare().stop->has_value());
        EXPECT_EQ(b.Spare().x, 0.0);
        EXPECT_EQ(b.Spare().residual, 0.0);
        // Residuals of opposite sign mean that the target lies between the two stops' ends.
        EXPECT_NE(std::signbit(b.Low().residual), std::signbit(b.High().residual));
    }
}

TEST(InitSearchBracket, AnEngagedSpareIsTakenAsItIsAndAReachedTargetGivesResidualZero) {
    Slots s;
    s.Fill(0, 0.0);
    s.Fill(1, -1.0);
    s.Fill(2, 5.0);
    SearchBracket b;
    InitSearchBracket(b, -1.0, 1.0, StopSlotRoles{&s.cache, 0, 1, 2}, s.target);
    EXPECT_EQ(b.Low().residual, 0.0);
    // The stop in the spare slot ends 5 units short, yet its residual is not computed: the entry
    // starts at 0 even when the slot is filled.
    EXPECT_EQ(b.Spare().residual, 0.0);
    EXPECT_TRUE(b.Spare().stop->has_value());
}

TEST(InitSearchBracket, RefusesEmptyEndSlotsAndRolesThatAreNoPermutation) {
    const uint32_t absent = FatalErrorCode(kFatalAbsentValue);
    const uint32_t outside = FatalErrorCode(kFatalIndexOutOfBounds);
    struct Case {
        bool fillLow, fillHigh;
        StopSlotRoles roles;
        uint32_t code;
    };
    Slots s;
    // An empty low or high slot raises the absent-value code. Repeated roles, an index of 3 or
    // more and a null cache raise the out-of-bounds code even though the end slots were filled
    // where possible.
    const Case cases[] = {
        {false, true, {&s.cache, 0, 1, 2}, absent},
        {true, false, {&s.cache, 0, 1, 2}, absent},
        {true, true, {&s.cache, 0, 0, 2}, outside},
        {true, true, {&s.cache, 0, 1, 1}, outside},
        {true, true, {&s.cache, 2, 1, 2}, outside},
        {true, true, {&s.cache, 0, 1, 3}, outside},
        {true, true, {&s.cache, 7, 1, 2}, outside},
        {true, true, {nullptr, 0, 1, 2}, outside},
    };
    for (const Case& c : cases) {
        // The slots are shared by the rows, so a stop left from the row before would hide an empty
        // end.
        for (auto& slot : s.cache.slots) slot.reset();
        // The cache has three slots; without the range test the row with role 7 would write
        // outside it while preparing the case.
        if (c.fillLow && c.roles.low < 3) s.Fill(c.roles.low, 1.0);
        if (c.fillHigh && c.roles.high < 3) s.Fill(c.roles.high, -1.0);
        SearchBracket b;
        b.entry[0].x = 42.0;
        EXPECT_EQ(RaisedCode([&] { InitSearchBracket(b, 0.0, 1.0, c.roles, s.target); }), c.code)
            << c.roles.low << c.roles.high << c.roles.spare;
        EXPECT_EQ(b.entry[0].x, 42.0);  // a refused bracket is left as it was
    }
    SearchBracket b;
    EXPECT_EQ(RaisedCode([&] { (void)b.At(3); }), outside);
}

// The bracket holds a pointer to its own entry array. A memberwise copy would keep pointing into
// the original, and a step on the copy would then change both.
TEST(SearchBracket, ACopyReadsItsOwnEntriesAndSharesTheSlots) {
    Slots s;
    s.Fill(0, 1.0);
    s.Fill(1, -2.0);
    SearchBracket original;
    InitSearchBracket(original, 0.0, 1.0, StopSlotRoles{&s.cache, 0, 1, 2}, s.target);

    SearchBracket copy(original);
    EXPECT_EQ(copy.entries, copy.entry);
    EXPECT_EQ(copy.Low().stop, original.Low().stop);
    // Stepping the copy: write the spare and swap it with the upper end.
    copy.Spare().x = 0.5;
    copy.Spare().residual = -0.5;
    // Only the indices move: high becomes 2 and spare becomes 1, so the former upper end is the
    // next entry to be overwritten.
    std::swap(copy.spare, copy.high);
    EXPECT_EQ(copy.High().x, 0.5);
    EXPECT_EQ(original.High().x, 1.0);
    EXPECT_EQ(original.Spare().x, 0.0);
    EXPECT_EQ(original.high, 1u);

    SearchBracket assigned;
    assigned = copy;
    EXPECT_EQ(assigned.entries, assigned.entry);
    EXPECT_EQ(assigned.High().x, 0.5);
    EXPECT_EQ(assigned.Low().x, 0.0);
    const SearchBracket& same = assigned;
    assigned = same;  // self-assignment keeps everything
    EXPECT_EQ(assigned.entries, assigned.entry);
    EXPECT_EQ(assigned.High().residual, -0.5);
}

}  // namespace
