/*
 * Drives one neighbour system through its commands against recording fakes and checks which are
 * refused, finished in the call or left active. An active initialisation is ended by
 * CompleteInitialize when there is a link service, and by the next CyclicStep when there is none.
 * A state posted to the node is effective at once but published by State() only after a step, so
 * tests step when they need the published one. Mover and nearest-link queries are compared with
 * results worked out in the test from random data. The last test uses a transfer link device on
 * its own.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "../../support/counting_status.h"
#include "../../support/planar_test_support.h"
#include "device_test_objects.h"

namespace {

using namespace device_test;

// Shared by the refusals below; the detail word tells them apart. It is 6 for a system that is
// busy or not initialised, or 1 with the node's state in the upper half when that state forbids
// the command.
constexpr uint32_t kRefused = 0x9811813Eu;

// The system gets plain pointers to the movers and the log, so it is declared last and destroyed
// first. Without a service that pointer stays empty, which selects the behaviour where steps
// finish the requests.
struct Fixture {
    explicit Fixture(bool withService) {
        if (withService) service = MakeSharedInPlace<LinkService>();
        system = MakeSharedInPlace<NeighborSystem>(Address(7, 851), RtSharedPtr<IPartEnvironment>(env),
                                                   RtSharedPtr<INeighborLinkService>(service), &movers, &log);
    }
    // Effective state s through a posted request; published too after a step.
    void Post(uint16_t s) { system->Node().PostRequest({s, 0, kTargetNone, CommandRef()}); }
    RtSharedPtr<RecordingEnvironment> env = MakeSharedInPlace<RecordingEnvironment>();
    RtSharedPtr<LinkService> service;
    Movers movers;
    LineLogger log;
    RtSharedPtr<NeighborSystem> system;
};

TEST(NeighborSystem, InitializeIsRefusedOutsideDisabledAndWhileBusy) {
    Fixture f(false);
    f.Post(kPlanarEnabled);
    // Publishes the posted state, which State() reads below.
    f.system->CyclicStep(10);
    ASSERT_EQ(f.system->Node().State(), kPlanarEnabled);
    CountedCommand c;
    f.system->InitializeNeighborSystem(c.Ref());
    EXPECT_EQ(c.State(), kCommandDone);
    EXPECT_EQ(uint32_t(c.Error()), kRefused);
    // Reason 1 in the lower half and state 3, enabled, in the upper one: 0x300000001.
    EXPECT_EQ(c.Detail().word, 1ull | (3ull << 32));

    Fixture g(true);
    CountedCommand first, second;
    g.system->InitializeNeighborSystem(first.Ref());
    // Held, because the fake service only counts the call and does not answer.
    EXPECT_EQ(first.State(), kCommandActive);
    EXPECT_EQ(g.service->establishCalls, 1);
    g.system->InitializeNeighborSystem(second.Ref());
    EXPECT_EQ(uint32_t(second.Error()), kRefused);
    EXPECT_EQ(second.Detail().word, 6ull);
    ASSERT_EQ(g.log.lines.size(), 1u);
    EXPECT_EQ(g.log.lines[0], "Rejected initialize: Neighbor system is busy.");
    // Refusing the second command must not touch the first, which still waits for the service.
    EXPECT_EQ(first.State(), kCommandActive);
    EXPECT_TRUE(g.system->Initialization().pending);
    // The service's answer finishes the held command once.
    auto reader = MakeSharedInPlace<StateReader>();
    g.system->CompleteInitialize(0, RtSharedPtr<INeighborStateReader>(reader));
    EXPECT_EQ(first.State(), kCommandDone);
    EXPECT_EQ(first.Error(), 0);
    EXPECT_EQ(first.status->finals, 1);
    EXPECT_TRUE(g.system->IsInitialized());
    // No command is held any more, so a second answer finishes nothing and the count of final
    // states stays at 1.
    g.system->CompleteInitialize(0, {});
    EXPECT_EQ(first.status->finals, 1);
}

TEST(NeighborSystem, WithAServiceAndNoReaderEnableAndDetectAreNotInitialized) {
    Fixture f(true);
    CountedCommand enable, detect;
    // With a service, enable needs a finished initialisation. Without one it is accepted straight
    // away, as the table test further down shows.
    f.system->EnableNeighborSystem(enable.Ref());
    EXPECT_EQ(enable.State(), kCommandDone);
    EXPECT_EQ(uint32_t(enable.Error()), kRefused);
    EXPECT_EQ(enable.Detail().word, 6ull);
    f.system->DetectMoversNeighborSystem(detect.Ref());
    EXPECT_EQ(uint32_t(detect.Error()), kRefused);
    // The refusal comes before the service is asked.
    EXPECT_EQ(f.service->detectCalls, 0);
    ASSERT_EQ(f.log.lines.size(), 2u);
    EXPECT_EQ(f.log.lines[0], "Rejected enable: Neighbor system is not initialized.");
    EXPECT_EQ(f.log.lines[1], "Rejected mover detection: Neighbor system is not initialized.");
    // A step shows that the refused enable left no request behind in the node.
    f.system->CyclicStep(1);
    EXPECT_EQ(f.system->Node().State(), kPlanarDisabled);
}

TEST(NeighborSystem, EmptyLinkServiceFinishesRequestsInTheNextStep) {
    Fixture f(false);
    CountedCommand init, detect, enable, blocked;
    f.system->InitializeNeighborSystem(init.Ref());
    // Even without a service the command is not finished in the call but waits for the next step.
    EXPECT_EQ(init.State(), kCommandActive);
    // Refused in the same call: still busy while pending.
    f.system->DetectMoversNeighborSystem(blocked.Ref());
    EXPECT_EQ(uint32_t(blocked.Error()), kRefused);
    EXPECT_EQ(f.log.lines.back(), "Rejected mover detection: Neighbor system is busy.");
    // Refused with the same code as the detection above; the log line names what the system is
    // waiting for.
    f.system->EnableNeighborSystem(enable.Ref());
    EXPECT_EQ(uint32_t(enable.Error()), kRefused);
    EXPECT_EQ(f.log.lines.back(), "Rejected enable: Neighbor system is initializing.");
    f.system->CyclicStep(100);
    EXPECT_EQ(init.State(), kCommandDone);
    EXPECT_EQ(init.Error(), 0);
    EXPECT_TRUE(f.system->Initialization().done);
    EXPECT_FALSE(f.system->Initialization().pending);

    f.system->DetectMoversNeighborSystem(detect.Ref());
    EXPECT_EQ(detect.State(), kCommandActive);
    CountedCommand whileDetecting;
    f.system->EnableNeighborSystem(whileDetecting.Ref());
    EXPECT_EQ(f.log.lines.back(), "Rejected enable: Neighbor system is detecting movers.");
    f.system->CyclicStep(200);
    EXPECT_EQ(detect.State(), kCommandDone);
    EXPECT_TRUE(f.system->Detection().done);

    CountedCommand passes;
    f.system->EnableNeighborSystem(passes.Ref());
    // The stamp is the time of the last step, 200, not of the call itself.
    EXPECT_EQ(f.system->EnableRequestTime(), 200);
    EXPECT_EQ(passes.State(), kCommandActive);
    f.system->CyclicStep(300);
    EXPECT_EQ(f.system->Node().State(), kPlanarEnabled);
    EXPECT_EQ(passes.State(), kCommandDone);
    EXPECT_EQ(passes.Error(), 0);
    // The command reached a final state exactly once, although both the call and the step handled
    // it.
    EXPECT_EQ(passes.status->finals, 1);
}

// Enable and Reset by the effective state of the node.
TEST(NeighborSystem, EnableAndResetByEveryJobState) {
    // Done finishes in the call without error, active is held for later steps, and rejected
    // finishes in the call with the refusal code.
    enum Outcome { kDone, kActive, kRejected };
    struct Row {
        uint16_t state;
        Outcome enable, reset;
    };
    // Enable is accepted while the node is still disabling and turns it round. Error pending is
    // the one state that refuses both commands, while a reset during a reset is accepted and held.
    const Row rows[] = {
        {kPlanarDisabled, kActive, kDone},   {kPlanarEnabling, kActive, kDone},
        {kPlanarEnabled, kDone, kDone},      {kPlanarDisabling, kActive, kDone},
        {kPlanarError, kRejected, kActive},  {kPlanarErrorPending, kRejected, kRejected},
        {kPlanarResetting, kRejected, kActive},
    };
    for (const Row& row : rows) {
        for (int command = 0; command < 2; ++command) {
            SCOPED_TRACE(testing::Message() << "state " << row.state << " command " << command);
            Fixture f(false);
            // No step follows: the commands go by the effective state, which the post has already
            // set.
            f.Post(row.state);
            CountedCommand c;
            if (command == 0)
                f.system->EnableNeighborSystem(c.Ref());
            else
                f.system->ResetNeighborSystem(c.Ref());
            const Outcome want = command == 0 ? row.enable : row.reset;
            if (want == kDone) {
                EXPECT_EQ(c.State(), kCommandDone);
                EXPECT_EQ(c.Error(), 0);
            } else if (want == kActive) {
                EXPECT_EQ(c.State(), kCommandActive);
                // An accepted command moves the effective state within the call, before any step.
                EXPECT_EQ(f.system->Node().GetEffectiveState(), command == 0 ? kPlanarEnabling : kPlanarResetting);
            } else {
                EXPECT_EQ(c.State(), kCommandDone);
                EXPECT_EQ(uint32_t(c.Error()), kRefused);
                EXPECT_EQ(c.Detail().word, 1ull | (uint64_t(row.state) << 32));
            }
        }
    }
}

TEST(NeighborSystem, DisableStampsItsTimeAndGoesThroughTheNode) {
    Fixture f(false);
    f.Post(kPlanarEnabled);
    f.system->CyclicStep(40);
    CountedCommand c;
    f.system->DisableNeighborSystem(c.Ref());
    // Stamped with the time of the last step, as for enable.
    EXPECT_EQ(f.system->DisableRequestTime(), 40);
    EXPECT_EQ(c.State(), kCommandActive);
    EXPECT_EQ(f.system->Node().GetEffectiveState(), kPlanarDisabling);
    // A mover of this system that is not disabled holds the disable.
    f.movers.movers = {{kPlanarEnabled, Address(7, 851)}};
    // The node asks the system for active movers in its step, so the disable stays open while this
    // one is enabled.
    f.system->CyclicStep(50);
    EXPECT_EQ(f.system->Node().State(), kPlanarDisabling);
    // Changed in place: the system reads the source again at each step, so 60 sees the new state
    // and finishes the command.
    f.movers.movers[0].state = kPlanarDisabled;
    f.system->CyclicStep(60);
    EXPECT_EQ(f.system->Node().State(), kPlanarDisabled);
    EXPECT_EQ(c.State(), kCommandDone);
    EXPECT_EQ(c.Error(), 0);
}

TEST(NeighborSystem, ResetAsksTheNeighbourForEnabled) {
    for (bool refuse : {false, true}) {
        Fixture f(true);
        auto reader = MakeSharedInPlace<StateReader>();
        reader->refuse = refuse;
        CountedCommand init;
        f.system->InitializeNeighborSystem(init.Ref());
        // Installs the reader, whose default state makes the system count as initialised.
        f.system->CompleteInitialize(0, RtSharedPtr<INeighborStateReader>(reader));
        f.Post(kPlanarError);
        CountedCommand c;
        f.system->ResetNeighborSystem(c.Ref());
        // The neighbour is asked once and within the reset call, without a step.
        ASSERT_EQ(reader->requested.size(), 1u);
        EXPECT_EQ(reader->requested[0], kPlanarEnabled);
        if (refuse) {
            // A refusal by the neighbour has a code of its own, not the one for a command the
            // system itself rejects.
            EXPECT_EQ(uint32_t(c.Error()), 0x9811817Fu);
            EXPECT_EQ(c.Detail().word, 6ull);
        } else {
            EXPECT_EQ(c.State(), kCommandActive);
        }
    }
    // Without a reader the reset needs nothing of the neighbour.
    Fixture f(false);
    f.Post(kPlanarError);
    CountedCommand c;
    f.system->ResetNeighborSystem(c.Ref());
    EXPECT_EQ(c.State(), kCommandActive);
}

TEST(NeighborSystem, ReaderStateDecidesInitialisedAndHealthy) {
    Fixture f(true);
    auto reader = MakeSharedInPlace<StateReader>();
    CountedCommand init;
    f.system->InitializeNeighborSystem(init.Ref());
    f.system->CompleteInitialize(0, RtSharedPtr<INeighborStateReader>(reader));
    for (uint16_t s = 0; s <= 7; ++s) {
        reader->state = s;
        // The reader is asked anew for each query; nothing is remembered from the initialisation.
        // Of the eight states only the error state counts as initialised.
        EXPECT_EQ(f.system->IsInitialized(), s == kPlanarError) << s;
    }
    // A failed initialisation finishes with its code and installs nothing.
    Fixture g(true);
    CountedCommand failing;
    g.system->InitializeNeighborSystem(failing.Ref());
    g.system->CompleteInitialize(int32_t(0x98110042u), RtSharedPtr<INeighborStateReader>(reader));
    EXPECT_EQ(uint32_t(failing.Error()), 0x98110042u);
    EXPECT_FALSE(g.system->IsInitialized());
    // A failure ends the pending state as well, so the system does not stay busy.
    EXPECT_FALSE(g.system->Initialization().pending);
}

TEST(NeighborSystem, HasNoActiveMoverAgainstADirectCount) {
    Fixture f(false);
    std::mt19937 rng(120);
    // Only the first address is the system's own. The others differ in port, in net id, or are all
    // zero, so both parts of an address have to match.
    const NuxAddress others[] = {Address(7, 851), Address(7, 852), Address(8, 851), NuxAddress{}};
    for (int round = 0; round < 200; ++round) {
        f.movers.movers.clear();
        int active = 0;
        const int n = int(rng() % 6);
        for (int i = 0; i < n; ++i) {
            NeighborMoverView m{uint16_t(rng() % 8), others[rng() % 4]};
            f.movers.movers.push_back(m);
            // Compares just the bytes that tell the four addresses apart, independently of the
            // address comparison under test.
            const bool same = m.system.port == 851 && m.system.netId[5] == 7 && m.system.netId[0] == 5;
            // Any state but disabled counts as active, including 0. With no movers the count is 0
            // and the answer must be true.
            if (m.state != kPlanarDisabled && same) ++active;
        }
        EXPECT_EQ(f.system->HasNoActiveMoverAtNeighbor(), active == 0);
    }
}

TEST(NeighborSystem, NearestTransferLink) {
    Fixture f(false);
    EXPECT_FALSE(f.system->FindNearestTransferLink({0, 0, 0}));
    // A single link wins without a distance test, even without its part.
    auto only = MakeSharedInPlace<NeighborTransfer>(99u, Address(7, 851));
    f.system->TransferLinks().PushBack(only);
    EXPECT_EQ(f.system->FindNearestTransferLink({1, 2, 0}).Get(), only.Get());

    std::mt19937 rng(202);
    for (int round = 0; round < 300; ++round) {
        Fixture g(false);
        // At least two links, because a single one is returned without a distance test.
        const int n = 2 + int(rng() % 5);
        std::vector<double> distance(n);
        std::vector<bool> usable(n);
        for (int i = 0; i < n; ++i) {
            const uint32_t partId = 10 + uint32_t(i);
            g.system->TransferLinks().PushBack(MakeSharedInPlace<NeighborTransfer>(partId, Address(7, 851)));
            const int kind = int(rng() % 6);  // 0 missing part, 1 invalid distance, 2 NaN, else a value
            distance[i] = double(rng() % 4) * 10.0;  // ties on purpose
            usable[i] = kind >= 3;
            // The link stays but its part is never added, so the lookup fails and the link must be
            // skipped.
            if (kind == 0) continue;
            auto part = MakeSharedInPlace<Part>(partId);
            // A NaN arrives as a valid answer and must not win or block a later link. An invalid
            // answer instead carries an ordinary number, perhaps the smallest, that must be
            // ignored.
            part->distance = kind == 2 ? std::nan("") : distance[i];
            part->distanceOk = kind != 1;
            g.env->parts[partId] = part;
        }
        int best = -1;
        for (int i = 0; i < n; ++i)
            if (usable[i] && (best < 0 || distance[i] < distance[best])) best = i;
        const RtSharedPtr<NeighborTransfer> got = g.system->FindNearestTransferLink({3, 4, 0});
        // No link was usable, and the answer is empty rather than some link without a distance.
        if (best < 0) {
            EXPECT_FALSE(got);
        } else {
            EXPECT_EQ(got.Get(), g.system->TransferLinks()[uint64_t(best)].Get());
        }
    }
}

TEST(NeighborSystem, TakeHandoverRecordKeepsTheOrder) {
    Fixture f(false);
    for (uint32_t k = 1; k <= 4; ++k) f.system->HandoverRecords().PushBack({k, uint16_t(k), 100 + k});
    // Removes the second record, key 2, and returns the one that moved into its place, key 3, so a
    // caller walking the list can go on from the returned pointer without skipping a record.
    HandoverRecord* next = f.system->TakeHandoverRecord(f.system->HandoverRecords().begin() + 1);
    EXPECT_EQ(next->key, 3u);
    ASSERT_EQ(f.system->HandoverRecords().Count(), 3u);
    EXPECT_EQ(f.system->HandoverRecords()[0].key, 1u);
    EXPECT_EQ(f.system->HandoverRecords()[1].key, 3u);
    EXPECT_EQ(f.system->HandoverRecords()[2].key, 4u);
}

// Slot by slot: Enable, Disable, Reset, EndReset, FaultStop, then the queries.
TEST(TransferLinkDevice, OperationsAndQueries) {
    TransferLinkDevice d;
    int32_t r = -1;
    d.RequestEnable(&r);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(d.IsEnableAccepted());
    // The inhibit overrides a request that is still set; withdrawing the enable then clears both.
    d.inhibit = 1;
    EXPECT_FALSE(d.IsEnableAccepted());
    d.WithdrawEnable();
    EXPECT_EQ(d.enabled, 0);
    EXPECT_EQ(d.inhibit, 0);
    d.AcknowledgeError();
    // Acknowledging sets this flag, and the reset request below clears it while raising its own.
    EXPECT_EQ(d.faulted, 1);
    d.RequestReset(&r);
    EXPECT_EQ(d.faulted, 0);
    EXPECT_EQ(d.resetRequested, 1);
    d.WithdrawReset();
    EXPECT_EQ(d.resetRequested, 0);
    for (uint16_t s = 0; s <= 7; ++s) {
        // Set directly, since the queries below depend on this value.
        d.state = s;
        EXPECT_EQ(d.IsEnabled(), s == 3);
        // True for 0 to 4; states 5, 6 and 7 still count as not reset.
        EXPECT_EQ(d.IsResetDone(), s != 5 && s != 6 && s != 7);
        EXPECT_EQ(d.IsErrorPending(), s == 6);
        EXPECT_EQ(d.IsDisabled(), s == 1);
    }
}

}  // namespace
