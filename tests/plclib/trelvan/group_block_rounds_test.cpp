// Blocks re-triggered round after round: no allocation once the first
// command exists, and a target on another thread completing every command
// while the block polls, each round ending in exactly one Done.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/trelvan_host.h"

namespace {

// Takes one command at a time from the PLC thread and finishes it on its
// own: queued records with a failure code in them (a torn read shows as an
// Error), then Done, completion, release.
class ThreadedGroup final : public IMcCommandTarget {
public:
    // The counts do nothing because the object is a local of the test: no Release may delete it,
    // and it has to outlive the block and the thread.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid != kIidComponentBase && iid != kIidMcCommandTarget) {
            *out = nullptr;
            return E_NOINTERFACE_;
        }
        *out = static_cast<IMcCommandTarget*>(this);
        return S_OK_;
    }
    void SubmitCommand(HRESULT* code, IMcCommand* command) override {
        *code = S_OK_;
        // The reference is taken before the command goes into the mailbox, since the other thread
        // may complete and release it the moment the exchange succeeds.
        command->AddRef();
        IMcCommand* expected = nullptr;
        // Succeeds only on an empty mailbox. A second command submitted before the first is taken
        // is completed with a failure at once, which the test would count as an Error.
        if (!mailbox_.compare_exchange_strong(expected, command)) {
            command->CommandComplete(Hr(0x98118144u));  // one at a time
            command->Release();
        }
    }
    uint32_t GetCommandQueue(uint32_t) override { return kCommandQueueMet; }
    void ExecuteCommandMet(int32_t* result, const McCommandRequest&, int64_t) override { *result = 0; }
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) override { *result = 0; }

    void Run() {
        uint32_t n = 0;
        while (!stop_.load(std::memory_order_acquire)) {
            // Taking and emptying are one step, so no command is run twice and the mailbox is free
            // before this one is finished.
            IMcCommand* c = mailbox_.exchange(nullptr, std::memory_order_acq_rel);
            if (!c) {
                std::this_thread::yield();
                continue;
            }
            HRESULT code;
            // Rounds publish none, one or two queued records in turn: n = 5 publishes two, each
            // with the code 0x98110005. The block must ignore that code while the status is 1.
            for (int k = 0; k < int(n % 3); ++k) {
                const int32_t queued[2] = {1, Hr(0x98110000u | (n & 0xFFFF))};
                c->CommandWriteFeedback(&code, queued, sizeof queued);
            }
            // The final record goes out before the completion; the other way round the block could
            // find a finished command whose record does not yet say 3.
            const int32_t done[2] = {3, 0};
            c->CommandWriteFeedback(&code, done, sizeof done);
            c->CommandComplete(0);
            c->Release();
            completed.fetch_add(1, std::memory_order_relaxed);
            ++n;
        }
    }
    void Stop() { stop_.store(true, std::memory_order_release); }
    std::atomic<uint64_t> completed{0};

private:
    std::atomic<IMcCommand*> mailbox_{nullptr};
    std::atomic<bool> stop_{false};
};

// Differs from kGroupOid, under which the host has already registered its own fake group.
constexpr uint32_t kThreadedOid = 0x05030200;

TEST(GroupBlockRoundsTest, ARetriggeredBlockAllocatesNothingAfterItsFirstSubmission) {
    TrelvanHost trelvan;
    GroupReferenceMemory group;
    group.Set<uint32_t>(GroupReferenceMemory::kObjectId, kGroupOid);
    for (const char* name : {"MC_GroupEnable", "MC_GroupReset", "MC_GroupHalt", "MC_GroupStop", "MC_AddAxisToGroup"}) {
        SCOPED_TRACE(name);
        PlcBlock block(trelvan, name);
        block.Link(group);
        AxisReferenceMemory axis(3);
        // Only a block with an Axis field gets a member to add; without a nonzero axis id and a
        // kind it would fail before submitting.
        if (FindPlcField(block.Declaration(), "Axis")) {
            block.Set<uint64_t>("Axis", reinterpret_cast<uintptr_t>(axis.Bytes()));
            block.Set<uint64_t>("IdentInGroup", 2);
        }
        int64_t allocations = 0;
        for (int round = 0; round < 200; ++round) {
            // Read after round 0, so the first command's allocation is left out and rounds 1 to
            // 199 must add none.
            if (round == 1) allocations = OrteliaGetMemStats().allocations;
            block.Call(true);
            trelvan.group.Finish();
            // Even rounds see the completion with Execute still true, odd ones with it already
            // false. The call after this one clears Done and gives the next round its rising edge.
            block.Call(round % 2 == 0);  // released before or after completion
            ASSERT_TRUE(block.Flag("Done")) << round;
            block.Call(false);
        }
        EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);
    }
}

TEST(GroupBlockRoundsTest, ATargetOnAnotherThreadCompletesEachRoundOnce) {
    TrelvanHost trelvan;
    ThreadedGroup target;
    ASSERT_EQ(trelvan.host.server.AddHostObject(kThreadedOid, &target), S_OK_);
    GroupReferenceMemory group;
    group.Set<uint32_t>(GroupReferenceMemory::kObjectId, kThreadedOid);
    constexpr uint64_t kRounds = 1000000;
    {
        PlcBlock reset(trelvan, "MC_GroupReset");
        reset.Link(group);
        std::thread nc([&] { target.Run(); });
        uint64_t done = 0, failed = 0;
        for (uint64_t round = 0; round < kRounds; ++round) {
            reset.Call(true);
            while (reset.Flag("Busy")) reset.Call(true);
            // A flag adds 0 or 1, so a round that ends without Done leaves the sum short of
            // kRounds.
            done += reset.Flag("Done");
            failed += reset.Flag("Error");
            reset.Call(false);
        }
        target.Stop();
        // The join comes before the count is read, which is why its increments can be relaxed, and
        // before the block and the target go out of scope.
        nc.join();
        EXPECT_EQ(done, kRounds);
        EXPECT_EQ(failed, 0u);
        EXPECT_EQ(target.completed.load(), kRounds);
    }
    (void)trelvan.host.server.RemoveHostObject(kThreadedOid);
}

}  // namespace
