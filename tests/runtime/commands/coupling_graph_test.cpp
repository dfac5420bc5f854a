/*
 * Builds small graphs of coupled nodes, each with a command queue of its own, and checks which
 * couplings are refused, who keeps a node alive, which events cross and when a coupling ends. An
 * edge runs from a slave to its master, and a new one is refused if it would close a loop. The
 * result of a coupling owns the edge and the event link, so the tests keep results in named
 * variables for as long as the edge must last. CoupleUntilCommandEnds instead ties that lifetime
 * to a command status.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ortelia/ortelia.h"
#include "runtime/commands/coupling_graph.h"

namespace {

// Ignores no event, so whether one reaches a queue depends on the subscriptions alone.
class QuietOwner : public ICommandQueueOwner {
public:
    int handled = 0;
    bool IsEventIgnored(const QueueEvent&) override { return false; }
    void HandleEvent(const QueueEvent&) override { ++handled; }
};

// A coupled object: its queue and its node.
struct Axis {
    // The queue gets the owner's address and the node gets the queue's registry, so the members
    // must stay declared in the order owner, queue, node. Destruction then runs the other way,
    // node first.
    explicit Axis(uint32_t id) : queue(&owner) {
        queue.SetId(id);
        node = CreateCouplingNode(queue.Registry());
    }
    QuietOwner owner;
    CommandQueue queue;
    RtSharedPtr<CouplingNode> node;
};

// `slave` follows `master`.
CouplingResult Couple(Axis& slave, Axis& master, uint16_t directions = kCoupleBothWays) {
    // The argument order flips here: Couple names the slave first, CoupleMasterSlave the master.
    // The master goes in as a counted handle because the slave's list holds a reference to it.
    return CoupleMasterSlave(master.node, *slave.node, directions);
}

TEST(CouplingNodeCreation, StartsEmptyWithItsRegistry) {
    Axis a(1);
    EXPECT_EQ(a.node->Registry().Get(), a.queue.Registry().Get());
    EXPECT_EQ(a.node->MasterCount(), 0u);
    EXPECT_EQ(a.node->MasterCapacity(), 3u);
    EXPECT_FALSE(a.node->Changed());
    // The node's handle to itself is weak and therefore missing from this count; a strong one
    // would keep the node alive for good.
    EXPECT_EQ(a.node.UseCount(), 1u);
    EXPECT_EQ(a.node.Block()->weaks.load(), 2u);  // the self handle
}

TEST(CouplingCycles, AreRefused) {
    Axis a(1), b(2), c(3), d(4);
    CouplingResult ba = Couple(b, a);
    ASSERT_TRUE(ba.ok);
    CouplingResult ab = Couple(a, b);
    EXPECT_FALSE(ab.ok);
    EXPECT_EQ(ab.error, kHrCouplingCycle);

    // A node is already on its own path, so following itself counts as the shortest cycle.
    CouplingResult aa = Couple(a, a);
    EXPECT_FALSE(aa.ok);
    EXPECT_EQ(aa.error, kHrCouplingCycle);

    CouplingResult cb = Couple(c, b);
    ASSERT_TRUE(cb.ok);
    CouplingResult ac = Couple(a, c);  // a -> b -> c -> a
    EXPECT_FALSE(ac.ok);
    EXPECT_EQ(ac.error, kHrCouplingCycle);

    // Two paths from c to a are no cycle.
    CouplingResult da = Couple(d, a);
    ASSERT_TRUE(da.ok);
    // c now reaches a through b and through d. Meeting a twice is fine, since neither path leads
    // back to c.
    CouplingResult cd = Couple(c, d);
    EXPECT_TRUE(cd.ok);
    EXPECT_EQ(c.node->MasterCount(), 2u);
    // The path is searched from slave to master, so it exists from c to a and not the other way.
    EXPECT_TRUE(HasPath(*c.node, *a.node));
    EXPECT_FALSE(HasPath(*a.node, *c.node));

    // The refused couplings added nothing.
    EXPECT_EQ(a.node->MasterCount(), 0u);
}

TEST(CouplingCycles, AnEmptyMasterIsRefused) {
    Axis a(1);
    LinkResult r = LinkMaster(*a.node, RtSharedPtr<CouplingNode>());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kHrNoMasterNode);
}

TEST(CouplingCycles, AnEdgeRemovedOpensTheWayBack) {
    Axis a(1), b(2);
    {
        CouplingResult ba = Couple(b, a);
        ASSERT_TRUE(ba.ok);
    }  // subscription and link go with the result
    EXPECT_EQ(b.node->MasterCount(), 0u);
    // The same request is refused while b still follows a, as the test above shows; here nothing
    // leads from b back to a any more.
    CouplingResult ab = Couple(a, b);
    EXPECT_TRUE(ab.ok);
}

TEST(CouplingMasters, GrowOneByOneBeyondTheInlineThree) {
    Axis slave(100);
    // Held by pointer so that growth of the vector never moves an Axis, whose queue knows its
    // owner by address.
    std::vector<std::unique_ptr<Axis>> masters;
    // Declared after slave and masters and so destroyed before them: the edges are removed while
    // the nodes at both ends still exist.
    std::vector<Subscription> subs;
    std::vector<uint64_t> capacity;
    for (uint32_t i = 0; i < 6; ++i) {
        masters.push_back(std::make_unique<Axis>(i + 1));
        LinkResult r = LinkMaster(*slave.node, masters.back()->node);
        ASSERT_TRUE(r.ok);
        // r ends with each pass and would take the edge with it, so the subscription has to be
        // moved out.
        subs.push_back(std::move(r.subscription));
        capacity.push_back(slave.node->MasterCapacity());
        EXPECT_EQ(slave.node->MastersInline(), i < 3);
    }
    // The inline room serves the first three masters. From the fourth on the list leaves it and
    // grows by exactly one each time, to 4, 5 and 6.
    EXPECT_EQ(capacity, (std::vector<uint64_t>{3, 3, 3, 4, 5, 6}));
    for (auto& m : masters) EXPECT_EQ(m->node.UseCount(), 3u);  // owner, list, subscription

    CouplingNodeList copy;
    CopyMasters(*slave.node, copy);
    ASSERT_EQ(copy.Count(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(copy[i].Get(), masters[i]->node.Get());
    EXPECT_FALSE(slave.node->Changed());
}

TEST(CouplingMasters, UnsubscribeRemovesTheFirstMatchingEntryAndKeepsTheOrder) {
    Axis slave(100), m1(1), m2(2), m3(3);
    LinkResult r1 = LinkMaster(*slave.node, m1.node);
    LinkResult r2 = LinkMaster(*slave.node, m2.node);
    LinkResult r3 = LinkMaster(*slave.node, m3.node);
    // Removing the middle entry closes the gap without swapping: m1, m2, m3 becomes m1, m3.
    Unsubscribe(r2.subscription);
    EXPECT_TRUE(r2.subscription.Empty());
    CouplingNodeList copy;
    CopyMasters(*slave.node, copy);
    ASSERT_EQ(copy.Count(), 2u);
    EXPECT_EQ(copy[0].Get(), m1.node.Get());
    EXPECT_EQ(copy[1].Get(), m3.node.Get());
    // Both extra references, the list's and the subscription's, are gone, which leaves the one in
    // the Axis.
    EXPECT_EQ(m2.node.UseCount(), 1u);
    Unsubscribe(r2.subscription);  // empty: nothing
    EXPECT_EQ(slave.node->MasterCount(), 2u);
}

// Changed tells that something was added since the last copy, not that the list differs: one
// master added and removed again leaves 0 masters and the flag still set.
TEST(CouplingMasters, ChangedIsSetByAnAdditionAndClearedByTheCopy) {
    Axis slave(100), m(1);
    LinkResult r = LinkMaster(*slave.node, m.node);
    EXPECT_TRUE(slave.node->Changed());
    Unsubscribe(r.subscription);
    EXPECT_TRUE(slave.node->Changed());  // removal does not touch it
    CouplingNodeList copy;
    CopyMasters(*slave.node, copy);
    EXPECT_EQ(copy.Count(), 0u);
    EXPECT_FALSE(slave.node->Changed());
}

// One value of the direction word with the subscriptions it must yield. slaveAtMaster means that
// the slave is subscribed at the master, so the master's events arrive in the slave's queue.
struct DirectionCase {
    uint16_t directions;
    bool slaveAtMaster;
    bool masterAtSlave;
};

class CouplingDirectionTest : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(CouplingDirectionTest, EventsTravelTheChosenWays) {
    const DirectionCase& c = GetParam();
    Axis master(1), slave(2);
    CouplingResult r = Couple(slave, master, c.directions);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.link.SlaveAtMaster(), c.slaveAtMaster);
    EXPECT_EQ(r.link.MasterAtSlave(), c.masterAtSlave);
    master.queue.RaiseEvent(1, 1, 0);
    slave.queue.RaiseEvent(2, 2, 0);
    // The counts also show that a queue doesn't receive its own event: with 0x0100 the slave holds
    // 1 and the master, which raised one too, holds 0.
    EXPECT_EQ(slave.queue.WaitingEvents(), c.slaveAtMaster ? 1u : 0u);
    EXPECT_EQ(master.queue.WaitingEvents(), c.masterAtSlave ? 1u : 0u);
    // Unlink also lets go of both registry handles, so the later destruction of r has nothing left
    // to undo.
    Unlink(r.link);
    EXPECT_EQ(master.queue.Registry()->ListenerCount(), 0u);
    EXPECT_EQ(slave.queue.Registry()->ListenerCount(), 0u);
    EXPECT_FALSE(r.link.MasterRegistry());
    EXPECT_FALSE(r.link.SlaveRegistry());
}

// The high byte chooses slave at master, the low byte master at slave. With 0x0000 the coupling
// still succeeds, but no events travel.
INSTANTIATE_TEST_SUITE_P(Directions, CouplingDirectionTest,
                         ::testing::Values(DirectionCase{0x0101, true, true}, DirectionCase{0x0100, true, false},
                                           DirectionCase{0x0001, false, true}, DirectionCase{0x0000, false, false}));

TEST(CouplingLinks, AMovedLinkUnsubscribesOnce) {
    Axis master(1), slave(2);
    CouplingResult r = Couple(slave, master);
    // A second subscription of its own, so that a second unsubscription
    // would show.
    master.queue.Registry()->Subscribe(slave.queue.Registry());
    EXPECT_EQ(master.queue.Registry()->SubscriptionCount(slave.queue.Registry().Get()), 2u);
    {
        // The move empties the source, so the end of this scope takes away one subscription, 2 to
        // 1.
        CouplingLink moved(std::move(r.link));
        EXPECT_FALSE(r.link.SlaveAtMaster());
        EXPECT_TRUE(moved.SlaveAtMaster());
    }
    // The moved-from link must do nothing here; a second unsubscription would bring the count
    // below from 1 to 0.
    Unlink(r.link);
    EXPECT_EQ(master.queue.Registry()->SubscriptionCount(slave.queue.Registry().Get()), 1u);
}

TEST(CouplingLinks, TheFirstDirectionCanBeSwitched) {
    Axis master(1), slave(2);
    CouplingResult r = Couple(slave, master, kCoupleMasterAtSlave);
    SubscribeSlaveAtMaster(r.link);
    SubscribeSlaveAtMaster(r.link);  // once only
    EXPECT_EQ(master.queue.Registry()->SubscriptionCount(slave.queue.Registry().Get()), 1u);
    // One call must be enough. Had the repeated subscribe above added a duplicate, 1 would remain
    // here.
    UnsubscribeSlaveAtMaster(r.link);
    EXPECT_EQ(master.queue.Registry()->SubscriptionCount(slave.queue.Registry().Get()), 0u);
    EXPECT_TRUE(r.link.MasterAtSlave());
}

TEST(CouplingForCommand, LastsUntilTheCommandEnds) {
    Axis master(1), slave(2);
    BasicCommandStatus status;
    // No result comes back to the caller; a listener on the status undoes the coupling when the
    // command ends. Becoming Active is no end, so the edge outlasts that change.
    ASSERT_EQ(CoupleUntilCommandEnds(master.node, *slave.node, status), S_OK_);
    EXPECT_EQ(slave.node->MasterCount(), 1u);
    EXPECT_EQ(master.queue.Registry()->ListenerCount(), 1u);
    EXPECT_EQ(slave.queue.Registry()->ListenerCount(), 1u);
    status.SetState(kCommandActive, 0, 0);
    EXPECT_EQ(slave.node->MasterCount(), 1u);
    status.Complete(0, 0);
    EXPECT_EQ(slave.node->MasterCount(), 0u);
    EXPECT_EQ(master.queue.Registry()->ListenerCount(), 0u);
    EXPECT_EQ(slave.queue.Registry()->ListenerCount(), 0u);
    EXPECT_EQ(master.node.UseCount(), 1u);

    BasicCommandStatus refused;
    Axis self(3);
    EXPECT_EQ(CoupleUntilCommandEnds(self.node, *self.node, refused), kHrCouplingCycle);
    // A refused coupling must leave no listener on the status, since there would be nothing for it
    // to undo.
    EXPECT_EQ(refused.Listeners().Count(), 0u);
}

TEST(CouplingForCommand, AnAbortedCommandUncouplesToo) {
    Axis master(1), slave(2);
    // On the heap so that the status can be destroyed while both axes are still there to be
    // checked.
    auto status = std::make_unique<BasicCommandStatus>();
    ASSERT_EQ(CoupleUntilCommandEnds(master.node, *slave.node, *status), S_OK_);
    status->SetState(kCommandAborted, 0, 0);
    EXPECT_EQ(slave.node->MasterCount(), 0u);
    status.reset();  // the fired listener's leftovers go quietly
    EXPECT_EQ(master.queue.Registry()->ListenerCount(), 0u);
}

TEST(CouplingGraphNodes, NodesWithoutRegistriesCoupleWithoutEvents) {
    RtSharedPtr<CouplingNode> a = CreateCouplingNode(RtSharedPtr<ListenerRegistry>());
    RtSharedPtr<CouplingNode> b = CreateCouplingNode(RtSharedPtr<ListenerRegistry>());
    CouplingResult r = CoupleMasterSlave(a, *b, kCoupleBothWays);
    ASSERT_TRUE(r.ok);
    // Both directions were asked for, but without registries there is nothing to subscribe. The
    // edge is made all the same.
    EXPECT_FALSE(r.link.SlaveAtMaster());
    EXPECT_FALSE(r.link.MasterAtSlave());
}

TEST(CouplingGraphNodes, NoNodeOrBlockIsLeftBehind) {
    // Compared as a difference, since other blocks may be live already. The inner scope ends the
    // results first and then the axes; a node kept alive by a leftover reference would raise the
    // count.
    const OrteliaMemStats before = OrteliaGetMemStats();
    {
        Axis a(1), b(2), c(3);
        CouplingResult ba = Couple(b, a);
        CouplingResult cb = Couple(c, b);
        CouplingResult ca = Couple(c, a);
        ASSERT_TRUE(ba.ok && cb.ok && ca.ok);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

}  // namespace
