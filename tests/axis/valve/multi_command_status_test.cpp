/*
 * Checks how a status made of several records folds them into one primary state and error, and how
 * that result reaches a parent status and its listeners. The fold tests write records by index
 * through SetState and Complete, then compare the primary values. Two further tests watch the live
 * block count to see where the records are stored, and let two threads write different records of
 * one status at once.
 */
#include "axis/valve/multi_command_status.h"

#include <gtest/gtest.h>

#include <thread>

#include "ortelia/ortelia.h"

namespace {

// A parent that counts what reaches its slot.
struct ParentProbe {
    RtSharedPtr<CommandStatus> status = MakeLocalCommandStatus();
    int doneCalls = 0;
    ParentProbe() {
        // The listener captures this, so a probe has to stay at its address for as long as its
        // status can still notify.
        AddListener(*status, [this] { ++doneCalls; });
    }
};

TEST(MultiCommandStatusFold, ActiveAndDoneStayActiveUntilAllAreDone) {
    ParentProbe parent;
    auto multi = MakeMultiCommandStatus(3);
    // A second reference is moved in, so the probe keeps its own for the checks below.
    RtSharedPtr<CommandStatus> parentRef = parent.status;
    multi->SetParentStatus(std::move(parentRef));
    multi->Complete(0, 0);
    multi->SetState(kCommandActive, 0, 1);
    // Records 0 and 2 are now done and record 1 is active; the one active record keeps the whole
    // fold active.
    multi->Complete(0, 2);
    EXPECT_EQ(multi->PrimaryState(), kCommandActive);
    EXPECT_EQ(parent.status->PrimaryState(), kCommandActive);
    multi->Complete(0, 1);
    EXPECT_EQ(multi->PrimaryState(), kCommandDone);
    EXPECT_EQ(parent.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(parent.doneCalls, 1);
    // Completing a record that is already done must not notify the parent a second time.
    multi->Complete(0, 1);
    EXPECT_EQ(parent.doneCalls, 1);
}

TEST(MultiCommandStatusFold, AnErrorEndsTheCommandAtOnce) {
    ParentProbe parent;
    auto multi = MakeMultiCommandStatus(3);
    StatusRef target{parent.status, 0};
    multi->AssignTargetRef(std::move(target));
    for (uint32_t i = 0; i < 3; ++i) multi->SetState(kCommandActive, 0, i);
    // Records 0 and 2 are still active here, so the done state comes from the error of record 1
    // alone.
    multi->Complete(Hr(0x98118151u), 1);
    EXPECT_EQ(multi->PrimaryState(), kCommandDone);
    EXPECT_EQ(multi->PrimaryErrorId(), Hr(0x98118151u));
    EXPECT_EQ(parent.status->PrimaryErrorId(), Hr(0x98118151u));
    EXPECT_EQ(parent.doneCalls, 1);
}

TEST(MultiCommandStatusFold, TheKeptErrorStaysWhileItIsPresent) {
    auto multi = MakeMultiCommandStatus(3);
    // The error written first is kept: 0x2222 from record 2 survives a later 0x1111 in record 0.
    // The second status below writes 0x1111 first and keeps that, so neither the larger value nor
    // the lower index decides.
    multi->SetState(kCommandActive, 0x2222, 2);
    EXPECT_EQ(multi->PrimaryErrorId(), 0x2222);
    multi->SetState(kCommandActive, 0x1111, 0);
    EXPECT_EQ(multi->PrimaryErrorId(), 0x2222);

    auto fresh = MakeMultiCommandStatus(2);
    fresh->SetState(kCommandActive, 0x1111, 0);
    fresh->SetState(kCommandActive, 0x2222, 1);
    EXPECT_EQ(fresh->PrimaryErrorId(), 0x1111);
}

TEST(MultiCommandStatusFold, AbortedPrimaryOnlyBecomesInvalid) {
    auto multi = MakeMultiCommandStatus(2);
    multi->SetState(kCommandAborted, 0, 0);
    EXPECT_EQ(multi->PrimaryState(), kCommandAborted);
    // Record 1 going active leaves the fold aborted, while the same record going invalid replaces
    // it.
    multi->SetState(kCommandActive, 0, 1);
    EXPECT_EQ(multi->PrimaryState(), kCommandAborted);
    multi->SetState(kCommandInvalid, 0, 1);
    EXPECT_EQ(multi->PrimaryState(), kCommandInvalid);
}

TEST(MultiCommandStatusFold, IndicesOutsideTheRecordsChangeNothing) {
    auto multi = MakeMultiCommandStatus(2);
    // With two records, 2 is the first index outside and 0xFFFFFFFF would expose index arithmetic
    // that wraps round.
    multi->Complete(5, 2);
    multi->SetState(kCommandActive, 0, 0xFFFFFFFFu);
    EXPECT_EQ(multi->PrimaryState(), kCommandInit);
    EXPECT_EQ(multi->PrimaryErrorId(), 0);
    auto none = MakeMultiCommandStatus(0);
    none->Complete(5, 0);
    EXPECT_EQ(none->PrimaryState(), kCommandInit);
}

TEST(MultiCommandStatusStorage, AboveThreeRecordsTheyLiveOnTheHeap) {
    // Other blocks may already be live, so the counts are compared with this starting value.
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        auto three = MakeMultiCommandStatus(3);
        EXPECT_FALSE(three->RecordsOnHeap());
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before + 1);
    }
    {
        auto five = MakeMultiCommandStatus(5);
        EXPECT_TRUE(five->RecordsOnHeap());
        // One block holds the status itself and the second one its five records.
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before + 2);
        for (uint32_t i = 0; i < 5; ++i) five->Complete(0, i);
        EXPECT_EQ(five->PrimaryState(), kCommandDone);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
}

TEST(MultiCommandStatusThreads, TwoWritersGiveTheSequentialFold) {
    for (int round = 0; round < 50; ++round) {
        auto multi = MakeMultiCommandStatus(4);
        // The listener may run on either writer thread; the plain counter is read only after both
        // joins.
        int doneCalls = 0;
        AddListener(*multi, [&doneCalls] { ++doneCalls; });
        std::thread a([&] {
            multi->SetState(kCommandActive, 0, 0);
            multi->Complete(0, 0);
            multi->SetState(kCommandActive, 0, 2);
            multi->Complete(0, 2);
        });
        std::thread b([&] {
            multi->SetState(kCommandActive, 0, 1);
            multi->Complete(0, 1);
            multi->SetState(kCommandActive, 0, 3);
            multi->Complete(0, 3);
        });
        a.join();
        b.join();
        ASSERT_EQ(multi->PrimaryState(), kCommandDone);
        ASSERT_EQ(doneCalls, 1);
    }
}

}  // namespace
