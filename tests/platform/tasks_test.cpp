// The host's tasks: their context, the simulated clock and the object ids
// they are served under.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/host_codes.h"
#include "host/scheduler.h"
#include "ortelia/ortelia.h"

namespace {

// One call a callback saw.
struct Call {
    // The recorder's name, with "B" appended when the call came through the second interface; a
    // test also pushes "|" as a mark between two cycles.
    std::string who;
    uint32_t cookie;
    int64_t time;
    // Kept for comparing addresses; no reference is taken, so it must not be used to call the task
    // later.
    ITaskContext* caller;
};

// A registrant answering both callback interfaces, counting its references.
class Recorder final : public ICyclicCallback {
public:
    // The second callback gets a reference to this object while it is still being built, which is
    // fine because it merely stores it. The log must outlive the recorder.
    Recorder(std::vector<Call>& log, std::string name) : log_(log), name_(std::move(name)), b_(*this) {}
    uint32_t AddRef() override { return ++refs; }
    // Reaching zero deletes nothing: recorders live on the test's stack, and the tests read the
    // count afterwards.
    uint32_t Release() override { return --refs; }
    // The comma expression clears the out pointer first and then returns the error. No interface
    // is handed out this way, so a test has to pass the right callback pointer itself.
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t cookie) override { return Record(caller, cookie, ""); }
    // Hands out the inner object without counting a reference; it lives exactly as long as the
    // recorder.
    ICyclicCallbackB* B() { return &b_; }

    int refs = 0;
    // Called after the call has been logged, so a callback that withdraws itself still shows up in
    // the log for that cycle.
    std::function<void(ITaskContext*)> during;  // runs inside the call

private:
    // A class of its own because both interfaces declare CycleUpdate with the same signature: a
    // recorder deriving from both would answer them with one override and could not tell which was
    // called.
    class SecondCallback final : public ICyclicCallbackB {
    public:
        explicit SecondCallback(Recorder& owner) : owner_(owner) {}
        // Counting on the owner lets a single number cover the registrations made through either
        // interface.
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
        HRESULT CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t cookie) override {
            return owner_.Record(caller, cookie, "B");
        }

    private:
        Recorder& owner_;
    };

    HRESULT Record(ITaskContext* caller, uint32_t cookie, const char* suffix) {
        int64_t now = 0;
        caller->GetCurrentTime(&now);
        log_.push_back({name_ + suffix, cookie, now, caller});
        // An empty function object throws when called, so recorders without an action skip this.
        if (during) during(caller);
        return S_OK_;
    }

    std::vector<Call>& log_;
    std::string name_;
    SecondCallback b_;
};

constexpr uint32_t kMet = 0x03010010u;
constexpr uint32_t kMpt = 0x03010020u;

class TasksTest : public ::testing::Test {
protected:
    TasksTest() { trace.SetEcho(false); }

    // A failed lookup is recorded but does not end the test, so callers that go on to use the
    // pointer check it for null. For a counted task the caller owes a Release, for a plain one it
    // does not.
    ITaskContext* Context(uint32_t oid) {
        void* p = nullptr;
        EXPECT_EQ(server.GetObjectByOid(oid, kIidTaskContext, &p), S_OK_);
        return static_cast<ITaskContext*>(p);
    }

    // T must be the interface that iid names: the cast from void pointer neither checks nor
    // adjusts anything.
    template <class T>
    T* Caller(uint32_t oid, const Guid& iid) {
        void* p = nullptr;
        EXPECT_EQ(server.GetObjectByOid(oid, iid, &p), S_OK_);
        return static_cast<T*>(p);
    }

    // The order of these members matters: the server is built on the trace and the scheduler on
    // the server, and destruction runs the other way round.
    TraceService trace;
    ObjectServer server{trace};
    HostScheduler tasks{server};
    std::vector<Call> log;
};

// The registrations one motion instance makes on its execution and
// preparation tasks: callbacks by order, equal orders in registration order,
// each with its cookie; both caller interfaces share one sequence.
TEST_F(TasksTest, CallbacksRunByOrderWithTheirCookies) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 1, 0}), S_OK_);
    ASSERT_EQ(tasks.AddTask({kMpt, "MPT", 1000000, 1, 0}), S_OK_);
    auto* met = Caller<ICyclicCaller>(kMet, kIidCyclicCaller);
    auto* metB = Caller<ICyclicCallerB>(kMet, kIidCyclicCallerB);
    auto* mpt = Caller<ICyclicCaller>(kMpt, kIidCyclicCaller);
    Recorder mc(log, "mc");
    TaskRegistration r[5] = {};
    ASSERT_EQ(met->AddModule(&r[0], &mc, 0x1000, 150), S_OK_);
    ASSERT_EQ(met->AddModule(&r[1], &mc, 0x2000, 250), S_OK_);
    ASSERT_EQ(mpt->AddModule(&r[2], &mc, 0x8000, 100), S_OK_);
    ASSERT_EQ(metB->AddModule(&r[3], mc.B(), 0x1000, 150), S_OK_);
    // The second caller's two registrations share order 150 with r[0], so on this task the
    // sequence is r[0], r[3], r[4], r[1]: three times 150 as registered, then 250.
    ASSERT_EQ(metB->AddModule(&r[4], mc.B(), 0x2000, 150), S_OK_);
    // One reference per registration, those of the second interface included, since it counts on
    // its owner.
    EXPECT_EQ(mc.refs, 5);
    for (const auto& rec : r) EXPECT_TRUE(rec.Registered());
    // The record is still in use, so it is refused. The refusal must not keep a reference either,
    // or the count could not return to 0 at the end.
    EXPECT_EQ(met->AddModule(&r[0], &mc, 0x1000, 150), kHostHrAlreadyRegistered);
    EXPECT_EQ(met->AddModule(nullptr, &mc, 0x1000, 150), E_POINTER_);

    ASSERT_EQ(tasks.Tick(kMet), S_OK_);
    ASSERT_EQ(tasks.Tick(kMet), S_OK_);
    // This task's clock is its own: its first cycle reads time 0 although the other task has
    // already run two.
    ASSERT_EQ(tasks.Tick(kMpt), S_OK_);
    struct Expected {
        const char* who;
        uint32_t cookie;
        int64_t time;
    } expected[] = {
        {"mc", 0x1000, 0},  {"mcB", 0x1000, 0},  {"mcB", 0x2000, 0},  {"mc", 0x2000, 0},
        {"mc", 0x1000, 1000000}, {"mcB", 0x1000, 1000000}, {"mcB", 0x2000, 1000000}, {"mc", 0x2000, 1000000},
        {"mc", 0x8000, 0},
    };
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].who, expected[i].who) << i;
        EXPECT_EQ(log[i].cookie, expected[i].cookie) << i;
        EXPECT_EQ(log[i].time, expected[i].time) << i;
        // Two cycles of four calls on the first task fill entries 0 to 7; entry 8 is the single
        // call on the second.
        EXPECT_EQ(log[i].caller, tasks.Find(i < 8 ? kMet : kMpt)->AsContext()) << i;
    }

    for (auto& rec : r) {
        // A registration is withdrawn at the task and through the interface it was made with; the
        // record itself tells both.
        ICyclicCaller* from = rec.words[kRecordTaskOid] == kMpt ? mpt : met;
        EXPECT_EQ(rec.words[kRecordKind] == kRecordKindB ? metB->RemoveModule(&rec) : from->RemoveModule(&rec), S_OK_);
        EXPECT_FALSE(rec.Registered());
    }
    // The first removal cleared the record, so a second one finds nothing and releases nothing.
    EXPECT_EQ(met->RemoveModule(&r[0]), kHrNotFound);
    EXPECT_EQ(mc.refs, 0);
    log.clear();
    tasks.Tick(kMet);
    EXPECT_TRUE(log.empty());
    met->Release();
    metB->Release();
    mpt->Release();
}

// A callback asks the real-time context for its task and may change the
// registrations from inside its call.
TEST_F(TasksTest, CallbacksSeeTheirTaskAndMayRegisterAndWithdraw) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 0, 0}), S_OK_);
    auto* met = Caller<ICyclicCaller>(kMet, kIidCyclicCaller);
    auto* rt = Caller<IRtContext>(kOidRtContext, kIidRtContext);
    Recorder first(log, "first"), late(log, "late");
    TaskRegistration r1 = {}, r2 = {};
    ITaskContext* seen = nullptr;
    // Cycle 1 adds the late recorder at order 300, behind the running 100, so it still gets its
    // turn. Cycle 2 finds it registered and withdraws the first one, which leaves the late one
    // alone in cycle 3.
    first.during = [&](ITaskContext*) {
        void* p = nullptr;
        if (Succeeded(rt->QueryCurrentTask(kIidTaskContext, &p))) {
            seen = static_cast<ITaskContext*>(p);
            // The query hands out a counted reference; it is given back at once, and the pointer
            // is kept for the comparison after the cycles.
            seen->Release();
        }
        if (!r2.Registered())
            EXPECT_EQ(met->AddModule(&r2, &late, 0x2000, 300), S_OK_);  // runs in this very cycle
        else
            EXPECT_EQ(met->RemoveModule(&r1), S_OK_);  // itself, second time round
    };
    ASSERT_EQ(met->AddModule(&r1, &first, 0x1000, 100), S_OK_);
    tasks.Tick(kMet);
    tasks.Tick(kMet);
    tasks.Tick(kMet);
    EXPECT_EQ(seen, tasks.Find(kMet)->AsContext());
    void* p = nullptr;
    EXPECT_EQ(rt->QueryCurrentTask(kIidTaskContext, &p), kHostHrNoCurrentTask);  // outside any cycle
    std::vector<std::string> order;
    for (const Call& c : log) order.push_back(c.who);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "late", "first", "late", "late"}));
    // Withdrawing from inside its own call gives the reference back as well.
    EXPECT_EQ(first.refs, 0);
    EXPECT_EQ(met->RemoveModule(&r2), S_OK_);
    EXPECT_EQ(late.refs, 0);
    met->Release();
    rt->Release();
}

// The walk picks up what a callback changed in the very cycle: a removal
// before or after it, its own, two at once, an addition before (next cycle)
// or after (this cycle). Each case: three registrants a, b, c at orders 100,
// 200, 300, one of which acts in the first cycle; two cycles are recorded.
TEST_F(TasksTest, AWalkSeesWhatItsCallbacksChange) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 0, 0}), S_OK_);
    auto* met = Caller<ICyclicCaller>(kMet, kIidCyclicCaller);
    enum Act { kNone, kRemoveA, kRemoveB, kRemoveC, kRemoveBC, kAddEarly, kAddLate, kSelfAndLate };
    struct Case {
        const char* name;
        char actor;
        Act act;
        const char* expected;  // names called, cycles split by '|'
    } cases[] = {
        {"itself", 'a', kRemoveA, "abc|bc"},
        {"itself last", 'c', kRemoveC, "abc|ab"},
        {"an earlier one", 'b', kRemoveA, "abc|bc"},
        {"a later one", 'a', kRemoveC, "ab|ab"},
        {"two at once", 'a', kRemoveBC, "a|a"},
        {"the next one", 'a', kRemoveB, "ac|ac"},
        {"one added before", 'b', kAddEarly, "abc|eabc"},
        {"one added after", 'b', kAddLate, "abLc|abLc"},
        {"itself and one after", 'b', kSelfAndLate, "abLc|aLc"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log.clear();
        Recorder a(log, "a"), b(log, "b"), c(log, "c"), e(log, "e"), late(log, "L");
        TaskRegistration ra = {}, rb = {}, rc = {}, re = {}, rl = {};
        // The actor may be called again in the second cycle, where a repeated removal or addition
        // would be refused and fail the test.
        bool acted = false;
        auto act = [&](ITaskContext*) {
            if (acted) return;
            acted = true;
            switch (k.act) {
                case kNone: break;
                case kRemoveA: EXPECT_EQ(met->RemoveModule(&ra), S_OK_); break;
                case kRemoveB: EXPECT_EQ(met->RemoveModule(&rb), S_OK_); break;
                case kRemoveC: EXPECT_EQ(met->RemoveModule(&rc), S_OK_); break;
                case kRemoveBC:
                    EXPECT_EQ(met->RemoveModule(&rb), S_OK_);
                    EXPECT_EQ(met->RemoveModule(&rc), S_OK_);
                    break;
                // Order 50 lies before the actor's 200, a place the walk has already passed, so
                // this one is first called in the next cycle.
                case kAddEarly: EXPECT_EQ(met->AddModule(&re, &e, 5, 50), S_OK_); break;
                case kAddLate: EXPECT_EQ(met->AddModule(&rl, &late, 6, 250), S_OK_); break;
                case kSelfAndLate:
                    EXPECT_EQ(met->RemoveModule(&rb), S_OK_);
                    // Order 250 falls between the actor at 200 and c at 300: with b gone, the walk
                    // must still find its place, which gives "abLc" and then "aLc".
                    EXPECT_EQ(met->AddModule(&rl, &late, 6, 250), S_OK_);
                    break;
            }
        };
        (k.actor == 'a' ? a : k.actor == 'b' ? b : c).during = act;
        ASSERT_EQ(met->AddModule(&ra, &a, 1, 100), S_OK_);
        ASSERT_EQ(met->AddModule(&rb, &b, 2, 200), S_OK_);
        ASSERT_EQ(met->AddModule(&rc, &c, 3, 300), S_OK_);
        tasks.Tick(kMet);
        // Splits the two cycles in the joined string; the recorders add nothing between the ticks.
        log.push_back({"|", 0, 0, nullptr});
        tasks.Tick(kMet);
        std::string seen;
        for (const Call& call : log) seen += call.who;
        EXPECT_EQ(seen, k.expected);
        // Each case leaves a different set registered. The records and recorders end with this
        // pass of the loop, so the task must let go of them before the next.
        for (TaskRegistration* r : {&ra, &rb, &rc, &re, &rl})
            if (r->Registered()) {
                EXPECT_EQ(met->RemoveModule(r), S_OK_);
            }
        for (Recorder* r : {&a, &b, &c, &e, &late}) EXPECT_EQ(r->refs, 0);
    }
    met->Release();
}

// The plain tasks: no ICyclicCallerB; their registrants never call
// RemoveModule but clear their record and give the task's reference back.
TEST_F(TasksTest, PlainTaskOffersNoSecondCallerAndDropsClearedRecords) {
    ASSERT_EQ(tasks.AddTask({kOidPlainTaskA, "plain", 1000000, 0, 0}), S_OK_);
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 0, 0}), S_OK_);
    void* p = nullptr;
    // The out pointer must come back null along with the error, which the next check relies on.
    EXPECT_EQ(server.GetObjectByOid(kOidPlainTaskA, kIidCyclicCallerB, &p), E_NOINTERFACE_);
    EXPECT_EQ(p, nullptr);
    auto* other = Caller<ICyclicCallerB>(kMet, kIidCyclicCallerB);
    ASSERT_NE(other, nullptr);
    other->Release();

    auto* plain = Caller<ICyclicCaller>(kOidPlainTaskA, kIidCyclicCaller);
    Recorder mc(log, "mc");
    TaskRegistration r[2] = {};
    ASSERT_EQ(plain->AddModule(&r[0], &mc, 0x1000, 150), S_OK_);
    ASSERT_EQ(plain->AddModule(&r[1], &mc, 0x2000, 250), S_OK_);
    EXPECT_EQ(mc.refs, 2);  // one per registration
    tasks.Tick(kOidPlainTaskA);
    EXPECT_EQ(log.size(), 2u);
    // Withdrawal as the registrant does it.
    for (auto& rec : r) {
        rec = {};
        // Stands for the reference the task took on registration; after both passes the count is
        // already 0, before the task has noticed anything.
        mc.Release();
    }
    // The sweep counts the two cleared records and drops their entries. Another Release on them
    // would take the count to -1.
    EXPECT_EQ(tasks.Find(kOidPlainTaskA)->SweepWithdrawn(), 2u);
    EXPECT_EQ(mc.refs, 0);  // nothing released twice
    tasks.Tick(kOidPlainTaskA);
    EXPECT_EQ(log.size(), 2u);
    // The handout was not counted: the registrant never gives it back.
    EXPECT_EQ(tasks.Find(kOidPlainTaskA)->OutstandingReferences(), 0);
}

TEST_F(TasksTest, ContextTellsCycleTimeCoreLoadAndClock) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 3, 500}), S_OK_);
    ITaskContext* met = Context(kMet);
    ASSERT_NE(met, nullptr);
    int64_t cycle = 0, now = 0;
    // Starts at 7 so that the 0 expected below proves the call wrote a value.
    uint32_t core = 0, load = 7;
    EXPECT_EQ(met->GetCycleTime(&cycle), S_OK_);
    EXPECT_EQ(cycle, 1000000);
    EXPECT_EQ(met->GetCpuCore(&core), S_OK_);
    EXPECT_EQ(core, 3u);
    EXPECT_EQ(met->GetCurrentTime(&now), S_OK_);
    EXPECT_EQ(now, 500);
    EXPECT_EQ(met->GetLoadCounter(&load), S_OK_);
    EXPECT_EQ(load, 0u);
    // The load counter is the time spent in cycles, in 100 ns: a callback
    // busy for 1 ms per cycle moves it by at least 10 000 per cycle.
    Recorder busy(log, "busy");
    busy.during = [](ITaskContext*) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    auto* caller = Caller<ICyclicCaller>(kMet, kIidCyclicCaller);
    TaskRegistration record{};
    ASSERT_EQ(caller->AddModule(&record, &busy, 1, 1), S_OK_);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tasks.Tick(kMet), S_OK_);
    EXPECT_EQ(met->GetCurrentTime(&now), S_OK_);
    // The clock starts at the 500 given with the task and moves by one cycle time per tick,
    // whatever the callback really takes: 3000500 here.
    EXPECT_EQ(now, 500 + 3 * 1000000);
    EXPECT_EQ(met->GetLoadCounter(&load), S_OK_);
    // Three cycles of at least 1 ms make 30 000 units of 100 ns. Only a lower bound holds, since
    // this is real time on the machine running the test.
    EXPECT_GE(load, 3u * 10000u);
    EXPECT_EQ(caller->RemoveModule(&record), S_OK_);
    caller->Release();
    EXPECT_EQ(met->GetCycleTime(nullptr), E_POINTER_);
    EXPECT_EQ(met->GetCurrentTime(nullptr), E_POINTER_);
    met->Release();
    EXPECT_EQ(tasks.Find(kMet)->OutstandingReferences(), 0);
}

// What the objects of a motion instance read of their task's own
// parameters, and nothing more.
TEST_F(TasksTest, ATaskServesItsOwnParameters) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 3, 500}), S_OK_);
    auto* served = Caller<IServedObject>(kMet, kIidServedObject);
    ASSERT_NE(served, nullptr);
    // All three ids answer with the cycle time as an eight-byte value.
    for (uint32_t pid : {0x03002080u, 0x03002090u, 0x030020A0u}) {
        int64_t value = 0;
        uint32_t length = 8;
        EXPECT_EQ(served->GetObjPara(pid, &length, &value, 0), S_OK_) << std::hex << pid;
        EXPECT_EQ(value, 1000000);
    }
    uint8_t bytes[8] = {};
    uint32_t shortLength = 4;
    EXPECT_EQ(served->GetObjPara(0x03002080, &shortLength, bytes, 0), kHrWrongSize);
    uint32_t length = 8;
    EXPECT_EQ(served->GetObjPara(0x03002081, &length, bytes, 0), kHrUnknownParameter);
    // The id is a served one; the last argument, 1 instead of 0, is what makes it unknown.
    EXPECT_EQ(served->GetObjPara(0x03002080, &length, bytes, 1), kHrUnknownParameter);
    // Even a parameter that can be read, with the right size, cannot be written.
    EXPECT_EQ(served->SetObjPara(0x03002080, 8, bytes, 0), E_NOTIMPL_);
    uint32_t oid = 0;
    EXPECT_EQ(served->GetObjectId(&oid), S_OK_);
    EXPECT_EQ(oid, kMet);
    served->Release();
    EXPECT_EQ(tasks.Find(kMet)->OutstandingReferences(), 0);
}

TEST_F(TasksTest, RunUntilInterleavesTasksByTheirClocks) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 0, 0}), S_OK_);
    ASSERT_EQ(tasks.AddTask({kMpt, "MPT", 4000000, 0, 0}), S_OK_);
    tasks.RunUntil(10000000);
    // Every task has reached the end, none ran a cycle that starts there.
    EXPECT_EQ(tasks.Find(kMet)->Cycles(), 10u);
    // Cycles start at 0, 4000000 and 8000000; the next would start at 12000000, past the end.
    EXPECT_EQ(tasks.Find(kMpt)->Cycles(), 3u);
    EXPECT_EQ(tasks.Find(kMet)->NowNs(), 10000000);
    // A cycle once begun is run whole, so a clock can end up beyond the requested time when the
    // cycle time does not divide it.
    EXPECT_EQ(tasks.Find(kMpt)->NowNs(), 12000000);
}

TEST_F(TasksTest, RefusesTakenIdsAndBadCycleTimes) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 0, 0}), S_OK_);
    EXPECT_EQ(tasks.AddTask({kMet, "again", 1000000, 0, 0}), kHostHrAlreadyRegistered);
    // The real-time context already holds this id without any AddTask, so the host's own objects
    // block an id just as tasks do.
    EXPECT_EQ(tasks.AddTask({kOidRtContext, "context", 1000000, 0, 0}), kHostHrAlreadyRegistered);
    EXPECT_EQ(tasks.AddTask({kMpt, "MPT", 0, 0, 0}), kHostHrBadArgument);
    // The refused AddTask left nothing behind under this id.
    EXPECT_EQ(tasks.Tick(kMpt), kHrNotFound);
    // A task is the host's: a module cannot remove it.
    EXPECT_EQ(server.RemoveObject(kMet), kHostHrBuiltInObject);
    // Tasks do not count as added objects, so they cannot show up as something a module left on
    // the server.
    EXPECT_EQ(server.AddedObjectCount(), 0u);
}

TEST_F(TasksTest, PlainTasksAreHandedOutUncounted) {
    ASSERT_EQ(tasks.AddTask({kOidPlainTaskA, "plain", 1000000, 0, 0}), S_OK_);
    // Not released at the end, in contrast to the other tasks: the handout is uncounted, so there
    // is nothing to give back.
    ITaskContext* plain = Context(kOidPlainTaskA);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(tasks.Find(kOidPlainTaskA)->OutstandingReferences(), 0);
}

}  // namespace

namespace {

// Cyclic code runs as a real-time task; outside a cycle the flag is back.
TEST_F(TasksTest, CyclesRunAsRealTimeTask) {
    ASSERT_EQ(tasks.AddTask({kMet, "MET", 1000000, 1, 0}), S_OK_);
    auto* met = Caller<ICyclicCaller>(kMet, kIidCyclicCaller);
    Recorder mc(log, "mc");
    std::vector<bool> seen;
    // The flag is sampled inside the call, because by the time Tick returns it has been reset.
    mc.during = [&](ITaskContext*) { seen.push_back(KyIsRtTask()); };
    TaskRegistration r = {};
    ASSERT_EQ(met->AddModule(&r, &mc, 0x1000, 150), S_OK_);
    EXPECT_FALSE(KyIsRtTask());
    ASSERT_EQ(tasks.Tick(kMet), S_OK_);
    ASSERT_EQ(tasks.Tick(kMet), S_OK_);
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    // Checked again after the ticks: a flag left set would make the code that follows pass for
    // real-time code.
    EXPECT_FALSE(KyIsRtTask());
    EXPECT_EQ(met->RemoveModule(&r), S_OK_);
    met->Release();
}

}  // namespace
