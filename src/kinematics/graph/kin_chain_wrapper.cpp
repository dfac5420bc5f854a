/*
 * Maps axis, chart and DOF coordinates of one kinematic chain onto each other for callers that
 * hold one of the wrapper's interface faces. A call enters through a face, has its counts and
 * pointers checked, is copied into local arrays of 16 jets and then runs on the ACS or DOF side of
 * the chain's core. Array calls go on through the chain's chart, or through the coupling alone
 * when the chain maps directly; the transform slots stop at the frame state. The faces share one
 * reference count, one chain and the core's default request, so a mode set through one face
 * changes later calls through the others.
 */
#include "kinematics/graph/kin_chain_wrapper.h"

#include "charts/base/mcs_chart.h"
#include "math/frames/frame_state_offsets.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/services/memory.h"

#include <new>

namespace {
namespace chain_wrapper_detail {

// Start value for frame states that a chart or a side fills in later, so the pose is a valid frame
// and the rates are zero from the outset.
constexpr FrameState kIdentityState = {kIdentityFrame, {}, {}, {}};
constexpr uint32_t kMaxJets = static_cast<uint32_t>(kTrafoMaxCoordinates);

// The input jets (missing arrays are zeros) and zeroed outputs.
void LoadJets(const ChainArrays& a, CoordinateJet* in, CoordinateJet* out) {
    // Runs over all 16 slots, not just inCount: with inCount 3, in[3] to in[15] are still set to
    // zero, so nothing further on reads an uninitialised jet. The fourth member of an input jet
    // stays 0 because the arrays carry only position, velocity and acceleration.
    for (uint32_t i = 0; i < kMaxJets; ++i) {
        out[i] = {0.0, 0.0, 0.0, 0.0};
        in[i] = {0.0, 0.0, 0.0, 0.0};
        if (i >= a.inCount) continue;
        in[i].pos = a.inPositions != nullptr ? a.inPositions[i] : 0.0;
        in[i].vel = a.inVelocities != nullptr ? a.inVelocities[i] : 0.0;
        in[i].acc = a.inAccelerations != nullptr ? a.inAccelerations[i] : 0.0;
    }
}

// The loop trusts outCount, so callers must have limited it to 16 before; a larger value would
// read past the local jets. A null output array just means that the caller does not want that
// quantity.
void StoreJets(const ChainArrays& a, const CoordinateJet* out) {
    for (uint32_t i = 0; i < a.outCount; ++i) {
        if (a.outPositions != nullptr) a.outPositions[i] = out[i].pos;
        if (a.outVelocities != nullptr) a.outVelocities[i] = out[i].vel;
        if (a.outAccelerations != nullptr) a.outAccelerations[i] = out[i].acc;
    }
}

// The caller's configuration record, else the chain's own.
McsConfiguration* ConfigOf(const void* extra, CTrafoCoreBase& core) {
    // The untyped pointer is taken to be an McsConfiguration without a check, and constness is
    // dropped because the evaluation takes a mutable record. Without one, the result points into
    // the core's evaluation record, which later calls share.
    return extra != nullptr ? const_cast<McsConfiguration*>(static_cast<const McsConfiguration*>(extra))
                            : &core.GetEvaluationRecord().config;
}

// Packs the four order switches into one word with a byte for each: orders {1, 1, 0, 0} give
// 0x00000101, and four non-zero orders give 0x01010101. Any non-zero order counts as 1.
McsChartRequest ChartRequestFor(const KinEvalRequest& r) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        if (r.orders[i] != 0) word |= 1u << (8 * i);
    return MakeMcsChartRequest(static_cast<int32_t>(r.mode), 0, word);
}

}  // namespace chain_wrapper_detail
}  // namespace

// The faces only bind a reference to the wrapper here, which is why *this may be passed before the
// other members exist. The reference count stays 0; the creator takes the first reference.
CKinChainWrapper::CKinChainWrapper(const RtSharedPtr<IKinGraphChain>& chain, IComponentBase* configA,
                                   IComponentBase* configB)
    : transform_(*this), frameSource_(*this), nodeA_(*this), nodeC_(*this), nodeD_(*this), coordTransform_(*this),
      classId_(*this), config_(configA), configChains_(configB), chain_(chain) {
    if (config_ != nullptr) config_->AddRef();
    if (configChains_ != nullptr) configChains_->AddRef();
}

// Detaching happens in the body, while chain_ still holds its reference; the member is destroyed
// afterwards. The chain leaves the graph even if someone else still holds a shared pointer to it.
CKinChainWrapper::~CKinChainWrapper() {
    if (config_ != nullptr) config_->Release();
    value_ = 0;
    if (configChains_ != nullptr) configChains_->Release();
    if (chain_) chain_->DetachChain();
}

// Relaxed order is enough for counting up, since a caller must already hold a reference and
// nothing is published by the increment.
uint32_t CKinChainWrapper::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CKinChainWrapper::Release() {
    // Acquire-release order makes writes done by other threads before their last Release visible
    // to the thread that runs the destructor.
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // The object was built by placement new in memory from the runtime allocator, so it has to
        // be destroyed by hand and handed back with MemFree; a plain delete would not match.
        this->~CKinChainWrapper();
        MemFree(this);
    }
    // The count is a local copy, so returning it is valid even when the object has just been
    // freed.
    return left;
}

HRESULT CKinChainWrapper::QueryInterface(const Guid& iid, void** out) {
    if (out == nullptr) return E_POINTER_;
    *out = nullptr;
    // The served object belongs to the configuration, so the query is passed on and the reference
    // it yields is not counted on this wrapper.
    if (iid == kIidServedObject) return config_ != nullptr ? config_->QueryInterface(iid, out) : kWrapperNoInterface;
    IComponentBase* face = nullptr;
    // Each face is a member with its own address, so the pointer handed out differs from the
    // wrapper's, but AddRef and Release on it reach the same count.
    if (iid == kIidKinTransform) face = static_cast<IKinTransform*>(&transform_);
    else if (iid == kIidKinFrameSource) face = &frameSource_;
    else if (iid == kIidChainWrapperNodeA) face = &nodeA_;
    else if (iid == kIidChainWrapperNodeC) face = &nodeC_;
    else if (iid == kIidChainWrapperNodeD) face = &nodeD_;
    else if (iid == kIidChainWrapperCoordTransform || iid == kIidChainWrapperChainMember) face = &coordTransform_;
    if (face == nullptr) return kWrapperNoInterface;
    // One reference for the caller, taken only once a face is found; a failed query leaves the
    // count unchanged and *out null.
    AddRef();
    *out = face;
    return S_OK_;
}

bool CKinChainWrapper::ContainsNode(uint32_t nodeId) {
    // A chain has no path until one is built, and then it contains no node, not even its end
    // nodes.
    const NodePath* path = chain_->GetNodePath();
    if (path == nullptr) return false;
    for (uint64_t i = 0; i < path->entries.Count(); ++i)
        if (path->entries[i].nodeId == nodeId) return true;
    return false;
}

// The counts are read from the core at each call and not cached, because activating or passivating
// an element can change them.
uint32_t CKinChainWrapper::AcsCount() { return core().GetAcsSide()->GetCount(); }
uint32_t CKinChainWrapper::DofCount() { return core().GetDofSide()->GetCount(); }

// The local jets hold 16 coordinates: longer requests are refused.
int32_t CKinChainWrapper::ValidateRequest(const ChainEvalRequest* r, bool forward) {
    // Checks run from cheap to specific, and the pointer test must come first because the later
    // ones read the request.
    if (r == nullptr) return E_POINTER_;
    if (r->kind != 1 && r->kind != 2) return kWrapperBadRequest;
    const uint32_t a = AcsCount();
    const uint32_t m = ChartCount();
    // Forward takes ACS values in and gives chart values out; inverse swaps the two. With 3 ACS
    // and 2 chart coordinates, forward needs inCount 3 and outCount 2, inverse needs 2 and 3.
    if (forward ? (r->inCount != a || r->outCount != m) : (r->inCount != m || r->outCount != a))
        return kWrapperBadRequest;
    if (r->inCount > chain_wrapper_detail::kMaxJets || r->outCount > chain_wrapper_detail::kMaxJets)
        return kWrapperBadRequest;
    // Positions are mandatory in both directions and may not share one start address. The rate
    // arrays are not tested here, since null is allowed for them.
    if (r->inPositions == nullptr || r->outPositions == nullptr ||
        static_cast<const void*>(r->inPositions) == static_cast<const void*>(r->outPositions))
        return kWrapperBadRequest;
    return 0;
}

int32_t CKinChainWrapper::Evaluate(ChainEvalRequest* r, bool forward) {
    const int32_t code = ValidateRequest(r, forward);
    if (code < 0) return code;
    // Kind 2 carries an untyped pointer that is later cast to a configuration record, so the check
    // word has to match before it is used.
    if (r->kind == 2 && (r->extra == nullptr || r->check != kChainRequestCheck)) return kWrapperBadRequest;
    const ChainArrays a = {r->inPositions,  r->inVelocities,  r->inAccelerations,  r->inCount,
                           r->outPositions, r->outVelocities, r->outAccelerations, r->outCount};
    // With kind 1 the extra field is dropped even if it is filled, and the core's own
    // configuration applies.
    const void* extra = r->kind == 2 ? r->extra : nullptr;
    const KinEvalRequest* request = &core().GetDefaultRequest();
    return forward ? TransformForward(request, extra, a) : TransformInverse(request, extra, a);
}

int32_t CKinChainWrapper::ForwardOnSide(bool acs, const KinEvalRequest& r, const void* extra, CoordinateJet* jets,
                                        FrameState& out) {
    CTrafoCoreBase& c = core();
    ITrafoSide& side = acs ? static_cast<ITrafoSide&>(*c.GetAcsSide()) : static_cast<ITrafoSide&>(*c.GetDofSide());
    // A context is borrowed from the side and must go back on each path after this point; hence
    // the result is kept in a local and there is no early return between here and ReleaseContext.
    CalcContext* context = side.AcquireContext(r);
    if (context == nullptr) return kTrafoNoFreeContext;
    // The forward run finds its configuration through the context, whereas the inverse run below
    // gets it as an argument.
    context->configRecord = chain_wrapper_detail::ConfigOf(extra, c);
    const int32_t code = RunForwardToFrameState(side, jets, &c.GetEvaluationRecord().forwardData, out, context);
    side.ReleaseContext(context);
    return code;
}

int32_t CKinChainWrapper::InverseOnSide(bool acs, const KinEvalRequest& r, const FrameState& in, const void* extra,
                                        CoordinateJet* jets) {
    CTrafoCoreBase& c = core();
    ITrafoSide& side = acs ? static_cast<ITrafoSide&>(*c.GetAcsSide()) : static_cast<ITrafoSide&>(*c.GetDofSide());
    CalcContext* context = side.AcquireContext(r);
    if (context == nullptr) return kTrafoNoFreeContext;
    // The result is held until the context has been returned, so a failed inverse gives its
    // context back too.
    const int32_t code =
        RunInverseFromFrameState(side, in, chain_wrapper_detail::ConfigOf(extra, c), jets, nullptr, context);
    side.ReleaseContext(context);
    return code;
}

int32_t CKinChainWrapper::TransformForward(const KinEvalRequest* request, const void* extra, const ChainArrays& a) {
    namespace d = chain_wrapper_detail;
    // The coordinate transform face calls in here without ValidateRequest, so the limit is tested
    // again before the local arrays are filled. The counts are not compared with the chain's:
    // missing inputs count as 0.
    if (a.inCount > d::kMaxJets || a.outCount > d::kMaxJets) return kWrapperBadRequest;
    CTrafoCoreBase& c = core();
    const KinEvalRequest& r = request != nullptr ? *request : c.GetDefaultRequest();
    CoordinateJet in[d::kMaxJets], out[d::kMaxJets];
    d::LoadJets(a, in, out);
    int32_t code;
    // A directly mapping chain needs neither frame state nor chart: the coupling's DOF values are
    // the result, and no unit conversion is applied.
    if (chain_->MapsDirectly()) {
        // Without a configuration record the coupling runs with the general default request and
        // not with the one passed in.
        code = c.GetCoupling()->AcsToDof(extra != nullptr ? r : KinematicDefaultRequest(), nullptr, in, nullptr, out,
                                         nullptr);
    } else {
        FrameState state = d::kIdentityState;
        // First half of the path: axis values to a frame state on the ACS side. The chart then
        // reads its coordinates from that state.
        code = ForwardOnSide(true, r, extra, in, state);
        if (code >= 0) {
            CMcsChart* chart = chain_->GetChainChart();
            if (chart == nullptr) return kWrapperNoChart;
            McsChartRequest chartRequest = d::ChartRequestFor(r);
            code = chart->ConvertFromFrameState(&chartRequest, &state, d::ConfigOf(extra, c), out);
            // Chart coordinates turn in radians, the chain's axes and its
            // callers in degrees.
            if (code >= 0) code = chart->ConvertJetUnits(out, true);
        }
    }
    // Outputs are written only on success, so after a negative code the caller's arrays are
    // unchanged. Codes of 0 and above count as success.
    if (code >= 0 && a.outCount != 0) d::StoreJets(a, out);
    return code;
}

int32_t CKinChainWrapper::TransformInverse(const KinEvalRequest* request, const void* extra, const ChainArrays& a) {
    namespace d = chain_wrapper_detail;
    if (a.inCount > d::kMaxJets || a.outCount > d::kMaxJets) return kWrapperBadRequest;
    CTrafoCoreBase& c = core();
    const KinEvalRequest& r = request != nullptr ? *request : c.GetDefaultRequest();
    CoordinateJet in[d::kMaxJets], out[d::kMaxJets];
    d::LoadJets(a, in, out);
    int32_t code;
    if (chain_->MapsDirectly()) {
        code = c.GetCoupling()->DofToAcs(r, nullptr, in, nullptr, out, nullptr);
    } else {
        // The chart is needed for the first step here, so its absence is reported before any
        // evaluation runs.
        CMcsChart* chart = chain_->GetChainChart();
        if (chart == nullptr) return kWrapperNoChart;
        McsChartRequest chartRequest = d::ChartRequestFor(r);
        FrameState state = d::kIdentityState;
        // Must come before the chart conversion: an angle of 90 degrees has to enter the chart as
        // about 1.5708 radians. The conversion works in place, on the local copy and not on the
        // caller's array.
        code = chart->ConvertJetUnits(in, false);
        if (code >= 0) code = chart->ConvertToFrameState(&chartRequest, in, d::ConfigOf(extra, c), &state);
        // The ACS side solves from the frame state the chart produced, so an error in either
        // earlier step skips it.
        if (code >= 0) code = InverseOnSide(true, r, state, extra, out);
    }
    if (code >= 0 && a.outCount != 0) d::StoreJets(a, out);
    return code;
}

// The three vectors are ignored. The call only confirms that a chart exists and lifts a default
// request from mode 0 to mode 1; another mode is kept.
int32_t CKinChainWrapper::ConfigureChart(const void*, const void*, const void*) {
    if (chain_->GetChainChart() == nullptr) return kWrapperNoChart;
    KinEvalRequest& r = core().GetDefaultRequest();
    if (r.mode == 0) r.mode = 1;
    return 0;
}

void CKinChainWrapper::SetRequestMode(uint32_t mode) {
    KinEvalRequest& r = core().GetDefaultRequest();
    // Mode 1 gives way to a mode already set: with mode 3 active, a request for 1 leaves 3, while
    // a request for 2 or 0 replaces it.
    if (mode == 1 && r.mode != 0) return;
    r.mode = mode;
}

// ---- faces ----

int32_t CKinChainWrapper::ForwardSlot(bool acs, const KinEvalRequest* r, McsConfiguration* reference,
                                      const CoordinateJet* input, FrameState* output) {
    namespace d = chain_wrapper_detail;
    if (output == nullptr) return E_POINTER_;
    CTrafoCoreBase& c = core();
    ITrafoSide& side = acs ? static_cast<ITrafoSide&>(*c.GetAcsSide()) : static_cast<ITrafoSide&>(*c.GetDofSide());
    const uint32_t n = side.GetCount();
    // Must precede the copy below, which writes n jets into an array of 16.
    if (n > d::kMaxJets) return kWrapperBadRequest;
    // The caller's jets are only read: the pipeline works on a copy.
    CoordinateJet jets[d::kMaxJets] = {};
    if (input != nullptr) CopyCoordinateJets(jets, input, n);
    // This branch changes the chain's state and does not use the passed request. Supplying a
    // reference configuration is what selects the evaluation through a context instead.
    if (acs && reference == nullptr) {
        const int32_t code = side.EvaluateAndCommit(jets);
        if (code < 0) return code;
        return c.GetFrameStore()->GetHeldFrameState(*output);
    }
    return ForwardOnSide(acs, r != nullptr ? *r : c.GetDefaultRequest(), reference, jets, *output);
}

// Unlike the forward slot, this has no committing branch. No count comes with the output, so the
// caller must provide room for the coordinates of the chosen side.
int32_t CKinChainWrapper::InverseSlot(bool acs, const KinEvalRequest* r, McsConfiguration* reference,
                                      const FrameState* input, CoordinateJet* output) {
    if (input == nullptr || output == nullptr) return E_POINTER_;
    return InverseOnSide(acs, r != nullptr ? *r : core().GetDefaultRequest(), *input, reference, output);
}

HRESULT CKinChainWrapper::TransformFace::QueryAcsCount(uint32_t* out) {
    if (out == nullptr) return E_POINTER_;
    *out = w_.AcsCount();
    return 0;
}

HRESULT CKinChainWrapper::TransformFace::QueryDofWord(uint32_t* out) {
    if (out == nullptr) return E_POINTER_;
    *out = 0;
    return 0;
}

// The ACS variant: a null reference makes this commit the axis values, so it is more than a query.
HRESULT CKinChainWrapper::TransformFace::TransformAcsToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                                           const CoordinateJet* input, FrameState* output) {
    return w_.ForwardSlot(true, request, reference, input, output);
}

HRESULT CKinChainWrapper::TransformFace::TransformMcsToAcs(const KinEvalRequest* request, McsConfiguration* reference,
                                                           const FrameState* input, CoordinateJet* output) {
    return w_.InverseSlot(true, request, reference, input, output);
}

// The DOF variant goes through a context with or without a reference; a null reference means the
// configuration in the core's evaluation record.
HRESULT CKinChainWrapper::TransformFace::TransformDofToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                                           const CoordinateJet* input, FrameState* output) {
    return w_.ForwardSlot(false, request, reference, input, output);
}

HRESULT CKinChainWrapper::TransformFace::TransformMcsToDof(const KinEvalRequest* request, McsConfiguration* reference,
                                                           const FrameState* input, CoordinateJet* output) {
    return w_.InverseSlot(false, request, reference, input, output);
}

HRESULT CKinChainWrapper::FrameSourceFace::ForwardByValues(const KinEvalRequest* request, const void*,
                                                           const CoordinateJet* dofs, uint32_t count,
                                                           FrameState* out) {
    // The jets are later read by the side's own count, not by this one, so a shorter array must be
    // refused here.
    if (count != w_.DofCount()) return kWrapperCountMismatch;
    return w_.ForwardSlot(false, request, nullptr, dofs, out);
}

// The jets' positions with zero rates; a null array or pointer is 0.
HRESULT CKinChainWrapper::FrameSourceFace::ForwardToFrame(const KinEvalRequest* request, const void*,
                                                          const CoordinateJet* const* dofs, uint32_t count,
                                                          Frame3x4* out) {
    // The count also bounds the local array filled below, so it is tested against 16 as well as
    // against the DOF count.
    if (count != w_.DofCount() || count > chain_wrapper_detail::kMaxJets) return kWrapperCountMismatch;
    if (out == nullptr) return E_POINTER_;
    CoordinateJet jets[chain_wrapper_detail::kMaxJets] = {};
    for (uint32_t i = 0; i < count; ++i)
        jets[i].pos = dofs != nullptr && dofs[i] != nullptr ? dofs[i]->pos : 0.0;
    FrameState state = chain_wrapper_detail::kIdentityState;
    const int32_t code = w_.ForwardSlot(false, request, nullptr, jets, &state);
    // Only the pose leaves; the rates in the state are dropped, and on failure the caller's frame
    // keeps its old value.
    if (code >= 0) *out = state.pose;
    return code;
}

HRESULT CKinChainWrapper::FrameSourceFace::BackwardByValues(const KinEvalRequest* request, const void*,
                                                            const FrameState* input, CoordinateJet* out,
                                                            uint32_t count) {
    if (count != w_.DofCount()) return kWrapperCountMismatch;
    return w_.InverseSlot(false, request, nullptr, input, out);
}

HRESULT CKinChainWrapper::FrameSourceFace::BackwardFromFrame(const KinEvalRequest* request, const void*,
                                                             const Frame3x4* frame, double* out, uint32_t count) {
    if (count != w_.DofCount() || count > chain_wrapper_detail::kMaxJets) return kWrapperCountMismatch;
    if (frame == nullptr || out == nullptr) return E_POINTER_;
    FrameState state;
    // Expands the bare pose to the full state the inverse run expects as input.
    FrameStateFromPose(*frame, state);
    CoordinateJet jets[chain_wrapper_detail::kMaxJets] = {};
    const int32_t code = w_.InverseSlot(false, request, nullptr, &state, jets);
    // The solver works on local jets, so out receives positions only, and nothing at all after a
    // failure.
    if (code >= 0)
        for (uint32_t i = 0; i < count; ++i) out[i] = jets[i].pos;
    return code;
}

int32_t CKinChainWrapper::NodeAFace::GetCounts(uint32_t* chartCount, uint32_t* dofCount) {
    // Both pointers are tested before either is written, so a refused call leaves no half-filled
    // answer.
    if (chartCount == nullptr || dofCount == nullptr) return kWrapperNullOutput;
    *chartCount = w_.ChartCount();
    *dofCount = w_.DofCount();
    return 0;
}

HRESULT CKinChainWrapper::NodeCFace::GetAcsCount(uint32_t* out) {
    if (out == nullptr) return E_POINTER_;
    *out = w_.AcsCount();
    return 0;
}

// Machine coordinates are those of the chart, so this follows the chart count and not the DOF
// count.
HRESULT CKinChainWrapper::NodeCFace::GetMcsCount(uint32_t* out) {
    if (out == nullptr) return E_POINTER_;
    *out = w_.ChartCount();
    return 0;
}

// The caller gets a shared pointer of its own, which can outlive the wrapper; the chain is
// nevertheless detached from the graph when the wrapper dies.
int32_t CKinChainWrapper::CoordTransformFace::GetChain(RtSharedPtr<IKinGraphChain>* out) {
    if (out == nullptr) return E_POINTER_;
    *out = w_.chain_;
    return 0;
}

int32_t CKinChainWrapper::CoordTransformFace::GetChainId(uint32_t* out) {
    if (out == nullptr) return E_POINTER_;
    *out = w_.chain_->GetChainId();
    return 0;
}

int32_t CKinChainWrapper::CoordTransformFace::ContainsNode(uint32_t id, uint8_t* out) {
    if (out == nullptr) return E_POINTER_;
    *out = w_.ContainsNode(id) ? 1 : 0;
    return 0;
}

CKinChainWrapper* CreateKinChainWrapper(const RtSharedPtr<IKinGraphChain>& chain, IComponentBase* configA,
                                        IComponentBase* configB) {
    // The wrapper reaches the core through an unchecked dereference in nearly all its mappings, so
    // a chain without one is turned away here, before any memory is taken.
    if (!chain || chain->GetChainCore() == nullptr) return nullptr;
    void* raw = MemAllocOrRaise(sizeof(CKinChainWrapper));
    CKinChainWrapper* w = new (raw) CKinChainWrapper(chain, configA, configB);
    // Raises the count from 0 to 1; that reference belongs to the caller, whose Release can
    // destroy the wrapper.
    w->AddRef();
    return w;
}
