#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "axis/commands/external/external_setpoint_command.h"
#include "axis/requests/request_status.h"
#include "axis/support/command_fixtures.h"
#include "axis/support/external_source.h"

namespace {
namespace external_setpoint_test_detail {

constexpr int64_t kHandle = 0x1234567890;
constexpr int64_t kTickNs = 1000000;

class ExternalSetpointFixture : public ::testing::Test {
protected:
    // A command over the source with a status of its own (or none).
    RtSharedPtr<AxisCommand> Create(bool monitoring, bool withStatus = true) {
        StatusRef ref;
        if (withStatus) ref.status = status;
        ExternalSetpointCreation c = CreateExternalSetpointGenerator(world.executor.Pool(), std::move(ref), &source,
                                                                     kHandle, world.provider.maxima, monitoring);
        EXPECT_EQ(c.result, S_OK_);
        return c.command;
    }

    FakeExternalSource source;
    ExecutorWorld world;
    RtSharedPtr<CommandStatus> status = MakeLocalCommandStatus();
};

}  // namespace external_setpoint_test_detail
}  // namespace

using external_setpoint_test_detail::ExternalSetpointFixture;
using external_setpoint_test_detail::kHandle;
using external_setpoint_test_detail::kTickNs;

TEST_F(ExternalSetpointFixture, StartResultsOfTheSourceStartOrEndTheCommand) {
    struct Case {
        HRESULT sourceResult;
        HRESULT result;
        int32_t state;
    };
    const Case cases[] = {
        {0, S_OK_, kCommandActive},
        {1, 1, kCommandActive},
        {2, Hr(0x98110002u), kCommandDone},
        {0x705, Hr(0x98110705u), kCommandDone},
        {Hr(0x98118148u), Hr(0x98118148u), kCommandDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceResult);
        FakeExternalSource src;
        src.startResult = c.sourceResult;
        RtSharedPtr<CommandStatus> s = MakeLocalCommandStatus();
        StatusRef ref;
        ref.status = s;
        ExternalSetpointCreation made =
            CreateExternalSetpointGenerator(world.executor.Pool(), std::move(ref), &src, kHandle, world.provider.maxima,
                                            false);
        ASSERT_EQ(made.result, S_OK_);
        EXPECT_EQ(s->PrimaryState(), kCommandReady);
        EXPECT_EQ(made.command->Start({1.5, 2.5, 3.5, 7000, 0.5e-9}, {}), c.result);
        EXPECT_EQ(s->PrimaryState(), c.state);
        ASSERT_EQ(src.starts.size(), 1u);
        EXPECT_EQ(src.starts[0].handle, kHandle);
        EXPECT_EQ(src.starts[0].startNs, 7001);
        EXPECT_EQ(src.starts[0].position, 3.5);
        EXPECT_EQ(src.starts[0].velocity, 1.5);
        EXPECT_EQ(src.starts[0].acceleration, 2.5);
        EXPECT_EQ(s->PrimaryErrorId(), c.state == kCommandDone ? c.result : 0);
        // A refused start ends the generation at the source.
        EXPECT_EQ(src.closed.size(), c.state == kCommandDone ? 1u : 0u);
        made.command.Reset();
        EXPECT_EQ(src.closed.size(), 1u);
        EXPECT_EQ(src.refs, 1);
    }
}

TEST_F(ExternalSetpointFixture, EachCycleTakesTheSourcesValuesAtItsTimeSinceTheStart) {
    source.trajectory = [](double s) { return ExternalSample{10.0 + 2.0 * s, 2.0, 0.0}; };
    RtSharedPtr<AxisCommand> c = Create(true);
    ASSERT_EQ(c->Start({2.0, 0.0, 10.0, 5 * kTickNs, 0.0}, {}), S_OK_);
    for (int k = 6; k <= 10; ++k) {
        const AxisSetpointResult r = c->Evaluate(k * kTickNs);
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.finished);
        EXPECT_EQ(r.setpoint.tag, 1u);
        EXPECT_EQ(r.setpoint.time, k * kTickNs);
        EXPECT_DOUBLE_EQ(r.setpoint.values[2], 10.0 + 2.0 * (k - 5) * 1e-3);
        EXPECT_EQ(r.setpoint.values[0], 2.0);
        EXPECT_DOUBLE_EQ(source.asked.back(), (k - 5) * 1e-3);
    }
    EXPECT_EQ(c->GetKind(), kKindVelocity);
    const DynamicLimits l = c->GetDynamicLimits();
    EXPECT_EQ(l.velocity, world.provider.maxima.velocity);
    EXPECT_EQ(l.jerk, world.provider.maxima.jerk);
    EXPECT_EQ(c->OnSetpointModified(std::nullopt), S_OK_);
    EXPECT_EQ(c->OnSetpointModified(AxisState5{}), kHrCommandNotAllowed);
}

TEST_F(ExternalSetpointFixture, ValuesThatAreNotFiniteFailTheirCycleInTheOrderChecked) {
    struct Case {
        ExternalSample sample;
        HRESULT code;
    };
    const Case cases[] = {
        {{INFINITY, INFINITY, 0.0}, kHrExternalPositionInvalid},
        {{NAN, 0.0, 0.0}, kHrExternalPositionInvalid},
        {{0.0, INFINITY, 0.0}, kHrExternalVelocityInvalid},
        {{0.0, 0.0, NAN}, kHrExternalAccelerationInvalid},
        {{0.0, 0.0, -INFINITY}, kHrExternalAccelerationInvalid},
    };
    RtSharedPtr<AxisCommand> c = Create(false);
    ASSERT_EQ(c->Start({0.0, 0.0, 0.0, 0, 0.0}, {}), S_OK_);
    for (const Case& k : cases) {
        source.trajectory = [&k](double) { return k.sample; };
        const AxisSetpointResult r = c->Evaluate(kTickNs);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, k.code);
    }
    // A failing get gives its own result.
    source.trajectory = [](double) { return ExternalSample{0.0, 0.0, 0.0}; };
    source.getResult = Hr(0x98110711u);
    EXPECT_EQ(c->Evaluate(kTickNs).error, Hr(0x98110711u));
    source.getResult = 3;
    EXPECT_TRUE(c->Evaluate(kTickNs).ok);
}

TEST_F(ExternalSetpointFixture, MonitoringRefusesAJumpThatPassesUncheckedOtherwise) {
    for (bool monitoring : {false, true}) {
        SCOPED_TRACE(monitoring);
        FakeExternalSource src;
        src.trajectory = [](double s) { return ExternalSample{s < 2.5e-3 ? 1.0 * s : 5.0, 1.0, 0.0}; };
        StatusRef ref;
        ExternalSetpointCreation made = CreateExternalSetpointGenerator(world.executor.Pool(), std::move(ref), &src,
                                                                        kHandle, world.provider.maxima, monitoring);
        ASSERT_EQ(made.command->Start({1.0, 0.0, 0.0, 0, 0.0}, {}), S_OK_);
        EXPECT_TRUE(made.command->Evaluate(kTickNs).ok);
        EXPECT_TRUE(made.command->Evaluate(2 * kTickNs).ok);
        const AxisSetpointResult jump = made.command->Evaluate(3 * kTickNs);
        if (monitoring) {
            EXPECT_EQ(jump.error, kHrExternalStepRejected);
        } else {
            ASSERT_TRUE(jump.ok);
            EXPECT_EQ(jump.setpoint.values[2], 5.0);
        }
    }
}

TEST_F(ExternalSetpointFixture, TheGenerationClosesOnceWhenTheStatusEnds) {
    // Aborted by the next aborting command on the executor.
    RtSharedPtr<AxisCommand> c = Create(false);
    EXPECT_EQ(source.opened, std::vector<int64_t>{kHandle});
    ASSERT_EQ(world.executor.EnqueueCommand(c, kBufferAborting), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    AxisSetpoint out;
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(world.executor.RunOwnerCycle(k * kTickNs, &out), S_OK_);
    EXPECT_TRUE(source.closed.empty());
    ExecutorWorld::Made next = world.Make();
    ASSERT_EQ(world.executor.EnqueueCommand(next.command, kBufferAborting), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(source.closed, std::vector<int64_t>{kHandle});
    c->Abort(0);
    c.Reset();
    EXPECT_EQ(source.closed.size(), 1u);
    EXPECT_EQ(source.refs, 1);
}

TEST_F(ExternalSetpointFixture, EveryEndClosesOnceAlsoWithoutAStatus) {
    // Done; a status completed by the requester's side; no status at all; a
    // command dropped without an end.
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(way);
        FakeExternalSource src;
        RtSharedPtr<CommandStatus> s = MakeLocalCommandStatus();
        StatusRef ref;
        if (way != 2) ref.status = s;
        ExternalSetpointCreation made = CreateExternalSetpointGenerator(world.executor.Pool(), std::move(ref), &src,
                                                                        kHandle, world.provider.maxima, false);
        if (way == 0) {
            ASSERT_EQ(made.command->Start({0.0, 0.0, 0.0, 0, 0.0}, {}), S_OK_);
            made.command->Finish();
            EXPECT_EQ(s->PrimaryState(), kCommandDone);
        } else if (way == 1) {
            s->Complete(Hr(0x98118144u), 0);
        } else if (way == 2) {
            ASSERT_EQ(made.command->Start({0.0, 0.0, 0.0, 0, 0.0}, {}), S_OK_);
            made.command->Abort(Hr(0x98118FECu));
        }
        EXPECT_EQ(src.closed.size(), way == 3 ? 0u : 1u);
        made.command.Reset();
        EXPECT_EQ(src.closed.size(), 1u);
        // The status outlives the command: its listener finds nothing to close.
        s->SetState(kCommandInvalid, 0, 0);
        EXPECT_EQ(src.closed.size(), 1u);
        EXPECT_EQ(src.refs, 1);
    }
}

TEST_F(ExternalSetpointFixture, ARefusedOpenFailsTheCreationAndClosesNothing) {
    source.openResult = Hr(0x98110704u);
    ExternalSetpointCreation made =
        CreateExternalSetpointGenerator(world.executor.Pool(), StatusRef{}, &source, kHandle, world.provider.maxima,
                                        true);
    EXPECT_EQ(made.result, Hr(0x98110704u));
    EXPECT_FALSE(made.command);
    EXPECT_TRUE(source.closed.empty());
    EXPECT_EQ(source.refs, 1);
}
