// The axis's life-state table and its internal command ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy/axis/axis_event_state_machine.h"

namespace {

// Each row puts a fresh machine straight into a state and fires one event. Accepted does not mean
// changed: a reset while disabled returns true and stays disabled, whereas a refused event returns
// false and also leaves the state alone.
TEST(AxisEventStateMachine, Table) {
    const struct {
        int32_t from;
        int32_t event;
        int32_t to;
        bool accepted;
    } cases[] = {
        {kAxisDisabled, kEventEnable, kAxisInOperation, true},
        {kAxisDisabled, kEventReset, kAxisDisabled, true},
        {kAxisDisabled, kEventResetDone, kAxisDisabled, true},
        {kAxisDisabled, kEventDisable, kAxisDisabled, true},
        {kAxisError, kEventReset, kAxisResetPending, true},
        {kAxisResetPending, kEventResetDone, kAxisDisabled, true},
        {kAxisResetPending, kEventEnable, kAxisResetPending, true},
        {kAxisResetPending, kEventDisable, kAxisResetPending, true},
        {kAxisInOperation, kEventDisable, kAxisDisabled, true},
        {kAxisInOperation, kEventReset, kAxisInOperation, true},
        {kAxisInOperation, kEventEnable, kAxisInOperation, false},
        {kAxisError, kEventEnable, kAxisError, false},
        {kAxisError, kEventDisable, kAxisError, false},
        {kAxisError, kEventResetDone, kAxisError, false},
        {kAxisInOperation, 9, kAxisInOperation, false},
    };
    for (const auto& c : cases) {
        AxisEventStateMachine m;
        m.state = c.from;
        EXPECT_EQ(m.FireEvent(c.event), c.accepted) << c.from << " " << c.event;
        EXPECT_EQ(m.state, c.to) << c.from << " " << c.event;
    }
    // The error event is missing from the table because its outcome does not depend on the start:
    // states 0 to 3 all accept it and end in kAxisError.
    for (int32_t s = 0; s < 4; ++s) {
        AxisEventStateMachine m;
        m.state = s;
        EXPECT_TRUE(m.FireEvent(kEventError));
        EXPECT_EQ(m.state, kAxisError);
    }
}

TEST(AxisEventStateMachine, ObserverSeesNames) {
    std::vector<std::string> seen;
    // The observer runs for refused events too, with ok false and the same name for both states.
    // The trailing "!" makes such a call visible in the record.
    AxisEventStateMachine m([&](const char* e, const char* from, const char* to, bool ok) {
        seen.push_back(std::string(e) + ":" + from + ">" + to + (ok ? "" : "!"));
    });
    m.FireEvent(kEventEnable);
    EXPECT_TRUE(m.IsInOperation());
    m.FireEvent(kEventEnable);
    // An event number without a name still reaches the observer as readable text. A null name
    // would be undefined behaviour in the std::string built above.
    m.FireEvent(7);
    EXPECT_EQ(seen, (std::vector<std::string>{"Enable:Disabled>InOperation", "Enable:InOperation>InOperation!",
                                              "<Unknown Event>:InOperation>InOperation!"}));
    EXPECT_STREQ(AxisLifeStateName(9), "<Unknown State>");
}

TEST(AxisCommandRing, FullRingRefusesAndOrderHoldsAcrossTheWrap) {
    AxisCommandRing ring;
    // One slot for each index from 0 to 100, so the post that finds the ring full has its own slot
    // in which to receive the refusal.
    RtSharedPtr<MultiCommandStatus> status = TryMakeMultiCommandStatus(101);
    for (uint32_t i = 0; i < 100; ++i) ring.Post(MakeGroupJobTicket(MakeResetPayload(), status), i);
    // The ring already holds 100 entries. Post reports the refusal through the command's status
    // slot, which ends as done with an error, so whoever waits on the command is not left hanging.
    // Slot 99, accepted before it, stays in its initial state.
    ring.Post(MakeGroupJobTicket(MakeResetPayload(), status), 100);
    EXPECT_EQ(status->GetStatusSlot(100)->state, kCommandDone);
    EXPECT_EQ(status->GetStatusSlot(100)->errorId, static_cast<int32_t>(0x98118144u));
    EXPECT_EQ(status->GetStatusSlot(99)->state, kCommandInit);
    // Take 60, post 60 more (wrapping from 99 to 0): FIFO throughout.
    uint32_t expected = 0;
    // ASSERT_EQ evaluates its arguments once, so expected moves on by exactly one per entry taken.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(ring.Take().Value().index, expected++);
    // Entries 60 to 99 are still inside, 40 in number; 60 more bring the ring back to exactly 100,
    // so none of these is refused.
    for (uint32_t i = 100; i < 160; ++i) ring.Post(MakeGroupJobTicket(MakeResetPayload(), status), i);
    EXPECT_EQ(ring.Count(), 100u);
    for (;;) {
        RtOptional<AxisCommandRing::Entry> e = ring.Take();
        if (!e.Engaged()) break;
        ASSERT_EQ(e.Value().index, expected++);
        EXPECT_EQ(e.Value().job->Kind(), kJobReset);
    }
    // The loop stops at the first empty Take. Reaching 160 shows that no accepted entry was lost,
    // and the refused one left no duplicate of index 100.
    EXPECT_EQ(expected, 160u);
    EXPECT_FALSE(ring.Take().Engaged());
}

}  // namespace
