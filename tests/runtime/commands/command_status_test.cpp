/*
 * Drives command statuses through SetState and Complete and checks the resulting state, the error
 * id that is kept, and when listeners and the change hook run. Two kinds of status are used: a
 * composite with sub-slots that counts hook calls, and the plain BasicCommandStatus. Listeners
 * hang on the primary slot's end, whereas the hook also follows sub-slots. Each test builds its
 * own statuses, so no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/commands/command_status.h"

namespace {

// A primary slot and two sub-slots; records its hook calls.
class CompositeStatus final : public CommandStatus {
public:
    // The base is constructed before primary_, so this hands over a bare address; the slot gets
    // its value afterwards from its own initializer.
    CompositeStatus() : CommandStatus(&primary_, true) {}
    // Index 0 is the primary, 1 and 2 map to subs_[0] and subs_[1], and from 3 on the answer is
    // null, which the test with index 7 relies on.
    StatusSlot* GetStatusSlot(uint32_t index) override {
        if (index == 0) return &primary_;
        if (index <= 2) return &subs_[index - 1];
        return nullptr;
    }
    void OnStatusChanged() override { ++hookCalls; }
    int hookCalls = 0;

private:
    StatusSlot primary_{kCommandInit, 0};
    StatusSlot subs_[2] = {{kCommandInit, 0}, {kCommandInit, 0}};
};

// Two different non-zero ids, so that a test can tell which one was kept.
constexpr int32_t kAnyError = static_cast<int32_t>(0x98118143u);
constexpr int32_t kOtherError = static_cast<int32_t>(0x98118144u);

// Every cell of the transition table: from each state, each request.
TEST(CommandStatusTransitions, FollowTheTable) {
    const int32_t states[] = {-1, 0, 1, 2, 3, 4};
    // allowed[from + 1][to + 1]
    const bool allowed[6][6] = {
        {false, true, true, true, true, true},       // -1
        {true, false, true, true, true, true},       // 0
        {true, true, false, true, true, true},       // 1
        {true, true, true, false, true, true},       // 2
        {false, false, false, false, false, false},  // 3 Done is final
        {true, false, false, false, false, false},   // 4 Aborted only to Invalid
    };
    for (int32_t from : states) {
        for (int32_t to : states) {
            CompositeStatus s;
            // Writing the slot directly skips the transition rules and the hook, so even Done can
            // be a starting point and hookCalls still begins at 0.
            s.GetStatusSlot(0)->state = from;
            s.SetState(to, 0, 0);
            // From 4 to -1 reads allowed[5][0], true: the state becomes -1 and the hook runs once.
            // From 4 to 3 reads allowed[5][4], false: state 4 stays and the hook is silent.
            const bool changed = allowed[from + 1][to + 1];
            EXPECT_EQ(s.PrimaryState(), changed ? to : from) << from << " -> " << to;
            EXPECT_EQ(s.hookCalls, changed ? 1 : 0) << from << " -> " << to;
        }
    }
}

TEST(CommandStatusTransitions, CompleteIsSetStateDone) {
    // Starting from 3 and 4 matters as well: the move to Done is refused there, yet both calls
    // must still leave the same error id.
    for (int32_t from : {-1, 0, 1, 2, 3, 4}) {
        CompositeStatus a;
        CompositeStatus b;
        a.GetStatusSlot(0)->state = from;
        b.GetStatusSlot(0)->state = from;
        a.Complete(kAnyError, 0);
        b.SetState(kCommandDone, kAnyError, 0);
        EXPECT_EQ(a.PrimaryState(), b.PrimaryState()) << from;
        EXPECT_EQ(a.PrimaryErrorId(), b.PrimaryErrorId()) << from;
        EXPECT_EQ(a.hookCalls, b.hookCalls) << from;
    }
}

TEST(CommandStatusErrors, TheFirstErrorIdStays) {
    BasicCommandStatus s;
    s.SetState(kCommandActive, 0, 0);
    EXPECT_EQ(s.PrimaryErrorId(), 0);
    s.Complete(kAnyError, 0);
    EXPECT_EQ(s.PrimaryState(), kCommandDone);
    EXPECT_EQ(s.PrimaryErrorId(), kAnyError);
    // Done refuses both requests, and the id is already taken, so neither the state nor the id may
    // move.
    s.Complete(kOtherError, 0);
    s.SetState(kCommandAborted, kOtherError, 0);
    EXPECT_EQ(s.PrimaryErrorId(), kAnyError);
    s.SetState(kCommandInvalid, 0, 0);  // 0 never clears
    EXPECT_EQ(s.PrimaryErrorId(), kAnyError);
    EXPECT_EQ(s.PrimaryState(), kCommandDone);
}

TEST(CommandStatusErrors, AnAbortedCommandStillTakesAFirstErrorId) {
    BasicCommandStatus s;
    int fired = 0;
    s.SetState(kCommandAborted, 0, 0);
    // Added after the abort, so a count of 0 shows that Complete, which here stores an id without
    // changing the state, notifies nobody.
    AddListener(s, [&fired] { ++fired; });
    s.Complete(kAnyError, 0);
    EXPECT_EQ(s.PrimaryState(), kCommandAborted);
    EXPECT_EQ(s.PrimaryErrorId(), kAnyError);
    EXPECT_EQ(fired, 0);
}

TEST(CommandStatusListeners, FireOnceForWhicheverEndComesFirst) {
    BasicCommandStatus s;
    std::vector<int> order;
    AddListener(s, [&order] { order.push_back(1); });
    AddListener(s, [&order] { order.push_back(2); });
    AddListener(s, [&order] { order.push_back(3); });  // beyond the inline two
    s.SetState(kCommandActive, 0, 0);
    EXPECT_TRUE(order.empty());
    s.Complete(kAnyError, 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    s.NotifyListeners();  // disarmed
    s.SetState(kCommandAborted, 0, 0);
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(s.Listeners().Count(), 3u);  // entries stay
}

TEST(CommandStatusListeners, AbortFiresAndInvalidDoesNot) {
    BasicCommandStatus s;
    int fired = 0;
    AddListener(s, [&fired] { ++fired; });
    s.SetState(kCommandAborted, 0, 0);
    EXPECT_EQ(fired, 1);
    s.SetState(kCommandInvalid, 0, 0);
    EXPECT_EQ(s.PrimaryState(), kCommandInvalid);
    EXPECT_EQ(fired, 1);

    // A fresh status is needed because the listeners of s have already fired and would stay silent
    // anyway.
    BasicCommandStatus t;
    AddListener(t, [&fired] { ++fired; });
    t.SetState(kCommandInvalid, 0, 0);
    EXPECT_EQ(fired, 1);
}

TEST(CommandStatusListeners, ASubSlotChangeCallsTheHookButNotTheListeners) {
    CompositeStatus s;
    int fired = 0;
    AddListener(s, [&fired] { ++fired; });
    // The second argument is the slot index, so this ends subs_[0] and leaves the primary in Init.
    s.Complete(0, 1);
    EXPECT_EQ(s.GetStatusSlot(1)->state, kCommandDone);
    EXPECT_EQ(s.hookCalls, 1);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(s.PrimaryState(), kCommandInit);
    s.SetState(kCommandDone, 0, 7);  // no such slot: ignored
    EXPECT_EQ(s.hookCalls, 1);
}

TEST(CommandStatusListeners, ACallbackMayAddListenersWhileTheyFire) {
    BasicCommandStatus s;
    int late = 0;
    int first = 0;
    // The loop goes on using its captures s and late after an AddListener has moved the array, so
    // the running callable must survive the move of its own entry.
    AddListener(s, [&] {
        ++first;
        for (int i = 0; i < 4; ++i) AddListener(s, [&late] { ++late; });  // moves the array
    });
    s.Complete(0, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(late, 4);  // added while the state is Done: fired in the same pass
    EXPECT_EQ(s.Listeners().Count(), 5u);
}

TEST(CommandStatusListeners, GrowthFollowsTheHalfAgainRule) {
    BasicCommandStatus s;
    std::vector<uint64_t> capacities;
    for (int i = 0; i < 7; ++i) {
        AddListener(s, [] {});
        capacities.push_back(s.Listeners().Capacity());
    }
    // Each growth adds half the capacity, rounded down: 2+1=3, 3+1=4, 4+2=6, 6+3=9. Seven
    // additions are needed to see the step to 9.
    EXPECT_EQ(capacities, (std::vector<uint64_t>{2, 2, 3, 4, 6, 6, 9}));
}

TEST(CommandStateNames, AsTheJsonInterfacePrintsThem) {
    EXPECT_STREQ(CommandStateName(kCommandInvalid), "Invalid");
    EXPECT_STREQ(CommandStateName(kCommandInit), "Init");
    EXPECT_STREQ(CommandStateName(kCommandReady), "Ready");
    EXPECT_STREQ(CommandStateName(kCommandActive), "Active");
    EXPECT_STREQ(CommandStateName(kCommandDone), "Done");
    EXPECT_STREQ(CommandStateName(kCommandAborted), "Aborted");
    // A number outside the known states shares its name with kCommandInvalid, so the text alone
    // can't tell them apart.
    EXPECT_STREQ(CommandStateName(9), "Invalid");
}

}  // namespace
