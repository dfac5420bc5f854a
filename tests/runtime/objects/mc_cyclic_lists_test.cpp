/*
 * Checks the lists that run cyclic objects from the callbacks of a task. Fake objects write each
 * phase call into a shared log, so that one comparison shows both the order of phases and the
 * order of objects. Dispatch chooses the phases from the cookie, the first or second callback and
 * the sequence mode; coupling nodes linked as master and slave decide the object order. Objects
 * must be unregistered, or the lists cleared, before the test's local fakes go out of scope,
 * because the fixture's lists outlive them.
 */
#include "runtime/objects/mc_cyclic_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/task_fakes.h"

namespace {

using Log = std::vector<std::string>;

class FakeCyclicObject : public FakeObject<IMcCyclicObject>, public IMcCouplingNodeProvider {
public:
    // Without a node the object offers no coupling provider. A base lets a second fake answer the
    // IComponentBase query with another object's pointer, so the two pass for one object.
    FakeCyclicObject(std::string name, Log& log, bool withNode = true, IMcCyclicObject* base = nullptr)
        : name_(std::move(name)), log_(log) {
        Answer(kIidComponentBase, base ? base : static_cast<IMcCyclicObject*>(this));
        Answer(kIidMcCyclicObject, static_cast<IMcCyclicObject*>(this));
        if (withNode) {
            node = CreateCouplingNode(RtSharedPtr<ListenerRegistry>());
            Answer(kIidMcCouplingNodeProvider, static_cast<IMcCouplingNodeProvider*>(this));
        }
    }
    uint32_t AddRef() override { return FakeObject<IMcCyclicObject>::AddRef(); }
    uint32_t Release() override { return FakeObject<IMcCyclicObject>::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        return FakeObject<IMcCyclicObject>::QueryInterface(iid, out);
    }
    HRESULT CyclicInput(int64_t t) override { return Note("in", t); }
    HRESULT CyclicCommands(int64_t t) override { return Note("cmd", t); }
    HRESULT CyclicUpdate(int64_t t) override { return Note("upd", t); }
    HRESULT CyclicOutput(int64_t t) override { return Note("out", t); }
    HRESULT CyclicPrepare(int64_t t) override { return Note("prep", t); }
    uint32_t McInstanceOid() override { return 0; }
    HRESULT GetCouplingNode(RtSharedPtr<CouplingNode>* out) override {
        if (Failed(nodeFailure)) return nodeFailure;
        *out = node;
        return S_OK_;
    }

    RtSharedPtr<CouplingNode> node;
    HRESULT nodeFailure = S_OK_;
    int64_t lastTime = 0;

private:
    HRESULT Note(const char* phase, int64_t t) {
        log_.push_back(name_ + ":" + phase);
        lastTime = t;
        return S_OK_;
    }
    std::string name_;
    Log& log_;
};

class CyclicListsTest : public ::testing::Test {
protected:
    void Call(uint32_t cookie, bool second, bool running = true) { lists.Dispatch(running, &task, cookie, second); }
    // Declared before the lists, so it is set up earlier and torn down later than they are.
    RuntimeMutexScope mutexes;
    FakeCyclicTask task;
    Log log;
    McCyclicLists lists;
};

TEST_F(CyclicListsTest, RegistrationFindsTheSameObjectThroughItsBase) {
    FakeCyclicObject a("a", log);
    EXPECT_EQ(lists.Register(nullptr), kHrInterfaceMissing);
    EXPECT_EQ(lists.Register(&a), S_OK_);
    EXPECT_EQ(lists.Register(&a), kHrCyclicRegistration);
    // Another pointer of the same object, found through IComponentBase.
    FakeCyclicObject alias("alias", log, true, &a);
    EXPECT_EQ(lists.Register(&alias), kHrCyclicRegistration);
    EXPECT_EQ(lists.Count(), 1u);

    FakeCyclicObject never("never", log);
    EXPECT_EQ(lists.Unregister(&never), kHrCyclicRegistration);
    EXPECT_EQ(lists.Unregister(&a), S_OK_);
    EXPECT_EQ(lists.Count(), 0u);
    // Back to the fake's own reference: the refused second registrations left none behind.
    EXPECT_EQ(a.refs, 1);
}

TEST_F(CyclicListsTest, FailingNodeQueryLeavesTheObjectOut) {
    FakeCyclicObject a("a", log);
    a.nodeFailure = E_FAIL_;
    EXPECT_EQ(lists.Register(&a), E_FAIL_);
    EXPECT_EQ(lists.Count(), 0u);
    EXPECT_EQ(a.refs, 1);
}

struct ModeCase {
    uint32_t mode;
    Log startA, startB, endA, endB;
};
class SequenceModeTest : public CyclicListsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SequenceModeTest, CallbacksRunTheirPhases) {
    FakeCyclicObject a("a", log, false);
    lists.Register(&a);
    lists.SetMode(GetParam().mode);
    const struct {
        uint32_t cookie;
        bool second;
        const Log& expected;
    } calls[] = {{kCookieMetStart, false, GetParam().startA},
                 {kCookieMetStart, true, GetParam().startB},
                 {kCookieMetEnd, false, GetParam().endA},
                 {kCookieMetEnd, true, GetParam().endB}};
    for (const auto& c : calls) {
        log.clear();
        Call(c.cookie, c.second);
        EXPECT_EQ(log, c.expected) << c.cookie << " " << c.second;
    }
    lists.Unregister(&a);
}

// Mode 0 does everything in the first callbacks. Mode 1 leaves only the input in the first start
// callback and moves commands, update and output to the second ones. Mode 2 is like 0 but runs the
// update before the commands, which wait for the second start callback.
INSTANTIATE_TEST_SUITE_P(Modes, SequenceModeTest,
                         ::testing::Values(ModeCase{0, {"a:in", "a:cmd", "a:upd"}, {}, {"a:out"}, {}},
                                           ModeCase{1, {"a:in"}, {"a:cmd", "a:upd"}, {}, {"a:out"}},
                                           ModeCase{2, {"a:in", "a:upd"}, {"a:cmd"}, {"a:out"}, {}}));

TEST_F(CyclicListsTest, PrepareOnlyOnTheFirstCallbackAndNothingOutsideSafeOpOrOp) {
    FakeCyclicObject a("a", log, false);
    lists.Register(&a);
    task.now = 1234;
    // The MPT cookie has work only in its first callback, and a cookie the lists do not know has
    // none.
    Call(kCookieMpt, true);
    Call(0x4000, false);
    EXPECT_TRUE(log.empty());
    Call(kCookieMpt, false);
    EXPECT_EQ(log, Log{"a:prep"});
    EXPECT_EQ(a.lastTime, 1234);
    log.clear();
    Call(kCookieMetStart, false, false);
    EXPECT_TRUE(log.empty());
    // A missing task does not stop the phases: the output still runs and gets kNoTaskTime as its
    // time.
    lists.Dispatch(true, nullptr, kCookieMetEnd, false);
    EXPECT_EQ(a.lastTime, kNoTaskTime);
    lists.SetEnabled(false);
    log.clear();
    Call(kCookieMetStart, false);
    EXPECT_TRUE(log.empty());
    lists.Unregister(&a);
}

TEST_F(CyclicListsTest, MastersRunBeforeTheirSlavesAfterReordering) {
    FakeCyclicObject slave("slave", log), master("master", log);
    LinkResult link1 = LinkMaster(*slave.node, master.node);
    ASSERT_TRUE(link1.ok);
    lists.Register(&slave);
    lists.Register(&master);
    Call(kCookieMetStart, false);
    // The new order is applied between commands and update. In this first cycle input and commands
    // still follow registration, while the update already has the master first; the next cycle is
    // in order from the start.
    EXPECT_EQ(log, (Log{"slave:in", "master:in", "slave:cmd", "master:cmd", "master:upd", "slave:upd"}));
    EXPECT_EQ(lists.At(0), static_cast<IMcCyclicObject*>(&master));
    log.clear();
    Call(kCookieMetStart, false);
    EXPECT_EQ(log, (Log{"master:in", "slave:in", "master:cmd", "slave:cmd", "master:upd", "slave:upd"}));
    lists.Unregister(&slave);
    lists.Unregister(&master);
}

TEST_F(CyclicListsTest, ReorderingFindsEntriesAtTheirNewPositionsAfterRemoval) {
    FakeCyclicObject first("first", log), slave("slave", log), master("master", log);
    lists.Register(&first);
    lists.Register(&slave);
    lists.Register(&master);
    // Removal moves slave from 1 to 0 and master from 2 to 1. The link made afterwards must be
    // resolved with these new positions; the old ones would point past the list's end or at the
    // wrong entry.
    lists.Unregister(&first);
    LinkResult link2 = LinkMaster(*slave.node, master.node);
    ASSERT_TRUE(link2.ok);
    Call(kCookieMetStart, false);
    EXPECT_EQ(lists.At(0), static_cast<IMcCyclicObject*>(&master));
    EXPECT_EQ(lists.At(1), static_cast<IMcCyclicObject*>(&slave));
    lists.Unregister(&slave);
    lists.Unregister(&master);
}

TEST_F(CyclicListsTest, ChainOfThreeIsOrderedFromTheRoot) {
    FakeCyclicObject c("c", log), b("b", log), a("a", log);
    LinkResult link3 = LinkMaster(*c.node, b.node);
    ASSERT_TRUE(link3.ok);
    LinkResult link4 = LinkMaster(*b.node, a.node);
    ASSERT_TRUE(link4.ok);
    lists.Register(&c);
    lists.Register(&b);
    lists.Register(&a);
    lists.SetMode(kSequenceInputUpdate);
    // In this mode the first callback runs input and update without commands between them. The
    // second callback goes first here, so that the list is sorted before the checked one begins.
    Call(kCookieMetStart, true);
    log.clear();
    Call(kCookieMetStart, false);
    EXPECT_EQ(log, (Log{"a:in", "b:in", "c:in", "a:upd", "b:upd", "c:upd"}));
    lists.Clear();
}

TEST_F(CyclicListsTest, TaskLoadSamples) {
    lists.SetStatistics(true);
    const uint32_t counters[] = {1000, 1500, 2500};
    // The load is the counter's step divided by 10. The first sample has no predecessor and counts
    // as 0; then 500 gives 50 with average (0 + 50) / 2 = 25, and 1000 gives 100 with average (0 +
    // 50 + 100) / 3 = 50.
    const TaskLoadRecord expected[] = {{0, 0, 0}, {50, 25, 50}, {100, 50, 100}};
    for (int i = 0; i < 3; ++i) {
        task.load = counters[i];
        Call(kCookieMetEnd, false);
        const TaskLoadRecord r = lists.MetLoad().Read();
        EXPECT_EQ(r.maximum, expected[i].maximum);
        EXPECT_EQ(r.average, expected[i].average);
        EXPECT_EQ(r.last, expected[i].last);
    }
    // Switching on again starts a new average from the last counter.
    lists.SetStatistics(true);
    task.load = 2600;
    Call(kCookieMetEnd, false);
    // 2600 - 2500 = 100 gives 10. With the earlier samples still counted the average would be 160
    // / 4 = 40.
    EXPECT_EQ(lists.MetLoad().Read().average, 10u);
    EXPECT_EQ(lists.MptLoad().Read().maximum, 0u);
}

}  // namespace
