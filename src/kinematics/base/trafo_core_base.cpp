/*
 * Provides the shared base of a transformation core: construction, graph attachment, default
 * hooks, and the forward and inverse sequences that run over either coordinate side. A frame
 * mapping acquires a context from its side, hands it to RunForwardToFrameState or
 * RunInverseFromFrameState, and releases it afterwards. Those sequences call back into the side
 * for kinematics and into StepWithDynamics for the determinant and joint torques. Negative codes
 * end a sequence early. A small adapter also exposes a core to the joint-space grid sampler.
 */
#include "kinematics/base/trafo_core_base.h"

#include "charts/base/mcs_chart.h"
#include "kinematics/base/acs_dof_coupling.h"
#include "kinematics/base/grid_sampler.h"
#include "kinematics/base/kin_model_base.h"
#include "math/frames/frame_state_offsets.h"
#include "math/linalg/gram_spectrum.h"

#include <atomic>
#include <cstring>

namespace {
namespace trafo_core_base_detail {

// Atomic, so cores may be created and destroyed on different threads without losing a count.
std::atomic<int32_t> g_liveCores{0};

// Identity pose with the remaining members zero; it initialises new records and fills in what a
// bare pose lacks.
constexpr FrameState kIdentityState = {kIdentityFrame, {}, {}, {}};

// The sampler's view of a core.
class CoreGridSource final : public IGridSampleSource {
public:
    // Holds a plain reference and pointer, so core and chart must outlive the source.
    CoreGridSource(CTrafoCoreBase& core, CMcsChart* chart) : core_(core), chart_(chart) {
        request_ = KinematicDefaultRequest();
        config_ = MakeMcsConfiguration();
    }
    uint32_t DofCount() override { return core_.GetDofSide()->GetCount(); }
    int32_t MapAcsToDof(const CoordinateJet* acsJets, CoordinateJet* dofJets) override {
        // A fresh configuration for each sample keeps anything the coupling writes into it from
        // reaching the next one.
        McsConfiguration config = MakeMcsConfiguration();
        return core_.GetCoupling()->AcsToDof(request_, &config, acsJets, nullptr, dofJets, nullptr);
    }
    int32_t Forward(const CoordinateJet* dofJets, FrameState& out) override {
        // The mapping takes a mutable array and lets the context work on it, so the sampler's
        // const input is copied first.
        CoordinateJet jets[kTrafoMaxCoordinates];
        const uint32_t n = DofCount();
        std::memcpy(jets, dofJets, sizeof(CoordinateJet) * n);
        return core_.GetDofFrameMapping()->ForwardWithContext(core_.GetDefaultRequest(), jets,
                                                               &core_.GetEvaluationRecord().forwardData, out);
    }
    int32_t ToChart(const FrameState& state, CoordinateJet* chartJets) override {
        // Without a chart this reports success and leaves chartJets as the caller set it.
        if (chart_ == nullptr) return 0;
        McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVelAcc);
        CoordinateJet jets[kTrafoMaxCoordinates] = {};
        const HRESULT code = chart_->ConvertFromFrameState(&request, &state, &config_, jets);
        const uint32_t n = chart_->GetDofCount();
        for (uint32_t k = 0; k < n && k < kTrafoMaxCoordinates; ++k) chartJets[k] = jets[k];
        return code;
    }
    bool Determinant(const CoordinateJet* dofJets, double& out) override {
        IKinJacobian* jacobian = core_.GetJacobian();
        // A missing Jacobian and a failed computation both give false, so out is meaningful only
        // on true.
        return jacobian != nullptr && jacobian->GetDeterminantForJets(dofJets, &out) >= 0;
    }

private:
    CTrafoCoreBase& core_;
    CMcsChart* chart_;
    KinEvalRequest request_;
    McsConfiguration config_;
};

}  // namespace trafo_core_base_detail
}  // namespace

TrafoInstanceCounter::TrafoInstanceCounter() { trafo_core_base_detail::g_liveCores.fetch_add(1); }
TrafoInstanceCounter::~TrafoInstanceCounter() { trafo_core_base_detail::g_liveCores.fetch_sub(1); }
int32_t TrafoInstanceCounter::Live() { return trafo_core_base_detail::g_liveCores.load(); }

CTrafoCoreBase::CTrafoCoreBase() {
    defaultRequest_ = KinematicDefaultRequest();
    // Clearing comes first, because the configuration and the two identity states below must
    // survive it.
    std::memset(&record_, 0, sizeof(record_));
    record_.config = MakeMcsConfiguration();
    record_.frameState = trafo_core_base_detail::kIdentityState;
    record_.held = trafo_core_base_detail::kIdentityState;
    // Must follow KinematicDefaultRequest, which would otherwise overwrite the mode.
    defaultRequest_.mode = kTrafoOwnEvaluationMode;
}

CTrafoCoreBase::~CTrafoCoreBase() {
    graph_.Reset();
    ClearCalcContextPool(poolHolder_);
}

// Returning 0 lets StepWithDynamics carry on; a negative code from this hook would stop it before
// the determinant and torques.
int32_t CTrafoCoreBase::StepBefore(CalcContext&, int32_t) { return 0; }
int32_t CTrafoCoreBase::JointTorqueStep(CalcContext& context, int32_t direction) {
    return ComputeJointTorquesStep(context, direction);
}
int32_t CTrafoCoreBase::StepAfter(CalcContext&) { return 0; }

void CTrafoCoreBase::DeactivateTrafoCore() {
    activated_ = 0;
    if (IKinHeldFrameState* store = GetFrameStore()) store->ClearHeldFrameState();
}

void CTrafoCoreBase::DetachFromGraph() {
    // The node is removed while graph_ and nodeId_ still identify it. Once both are cleared, a
    // repeated call changes nothing.
    if (graph_) graph_->RemoveNodeRecursive(nodeId_);
    graph_.Reset();
    nodeId_ = 0;
}

// Null means no Jacobian is available; StepWithDynamics then skips the determinant without raising
// an error.
IKinJacobian* CTrafoCoreBase::GetJacobian() { return nullptr; }
uint32_t CTrafoCoreBase::GetMovingParentId() { return 0; }
void CTrafoCoreBase::GatherLinkMasses(SpatialInertia*, uint32_t) {}
int32_t CTrafoCoreBase::SetMovingParentId(uint32_t) { return kTrafoNotAttached; }

IKinDynamics* CTrafoCoreBase::GetDynamics() { return nullptr; }

// Runs StepBefore, the optional determinant, the joint torques and StepAfter in that order, and
// the first negative code ends the run.
int32_t CTrafoCoreBase::StepWithDynamics(CalcContext& context, int32_t direction) {
    int32_t code = StepBefore(context, direction);
    if (code < 0) return code;
    const KinEvalRequest* r = context.request;
    // Flag 1 governs the inverse direction and flag 0 any other. With flags {1, 0}, a forward run
    // computes the determinant and an inverse run does not.
    const bool wantDeterminant =
        r != nullptr && (direction == kTrafoDirectionInverse ? r->jacobianFlags[1] != 0 : r->jacobianFlags[0] != 0);
    if (wantDeterminant) {
        IKinJacobian* jacobian = GetJacobian();
        if (jacobian != nullptr) {
            double value = 0.0;
            code = jacobian->GetDeterminant(context, &value);
            if (code < 0) return code;
            context.jacobianDeterminant = value;
            // Set only after the determinant succeeded, so it tells readers whether
            // jacobianDeterminant was filled here.
            context.jacobianValid = 1;
        }
    }
    code = JointTorqueStep(context, direction);
    if (code < 0) return code;
    return StepAfter(context);
}

// Torques are optional: a cleared flag, no dynamics object or no parameters all count as success
// and leave dofForces alone. Otherwise dofForces receives the result, which the ACS side converts
// in FinishOutputs.
int32_t CTrafoCoreBase::ComputeJointTorquesStep(CalcContext& context, int32_t) {
    if (context.torqueFlag == 0) return 0;
    IKinDynamics* dynamics = GetDynamics();
    if (dynamics == nullptr || !dynamics->HasDynamicsParameters()) return 0;
    return dynamics->InverseDynamicsFromDofs(context.dofJets, nullptr, context.dofForces, context);
}

int32_t CTrafoCoreBase::CouplingHook0(AcsDofCoupling&) { return 0; }

int32_t CTrafoCoreBase::AttachCouplingToConfiguration(AcsDofCoupling& coupling) {
    RtSharedPtr<IKinNodeGraph> graph = graph_;
    // An unattached core reports success and leaves the coupling as it was.
    return graph ? graph->BuildChainCoupling(nodeId_, coupling) : 0;
}

void CTrafoCoreBase::AttachToGraph(const RtSharedPtr<IKinNodeGraph>& graph, uint32_t nodeId) {
    // Any earlier node is removed first, so a core belongs to at most one graph. Passing a null
    // graph therefore just detaches.
    DetachFromGraph();
    if (!graph) return;
    graph_ = graph;
    nodeId_ = nodeId;
}

// Callers may pass the result of AcquireContext unchecked, since PrepareContext is the first to
// see it and turns null into an error code.
int32_t RunForwardToFrameState(ITrafoSide& side, CoordinateJet* jets, TrafoForwardData* forwardData, FrameState& out,
                               CalcContext* context) {
    int32_t code = side.PrepareContext(context, jets);
    if (code < 0) return code;
    if (forwardData != nullptr) context->forwardData = forwardData;
    code = side.Forward(*context);
    if (code < 0) return code;
    // Copied before the dynamics step, so out can already hold the new frame when that step
    // returns a negative code.
    out = context->toolFrameState;
    return side.StepWithDynamics(*context, kTrafoDirectionForward);
}

// Order matters: the target state and seed jets are loaded before solving, torques are computed
// from the solved jets, and wrapping precedes the final conversion so that the outputs carry the
// wrapped values.
int32_t RunInverseFromFrameState(ITrafoSide& side, const FrameState& state, McsConfiguration* config,
                                 CoordinateJet* jets, double* forces, CalcContext* context) {
    int32_t code = side.PrepareContext(context, jets);
    if (code < 0) return code;
    // A null config keeps the record the context already points to.
    if (config != nullptr) context->configRecord = config;
    context->toolFrameState = state;
    (void)side.LoadDofInputs(*context);
    code = side.Inverse(*context);
    if (code < 0) return code;
    code = side.StepWithDynamics(*context, kTrafoDirectionInverse);
    if (code < 0) return code;
    code = side.WrapToRequestReference(*context);
    if (code < 0) return code;
    return side.FinishOutputs(*context, forces);
}

// Velocity-type members become zero, so a pose alone is treated as a frame at rest.
void FrameStateFromPose(const Frame3x4& pose, FrameState& out) {
    out = trafo_core_base_detail::kIdentityState;
    out.pose = pose;
}

int32_t CTrafoFrameMapping::ForwardWithContext(const KinEvalRequest& request, CoordinateJet* jets,
                                               TrafoForwardData* forwardData, FrameState& out) {
    CalcContext* context = side_.AcquireContext(request);
    const int32_t code = RunForwardToFrameState(side_, jets, forwardData, out, context);
    // Runs on failure as well, so an error does not keep a context out of the pool.
    side_.ReleaseContext(context);
    return code;
}

int32_t CTrafoFrameMapping::InverseWithContext(const KinEvalRequest& request, const FrameState& state,
                                               McsConfiguration* config, CoordinateJet* out) {
    CalcContext* context = side_.AcquireContext(request);
    const int32_t code = RunInverseFromFrameState(side_, state, config, out, nullptr, context);
    side_.ReleaseContext(context);
    return code;
}

int32_t CTrafoFrameMapping::ForwardFromPositions(const KinEvalRequest& request, const double* positions,
                                                 TrafoForwardData* forwardData, Frame3x4& out) {
    // Without a DOF side the call returns 0 and leaves out untouched, so 0 alone does not prove
    // that a frame was computed.
    if (!dofSide_) return 0;
    uint32_t n = side_.GetCount();
    if (n > kTrafoMaxCoordinates) n = kTrafoMaxCoordinates;
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    if (positions != nullptr)
        for (uint32_t k = 0; k < n; ++k) jets[k].pos = positions[k];
    FrameState state;
    const int32_t code = ForwardWithContext(request, jets, forwardData, state);
    if (code >= 0) out = state.pose;
    return code;
}

int32_t CTrafoFrameMapping::InverseToPositions(const KinEvalRequest& request, const Frame3x4& pose,
                                               McsConfiguration* config, double* out) {
    if (!dofSide_) return 0;
    FrameState state;
    FrameStateFromPose(pose, state);
    // The local jets serve as the context's output array, which is valid because the context is
    // released before this function returns.
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    const int32_t code = InverseWithContext(request, state, config, jets);
    if (code >= 0 && out != nullptr) {
        uint32_t n = side_.GetCount();
        if (n > kTrafoMaxCoordinates) n = kTrafoMaxCoordinates;
        GatherJetPositions(jets, out, n);
    }
    return code;
}

void SampleJointSpaceGrid(RtVector<GridSample>& out, CTrafoCoreBase& core, const RtSharedPtr<CMcsChart>& chart,
                          const GridAxisRange* grid, uint32_t gridCount) {
    trafo_core_base_detail::CoreGridSource source(core, chart.Get());
    SampleJointSpaceGrid(out, source, grid, gridCount);
}

void GetJacobianSpectrum(const RtVector<double>& jacobian, bool useGram, RtVector<double>& out) {
    // Handled apart because taking the address of element 0 needs at least one element.
    if (jacobian.Count() == 0) {
        out.Clear();
        return;
    }
    GetJacobianSpectrum(&jacobian[0], jacobian.Count(), useGram, out);
}

void GetJacobianSpectrum(const double* jacobian, uint64_t count, bool useGram, RtVector<double>& out) {
    out.Clear();
    if (jacobian == nullptr || count < 2) return;
    for (uint32_t n = 1; n <= 7; ++n) {
        // The array holds one leading value plus an n by n matrix. A count of 37 gives n = 6,
        // since 1 + 36 = 37; a count of 36 matches no n from 1 to 7 and leaves out empty.
        if (1u + static_cast<uint64_t>(n) * n != count) continue;
        ComputeSmallMatrixSpectrum(out, jacobian, count, n, useGram);
        return;
    }
}

// This default and the chain passes below leave their output arguments untouched, so callers must
// check the code before reading them.
int32_t CTrafoCoreBase::ChainLinkPass(CalcContext&, const FrameState&, FrameState&) { return kTrafoNotAttached; }

int32_t CTrafoCoreBase::ChainWrenchPass(CalcContext&, const Twist&, double*, Twist&) { return kTrafoNotAttached; }

int32_t CTrafoCoreBase::ChainLinkEnergy(CalcContext&, double&, double&) { return kTrafoNotAttached; }

RtSharedPtr<CMcsChart> CTrafoCoreBase::CreateNodeChart(const Frame3x4&, const Frame3x4&) { return {}; }

// With no return code to signal absence, the whole record is zeroed so the caller never reads
// stale data.
void CTrafoCoreBase::GetNodeLinkBody(uint32_t, RigidBodyRecord& out) { std::memset(&out, 0, sizeof(out)); }

int32_t CTrafoCoreBase::ReadAxisJets(CoordinateJet*) { return kTrafoNoFreeContext; }

int32_t CTrafoCoreBase::EvaluateNodeLinkStates(const KinEvalRequest&, const CoordinateJet*, FrameState*) {
    return kTrafoNotAttached;
}

int32_t CTrafoCoreBase::EvaluateNodeLinkFrames(const KinEvalRequest&, const double*, Frame3x4*) {
    return kTrafoNotAttached;
}

// Gives an empty pointer for any number, so callers must test the result before using it.
RtSharedPtr<IKinAxisLink> CTrafoCoreBase::ResolveAxisLinkByNumber(uint32_t) { return {}; }
