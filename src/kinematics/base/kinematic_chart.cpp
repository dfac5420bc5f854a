/*
 * Presents a kinematic core as a chart, so that chart callers reach its frame mapping, coupling
 * stage and configuration queries through the chart interfaces. The chart holds a shared handle to
 * the core and a mode; the mode selects the DOF or the ACS side, and the selection is made anew at
 * each call. Position and split-array calls are packed into jets and go through the jet routines,
 * which give the core's pipeline private copies. Without a core, or in any other mode, the mapping
 * calls succeed and write nothing.
 */
#include "kinematics/base/kinematic_chart.h"

#include "charts/base/chart_codes.h"

namespace {
namespace kinematic_chart_detail {

constexpr uint32_t kNotFound = 0xFFFFFFFFu;

// The chart request's orders on the kinematic defaults.
KinEvalRequest EvalRequestOf(const McsChartRequest* request) {
    // A null request keeps the default orders. Otherwise each order is reduced to a flag: 1, 0, 3,
    // 0 becomes 1, 0, 1, 0.
    KinEvalRequest out = KinematicDefaultRequest();
    if (request != nullptr)
        for (int k = 0; k < 4; ++k) out.orders[k] = request->orders[k] != 0 ? 1 : 0;
    return out;
}

// Caps loops over the fixed jet buffers, which hold kTrafoMaxCoordinates entries. Coordinates
// beyond that are dropped without an error.
uint32_t Clamped(uint32_t n) {
    return n > static_cast<uint32_t>(kTrafoMaxCoordinates) ? static_cast<uint32_t>(kTrafoMaxCoordinates) : n;
}

// Lets a split request leave out arrays: a missing one reads as zeros.
double At(const double* array, uint32_t i) { return array != nullptr ? array[i] : 0.0; }

}  // namespace kinematic_chart_detail
}  // namespace

namespace kinematic_chart_adapters {

namespace kcd = kinematic_chart_detail;

HRESULT FrameMapping::ToTargetPositions(const McsChartRequest* request, const double* positions,
                                        const McsConfiguration* options, Frame3x4* out) {
    // Needed although ToTargetJets tests the mapping too: its success without a mapping would let
    // the untouched local state overwrite `out` below.
    if (chart_->Mapping() == nullptr) return S_OK_;
    const uint32_t n = kcd::Clamped(chart_->GetDofCount());
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    if (positions != nullptr)
        for (uint32_t i = 0; i < n; ++i) jets[i].pos = positions[i];
    FrameState state;
    const HRESULT code = ToTargetJets(request, jets, options, &state);
    // Written on success only, so a failing evaluation leaves the caller's pose as it was.
    if (code >= 0 && out != nullptr) *out = state.pose;
    return code;
}

HRESULT FrameMapping::ToTargetSplit(const McsChartRequest* request, const McsSplitJets* arrays,
                                    const McsConfiguration* options, FrameState* out) {
    if (chart_->Mapping() == nullptr) return S_OK_;
    const uint32_t n = kcd::Clamped(chart_->GetDofCount());
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    if (arrays != nullptr)
        for (uint32_t i = 0; i < n; ++i)
            jets[i] = {kcd::At(arrays->positions, i), kcd::At(arrays->velocities, i),
                       kcd::At(arrays->accelerations, i), kcd::At(arrays->jerks, i)};
    return ToTargetJets(request, jets, options, out);
}

// The configuration is not used in this direction. `out` goes straight to the pipeline, with no
// local state in between as in the positions form.
HRESULT FrameMapping::ToTargetJets(const McsChartRequest* request, const CoordinateJet* jets,
                                   const McsConfiguration*, FrameState* out) {
    IKinFrameMapping* mapping = chart_->Mapping();
    if (mapping == nullptr) return S_OK_;
    if (out == nullptr) return kHrMcsNullPointer;
    // The pipeline works on the jets it is given: on a copy.
    CoordinateJet copy[kTrafoMaxCoordinates] = {};
    // Null jets evaluate the mapping with every coordinate and derivative at zero.
    if (jets != nullptr) {
        const uint32_t n = kcd::Clamped(chart_->GetDofCount());
        for (uint32_t i = 0; i < n; ++i) copy[i] = jets[i];
    }
    return mapping->ForwardWithContext(kcd::EvalRequestOf(request), copy, nullptr, *out);
}

HRESULT FrameMapping::FromTargetPositions(const McsChartRequest* request, const Frame3x4* pose,
                                          const McsConfiguration* options, double* positions) {
    // Without this early return, the success of FromTargetJets without a mapping would fill
    // `positions` with zeros.
    if (chart_->Mapping() == nullptr) return S_OK_;
    if (pose == nullptr) return kHrMcsNullPointer;
    FrameState state;
    FrameStateFromPose(*pose, state);
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    const HRESULT code = FromTargetJets(request, &state, options, jets);
    if (code >= 0 && positions != nullptr) {
        // The caller's array must have room for the side's count, up to kTrafoMaxCoordinates.
        const uint32_t n = kcd::Clamped(chart_->GetDofCount());
        for (uint32_t i = 0; i < n; ++i) positions[i] = jets[i].pos;
    }
    return code;
}

HRESULT FrameMapping::FromTargetSplit(const McsChartRequest* request, const FrameState* in,
                                      const McsConfiguration* options, McsSplitJets* arrays) {
    if (chart_->Mapping() == nullptr) return S_OK_;
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    const HRESULT code = FromTargetJets(request, in, options, jets);
    // With null arrays the inverse has still run, so a caller can learn from the code alone
    // whether the target can be solved.
    if (code < 0 || arrays == nullptr) return code;
    const uint32_t n = kcd::Clamped(chart_->GetDofCount());
    for (uint32_t i = 0; i < n; ++i) {
        // Each array is optional by itself; a caller that wants only velocities leaves the other
        // three null.
        if (arrays->positions != nullptr) arrays->positions[i] = jets[i].pos;
        if (arrays->velocities != nullptr) arrays->velocities[i] = jets[i].vel;
        if (arrays->accelerations != nullptr) arrays->accelerations[i] = jets[i].acc;
        if (arrays->jerks != nullptr) arrays->jerks[i] = jets[i].jerk;
    }
    return code;
}

HRESULT FrameMapping::FromTargetJets(const McsChartRequest* request, const FrameState* in,
                                     const McsConfiguration* options, CoordinateJet* jets) {
    IKinFrameMapping* mapping = chart_->Mapping();
    if (mapping == nullptr) return S_OK_;
    if (in == nullptr) return kHrMcsNullPointer;
    // The pipeline may write the configuration it is given: a copy.
    McsConfiguration config = options != nullptr ? *options : MakeMcsConfiguration();
    // Solved into a local buffer, so a failed inverse leaves the caller's jets untouched.
    CoordinateJet out[kTrafoMaxCoordinates] = {};
    const HRESULT code = mapping->InverseWithContext(kcd::EvalRequestOf(request), *in, &config, out);
    if (code >= 0 && jets != nullptr) {
        const uint32_t n = kcd::Clamped(chart_->GetDofCount());
        for (uint32_t i = 0; i < n; ++i) jets[i] = out[i];
    }
    return code;
}

HRESULT CouplingStage::ConvertJets(const McsChartRequest* request, const CoordinateJet* jets, double* values) {
    const RtSharedPtr<CTrafoCoreBase>& core = chart_->access();
    // Unlike the mapping calls, which succeed without a core, a missing core is an error here.
    if (!core || values == nullptr) return kHrMcsNullPointer;
    CoordinateJet copy[kTrafoMaxCoordinates] = {};
    const uint32_t n = kcd::Clamped(chart_->GetDofCount());
    if (jets != nullptr)
        for (uint32_t i = 0; i < n; ++i) copy[i] = jets[i];
    double out[kTrafoMaxCoordinates] = {};
    const int32_t code = core->ConvertAcsCouplingStage(kcd::EvalRequestOf(request), copy, out);
    // Values are copied out only when the conversion succeeds; null jets were converted as zeros.
    if (code >= 0)
        for (uint32_t i = 0; i < n; ++i) values[i] = out[i];
    return code;
}

}  // namespace kinematic_chart_adapters

// Both adapters are given this chart and read its core and mode through it when they are called.
CKinematicChart::CKinematicChart(RtSharedPtr<CTrafoCoreBase> access, int32_t mode)
    : frame_(this), couplingStage_(this), access_(static_cast<RtSharedPtr<CTrafoCoreBase>&&>(access)), mode_(mode) {}

// Null unless the chart is in ACS mode and its core has a coupling stage. The stage is a member of
// the chart, so the pointer must not outlive it.
IMcsCouplingStage* CKinematicChart::GetCouplingStage() {
    if (mode_ != kKinematicChartAcsMode || !access_ || !access_->HasAcsCouplingStage()) return nullptr;
    return &couplingStage_;
}

// Null stands for no core or an unknown mode; the methods below then report success or a count of
// 0.
ITrafoSide* CKinematicChart::Side() const {
    if (!access_) return nullptr;
    if (mode_ == kKinematicChartDofMode) return access_->GetDofSide();
    if (mode_ == kKinematicChartAcsMode) return access_->GetAcsSide();
    return nullptr;
}

IKinFrameMapping* CKinematicChart::Mapping() const {
    if (!access_) return nullptr;
    if (mode_ == kKinematicChartDofMode) return access_->GetDofFrameMapping();
    if (mode_ == kKinematicChartAcsMode) return access_->GetAcsFrameMapping();
    return nullptr;
}

// Neither argument is used: the configuration is not written, and the result is the side's model
// check alone.
HRESULT CKinematicChart::GetConfigurationFromPose(const Frame3x4*, McsConfiguration*) {
    ITrafoSide* side = Side();
    return side != nullptr ? side->CheckModel() : S_OK_;
}
HRESULT CKinematicChart::GetConfigurationFromPositions(const double* positions, McsConfiguration* out) {
    ITrafoSide* side = Side();
    // Success does not prove that `out` was filled: without a side it is left as it was.
    return side != nullptr ? side->GetSolutionConfiguration(positions, out) : S_OK_;
}
HRESULT CKinematicChart::GetConfigurationFromJets(const CoordinateJet* jets, McsConfiguration* out) {
    ITrafoSide* side = Side();
    return side != nullptr ? side->GetJetConfiguration(jets, out) : S_OK_;
}
HRESULT CKinematicChart::SelectPositionsNearReference(const double* reference, double* positions) {
    ITrafoSide* side = Side();
    return side != nullptr ? side->WrapPositions(reference, positions) : S_OK_;
}
HRESULT CKinematicChart::SelectJetsNearReference(const CoordinateJet* reference, CoordinateJet* jets) {
    ITrafoSide* side = Side();
    return side != nullptr ? side->WrapJets(reference, jets) : S_OK_;
}

RtVector<uint16_t>* CKinematicChart::GetDofCodes(RtVector<uint16_t>* out) const {
    if (out == nullptr) return out;
    // Cleared first, so a reused list ends with exactly one entry per coordinate, all with the
    // same code.
    out->Clear();
    const uint32_t n = GetDofCount();
    for (uint32_t i = 0; i < n; ++i) out->PushBack(kKinematicChartDofCode);
    return out;
}

uint32_t CKinematicChart::GetDofCount() const {
    ITrafoSide* side = Side();
    return side != nullptr ? side->GetCount() : 0;
}

// The code is not looked at. The call succeeds with the not-found index, so callers must test the
// index, not the result.
HRESULT CKinematicChart::FindDofIndex(uint16_t, uint32_t* index) const {
    if (index != nullptr) *index = kinematic_chart_detail::kNotFound;
    return S_OK_;
}

RtSharedPtr<CKinematicChart> ConstructKinematicChart(RtSharedPtr<CTrafoCoreBase>&& access, int32_t mode) {
    // An empty handle yields an empty chart pointer, so a chart made here starts with a core.
    if (!access) return {};
    return MakeShared<CKinematicChart>(static_cast<RtSharedPtr<CTrafoCoreBase>&&>(access), mode);
}

RtSharedPtr<CKinematicChart> MakeKinematicChartDof(RtSharedPtr<CTrafoCoreBase>&& access) {
    return ConstructKinematicChart(static_cast<RtSharedPtr<CTrafoCoreBase>&&>(access), kKinematicChartDofMode);
}

// Of the two modes, only this one can offer a coupling stage.
RtSharedPtr<CKinematicChart> MakeKinematicChartAcs(RtSharedPtr<CTrafoCoreBase>&& access) {
    return ConstructKinematicChart(static_cast<RtSharedPtr<CTrafoCoreBase>&&>(access), kKinematicChartAcsMode);
}
