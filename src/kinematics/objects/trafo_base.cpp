/*
 * Wraps one shared kinematic core as a served object: small faces hand interface calls to the
 * owner, which evaluates them on the core's DOF or ACS side. Going up, the state transitions
 * register the object in the physical configuration, connect it to its predecessor, start the core
 * and fetch the DOF references; going down, they drop these again. The Pex functions near the end
 * check the sizes and counts of a request, convert points through the node's coordinate transform
 * and send the answer.
 */
#include "kinematics/objects/trafo_base.h"

#include <cstring>

#include "kinematics/base/kin_model_base.h"
#include "kinematics/objects/axis_link_base.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {
namespace trafo_base_detail {

// Sizes the jet array on the stack in ForwardToFrame, which refuses a larger count before it
// copies anything.
constexpr uint32_t kMaxFrameDofs = 8;

// Returns by value, so the evaluation works on its own copy whether the request came from the
// caller or from the core's default.
KinEvalRequest RequestOr(const KinEvalRequest* request, CTrafoCoreBase& core) {
    return request != nullptr ? *request : core.GetDefaultRequest();
}

// Gives back the reference that ResolveNode may have left and empties the holder, so it can also
// run after a failed resolve, and a second call does nothing.
void Clear(KinChainMemberRef& ref) {
    if (ref.member != nullptr) ref.member->Release();
    ref.member = nullptr;
    ref.value = 0;
}

}  // namespace trafo_base_detail
}  // namespace

// ---- faces ----

template <class I>
uint32_t CTrafoFace<I>::AddRef() {
    // A face has no count of its own: a reference to it is a reference to the owner.
    return owner_.AddRef();
}
template <class I>
HRESULT CTrafoFace<I>::QueryInterface(const Guid& iid, void** out) {
    return owner_.QueryInterface(iid, out);
}
template <class I>
uint32_t CTrafoFace<I>::Release() {
    return owner_.Release();
}
// The member bodies above stand in this source file, so the interfaces that other units use need
// their instantiation here.
template class CTrafoFace<IKinTransform>;
template class CTrafoFace<IKinFrameSource>;
template class CTrafoFace<IKinObstacleGeometry>;

HRESULT CKinTransformFace::QueryAcsCount(uint32_t* out) {
    if (out == nullptr) return E_POINTER_;
    *out = owner_.CoreAccess().GetAcsSide()->GetCount();
    return S_OK_;
}

HRESULT CKinTransformFace::QueryDofWord(uint32_t* out) {
    if (out == nullptr) return E_POINTER_;
    *out = owner_.CoreAccess().GetDofWord();
    return S_OK_;
}

HRESULT CKinTransformFace::TransformAcsToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                             const CoordinateJet* input, FrameState* output) {
    return owner_.TransformAcsToMcs(request, reference, input, output);
}
HRESULT CKinTransformFace::TransformMcsToAcs(const KinEvalRequest* request, McsConfiguration* reference,
                                             const FrameState* input, CoordinateJet* output) {
    return owner_.TransformMcsToAcs(request, reference, input, output);
}
HRESULT CKinTransformFace::TransformDofToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                             const CoordinateJet* input, FrameState* output) {
    return owner_.TransformDofToMcs(request, reference, input, output);
}
HRESULT CKinTransformFace::TransformMcsToDof(const KinEvalRequest* request, McsConfiguration* reference,
                                             const FrameState* input, CoordinateJet* output) {
    return owner_.TransformMcsToDof(request, reference, input, output);
}

// Carries the count in the return value: 6 DOFs come back as 6, a non-negative HRESULT that a sign
// test reads as success.
HRESULT CKinFrameSourceFace::QueryDofCount() { return static_cast<HRESULT>(owner_.DofCount()); }

HRESULT CKinFrameSourceFace::ForwardByValues(const KinEvalRequest* request, const void*, const CoordinateJet* dofs,
                                             uint32_t count, FrameState* out) {
    // Must match exactly, since the evaluation takes no length and reads as many jets as the DOF
    // side counts.
    if (count != owner_.DofCount()) return kHrCountMismatch;
    return owner_.TransformDofToMcs(request, nullptr, dofs, out);
}

// Takes an array of pointers, so single DOFs may be left out: a null array or a null entry leaves
// the jet at zero. With count 3 and entries a, null, c the core is evaluated at a's jet, a zero
// jet and c's jet.
HRESULT CKinFrameSourceFace::ForwardToFrame(const KinEvalRequest* request, const void*,
                                            const CoordinateJet* const* dofs, uint32_t count, Frame3x4* out) {
    namespace d = trafo_base_detail;
    if (count != owner_.DofCount()) return kHrCountMismatch;
    if (count > d::kMaxFrameDofs) return kHrCountMismatch;
    if (out == nullptr) return E_POINTER_;
    CoordinateJet jets[d::kMaxFrameDofs] = {};
    for (uint32_t i = 0; i < count; ++i)
        if (dofs != nullptr && dofs[i] != nullptr) jets[i] = *dofs[i];
    FrameState state{kIdentityFrame, {}, {}, {}};
    const HRESULT hr = owner_.TransformDofToMcs(request, nullptr, jets, &state);
    // Written only on success, so a failed evaluation leaves the caller's frame as it was.
    if (hr >= 0) *out = state.pose;
    return hr;
}

HRESULT CKinFrameSourceFace::BackwardByValues(const KinEvalRequest* request, const void*, const FrameState* input,
                                              CoordinateJet* out, uint32_t count) {
    if (count != owner_.DofCount()) return kHrCountMismatch;
    return owner_.TransformMcsToDof(request, nullptr, input, out);
}

// Wraps a bare frame in a state whose other members stay zero, and hands back only the positions
// of the resulting jets.
HRESULT CKinFrameSourceFace::BackwardFromFrame(const KinEvalRequest* request, const void*, const Frame3x4* frame,
                                               double* out, uint32_t count) {
    if (count != owner_.DofCount()) return kHrCountMismatch;
    if (frame == nullptr || (out == nullptr && count != 0)) return E_POINTER_;
    FrameState state{};
    state.pose = *frame;
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    const HRESULT hr = owner_.TransformMcsToDof(request, nullptr, &state, jets);
    if (hr < 0) return hr;
    for (uint32_t i = 0; i < count && i < kTrafoMaxCoordinates; ++i) out[i] = jets[i].pos;
    return hr;
}

HRESULT CKinObstacleGeometryFace::QueryCurrentPose(Frame3x4* out) {
    if (out == nullptr) return E_POINTER_;
    return owner_.CoreAccess().GetFrameStore()->GetCurrentPose(*out);
}

HRESULT CKinObstacleGeometryFace::GetGlobalPose(Frame3x4* out) {
    if (out == nullptr) return E_POINTER_;
    // A core without a pose node is no error here: it answers the identity frame.
    CPoseNode* node = owner_.CoreAccess().GetPoseNode();
    *out = node != nullptr ? node->GetNodeGlobalPose() : kIdentityFrame;
    return S_OK_;
}

// ---- the object ----

CTrafoBase::CTrafoBase(const Guid& classId, RtSharedPtr<ITrafoCore> core, uint32_t defaultChart)
    : CCmObjectBase(classId), obstacle_(*this), frameSource_(*this), transform_(*this),
      axisLinkTarget_(*this, m_spCore, binding_), m_spCore(static_cast<RtSharedPtr<ITrafoCore>&&>(core)),
      defaultChart_(defaultChart) {
    // Tested before the first use, because the lines below and the destructor dereference the core
    // without a test of their own.
    if (!m_spCore) RaiseAllocationFailed();
    m_nDofCount = m_spCore->Access().GetDofSide()->GetCount();
    if (m_nDofCount != 0) m_dofRefs.Resize(m_nDofCount);
}

CTrafoBase::~CTrafoBase() {
    DropDofRefs();
    // The core is shared and may outlive this object, so its server link is cleared first.
    m_spCore->SetServerLink(nullptr, 0);
}

// Serves ids in three stages: the object's own faces, then the node interfaces of the chain member
// that the axis link target resolves, then the base. A node id therefore succeeds only while a
// node can be resolved.
HRESULT CTrafoBase::QueryClassInterface(const Guid& iid, void** out) {
    IComponentBase* face = nullptr;
    if (iid == kIidKinTransform) face = static_cast<IKinTransform*>(&transform_);
    else if (iid == kIidKinFrameSource) face = static_cast<IKinFrameSource*>(&frameSource_);
    else if (iid == kIidKinObstacleGeometry) face = static_cast<IKinObstacleGeometry*>(&obstacle_);
    else if (iid == kIidKinAxisLinkTarget) face = static_cast<IKinAxisLinkTarget*>(&axisLinkTarget_);
    if (face != nullptr) {
        // The faces share the owner's count, so this one reference covers the pointer handed out.
        AddRef();
        *out = face;
        return S_OK_;
    }
    if (iid == kIidKinNodeA || iid == kIidKinNodeB || iid == kIidKinNodeC || iid == kIidKinNodeD ||
        iid == kIidKinChainMember || iid == kIidKinCoordTransform) {
        KinChainMemberRef node = {nullptr, 0};
        if (axisLinkTarget_.ResolveNode(&node, 1) < 0 || node.member == nullptr) {
            trafo_base_detail::Clear(node);
            return kHrInterfaceMissing;
        }
        // The node's reference must last until the query is done, so it is cleared only
        // afterwards.
        const HRESULT hr = node.member->QueryInterface(iid, out);
        trafo_base_detail::Clear(node);
        return hr;
    }
    return CCmObjectBase::QueryClassInterface(iid, out);
}

HRESULT CTrafoBase::SetObjectId(uint32_t oid) {
    const HRESULT hr = CCmObjectBase::SetObjectId(oid);
    // The core learns the id only once the base has accepted it, so a refusal does not leave the
    // two with different ids.
    if (hr >= 0) CoreAccess().SetObjectId(oid);
    return hr;
}

HRESULT CTrafoBase::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (length == nullptr) return E_POINTER_;
    return m_spCore->GetCoreParameter(pid, length, data);
}

HRESULT CTrafoBase::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    return m_spCore->SetCoreParameter(pid, length, data);
}

HRESULT CTrafoBase::SetDefaultParameters() {
    const uint32_t chart = defaultChart_;
    // Goes through SetObjPara, the same path as a write from outside, rather than straight to the
    // core.
    return SetObjPara(kPidChartType, sizeof(chart), &chart, 0);
}

// Acquires the configuration and registers the axis link target in it. SetObjStatePS calls this
// again whenever the configuration was let go, so it has to work more than once in an object's
// life.
HRESULT CTrafoBase::BindPhysicalConfiguration() {
    HRESULT hr = binding_.Acquire(Server());
    if (hr < 0) return hr;
    axisLinkTarget_.AddRef();
    hr = binding_.Config()->RegisterComponent({&axisLinkTarget_, 0});
    if (hr < 0) {
        // The object stays in INIT: nothing of the binding may outlive it.
        (void)binding_.Config()->UnregisterComponent(ObjectId());
        binding_.ReleaseConfig();
        (void)binding_.ReleasePrivate();
    }
    return hr;
}

// Chooses the node this one is mounted on: a stored mount node wins, else the parent, provided it
// answers as a transformation. With mount node 0 and parent 5, node 5 is connected if it is a
// transformation; otherwise nothing is connected and the call still succeeds.
HRESULT CTrafoBase::LinkToPredecessor() {
    uint32_t predecessor = 0;
    uint32_t length = sizeof(predecessor);
    // The core is not started before SAFEOP to OP, so its active block has
    // never been validated here: the configured value is read as stored.
    if (m_spCore->GetStoredParameter(kPidMountNode, &length, &predecessor) < 0) predecessor = 0;
    if (predecessor == 0 && ParentId() != 0 && Server() != nullptr) {
        IKinTransform* parent = nullptr;
        if (Server()->GetObjectByOid(ParentId(), kIidKinTransform, reinterpret_cast<void**>(&parent)) >= 0 &&
            parent != nullptr)
            predecessor = ParentId();
        // The parent was fetched only to learn its kind; the connection below is made by object
        // id.
        if (parent != nullptr) parent->Release();
    }
    if (predecessor == 0) return S_OK_;
    return binding_.Config()->ConnectNodes(predecessor, ObjectId());
}

HRESULT CTrafoBase::SetObjStatePS(const InitParameterList*) {
    // Back up from PREOP after SAFEOP to PREOP: the configuration was let go.
    if (binding_.Config() == nullptr) {
        const HRESULT hr = BindPhysicalConfiguration();
        if (hr < 0) return hr;
    }
    HRESULT hr = LinkToPredecessor();
    if (hr < 0) return hr;
    RtVector<RtSharedPtr<IKinAxisLinkSlot>> links;
    m_spCore->GetDofLinks()->CollectLinks(links, true);
    return binding_.StepPrivate(kObjStateSafeop, Server());
}

// The base raises the configuration lock first, so a refusal there needs no undoing. Server link,
// private configuration, core start and DOF references follow; the last three each run only if the
// one before succeeded, and a failure in one of them takes the whole attempt back.
HRESULT CTrafoBase::SetObjStateSO() {
    const HRESULT locked = CCmObjectBase::SetObjStateSO();
    if (locked < 0) return locked;
    m_spCore->SetServerLink(Server(), 0);
    HRESULT hr = binding_.StepPrivate(kObjStateOp, Server());
    HRESULT started = S_OK_;
    if (hr >= 0) hr = started = m_spCore->Start();
    if (hr >= 0) hr = FetchDofRefs();
    // Returns Start's own code, so a success code other than 0 is not lost behind that of
    // FetchDofRefs.
    if (hr >= 0) return started;
    // A refused start is no OP: the object stays in SAFEOP as it was before
    // the attempt, its private configuration with it, and the lock raise is
    // taken back, so that it can come down and go up again with new
    // parameters as an object that never tried.
    m_spCore->Stop();
    m_spCore->SetServerLink(nullptr, 0);
    (void)binding_.StepPrivate(kObjStateSafeop, Server());
    ParamLock().LowerConfigLockByOne();
    return hr;
}

// The DOF references go first, then the core stops, and only then does it lose its server link.
HRESULT CTrafoBase::SetObjStateOS() {
    DropDofRefs();
    m_spCore->Stop();
    m_spCore->SetServerLink(nullptr, 0);
    return binding_.StepPrivate(kObjStateSafeop, Server());
}

HRESULT CTrafoBase::SetObjStateSP() {
    // Must come before ReleaseConfig, which lets go of the configuration it needs. The empty
    // Config() left behind is what makes SetObjStatePS bind anew.
    if (binding_.Config() != nullptr) (void)binding_.Config()->UnregisterComponent(ObjectId());
    binding_.ReleaseConfig();
    return binding_.StepPrivate(kObjStatePreop, Server());
}

// Both steps run whatever the first one returns, so a failing release does not keep the base from
// its transition; the first error is the one reported.
HRESULT CTrafoBase::SetObjStatePI() {
    const HRESULT hr = binding_.ReleasePrivate();
    const HRESULT base = CCmObjectBase::SetObjStatePI();
    return hr < 0 ? hr : base;
}

// Turns each holder's oid into a counted component reference and skips holders with oid 0. The
// loop ends at the first failure and all holders are then emptied, so the caller ends up with
// every reference or none.
HRESULT CTrafoBase::FetchDofRefs() {
    HRESULT hr = S_OK_;
    for (uint64_t i = 0; i < m_dofRefs.Count() && hr >= 0; ++i) {
        TrafoDofRef& holder = m_dofRefs[i];
        if (holder.oid == 0) continue;
        if (holder.ref != nullptr) holder.ref->Release();
        // Cleared before the lookup, so that a lookup that fails without writing leaves no
        // released pointer for DropDofRefs to release a second time.
        holder.ref = nullptr;
        hr = Server() != nullptr ? Server()->GetObjectByOid(holder.oid, kIidKinComponentRef,
                                                           reinterpret_cast<void**>(&holder.ref))
                                 : kHrNoObjectServer;
    }
    if (hr < 0) DropDofRefs();
    return hr;
}

void CTrafoBase::DropDofRefs() {
    for (uint64_t i = 0; i < m_dofRefs.Count(); ++i) {
        if (m_dofRefs[i].ref != nullptr) m_dofRefs[i].ref->Release();
        m_dofRefs[i] = TrafoDofRef{};
    }
}

// ---- the transformation slots ----

namespace {
namespace trafo_base_detail {

// One forward evaluation on a side in a context of its own; the result is
// stored as the core's.
int32_t ForwardOnSide(ITrafoSide& side, const KinEvalRequest& request, McsConfiguration* reference,
                      const CoordinateJet* input, TrafoForwardData* forwardData, FrameState& output) {
    // Once a context is held, each path must reach ReleaseContext, so later errors are carried in
    // code instead of being returned at once.
    CalcContext* context = side.AcquireContext(request);
    if (context == nullptr) return kTrafoNoFreeContext;
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    const uint32_t count = side.GetCount();
    // Jets past the side's count stay zero. With a count of 0 the input is not read, which is why
    // the callers accept a null input then.
    for (uint32_t i = 0; i < count && i < kTrafoMaxCoordinates; ++i) jets[i] = input[i];
    // Puts the caller's configuration record into the context; without one, the context keeps the
    // record it came with.
    if (reference != nullptr) context->configRecord = reference;
    int32_t code = RunForwardToFrameState(side, jets, forwardData, output, context);
    if (code >= 0) code = side.StoreResultFromContext(*context);
    side.ReleaseContext(context);
    return code;
}

// Solves into a local array and copies it out only after success, so a failed evaluation leaves
// output untouched. A null output merely drops the values.
int32_t InverseOnSide(ITrafoSide& side, const KinEvalRequest& request, McsConfiguration* reference,
                      const FrameState& input, CoordinateJet* output) {
    CalcContext* context = side.AcquireContext(request);
    if (context == nullptr) return kTrafoNoFreeContext;
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    int32_t code = RunInverseFromFrameState(side, input, reference, jets, nullptr, context);
    if (code >= 0) code = side.StoreResultFromContext(*context);
    side.ReleaseContext(context);
    if (code >= 0 && output != nullptr) {
        const uint32_t count = side.GetCount();
        for (uint32_t i = 0; i < count && i < kTrafoMaxCoordinates; ++i) output[i] = jets[i];
    }
    return code;
}

}  // namespace trafo_base_detail
}  // namespace

// Without a reference, the configuration in the core's evaluation record is used. The forward data
// comes from that record in either case, so calls share state through the core.
HRESULT CTrafoBase::TransformDofToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                      const CoordinateJet* input, FrameState* output) {
    namespace d = trafo_base_detail;
    if (output == nullptr || (input == nullptr && DofCount() != 0)) return E_POINTER_;
    CTrafoCoreBase& core = CoreAccess();
    if (reference == nullptr) reference = &core.GetEvaluationRecord().config;
    return d::ForwardOnSide(*core.GetDofSide(), d::RequestOr(request, core), reference, input,
                            &core.GetEvaluationRecord().forwardData, *output);
}

// Uses the same default reference as TransformDofToMcs. A null output is accepted only when there
// are no DOFs to write.
HRESULT CTrafoBase::TransformMcsToDof(const KinEvalRequest* request, McsConfiguration* reference,
                                      const FrameState* input, CoordinateJet* output) {
    namespace d = trafo_base_detail;
    if (input == nullptr || (output == nullptr && DofCount() != 0)) return E_POINTER_;
    CTrafoCoreBase& core = CoreAccess();
    if (reference == nullptr) reference = &core.GetEvaluationRecord().config;
    return d::InverseOnSide(*core.GetDofSide(), d::RequestOr(request, core), reference, *input, output);
}

// Works in two modes. Without a reference, the input is evaluated and committed in the core, and
// the frame state the core then holds is returned; the request is not looked at. With one, the
// evaluation runs in a separate context under the given or default request.
HRESULT CTrafoBase::TransformAcsToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                      const CoordinateJet* input, FrameState* output) {
    namespace d = trafo_base_detail;
    if (output == nullptr) return E_POINTER_;
    CTrafoCoreBase& core = CoreAccess();
    ITrafoAcsSide* side = core.GetAcsSide();
    if (input == nullptr && side->GetCount() != 0) return E_POINTER_;
    if (reference == nullptr) {
        const int32_t code = side->EvaluateAndCommit(input);
        if (code < 0) return code;
        return core.GetFrameStore()->GetHeldFrameState(*output);
    }
    // A zeroed limits record in place of the core's.
    TrafoForwardData zero{};
    return d::ForwardOnSide(*side, d::RequestOr(request, core), reference, input, &zero, *output);
}

// Mirrors TransformAcsToMcs: without a reference, the frame state is applied to the core's frame
// store and the ACS side's jets are copied out, and the request plays no part.
HRESULT CTrafoBase::TransformMcsToAcs(const KinEvalRequest* request, McsConfiguration* reference,
                                      const FrameState* input, CoordinateJet* output) {
    namespace d = trafo_base_detail;
    if (input == nullptr) return E_POINTER_;
    CTrafoCoreBase& core = CoreAccess();
    ITrafoAcsSide* side = core.GetAcsSide();
    if (reference == nullptr) {
        const int32_t code = core.GetFrameStore()->ApplyFrameState(*input);
        if (code < 0) return code;
        side->CopyJets(output);
        return code;
    }
    return d::InverseOnSide(*side, d::RequestOr(request, core), reference, *input, output);
}

// ---- Pex ----

KinEvalRequest PexPointRequest(const KinPointConfig& config) { return PointConversionRequest(config); }

namespace {
namespace trafo_base_detail {

// Filled straight from the request bytes, so its size is pinned: 64 bytes of values, 16 of
// configuration and 8 for the flag with its padding make 88.
struct PointWrite {
    double values[8];
    KinPointConfig config;
    uint8_t forward;
    uint8_t pad[7];
};
static_assert(sizeof(PointWrite) == 88);
struct PointRead {
    double values[8];
    KinPointConfig config;
};
static_assert(sizeof(PointRead) == 80);
// Stands before the input values of a batch: 16 bytes of counts, 8 for status and padding and 16
// of configuration, so the values begin at offset 40.
struct BatchHeader {
    uint32_t inCount;
    uint32_t outCount;
    uint32_t points;
    uint32_t reserved;
    uint8_t status;
    uint8_t pad[7];
    KinPointConfig config;
};
static_assert(sizeof(BatchHeader) == 40);

// The counts of the object's node and its coordinate transform (counted).
HRESULT NodeTransform(IComponentBase* object, IKinCoordTransform** transform, uint32_t* acs, uint32_t* mcs) {
    *transform = nullptr;
    HRESULT hr = object->QueryInterface(kIidKinCoordTransform, reinterpret_cast<void**>(transform));
    if (hr < 0 || *transform == nullptr) return hr < 0 ? hr : kHrInterfaceMissing;
    IKinNodeC* node = nullptr;
    hr = object->QueryInterface(kIidKinNodeC, reinterpret_cast<void**>(&node));
    if (hr >= 0 && node != nullptr) {
        hr = node->GetAcsCount(acs);
        if (hr >= 0) hr = node->GetMcsCount(mcs);
    }
    if (node != nullptr) node->Release();
    // The callers need the counts as well, so a transform without a node is given back here; they
    // own a reference only on success.
    if (hr < 0 || node == nullptr) {
        (*transform)->Release();
        *transform = nullptr;
        return hr < 0 ? hr : kHrInterfaceMissing;
    }
    return hr;
}

}  // namespace trafo_base_detail
}  // namespace

// Converts one point and answers with its values and configuration. Both lengths must match the
// records exactly: 80 bytes to read, 88 to write.
HRESULT PexTransformPoint(IComponentBase* object, IPexAnswerTarget* answer, const PexRequestHeader* header,
                          uint32_t readLength, uint32_t writeLength, const void* writeData) {
    namespace d = trafo_base_detail;
    if (object == nullptr || answer == nullptr || header == nullptr) return E_POINTER_;
    if (readLength != sizeof(d::PointRead) || writeLength != sizeof(d::PointWrite) || writeData == nullptr)
        return kHrWrongSize;
    d::PointWrite in;
    std::memcpy(&in, writeData, sizeof in);
    // All eight values go through the check, including those past the object's own count.
    HRESULT hr = CheckFiniteValues(in.values, 8);
    if (hr < 0) return hr;
    IKinCoordTransform* transform = nullptr;
    uint32_t acs = 0, mcs = 0;
    hr = d::NodeTransform(object, &transform, &acs, &mcs);
    if (hr < 0) {
        // Couplings and axis links answer through their IAcsToDof.
        IAcsToDof* face = nullptr;
        // If this face is missing too, the caller gets the error from NodeTransform, not that of
        // the second query.
        if (object->QueryInterface(kIidAcsToDof, reinterpret_cast<void**>(&face)) < 0 || face == nullptr) return hr;
        d::PointRead out{};
        out.config = in.config;
        hr = AcsToDofPoint(*face, PexPointRequest(in.config), in.values, in.forward != 0, out.values);
        face->Release();
        if (hr < 0) return hr;
        return answer->PexReadWriteRes(header, S_OK_, sizeof out, &out);
    }
    // The records have room for eight values each way, and a larger count would run past them.
    if (acs > 8 || mcs > 8) {
        transform->Release();
        return kHrPexCountTooSmall;
    }
    d::PointRead out{};
    // Forward and Backward get this copy by pointer, so what they write to it goes back with the
    // answer.
    out.config = in.config;
    const KinEvalRequest request = PexPointRequest(in.config);
    if (in.forward != 0)
        hr = transform->Forward(request, &out.config, in.values, acs, out.values, mcs);
    else
        hr = transform->Backward(request, &out.config, in.values, mcs, out.values, acs);
    transform->Release();
    if (hr < 0) return hr;
    return answer->PexReadWriteRes(header, S_OK_, sizeof out, &out);
}

// Converts many points in one request. The header is followed by inCount doubles per point; the
// answer holds outCount doubles per point and, if status is 1, one configuration per point behind
// them all.
HRESULT PexTransformBatch(IComponentBase* object, IPexAnswerTarget* answer, const PexRequestHeader* header,
                          bool forward, uint32_t readLength, uint32_t writeLength, const void* writeData) {
    namespace d = trafo_base_detail;
    if (object == nullptr || answer == nullptr || header == nullptr) return E_POINTER_;
    // The buffer comes from the heap and the loop runs over as many points as the request names,
    // which does not belong in a real-time task.
    if (KyIsRtTask()) return kHrPexInRtTask;
    if (writeLength < sizeof(d::BatchHeader) || writeData == nullptr) return kHrWrongSize;
    d::BatchHeader h;
    std::memcpy(&h, writeData, sizeof h);
    // Sizes in 64 bits: a product past 32 bits is a size error, not a wrap.
    const uint64_t inBytes = sizeof(d::BatchHeader) + 8ull * h.points * h.inCount;
    // For 3 points with 6 values in and out and status 1, the request needs 40 + 144 = 184 bytes
    // and the answer 144 + 48 = 192.
    const uint64_t outValues = 8ull * h.points * h.outCount;
    const uint64_t needed = outValues + (h.status == 1 ? 16ull * h.points : 0);
    if (inBytes > writeLength || needed > readLength || needed > UINT32_MAX) return kHrWrongSize;
    IKinCoordTransform* transform = nullptr;
    uint32_t acs = 0, mcs = 0;
    HRESULT hr = d::NodeTransform(object, &transform, &acs, &mcs);
    if (hr < 0) return hr;
    // The per-point buffers hold 16 values.
    const bool fits = acs <= 16 && mcs <= 16 &&
                      (forward ? (h.inCount >= acs && h.outCount >= mcs) : (h.outCount >= acs && h.inCount >= mcs));
    // A request may carry more values per point than the object uses, but not fewer: for 6
    // coordinates on both sides, an outCount of 8 is accepted and 5 is refused.
    if (!fits) {
        transform->Release();
        return kHrPexCountTooSmall;
    }
    const size_t size = static_cast<size_t>(readLength);
    auto* buffer = static_cast<uint8_t*>(MemAlloc(size));
    if (buffer == nullptr) RaiseAllocationFailed();
    // The answer sends readLength bytes, which may be more than needed; zeroing keeps old heap
    // contents out of the rest.
    std::memset(buffer, 0, size);
    const auto* values = static_cast<const uint8_t*>(writeData) + sizeof(d::BatchHeader);
    for (uint32_t i = 0; i < h.points && hr >= 0; ++i) {
        // Each point starts from the header's configuration, not from what the point before left
        // in its copy.
        KinPointConfig config = h.config;
        const KinEvalRequest request = PexPointRequest(config);
        double in[16] = {};
        double out[16] = {};
        // The stride is inCount, but at most 16 values are copied: with 20 per point, point 1
        // starts at byte 160 and its last four are ignored.
        const uint32_t nIn = h.inCount < 16 ? h.inCount : 16;
        std::memcpy(in, values + 8ull * i * h.inCount, 8ull * nIn);
        hr = forward ? transform->Forward(request, &config, in, acs, out, mcs)
                     : transform->Backward(request, &config, in, mcs, out, acs);
        if (hr < 0) break;
        const uint32_t nOut = h.outCount < 16 ? h.outCount : 16;
        std::memcpy(buffer + 8ull * i * h.outCount, out, 8ull * nOut);
        if (h.status == 1) std::memcpy(buffer + outValues + 16ull * i, &config, sizeof config);
    }
    transform->Release();
    // One failing point ends the loop, and then no partial answer is sent, only the error
    // returned. The buffer has to last until the answer call is back.
    if (hr >= 0) hr = answer->PexReadWriteRes(header, S_OK_, readLength, buffer);
    MemFree(buffer);
    return hr;
}

// Sets a vector or a mode on the node that the axis link target resolves, depending on the group.
// A vector needs at least 24 bytes, three doubles, and a mode at least one; bytes beyond that are
// ignored.
HRESULT CTrafoBase::PexSetNode(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                               uint32_t writeLength, const void* writeData) {
    const bool vector = group == kPexGroupNodeVector;
    if (writeData == nullptr || (vector ? writeLength < 24 : writeLength == 0)) return kHrWrongSize;
    KinChainMemberRef node = {nullptr, 0};
    HRESULT hr = axisLinkTarget_.ResolveNode(&node, 1);
    if (hr < 0) {
        trafo_base_detail::Clear(node);
        return hr;
    }
    IKinNodeD* setter = nullptr;
    hr = node.member != nullptr ? node.member->QueryInterface(kIidKinNodeD, reinterpret_cast<void**>(&setter))
                                : kHrInterfaceMissing;
    // The setter was obtained with a reference of its own, so the node's can go before the result
    // is looked at.
    trafo_base_detail::Clear(node);
    if (hr < 0 || setter == nullptr) return hr < 0 ? hr : kHrInterfaceMissing;
    if (vector) {
        double v[3];
        std::memcpy(v, writeData, sizeof v);
        hr = setter->SetNodeVector(&v[0], &v[1], &v[2]);
    } else {
        // Any nonzero byte selects mode 2 and zero selects mode 0, so the byte is a switch and not
        // the mode number.
        hr = setter->SetNodeMode(*static_cast<const uint8_t*>(writeData) != 0 ? 2 : 0);
    }
    setter->Release();
    if (hr < 0) return hr;
    return Answer(answer, header, S_OK_, 0, nullptr);
}

// Each group served here accepts one command: conversions carry input and output and must be
// read-write, while node settings must be plain writes.
HRESULT CTrafoBase::PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                    uint32_t readLength, uint32_t writeLength, const void* writeData,
                                    uint32_t context) {
    if (answer == nullptr || header == nullptr) return E_POINTER_;
    const uint32_t command = header->command;
    // A configuration below PREOP makes no chain: such a request is refused
    // as one in the wrong state, not as one for a missing interface.
    auto stateRefusal = [&]() {
        KinChainMemberRef node = {nullptr, 0};
        const HRESULT resolved = axisLinkTarget_.ResolveNode(&node, 1);
        trafo_base_detail::Clear(node);
        // Other resolve errors are passed over here, so that PexTransformPoint can still try its
        // IAcsToDof path.
        return resolved == kHrNotOperational ? resolved : S_OK_;
    };
    switch (group) {
        case kPexGroupTransformPoint:
            if (command != kPexCommandReadWrite) return kHrPexWrongCommand;
            if (const HRESULT refused = stateRefusal(); refused < 0) return refused;
            return PexTransformPoint(static_cast<IServedObject*>(this), answer, header, readLength, writeLength,
                                     writeData);
        case kPexGroupBatchForward:
        case kPexGroupBatchBackward:
            if (command != kPexCommandReadWrite) return kHrPexWrongCommand;
            if (const HRESULT refused = stateRefusal(); refused < 0) return refused;
            return PexTransformBatch(static_cast<IServedObject*>(this), answer, header,
                                     group == kPexGroupBatchForward, readLength, writeLength, writeData);
        case kPexGroupNodeVector:
        case kPexGroupNodeMode:
            if (command != kPexCommandWrite) return kHrPexWrongCommand;
            // Needs no stateRefusal, because PexSetNode resolves the node itself and returns that
            // error unchanged.
            return PexSetNode(answer, header, group, writeLength, writeData);
        default:
            return CCmObjectBase::PexReadWriteInd(answer, header, group, readLength, writeLength, writeData, context);
    }
}
