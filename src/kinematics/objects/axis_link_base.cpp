/*
 * Runs the life cycle that the link elements inherit: the step up takes the configuration, then
 * the parent, then attaches, and the step down undoes this in reverse. A derived class supplies
 * the parameter area, AttachLink and the readiness answer. Once both references are held, a
 * parameter write goes through the same AttachLink. The IAcsToDof face is a member of its element
 * and forwards reference counting and interface queries to it, so both share one lifetime.
 */
#include "kinematics/objects/axis_link_base.h"

#include <bit>

#include "kinematics/objects/trafo_base.h"

namespace {
namespace axis_link_base_detail {

// The no-value ignore marker every coordinate record starts with.
constexpr uint64_t kIgnoreMarkerBits = 0x7FF8000010BE5E10ull;

}  // namespace axis_link_base_detail
}  // namespace

// All eleven records are prepared, but only the first eight take a position from the caller;
// records 8 to 10 reach the face with position zero. A negative result returns before out is
// written. CKinAcsToDofFace writes no output record, so a ready element behind it yields eight
// zeros.
HRESULT AcsToDofPoint(IAcsToDof& face, const KinEvalRequest& request, const double* in, bool forward,
                      double* out) {
    AcsToDofCoordinate inputs[kAcsToDofCoordinateCount] = {};
    AcsToDofCoordinate outputs[kAcsToDofCoordinateCount] = {};
    for (uint32_t i = 0; i < kAcsToDofCoordinateCount; ++i) {
        // The pattern is a NaN, which compares unequal even to itself, so the marker can only be
        // recognised by its bits; bit_cast carries them over unchanged.
        inputs[i].marker = std::bit_cast<double>(axis_link_base_detail::kIgnoreMarkerBits);
        outputs[i].marker = inputs[i].marker;
    }
    for (uint32_t i = 0; i < 8; ++i) inputs[i].position = in[i];
    const HRESULT hr =
        forward ? face.AcsToDofForward(&request, inputs, outputs) : face.AcsToDofBackward(&request, inputs, outputs);
    if (hr < 0) return hr;
    for (uint32_t i = 0; i < 8; ++i) out[i] = outputs[i].position;
    return hr;
}

// ---- the configuration part ------------------------------------------------------

CKinConfigElement::CKinConfigElement(const Guid& classId) : CCmObjectBase(classId) {}

// A private configuration still made goes down with its maker.
CKinConfigElement::~CKinConfigElement() { (void)binding_.ReleasePrivate(); }

// The base's step runs even when taking the private configuration down has failed; that earlier
// failure then takes precedence over the base's result.
HRESULT CKinConfigElement::SetObjStatePI() {
    const HRESULT down = binding_.ReleasePrivate();
    const HRESULT base = CCmObjectBase::SetObjStatePI();
    return down < 0 ? down : base;
}

// ---- IAcsToDof ------------------------------------------------------------------

uint32_t CKinAcsToDofFace::AddRef() { return owner_.AddRef(); }
uint32_t CKinAcsToDofFace::Release() { return owner_.Release(); }
HRESULT CKinAcsToDofFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }

HRESULT CKinAcsToDofFace::AcsToDofForward(const KinEvalRequest*, const AcsToDofCoordinate*, AcsToDofCoordinate*) {
    return owner_.AcsToDofReadiness();
}

HRESULT CKinAcsToDofFace::AcsToDofBackward(const KinEvalRequest*, const AcsToDofCoordinate*, AcsToDofCoordinate*) {
    return owner_.AcsToDofReadiness();
}

// ---- the linked element ------------------------------------------------------------

CKinLinkElement::CKinLinkElement(const Guid& classId) : CKinConfigElement(classId), acs_(*this) {}

// A private configuration may still be up at this point; the base destructor, which runs after
// this one, takes it to INIT.
CKinLinkElement::~CKinLinkElement() {
    parent_.Reset();
    ReleaseConfiguration();
}

HRESULT CKinLinkElement::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidAcsToDof) {
        AddRef();
        *out = static_cast<IAcsToDof*>(&acs_);
        return S_OK_;
    }
    return CKinConfigElement::QueryClassInterface(iid, out);
}

HRESULT CKinLinkElement::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    return ReadParamById(ParameterTable(), ParamArea(), pid, *length, data);
}

// The value is stored before the link is attached again, so when AttachLink fails, its error is
// returned with the new value already in the parameter area.
HRESULT CKinLinkElement::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    const HRESULT hr = WriteParamById(ParameterTable(), ParamArea(), pid, length, data);
    if (hr < 0) return hr;
    return AfterParameterWrite();
}

HRESULT CKinLinkElement::AfterParameterWrite() {
    if (PhysConfig() == nullptr || !parent_) return S_OK_;
    return AttachLink();
}

HRESULT CKinLinkElement::BindToParentObject() {
    parent_.Reset();
    if (Server() == nullptr) return kHrNoObjectServer;
    IKinAxisLinkTarget* target = nullptr;
    const HRESULT hr = FindAxisLinkTarget(Server(), ParentId(), &target);
    parent_.Adopt(hr < 0 ? nullptr : target);
    // A failing lookup may still have handed out a target; parent_ did not take it, so its
    // reference is given back here.
    if (hr < 0 && target != nullptr) target->Release();
    return hr;
}

HRESULT CKinLinkElement::SetObjStatePS(const InitParameterList*) {
    HRESULT hr = AcquireConfiguration();
    if (hr >= 0) hr = BindToParentObject();
    if (hr >= 0) hr = AttachLink();
    // Staying in PREOP, the element holds nothing: a later write only stores.
    if (hr < 0) {
        parent_.Reset();
        ReleaseConfiguration();
    }
    return hr;
}

// Detaching comes first, while the parent and the configuration are still held, and its result is
// dropped so that it cannot block the way down. A private configuration survives this step and is
// used again on the next way up.
HRESULT CKinLinkElement::SetObjStateSP() {
    (void)DetachLink();
    parent_.Reset();
    ReleaseConfiguration();
    return S_OK_;
}

HRESULT CKinLinkElement::PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                         uint32_t readLength, uint32_t writeLength, const void* writeData,
                                         uint32_t context) {
    // A null header goes on to the base even for this group. With a header, any command but
    // read-write is answered with kHrBusy.
    if (group == kElementPexTransformPoint && header != nullptr) {
        if (header->command != kPexCommandReadWrite) return kHrBusy;
        return PexTransformPoint(static_cast<IServedObject*>(this), answer, header, readLength, writeLength,
                                 writeData);
    }
    return CKinConfigElement::PexReadWriteInd(answer, header, group, readLength, writeLength, writeData, context);
}
