/*
 * Tests how events travel between command queues. A raised event is handled by its own owner at
 * once and passed through the queue's listener registry to the subscribers, where it waits until
 * that queue is drained. Draining handles the event and forwards it to the next listeners, so the
 * tests set the order of tasks by the order of their DrainIncoming calls. Origin and sequence
 * together identify an event, which keeps loops and double paths from running it twice. The rest
 * covers the limits: a full queue, the short memory of past events, registry lifetime and
 * allocations.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/component_test_support.h"
#include "ortelia/ortelia.h"
#include "runtime/commands/command_queue.h"
#include "runtime/module/mc_logger.h"

namespace {

// An owner that records what it handles.
class RecordingOwner : public ICommandQueueOwner {
public:
    std::vector<QueueEvent> handled;
    int ignoreNext = 0;  // answers true this many times
    bool IsEventIgnored(const QueueEvent&) override {
        if (ignoreNext == 0) return false;
        --ignoreNext;
        return true;
    }
    void HandleEvent(const QueueEvent& event) override { handled.push_back(event); }
};

struct Node {
    explicit Node(uint32_t id) : queue(&owner) { queue.SetId(id); }
    // Declared before the queue, which keeps a pointer to it: the owner is built first and
    // destroyed last.
    RecordingOwner owner;
    CommandQueue queue;
};

// `listener` receives what `source` runs.
void Listen(Node& listener, Node& source) { source.queue.Registry()->Subscribe(listener.queue.Registry()); }

constexpr uint32_t kDriveError = 0x98114711u;

TEST(CommandQueue, ARaisedEventReachesItsOwnerAndItsSubscribers) {
    Node a(0xA), b(0xB);
    Listen(b, a);
    a.queue.RaiseEvent(kDriveError, kDriveError, kEventKindAxisError);
    ASSERT_EQ(a.owner.handled.size(), 1u);
    const QueueEvent& local = a.owner.handled[0];
    EXPECT_EQ(local.code, kDriveError);
    EXPECT_EQ(local.originId, 0xAu);
    EXPECT_EQ(local.senderId, 0xAu);
    EXPECT_EQ(local.sequence, 0u);
    EXPECT_EQ(local.kind, kEventKindAxisError);
    EXPECT_EQ(a.queue.NextSequence(), 1u);

    EXPECT_TRUE(b.owner.handled.empty());  // runs on b's own task
    EXPECT_EQ(b.queue.WaitingEvents(), 1u);
    b.queue.DrainIncoming();
    ASSERT_EQ(b.owner.handled.size(), 1u);
    // On the way the code becomes the general forwarding code, while the original one survives in
    // errorId. Origin and sequence stay those of the queue that raised the event.
    const QueueEvent& fwd = b.owner.handled[0];
    EXPECT_EQ(fwd.code, kForwardedEventCode);
    EXPECT_EQ(fwd.errorId, kDriveError);
    EXPECT_EQ(fwd.originId, 0xAu);
    EXPECT_EQ(fwd.sequence, 0u);
    EXPECT_EQ(fwd.senderId, 0xAu);
    EXPECT_EQ(fwd.kind, kEventKindForwarded);

    a.queue.RaiseEvent(kDriveError, kDriveError, kEventKindGroupCommand);
    b.queue.DrainIncoming();
    EXPECT_EQ(b.owner.handled.back().sequence, 1u);
}

TEST(CommandQueue, AnEventNeverComesBackToWhereItStarted) {
    Node a(0xA), b(0xB);
    Listen(b, a);
    Listen(a, b);
    a.queue.RaiseEvent(kDriveError, kDriveError, 0);
    b.queue.DrainIncoming();
    EXPECT_EQ(b.owner.handled.size(), 1u);
    EXPECT_EQ(a.queue.WaitingEvents(), 0u);  // origin a: ignored by a
    EXPECT_EQ(a.owner.handled.size(), 1u);
}

TEST(CommandQueue, AForwardedEventIsNotTakenBackByItsSender) {
    // a -> b -> c, and b listens to c as well.
    Node a(0xA), b(0xB), c(0xC);
    Listen(b, a);
    Listen(c, b);
    Listen(b, c);
    a.queue.RaiseEvent(kDriveError, kDriveError, 0);
    b.queue.DrainIncoming();
    c.queue.DrainIncoming();
    ASSERT_EQ(c.owner.handled.size(), 1u);
    EXPECT_EQ(c.owner.handled[0].senderId, 0xBu);
    // The origin is a, so the origin rule alone would let b accept the event from c. It is kept
    // out because b was the one that sent it to c.
    EXPECT_EQ(b.queue.WaitingEvents(), 0u);
    EXPECT_EQ(b.owner.handled.size(), 1u);
}

TEST(CommandQueue, AnEventArrivingAlongTwoPathsRunsOnce) {
    // a -> b directly and a -> c -> b.
    Node a(0xA), b(0xB), c(0xC);
    Listen(b, a);
    Listen(c, a);
    Listen(b, c);
    a.queue.RaiseEvent(kDriveError, kDriveError, 0);
    c.queue.DrainIncoming();
    // Both copies are accepted on arrival. The duplicate is found when the queue is drained, by
    // its origin and sequence.
    EXPECT_EQ(b.queue.WaitingEvents(), 2u);
    b.queue.DrainIncoming();
    ASSERT_EQ(b.owner.handled.size(), 1u);
    EXPECT_EQ(b.owner.handled[0].originId, 0xAu);
}

TEST(CommandQueue, OnlyTheLastFiveEventsRunAreRemembered) {
    Node b(0xB);
    auto deliver = [&](uint32_t origin, uint64_t sequence) {
        const QueueEvent e{kForwardedEventCode, 1, origin, sequence, origin, kEventKindForwarded};
        b.queue.Registry()->OnEvent(e, RtOptional<uint32_t>());
    };
    deliver(0xA, 7);
    for (uint64_t i = 0; i < 4; ++i) deliver(0xD, i);
    deliver(0xA, 7);  // four others in between: still remembered
    b.queue.DrainIncoming();
    EXPECT_EQ(b.owner.handled.size(), 5u);

    deliver(0xD, 4);  // now five others since (0xA, 7)
    // The count of 7 also shows that a skipped duplicate does not refresh its place. After the
    // first drain the memory holds (0xA, 7) as its oldest entry, followed by four from 0xD.
    // Sequence 4 pushes that entry out, so this copy runs again. Had the skipped copy counted as
    // recent, the total would be 6.
    deliver(0xA, 7);
    b.queue.DrainIncoming();
    EXPECT_EQ(b.owner.handled.size(), 7u);
}

TEST(CommandQueue, TheHundredAndFirstWaitingEventIsDropped) {
    Node b(0xB);
    for (uint64_t i = 0; i < 101; ++i) {
        const QueueEvent e{kForwardedEventCode, 1, 0xA, i, 0xA, kEventKindForwarded};
        b.queue.Registry()->OnEvent(e, RtOptional<uint32_t>());
    }
    EXPECT_EQ(b.queue.WaitingEvents(), CommandQueue::kIncomingCapacity);
    EXPECT_EQ(b.queue.DroppedEvents(), 1u);
    b.queue.DrainIncoming();
    ASSERT_EQ(b.owner.handled.size(), 100u);
    // The newest event is the one lost: sequence 100 found the queue full, and those already
    // waiting were kept.
    EXPECT_EQ(b.owner.handled.back().sequence, 99u);
}

TEST(CommandQueue, TheFirstDropIsLoggedOnceThroughTheOwnersLogger) {
    RecordingServer server;
    // The logger receives the address of this pointer, so the pointer is declared ahead of it and
    // lives longer.
    IObjectServer* serverRef = &server;
    McLogger logger(&serverRef, kMotionLogPrefix);
    Node b(0xB);
    b.queue.SetLogger(&logger);
    auto flood = [&](uint64_t first, uint32_t errorId) {
        for (uint64_t i = 0; i < 102; ++i) {
            const QueueEvent e{kForwardedEventCode, errorId, 0xA, first + i, 0xA, kEventKindForwarded};
            b.queue.Registry()->OnEvent(e, RtOptional<uint32_t>());
        }
    };
    b.queue.DrainIncoming();
    EXPECT_TRUE(server.logs.empty());
    flood(0, 0x98114711u);
    EXPECT_TRUE(server.logs.empty());  // never from the delivering task
    b.queue.DrainIncoming();
    ASSERT_EQ(server.logs.size(), 1u);
    EXPECT_EQ(server.logs[0].code, kTraceWarning);
    EXPECT_EQ(server.logs[0].text,
              "Event queue (ID: 0x0000000b): incoming events full, event dropped (origin ID: 0x0000000a, error "
              "ID: 0x98114711)");
    EXPECT_EQ(b.owner.handled.size(), 100u);

    // Sequences from 1000 on make these new events. The second flood loses two more of its 102,
    // which raises the count to 4 but adds no log line.
    flood(1000, 0x98114712u);
    b.queue.DrainIncoming();
    EXPECT_EQ(server.logs.size(), 1u);
    EXPECT_EQ(b.queue.DroppedEvents(), 4u);
}

TEST(CommandQueue, AnIgnoredEventIsNeitherForwardedNorRememberedAsRun) {
    Node a(0xA), b(0xB), c(0xC);
    Listen(b, a);
    Listen(c, b);
    a.queue.RaiseEvent(kDriveError, kDriveError, 0);
    // The same identity a second time, as if along another path.
    const QueueEvent again{kForwardedEventCode, kDriveError, 0xA, 0, 0xA, kEventKindForwarded};
    b.queue.Registry()->OnEvent(again, RtOptional<uint32_t>());
    // Of the two waiting copies the first is ignored. If it were remembered as run, the second
    // would be skipped and c would get nothing; if it were forwarded, c would have two events
    // waiting.
    b.owner.ignoreNext = 1;
    b.queue.DrainIncoming();
    EXPECT_EQ(c.queue.WaitingEvents(), 1u);  // the second copy went through
    EXPECT_EQ(b.owner.handled.size(), 1u);
}

TEST(ListenerRegistry, TwoSubscriptionsNeedTwoUnsubscriptions) {
    Node a(0xA), b(0xB);
    Listen(b, a);
    Listen(b, a);
    const RtSharedPtr<ListenerRegistry>& ra = a.queue.Registry();
    EXPECT_EQ(ra->SubscriptionCount(b.queue.Registry().Get()), 2u);
    ra->Unsubscribe(b.queue.Registry());
    a.queue.RaiseEvent(1, 1, 0);
    // One of the two subscriptions is left, and it still delivers the event.
    EXPECT_EQ(b.queue.WaitingEvents(), 1u);
    ra->Unsubscribe(b.queue.Registry());
    EXPECT_EQ(ra->ListenerCount(), 0u);
    a.queue.RaiseEvent(1, 1, 0);
    EXPECT_EQ(b.queue.WaitingEvents(), 1u);
    ra->Unsubscribe(b.queue.Registry());  // not subscribed: nothing
    // The remaining reference is the one held by b's own queue, so the surplus call released
    // nothing it did not own.
    EXPECT_EQ(b.queue.Registry().UseCount(), 1u);
}

TEST(ListenerRegistry, GrowsToManyListenersAndDeliversToEach) {
    Node a(0xA);
    // Nodes are held by pointer so that they keep their address when the vector grows, since a
    // queue points to the owner beside it.
    std::vector<std::unique_ptr<Node>> listeners;
    for (uint32_t i = 0; i < 40; ++i) {
        listeners.push_back(std::make_unique<Node>(0x100 + i));
        Listen(*listeners.back(), a);
    }
    EXPECT_EQ(a.queue.Registry()->ListenerCount(), 40u);
    a.queue.RaiseEvent(1, 1, 0);
    for (auto& n : listeners) EXPECT_EQ(n->queue.WaitingEvents(), 1u);
}

TEST(ListenerRegistry, OutlivesItsQueueAndThenDropsWhatArrives) {
    Node a(0xA);
    {
        Node b(0xB);
        Listen(b, a);
    }  // b's queue is gone; a still holds its registry
    // Delivery reaches a registry whose queue no longer exists, and it has to discard the event
    // without touching that queue or its owner.
    a.queue.RaiseEvent(1, 1, 0);
    EXPECT_EQ(a.owner.handled.size(), 1u);
    EXPECT_EQ(a.queue.Registry()->ListenerCount(), 1u);
}

TEST(ListenerRegistry, QueuesThatListenToEachOtherLeaveNothingBehind) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    {
        Node a(0xA), b(0xB);
        Listen(b, a);
        Listen(a, b);
    }
    // The two registries refer to each other through their subscriptions. Reference counts alone
    // would keep both alive, so the references have to be given up when the queues are destroyed.
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST(CommandQueue, ACycleOfRaisingAndDrainingAllocatesNothing) {
    Node a(0xA), b(0xB), c(0xC);
    Listen(b, a);
    Listen(c, b);
    Listen(a, c);
    auto cycle = [&] {
        a.queue.RaiseEvent(kDriveError, kDriveError, 0);
        b.queue.DrainIncoming();
        c.queue.DrainIncoming();
        a.queue.DrainIncoming();
    };
    cycle();
    // The first cycle ran outside the measurement, and the reserved space holds the 11 events
    // recorded in total, so the test's own vectors do not grow while allocations are counted.
    a.owner.handled.reserve(64);
    b.owner.handled.reserve(64);
    c.owner.handled.reserve(64);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 10; ++i) cycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(c.owner.handled.size(), 11u);
    EXPECT_EQ(a.owner.handled.size(), 11u);  // its own events only
}

}  // namespace
