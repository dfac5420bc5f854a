/*
 * Steps PlanarStateNode by hand, cycle by cycle, and compares its states, errors and command
 * endings with fixed expectations. A request may finish its command at once or be posted; the
 * effective status shows a posted one immediately, while State() follows in the next Step. Nodes
 * are joined by a PlanarStateLink that is a dependant of the upper node and a prerequisite of the
 * lower one, so states travel down and wishes to enable, reset or acknowledge travel up. Seeded
 * random graphs check the general rules that the single cases cannot cover. The order in which the
 * nodes step therefore matters in each test with more than one node.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ortelia/ortelia.h"
#include "planar/common/planar_state_link.h"
#include "../support/counting_status.h"
#include "../support/planar_test_support.h"

namespace {

// Each call makes a new adapter, so nodes share no hooks. Without hooks the adapter reports every
// change as already reached, and a node on it never waits for its device.
RtSharedPtr<IPlanarStateSupplier> DefaultDevice() { return RtSharedPtr<IPlanarStateSupplier>(MakePlanarDeviceAdapter()); }

// The request alone leaves the command Active. One Step then reaches Enabled and finishes the
// command, because there is neither a prerequisite nor a device to wait for.
TEST(PlanarStateNode, EnableOnDefaultAdapterAlone) {
    PlanarStateNode node(DefaultDevice(), true);
    CountedCommand c;
    node.RequestEnable(c.Ref());
    EXPECT_EQ(c.State(), kCommandActive);
    node.Step();
    EXPECT_EQ(node.State(), kPlanarEnabled);
    EXPECT_EQ(c.State(), kCommandDone);
    EXPECT_EQ(c.Error(), 0);
    // Without dependants it stays enabled.
    for (int i = 0; i < 3; ++i) node.Step();
    EXPECT_EQ(node.State(), kPlanarEnabled);
}

// A node holds one posted request at a time. The second Enable takes the place of the first, which
// ends as Aborted with error 0 before any Step has run.
TEST(PlanarStateNode, SecondEnableInOneCycleAbortsTheFirst) {
    PlanarStateNode node(DefaultDevice(), true);
    CountedCommand first, second;
    node.RequestEnable(first.Ref());
    node.RequestEnable(second.Ref());
    EXPECT_EQ(first.State(), kCommandAborted);
    EXPECT_EQ(first.Error(), 0);
    node.Step();
    EXPECT_EQ(second.State(), kCommandDone);
    EXPECT_EQ(second.Error(), 0);
    // Still 1 after the Step that finished the second command: the replaced command must not be
    // reported on again.
    EXPECT_EQ(first.status->finals, 1);
}

TEST(PlanarStateNode, EnableInErrorIsRejectedWithTheState) {
    PlanarStateNode node(DefaultDevice(), true);
    node.RaiseError(int32_t(0x98110042u), kTargetNone);
    // With no dependants there is nobody to wait for, so one Step passes through to Error.
    node.Step();
    ASSERT_EQ(node.State(), kPlanarError);
    CountedCommand c;
    node.RequestEnable(c.Ref());
    // A rejected command also ends as Done, not Aborted. Only the error code tells it from a
    // success.
    EXPECT_EQ(c.State(), kCommandDone);
    EXPECT_EQ(uint32_t(c.Error()), 0x98118151u);
    // The upper 32 bits hold the state that caused the rejection, here 5 for kPlanarError, and the
    // lower 32 bits hold 1.
    EXPECT_EQ(c.Detail().word, 0x0000000500000001ull);
    EXPECT_EQ(c.Detail().value, 0u);
}

// Every (effective state, command) pair: the effective state is set by a
// posted request, as the commands see it within a cycle.
TEST(PlanarStateNode, OperationTable) {
    // kDone finishes inside the request call with error 0, kPosted leaves the command Active until
    // a Step, and kRejected finishes inside the call with an error.
    enum Outcome { kDone, kPosted, kRejected };
    struct Row {
        uint16_t state;
        Outcome enable, disable, reset;
    };
    // The last row uses a number that is none of the named states above it; it must be answered
    // just like kPlanarInvalid.
    const Row rows[] = {
        {kPlanarInvalid, kRejected, kRejected, kDone},      {kPlanarDisabled, kPosted, kDone, kDone},
        {kPlanarEnabling, kPosted, kPosted, kDone},         {kPlanarEnabled, kDone, kPosted, kDone},
        {kPlanarDisabling, kPosted, kPosted, kDone},        {kPlanarError, kRejected, kDone, kPosted},
        {kPlanarErrorPending, kRejected, kDone, kRejected}, {kPlanarResetting, kRejected, kDone, kPosted},
        {9, kRejected, kRejected, kDone},
    };
    for (const Row& row : rows) {
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(testing::Message() << "state " << row.state << " op " << op);
            // A new node for each pair keeps a request posted by one operation from changing the
            // effective state seen by the next.
            PlanarStateNode node(DefaultDevice(), true);
            // The request carries an empty CommandRef, so c is the only command whose ending the
            // checks below can observe. No Step follows, and the answers depend on the posted
            // state alone.
            node.PostRequest({row.state, 0, kTargetEnabled, CommandRef()});
            CountedCommand c;
            const Outcome expected = op == 0 ? row.enable : op == 1 ? row.disable : row.reset;
            if (op == 0) node.RequestEnable(c.Ref());
            if (op == 1) node.RequestDisable(c.Ref());
            if (op == 2) node.RequestReset(c.Ref());
            switch (expected) {
                case kDone:
                    EXPECT_EQ(c.State(), kCommandDone);
                    EXPECT_EQ(c.Error(), 0);
                    break;
                case kPosted:
                    EXPECT_EQ(c.State(), kCommandActive);
                    // Compares pointers, which proves that the posted request holds this very
                    // command and not just one in the same state.
                    EXPECT_EQ(node.GetEffectiveStatus().command.Status(), c.status.Get());
                    break;
                case kRejected:
                    EXPECT_EQ(c.State(), kCommandDone);
                    EXPECT_EQ(uint32_t(c.Error()), 0x98118151u);
                    // The rejected state is repeated in the detail: state 7 gives
                    // 0x0000000700000001 and state 9 gives 0x0000000900000001.
                    EXPECT_EQ(c.Detail().word, (uint64_t(row.state) << 32) | 1u);
                    break;
            }
            // A Disable in the error states sets target 1 on the posted request.
            if (op == 1 && row.state >= kPlanarError && row.state <= kPlanarResetting) {
                // The command itself was answered Done already, yet it still changes where the
                // node will go. The range test above relies on the three error states having
                // consecutive numbers.
                EXPECT_EQ(node.GetEffectiveStatus().target, kTargetDisabled);
                EXPECT_EQ(node.GetEffectiveState(), row.state);
            }
        }
    }
}

// A device that enables k cycles after it was asked, or never (k < 0).
class SlowDevice final : public IPlanarStateSupplier {
public:
    explicit SlowDevice(int k) : k_(k) {}
    // Has to run once per cycle before the nodes step. Age counts only while a request stands, so
    // with k = 2 the device reports enabled after the second Tick following the request.
    void Tick() {
        if (requested_) ++age_;
    }
    void RequestEnable(int32_t* r) override {
        // A repeated request keeps the age, otherwise a node that asks in every cycle would never
        // see the device enabled. Only a request after a withdrawal starts again from 0.
        if (!requested_) age_ = 0;
        requested_ = true;
        *r = 0;
    }
    void WithdrawEnable() override { requested_ = false; }
    void RequestReset(int32_t* r) override { *r = 0; }
    void WithdrawReset() override {}
    void AcknowledgeError() override {}
    bool IsEnableAccepted() override { return true; }
    // The test for k_ >= 0 comes first in meaning: without it age_ >= -1 would hold at once and
    // the device that never enables would enable immediately.
    bool IsEnabled() override { return requested_ && k_ >= 0 && age_ >= k_; }
    bool IsResetDone() override { return true; }
    bool IsErrorPending() override { return false; }
    // Disabling and resetting take no time here. Only enabling is slow, so that is the one phase
    // in which the random events can catch a node waiting for its device.
    bool IsDisabled() override { return !requested_; }

private:
    int k_;
    int age_ = 0;
    bool requested_ = false;
};

// up and down are indices into the nodes vector. The test keeps its own reference to the link so
// that it can read what the upper node last reported.
struct Edge {
    int up, down;
    RtSharedPtr<PlanarStateLink> link;
};

// Seeded graphs under seeded commands and errors; nodes step in a seeded
// order each cycle.
TEST(PlanarStateNode, PropertiesOverSeededGraphs) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        // Puts the seed into every failure message, so a failing graph can be run again alone.
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // Gives 2 to 6 nodes.
        const int n = 2 + int(rng() % 5);
        const bool fan = rng() % 2;
        std::vector<RtSharedPtr<SlowDevice>> devices;
        std::vector<std::unique_ptr<PlanarStateNode>> nodes;
        for (int i = 0; i < n; ++i) {
            // One device in four, on average, never enables; the others need 0 to 3 cycles. Nodes
            // stuck in Enabling are thus a regular part of the run.
            const int k = rng() % 4 == 0 ? -1 : int(rng() % 4);
            devices.push_back(MakeSharedInPlace<SlowDevice>(k));
            nodes.push_back(std::make_unique<PlanarStateNode>(RtSharedPtr<IPlanarStateSupplier>(devices.back()), rng() % 2));
        }
        std::vector<Edge> edges;
        // With n = 4 a fan has the edges 0-1, 0-2 and 0-3, a chain has 0-1, 1-2 and 2-3. The upper
        // index is always the smaller one, so no cycle can arise.
        for (int i = 1; i < n; ++i) edges.push_back({fan ? 0 : i - 1, i, MakePlanarStateLink()});
        // The same link object is registered on both sides, as listener above and as supplier
        // below. Two separate links would carry nothing from one node to the other.
        for (Edge& e : edges) {
            nodes[e.up]->AddDependant(RtSharedPtr<IPlanarStateListener>(e.link));
            nodes[e.down]->AddPrerequisite(RtSharedPtr<IPlanarStateSupplier>(e.link));
        }
        std::vector<CountedCommand> commands;
        // Must run directly after the node's own Step. Once another node has stepped, a
        // prerequisite may have dropped out, and a strict node can react to that only in its next
        // Step.
        auto checkAfterStep = [&](int i) {
            const PlanarStateNode& node = *nodes[i];
            if (node.Strict() && node.State() == kPlanarEnabled) {
                for (const auto& p : node.Prerequisites()) {
                    EXPECT_TRUE(p->IsEnabled());
                }
            }
            for (const Edge& e : edges) {
                if (e.up == i) {
                    // The node has to tell its dependants about a new state within the same Step,
                    // not one cycle later.
                    EXPECT_EQ(e.link->LastState(), node.State());
                }
            }
        };
        // One cycle: the devices age first, then every node steps exactly once. Depending on the
        // shuffled order, news from an upper node reaches a lower one in this cycle or in the
        // next.
        auto stepAll = [&] {
            for (auto& d : devices) d->Tick();
            std::vector<int> order(n);
            for (int i = 0; i < n; ++i) order[i] = i;
            // The standard fixes the numbers of mt19937 but not how shuffle uses them, so the same
            // seed may give another order with a different standard library.
            std::shuffle(order.begin(), order.end(), rng);
            for (int i : order) {
                nodes[i]->Step();
                checkAfterStep(i);
            }
        };
        for (int cycle = 0; cycle < 150; ++cycle) {
            const int events = int(rng() % 3);
            for (int e = 0; e < events; ++e) {
                PlanarStateNode& node = *nodes[rng() % n];
                // 0 to 3 enable, 4 and 5 disable, 6 and 7 reset, 8 and 9 raise an error. Up to two
                // such events fall on one cycle and may hit the same node.
                const uint32_t what = rng() % 10;
                if (what < 8) {
                    commands.emplace_back();
                    const CommandRef ref = commands.back().Ref();
                    if (what < 4)
                        node.RequestEnable(ref);
                    else if (what < 6)
                        node.RequestDisable(ref);
                    else
                        node.RequestReset(ref);
                } else {
                    node.RaiseError(int32_t(0x98110100u + rng() % 16), uint16_t(rng() % 3));
                }
            }
            stepAll();
            // At this point a command may still be open, hence at most one ending. Exactly one can
            // be demanded only after the closing errors below.
            for (const CountedCommand& c : commands) EXPECT_LE(c.status->finals, 1);
        }
        // An error on every node ends whatever is still open.
        for (auto& node : nodes) node->RaiseError(int32_t(0x98110200u), kTargetDisabled);
        for (int i = 0; i < 3; ++i) stepAll();
        for (const CountedCommand& c : commands) EXPECT_EQ(c.status->finals, 1);
        // No mirror was set on these nodes, so this covers clearing one that does not exist.
        for (auto& node : nodes) node->SetDependantMirror(RtSharedPtr<IPlanarStateMirror>());
        edges.clear();
    }
}

// A non-strict upstream node and a downstream node, both enabled.
struct EnabledPair {
    // Only the lower node gets a command. The upper one is enabled by the wish that the lower node
    // leaves in the link, and several rounds are needed for the wish to go up and the state to
    // come back down.
    explicit EnabledPair(bool strict) : down(DefaultDevice(), strict) {
        up.AddDependant(RtSharedPtr<IPlanarStateListener>(link));
        down.AddPrerequisite(RtSharedPtr<IPlanarStateSupplier>(link));
        down.RequestEnable(enable.Ref());
        for (int i = 0; i < 4; ++i) {
            up.Step();
            down.Step();
        }
        EXPECT_EQ(up.State(), kPlanarEnabled);
        EXPECT_EQ(down.State(), kPlanarEnabled);
        EXPECT_EQ(enable.State(), kCommandDone);
    }
    PlanarStateNode up{DefaultDevice(), false};
    PlanarStateNode down;
    // Created by its initializer before the constructor body runs, which is why the body can
    // already hand it to both nodes.
    RtSharedPtr<PlanarStateLink> link = MakePlanarStateLink();
    CountedCommand enable;
};

// An error in the upper node hits strict and non-strict nodes alike. A plain loss of Enabled is an
// error only for a strict node.
TEST(PlanarStateNode, LostPrerequisiteStrictAndNot) {
    for (bool strict : {true, false}) {
        EnabledPair pair(strict);
        PlanarStateNode& up = pair.up;
        PlanarStateNode& down = pair.down;
        auto& link = pair.link;
        auto& enable = pair.enable;
        up.RaiseError(int32_t(0x98110077u), kTargetNone);
        up.Step();  // ErrorPending: down sees it in its error scan
        // Taken over in the same step: without dependants it leaves
        // ErrorPending at once and acknowledges the error upstream.
        down.Step();
        EXPECT_EQ(down.State(), kPlanarError);
        // The lower node reports a code of its own and does not take over 0x98110077 from above.
        EXPECT_EQ(uint32_t(down.Error()), 0x981143A0u);
        // The Enable had finished long before the error, and the error must not finish it a second
        // time.
        EXPECT_EQ(enable.status->finals, 1);
        EXPECT_TRUE(link->IsErrorAcknowledged());
        // The upper node has a dependant, so it leaves ErrorPending only now that the lower node
        // has acknowledged through the link.
        up.Step();
        EXPECT_EQ(up.State(), kPlanarError);
    }
    // Dropped from Enabled without an error.
    for (bool strict : {true, false}) {
        EnabledPair pair(strict);
        PlanarStateNode& up = pair.up;
        PlanarStateNode& down = pair.down;
        up.RequestDisable(CommandRef());
        up.Step();
        down.Step();
        if (strict) {
            EXPECT_EQ(down.State(), kPlanarErrorPending);
            // The strict node is still in ErrorPending after this Step, unlike in the first loop,
            // and its error carries the target Disabled, so a later reset will not enable it
            // again.
            EXPECT_EQ(uint32_t(down.Error()), 0x9811818Fu);
            EXPECT_EQ(down.Target(), kTargetDisabled);
        } else {
            // The non-strict node just leaves Enabled without raising an error. Which state it
            // passes through is left open on purpose of the two checks.
            EXPECT_NE(down.State(), kPlanarEnabled);
            EXPECT_NE(down.State(), kPlanarErrorPending);
        }
    }
}

TEST(PlanarStateNode, ErrorTargetsAndFirstErrorStays) {
    PlanarStateNode node(DefaultDevice(), true);
    node.RequestEnable(CommandRef());
    node.Step();
    node.RaiseError(int32_t(0x98110011u), kTargetEnabled);
    // Raised before the first error was stepped; the first code must survive, as it names the
    // cause and not a consequence.
    node.RaiseError(int32_t(0x98110022u), kTargetEnabled);
    EXPECT_EQ(uint32_t(node.GetEffectiveStatus().error), 0x98110011u);
    node.Step();
    ASSERT_EQ(node.State(), kPlanarError);
    EXPECT_EQ(node.Target(), kTargetEnabled);
    CountedCommand reset;
    node.RequestReset(reset.Ref());
    node.Step();
    // Target Enabled was kept through the error, so the reset leads back to Enabled in a single
    // Step. With another target it would end in Disabled.
    EXPECT_EQ(node.State(), kPlanarEnabled);
    EXPECT_EQ(reset.State(), kCommandDone);

    PlanarStateNode disabled(DefaultDevice(), true);
    disabled.RaiseError(int32_t(0x98110011u), kTargetEnabled);
    // This node was never enabled, so the requested target Enabled is lowered to Disabled.
    // Otherwise a reset after an error could enable a node that nobody had asked to enable.
    EXPECT_EQ(disabled.GetEffectiveStatus().target, kTargetDisabled);
}

// The lower node is never stepped. The test plays its part by calling the link directly, which
// lets it withdraw a wish at an exact moment.
TEST(PlanarStateNode, AbandonedResetEndsInErrorAndFinishesTheReset) {
    PlanarStateNode up(DefaultDevice(), false);
    PlanarStateNode down(DefaultDevice(), false);
    auto link = MakePlanarStateLink();
    up.AddDependant(RtSharedPtr<IPlanarStateListener>(link));
    down.AddPrerequisite(RtSharedPtr<IPlanarStateSupplier>(link));
    up.RaiseError(int32_t(0x98110033u), kTargetNone);
    int32_t r = 0;
    // Acknowledged before the Step, so the upper node passes through ErrorPending to Error in one
    // go. The second round has to acknowledge anew for its own error.
    link->AcknowledgeError();
    up.Step();
    ASSERT_EQ(up.State(), kPlanarError);
    link->RequestReset(&r);
    CountedCommand reset;
    up.RequestReset(reset.Ref());
    up.Step();
    // The link wants the reset: done at once on the default adapter.
    EXPECT_EQ(up.State(), kPlanarDisabled);
    EXPECT_EQ(reset.State(), kCommandDone);

    up.RaiseError(int32_t(0x98110033u), kTargetNone);
    link->AcknowledgeError();
    up.Step();
    ASSERT_EQ(up.State(), kPlanarError);
    CountedCommand second;
    up.RequestReset(second.Ref());
    // The reset is posted while the link no longer wants it. The node has to fall back to Error
    // with 0x98118124 and finish the command with the same code, so that its caller is not left
    // waiting.
    link->WithdrawReset();
    up.Step();
    EXPECT_EQ(up.State(), kPlanarError);
    EXPECT_EQ(uint32_t(up.Error()), 0x98118124u);
    EXPECT_EQ(second.State(), kCommandDone);
    EXPECT_EQ(uint32_t(second.Error()), 0x98118124u);
}

// A link that has heard nothing yet reports neither enabled nor disabled, which keeps the lower
// node from taking silence for a state. A reset nobody asked for counts as done.
TEST(PlanarStateLink, FreshLinkAndAcknowledge) {
    auto link = MakePlanarStateLink();
    EXPECT_FALSE(link->IsDisabled());
    EXPECT_FALSE(link->IsEnabled());
    EXPECT_TRUE(link->IsResetDone());
    // Starts at -1 so that the 0 below proves that the call wrote its result.
    int32_t r = -1;
    link->RequestEnable(&r);
    EXPECT_EQ(r, 0);
    link->OnEnableDropped();
    EXPECT_FALSE(link->IsEnableAccepted());
    link->AcknowledgeError();
    // Acknowledging withdraws the wish to enable but keeps the note that the enable was dropped.
    // Only a new RequestEnable clears that note.
    EXPECT_TRUE(link->EnableDropped());
    EXPECT_TRUE(link->IsErrorAcknowledged());
    EXPECT_FALSE(link->WantsEnable());
    link->RequestEnable(&r);
    EXPECT_FALSE(link->EnableDropped());
    EXPECT_TRUE(link->IsEnableAccepted());
}

TEST(PlanarDeviceAdapter, WithoutHooksEverythingHappensAtOnce) {
    auto adapter = MakePlanarDeviceAdapter();
    // Enabled and disabled are both true at once: each answers whether that change, if asked for,
    // has been completed.
    EXPECT_TRUE(adapter->IsEnabled());
    EXPECT_TRUE(adapter->IsDisabled());
    EXPECT_TRUE(adapter->IsResetDone());
    PlanarStateNode node(RtSharedPtr<IPlanarStateSupplier>(adapter), true);
    CountedCommand enable, disable, reset;
    node.RequestEnable(enable.Ref());
    node.Step();
    EXPECT_EQ(enable.State(), kCommandDone);
    node.RequestDisable(disable.Ref());
    node.Step();
    EXPECT_EQ(node.State(), kPlanarDisabled);
    EXPECT_EQ(disable.State(), kCommandDone);
    node.RaiseError(int32_t(0x98110001u), kTargetNone);
    node.Step();
    node.RequestReset(reset.Ref());
    node.Step();
    EXPECT_EQ(node.State(), kPlanarDisabled);
    EXPECT_EQ(reset.State(), kCommandDone);
}

TEST(PlanarDeviceAdapter, HooksAreMovedInAndResultsPassed) {
    auto adapter = MakePlanarDeviceAdapter();
    bool enabled = false;
    RtCallable<bool()> isEnabled([&enabled] { return enabled; });
    RtCallable<void(int32_t*)> start([](int32_t* r) { *r = int32_t(0x98110055u); });
    adapter->SetIsEnabledHook(isEnabled);
    adapter->SetStartEnableHook(start);
    // The setters take the callable's content and leave the caller's variable empty, so a hook
    // cannot be set on two adapters from one variable.
    EXPECT_FALSE(bool(isEnabled));
    EXPECT_FALSE(adapter->IsEnabled());
    PlanarStateNode node(RtSharedPtr<IPlanarStateSupplier>(adapter), true);
    CountedCommand c;
    node.RequestEnable(c.Ref());
    // The negative result of the start hook ends the command inside RequestEnable. Nothing is
    // posted, so the effective state remains Disabled and no Step is needed.
    EXPECT_EQ(uint32_t(c.Error()), 0x98110055u);
    EXPECT_EQ(c.Detail().word, 6u);
    EXPECT_EQ(node.GetEffectiveState(), kPlanarDisabled);
}

TEST(AttachableStateNode, PartAndSystemAttachment) {
    TestLog log;
    AttachableStateNode mover(DefaultDevice(), true);
    mover.CreateNodeLinks();
    CountedCommand refused;
    mover.RequestEnableWithPartCheck(refused.Ref(), log.adapter);
    EXPECT_EQ(uint32_t(refused.Error()), 0x9811817Eu);
    ASSERT_EQ(log.logger.lines.size(), 1u);
    EXPECT_EQ(log.logger.lines[0], "\"obj\": Rejected command: Mover can not be enabled, missing part information.");

    PlanarStateNode part(DefaultDevice(), false);
    mover.AttachPart(&part);
    // Attaching the same part again must not register a second dependant, which the count of 1
    // confirms.
    mover.AttachPart(&part);
    EXPECT_EQ(part.Dependants().Count(), 1u);
    CountedCommand enable;
    mover.RequestEnableWithPartCheck(enable.Ref(), log.adapter);
    for (int i = 0; i < 4; ++i) {
        part.Step();
        mover.Step();
    }
    ASSERT_EQ(mover.State(), kPlanarEnabled);
    EXPECT_EQ(enable.State(), kCommandDone);

    // The system node is not enabled yet: no prerequisite until it is.
    PlanarStateNode system(DefaultDevice(), false);
    // Attaches nothing yet. Even so the system node, which was given no command, goes to Enabling
    // and then Enabled in two Steps, and the caller has to attach once more afterwards.
    mover.AttachSystemNode(&system);
    EXPECT_EQ(mover.AttachedSystem(), nullptr);
    EXPECT_EQ(mover.Prerequisites().Count(), 1u);
    system.Step();
    EXPECT_EQ(system.State(), kPlanarEnabling);
    system.Step();
    ASSERT_EQ(system.State(), kPlanarEnabled);
    mover.AttachSystemNode(&system);
    EXPECT_EQ(mover.AttachedSystem(), &system);
    EXPECT_EQ(mover.Prerequisites().Count(), 2u);

    mover.DetachPart();
    EXPECT_EQ(mover.AttachedPart(), nullptr);
    EXPECT_EQ(mover.AttachedSystem(), nullptr);
    EXPECT_EQ(part.Dependants().Count(), 0u);
    // Losing the part also drops the system node and posts the disabling at once. The mover does
    // not wait for a Step to learn that it must stop.
    EXPECT_EQ(mover.GetEffectiveState(), kPlanarDisabling);
    mover.Step();
    EXPECT_EQ(mover.State(), kPlanarDisabled);
}

// Wants nothing and acknowledges at once, so it neither asks the node to enable nor holds it in
// ErrorPending. The set is public so that the test can count what the node puts in.
class TestMirror final : public IPlanarStateMirror {
public:
    void OnStateChanged(uint16_t, int32_t, uint16_t) override {}
    void OnEnableDropped() override {}
    bool WantsEnable() override { return false; }
    bool WantsReset() override { return false; }
    bool IsErrorAcknowledged() override { return true; }
    PlanarListenerSet& MirrorListeners() override { return set; }
    PlanarListenerSet set;
};

TEST(PlanarStateNode, DependantMirrorHoldsEveryDependant) {
    PlanarStateNode node(DefaultDevice(), false);
    auto a = MakePlanarStateLink();
    auto b = MakePlanarStateLink();
    node.AddDependant(RtSharedPtr<IPlanarStateListener>(a));
    auto mirror = MakeSharedInPlace<TestMirror>();
    node.SetDependantMirror(RtSharedPtr<IPlanarStateMirror>(mirror));
    node.AddDependant(RtSharedPtr<IPlanarStateListener>(b));
    // The set holds a, which was there before the mirror, and b, which came later. The node counts
    // 3 because the mirror is itself a dependant.
    EXPECT_EQ(mirror->set.Count(), 2u);
    EXPECT_EQ(node.Dependants().Count(), 3u);
    node.RemoveDependant(a.Get());
    EXPECT_EQ(mirror->set.Count(), 1u);
    node.SetDependantMirror(RtSharedPtr<IPlanarStateMirror>());
    EXPECT_EQ(mirror->set.Count(), 0u);
    // Clearing the mirror empties its set and removes it from the node; b remains, since a was
    // removed before.
    EXPECT_EQ(node.Dependants().Count(), 1u);
    EXPECT_STREQ(PlanarStateName(6), "ErrorPending");
    EXPECT_STREQ(PlanarStateName(8), "InvalidNumber");
}

// An Enabled node steps every execution cycle: it must not allocate.
TEST(PlanarStateNode, EnabledStepAllocatesNothing) {
    PlanarStateNode up1(DefaultDevice(), false);
    PlanarStateNode up2(DefaultDevice(), false);
    PlanarStateNode node(DefaultDevice(), true);
    RtSharedPtr<PlanarStateLink> in[2] = {MakePlanarStateLink(), MakePlanarStateLink()};
    up1.AddDependant(RtSharedPtr<IPlanarStateListener>(in[0]));
    up2.AddDependant(RtSharedPtr<IPlanarStateListener>(in[1]));
    for (auto& l : in) node.AddPrerequisite(RtSharedPtr<IPlanarStateSupplier>(l));
    RtSharedPtr<PlanarStateLink> out[3] = {MakePlanarStateLink(), MakePlanarStateLink(), MakePlanarStateLink()};
    for (auto& l : out) {
        node.AddDependant(RtSharedPtr<IPlanarStateListener>(l));
        int32_t r = 0;
        // Stands in for three lower nodes that want to be enabled. The node gets no command and is
        // enabled by these wishes alone.
        l->RequestEnable(&r);
    }
    for (int i = 0; i < 8; ++i) {
        up1.Step();
        up2.Step();
        node.Step();
    }
    ASSERT_EQ(node.State(), kPlanarEnabled);
    // One Step in Enabled before counting, so that anything set up on first use is not charged to
    // the measured 500.
    node.Step();
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 500; ++i) node.Step();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(node.State(), kPlanarEnabled);
}

}  // namespace
