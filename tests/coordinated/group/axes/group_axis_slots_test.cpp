// Membership of the group's axis slots, the hand-over between group and
// axis setpoints, the axes' limits for the planner, and the user override.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "coordinated/group/group_test_support.h"

namespace {

using namespace group_test;

// GroupWorld is a base, so each test gets a fresh group and can use the world's helpers by their
// bare names.
class GroupAxisSlotsTest : public ::testing::Test, public GroupWorld {
protected:
    // length goes in as the buffer's size in bytes and comes back as the bytes written, hence the
    // division by 4: two slots give 8 bytes and two ids. A free slot reads as 0.
    std::vector<uint32_t> McsList() {
        uint32_t ids[16] = {};
        uint32_t length = sizeof ids;
        EXPECT_EQ(group->GetObjPara(kPidMcsAxes, &length, ids, 0), S_OK_);
        return std::vector<uint32_t>(ids, ids + length / 4);
    }
};

// The pair {1, 513} names slot 1 and {1, 512} slot 0. The refusals in the middle must leave the
// slots as they were, because the later steps build on them.
TEST_F(GroupAxisSlotsTest, MembershipByIdentification) {
    ASSERT_EQ(ToOp(), S_OK_);
    FakeMemberAxis& a = AddFakeAxis(0x05020001, "AxisA");
    FakeMemberAxis& b = AddFakeAxis(0x05020002, "AxisB");
    FakeMemberAxis& foreign = AddFakeAxis(0x05020003, "AxisF");
    // An axis of another instance gets the same answer as an object that does not exist.
    foreign.cyclic.instance = kOtherInstanceOid;

    // Sent as a full command so that its feedback can be inspected; the AddAxis calls below look
    // at the result code alone.
    TestRequesterCommand* add = Command(114, 24);
    add->SetPayload(GroupAddAxisPayload{{1, 513}, a.oid, 0});
    EXPECT_EQ(Met(add), 0);
    ASSERT_EQ(add->feedback.size(), 1u);
    EXPECT_EQ(add->StateOf(0), kCommandDone);
    EXPECT_EQ(Core().Axes().Slot(1).axisId, a.oid);
    EXPECT_EQ(McsList(), (std::vector<uint32_t>{0, a.oid}));
    EXPECT_STREQ(Core().Axes().Slot(1).name, "AxisA");
    EXPECT_EQ(AddAxis(a.oid, 1, 513), 0);  // the same again
    // An axis already bound to slot 1 cannot take slot 0 as well.
    EXPECT_EQ(AddAxis(a.oid, 1, 512), int32_t(0x98114062u));
    // The slot is held by another axis, which gives a code of its own.
    EXPECT_EQ(AddAxis(b.oid, 1, 513), int32_t(0x98118141u));
    EXPECT_EQ(AddAxis(b.oid, 1, 600), int32_t(0x98118153u));
    EXPECT_EQ(AddAxis(b.oid, 1, 0), int32_t(0x98118153u));
    EXPECT_EQ(AddAxis(b.oid, 1, 518), int32_t(0x98118153u));
    EXPECT_EQ(AddAxis(b.oid, 2, 0), int32_t(0x98118153u));  // no ACS without a transformation
    EXPECT_EQ(AddAxis(foreign.oid, 1, 512), int32_t(0x98114040u));
    EXPECT_EQ(AddAxis(0x05020777, 1, 512), int32_t(0x98114040u));  // no such object
    // The DOF code of the first coordinate names the slot too.
    const int32_t code = Core().Axes().Slot(0).value;
    EXPECT_EQ(AddAxis(b.oid, 1, code), 0);
    EXPECT_EQ(Core().Axes().Slot(0).axisId, b.oid);
    // Binding does not touch the status at once; the count follows with the next cycle.
    EXPECT_EQ(Core().Status().axisCount, 0u);
    Cycle();
    EXPECT_EQ(Core().Status().axisCount, 2u);

    // RemoveAxis of a free slot, of a bound one.
    ASSERT_EQ(Simple(112, 16), 0);  // payload {0, 0}: no such slot
    TestRequesterCommand* remove = Command(112, 16);
    remove->SetPayload(IdentInGroup{1, 513});
    EXPECT_EQ(Met(remove), 0);
    EXPECT_EQ(remove->StateOf(0), kCommandDone);
    EXPECT_EQ(Core().Axes().Slot(1).axisId, 0u);
    EXPECT_EQ(McsList(), (std::vector<uint32_t>{b.oid, 0}));
    // Freeing a slot that is already free counts as done and carries no error.
    TestRequesterCommand* again = Command(112, 16);
    again->SetPayload(IdentInGroup{1, 513});
    EXPECT_EQ(Met(again), 0);
    ASSERT_EQ(again->feedback.size(), 1u);
    EXPECT_EQ(again->StateOf(0), kCommandDone);
    EXPECT_EQ(again->ErrorOf(0), 0);
    // Enable with a slot free: refused by the activation, still Disabled.
    EXPECT_EQ(Simple(36), int32_t(0x98118142u));
    EXPECT_EQ(Reported(), kReportedDisabled);
    EXPECT_FALSE(Core().PlanningActive());
    // The same axis to its own slot again while an axis is in error: taken,
    // and the member error posted.
    b.link->stateOverride = kAxisStateErrorStop;
    EXPECT_EQ(AddAxis(b.oid, 1, 512), 0);
    EXPECT_EQ(Core().GroupErrorId(), int32_t(0x981142A0u));
}

// Covers three phases: enabled and standing, where single axes can neither join nor leave; moving,
// where ungrouping is refused too; and standing again, where ungrouping works and disables the
// group.
TEST_F(GroupAxisSlotsTest, MembershipChangesOnlyWhileDisabled) {
    RecordingPlanning planning;
    Core().SetPlanning(&planning);
    ASSERT_EQ(ToOp(), S_OK_);
    FakeMemberAxis& a = AddFakeAxis(0x05020001, "AxisA");
    FakeMemberAxis& b = AddFakeAxis(0x05020002, "AxisB");
    FakeMemberAxis& c = AddFakeAxis(0x05020003, "AxisC");
    ASSERT_EQ(AddAxis(a.oid, 1, 512), 0);
    ASSERT_EQ(AddAxis(b.oid, 1, 513), 0);
    ASSERT_EQ(Simple(36), 0);
    EXPECT_EQ(planning.starts, 1);
    EXPECT_EQ(AddAxis(c.oid, 1, 512), int32_t(0x9811813Eu));
    TestRequesterCommand* remove = Command(112, 16);
    remove->SetPayload(IdentInGroup{1, 512});
    EXPECT_EQ(Met(remove), int32_t(0x9811813Eu));
    planning.pending = true;
    // The reported state follows the planner's pending flag when the state machine is updated, not
    // when the flag is set.
    Core().StateMachine().Update();
    EXPECT_EQ(Reported(), kReportedMoving);
    EXPECT_EQ(Simple(113), int32_t(0x9811813Eu));
    // The refused commands left both axes bound.
    EXPECT_EQ(Core().Axes().BoundCount(), 2u);
    // Standby: all axes leave and the group is disabled.
    planning.pending = false;
    Core().StateMachine().Update();
    TestRequesterCommand* ungroup = Command(113, 16);
    EXPECT_EQ(Met(ungroup), 0);
    EXPECT_EQ(ungroup->StateOf(0), kCommandDone);
    EXPECT_EQ(Core().Axes().BoundCount(), 0u);
    EXPECT_EQ(Reported(), kReportedDisabled);
    EXPECT_EQ(McsList(), (std::vector<uint32_t>{0, 0}));
    EXPECT_FALSE(a.link->drivenByGroup);
    // The planner is a local of this test while the group lives in the fixture, so it has to be
    // detached before it goes out of scope.
    Core().SetPlanning(nullptr);
}

// Enabling checks the states of all axes before it joins the first one, so a bad second axis must
// leave no join job on the good first axis.
TEST_F(GroupAxisSlotsTest, AnAxisThatCannotBeTakenOverSwitchesNothing) {
    ASSERT_EQ(ToOp(), S_OK_);
    FakeMemberAxis& a = AddFakeAxis(0x05020001, "AxisA");
    FakeMemberAxis& b = AddFakeAxis(0x05020002, "AxisB");
    ASSERT_EQ(AddAxis(a.oid, 1, 512), 0);
    ASSERT_EQ(AddAxis(b.oid, 1, 513), 0);
    // The same world serves all the rounds, so each refusal must also leave the group fit for the
    // next attempt.
    for (int state : {0, 3, 4, 5, 8, 10, 14}) {
        b.link->stateOverride = state;
        EXPECT_EQ(Simple(36), int32_t(0x98118151u)) << state;
        EXPECT_EQ(a.link->Count(kJobJoinMotionGroup), 0u);
        EXPECT_TRUE(Core().Axes().Slot(0).following);
    }
    // A take-over the axis refuses: reported, and the axis followed again.
    b.link->stateOverride = -1;
    b.link->takeOverError = int32_t(0x98110444u);
    EXPECT_EQ(Simple(36), int32_t(0x98110444u));
    EXPECT_TRUE(Core().Axes().Slot(1).following);
    EXPECT_EQ(Reported(), kReportedDisabled);
    // Without a transformation no setpoint source can be chosen.
    TestRequesterCommand* source = Command(41, 16, 0);
    source->SetPayload(uint16_t(2));
    EXPECT_EQ(Met(source), int32_t(0x9811813Eu));
    TestRequesterCommand* bad = Command(41, 16, 0);
    bad->SetPayload(uint16_t(7));
    EXPECT_EQ(Met(bad), int32_t(0x98118148u));
}

// The counterpart of the refused states above; 6, 7 and 9 appear in neither list. A plain TEST
// with its own world per state is used because a successful enable changes the group for the
// following round.
TEST(GroupAxisSlots, AxesStandingOrDisabledAreTakenOver) {
    for (int state : {1, 2, 11, 12, 13}) {
        GroupWorld world;
        world.ToOp();
        FakeMemberAxis& x = world.AddFakeAxis(0x05020001, "AxisX");
        FakeMemberAxis& y = world.AddFakeAxis(0x05020002, "AxisY");
        y.link->stateOverride = state;
        ASSERT_EQ(world.AddAxis(x.oid, 1, 512), 0);
        ASSERT_EQ(world.AddAxis(y.oid, 1, 513), 0);
        EXPECT_EQ(world.Simple(36), 0) << state;
        EXPECT_EQ(y.link->Count(kJobJoinMotionGroup), 1u);
        // The join job carries the index of the slot, which is 1 for 513.
        EXPECT_EQ(y.link->jobs.back().slot, 1);
    }
}

// The list is written in PREOP and resolved on the way to OP. The second id belongs to no object:
// its slot stays, reads 0, and does not stop the start.
TEST_F(GroupAxisSlotsTest, ConfiguredAxesAreBoundAtStartAndMissingOnesDropped) {
    FakeMemberAxis& a = AddFakeAxis(0x05020001, "AxisA");
    ToPreop();
    const uint32_t ids[2] = {a.oid, 0x05020999};
    ASSERT_EQ(group->SetObjPara(kPidMcsAxes, sizeof ids, ids, 0), S_OK_);
    ASSERT_EQ(ToOp(), S_OK_);
    EXPECT_EQ(Core().Axes().Slot(0).axisId, a.oid);
    EXPECT_EQ(a.served.state, kObjStateOp);
    EXPECT_EQ(McsList(), (std::vector<uint32_t>{a.oid, 0}));
    // OP to SAFEOP lets the axes go and clears the configuration.
    EXPECT_EQ(To(group, kObjStateSafeop), S_OK_);
    EXPECT_EQ(Core().Axes().BoundCount(), 0u);
    EXPECT_EQ(McsList(), (std::vector<uint32_t>{0, 0}));
}

// The chart is chosen in PREOP, before the step to OP after which the layout shows three
// coordinates.
TEST_F(GroupAxisSlotsTest, LimitsForThePlannerInTheChartsUnits) {
    RecordingPlanning planning;
    Core().SetPlanning(&planning);
    ToPreop();
    ASSERT_EQ(SetU32(group, kPidChartType, kChartXYC), S_OK_);
    ASSERT_EQ(ToOp(), S_OK_);
    ASSERT_EQ(Core().Layout().mcsCount, 3u);
    FakeMemberAxis* axes[3] = {&AddFakeAxis(0x05020001, "X"), &AddFakeAxis(0x05020002, "Y"),
                               &AddFakeAxis(0x05020003, "C")};
    // Makes Y the axis whose maximum jerk has to be derived from its default jerk.
    axes[1]->served.answersMaxJerk = false;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AddAxis(axes[i]->oid, 1, 512 + i), 0);
    // C answers in degrees. Expected at the planner: velocity 180 as pi, and the upper position 90
    // as pi / 2; the linear X keeps its 100.
    axes[2]->link->maxima = {180, 360, 360, 3600};
    axes[2]->link->range = {-90, 90};
    ASSERT_EQ(Simple(36), 0);
    ASSERT_EQ(planning.maxima.size(), 3u);
    // The default velocity is the maximum one.
    EXPECT_EQ(planning.defaults[0].velocity, 50.0);
    EXPECT_EQ(planning.maxima[0].jerk, 1000.0);
    // No maximum jerk from the axis: 100 times its default jerk.
    EXPECT_EQ(planning.maxima[1].jerk, 100.0 * 100.0);
    // The rotary coordinate in radians.
    const uint32_t code = uint32_t(Core().Axes().Slot(2).value);
    ASSERT_TRUE((code >= 0x61 && code <= 0x65) || (code >= 0x41 && code <= 0x44) || (code >= 0x51 && code <= 0x54))
        << code;
    EXPECT_DOUBLE_EQ(planning.maxima[2].velocity, std::numbers::pi);
    EXPECT_DOUBLE_EQ(planning.positions[2].maximum, std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(planning.positions[0].maximum, 100.0);
    Core().SetPlanning(nullptr);
}

// A request outside [0, 1] is replaced by the nearer bound, NaN by 0, and the log tells both the
// request and the value taken.
TEST_F(GroupAxisSlotsTest, TheUserOverrideIsClampedAndNeverNaN) {
    ASSERT_EQ(ToOp(), S_OK_);
    // Builds the full expected message, so wording and number format count: the request has six
    // decimals, the value taken one.
    const auto warning = [&](const char* shown, const char* taken) {
        char text[220];
        std::snprintf(text, sizeof text,
                      "\"Grp1\" (OID: 0x%08x): User-set override must be in range [0.0 ... 1.0] but was set to %s. "
                      "Override is set to %s.",
                      kGroupOid, shown, taken);
        return server.LoggedPart(text);
    };
    // Reads the override from its byte position in the status rather than by a member name, so a
    // shift in the record's layout fails here; memcpy avoids reading a double through a pointer of
    // another type.
    const auto actual = [&] {
        double v = 0;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&Core().Status()) + 24, 8);
        return v;
    };
    Core().Input().requestedOverride = 0.5;
    Cycle();
    EXPECT_EQ(actual(), 0.5);
    Core().Input().requestedOverride = 1.5;
    Cycle();
    EXPECT_TRUE(warning("1.500000", "1.0"));
    EXPECT_EQ(actual(), 1.0);
    // Emptied so that the warning found next must come from the following cycle.
    server.logs.clear();
    Cycle();  // the request still differs: warned again
    EXPECT_TRUE(warning("1.500000", "1.0"));
    Core().Input().requestedOverride = -0.2;
    Cycle();
    EXPECT_TRUE(warning("-0.200000", "0.0"));
    EXPECT_EQ(actual(), 0.0);
    // A valid cycle at 1.0 comes between, because the override is already 0.0 from the request
    // before and NaN is expected to give 0.0 as well.
    Core().Input().requestedOverride = 1.0;
    Cycle();
    Core().Input().requestedOverride = std::nan("");
    // NaN differs even from itself, so a comparison with the previous request sees a change each
    // time; the warning is expected in all three cycles.
    for (int i = 0; i < 3; ++i) {
        server.logs.clear();
        Cycle();
        EXPECT_TRUE(warning("nan", "0.0"));
        EXPECT_FALSE(std::isnan(actual()));
        EXPECT_EQ(actual(), 0.0);
    }
}

}  // namespace
