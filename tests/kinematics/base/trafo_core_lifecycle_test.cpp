// Start, Stop, parameter writes and validation of a class core.
#include "kinematics/base/trafo_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace trafo_core_lifecycle_test_detail {

using trafo_test::XyzcCore;

// Runs one forward evaluation with the four DOF values 1, 2, 3 and 0.5 and hands back just its
// code; the frame in out is dropped. The tests use it to ask whether the core currently has a
// model it may evaluate with.
int32_t Evaluate(XyzcCore& core) {
    CoordinateJet jets[4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0.5, 0, 0, 0}};
    FrameState out;
    return core.GetDofFrameMapping()->ForwardWithContext(core.GetDefaultRequest(), jets, nullptr, out);
}

// The 8 is the byte size of the double. What comes back depends on the core's state: a stopped
// core takes -1.0 with 0, a started one answers -2.0 with kTrafoInvalidParameter.
int32_t SetLimit(XyzcCore& core, double value) {
    return core.SetCoreParameter(trafo_test::XyzcModel::kPidLimit, 8, &value);
}

}  // namespace trafo_core_lifecycle_test_detail
}  // namespace

namespace tclt = trafo_core_lifecycle_test_detail;

TEST(TrafoCoreLifecycleTest, StoppedWritesRunInvalidUntilStart) {
    tclt::XyzcCore core;
    EXPECT_EQ(tclt::Evaluate(core), kParamNoValidModel);
    EXPECT_EQ(tclt::SetLimit(core, 1.0), 0);
    // The second stopped write builds on the first although neither was validated. Start then
    // checks what the last one left, which is why 2.0 is read back below.
    EXPECT_EQ(tclt::SetLimit(core, 2.0), 0);
    EXPECT_EQ(tclt::Evaluate(core), kParamNoValidModel);
    EXPECT_EQ(core.Start(), 0);
    EXPECT_EQ(tclt::Evaluate(core), 0);
    double limit = 0.0;
    EXPECT_EQ(core.GetCoreParameter(trafo_test::XyzcModel::kPidLimit, 8, &limit), 0);
    EXPECT_EQ(limit, 2.0);

    // After Stop an old validation does not cover a new write.
    core.Stop();
    // Stop by itself takes nothing away: the block validated with 2.0 still evaluates. It is the
    // write of 3.0 that leaves the core without a valid model, and then the parameter read is
    // refused as well, until Start validates again.
    EXPECT_EQ(tclt::Evaluate(core), 0);
    EXPECT_EQ(tclt::SetLimit(core, 3.0), 0);
    EXPECT_EQ(tclt::Evaluate(core), kParamNoValidModel);
    EXPECT_EQ(core.GetCoreParameter(trafo_test::XyzcModel::kPidLimit, 8, &limit), kParamNoValidModel);
    EXPECT_EQ(core.Start(), 0);
    EXPECT_EQ(tclt::Evaluate(core), 0);
}

TEST(TrafoCoreLifecycleTest, FailingStartLogsOnceAndStaysStopped) {
    tclt::XyzcCore core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    core.SetObjectId(0x01020304);
    // The write returns 0 because no check runs while stopped, so the bad value first shows up as
    // the result of Start.
    ASSERT_EQ(tclt::SetLimit(core, -1.0), 0);
    EXPECT_EQ(core.Start(), kTrafoInvalidParameter);
    EXPECT_FALSE(core.activated());
    EXPECT_EQ(sink.lines, 1);
    EXPECT_EQ(sink.lastTrace, 148u);
    EXPECT_EQ(sink.lastCode, kTrafoInvalidParameter);
    // The object id set above is printed as eight hex digits, leading zero included, followed by
    // the reason for the refusal.
    EXPECT_STREQ(sink.lastText, "Invalid parameter in XYZC (OID: 0x01020304)! limit below zero");
    EXPECT_EQ(tclt::Evaluate(core), kParamNoValidModel);

    ASSERT_EQ(tclt::SetLimit(core, 1.0), 0);
    EXPECT_EQ(core.Start(), 0);
    EXPECT_TRUE(core.activated());
    // Starting an activated core again succeeds and adds no message; the count stays at 1.
    EXPECT_EQ(core.Start(), 0);
    EXPECT_EQ(sink.lines, 1);

    // A started core validates every commit; a failing one keeps the old block.
    EXPECT_EQ(tclt::SetLimit(core, -2.0), kTrafoInvalidParameter);
    EXPECT_EQ(sink.lines, 2);
    double limit = 0.0;
    EXPECT_EQ(core.GetCoreParameter(trafo_test::XyzcModel::kPidLimit, 8, &limit), 0);
    EXPECT_EQ(limit, 1.0);
    EXPECT_EQ(tclt::Evaluate(core), 0);
}

TEST(TrafoCoreLifecycleTest, SecondWriterAndPinnedReader) {
    tclt::XyzcCore core;
    ASSERT_EQ(core.Start(), 0);
    {
        // The edit object holds the write claim for as long as it lives, and a second writer is
        // turned away at once instead of waiting. The braces matter: leaving them gives the claim
        // back, so the same write succeeds afterwards.
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        EXPECT_EQ(tclt::SetLimit(core, 1.0), kParamEditBusy);
    }
    EXPECT_EQ(tclt::SetLimit(core, 1.0), 0);
    {
        // A reader pins the front: one write swaps, the next finds the back in use.
        ActiveModelGuard<tclt::XyzcCore::Block> reader(core.parameters());
        EXPECT_EQ(tclt::SetLimit(core, 2.0), 0);
        // The write of 2.0 moved the pinned block from front to back, so 3.0 has no free block to
        // go into. Once the guard is gone the same write goes through.
        EXPECT_EQ(tclt::SetLimit(core, 3.0), kParamEditBusy);
    }
    EXPECT_EQ(tclt::SetLimit(core, 3.0), 0);
}

TEST(TrafoCoreLifecycleTest, ValidationBindsCouplingAndApplyRefreshesChains) {
    tclt::XyzcCore core;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(40, kKinNodeKindKinematic, 5);
    core.AttachToGraph(graph, 40);

    // Stopped: no validation, but the chains holding the node re-read.
    EXPECT_EQ(tclt::SetLimit(core, 1.0), 0);
    EXPECT_EQ(graph->couplingBinds, 0);
    EXPECT_EQ(graph->refreshes, 1);
    // The literal does not fit a positive int32_t, so it is written unsigned and cast, which gives
    // a negative code.
    graph->refreshResult = static_cast<int32_t>(0x98118F87u);
    // The refresh code of the graph comes back unchanged. It is reset right after so that it
    // cannot mix with the bind failure tested next.
    EXPECT_EQ(core.ApplyActiveModel(), graph->refreshResult);
    graph->refreshResult = 0;

    graph->bindResult = static_cast<int32_t>(0x98118FA3u);
    // A failed coupling bind fails Start with the graph's own code and leaves the core stopped.
    // The failed attempt counts too, hence 1 here and 2 after the Start that succeeds.
    EXPECT_EQ(core.Start(), graph->bindResult);
    EXPECT_EQ(graph->couplingBinds, 1);
    EXPECT_FALSE(core.activated());
    graph->bindResult = 0;
    EXPECT_EQ(core.Start(), 0);
    EXPECT_EQ(graph->couplingBinds, 2);

    // A mount node is connected at every apply.
    const int32_t mount = 7;
    EXPECT_EQ(core.SetCoreParameter(kPidMountNode, 4, &mount), 0);
    EXPECT_EQ(graph->connects, 1);
    // The connect call names the mount node first and the core's own node, 40, second.
    EXPECT_EQ(graph->lastConnect[0], 7u);
    EXPECT_EQ(graph->lastConnect[1], 40u);

    core.DetachFromGraph();
    EXPECT_EQ(graph->removals, 1);
    EXPECT_EQ(core.nodeId(), 0u);
}

TEST(TrafoCoreLifecycleTest, ValidationCodeMapping) {
    EXPECT_EQ(MapValidationCode(0), 0);
    EXPECT_EQ(MapValidationCode(1), 1);
    EXPECT_EQ(MapValidationCode(kTrafoInvalidParameter), kTrafoInvalidParameter);
    // The short code 0x8156 becomes the full kTrafoInvalidParameter, while the full code, 0 and 1
    // pass through unchanged.
    EXPECT_EQ(MapValidationCode(0x8156), kTrafoInvalidParameter);
}

TEST(TrafoCoreLifecycleTest, ParameterTableOfTheModelBase) {
    tclt::XyzcCore core;
    // The 64-byte record covers coordinates, chart type, mount node and mode.
    BaseFrameRecord record = {};
    // Each coordinate gets its own value, 1.0 to 6.0, so a shifted index would show in the read.
    for (int i = 0; i < 6; ++i) record.values[i] = i + 1.0;
    record.chartType = 1541;
    record.mountNodeId = 9;
    record.baseFrameMode = 1;
    ASSERT_EQ(core.SetCoreParameter(kPidBaseFrameRecord, 64, &record), 0);
    // The record was written while stopped, so the reads below need this Start first; without a
    // valid model they would be refused.
    ASSERT_EQ(core.Start(), 0);
    double x = 0.0;
    int32_t mode = 0, mount = 0;
    // Coordinate ids are consecutive: the first id plus 5 addresses values[5], which holds 6.0.
    EXPECT_EQ(core.GetCoreParameter(kPidBaseCoord1 + 5, 8, &x), 0);
    EXPECT_EQ(x, 6.0);
    EXPECT_EQ(core.GetCoreParameter(kPidBaseFrameMode, 4, &mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(core.GetCoreParameter(kPidMountNode, 4, &mount), 0);
    EXPECT_EQ(mount, 9);
    const double offset[3] = {1, 2, 3};
    EXPECT_EQ(core.SetCoreParameter(kPidBaseOffset, 24, offset), 0);
    RigidBodyRecord body = {};
    body.values[9] = 4.5;
    EXPECT_EQ(core.SetCoreParameter(kPidToolRigidBody, 80, &body), 0);
    RigidBodyRecord back = {};
    EXPECT_EQ(core.GetCoreParameter(kPidToolRigidBody, 80, &back), 0);
    EXPECT_EQ(back.values[9], 4.5);
    double got[3] = {};
    EXPECT_EQ(core.GetCoreParameter(kPidBaseOffset, 24, got), 0);
    EXPECT_EQ(got[2], 3.0);
    // Wrong sizes and unknown ids change nothing.
    EXPECT_LT(core.SetCoreParameter(kPidBaseOffset, 16, offset), 0);
    // The size and source are fine for an int32_t, so the refusal comes from the id.
    EXPECT_LT(core.SetCoreParameter(0x0501FFFF, 4, &mode), 0);
    EXPECT_EQ(core.GetCoreParameter(kPidBaseOffset, 24, got), 0);
    EXPECT_EQ(got[0], 1.0);
}
