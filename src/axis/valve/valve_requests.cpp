/*
 * Turns queued requests of two kinds, 4199 and 4200, into records that hold references to the
 * objects they work on. Each conversion unpacks the request, puts its status into the record
 * before the payload is checked, copies the payload and then resolves object ids to interfaces.
 * For 4199 the client list is checked first, then the tasks of the axes, then the main axis's
 * objects, and last those of each client. A failure comes back as an error result, by which time
 * the record may be partly filled.
 */
#include "axis/valve/valve_requests.h"

#include <cstring>

#include "runtime/component/component_interfaces.h"

namespace {
namespace valve_requests_detail {

template <class I>
I* FindInterface(const RequestContext& context, uint32_t oid, const Guid& iid) {
    if (!context.server) return nullptr;
    void* out = nullptr;
    // A found interface arrives with a reference the caller owns: it is either released by hand,
    // as for the served axis, or adopted by Link.
    if (context.server->GetObjectByOid(oid, iid, &out) < 0) return nullptr;
    return static_cast<I*>(out);
}

template <class... A>
void Warn(const RequestContext& context, const char* format, A... args) {
    // Each format must start with %s, which takes the literal passed ahead of args. Without it the
    // remaining arguments would shift by one and no longer match their format fields.
    if (context.logger) context.logger->Log(kLogTypeWarning, format, "", args...);
}

template <class I>
void Link(const RequestContext& context, ObjectLink<I>& link, uint32_t oid, const Guid& iid) {
    link.ref = InterfaceRef<I>::Adopt(FindInterface<I>(context, oid, iid));
    // The id is kept even when the lookup finds nothing, so a failed link shows only in its null
    // ref, which callers must test.
    link.oid = oid;
}

constexpr const char* kFileRequestNames[] = {"MC_ValveCharacteristicCurve_ReadDataFromFile",
                                             "MC_ValveCharacteristicCurve_WriteDataToFile"};

}  // namespace valve_requests_detail
}  // namespace

ScaledAxisSample ScaledAxisStateSource::Sample(int64_t timeNs, int32_t spaceId) const {
    ScaledAxisSample out{false, kHrNullObject, {}};
    if (!source_) return out;
    const AxisStateSample s = source_->GetStateAtTime(timeNs, spaceId);
    if (!s.ok) {
        out.error = s.error;
        return out;
    }
    out.ok = true;
    out.error = 0;
    // The position is scaled and then shifted; velocity and acceleration are only scaled, since a
    // constant offset does not change them. With scale -1 and offset 10, position 4 and velocity 3
    // become 6 and -3.
    out.sample.position = MakeExtendedPosition(s.position * scale_);
    out.sample.position.Add(offset_);
    out.sample.velocity = s.velocity * scale_;
    out.sample.acceleration = s.acceleration * scale_;
    return out;
}

void BuildClientAxisSet(ValveClientAxisSet& set, const uint32_t* first, const uint32_t* last) {
    set.Reserve(uint64_t(last - first));
    // A repeated id takes one place in the set, so a count below the number of ids reveals a
    // duplicate.
    for (const uint32_t* p = first; p != last; ++p) set.Insert(*p, uint8_t(1));
}

HRESULT ResolveValveAxisLinks(const RequestContext& context, ValveAxisLinks& links, uint32_t axisOid) {
    using namespace valve_requests_detail;
    IServedObject* axis = FindInterface<IServedObject>(context, axisOid, kIidServedObject);
    if (!axis) return kHrValveAxisNotFound;
    uint32_t oids[3] = {};
    const uint32_t pids[3] = {kPidPositionControllerOid, kPidValveCurveOid, kPidActiveEncoderOid};
    // oids[i] belongs to pids[i], and the links below rely on that order. The length is passed by
    // address and is therefore set again on each pass.
    for (int i = 0; i < 3; ++i) {
        uint32_t length = sizeof oids[i];
        const HRESULT hr = axis->GetObjPara(pids[i], &length, &oids[i], 0);
        if (hr < 0) {
            axis->Release();
            return hr;
        }
    }
    axis->Release();
    // Reached only once the three ids are read, so a failed read leaves the links alone. An object
    // that is not found still gives S_OK_ with a null ref; which ones are required is up to the
    // caller.
    Link(context, links.positionController, oids[0], kIidPositionController);
    Link(context, links.curve, oids[1], kIidValveCharacteristicCurve);
    Link(context, links.encoder, oids[2], kIidServedObject);
    return S_OK_;
}

ValveIdentificationView UnpackValveIdentification(const QueuedRequest& request, ValveIdentificationRequest& record) {
    ValveIdentificationView view = UnpackRequest<4199>(request);
    if (!view.Engaged()) return view;
    // The view gives up its feedback and update here, so callers should use only its payload and
    // state afterwards.
    AssignStatusRef(record.status, MakeValveIdentificationStatus(std::move(view.feedback)));
    record.status.slot = 0;
    record.update.last.Reset();
    record.update.reader = std::move(view.update);
    return view;
}

HRESULT ConvertValveIdentification(const RequestContext& context, const QueuedRequest& request,
                                   ValveIdentificationRequest& record) {
    using namespace valve_requests_detail;
    ValveIdentificationView view = UnpackValveIdentification(request, record);
    if (!view.Engaged()) return view.Error();
    ValveIdentificationPayload p;
    // The local copy needs no alignment of the queued bytes, and the values checked below are the
    // very ones used later.
    std::memcpy(static_cast<void*>(&p), view.PayloadBytes(), sizeof p);

    // The count comes from the requester: beyond the array it would read
    // past it, so it is refused before any id is looked at.
    if (p.clientCount > kValveClientSlots) {
        Warn(context,
             "%sMC_ValveCharacterization: ClientAxes array holds at most 10 axis OIDs (number of client axes: %u). "
             "This is not allowed (error ID: 0x%08x)",
             p.clientCount, uint32_t(kHrValveClientsInvalid));
        return kHrValveClientsInvalid;
    }
    const uint32_t n = p.clientCount;
    {
        ValveClientAxisSet set;
        BuildClientAxisSet(set, p.clientAxisOids, p.clientAxisOids + n);
        // Ids 7, 9, 7 give n = 3 but two entries, which is refused. An empty list passes this and
        // the next test, and the client loops then do nothing.
        if (set.Count() < n) {
            Warn(context,
                 "%sMC_ValveCharacterization: ClientAxes array contains duplicate axis OID. This is not allowed "
                 "(error ID: 0x%08x)",
                 uint32_t(kHrValveClientsInvalid));
            return kHrValveClientsInvalid;
        }
        if (set.Contains(p.axisOid)) {
            Warn(context,
                 "%sMC_ValveCharacterization: ClientAxes array contains main axis OID. This is not allowed (error "
                 "ID: 0x%08x)",
                 uint32_t(kHrValveClientsInvalid));
            return kHrValveClientsInvalid;
        }
    }

    // Comparing each client with the main axis is enough to show that the whole set shares one
    // task.
    const AxisTaskLookup mainTask = QueryAxisTaskOid(context, p.axisOid);
    if (mainTask.result < 0) return mainTask.result;
    for (uint32_t i = 0; i < n; ++i) {
        const AxisTaskLookup task = QueryAxisTaskOid(context, p.clientAxisOids[i]);
        if (task.result < 0) return task.result;
        if (task.taskOid != mainTask.taskOid) {
            Warn(context,
                 "%sMC_ValveCharacterization: Main axis and client axis are not in the same task (error ID: 0x%08x)",
                 uint32_t(kHrValveAxisIncomplete));
            return kHrValveAxisIncomplete;
        }
    }

    AxisLookup mainAxis = LookupAxisRef(context, p.axisOid);
    if (mainAxis.result < 0) return mainAxis.result;
    HRESULT hr = ResolveValveAxisLinks(context, record.links, p.axisOid);
    if (hr < 0) return hr;
    // Only the first missing object is reported, in the order controller, curve, encoder. The main
    // axis needs the three of them; for the clients below, the encoder is not tested.
    const char* missing = !record.links.positionController.ref
                              ? "%sMC_ValveCharacterization: Position Controller not found (error ID: 0x%08x)"
                          : !record.links.curve.ref
                              ? "%sMC_ValveCharacterization: Valve Characteristic Curve not found (error ID: 0x%08x)"
                          : !record.links.encoder.ref
                              ? "%sMC_ValveCharacterization: Active position encoder not found (error ID: 0x%08x)"
                              : nullptr;
    if (missing) {
        Warn(context, missing, uint32_t(kHrValveAxisIncomplete));
        return kHrValveAxisIncomplete;
    }

    record.axisOid = p.axisOid;
    record.strategy = p.strategy;
    record.outputStepsize = p.outputStepsize;
    for (int i = 0; i < 3; ++i) record.dynLimit[i] = p.dynLimit[i];
    record.settlingTime = p.settlingTime;
    record.recoveryTime = p.recoveryTime;
    record.minDeltaPosition = p.minDeltaPosition;
    record.positionLimitNegative = p.positionLimitNegative;
    record.positionLimitPositive = p.positionLimitPositive;
    record.outputLimit = p.outputLimit;
    record.raw88 = p.raw88;
    record.raw96 = p.raw96;
    record.u104 = p.b104;
    record.mainAxis = std::move(mainAxis.axis);
    record.owner = context.owner;
    record.clients.Reserve(n);
    // The client records share this one source by pointer. With scale 1.0 it passes velocity and
    // acceleration on unchanged.
    RtSharedPtr<ScaledAxisStateSource> mainState =
        MakeSharedInPlace<ScaledAxisStateSource>(record.mainAxis, 1.0, ExtendedPosition{});

    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t oid = p.clientAxisOids[i];
        RtSharedPtr<AxisGroupPort> clientAxis;
        // Remains the result when the axis offers no IAxisAux, so that case goes through the same
        // test as a failed port call.
        HRESULT clientResult = kHrValveAxisIncomplete;
        if (IAxisAux* aux = FindInterface<IAxisAux>(context, oid, kIidAxisAux)) {
            const int32_t code = aux->GetAxisGroupPort(&clientAxis);
            aux->Release();
            // Codes above 1 are combined with the family bits; 0, 1 and negative codes pass
            // unchanged. The sign of the outcome decides below.
            clientResult = code > 1 ? HRESULT(uint32_t(code) | kMotionResultFamily) : HRESULT(code);
        }
        if (clientResult < 0) {
            Warn(context, "%sMC_ValveCharacterization: Invalid ClientAxis (axis oid: 0x%08x, error ID: 0x%08x).", oid,
                 uint32_t(clientResult));
            return clientResult;
        }
        RtSharedPtr<ValveClientRecord> client = MakeSharedInPlace<ValveClientRecord>();
        hr = ResolveValveAxisLinks(context, client->links, oid);
        if (hr < 0) return hr;
        if (!client->links.positionController.ref) {
            Warn(context,
                 "%sMC_ValveCharacterization: PositionController KyCom object not found (axis oid: 0x%08x, error "
                 "ID: 0x%08x).",
                 oid, uint32_t(kHrInterfaceMissing));
            return kHrInterfaceMissing;
        }
        if (!client->links.curve.ref) {
            Warn(context,
                 "%sMC_ValveCharacterization: ValveCharacteristicCurve KyCom object not found (axis oid: 0x%08x, "
                 "error ID: 0x%08x).",
                 oid, uint32_t(kHrInterfaceMissing));
            return kHrInterfaceMissing;
        }
        client->clientAxisOid = oid;
        client->strategy = record.strategy;
        client->outputStepsize = record.outputStepsize;
        client->minDeltaPosition = record.minDeltaPosition;
        client->positionLimitNegative = record.positionLimitNegative;
        client->positionLimitPositive = record.positionLimitPositive;
        client->mainAxis = record.mainAxis;
        client->mainState = mainState;
        client->owner = context.owner;
        client->raw152 = p.raw152;
        client->u160 = p.u160;
        client->u162 = p.u162;
        // The leading bytes of raw152 are also taken as the lag; memcpy does this without a
        // pointer cast to another type.
        std::memcpy(&client->maximumLag, p.raw152.bytes, sizeof client->maximumLag);
        record.clients.PushBack(ValveClientEntry{std::move(clientAxis), std::move(client)});
    }
    return S_OK_;
}

HRESULT ConvertValveCurveFileAccess(const RequestContext& context, const QueuedRequest& request,
                                    ValveCurveFileRequest& record) {
    using namespace valve_requests_detail;
    auto view = UnpackRequest<4200>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    ValveCurveFilePayload p;
    std::memcpy(static_cast<void*>(&p), view.PayloadBytes(), sizeof p);

    IServedObject* axis = FindInterface<IServedObject>(context, p.axisOid, kIidServedObject);
    if (!axis) return kHrValveAxisNotFound;
    uint32_t curveOid = 0;
    uint32_t length = sizeof curveOid;
    const HRESULT hr = axis->GetObjPara(kPidValveCurveOid, &length, &curveOid, 0);
    // Released before the result is looked at, so both outcomes give the reference back.
    axis->Release();
    if (hr < 0) return hr;

    const int32_t operation = int32_t(p.operation);
    // The range test guards the name table, which has entries for 0 and 1. Another operation is
    // not refused here: it goes on in the record under the name "unknown".
    record.name = RtString(operation == 0 || operation == 1 ? kFileRequestNames[operation] : "unknown");
    record.operation = operation;
    record.curve.ref.Reset();
    Link(context, record.curve, curveOid, kIidValveCharacteristicCurve);
    if (!record.curve.ref) {
        Warn(context, "%s%s: ValveCharacteristicCurve KyCom object not found (error ID: 0x%08x).",
             record.name.CStr(), uint32_t(kHrInterfaceMissing));
        return kHrInterfaceMissing;
    }
    // Bounded by the record: a path without its zero ends there.
    size_t n = 0;
    while (n < kValveFilePathBytes && p.filePath[n] != '\0') ++n;
    // The length is passed because a path that fills the array has no zero. A path that starts
    // with one gives an empty string and is accepted here.
    record.filePath = RtString(p.filePath, n);
    record.owner = context.owner;
    return S_OK_;
}

void DestroyFileAccessContext(ValveCurveFileRequest& record) {
    // Assigning empty objects drops the references and strings now, while the record itself lives
    // on. The operation number stays as it was.
    record.status = StatusRef();
    record.owner = OwnerRef();
    record.filePath = RtString();
    record.curve = ObjectLink<IValveCharacteristicCurve>();
    record.name = RtString();
}
