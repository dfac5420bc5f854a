/*
 * Turns queued coupling requests (gear-in in three forms, phasing) into typed records and fills
 * the cam parts from payloads that are already unpacked. A queued request is unpacked first, its
 * feedback goes into the record's status, and then the master axis is resolved by object id. The
 * gear-in forms share these steps through BeginGearIn, which also checks the ratio before the
 * caller divides. Failures travel as negative results. A record may be partly filled by then, so a
 * caller must test the result before it uses the record.
 */
#include "axis/requests/coupling_converters.h"

#include "runtime/component/component_interfaces.h"

namespace {
namespace coupling_converters_detail {

// A bare number above 1 reads in the motion result family.
HRESULT SlotResult(int32_t code) {
    // Codes 0, 1 and negative ones pass unchanged; 5 becomes 0x98110005. The family sets the top
    // bit, so the result is negative and the `< 0` tests of the callers catch it.
    return code > 1 ? HRESULT(uint32_t(code) | kMotionResultFamily) : HRESULT(code);
}

// On success the caller owns one reference and has to release or adopt it. The cast from void* is
// unchecked, so `iid` must be the id of I. A missing server and a failed look-up both read as
// null.
template <class I>
I* GetInterface(const RequestContext& context, uint32_t oid, const Guid& iid) {
    if (!context.server) return nullptr;
    void* out = nullptr;
    if (context.server->GetObjectByOid(oid, iid, &out) < 0) return nullptr;
    return static_cast<I*>(out);
}

// The logger is optional. The arguments go on as they are, so their number and types must match
// the placeholders in `format`.
void LogWarning(const RequestContext& context, const char* format, auto... args) {
    if (context.logger) context.logger->Log(kLogTypeWarning, format, args...);
}

// Both ratio inputs of the three gear-in forms; `name` fills the "%s" of the
// formats that have one.
struct GearRatioTexts {
    const char* numerator;
    const char* denominator;
    // Null where the format spells the block name itself.
    const char* name;
};
constexpr GearRatioTexts kGearInTexts{
    "MC_GearIn: Invalid 'RatioNumerator' (reason: value must be valid gear ratio numerator, actual: %f, error ID: "
    "0x%08x)",
    "MC_GearIn: Invalid 'RatioDenominator' (reason: value must be valid gear ratio denominator, actual: %f, error "
    "ID: 0x%08x)",
    nullptr};
constexpr GearRatioTexts kGearInPosTexts{
    "MC_GearInPos: Invalid 'RatioNumerator' (reason: value must be valid gear ratio numerator, actual: %f, error "
    "ID: 0x%08x)",
    "MC_GearInPos: Invalid 'RatioDenominator' (reason: value must be valid gear ratio denominator, actual: %f, "
    "error ID: 0x%08x)",
    nullptr};
constexpr GearRatioTexts kGearInPosCaTexts{
    "%s: Invalid 'RatioNumerator' (reason: value must be valid gear ratio numerator, actual: %f, error ID: 0x%08x)",
    "%s: Invalid 'RatioDenominator' (reason: value must be valid gear ratio denominator, actual: %f, error ID: "
    "0x%08x)",
    "MC_GearInPosCA"};

// Picks the argument list that fits the format. If `name` and the placeholders disagreed, the
// arguments would shift and "%f" would be given a pointer.
void LogRatio(const RequestContext& context, const GearRatioTexts& texts, const char* format, double value) {
    const uint32_t code = uint32_t(kHrGearRatioInvalid);
    if (texts.name) {
        LogWarning(context, format, texts.name, value, code);
    } else {
        LogWarning(context, format, value, code);
    }
}

// Checks the numerator first, so when both inputs are bad just that one is logged. No sign test is
// made on the numerator, while the denominator must be above 0, because the callers divide by it
// right afterwards.
HRESULT CheckGearRatio(const RequestContext& context, const GearRatioTexts& texts, double numerator,
                       double denominator) {
    if (!IsRegularNumber(numerator)) {
        LogRatio(context, texts, texts.numerator, numerator);
        return kHrGearRatioInvalid;
    }
    // Written as a negated comparison, so that NaN fails it as well.
    if (!IsRegularNumber(denominator) || !(denominator > 0.0)) {
        LogRatio(context, texts, texts.denominator, denominator);
        return kHrGearRatioInvalid;
    }
    return S_OK_;
}

// Resolves a cam table id into `link`; 0 leaves it alone.
HRESULT ResolveCamTable(const RequestContext& context, uint32_t oid, ObjectLink<IComponentBase>& link) {
    if (oid == 0) return S_OK_;
    IComponentBase* table = GetInterface<IComponentBase>(context, oid, kIidCamTable);
    if (!table) return kHrInterfaceMissing;
    // Adopt takes over the reference from the look-up, which is why no Release follows.
    link.ref = InterfaceRef<IComponentBase>::Adopt(table);
    link.oid = oid;
    return S_OK_;
}

// The steps every gear-in form shares up to the ratio check.
template <class View, class Record, class Payload>
HRESULT BeginGearIn(const RequestContext& context, View& view, Record& record, const Payload& p,
                    const GearRatioTexts& texts) {
    // The status is stored before anything can fail, so the record carries it even when the master
    // axis or the ratio is refused. The feedback is moved out of the view and must not be read
    // from there again.
    AssignStatusRef(record.status, MakeCouplingStatus(std::move(view.feedback)));
    AxisLookup master = LookupAxisRef(context, p.masterAxisOid);
    if (master.result < 0) return master.result;
    record.master = std::move(master.axis);
    return CheckGearRatio(context, texts, p.gearRatioNumerator, p.gearRatioDenominator);
}

}  // namespace coupling_converters_detail
}  // namespace

AxisLookup LookupAxisRef(const RequestContext& context, uint32_t oid) {
    using namespace coupling_converters_detail;
    // The result starts as the failure, so the early returns for a missing interface or object
    // need to set nothing.
    AxisLookup lookup{kHrMasterAxisInvalid, {}};
    IAxis* axis = GetInterface<IAxis>(context, oid, kIidAxis);
    if (!axis) return lookup;
    RtSharedPtr<AxisObject> object;
    const int32_t code = axis->GetAxis(&object);
    // Released before the code is examined, so the returns below need no cleanup; the axis object
    // is held by its own shared pointer.
    axis->Release();
    // Both 0 and 1 go on. Success still depends on the object test below, since a good code may
    // come with an empty pointer.
    if (code < 0 || code > 1) {
        lookup.result = SlotResult(code);
        return lookup;
    }
    if (!object || object->IsUnusable()) return lookup;
    lookup.result = S_OK_;
    lookup.axis = std::move(object);
    return lookup;
}

AxisTaskLookup QueryAxisTaskOid(const RequestContext& context, uint32_t oid) {
    using namespace coupling_converters_detail;
    IServedObject* object = GetInterface<IServedObject>(context, oid, kIidServedObject);
    if (!object) return {kHrAxisTaskMissing, 0};
    uint32_t task = 0;
    // Passed by pointer along with the buffer; it starts as the 4 bytes that `task` can take.
    uint32_t length = sizeof task;
    const HRESULT code = object->GetObjPara(kPidAxisTaskOid, &length, &task, 0);
    object->Release();
    if (code < 0 || code > 1) return {SlotResult(code), 0};
    // A code of 1 is reported as plain success here.
    return {S_OK_, task};
}

HRESULT ConvertGearIn(const RequestContext& context, const QueuedRequest& request, GearInRequest& record) {
    auto view = UnpackRequest<4248>(request);
    if (!view.Engaged()) return view.Error();
    // The payload is copied out before BeginGearIn moves the feedback from the view.
    const GearInPayload p = view.Payload();
    const HRESULT hr = coupling_converters_detail::BeginGearIn(context, view, record, p,
                                                              coupling_converters_detail::kGearInTexts);
    if (hr < 0) return hr;
    record.masterReferenceSystem = p.masterReferenceSystem;
    // BeginGearIn has ensured a denominator above 0. A numerator of 3 and a denominator of 2 give
    // 1.5.
    record.gearRatio = p.gearRatioNumerator / p.gearRatioDenominator;
    record.acceleration = p.acceleration;
    record.deceleration = p.deceleration;
    record.jerk = p.jerk;
    record.bufferMode = p.bufferMode;
    record.reactionMasterError = p.reactionMasterError;
    record.reactionSlaveError = p.reactionSlaveError;
    return S_OK_;
}

HRESULT ConvertGearInPos(const RequestContext& context, const QueuedRequest& request, GearInPosRequest& record) {
    auto view = UnpackRequest<4243>(request);
    if (!view.Engaged()) return view.Error();
    const GearInPosPayload p = view.Payload();
    // Everything below runs after the axis and the ratio are accepted; a refused request leaves
    // these fields as they were.
    const HRESULT hr = coupling_converters_detail::BeginGearIn(context, view, record, p,
                                                              coupling_converters_detail::kGearInPosTexts);
    if (hr < 0) return hr;
    record.masterReferenceSystem = p.masterReferenceSystem;
    record.gearRatio = p.gearRatioNumerator / p.gearRatioDenominator;
    record.dynLimit = p.dynLimit;
    record.bufferMode = p.bufferMode;
    record.reactionMasterError = p.reactionMasterError;
    record.reactionSlaveError = p.reactionSlaveError;
    record.masterSyncPosition = p.masterSyncPosition;
    record.slaveSyncPosition = p.slaveSyncPosition;
    record.slaveSyncPositionReferenceSystem = p.slaveSyncPositionReferenceSystem;
    record.slaveSyncPositionInterpretation = p.slaveSyncPositionInterpretation;
    record.syncDirection = p.syncDirection;
    return S_OK_;
}

HRESULT ConvertGearInPosCA(const RequestContext& context, const QueuedRequest& request, GearInPosCaRequest& record) {
    auto view = UnpackRequest<4245>(request);
    if (!view.Engaged()) return view.Error();
    const GearInPosCaPayload p = view.Payload();
    // Clears the last update and installs the new reader before the shared steps, so a reused
    // record cannot show a value from an earlier request, even if the conversion fails later.
    record.update.last.Reset();
    record.update.reader = std::move(view.update);
    const HRESULT hr = coupling_converters_detail::BeginGearIn(context, view, record, p,
                                                              coupling_converters_detail::kGearInPosCaTexts);
    if (hr < 0) return hr;
    record.masterReferenceSystem = p.masterReferenceSystem;
    record.gearRatio = p.gearRatioNumerator / p.gearRatioDenominator;
    record.dynLimit = p.dynLimit;
    record.bufferMode = p.bufferMode;
    record.reactionMasterError = p.reactionMasterError;
    record.reactionSlaveError = p.reactionSlaveError;
    record.masterSyncPosition = p.masterSyncPosition;
    record.slaveSyncPosition = p.slaveSyncPosition;
    record.slaveSyncPositionReferenceSystem = p.slaveSyncPositionReferenceSystem;
    record.slaveSyncPositionInterpretation = p.slaveSyncPositionInterpretation;
    for (int i = 0; i < 4; ++i) record.values104[i] = p.values104[i];
    record.u96 = p.u96;
    record.raw88 = p.raw88;
    for (int i = 0; i < 4; ++i) record.bytes136[i] = p.bytes136[i];
    record.raw144 = p.raw144;
    record.raw152 = p.raw152;
    record.u160 = p.u160;
    record.u164 = p.u164;
    record.group168 = p.group168;
    return S_OK_;
}

HRESULT ConvertPhasing(const RequestContext& context, const QueuedRequest& request, PhasingRequest& record) {
    auto view = UnpackRequest<4193>(request);
    if (!view.Engaged()) return view.Error();
    // Phasing has no ratio, so it does these steps itself: status first, then the axis, so that a
    // refused axis still leaves a record with its status.
    AssignStatusRef(record.status, MakePhasingStatus(std::move(view.feedback)));
    const PhasingPayload p = view.Payload();
    AxisLookup master = LookupAxisRef(context, p.masterAxisOid);
    if (master.result < 0) return master.result;
    record.master = std::move(master.axis);
    record.masterAxisOid = p.masterAxisOid;
    record.f8 = p.f8;
    record.mode = p.mode;
    record.dynLimit = p.dynLimit;
    return S_OK_;
}

HRESULT ConvertCamCommon(const RequestContext& context, const CamCommonPayload& payload, CamCommonPart& part) {
    // Resolved before the plain fields are copied, so an unknown table id leaves those fields
    // untouched.
    const HRESULT hr = coupling_converters_detail::ResolveCamTable(context, payload.camTableOid, part.camTable);
    if (hr < 0) return hr;
    part.u0 = payload.u0;
    part.raw8 = payload.raw8;
    part.u24 = payload.u24;
    part.u26 = payload.u26;
    return S_OK_;
}

HRESULT ConvertCamWithMaster(const RequestContext& context, const CamWithMasterPayload& payload,
                             CamWithMasterRequest& record, const char* blockName) {
    using namespace coupling_converters_detail;
    // Order decides the answer when several ids are bad: first cam table, master axis, second cam
    // table.
    HRESULT hr = ConvertCamCommon(context, payload.common, record.common);
    if (hr < 0) return hr;
    AxisLookup master = LookupAxisRef(context, payload.masterAxisOid);
    if (master.result < 0) {
        // Of the failures in this function the master axis is the one logged here; a missing cam
        // table just returns its code. `blockName` must not be null, as it fills the "%s".
        LogWarning(context, "%s: Invalid 'Axis' (not a setpoint master, error ID: 0x%08x)", blockName,
                   uint32_t(master.result));
        return master.result;
    }
    record.master = std::move(master.axis);
    record.masterAxisOid = payload.masterAxisOid;
    // An id of 0 is accepted, so the second table is optional. A failure here comes after the
    // master is already stored.
    hr = ResolveCamTable(context, payload.secondCamTableOid, record.secondCamTable);
    if (hr < 0) return hr;
    for (int i = 0; i < 3; ++i) record.groups[i] = payload.groups[i];
    return S_OK_;
}
