#include "axis/commands/axis_command_dispatcher.h"

#include <gtest/gtest.h>

#include "axis/support/command_fixtures.h"

namespace {

// Scripted per test through these globals of the fixture.
struct MakerScript {
    HRESULT validate = S_OK_;
    bool queue = true;
    uint16_t bufferMode = 0;
    const char* name = "MC_MoveAbsolute";
    bool skipStop = false;
    HRESULT apply = S_OK_;
    int applied = 0;
    double seenTarget = 0.0;
    RtSharedPtr<ScriptedCommand> created;
};
MakerScript* gDispatchScript = nullptr;

class ScriptedMaker final : public CommandMaker {
public:
    ScriptedMaker(AxisCommandContext&, AxisCommandRequest& request) {
        if (request.commandType == kAxisCommandPositionMove)
            gDispatchScript->seenTarget = static_cast<PositionMoveRequest&>(request).target.Value();
    }
    HRESULT ValidateInputs() override { return gDispatchScript->validate; }
    CreateResult CreateCommand() override {
        if (!gDispatchScript->queue) return CreateResult::Nothing();
        gDispatchScript->created = MakeShared<ScriptedCommand>();
        return CreateResult::Queue(CommandEntry{gDispatchScript->created, gDispatchScript->bufferMode,
                                                gDispatchScript->name, gDispatchScript->skipStop});
    }
    HRESULT Apply() override {
        ++gDispatchScript->applied;
        return gDispatchScript->apply;
    }
};

constexpr MakerTableEntry kScriptedMakers[] = {
    {kAxisCommandPositionMove, &BuildMaker<ScriptedMaker>},
    {kAxisCommandMoveVelocity, &BuildMaker<ScriptedMaker>},
    {kAxisCommandStop, &BuildMaker<ScriptedMaker>},
    {kAxisCommandLimitMotion, &BuildMaker<ScriptedMaker>},
};

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest()
        : context{&w.logger, &w.executor, &enable, &w.provider,
                  MakerTable{kScriptedMakers, sizeof kScriptedMakers / sizeof kScriptedMakers[0]}, 1000000, {}} {
        gDispatchScript = &script;
    }
    ~DispatcherTest() override { gDispatchScript = nullptr; }

    // A position move whose requester's status the test can read.
    PositionMoveRequest Move(double target) {
        PositionMoveRequest r;
        r.target.SetAbsolute(target);
        r.status.status = MakeLocalCommandStatus();
        return r;
    }
    std::string OnlyWarning() {
        EXPECT_EQ(w.logger.entries.size(), 1u);
        return w.logger.entries.empty() ? std::string() : w.logger.entries[0].text;
    }

    ExecutorWorld w;
    TestEnableQuery enable;
    MakerScript script;
    AxisCommandContext context;
};

TEST_F(DispatcherTest, QueuedCommandRuns) {
    PositionMoveRequest r = Move(10.0);
    EXPECT_EQ(CheckAxisCommandRequest(context, r), S_OK_);
    EXPECT_EQ(script.applied, 1);
    EXPECT_EQ(w.executor.Active().Get(), static_cast<AxisCommand*>(script.created.Get()));
    EXPECT_EQ(r.status.status->PrimaryState(), kCommandInit);  // the command's own, untouched here
}

TEST_F(DispatcherTest, DisabledAxisRefusesEvenTheStop) {
    enable.enabled = false;
    script.name = "MC_Stop";
    script.skipStop = true;
    StopRequest r;
    r.status.status = MakeLocalCommandStatus();
    EXPECT_EQ(CheckAxisCommandRequest(context, r), kHrCommandNotAllowed);
    EXPECT_EQ(OnlyWarning(), "MC_Stop: Command not allowed while axis is not enabled (error ID: 0x98118151)");
    EXPECT_EQ(r.status.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(r.status.status->PrimaryErrorId(), int32_t(0x98118151u));
    EXPECT_EQ(script.applied, 0);
    EXPECT_EQ(script.created.UseCount(), 1u);  // the refused entry was released
}

TEST_F(DispatcherTest, StopActiveLetsOnlyTheStopThrough) {
    ScriptedCommand* stop = nullptr;
    {
        ExecutorWorld::Made m = w.Make();
        m.command->kind = kKindStopActive;
        stop = m.command.Get();
        ASSERT_EQ(w.executor.EnqueueCommand(m.command, kBufferAborting), S_OK_);
    }
    ASSERT_EQ(w.executor.StateCode(), kKindStopActive);
    (void)stop;
    script.name = "MC_MoveVelocity";
    MoveVelocityRequest v;
    v.status.status = MakeLocalCommandStatus();
    EXPECT_EQ(CheckAxisCommandRequest(context, v), kHrCommandNotAllowed);
    EXPECT_EQ(OnlyWarning(), "MC_MoveVelocity: Command not allowed while a stop is active (error ID: 0x98118151)");
    w.logger.entries.clear();
    script.name = "MC_Stop";
    script.skipStop = true;
    StopRequest s;
    s.status.status = MakeLocalCommandStatus();
    EXPECT_EQ(CheckAxisCommandRequest(context, s), S_OK_);
    EXPECT_TRUE(w.logger.entries.empty());
}

TEST_F(DispatcherTest, BufferModesOutsideTheThreeAreRefused) {
    const struct {
        uint16_t mode;
        const char* text;
    } rows[] = {{19, "BlendingPrevious"}, {20, "BlendingNext"}, {21, "BlendingHigh"}, {2, "Unknown value"}};
    for (const auto& row : rows) {
        w.logger.entries.clear();
        script.bufferMode = row.mode;
        PositionMoveRequest r = Move(1.0);
        EXPECT_EQ(CheckAxisCommandRequest(context, r), kHrInvalidBufferMode);
        EXPECT_EQ(OnlyWarning(), std::string("MC_MoveAbsolute: Invalid 'BufferMode' (actual: '") + row.text +
                                     "', error ID: 0x9811813c)");
        EXPECT_EQ(r.status.status->PrimaryErrorId(), int32_t(0x9811813Cu));
    }
    // Aborting while a stop no longer blocks.
    ExecutorWorld::Made m = w.Make();
    m.command->kind = kKindStopNotBlocking;
    ASSERT_EQ(w.executor.EnqueueCommand(m.command, kBufferAborting), S_OK_);
    w.logger.entries.clear();
    script.bufferMode = 0;
    PositionMoveRequest r = Move(1.0);
    EXPECT_EQ(CheckAxisCommandRequest(context, r), kHrInvalidBufferMode);
    EXPECT_EQ(OnlyWarning(), "MC_MoveAbsolute: Invalid 'BufferMode' (actual: 'Aborting', error ID: 0x9811813c)");
}

TEST_F(DispatcherTest, UnknownTypeLeavesTheStatusAlone) {
    ResetRequest r;
    r.commandType = 7;
    r.status.status = MakeLocalCommandStatus();
    EXPECT_EQ(CheckAxisCommandRequest(context, r), kHrCommandNotSupported);
    EXPECT_EQ(r.status.status->PrimaryState(), kCommandInit);
    GearInRequest g;  // a type whose maker has not landed
    g.status.status = MakeLocalCommandStatus();
    EXPECT_EQ(CheckAxisCommandRequest(context, g), kHrCommandNotSupported);
    EXPECT_EQ(g.status.status->PrimaryState(), kCommandInit);
    EXPECT_TRUE(w.logger.entries.empty());
}

TEST_F(DispatcherTest, NoEntryMeansNoStateChecks) {
    enable.enabled = false;
    script.queue = false;
    LimitMotionRequest r;
    r.status.status = MakeLocalCommandStatus();
    EXPECT_EQ(CheckAxisCommandRequest(context, r), S_OK_);
    EXPECT_EQ(script.applied, 1);
    script.apply = Hr(0x98118151u);
    EXPECT_EQ(CheckAxisCommandRequest(context, r), Hr(0x98118151u));
    EXPECT_EQ(r.status.status->PrimaryErrorId(), int32_t(0x98118151u));
}

TEST_F(DispatcherTest, ValidationFailureCompletesTheStatus) {
    script.validate = Hr(0x98118146u);
    PositionMoveRequest r = Move(1.0);
    EXPECT_EQ(CheckAxisCommandRequest(context, r), Hr(0x98118146u));
    EXPECT_EQ(r.status.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(r.status.status->PrimaryErrorId(), int32_t(0x98118146u));
    EXPECT_EQ(script.applied, 0);
}

TEST_F(DispatcherTest, MaximumTargetsGoToThePositionLimits) {
    w.provider.limits = {true, -250.0, 750.0};
    const struct {
        double target;
        double expected;
    } rows[] = {{kMaximumMarker, 750.0}, {1e303, 750.0}, {kMaximumNegativeMarker, -250.0},
                {-1e303, -250.0},        {5.0, 5.0}};
    for (const auto& row : rows) {
        PositionMoveRequest r = Move(row.target);
        EXPECT_EQ(CheckAxisCommandRequest(context, r), S_OK_);
        EXPECT_EQ(script.seenTarget, row.expected);
    }
    w.provider.limits = {false, 0.0, 0.0};
    PositionMoveRequest r = Move(kMaximumMarker);
    CheckAxisCommandRequest(context, r);
    EXPECT_EQ(script.seenTarget, std::numeric_limits<double>::infinity());
    // Other alternatives are left alone.
    PositionTarget distance;
    distance.SetDistance(kMaximumMarker);
    SubstitutePositionTarget(distance, {true, -1, 1});
    EXPECT_TRUE(HasBits(distance.Value(), kMaximumBits));
}

TEST(PhasingNames, ByMode) {
    EXPECT_STREQ(PhasingBlockName(0), "MC_PhasingAbsolute");
    EXPECT_STREQ(PhasingBlockName(1), "MC_PhasingRelative");
    EXPECT_STREQ(PhasingBlockName(2), "MC_HaltPhasing");
    EXPECT_STREQ(PhasingBlockName(3), "MC_Phasing");
}

}  // namespace
