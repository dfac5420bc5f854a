/*
 * Checks that the views of one pose on several charts agree after a set is filled from a motion
 * state, from a single view or from another set. StateSet views hold positions with their
 * derivatives, PositionSet views hold positions, and both carry additional axes beside the views.
 * The fixture builds a reference of each kind on the same two chart objects; a test updates an
 * empty local set against it, which brings in the views, and may then update that set again or
 * convert it back. Refusals are told apart by two codes, and the tests also check that a refused
 * call adds no view.
 */
#include "coordinated/group/state_set.h"

#include <cmath>

#include <gtest/gtest.h>

#include "coordinated/segments/segments_test_support.h"

namespace {
namespace state_set_test {

using segments_test::Descriptor;
using segments_test::MakeState;

// Expected wherever a chart with more than six coordinates is offered, directly or through a
// reference set.
constexpr HRESULT kMismatch = Hr(0x9811814Au);
// Expected in two cases: a full set has no place for a further chart, and a motion state is asked
// for on a chart the set has no view of.
constexpr HRESULT kNoView = Hr(0x98118F48u);

// Overrides nothing but the type; the coordinates come from the InitChart call in SevenDof.
class SevenDofChart final : public CMcsChart {
public:
    McsChartType GetChartType() const override { return kMcsChartLocal; }
};

// Seven coordinates are one more than a view takes, so this is the smallest chart that must be
// refused.
RtSharedPtr<CMcsChart> SevenDof() {
    RtSharedPtr<SevenDofChart> chart = MakeSharedInPlace<SevenDofChart>();
    static const uint16_t codes[7] = {0x11, 0x21, 0x31, 0x44, 0x54, 0x64, 0x71};
    chart->InitChart(codes, 7);
    return RtSharedPtr<CMcsChart>(chart);
}

// A reference set with zero views on XYZ and XYZC.
class StateSets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(MakeStateSetEntry(reference.entries[0], RtSharedPtr<CMcsChart>(xyz)), S_OK_);
        ASSERT_EQ(MakeStateSetEntry(reference.entries[1], RtSharedPtr<CMcsChart>(xyzc)), S_OK_);
        reference.entryCount = 2;
        // Filled by hand with the values left at their defaults. valueCount has to match the
        // chart: 3 coordinates for XYZ, 4 for XYZC.
        positions.entries[0].chart = xyz;
        positions.entries[0].valueCount = 3;
        positions.entries[1].chart = xyzc;
        positions.entries[1].valueCount = 4;
        positions.entryCount = 2;
    }
    // Both reference sets share these chart objects, so comparing pointers shows whether a view
    // took the reference's chart or the state's own.
    RtSharedPtr<CMcsChart> xyz = Descriptor(kMcsChartXYZ).chart;
    RtSharedPtr<CMcsChart> xyzc = Descriptor(kMcsChartXYZC).chart;
    StateSet reference;
    PositionSet positions;
};

// The state has three coordinates and one additional axis: 7 and its velocity 0.25 must land in
// axes[0], not in the fourth coordinate of the XYZC view, which stays 0 because the pose is not
// turned.
TEST_F(StateSets, EmptySetTakesTheReferenceViewsFirst) {
    // A state on another XYZ chart object: matched by type.
    const CMotionState state = MakeState(Descriptor(kMcsChartXYZ, 1), {1, 2, 3, 7}, {0.5, -1, 2, 0.25});
    StateSet set;
    ASSERT_EQ(UpdateStateSetFromMotionState(set, state, reference), S_OK_);
    ASSERT_EQ(set.entryCount, 2u);
    EXPECT_EQ(set.entries[0].chart.Get(), xyz.Get());
    EXPECT_EQ(set.entries[1].chart.Get(), xyzc.Get());
    ASSERT_EQ(set.entries[1].jetCount, 4u);
    for (int i = 0; i < 3; ++i) {
        // Compared exactly, since this view has the state's own chart type; the XYZC view is
        // derived and gets a tolerance.
        EXPECT_EQ(set.entries[0].jets[i].pos, state.position[i]);
        EXPECT_NEAR(set.entries[1].jets[i].pos, state.position[i], 1e-12);
        EXPECT_NEAR(set.entries[1].jets[i].vel, state.velocity[i], 1e-12);
    }
    EXPECT_NEAR(set.entries[1].jets[3].pos, 0.0, 1e-12);
    ASSERT_EQ(set.axisCount, 1u);
    EXPECT_EQ(set.axes[0].pos, 7.0);
    EXPECT_EQ(set.axes[0].vel, 0.25);
    EXPECT_EQ(set.frame.pose.t.z, 3.0);
}

// The first update brings in the two views at the origin. The second state, on XYC, matches
// neither, so both must follow from its pose: XYZ gets x 4 and y 5, while the turn of 0.5 and its
// rate 0.1 show up as the fourth coordinate of XYZC.
TEST_F(StateSets, StateOnAnUnmatchedChartUpdatesFrameAndEveryView) {
    StateSet set;
    ASSERT_EQ(UpdateStateSetFromMotionState(set, MakeState(Descriptor(kMcsChartXYZ), {0, 0, 0}), reference), S_OK_);
    const CMotionState turned = MakeState(Descriptor(kMcsChartXYC), {4, 5, 0.5}, {1, 0, 0.1});
    ASSERT_EQ(UpdateStateSetFromMotionState(set, turned, reference), S_OK_);
    EXPECT_EQ(set.frame.pose.t.x, 4.0);
    EXPECT_NEAR(set.entries[0].jets[0].pos, 4.0, 1e-12);
    EXPECT_NEAR(set.entries[0].jets[1].pos, 5.0, 1e-12);
    EXPECT_NEAR(set.entries[0].jets[0].vel, 1.0, 1e-12);
    EXPECT_NEAR(set.entries[1].jets[3].pos, 0.5, 1e-12);
    EXPECT_NEAR(set.entries[1].jets[3].vel, 0.1, 1e-12);
}

TEST_F(StateSets, AgainstItselfEachViewStaysNearItsPreviousPositions) {
    StateSet set;
    const CMotionState state = MakeState(Descriptor(kMcsChartXYZC), {1, 0, 0, 0.1 + 2 * segments_test::kPi});
    ASSERT_EQ(UpdateStateSetFromMotionState(set, state, reference), S_OK_);
    // The frame is the same for C = 0.1 and 0.1 + 2 pi.
    ASSERT_EQ(ResolveOtherStateSetEntries(set, set, nullptr), S_OK_);
    // The pose alone would also allow 0.1. With the set as its own reference, the solution nearest
    // the previous value wins, so C stays at about 6.383.
    EXPECT_NEAR(set.entries[1].jets[3].pos, 0.1 + 2 * segments_test::kPi, 1e-12);
}

TEST_F(StateSets, ChartsBeyondSixCoordinatesAndAFourthViewAreRefused) {
    StateSetEntry entry;
    EXPECT_EQ(MakeStateSetEntry(entry, SevenDof()), kMismatch);
    EXPECT_FALSE(entry.chart);
    PositionSetEntry positionEntry;
    EXPECT_EQ(MakePositionSetEntry(positionEntry, SevenDof()), kMismatch);

    StateSet wide;
    // The chart is put in directly because MakeStateSetEntry refuses it; this way the update
    // itself meets the wide chart.
    wide.entries[0].chart = SevenDof();
    wide.entryCount = 1;
    StateSet set;
    EXPECT_EQ(UpdateStateSetFromMotionState(set, MakeState(Descriptor(kMcsChartXYZ), {1, 2, 3}), wide), kMismatch);
    // The refusal must leave the empty set without views, not half filled.
    EXPECT_EQ(set.entryCount, 0u);
    PositionSet widePositions;
    widePositions.entries[0].chart = SevenDof();
    widePositions.entryCount = 1;
    PositionSet p;
    EXPECT_EQ(UpdatePositionSetFromMotionState(p, MakeState(Descriptor(kMcsChartXYZ), {1, 2, 3}), widePositions),
              kMismatch);

    // Three views and one on a fourth chart.
    StateSet full;
    for (uint32_t type : {kMcsChartXYZ, kMcsChartXYZC, kMcsChartXYC}) {
        ASSERT_EQ(MakeStateSetEntry(full.entries[full.entryCount], Descriptor(type).chart), S_OK_);
        ++full.entryCount;
    }
    // Making the view succeeds, as XYZA is a valid chart; the refusal has to come from the set,
    // whose three views are all on other charts.
    StateSetEntry fourth;
    ASSERT_EQ(MakeStateSetEntry(fourth, Descriptor(kMcsChartXYZA).chart), S_OK_);
    EXPECT_EQ(SetStateSetFromChartEntry(full, fourth, full), kNoView);
    EXPECT_EQ(full.entryCount, 3u);
}

TEST_F(StateSets, FromOneChartViewAndBackToAMotionState) {
    StateSet set;
    ASSERT_EQ(UpdateStateSetFromMotionState(set, MakeState(Descriptor(kMcsChartXYZ), {0, 0, 0}), reference), S_OK_);
    StateSetEntry actual;
    ASSERT_EQ(MakeStateSetEntry(actual, RtSharedPtr<CMcsChart>(xyzc)), S_OK_);
    // One jet per XYZC coordinate, position first and velocity second; jets + 4 is one past the
    // last.
    const CoordinateJet jets[4] = {{1, 0.5, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0.25, 0.1, 0, 0}};
    AssignCoordinateJets(actual, jets, jets + 4);
    ASSERT_EQ(SetStateSetFromChartEntry(set, actual, set), S_OK_);
    // The set was at the origin, so z = 3 and the x velocity 0.5 can reach the XYZ view only from
    // the XYZC one.
    EXPECT_NEAR(set.entries[0].jets[2].pos, 3.0, 1e-12);
    EXPECT_NEAR(set.entries[0].jets[0].vel, 0.5, 1e-12);

    CMotionState back;
    ASSERT_EQ(StateSetToMotionState(set, back, Descriptor(kMcsChartXYZC)), S_OK_);
    ASSERT_EQ(back.position.Count(), 4u);
    // Exact, because the set holds a view on this chart and its values come back unchanged.
    EXPECT_EQ(back.position[3], 0.25);
    EXPECT_EQ(back.velocity[3], 0.1);
    EXPECT_NEAR(back.frame.pose.t.y, 2.0, 1e-12);
    // A chart without a view is refused, even though the set knows the pose.
    EXPECT_EQ(StateSetToMotionState(set, back, Descriptor(kMcsChartXYZA)), kNoView);
}

TEST_F(StateSets, PathJobFormTakesViewsFromPositions) {
    StateSet set;
    const CMotionState state = MakeState(Descriptor(kMcsChartXYZ), {1, 2, 3}, {1, 0, 0});
    ASSERT_EQ(UpdateStateSetFromMotionStateAndPositions(set, state, positions), S_OK_);
    ASSERT_EQ(set.entryCount, 2u);
    EXPECT_NEAR(set.entries[1].jets[0].pos, 1.0, 1e-12);
    EXPECT_NEAR(set.entries[1].jets[0].vel, 1.0, 1e-12);
    // Without views in the reference: one view on the state's chart.
    StateSet single;
    // With no views to take from the reference, the state's own chart object is used, hence the
    // pointer comparison below.
    ASSERT_EQ(UpdateStateSetFromMotionStateAndPositions(single, state, PositionSet()), S_OK_);
    ASSERT_EQ(single.entryCount, 1u);
    EXPECT_EQ(single.entries[0].chart.Get(), state.descriptor.chart.Get());
}

TEST_F(StateSets, PositionSetsFromMotionStatesAndStateSets) {
    PositionSet set;
    // Five values on XYZ with two additional axes: 1, 2, 3 are coordinates, 8 and 9 go to
    // additionalValues.
    const CMotionState state = MakeState(StateDescriptor{xyz, 2, {}}, {1, 2, 3, 8, 9});
    ASSERT_EQ(UpdatePositionSetFromMotionState(set, state, positions), S_OK_);
    ASSERT_EQ(set.entryCount, 2u);
    EXPECT_EQ(set.entries[0].values[1], 2.0);
    EXPECT_NEAR(set.entries[1].values[2], 3.0, 1e-12);
    ASSERT_EQ(set.additionalCount, 2u);
    EXPECT_EQ(set.additionalValues[1], 9.0);

    StateSet states;
    MakeStateSetFromPositionSet(states, set);
    EXPECT_EQ(states.entryCount, 2u);
    EXPECT_EQ(states.entries[1].jets[2].pos, set.entries[1].values[2]);
    EXPECT_EQ(states.axes[0].pos, 8.0);

    // Changed in the state set alone, so finding these values in a position set later proves that
    // the context was copied along with the positions.
    states.entries[0].context.working.turns[0] = 3;
    states.entries[0].context.options[0] = 1;
    PositionSet same;
    // `same` starts with both views in place, whereas `fewer` below has one and must gain the
    // second from the state set.
    AssignPositionSet(same, set);
    AssignPositionSetFromStateSet(same, states);
    EXPECT_EQ(same.entries[0].context.working.turns[0], 3);
    PositionSet fewer;
    fewer.entries[0].chart = xyz;
    fewer.entryCount = 1;
    AssignPositionSetFromStateSet(fewer, states);
    EXPECT_EQ(fewer.entryCount, 2u);
    EXPECT_EQ(fewer.entries[0].context.options[0], 1);
    EXPECT_EQ(fewer.entries[0].values[2], 3.0);
}

}  // namespace state_set_test
}  // namespace
