/*
 * Checks how PartRequestTracker settles enable, disable and reset commands from the states
 * reported to it, and how PartDependencyDevice can veto an enable. A command is first held back,
 * is followed from the next report on, and gets its final state from that report or a later one.
 * Fixed cases cover single commands in each state, and a random run compares longer sequences with
 * a separate model. The last test connects tracker and dependency device to a real PlanarStateNode
 * and lets its steps produce the reports.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../../support/counting_status.h"
#include "planar/common/planar_state_link.h"
#include "planar/environment/devices/part_request_tracker.h"

namespace {

// Expected when a request is refused, and also as the error of a command cut off by an error
// report that carries code 0.
constexpr uint32_t kRefused = 0x9811813Eu;

// The report of the intermediate state must leave the command active; only the state after it
// decides. An abort brings no error code with it.
TEST(PartRequestTracker, EnableIsDoneOnEnabledAndAbortedOnDisabled) {
    for (uint16_t report : {kPlanarEnabled, kPlanarDisabled}) {
        PartRequestTracker t;
        CountedCommand c;
        t.RequestEnable(c.Ref());
        EXPECT_EQ(c.State(), kCommandActive);
        EXPECT_TRUE(t.WantsEnable());
        EXPECT_EQ(t.GetRequestedState(), kPlanarEnabling);
        t.OnStateChanged(kPlanarEnabling, 0, kTargetNone);
        EXPECT_EQ(c.State(), kCommandActive);
        t.OnStateChanged(report, 0, kTargetNone);
        EXPECT_EQ(c.State(), report == kPlanarEnabled ? kCommandDone : kCommandAborted);
        EXPECT_EQ(c.Error(), 0);
        EXPECT_EQ(t.GetRequestedState(), report);
    }
}

// Two trackers get the same report, so that the enable request cannot influence the answer to the
// reset request.
TEST(PartRequestTracker, CommandsByRequestedState) {
    for (uint16_t s = 1; s <= 7; ++s) {
        SCOPED_TRACE(s);
        PartRequestTracker enableSide, resetSide;
        enableSide.OnStateChanged(s, int32_t(0x98110042u), 0);
        resetSide.OnStateChanged(s, int32_t(0x98110042u), 0);
        CountedCommand enable, reset;
        enableSide.RequestEnable(enable.Ref());
        resetSide.RequestReset(reset.Ref());
        if (s == 1 || s == 2 || s == 4) {
            EXPECT_EQ(enable.State(), kCommandActive);
        } else if (s == 3) {
            EXPECT_EQ(enable.State(), kCommandDone);
        }
        if (s >= 5) {
            EXPECT_EQ(uint32_t(enable.Error()), kRefused);
            // The low half of the word is 1 and the high half is the state that caused the
            // refusal: state 5 gives 0x0000000500000001.
            EXPECT_EQ(enable.Detail().word, 1ull | (uint64_t(s) << 32));
        }
        // A reset is followed in states 5 and 7 and refused in 6. In states 1 to 4 there is
        // nothing to reset, so it is done at once without an error.
        if (s == 5 || s == 7) {
            EXPECT_EQ(reset.State(), kCommandActive);
            EXPECT_TRUE(resetSide.WantsReset());
        } else if (s == 6) {
            EXPECT_EQ(uint32_t(reset.Error()), kRefused);
            EXPECT_EQ(reset.Detail().word, 1ull | (6ull << 32));
        } else {
            EXPECT_EQ(reset.State(), kCommandDone);
            EXPECT_EQ(reset.Error(), 0);
        }
    }
}

// An independent model: what a tracked command becomes on a report.
enum class Fate { kWait, kDone, kAbort };
// Each target has one state in which it waits and one or two that complete it; any other state
// aborts. Target 2, for example, waits on 2, is done on 3 and aborts on 1.
Fate FateOf(uint16_t target, uint16_t s) {
    switch (target) {
        case 2: return s == 3 ? Fate::kDone : s == 2 ? Fate::kWait : Fate::kAbort;
        case 4: return s == 1 ? Fate::kDone : s == 4 ? Fate::kWait : Fate::kAbort;
        case 7: return (s == 1 || s == 3) ? Fate::kDone : s == 7 ? Fate::kWait : Fate::kAbort;
        default: return Fate::kWait;
    }
}

struct Expected {
    int32_t state = kCommandActive;
    int32_t error = 0;
};
// Cannot clash with a real index, since a round has at most 34 steps and so at most 34 commands.
constexpr size_t kNone = SIZE_MAX;

TEST(PartRequestTracker, SeededSequencesAgainstAModel) {
    // The fixed seed makes a failing round repeat exactly.
    std::mt19937 rng(208);
    for (int round = 0; round < 300; ++round) {
        PartRequestTracker t;
        int sinkCalls = 0;
        t.SetMessageSink([&sinkCalls](int32_t, uint16_t) { ++sinkCalls; });
        std::vector<CountedCommand> commands;
        std::vector<Expected> want;
        std::vector<uint16_t> targets;
        // The places in `want` of the command the tracker holds back and of the
        // one it follows; kNone: none.
        size_t pending = kNone, tracked = kNone;
        uint16_t last = kPlanarDisabled;
        int errorEpisodes = 0;
        bool resetWanted = false;
        const int steps = 5 + int(rng() % 30);
        // A step adds at most one command, so this reservation keeps emplace_back from moving
        // earlier commands while the tracker refers to them.
        commands.reserve(size_t(steps));
        for (int step = 0; step < steps; ++step) {
            if (rng() % 3 == 0) {
                const uint16_t target = (const uint16_t[]){2, 4, 7}[rng() % 3];
                // A new request displaces only the one still held back. The command already being
                // followed stays untouched until the next report.
                if (pending != kNone) want[pending].state = kCommandAborted;
                commands.emplace_back();
                want.push_back({});
                targets.push_back(target);
                pending = commands.size() - 1;
                if (target == 7) {
                    t.SetResetWanted(true);
                    resetWanted = true;
                }
                t.PostRequest({target, commands.back().Ref()});
            } else {
                const uint16_t s = uint16_t(1 + rng() % 7);
                // About a quarter of the reports carry code 0, to reach the case where the error
                // has to come from kRefused.
                const int32_t code = rng() % 4 == 0 ? 0 : int32_t(0x98110000u | (rng() % 0x100));
                // The promotion has to come before the report is judged: a command just taken over
                // is already settled by this same report, and the one it replaces is aborted
                // whatever the state.
                if (pending != kNone) {
                    if (tracked != kNone) want[tracked].state = kCommandAborted;
                    tracked = pending;
                    pending = kNone;
                }
                // Only the step into 5 or 6 from another state counts. The reports 1, 5, 6, 5, 3,
                // 6 contain two such entries, so the sink is called twice.
                const bool err = (s == 5 || s == 6) && last != 5 && last != 6;
                if (err) {
                    ++errorEpisodes;
                    resetWanted = false;
                    // Entering an error finishes the followed command as done with an error,
                    // whatever its target. Later reports within the same error go through FateOf
                    // and abort instead.
                    if (tracked != kNone) want[tracked] = {kCommandDone, code != 0 ? code : int32_t(kRefused)};
                    tracked = kNone;
                }
                if (tracked != kNone) {
                    const Fate f = FateOf(targets[tracked], s);
                    if (f != Fate::kWait) {
                        want[tracked].state = f == Fate::kDone ? kCommandDone : kCommandAborted;
                        // The wish for a reset ends with a completed reset or a new error. An
                        // aborted reset leaves it standing.
                        if (targets[tracked] == 7 && f == Fate::kDone) resetWanted = false;
                        tracked = kNone;
                    }
                }
                last = s;
                t.OnStateChanged(s, code, kTargetNone);
                EXPECT_EQ(t.WantsReset(), resetWanted);
                if (err) {
                    EXPECT_FALSE(t.WantsEnable());
                }
            }
        }
        EXPECT_EQ(sinkCalls, errorEpisodes);
        for (size_t i = 0; i < commands.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << " command " << i);
            EXPECT_EQ(commands[i].State(), want[i].state);
            EXPECT_EQ(commands[i].Error(), want[i].error);
            // Each settled command must have been finished exactly once, and one still active not
            // at all.
            EXPECT_EQ(commands[i].status->finals, want[i].state == kCommandActive ? 0 : 1);
        }
    }
}

TEST(PartDependencyDevice, FlagBlocksEnable) {
    PartDependencyDevice d;
    // Starts at a value other than 0, so the check below proves that the call writes its result.
    int32_t r = -1;
    d.RequestEnable(&r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(d.IsEnabled());
    EXPECT_TRUE(d.IsEnableAccepted());
    d.blocked = 1;
    d.RequestEnable(&r);
    EXPECT_EQ(uint32_t(r), kRefused);
    EXPECT_FALSE(d.IsEnabled());
    EXPECT_FALSE(d.IsEnableAccepted());
    // A veto is not an error state: the device reads as disabled with nothing to reset.
    EXPECT_TRUE(d.IsResetDone());
    EXPECT_FALSE(d.IsErrorPending());
    EXPECT_TRUE(d.IsDisabled());
}

// The tracker as dependant and the dependency device as prerequisite of a
// part's node.
TEST(PartRequestTracker, DrivesANodeThroughEnableAndDisable) {
    auto tracker = MakeSharedInPlace<PartRequestTracker>();
    auto blocker = MakeSharedInPlace<PartDependencyDevice>();
    PlanarStateNode node(RtSharedPtr<IPlanarStateSupplier>(MakePlanarDeviceAdapter()), false);
    node.AddDependant(RtSharedPtr<IPlanarStateListener>(tracker));
    node.AddPrerequisite(RtSharedPtr<IPlanarStateSupplier>(blocker));
    node.Step();

    blocker->blocked = 1;
    CountedCommand refused;
    tracker->RequestEnable(refused.Ref());
    // Three steps are enough for the node to take up the request, meet the veto and return to
    // disabled.
    for (int i = 0; i < 3; ++i) node.Step();
    EXPECT_EQ(node.State(), kPlanarDisabled);
    EXPECT_EQ(refused.State(), kCommandAborted);
    // The refused wish is dropped as well, so clearing the block does not enable the node; a new
    // request is needed.
    EXPECT_FALSE(tracker->WantsEnable());

    blocker->blocked = 0;
    CountedCommand enable;
    tracker->RequestEnable(enable.Ref());
    for (int i = 0; i < 3; ++i) node.Step();
    EXPECT_EQ(node.State(), kPlanarEnabled);
    EXPECT_EQ(enable.State(), kCommandDone);
    EXPECT_EQ(enable.status->finals, 1);

    // Dropping the wish disables; a posted Disable is Done on Disabled.
    CountedCommand disable;
    tracker->SetEnableWanted(false);
    tracker->PostRequest({kPlanarDisabling, disable.Ref()});
    for (int i = 0; i < 3; ++i) node.Step();
    EXPECT_EQ(node.State(), kPlanarDisabled);
    EXPECT_EQ(disable.State(), kCommandDone);
}

}  // namespace
