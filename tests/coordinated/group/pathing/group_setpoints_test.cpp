// The group's setpoint step: once per time stamp, tiny rates written as 0,
// every entry stamped; without planning every position held at rest; the
// ACS extras from the coupling stage of the group's axis space.
#include <gtest/gtest.h>

#include "charts/classes/chart_factory.h"
#include "coordinated/group/core/group_parameters.h"
#include "coordinated/group/pathing/path_test_support.h"
#include "kinematics/base/kin_interfaces.h"
#include "kinematics/base/trafo_core_base.h"
#include "kinematics/graph/kin_chain_seam.h"
#include "kinematics/graph/kin_chain_wrapper.h"

namespace {

using namespace path_test;

// A planning that writes the values it is given into every entry.
class ScriptedPlanning final : public IGroupPlanning {
public:
    // Every entry gets the same velocity and acceleration, but entry i gets position + i, so
    // entries stay distinguishable: with the default 1.0, entry 1 reads 2.0.
    double position = 1.0, velocity = 2.0, acceleration = 3.0;
    // Counts the calls of EvaluatePath, which lets a test tell a skipped setpoint step from one
    // that ran again and wrote equal values.
    int evaluations = 0;
    HRESULT StartPlanning(const GroupPlanningStart&) override { return S_OK_; }
    void AbortAll(int32_t) override {}
    HRESULT SetAxisLimits(const GroupAxisLimits&) override { return S_OK_; }
    HRESULT EvaluatePath(int64_t, AxisSetpointEntry* e, uint32_t n) override {
        ++evaluations;
        // The entry's order is velocity, acceleration, position, time. The time is written as 0,
        // so a stamp found in an entry afterwards was put there by the setpoint step and not by
        // this planning.
        for (uint32_t i = 0; i < n; ++i) e[i] = {velocity, acceleration, position + i, 0};
        return S_OK_;
    }
    HRESULT ProcessCommands() override { return S_OK_; }
    bool MotionPending() override { return false; }
    uint32_t GetJobInfoList(GroupJobRecord*, uint32_t) override { return 0; }
    void SetOverride(double, bool) override {}
    bool OverrideHeld() override { return false; }
    void SetPlannerFlags(const uint8_t (&)[5]) override {}
    const GroupPlanningStatus& Status() override { return status; }
    GroupPlanningStatus status;
};

// The fixture is itself the group, so a test body reaches Core() and the command helpers as its
// own members.
class GroupSetpoints : public ::testing::Test, public PathGroup {};

// A transformation on a chain of two actuators that move the tool in x and
// y as they are (the chain's chart XY), whose axis space may carry a
// coupling stage: value i = 10 p + 100 v + 1000 a + i of actuator i, or a
// failure.
class PlanarAxisSpace final : public CTrafoCoreBase, public IKinGraphChain {
public:
    // Both switches are consulted anew on each call, so a test can flip them while the group stays
    // enabled.
    bool hasStage = true, stageFails = false;
    // Incremented before the failure check in ConvertAcsCouplingStage, so a conversion that fails
    // is counted too.
    int conversions = 0;

    // side_ and mapping_ are handed *this while the object is still under construction. Their
    // constructors ignore the reference; one that used it would see a partly built object.
    PlanarAxisSpace() : chart_(CreateMcsChart(kMcsChartXY)), side_(*this), mapping_(*this) {}
    // The different weights make a swapped position, velocity or acceleration change the result,
    // and + i does the same for swapped actuators. For position 5, velocity 1.5, acceleration -2
    // and i = 0 it gives 50 + 150 - 2000 + 0 = -1800. The jerk plays no part.
    static double StageValue(const CoordinateJet& j, uint32_t i) { return 10 * j.pos + 100 * j.vel + 1000 * j.acc + i; }

    // ---- the core ----
    void CreateContextPool() override {}
    int32_t ActivateTrafoCore() override { return 0; }
    ITrafoDofSide* GetDofSide() override { return nullptr; }
    ITrafoAcsSide* GetAcsSide() override { return &side_; }
    IKinCoupling* GetCoupling() override { return nullptr; }
    IKinHeldFrameState* GetFrameStore() override { return nullptr; }
    int32_t StoreResult(CalcContext&, TrafoEvaluationRecord*) override { return 0; }
    IKinFrameMapping* GetDofFrameMapping() override { return nullptr; }
    IKinFrameMapping* GetAcsFrameMapping() override { return &mapping_; }
    bool HasAcsCouplingStage() override { return hasStage; }
    // Converts both actuators in one call. On failure it returns before writing, so the values
    // keep whatever the caller had in them.
    int32_t ConvertAcsCouplingStage(const KinEvalRequest&, const CoordinateJet* jets, double* values) override {
        ++conversions;
        if (stageFails) return int32_t(0x98118120u);
        for (uint32_t i = 0; i < 2; ++i) values[i] = StageValue(jets[i], i);
        return 0;
    }

    // ---- the chain ----
    const NodePath* GetNodePath() const override { return nullptr; }
    uint32_t GetFromNode() const override { return 0; }
    uint32_t GetToNode() const override { return 0; }
    int32_t BuildChainPath(uint32_t, uint32_t) override { return 0; }
    int32_t RefreshChainCoupling() override { return 0; }
    void AdoptKinematicConfigRecord() override {}
    void RecomputeHeldFrameState() override {}
    void FinalizeChainPath() override {}
    void LayoutChainContext() override {}
    void BuildChainChart() override {}
    void UnfixElementsForNode(uint32_t) override {}
    void DetachChain() override {}
    // Chain and core are one object here, so the switches set through the test's pointer act on
    // whichever interface the group uses.
    CTrafoCoreBase* GetChainCore() override { return this; }
    // Hands out a plain pointer; chart_ keeps the ownership, so the chart lives as long as this
    // object.
    CMcsChart* GetChainChart() override { return chart_.Get(); }

private:
    class Side final : public ITrafoAcsSide {
    public:
        explicit Side(PlanarAxisSpace&) {}
        int32_t CheckModel() override { return 0; }
        int32_t GetSolutionConfiguration(const double*, McsConfiguration*) override { return 0; }
        int32_t GetJetConfiguration(const CoordinateJet*, McsConfiguration*) override { return 0; }
        int32_t WrapPositions(const double*, double*) override { return 0; }
        int32_t WrapJets(const CoordinateJet*, CoordinateJet*) override { return 0; }
        int32_t PrepareContext(CalcContext*, CoordinateJet*) override { return 0; }
        int32_t LoadDofInputs(CalcContext&) override { return 0; }
        // Has to agree with QueryAcsCount of PlanarTransform and with the loop bound in
        // ConvertAcsCouplingStage, which reads two jets and writes two values.
        uint32_t GetCount() override { return 2; }
        void CopyJets(CoordinateJet*) override {}
        void GetJets(RtVector<CoordinateJet>&) override {}
        CoordinateJet GetJet(uint32_t) override { return {}; }
        void GetPositions(RtVector<double>&) override {}
        double GetPosition(uint32_t) override { return 0; }
        int32_t FinishOutputs(CalcContext&, double*) override { return 0; }
        CalcContext* AcquireContext(const KinEvalRequest&) override { return nullptr; }
        void ReleaseContext(CalcContext*) override {}
        int32_t StepWithDynamics(CalcContext&, int32_t) override { return 0; }
        int32_t WrapToRequestReference(CalcContext&) override { return 0; }
        int32_t Forward(CalcContext&) override { return 0; }
        int32_t Inverse(CalcContext&) override { return 0; }
        int32_t EvaluateAndCommit(const CoordinateJet*) override { return 0; }
        void WriteBack(CalcContext&) override {}
        int32_t StoreResultFromContext(CalcContext&) override { return 0; }
    };
    // Actuator i is the tool's coordinate i.
    class Mapping final : public IKinFrameMapping {
    public:
        explicit Mapping(PlanarAxisSpace&) {}
        // The variants that take positions report success without writing their outputs. Values
        // pass only through ForwardWithContext and InverseWithContext.
        int32_t ForwardFromPositions(const KinEvalRequest&, const double*, TrafoForwardData*, Frame3x4&) override {
            return 0;
        }
        int32_t ForwardFromValueArrays() override { return 0; }
        int32_t ForwardWithContext(const KinEvalRequest&, CoordinateJet* jets, TrafoForwardData*,
                                   FrameState& out) override {
            // The whole state is reset first, so the rotation, z and the angular parts are defined
            // before the two translations are filled in.
            out = FrameState{kIdentityFrame, {}, {}, {}};
            out.pose.t = {jets[0].pos, jets[1].pos, 0};
            out.vel.v = {jets[0].vel, jets[1].vel, 0};
            out.acc.v = {jets[0].acc, jets[1].acc, 0};
            return 0;
        }
        int32_t InverseToPositions(const KinEvalRequest&, const Frame3x4&, McsConfiguration*, double*) override {
            return 0;
        }
        int32_t InverseToValueArrays() override { return 0; }
        // The exact reverse of ForwardWithContext for x and y: the values are copied without
        // arithmetic, z and the rotation are dropped, and the jerk is set to 0.
        int32_t InverseWithContext(const KinEvalRequest&, const FrameState& in, McsConfiguration*,
                                   CoordinateJet* out) override {
            out[0] = {in.pose.t.x, in.vel.v.x, in.acc.v.x, 0};
            out[1] = {in.pose.t.y, in.vel.v.y, in.acc.v.y, 0};
            return 0;
        }
    };
    RtSharedPtr<CMcsChart> chart_;
    Side side_;
    Mapping mapping_;
};

// The transformation object the group looks up by id, with its chain.
class PlanarTransform final : public IKinTransform, public IChainWrapperCoordTransform {
public:
    // Shares the ownership of the axis space with the test's holder, so the group and the test
    // work on the same object.
    explicit PlanarTransform(RtSharedPtr<PlanarAxisSpace> chain) : chain_(std::move(chain)) {}
    uint32_t AddRef() override { return ++refs; }
    // Reaching 0 frees nothing: the object is a plain member of PlanarTransformHolder, and its
    // lifetime is the holder's.
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        // The result travels as void*, so it must be the address of the
        // IChainWrapperCoordTransform base. With two interface bases, the address of the other one
        // would lead calls into the wrong table.
        if (iid == kIidKinChainMember) {
            *out = static_cast<IChainWrapperCoordTransform*>(this);
            // The pointer handed out carries a reference for the caller, who gives it back with
            // Release.
            ++refs;
            return S_OK_;
        }
        *out = nullptr;
        // The COM code for an unsupported interface (E_NOINTERFACE), returned with a null output
        // for any other id.
        return Hr(0x80004002u);
    }
    HRESULT QueryAcsCount(uint32_t* out) override { return *out = 2, S_OK_; }
    HRESULT QueryDofWord(uint32_t* out) override { return *out = 0, S_OK_; }
    HRESULT TransformAcsToMcs(const KinEvalRequest*, McsConfiguration*, const CoordinateJet*, FrameState*) override {
        return S_OK_;
    }
    HRESULT TransformMcsToAcs(const KinEvalRequest*, McsConfiguration*, const FrameState*, CoordinateJet*) override {
        return S_OK_;
    }
    HRESULT TransformDofToMcs(const KinEvalRequest*, McsConfiguration*, const CoordinateJet*, FrameState*) override {
        return S_OK_;
    }
    HRESULT TransformMcsToDof(const KinEvalRequest*, McsConfiguration*, const FrameState*, CoordinateJet*) override {
        return S_OK_;
    }
    HRESULT Forward(const KinEvalRequest&, KinPointConfig*, const double*, uint32_t, double*, uint32_t) override {
        return S_OK_;
    }
    HRESULT Backward(const KinEvalRequest&, KinPointConfig*, const double*, uint32_t, double*, uint32_t) override {
        return S_OK_;
    }
    int32_t SetFromNode(uint32_t) override { return 0; }
    int32_t SetToNode(uint32_t) override { return 0; }
    int32_t SetChartType(uint32_t) override { return 0; }
    int32_t SetChartTypeAgain(uint32_t) override { return 0; }
    // The pointer handed out addresses the IKinGraphChain base of the same PlanarAxisSpace that
    // chain_ holds, not a copy.
    int32_t GetChain(RtSharedPtr<IKinGraphChain>* out) override {
        *out = RtSharedPtr<IKinGraphChain>(chain_, static_cast<IKinGraphChain*>(chain_.Get()));
        return 0;
    }
    int32_t GetChainId(uint32_t* out) override { return *out = 16, 0; }
    uint32_t GetFromNode() override { return 0; }
    uint32_t GetToNode() override { return 0; }
    int32_t ContainsNode(uint32_t, uint8_t* out) override { return *out = 0, 0; }
    int32_t ConfigureChart(const void*, const void*, const void*) override { return 0; }
    int32_t SetRequestMode(uint32_t) override { return 0; }

    uint32_t refs = 1;

private:
    RtSharedPtr<PlanarAxisSpace> chain_;
};

// The transformation outlives the group that holds it (bases go last).
struct PlanarTransformHolder {
    // Must stay declared before trafo, whose initializer copies this pointer; members are
    // initialized in the order of their declaration.
    RtSharedPtr<PlanarAxisSpace> space = MakeShared<PlanarAxisSpace>();
    PlanarTransform trafo{space};
};

// Bases are built from left to right and destroyed in reverse. With the holder first, PathGroup is
// torn down while the transformation still exists; another order would leave the group with a dead
// object.
class GroupAcsExtras : public PlanarTransformHolder, public ::testing::Test, public PathGroup {};

// While planning, the extras of the ACS entries are the coupling stage's
// values of the entries the planning wrote, valid; invalid when the stage
// fails or the axis space has none, and again valid once it converts; while
// following the actuators, the values of what they give.
TEST_F(GroupAcsExtras, TheAcsExtrasCarryTheCouplingStagesValuesWhilePlanning) {
    constexpr uint32_t kTrafoOid = 0x05010500;
    // The cast picks the IKinTransform base explicitly, since the object has two interface bases.
    // It is served before the group is told the id, so the lookup can find it.
    server.Serve(kTrafoOid, kIidKinTransform, static_cast<IKinTransform*>(&trafo));
    ScriptedPlanning planning;
    // The planning lives on this body's stack while the group lives until the fixture is
    // destroyed, so it is detached again at the end.
    Core().SetPlanning(&planning);
    ASSERT_EQ(ToPreop(), S_OK_);
    ASSERT_EQ(SetU32(group, kPidTrafoId, kTrafoOid), S_OK_);
    ASSERT_EQ(ToOp(), S_OK_);
    ASSERT_EQ(Core().Layout().acsCount, 2u);
    FakeMemberAxis* members[4];
    // Axes 0 and 1 are bound with 1 and the places 512 and 513, axes 2 and 3 with 2 and the places
    // 0 and 1. Entries 0 and 1 are thus the tool's coordinates, entries 2 and 3 the actuators.
    for (uint32_t i = 0; i < 4; ++i) {
        members[i] = &AddFakeAxis(0x05020001 + i, "Axis");
        ASSERT_EQ(AddAxis(members[i]->oid, i < 2 ? 1 : 2, i < 2 ? int32_t(512 + i) : int32_t(i - 2)), 0) << i;
    }
    ASSERT_EQ(Simple(36), 0);
    ASSERT_TRUE(Core().PlanningActive());
    // Uses EXPECT, not ASSERT, because the lambda returns a value and a fatal gtest assertion
    // needs a void function.
    auto extraOf = [&](int32_t index) {
        HRESULT hr = S_OK_;
        AxisSetpointEntry entry{};
        AxisSetpointExtra extra{};
        Core().ReadAxisSetpoint(&hr, index, &entry, &extra);
        EXPECT_EQ(hr, S_OK_);
        return extra;
    };
    int64_t t = 10000;
    // The order of the rows matters: the second shows that a value is refreshed and not kept from
    // the first, the last that two invalid steps in a row leave nothing behind that blocks a later
    // conversion.
    const struct {
        const char* name;
        bool stage, fails;
        double position, velocity, acceleration;
    } rows[] = {
        {"stage", true, false, 3.0, 1.5, -2.0},
        {"stage, other values", true, false, -7.25, 0.5, 4.0},
        {"stage fails", true, true, 1.0, 1.0, 1.0},
        {"no stage", false, false, 2.0, 2.0, 2.0},
        {"stage again", true, false, 0.5, -3.0, 0.25},
    };
    for (const auto& r : rows) {
        space->hasStage = r.stage;
        space->stageFails = r.fails;
        planning.position = r.position;
        planning.velocity = r.velocity;
        planning.acceleration = r.acceleration;
        // The stamp must grow with each row. A step with a stamp already computed changes nothing,
        // and the checks below would then read the previous row's entries.
        ASSERT_EQ(Core().ComputeSetpoints(t += 1000), S_OK_) << r.name;
        for (uint32_t i = 0; i < 2; ++i) {
            // ScriptedPlanning writes position + index into entry index.
            const AxisSetpointEntry& e = Core().Setpoint(2 + i);
            ASSERT_EQ(e.position, r.position + 2 + i) << r.name;
            const AxisSetpointExtra x = extraOf(int32_t(2 + i));
            const bool valid = r.stage && !r.fails;
            EXPECT_EQ(x.valid, valid ? 1 : 0) << r.name << " " << i;
            // The value is compared only when it is valid; nothing is expected of its content
            // otherwise.
            if (valid) {
                // In the first row, actuator 1 is entry 3 with position 3 + 2 + 1 = 6, which gives
                // 60 + 150 - 2000 + 1 = -1789.
                const CoordinateJet jet{r.position + 2 + i, r.velocity, r.acceleration, 0};
                EXPECT_EQ(x.value, PlanarAxisSpace::StageValue(jet, i)) << r.name << " " << i;
            }
        }
    }
    // Following the actuators: the extras from what they give.
    space->hasStage = true;
    space->stageFails = false;
    // Members 2 and 3 are the actuators. What they give is set before the follow command, and
    // differs from what the planning wrote last.
    members[2]->object->position = 4.0, members[2]->object->velocity = -0.5;
    members[3]->object->position = -1.0, members[3]->object->velocity = 2.0;
    TestRequesterCommand* follow = Command(41, 16, 0);
    follow->SetPayload(uint16_t(3));
    ASSERT_EQ(Met(follow), 0);
    // No driven cycle runs in this test, so the state machine is advanced by hand before the
    // reported state is checked.
    Core().StateMachine().Update();
    ASSERT_EQ(Reported(), kReportedFollowingAcs);
    ASSERT_FALSE(Core().PlanningActive());
    ASSERT_EQ(Core().ComputeSetpoints(t += 1000), S_OK_);
    for (uint32_t i = 0; i < 2; ++i) {
        const FakeAxisObject& o = *members[2 + i]->object;
        // Exact equality holds because the mapping copies the actuators' values into the frame:
        // entry 0 follows member 2, entry 1 member 3.
        ASSERT_EQ(Core().Setpoint(i).position, o.position) << i;  // through the identity of the fake
        const AxisSetpointExtra x = extraOf(int32_t(2 + i));
        EXPECT_EQ(x.valid, 1) << "following " << i;
        // The expected jet has acceleration 0. Actuator 0 gives 10 * 4 - 100 * 0.5 + 0 = -10,
        // actuator 1 gives -10 + 200 + 1 = 191.
        EXPECT_EQ(x.value, PlanarAxisSpace::StageValue({o.position, o.velocity, 0, 0}, i)) << "following " << i;
    }
    // Without planning, at rest: invalid, the stage not asked.
    follow = Command(41, 16, 0);
    follow->SetPayload(uint16_t(1));
    ASSERT_EQ(Met(follow), 0);
    // Taken before the disable, so a conversion made by the disable itself would show as well as
    // one made by the step after it.
    const int before = space->conversions;
    ASSERT_EQ(Simple(37), 0);
    // A later stamp again, so that this step really runs; with an old one the unchanged count
    // would prove nothing.
    ASSERT_EQ(Core().ComputeSetpoints(t += 1000), S_OK_);
    EXPECT_EQ(extraOf(2).valid, 0);
    EXPECT_EQ(space->conversions, before);
    Core().SetPlanning(nullptr);
}

TEST_F(GroupSetpoints, OncePerTimeStampTinyRatesZeroEveryEntryStamped) {
    ScriptedPlanning planning;
    Core().SetPlanning(&planning);
    EnableXY();
    ASSERT_EQ(Core().ComputeSetpoints(5000), S_OK_);
    EXPECT_EQ(Core().Setpoint(1).position, 2.0);
    // Changed before the repeated stamps, so that a step that wrongly ran again would show 9
    // instead of 1 in entry 0.
    planning.position = 9.0;
    planning.velocity = 5e-11;
    // Exactly 1e-10 in magnitude and negative: the limit itself still counts as tiny, and the sign
    // does not matter.
    planning.acceleration = -1e-10;
    // The same stamp again, or an older one: nothing recomputed.
    for (int64_t t : {int64_t(5000), int64_t(4000)}) {
        // A skipped step is no error: it returns success and leaves both the values and the stamp
        // 5000 in place, even for the older 4000.
        EXPECT_EQ(Core().ComputeSetpoints(t), S_OK_);
        EXPECT_EQ(planning.evaluations, 1);
        EXPECT_EQ(Core().Setpoint(0).position, 1.0);
        EXPECT_EQ(Core().Setpoint(0).time, 5000);
    }
    ASSERT_EQ(Core().ComputeSetpoints(6000), S_OK_);
    // Runs over all entries the group has, not just the two bound coordinates; the positions 9, 10
    // and so on show that the zeroing touches the rates alone.
    for (uint32_t i = 0; i < Core().SetpointCount(); ++i) {
        EXPECT_EQ(Core().Setpoint(i).position, 9.0 + i);
        EXPECT_EQ(Core().Setpoint(i).velocity, 0.0);
        EXPECT_EQ(Core().Setpoint(i).acceleration, 0.0);
        EXPECT_EQ(Core().Setpoint(i).time, 6000);
    }
    Core().SetPlanning(nullptr);
}

TEST_F(GroupSetpoints, AScaledCoordinateIsDividedByItsFactor) {
    ScriptedPlanning planning;
    Core().SetPlanning(&planning);
    ASSERT_EQ(ToOp(), S_OK_);
    const uint32_t xyc = kChartXYC;
    ASSERT_EQ(Core().SetObjPara(kPidChartType, 4, &xyc), S_OK_);
    const double f = Core().CoordinateScale(2);
    // A guard for the checks below: with a factor of 1 they would pass even if nothing were
    // divided.
    ASSERT_NE(f, 1.0);
    EXPECT_EQ(Core().CoordinateScale(0), 1.0);
    for (uint32_t i = 0; i < 3; ++i) {
        FakeMemberAxis& axis = AddFakeAxis(0x05020001 + i, "Axis");
        ASSERT_EQ(AddAxis(axis.oid, 1, int32_t(512 + i)), 0);
    }
    ASSERT_EQ(Simple(36), 0);
    // Entry 2 gets 3 + 2 = 5 from the planning and is then divided by f, as are its velocity and
    // acceleration. Entries 0 and 1 keep 3 and 4.
    planning.position = 3.0;
    planning.velocity = 1.5;
    planning.acceleration = -2.0;
    ASSERT_EQ(Core().ComputeSetpoints(9000), S_OK_);
    EXPECT_EQ(Core().Setpoint(0).position, 3.0);
    EXPECT_EQ(Core().Setpoint(1).position, 4.0);
    // Compared within a few units in the last place, since the division may round differently here
    // than in the group.
    EXPECT_DOUBLE_EQ(Core().Setpoint(2).position, 5.0 / f);
    EXPECT_DOUBLE_EQ(Core().Setpoint(2).velocity, 1.5 / f);
    EXPECT_DOUBLE_EQ(Core().Setpoint(2).acceleration, -2.0 / f);
    Core().SetPlanning(nullptr);
}

TEST_F(GroupSetpoints, WithoutPlanningPositionsAreHeldAtRest) {
    BindXY();
    HRESULT hr = S_OK_;
    // In the entry's order 7.5 is the position, while 3.0 and 1.0 are the velocity and
    // acceleration that the step has to clear.
    Core().WriteAxisSetpoint(&hr, 0, AxisSetpointEntry{3.0, 1.0, 7.5, 0});
    Core().WriteAxisSetpoint(&hr, 1, AxisSetpointEntry{-2.0, 4.0, -1.5, 0});
    ASSERT_FALSE(Core().PlanningActive());
    ASSERT_EQ(Core().ComputeSetpoints(7000), S_OK_);
    EXPECT_EQ(Core().Setpoint(0).position, 7.5);
    EXPECT_EQ(Core().Setpoint(1).position, -1.5);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Core().Setpoint(i).velocity, 0.0);
        EXPECT_EQ(Core().Setpoint(i).acceleration, 0.0);
        // Held entries are stamped like planned ones, although the entries were written with time
        // 0.
        EXPECT_EQ(Core().Setpoint(i).time, 7000);
    }
}

}  // namespace
