// Brisko's command blocks while their command runs: the gap channel the
// axis reads, the outputs the axis's feedback and result give, the coupling
// outputs of the gearing, and no allocation while a move polls.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <vector>

#include "support/axis_host.h"

namespace {

class CaCycleTest : public ::testing::Test {
protected:
    void StartMove(PlcBlock& move, double gap, bool continuous) {
        move.Link("Axis", slave);
        move.Set<double>("Position", 900.0);
        move.Set<double>("Velocity", 100.0);
        move.Set<double>("Gap", gap);
        move.SetFlag("ContinuousUpdate", continuous);
        move.Call(true);
        ASSERT_TRUE(move.Flag("Busy"));
        ASSERT_EQ(libs.axis.held.size(), 1u);
    }
    // A gearing of the slave to the master with every input given.
    void LinkGear(PlcBlock& gear) {
        gear.Link("Master", master);
        gear.Link("Slave", slave);
        gear.Set<double>("MasterSyncPosition", 0.0);
        gear.Set<double>("SlaveSyncPosition", 0.0);
        gear.Set<double>("Velocity", 100.0);
    }
    // What the axis takes from the channel after each call.
    std::vector<double> Taken(PlcBlock& b, const std::vector<double>& gaps) {
        std::vector<double> taken;
        for (double g : gaps) {
            b.Set<double>("Gap", g);
            b.Call(true);
            if (std::optional<double> v = FakeAxis::TakeGap(libs.axis.Last())) taken.push_back(*v);
        }
        return taken;
    }

    AxisHost libs;
    AxisReferenceMemory slave{kSlaveAxis};
    AxisReferenceMemory master{kMasterAxis};
};

TEST_F(CaCycleTest, EachChangedGapReachesTheAxisOnceAndInOrder) {
    PlcBlock move(libs, "MC_MoveAbsoluteCA");
    StartMove(move, 50.0, true);
    IMcCommand* c = libs.axis.Last();
    // The first poll publishes the gap in force.
    EXPECT_EQ(FakeAxis::TakeGap(c), std::optional<double>(50.0));
    EXPECT_EQ(Taken(move, {150.0, 80.0, 120.0}), (std::vector<double>{150.0, 80.0, 120.0}));
    // A steady gap publishes nothing more.
    EXPECT_TRUE(Taken(move, {120.0, 120.0, 120.0}).empty());
    // Not tested again, but a marker still goes as the axis reads it.
    move.Set<double>("Gap", 1e300);
    move.Call(true);
    const std::optional<double> marker = FakeAxis::TakeGap(c);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(std::bit_cast<uint64_t>(*marker), 0x7FF80000DEFA0110ull);
    EXPECT_TRUE(move.Flag("Busy"));
}

TEST_F(CaCycleTest, WithoutContinuousUpdateTheGapStaysAsSubmitted) {
    for (const char* name : {"MC_MoveAbsoluteCA", "MC_MoveRelativeCA"}) {
        SCOPED_TRACE(name);
        PlcBlock move(libs, name);
        move.Link("Axis", slave);
        move.Set<double>(FindPlcField(move.Declaration(), "Position") ? "Position" : "Distance", 10.0);
        move.Set<double>("Velocity", 100.0);
        move.Set<double>("Gap", 50.0);
        move.Call(true);
        ASSERT_EQ(libs.axis.held.size(), 1u);
        EXPECT_TRUE(Taken(move, {60.0, 70.0}).empty());
        // Switched on while running, the next poll publishes.
        move.SetFlag("ContinuousUpdate", true);
        EXPECT_EQ(Taken(move, {70.0, 90.0}), (std::vector<double>{70.0, 90.0}));
        libs.axis.DropAll();
    }
}

TEST_F(CaCycleTest, TheGearingUpdatesItsGapToo) {
    PlcBlock gear(libs, "MC_GearInPosCA");
    LinkGear(gear);
    gear.Set<double>("Gap", 30.0);
    gear.SetFlag("ContinuousUpdate", true);
    gear.Call(true);
    ASSERT_EQ(libs.axis.held.size(), 1u);
    EXPECT_EQ(FakeAxis::TakeGap(libs.axis.Last()), std::optional<double>(30.0));
    EXPECT_EQ(Taken(gear, {40.0, 40.0, 45.0}), (std::vector<double>{40.0, 45.0}));
}

// A command the block holds only by its interface: it records what the
// block writes into its channel.
class ChannelSpy final : public IMcCommand {
public:
    int refs = 1;
    std::vector<uint32_t> sizes;
    std::vector<double> values;
    uint32_t AddRef() override { return uint32_t(++refs); }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    uint32_t Release() override { return uint32_t(--refs); }
    McCommandHeader* GetCommandData() override { return &head_; }
    void CommandComplete(int32_t) override {}
    void CommandGetResult(HRESULT* code, int32_t* result) override {
        *code = Hr(0x98118F51u);  // pending
        *result = 0;
    }
    uint32_t GetFeedbackKind() override { return 1; }
    void CommandReadFeedback(HRESULT* code, void*, uint32_t) override { *code = Hr(0x98118F51u); }
    void CommandWriteFeedback(HRESULT* code, const void*, uint32_t) override { *code = 0; }
    void CommandPeekFeedback(HRESULT* code, void*, uint32_t) override { *code = Hr(0x98118F51u); }
    uint32_t GetUpdateKind() override { return 2; }
    void ReadUpdate(HRESULT* code, bool* changed, void*, uint32_t) override {
        *changed = false;
        *code = 0;
    }
    void WriteChannel(HRESULT* code, const void* value, uint32_t size) override {
        sizes.push_back(size);
        double v = 0.0;
        if (size == sizeof v) std::memcpy(&v, value, sizeof v);
        values.push_back(v);
        *code = 0;
    }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = 0; }

private:
    McCommandHeader head_{0x1089, 88};
};

TEST_F(CaCycleTest, HoldingOnlyTheInterfaceTheBlockWritesThroughIt) {
    PlcBlock move(libs, "MC_MoveAbsoluteCA");
    move.Link("Axis", slave);
    ChannelSpy spy;
    // Busy with a command whose object the block does not know.
    move.Set<int32_t>("State", 1);
    move.SetFlag("PreviousExecute", true);
    move.SetFlag("Execute", true);
    move.Set<uint64_t>("Slot0Command", reinterpret_cast<uintptr_t>(static_cast<IMcCommand*>(&spy)));
    move.SetFlag("ContinuousUpdate", true);
    move.Set<double>("Gap", 70.0);
    move.Call();
    move.Set<double>("Gap", 75.0);
    move.Call();
    EXPECT_EQ(spy.sizes, (std::vector<uint32_t>{8, 8}));
    EXPECT_EQ(spy.values, (std::vector<double>{70.0, 75.0}));
    EXPECT_EQ(move.Get<int32_t>("State"), 1);  // still polling
    move.Exit();  // gives the interface back
    EXPECT_EQ(spy.refs, 0);
}

TEST_F(CaCycleTest, FeedbackAndResultsMapToTheOutputs) {
    struct Case {
        const char* what;
        int32_t result;        // the command's completion
        int32_t status, error; // then this record
        bool done, aborted, error_;
        uint32_t errorId;
    };
    const Case cases[] = {
        {"done", 0, 3, 0, true, false, false, 0},
        {"done with an axis error", 0, 3, int32_t(0x98118170u), false, false, true, 0x8170},
        {"aborted", 0, 4, 0, false, true, false, 0},
        {"an unexpected status", 0, 7, 0, false, false, true, 0x8F51},
        {"refused by the axis", int32_t(0x98118170u), 3, 0, false, false, true, 0x8170},
        {"a foreign result", int32_t(0x80004005u), 3, 0, false, false, true, 0x4004},
        {"a bare family code", int32_t(0x98110000u), 3, 0, false, false, true, 0x4004},
    };
    for (const char* name : {"MC_HaltCA", "MC_MoveAbsoluteCA"}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(name) + ": " + k.what);
            PlcBlock b(libs, name);
            b.Link("Axis", slave);
            if (FindPlcField(b.Declaration(), "Position")) {
                b.Set<double>("Position", 5.0);
                b.Set<double>("Velocity", 5.0);
            }
            b.Call(true);
            ASSERT_EQ(libs.axis.held.size(), 1u);
            IMcCommand* c = libs.axis.Last();
            c->CommandComplete(0);
            FakeAxis::Publish(c, 2, 0);
            b.Call(true);
            EXPECT_TRUE(b.Flag("Active"));
            EXPECT_TRUE(b.Flag("Busy"));
            // A new command's object: its result is still open.
            libs.axis.DropAll();
            b.Call(false);
            b.Call(true);
            ASSERT_EQ(libs.axis.held.size(), 1u);
            c = libs.axis.Last();
            c->CommandComplete(k.result);
            FakeAxis::Publish(c, k.status, k.error);
            b.Call(true);
            EXPECT_EQ(b.Flag("Done"), k.done);
            EXPECT_EQ(b.Flag("CommandAborted"), k.aborted);
            EXPECT_EQ(b.Flag("Error"), k.error_);
            EXPECT_EQ(b.ErrorId(), k.errorId);
            EXPECT_FALSE(b.Flag("Busy"));
            EXPECT_FALSE(b.Flag("Active"));
            b.Call(false);
            EXPECT_FALSE(b.Flag("Done") || b.Flag("Error") || b.Flag("CommandAborted"));
            libs.axis.DropAll();
        }
    }
}

TEST_F(CaCycleTest, TheGearingShowsItsCouplingAndHasNoDone) {
    PlcBlock gear(libs, "MC_GearInPosCA");
    LinkGear(gear);
    gear.Call(true);
    ASSERT_EQ(libs.axis.held.size(), 1u);
    IMcCommand* c = libs.axis.Last();
    // While the command is pending the record waits.
    FakeAxis::Publish(c, 2, 0, true, true);
    gear.Call(true);
    EXPECT_FALSE(gear.Flag("Active"));
    EXPECT_FALSE(gear.Flag("InSync"));
    c->CommandComplete(0);
    FakeAxis::Publish(c, 1, 0, false, true);
    gear.Call(true);
    EXPECT_TRUE(gear.Flag("StartSync"));
    EXPECT_FALSE(gear.Flag("InSync"));
    FakeAxis::Publish(c, 2, 0, true, false);
    gear.Call(true);
    EXPECT_TRUE(gear.Flag("Active"));
    EXPECT_TRUE(gear.Flag("InSync"));
    EXPECT_FALSE(gear.Flag("StartSync"));
    EXPECT_TRUE(gear.Flag("Busy"));
    // The coupling ends: nothing in sync any more, no Done to show.
    FakeAxis::Publish(c, 3, 0, true, true);
    gear.Call(true);
    EXPECT_FALSE(gear.Flag("Busy"));
    EXPECT_FALSE(gear.Flag("Active"));
    EXPECT_FALSE(gear.Flag("InSync"));
    EXPECT_FALSE(gear.Flag("StartSync"));
    EXPECT_FALSE(gear.Flag("Error"));
    // Aborted, or an error in the record.
    for (int32_t status : {4, 3}) {
        gear.Call(false);
        gear.Call(true);
        c = libs.axis.Last();
        c->CommandComplete(0);
        FakeAxis::Publish(c, 2, 0, true, false);
        gear.Call(true);
        ASSERT_TRUE(gear.Flag("InSync"));
        FakeAxis::Publish(c, status, status == 3 ? int32_t(0x98118170u) : 0, true, false);
        gear.Call(true);
        EXPECT_FALSE(gear.Flag("InSync"));
        EXPECT_EQ(gear.Flag("CommandAborted"), status == 4);
        EXPECT_EQ(gear.ErrorId(), status == 3 ? 0x8170u : 0u);
    }
    // A failed command clears the coupling outputs as well.
    gear.Call(false);
    gear.Call(true);
    c = libs.axis.Last();
    c->CommandComplete(int32_t(0x98118146u));
    gear.Call(true);
    EXPECT_EQ(gear.ErrorId(), 0x8146u);
    EXPECT_FALSE(gear.Flag("Busy"));
    // A corrupted state word.
    gear.Set<int32_t>("State", 9);
    gear.SetFlag("InSync", true);
    gear.Call(true);
    EXPECT_EQ(gear.ErrorId(), 0x0712u);
    EXPECT_FALSE(gear.Flag("InSync"));
}

TEST_F(CaCycleTest, AMovePollingWithASteadyGapAllocatesNothing) {
    PlcBlock move(libs, "MC_MoveAbsoluteCA");
    StartMove(move, 50.0, true);
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 200; ++i) {
        move.Call(true);
        (void)FakeAxis::TakeGap(libs.axis.Last());
    }
    // Changes cost no allocation either.
    for (int i = 0; i < 50; ++i) {
        move.Set<double>("Gap", 50.0 + i);
        move.Call(true);
        (void)FakeAxis::TakeGap(libs.axis.Last());
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);
    EXPECT_TRUE(move.Flag("Busy"));
}

}  // namespace
