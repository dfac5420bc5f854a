/*
 * Turns queued axis-style commands into typed request records and hands them to a sink.
 * BuildAxisRequest looks the command type up in a table whose rows point to builders; a builder
 * unpacks or converts the request and ends in AxisBuild::Finish, which dispatches the record or
 * completes its status with the error. Builders that unpack the view themselves may return
 * earlier, while no status exists yet. The file also wraps a looked-up axis as a master, supplying
 * its coupling node and setpoints.
 */
#include "planar/mover/commands/mover_axis_requests.h"

#include <cmath>
#include <cstring>

#include "axis/requests/coupling_converters.h"
#include "axis/requests/request_converters.h"
#include "axis/requests/request_status.h"
#include "axis/valve/valve_requests.h"

namespace {
namespace mover_axis_commands_detail {

constexpr int32_t kErrNoRealPosition = int32_t(0x98118196u);

// Besides NaN and the infinities, exactly 1e300, 1e301, 1e302 and 1e303 are refused. The
// comparison is exact, so another large value such as 2e300 passes.
bool IsRealValue(double v) { return std::isfinite(v) && v != 1e300 && v != 1e301 && v != 1e302 && v != 1e303; }

// The record of a type whose status is all the axis layer reads of it here:
// its kind ends with 0x98118143 at the dispatcher.
template <uint32_t Type, class Record>
HRESULT ConvertStatusOnly(const QueuedRequest& request, Record& record) {
    auto view = UnpackRequest<Type>(request);
    // Without an engaged view there is no feedback to build a status from, so the error is just
    // returned and Finish finds no status to complete.
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    return S_OK_;
}

// What a builder is handed: the request, where its checks look objects up
// and log, and the dispatch of the finished record.
struct AxisBuild {
    // The members are references to the caller's objects, valid for the duration of one
    // BuildAxisRequest call.
    const QueuedRequest& request;
    const RequestContext& context;
    IAxisRequestSink& sink;

    HRESULT Finish(HRESULT converted, AxisCommandRequest& record, StatusRef& status) const {
        // A failed conversion skips the sink. Either kind of failure completes the status if one
        // was made, so a builder must not complete it itself. `status` refers to a field inside
        // `record`, which the sink may have changed by the time it is tested.
        HRESULT hr = converted < 0 ? converted : sink.Dispatch(record);
        if (hr < 0 && status.status) status.status->Complete(hr, status.slot);
        return hr;
    }
};

// The records a converter fills alone, or with the lookups and messages of
// the check context.
template <class Record, HRESULT (*Convert)(const QueuedRequest&, Record&)>
HRESULT Plain(const AxisBuild& b) {
    // The record lives on this stack frame, so the sink has to take over what it needs before
    // Dispatch returns.
    Record r;
    return b.Finish(Convert(b.request, r), r, r.status);
}
template <class Record, HRESULT (*Convert)(const RequestContext&, const QueuedRequest&, Record&)>
HRESULT WithContext(const AxisBuild& b) {
    Record r;
    return b.Finish(Convert(b.context, b.request, r), r, r.status);
}

// A non-zero object id must name a legacy NC axis.
HRESULT CheckLegacyAxis(const RequestContext& context, uint32_t oid, ObjectLink<IComponentBase>* link = nullptr) {
    // Id 0 means no axis was named: it is accepted and `link` stays as it was.
    if (oid == 0) return S_OK_;
    void* out = nullptr;
    if (!context.server || context.server->GetObjectByOid(oid, kIidNcAxisByNumber, &out) < 0 || !out)
        return kHrInterfaceMissing;
    auto* axis = static_cast<INcAxisByNumber*>(out);
    if (!link) {
        // Here the lookup was just an existence check, so the reference it obtained is given back.
        axis->Release();
        return S_OK_;
    }
    // The link takes over the lookup's reference, which is why this path has no Release.
    link->ref = InterfaceRef<IComponentBase>::Adopt(axis);
    link->oid = oid;
    return S_OK_;
}

HRESULT Request179(const AxisBuild& b) {
    Request179Record r;
    HRESULT hr = ConvertStatusOnly<179>(b.request, r);
    if (hr >= 0) {
        // The fields are copied bytewise from offset 8 of the command data; `b16` is at offset 8 +
        // 16 = 24. The read must stay behind the successful unpacking, which checks the command's
        // size.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(b.request.command->GetCommandData()) + 8;
        std::memcpy(&r.head, p, sizeof r.head);
        r.b16 = p[16];
    }
    return b.Finish(hr, r, r.status);
}
// Mode 2 sets the position: it must be a real one.
HRESULT SetHomingState(const AxisBuild& b) {
    SetHomingStateRequest r;
    HRESULT hr = ConvertStatusOnly<180>(b.request, r);
    if (hr >= 0) {
        const uint8_t* record = reinterpret_cast<const uint8_t*>(b.request.command->GetCommandData());
        std::memcpy(&r.position, record + 8, 8);
        // The mode is put together low byte first: bytes 2 and 0 give mode 2. Other modes skip the
        // position check, so their position may be any value.
        r.mode = uint16_t(record[16] | record[17] << 8);
        if (r.mode == 2 && !IsRealValue(r.position)) hr = kErrNoRealPosition;
    }
    return b.Finish(hr, r, r.status);
}
HRESULT Immediate(const AxisBuild& b) {
    // The command data can be read without a null check because BuildAxisRequest has already
    // matched its type. That type also picks the record's kind, as both table rows share this
    // builder.
    const bool is193 = b.request.command->GetCommandData()->type == 193;
    ImmediateRequest r(is193 ? kAxisCommandImmediate193 : kAxisCommandImmediate192);
    return b.Finish(ConvertImmediateRequest(b.context, b.request, r), r, r.status);
}
HRESULT Bodeplot(const AxisBuild& b) {
    BodeplotRequest r;
    BodeplotView view = UnpackBodeplot(b.request, r);
    // The two payload bytes exist only in an engaged view; otherwise the view's error goes through
    // Finish.
    if (view.Engaged()) std::memcpy(&r.u0, view.PayloadBytes(), 2);
    return b.Finish(view.Engaged() ? S_OK_ : view.Error(), r, r.status);
}

// MC_CamIn, MC_CamAdd, MC_CamExchange: the exchange's object at offset 96
// must be a legacy NC axis before the cam check runs.
template <uint32_t Type>
HRESULT CamWithMaster(const AxisBuild& b) {
    // Any `Type` other than 4182 and 4183 is treated as the exchange, so a further cam type needs
    // its own case here and in the name below.
    constexpr int32_t kind = Type == 4182 ? kAxisCommandCamIn : Type == 4183 ? kAxisCommandCamAdd : kAxisCommandCamExchange;
    constexpr const char* name = Type == 4182 ? "MC_CamIn" : Type == 4183 ? "MC_CamAdd" : "MC_CamExchange";
    CamWithMasterRequest r(kind);
    auto view = UnpackRequest<Type>(b.request);
    // A direct return is enough here because no status exists yet; after the next line failures
    // have to go through Finish.
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.common.status, MakeCouplingStatus(std::move(view.feedback)));
    HRESULT hr = S_OK_;
    CamWithMasterPayload cam;
    // The exchange payload wraps the common cam payload together with the extra object id, while
    // the other two types deliver the cam payload directly. The branch is resolved at compile time
    // because the payload types differ.
    if constexpr (Type == 4188) {
        const CamExchangePayload p = view.Payload();
        uint32_t oid = 0;
        std::memcpy(&oid, p.raw88.bytes, 4);
        hr = CheckLegacyAxis(b.context, oid);
        cam = p.cam;
    } else {
        cam = view.Payload();
    }
    // A refused axis skips the cam check, yet Finish still runs and reports the error in the
    // status.
    if (hr >= 0) hr = ConvertCamWithMaster(b.context, cam, r, name);
    return b.Finish(hr, r, r.common.status);
}

// MC_CamScaling and MC_CamRemove: the object at offset 40 is the legacy
// axis the activation refers to.
template <uint32_t Type, class Record>
HRESULT CamActivation(const AxisBuild& b) {
    Record r;
    auto view = UnpackRequest<Type>(b.request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.common.status, MakeCouplingStatus(std::move(view.feedback)));
    const auto p = view.Payload();
    // The axis found is linked into the record, so its reference is held while the record exists.
    // Id 0 passes and leaves the link unset.
    HRESULT hr = CheckLegacyAxis(b.context, p.camTableOid32, &r.camTable32);
    if (hr >= 0) hr = ConvertCamCommon(b.context, p.common, r.common);
    // Type 4189 has three groups to carry over; the test is made at compile time because the
    // remove record need not have such a field.
    if constexpr (Type == 4189) {
        for (int i = 0; i < 3; ++i) r.groups[i] = p.groups[i];
    }
    return b.Finish(hr, r, r.common.status);
}

// One row ties a command type to its builder. Adding a row makes the type both recognised and
// buildable, since both lookups scan the same table. Several types may share a builder, as 4232,
// 4256 and 4258 do.
struct AxisTypeRow {
    uint32_t type;
    HRESULT (*build)(const AxisBuild&);
};

// MoveJog is not among them: it has no request record on a mover.
constexpr AxisTypeRow kAxisTypes[] = {
    {173, &Plain<ReversingSequenceRequest, &ConvertReversingSequence>},
    {174, &Plain<WaitStableRequest, &ConvertWaitStable>},
    {176, &Plain<Request176Record, &ConvertRequest176>},
    {179, &Request179},
    {180, &SetHomingState},
    {183, &WithContext<HomeRequest, &ConvertHome>},
    {192, &Immediate},
    {193, &Immediate},
    {4110, &Plain<StopRequest, &ConvertStop>},
    {4111, &Plain<MoveVelocityRequest, &ConvertMoveVelocity>},
    {4115, &Plain<ResetRequest, &ConvertResetRequest>},
    {4121, &Plain<SetPositionRequest, &ConvertStatusOnly<4121, SetPositionRequest>>},
    {4178, &Plain<LoadControlRequest, &ConvertLoadControl>},
    {4182, &CamWithMaster<4182>},
    {4183, &CamWithMaster<4183>},
    {4188, &CamWithMaster<4188>},
    {4189, &CamActivation<4189, CamScalingRequest>},
    {4190, &CamActivation<4190, CamRemoveRequest>},
    {4193, &WithContext<PhasingRequest, &ConvertPhasing>},
    {4199, &WithContext<ValveIdentificationRequest, &ConvertValveIdentification>},
    {4200, &WithContext<ValveCurveFileRequest, &ConvertValveCurveFileAccess>},
    {4221, &Plain<LimitMotionRequest, &ConvertLimitMotion>},
    {4230, &Bodeplot},
    {4231, &Plain<DwellTimeRequest, &ConvertDwellTime>},
    {4232, &Plain<PositionMoveRequest, &ConvertPositionMove>},
    {4243, &WithContext<GearInPosRequest, &ConvertGearInPos>},
    {4244, &Plain<HaltRequest, &ConvertHalt>},
    {4248, &WithContext<GearInRequest, &ConvertGearIn>},
    {4256, &Plain<PositionMoveRequest, &ConvertPositionMove>},
    {4258, &Plain<PositionMoveRequest, &ConvertPositionMove>},
    {4260, &Plain<ExternalSetpointRequest, &ConvertExternalSetpoint>},
};

// The master of GearInPosOnTrack: the resolved axis's coupling node and its
// setpoint at a time.
class ResolvedMasterAxis final : public IMasterAxis {
public:
    // The axis reference is moved in and held, so the axis stays alive as long as the master does.
    explicit ResolvedMasterAxis(RtSharedPtr<AxisObject> axis) : axis_(static_cast<RtSharedPtr<AxisObject>&&>(axis)) {}
    RtSharedPtr<CouplingNode> Node() const override { return axis_->GetCouplingNode(); }
    int32_t SetpointAt(int64_t t, MotionState1D& out) override {
        const AxisStateSample s = axis_->GetStateAtTime(t, 0);
        // A failed sample may carry an error that is not negative; it is replaced so that the
        // caller cannot take the failure for success. `out` is left unchanged in that case.
        if (!s.ok) return s.error < 0 ? s.error : kHrMasterAxisInvalid;
        // The values are listed as velocity, acceleration, position; this has to match the field
        // order of MotionState1D.
        out = {s.velocity, s.acceleration, s.position};
        return 0;
    }

private:
    RtSharedPtr<AxisObject> axis_;
};

}  // namespace mover_axis_commands_detail
}  // namespace

using namespace mover_axis_commands_detail;

bool IsMoverAxisCommandType(uint32_t type) {
    for (const AxisTypeRow& row : kAxisTypes)
        if (row.type == type) return true;
    return false;
}

int32_t BuildAxisRequest(const McCommandRequest& request, IObjectServer* server, McLogger* logger,
                         IAxisRequestSink& sink) {
    // A request without a command or data matches no row and ends as not supported.
    const McCommandHeader* data = request.command ? request.command->GetCommandData() : nullptr;
    for (const AxisTypeRow& row : kAxisTypes) {
        if (!data || row.type != data->type) continue;
        RequestContext context;
        context.server = server;
        context.logger = logger;
        // The first matching row decides, so a second row with the same type would have no effect.
        // The context is local and must outlive the build, which it does because the builder runs
        // to its end here.
        return row.build(AxisBuild{request, context, sink});
    }
    return kHrCommandNotSupported;
}

int32_t ResolveMasterAxisOf(IObjectServer* server, uint32_t oid, RtSharedPtr<IMasterAxis>& out) {
    // The logger is left at the context's default, as this lookup has none to pass on.
    RequestContext context;
    context.server = server;
    AxisLookup found = LookupAxisRef(context, oid);
    if (found.result < 0) return found.result;
    // `out` is replaced only after a successful lookup; on failure the caller keeps its previous
    // master.
    out = RtSharedPtr<IMasterAxis>(MakeSharedInPlace<ResolvedMasterAxis>(static_cast<RtSharedPtr<AxisObject>&&>(found.axis)));
    return 0;
}
