/*
 * Evaluates a transformation in ACS coordinates by converting jets and forces to DOF coordinates
 * through the coupling, letting the DOF side do the kinematics, and converting back where ACS
 * values are wanted. An evaluation borrows a calculation context whose buffers, request and
 * configuration record carry data from step to step. The inverse path works on the context's DOF
 * jets, which WrapToRequestReference and FinishOutputs then turn into ACS values. Committed
 * results go into the core's record, while the axis getters read the node graph and fall back to
 * empty results when the core is not attached.
 */
#include "kinematics/base/trafo_core_acs_side.h"

#include "charts/base/chart_records.h"
#include "math/frames/frame_state_offsets.h"
#include "runtime/util/no_value.h"

#include <cstring>

CalcContext* CTrafoAcsSideBase::AcquireContext(const KinEvalRequest& request) {
    return AcquireCalcContext(core_.poolHolder_, request);
}
void CTrafoAcsSideBase::ReleaseContext(CalcContext* context) { ReleaseCalcContext(context); }
int32_t CTrafoAcsSideBase::StepWithDynamics(CalcContext& context, int32_t direction) {
    return core_.StepWithDynamics(context, direction);
}

int32_t CTrafoAcsSideBase::CheckModel() { return dofSide_.CheckModel(); }
int32_t CTrafoAcsSideBase::GetSolutionConfiguration(const double* positions, McsConfiguration* config) {
    // Zero-filled, so velocities and higher terms are zero, and null positions select the
    // configuration of the all-zero point.
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    const uint32_t n = Clamp16(GetCount());
    if (positions != nullptr)
        for (uint32_t i = 0; i < n; ++i) jets[i].pos = positions[i];
    return GetJetConfiguration(jets, config);
}
int32_t CTrafoAcsSideBase::GetJetConfiguration(const CoordinateJet* jets, McsConfiguration* config) {
    // Null jets skip the coupling; the DOF side decides what null means.
    if (jets == nullptr) return dofSide_.GetJetConfiguration(nullptr, config);
    const KinEvalRequest request = KinematicDefaultRequest();
    const McsConfiguration status = MakeMcsConfiguration();
    CoordinateJet dof[kTrafoMaxCoordinates] = {};
    const int32_t code = coupling_.AcsToDof(request, &status, jets, nullptr, dof, nullptr);
    if (code < 0) return code;
    return dofSide_.GetJetConfiguration(dof, config);
}
int32_t CTrafoAcsSideBase::WrapPositions(const double* reference, double* values) {
    if (reference == nullptr || values == nullptr) return 0;
    CoordinateJet r[kTrafoMaxCoordinates] = {};
    CoordinateJet v[kTrafoMaxCoordinates] = {};
    const uint32_t n = Clamp16(GetCount());
    for (uint32_t i = 0; i < n; ++i) {
        r[i].pos = reference[i];
        v[i].pos = values[i];
    }
    const int32_t code = WrapJets(r, v);
    // Returning here keeps the caller's values unchanged when wrapping fails.
    if (code < 0) return code;
    for (uint32_t i = 0; i < n; ++i) values[i] = v[i].pos;
    return 0;
}
// Wrapping is done in DOF coordinates: both sets are converted, the DOF side wraps the second
// against the first, and the result is converted back over jets. A failed conversion to DOF
// returns before jets is written.
int32_t CTrafoAcsSideBase::WrapJets(const CoordinateJet* reference, CoordinateJet* jets) {
    if (reference == nullptr || jets == nullptr) return 0;
    const KinEvalRequest request = KinematicDefaultRequest();
    const McsConfiguration status = MakeMcsConfiguration();
    CoordinateJet r[kTrafoMaxCoordinates] = {};
    CoordinateJet d[kTrafoMaxCoordinates] = {};
    int32_t code = coupling_.AcsToDof(request, &status, reference, nullptr, r, nullptr);
    if (code >= 0) code = coupling_.AcsToDof(request, &status, jets, nullptr, d, nullptr);
    if (code < 0) return code;
    dofSide_.WrapJets(r, d);
    return coupling_.DofToAcs(request, &status, d, nullptr, jets, nullptr);
}
int32_t CTrafoAcsSideBase::PrepareContext(CalcContext* context, CoordinateJet* jets) {
    if (context == nullptr) return kTrafoNoFreeContext;
    // From here on the context works directly on the caller's array, so that array must outlive
    // the evaluation and hold a jet per slot. Null keeps the buffer the context already has.
    if (jets != nullptr) context->acsJets = jets;
    return 0;
}
int32_t CTrafoAcsSideBase::LoadDofInputs(CalcContext& context) {
    // Without start jets in the request, the inverse is seeded from the DOF side's own jets
    // instead of converted ACS values.
    if (context.request == nullptr || context.request->startJets == nullptr) {
        dofSide_.CopyJets(context.dofJets);
        return 0;
    }
    return coupling_.AcsToDof(*context.request, context.configRecord, context.request->startJets, nullptr,
                              context.dofJets, nullptr);
}
uint32_t CTrafoAcsSideBase::GraphSlotCount() {
    RtSharedPtr<IKinNodeGraph> graph = core_.graph_;
    return graph ? graph->GetNodeDofCount(core_.nodeId_) : 0;
}
void CTrafoAcsSideBase::CopyJets(CoordinateJet* buffer) {
    RtSharedPtr<IKinNodeGraph> graph = core_.graph_;
    if (!graph || buffer == nullptr) return;
    // The graph call receives no length, so the node's size has to be checked first. The buffer
    // stays untouched on refusal.
    if (graph->GetNodeDofCount(core_.nodeId_) > static_cast<uint32_t>(kTrafoMaxCoordinates)) return;
    graph->CopyNodeDofJets(core_.nodeId_, buffer);
}
void CTrafoAcsSideBase::GetJets(RtVector<CoordinateJet>& out) {
    out.Clear();
    RtSharedPtr<IKinNodeGraph> graph = core_.graph_;
    if (!graph) return;
    const uint32_t n = graph->GetNodeDofCount(core_.nodeId_);
    for (uint32_t i = 0; i < n; ++i) out.PushBack(graph->GetNodeDofJet(core_.nodeId_, i));
}
CoordinateJet CTrafoAcsSideBase::GetJet(uint32_t index) {
    RtSharedPtr<IKinNodeGraph> graph = core_.graph_;
    if (!graph) return {0.0, 0.0, 0.0, 0.0};
    return graph->GetNodeDofJet(core_.nodeId_, index);
}
void CTrafoAcsSideBase::GetPositions(RtVector<double>& out) {
    out.Clear();
    RtSharedPtr<IKinNodeGraph> graph = core_.graph_;
    if (!graph) return;
    const uint32_t n = graph->GetNodeDofCount(core_.nodeId_);
    for (uint32_t i = 0; i < n; ++i) out.PushBack(graph->GetNodeDofPosition(core_.nodeId_, i));
}
double CTrafoAcsSideBase::GetPosition(uint32_t index) {
    RtSharedPtr<IKinNodeGraph> graph = core_.graph_;
    // A detached core gives the marker here, whereas GetJet gives an all-zero jet that looks like
    // a real reading.
    if (!graph) return kNoValueMarker;
    return graph->GetNodeDofPosition(core_.nodeId_, index);
}
int32_t CTrafoAcsSideBase::FinishOutputs(CalcContext& context, double* forces) {
    const int32_t code = coupling_.DofToAcs(*context.request, context.configRecord, context.dofJets,
                                            context.dofForces, context.acsJets, context.acsForces);
    if (code < 0) return code;
    // Jets need no such copy, because the conversion writes to acsJets, which may already be the
    // caller's array. Forces land in the context's buffer and are copied out on request.
    if (forces != nullptr) std::memcpy(forces, context.acsForces, sizeof(double) * Clamp16(GetCount()));
    return code;
}
// Belongs after the inverse solution and before FinishOutputs: it shifts dofJets towards the
// request's reference, and FinishOutputs converts those same jets again together with the forces.
int32_t CTrafoAcsSideBase::WrapToRequestReference(CalcContext& context) {
    if (context.request == nullptr || context.request->referenceJets == nullptr) return 0;
    CoordinateJet r[kTrafoMaxCoordinates] = {};
    int32_t code = coupling_.AcsToDof(*context.request, context.configRecord, context.request->referenceJets,
                                      nullptr, r, nullptr);
    if (code < 0) return code;
    dofSide_.WrapJets(r, context.dofJets);
    return coupling_.DofToAcs(*context.request, context.configRecord, context.dofJets, nullptr, context.acsJets,
                              nullptr);
}
int32_t CTrafoAcsSideBase::Forward(CalcContext& context) {
    // The DOF side's forward pass reads dofJets and dofForces from the context, so they have to be
    // filled first.
    const int32_t code = coupling_.AcsToDof(*context.request, context.configRecord, context.acsJets,
                                            context.acsForces, context.dofJets, context.dofForces);
    if (code < 0) return code;
    return dofSide_.Forward(context);
}
int32_t CTrafoAcsSideBase::Inverse(CalcContext& context) { return dofSide_.Inverse(context); }
int32_t CTrafoAcsSideBase::EvaluateAndCommit(const CoordinateJet* jets) {
    CalcContext* context = AcquireContext(core_.defaultRequest_);
    if (context == nullptr) return kTrafoNoFreeContext;
    if (jets != nullptr) CopyCoordinateJets(context->acsJets, jets, Clamp16(GetCount()));
    FrameState state;
    // Null jets make PrepareContext keep the context's own buffer, which the copy above has just
    // filled.
    int32_t code = RunForwardToFrameState(*this, nullptr, &core_.record_.forwardData, state, context);
    if (code >= 0) code = CheckStrictDomain(*context);
    if (code >= 0) code = GetJetConfiguration(context->acsJets, &core_.record_.config);
    // Storing comes after the domain check, so a point outside the strict domain never reaches
    // StoreResult.
    if (code >= 0) code = StoreResultFromContext(*context);
    ReleaseContext(context);
    // Chains are recomputed only after a successful store, and after the context has been handed
    // back.
    if (code >= 0) frameStore_.RecomputeChains();
    return code;
}
void CTrafoAcsSideBase::WriteBack(CalcContext& context) {
    RtSharedPtr<IKinNodeGraph> graph = core_.graph_;
    // publish_ is a reference to a flag held elsewhere, so a change to it takes effect at the next
    // call.
    if (publish_ == 0 || context.acsJets == nullptr || !graph) return;
    (void)graph->SetNodeDofJets(core_.nodeId_, context.acsJets, Clamp16(graph->GetNodeDofCount(core_.nodeId_)));
}
int32_t CTrafoAcsSideBase::StoreResultFromContext(CalcContext& context) {
    return core_.StoreResult(context, &core_.record_);
}
