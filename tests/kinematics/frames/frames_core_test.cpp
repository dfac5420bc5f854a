// The frame classes on the shared core: what a fresh and a started core
// answer, the DOF-less faces, the offset's parameters and the claim
// protocol, the displacement's missing ids, the static frame's aliases and
// identity inner state, the tracking frame's checks and messages.
#include "kinematics/frames/frames.h"

#include "kinematics/base/line_path.h"
#include "kinematics/base/trafo_test_support.h"
#include "motion/paths/path_geometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace frames_core_test_detail {

// The code these tests expect when a core does not know a parameter id, on a write as well as on a
// read. The literal lies above the int32_t maximum, so it is cast to the signed type in which the
// cores return their codes.
constexpr int32_t kUnknownId = static_cast<int32_t>(0x98110703u);

// Evaluates the forward map directly on the mapping, without a CalcContext. The code is checked
// with EXPECT because ASSERT needs a function returning void. After a failure the caller still
// gets a pose, perhaps the initial identity, but the test is already marked failed.
template <class Core>
Frame3x4 PoseOf(Core& core) {
    KinEvalRequest request = KinematicDefaultRequest();
    double q[16] = {};
    Frame3x4 pose = kIdentityFrame;
    EXPECT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose), 0);
    return pose;
}

// Returns the core's code unchecked, so that callers can expect a refusal as well as a success.
template <class Core>
int32_t SetDouble(Core& core, uint32_t pid, double v) {
    return core.SetCoreParameter(pid, sizeof v, &v);
}

// The start value -1.0 is no value that a caller here expects, so a read that succeeds without
// writing still shows up as a mismatch.
template <class Core>
double GetDouble(Core& core, uint32_t pid) {
    double v = -1.0;
    EXPECT_EQ(core.GetCoreParameter(pid, sizeof v, &v), 0) << std::hex << pid;
    return v;
}

using trafo_test::LinePath;

// Carries a frame class together with its own code for a missing argument, so that a typed test
// can reach both through TypeParam. The enumerator is cast to uint32_t to give the comparison one
// type for all classes.
template <class Class>
struct Row {
    using C = Class;
    static constexpr uint32_t kMissing = static_cast<uint32_t>(Class::kMissingInput);
};

}  // namespace frames_core_test_detail

namespace fct = frames_core_test_detail;

// Holds a new core for each test and does not start it, so a test can look at the state before
// Start. The base depends on the template parameter, which is why the tests must write this->core.
template <class R>
class FrameShell : public ::testing::Test {
protected:
    CTrafoCore<typename R::C> core;
};

using FrameClasses = ::testing::Types<fct::Row<KyT0D_Offset>, fct::Row<KyT0D_Displacement>, fct::Row<KyT1D_Linear>,
                                      fct::Row<KyT2D_Dynamic>, fct::Row<KyFrame_Static>, fct::Row<KyFrame_Tracking>>;
TYPED_TEST_SUITE(FrameShell, FrameClasses);

}  // namespace

// Checks the same core before and after Start. The frame mode reads 1 before and 0 after, and the
// held pose is refused until there has been an evaluation.
TYPED_TEST(FrameShell, FreshAndStartedCoreAnswers) {
    auto& core = this->core;
    // Compared by bits because a NaN is unequal to itself. The low bits also matter: they tell
    // this NaN from the plain quiet one that DistanceToConfigurationEntity gives below.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetOffsetX()), 0x7FF800001CCA11D0ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetOffsetY()), 0x7FF800001CCA11D0ull);
    EXPECT_EQ(core.GetBaseChartType(), 1541);
    EXPECT_EQ(core.GetFrameMode(), 1);
    EXPECT_EQ(std::bit_cast<uint64_t>(core.DistanceToConfigurationEntity()), 0x7FF8000000000000ull);
    Frame3x4 held = kIdentityFrame;
    EXPECT_EQ(core.GetHeldPose(held), static_cast<int32_t>(0x98118F4Cu));

    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.Start(), 0);  // a second start is a no-op
    EXPECT_TRUE(IsIdentityFrame(fct::PoseOf(core)));
    EXPECT_EQ(core.GetFrameMode(), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    EXPECT_EQ(core.GetMcsChartType(), 1u);
    EXPECT_FALSE(core.GetNodeChart());
    EXPECT_EQ(core.GetDofSide()->GetCount(), 0u);
    EXPECT_EQ(core.GetHeldPose(held), 0);  // the start evaluated the node once
    EXPECT_TRUE(IsIdentityFrame(held));
}

TYPED_TEST(FrameShell, DoflessFacesAnswerEmptyOrRefuse) {
    auto& core = this->core;
    ASSERT_EQ(core.Start(), 0);
    // No configuration, then one: index 0 is not below the DOF count.
    EXPECT_EQ(core.BindDofLink(1, 0, 2.0), static_cast<int32_t>(0x98118F87u));
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(7, kKinNodeKindKinematic, 0);
    core.AttachToGraph(graph, 7);
    EXPECT_EQ(core.BindDofLink(1, 0, 2.0), static_cast<int32_t>(0x98110706u));
    // With a DOF count of 0 even index 0 is out of range, so the first, the second and a high
    // index get the same code from both link calls.
    for (uint32_t index : {0u, 1u, 15u}) {
        EXPECT_EQ(core.LinkDofToAxisNumber(index, 3, 0), static_cast<int32_t>(0x98118198u));
        EXPECT_EQ(core.LinkDofToAxisOid(index, 0x05010030u, 0), static_cast<int32_t>(0x98118198u));
    }
    // True for an empty set: there is no DOF that could be unlinked.
    EXPECT_TRUE(core.AreAllDofsLinked());
    // The jets are filled with known numbers so that a write would show. The call reports success
    // and leaves jets[0].pos at 1.0.
    CoordinateJet jets[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    EXPECT_EQ(core.ReadAxisJets(jets), 0);
    EXPECT_EQ(jets[0].pos, 1.0);
    EXPECT_EQ(core.ReadAxisJets(nullptr), 0);  // no DOF, so no buffer to fill
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetDofSide()->GetPosition(0)), 0x7FF800001CCA11D0ull);

    double q[16] = {};
    // An empty Jacobian is a success, not an error. No determinant comes out of it, so
    // GetCurrentDeterminant still answers the NaN with the marked low bits.
    RtVector<double> jacobian;
    EXPECT_EQ(core.GetTwistJacobian(q, jacobian), 0);
    EXPECT_EQ(jacobian.Count(), 0u);
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetCurrentDeterminant()), 0x7FF800001CCA11D0ull);

    // Having no DOF does not skip the scan of the path. A length of 240 is asked at 25 points,
    // both ends included: 240 / 24 = 10 apart, so i = 3 asks 30 and i = 24 asks 240.
    fct::LinePath path(240.0);
    EXPECT_TRUE(core.IsPathReachable(path));
    ASSERT_EQ(path.asked.size(), 25u);
    for (size_t i = 0; i < 25; ++i) EXPECT_DOUBLE_EQ(path.asked[i], 10.0 * static_cast<double>(i)) << i;
}

// A null output array is refused with a code that belongs to the class, hence the lookup through
// TypeParam. The second call differs only in passing an array, which shows that the null pointer
// caused the refusal.
TYPED_TEST(FrameShell, MissingOutputRecordGivesTheClassCode) {
    auto& core = this->core;
    ASSERT_EQ(core.Start(), 0);
    KinEvalRequest request = KinematicDefaultRequest();
    double q[16] = {};
    EXPECT_EQ(static_cast<uint32_t>(core.EvaluateLinkFrames(request, q, nullptr)), TypeParam::kMissing);
    Frame3x4 links[2];
    EXPECT_EQ(core.EvaluateLinkFrames(request, q, links), 0);
}

TEST(OffsetFrame, TheOffsetVectorPlacesTheFrameInBothModes) {
    // The mode is written before Start on a new core for each pass, so nothing is carried from
    // mode 0 to mode 1. The same pose is expected from both.
    for (int32_t mode : {0, 1}) {
        CTrafoCore<KyT0D_Offset> core;
        ASSERT_EQ(core.SetCoreParameter(kPidBaseFrameMode, sizeof mode, &mode), 0);
        const double offset[3] = {10, 20, 30};
        ASSERT_EQ(core.SetCoreParameter(kPidBaseOffset, sizeof offset, offset), 0);
        ASSERT_EQ(core.Start(), 0);
        const Frame3x4 pose = fct::PoseOf(core);
        EXPECT_NEAR(pose.t.x, 10.0, 1e-12) << mode;
        EXPECT_NEAR(pose.t.y, 20.0, 1e-12) << mode;
        EXPECT_NEAR(pose.t.z, 30.0, 1e-12) << mode;

        // The single component and the vector are two views of the same storage. Writing 7 through
        // the component id on the running core turns {10, 20, 30} into {10, 7, 30}, and the two
        // neighbours must survive the commit.
        ASSERT_EQ(fct::SetDouble(core, kPidFrameP21, 7.0), 0);
        EXPECT_EQ(core.GetOffsetY(), 7.0);
        double back[3] = {};
        ASSERT_EQ(core.GetCoreParameter(kPidBaseOffset, sizeof back, back), 0);
        EXPECT_EQ(back[0], 10.0);
        EXPECT_EQ(back[1], 7.0);
        EXPECT_EQ(back[2], 30.0);
    }
}

// This class refuses the three component ids that KyT0D_Offset accepts, yet it takes the rigid
// body id. The two classes therefore differ in their parameter tables, and an id cannot be assumed
// to work on both.
TEST(OffsetFrame, DisplacementKnowsNoComponentIds) {
    CTrafoCore<KyT0D_Displacement> core;
    for (uint32_t pid : {kPidFrameP20, kPidFrameP21, kPidFrameP22})
        EXPECT_EQ(fct::SetDouble(core, pid, 7.0), fct::kUnknownId) << std::hex << pid;
    const RigidBodyRecord body = {{1, 1, 1, 0, 0, 0, 2, 0, 0, 0}};
    EXPECT_EQ(core.SetCoreParameter(kPidFrameRigidBody, sizeof body, &body), 0);
}

TEST(OffsetFrame, SettersFollowTheClaimAndTwoCommitsReturnToTheFirstBlock) {
    CTrafoCore<KyT0D_Offset> core;
    ASSERT_EQ(core.Start(), 0);
    // The address of the active block serves as its identity. Comparing it later shows which of
    // the two blocks a commit has made active.
    const auto* first = core.parameters().front();
    {
        // A reader on the active block: after one commit it holds the pending one.
        ActiveModelGuard<CKinParamBlock<CFrameOffsetModel>> reader(core.parameters());
        // The first write goes into the other block and makes it active. The block held by the
        // reader is now the next one to edit, so the second write finds it claimed, returns busy
        // and leaves the offset at 1.0.
        ASSERT_EQ(fct::SetDouble(core, kPidFrameP20, 1.0), 0);
        EXPECT_EQ(fct::SetDouble(core, kPidFrameP20, 2.0), kParamEditBusy);
        EXPECT_EQ(core.GetOffsetX(), 1.0);
    }
    // With the reader gone the same write succeeds. It is the second commit, so the first block is
    // active again.
    ASSERT_EQ(fct::SetDouble(core, kPidFrameP20, 2.0), 0);
    EXPECT_EQ(core.parameters().front(), first);
    EXPECT_EQ(core.GetOffsetX(), 2.0);
    // Two more commits, so the front is once more the first block. Each edit has to begin from the
    // active values: if the write of y began from the older contents of its block, the -4.5 just
    // committed for z would be lost.
    ASSERT_EQ(fct::SetDouble(core, kPidFrameP22, -4.5), 0);
    ASSERT_EQ(fct::SetDouble(core, kPidFrameP21, 3.0), 0);
    EXPECT_EQ(core.parameters().front(), first);
    Vec3 offset;
    core.GetOffsetVector(offset);
    EXPECT_EQ(offset.x, 2.0);
    EXPECT_EQ(offset.y, 3.0);
    EXPECT_EQ(offset.z, -4.5);
}

// The mass is the last of the ten values. The comparison is strict: a mass of exactly 1e-15 gives
// no dynamics model, while 2e-15 does.
TEST(OffsetFrame, MassesCountAboveTheThresholdAndOnLinkZeroOnly) {
    CTrafoCore<KyT0D_Offset> core;
    ASSERT_EQ(core.Start(), 0);
    RigidBodyRecord body = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1e-15}};
    ASSERT_EQ(core.SetRigidBody(body), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    body.values[9] = 2e-15;
    ASSERT_EQ(core.SetRigidBody(body), 0);
    EXPECT_TRUE(core.HasDynamicsModel());
    RigidBodyRecord link;
    core.GetLinkBody(link, 0);
    EXPECT_EQ(link.values[9], 2e-15);
    // The record still holds the mass read for link 0, so the zeros expected here show that
    // GetLinkBody overwrites the whole record for a link without a body.
    core.GetLinkBody(link, 1);
    for (double v : link.values) EXPECT_EQ(v, 0.0);
}

TEST(StaticFrame, AliasesShareTheBaseFrameStorage) {
    CTrafoCore<KyFrame_Static> core;
    ASSERT_EQ(core.Start(), 0);
    // P21 is the second base coordinate. The value must come back through the coordinate id and
    // also at byte 8 of the 64-byte record, directly after the first double.
    ASSERT_EQ(fct::SetDouble(core, kPidFrameP21, 12.5), 0);
    EXPECT_EQ(fct::GetDouble(core, kPidBaseCoord1 + 1), 12.5);
    uint8_t record[64] = {};
    ASSERT_EQ(core.GetCoreParameter(kPidBaseFrameRecord, sizeof record, record), 0);
    double second = 0.0;
    // Copied with memcpy because the record is a plain byte array, which promises neither the
    // alignment nor the type of a double.
    std::memcpy(&second, record + 8, sizeof second);
    EXPECT_EQ(second, 12.5);
    // The second alias group starts at the fourth coordinate, so its id + 1 is the fifth, which is
    // kPidBaseCoord1 + 4.
    ASSERT_EQ(fct::SetDouble(core, kPidStaticBaseC4 + 1, -3.0), 0);
    EXPECT_EQ(fct::GetDouble(core, kPidBaseCoord1 + 4), -3.0);

    // The chart is written through one id and read through the other, then the other way round. A
    // copy kept for one id alone would pass one direction and fail the other.
    int32_t chart = 1281;
    ASSERT_EQ(core.SetCoreParameter(kPidStaticBaseChart, sizeof chart, &chart), 0);
    int32_t read = 0;
    ASSERT_EQ(core.GetCoreParameter(kPidBaseChartType, sizeof read, &read), 0);
    EXPECT_EQ(read, 1281);
    chart = 1541;
    ASSERT_EQ(core.SetCoreParameter(kPidBaseChartType, sizeof chart, &chart), 0);
    ASSERT_EQ(core.GetCoreParameter(kPidStaticBaseChart, sizeof read, &read), 0);
    EXPECT_EQ(read, 1541);
    const int32_t mode = 1;
    ASSERT_EQ(core.SetCoreParameter(kPidStaticFrameMode, sizeof mode, &mode), 0);
    EXPECT_EQ(core.GetFrameMode(), 1);

    // KyT0D_Displacement accepts this same record under this id, whereas the static frame does not
    // know the id.
    const RigidBodyRecord body = {{1, 1, 1, 0, 0, 0, 2, 0, 0, 0}};
    EXPECT_EQ(core.SetCoreParameter(kPidFrameRigidBody, sizeof body, &body), fct::kUnknownId);
}

TEST(StaticFrame, InnerStateIsTheIdentityWhateverTheContextHeld) {
    CTrafoCore<KyFrame_Static> core;
    const double c[6] = {10, -20, 30, 15, -25, 40};
    // All six coordinates are nonzero and differ in magnitude, so a dropped or swapped one would
    // change the pose. They are set before Start, which then runs with them.
    for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(fct::SetDouble(core, kPidBaseCoord1 + i, c[i]), 0);
    ASSERT_EQ(core.Start(), 0);
    const Frame3x4 bt = fct::PoseOf(core);
    KinEvalRequest request = KinematicDefaultRequest();
    // The context comes from the DOF side and has to be handed back to it, as the last line of the
    // test does.
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    // An inverse of a frame that is not B T leaves the identity inside.
    context->toolFrameState.pose.t = {1, 2, 3};
    RotationAboutX(context->toolFrameState.pose.R, 0.4);
    ASSERT_EQ(core.GetDofSide()->Inverse(*context), 0);
    EXPECT_TRUE(IsIdentityFrame(context->mechanismFrameState.pose));
    EXPECT_EQ(context->mechanismFrameState.vel.v.x, 0.0);
    // A forward after an inner state of another node's making still gives B T.
    context->mechanismFrameState.pose.t = {9, 9, 9};
    context->mechanismFrameState.vel.v = {1, 1, 1};
    ASSERT_EQ(core.GetDofSide()->Forward(*context), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(context->toolFrameState.pose, bt), 1e-12);
    EXPECT_EQ(context->toolFrameState.vel.v.x, 0.0);
    core.GetDofSide()->ReleaseContext(context);
}

TEST(StaticFrame, RevalidateCommitsUnchangedOrRefusesWhenClaimed) {
    CTrafoCore<KyFrame_Static> core;
    ASSERT_EQ(fct::SetDouble(core, kPidFrameP20, 4.0), 0);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.Revalidate(), 0);
    EXPECT_EQ(fct::GetDouble(core, kPidBaseCoord1), 4.0);
    {
        // While this edit is open it holds the claim on the pending block, so Revalidate cannot
        // get one and returns busy. The edit is never committed, and the end of the scope gives
        // the claim up.
        auto other = core.parameters().BeginParameterEdit();
        ASSERT_NE(other.block(), nullptr);
        EXPECT_EQ(core.Revalidate(), kParamEditBusy);
    }
    // Attached: the binding comes first, and its refusal stops the commit.
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(7, kKinNodeKindKinematic, 0);
    core.AttachToGraph(graph, 7);
    const auto* active = core.parameters().front();
    graph->bindResult = static_cast<int32_t>(0x98118120u);
    // The counter shows that the binding really was tried once before the refusal. The unchanged
    // front shows that no commit followed.
    const int binds = graph->couplingBinds;
    EXPECT_EQ(core.Revalidate(), static_cast<int32_t>(0x98118120u));
    EXPECT_EQ(graph->couplingBinds, binds + 1);
    EXPECT_EQ(core.parameters().front(), active);
    graph->bindResult = 0;
    EXPECT_EQ(core.Revalidate(), 0);
    // Revalidate changes no value, so the switch to the other block is the visible sign that it
    // committed.
    EXPECT_NE(core.parameters().front(), active);
}

TEST(TrackingFrame, ChecksRefuseWithTheirMessages) {
    struct Case {
        uint32_t pid;
        double value;
        const char* what;  // null: passes
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* v = "Tracking velocity must be > 0 and < 10^50!";
    const char* tol = "Synchronization tolerance distance must be >= 0 and < 10^50!";
    // Both limits are exclusive for velocity, acceleration, deceleration and jerk, while the
    // tolerance also accepts 0. NaN makes every ordered comparison false, so only a check that
    // demands the value be inside the range refuses it.
    const Case cases[] = {
        {kPidTrackingVelocity, 0.0, v},
        {kPidTrackingVelocity, 1e50, v},
        {kPidTrackingVelocity, inf, v},
        {kPidTrackingVelocity, nan, v},
        {kPidTrackingVelocity, -1.0, v},
        {kPidTrackingVelocity, 1e-300, nullptr},
        {kPidTrackingAcceleration, 0.0, "Tracking acceleration must be > 0 and < 10^50!"},
        {kPidTrackingDeceleration, inf, "Tracking deceleration must be > 0 and < 10^50!"},
        {kPidTrackingJerk, -5.0, "Tracking jerk must be > 0 and < 10^50!"},
        {kPidTrackingJerk, 1e49, nullptr},
        {kPidTrackingTolerance, 0.0, nullptr},
        {kPidTrackingTolerance, -1e-12, tol},
        {kPidTrackingTolerance, 1e50, tol},
        {kPidTrackingTolerance, nan, tol},
    };
    // A new core and sink for each case keep an accepted value and a line count from reaching the
    // next one. The count also covers Start, so the defaults must pass without a message.
    for (const Case& c : cases) {
        CTrafoCore<KyFrame_Tracking> core;
        trafo_test::RecordingSink sink;
        core.SetMessageSink(&sink);
        core.SetObjectId(0x05010400);
        ASSERT_EQ(core.Start(), 0);  // the defaults pass
        const int32_t code = fct::SetDouble(core, c.pid, c.value);
        if (c.what == nullptr) {
            EXPECT_EQ(code, 0) << c.value;
            EXPECT_EQ(sink.lines, 0);
            EXPECT_EQ(fct::GetDouble(core, c.pid), c.value);
            continue;
        }
        EXPECT_EQ(code, kTrafoInvalidParameter) << std::hex << c.pid << " " << c.value;
        EXPECT_EQ(sink.lines, 1);
        EXPECT_EQ(sink.lastTrace, 148u);
        EXPECT_EQ(std::string(sink.lastText),
                  std::string("Invalid parameter in KyFrame_Tracking (OID: 0x05010400)! ") + c.what);
        // The old values stay active.
        const double before = c.pid == kPidTrackingTolerance ? 0.0 : c.pid == kPidTrackingJerk ? 10000.0 : 5000.0;
        // These are the defaults: 0 for the tolerance, 10000 for the jerk and 5000 for the other
        // three. Reading one back shows that the refused edit was not committed.
        EXPECT_EQ(fct::GetDouble(core, c.pid), before);
    }
}

// The jerk is spoiled first and the velocity second, yet the message names the velocity. The order
// of the checks decides, not the order of the writes.
TEST(TrackingFrame, FirstFailingCheckWinsAndStartRefusesIt) {
    CTrafoCore<KyFrame_Tracking> core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    ASSERT_EQ(fct::SetDouble(core, kPidTrackingJerk, 0.0), 0);  // stopped: no check
    ASSERT_EQ(fct::SetDouble(core, kPidTrackingVelocity, 0.0), 0);
    EXPECT_EQ(core.Start(), kTrafoInvalidParameter);
    EXPECT_FALSE(core.activated());
    EXPECT_NE(std::string(sink.lastText).find("Tracking velocity"), std::string::npos);
    // A refused start is not final: once both values are valid, the same core starts.
    ASSERT_EQ(fct::SetDouble(core, kPidTrackingVelocity, 100.0), 0);
    ASSERT_EQ(fct::SetDouble(core, kPidTrackingJerk, 100.0), 0);
    EXPECT_EQ(core.Start(), 0);
}

TEST(TrackingFrame, AnyModeAndNoMassWhateverTheBodies) {
    CTrafoCore<KyFrame_Tracking> core;
    ASSERT_EQ(core.Start(), 0);
    // The mode has no range check, so 0 and the largest uint32_t pass like the others. The start
    // value 1 of the read-back is none of the four, so a read that wrote nothing would be noticed.
    for (uint32_t mode : {20480u, 20481u, 0u, 0xFFFFFFFFu}) {
        ASSERT_EQ(core.SetCoreParameter(kPidTrackingMode, sizeof mode, &mode), 0);
        uint32_t back = 1;
        ASSERT_EQ(core.GetCoreParameter(kPidTrackingMode, sizeof back, &back), 0);
        EXPECT_EQ(back, mode);
    }
    // Both bodies are accepted, with masses 5 and 3, but neither counts: there is no dynamics
    // model and link 0 reads as zeros.
    ASSERT_EQ(core.SetRigidBody(RigidBodyRecord{{1, 1, 1, 0, 0, 0, 0, 0, 0, 5}}), 0);
    ASSERT_NE(core.AddRigidBody(0, RigidBodyRecord{{1, 1, 1, 0, 0, 0, 0, 0, 0, 3}}), 0u);
    EXPECT_FALSE(core.HasDynamicsModel());
    RigidBodyRecord link;
    core.GetLinkBody(link, 0);
    for (double x : link.values) EXPECT_EQ(x, 0.0);
    double value = 0.0;
    EXPECT_EQ(core.GetCoreParameter(kPidFrameP20, sizeof value, &value), fct::kUnknownId);
    EXPECT_EQ(core.GetCoreParameter(kPidFrameRigidBody, 80, &link), fct::kUnknownId);
}

// A total mass of 1e-15 is no mass: the energy is refused and both sums stay
// as the caller had them; just above it the node computes.
TEST(FramesCoreEnergy, NoMassRefusesTheEnergyAndLeavesTheSums) {
    for (double mass : {1e-15, 2e-15}) {
        SCOPED_TRACE(mass);
        CTrafoCore<KyT0D_Offset> core;
        RigidBodyRecord body = {};
        body.values[9] = mass;
        ASSERT_EQ(core.SetRigidBody(body), 0);
        ASSERT_EQ(core.Start(), 0);
        const KinEvalRequest request = KinematicDefaultRequest();
        // Nonzero start values separate the two outcomes. A refusal leaves 3 and 4 in place, while
        // a computed kinetic energy replaces the 3 with 0, since a node without DOFs has no
        // motion. For the same reason the jets may be null.
        double kinetic = 3.0, potential = 4.0;
        const int32_t code = core.EnergyFromDofs(request, nullptr, kinetic, potential);
        if (mass <= 1e-15) {
            EXPECT_EQ(code, static_cast<int32_t>(0x98118120u));
            EXPECT_EQ(kinetic, 3.0);
            EXPECT_EQ(potential, 4.0);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(kinetic, 0.0);
        }
    }
}
