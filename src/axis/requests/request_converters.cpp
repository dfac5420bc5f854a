/*
 * Turns queued requests into typed command records. Each converter unpacks the request under a
 * type number fixed at compile time; a view that is not engaged yields its error before the record
 * is touched. Otherwise the view's feedback is moved into a status kept in the record, the update
 * reader follows where the record has a place for it, and the payload is copied. Feedback and
 * reader are moved, so a view can give them up once. ConvertObjectLink is the only converter that
 * can still fail after its status is stored.
 */
#include "axis/requests/request_converters.h"

#include <cstring>
#include <utility>

#include "runtime/commands/command_interfaces.h"

namespace {
namespace request_converters_detail {

// In decimal these are 4232, 4256 and 4258. ConvertMoveAbsoluteCA and ConvertMoveRelativeCA unpack
// the neighbouring 4233 and 4257, so a slip of one selects a different payload layout.
constexpr uint32_t kTypeMoveAbsolute = 0x1088;
constexpr uint32_t kTypeMoveRelative = 0x10A0;
constexpr uint32_t kTypeMoveModulo = 0x10A2;
constexpr uint32_t kTypeImmediate193 = 193;

// Shared path for requests that need just a status and a payload. Fill runs at most once, before
// this function returns, so the callers' lambdas may capture the record by reference. On an
// unpacking error it is not called and the status stays as it was.
template <uint32_t Type, class Fill>
HRESULT ConvertPlain(const QueuedRequest& request, StatusRef& status, Fill&& fill) {
    auto view = UnpackRequest<Type>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(status, ConstructRequestStatus(std::move(view.feedback)));
    fill(view.Payload());
    return S_OK_;
}

}  // namespace request_converters_detail
}  // namespace

HRESULT ConvertPositionMove(const QueuedRequest& request, PositionMoveRequest& record) {
    using namespace request_converters_detail;
    const McCommandHeader* head = request.command ? request.command->GetCommandData() : nullptr;
    // A missing command or header becomes type 0, which matches no case and ends in the default
    // answer. The record then has no new status through which to report.
    const uint32_t type = head ? head->type : 0;
    // UnpackRequest takes its type as a template argument, so the runtime value has to be mapped
    // to a constant here. All three cases fill the same record; the target setter and blockName
    // keep them apart afterwards.
    switch (type) {
        case kTypeMoveAbsolute:
            return ConvertPlain<kTypeMoveAbsolute>(request, record.status, [&](const MoveAbsolutePayload& p) {
                record.target.SetAbsolute(p.targetPosition);
                record.dynLimit = p.dynLimit;
                record.bufferMode = p.bufferMode;
                record.blockName = "MC_MoveAbsolute";
            });
        case kTypeMoveRelative:
            return ConvertPlain<kTypeMoveRelative>(request, record.status, [&](const MoveRelativePayload& p) {
                record.target.SetDistance(p.positionDistance);
                record.dynLimit = p.dynLimit;
                record.bufferMode = p.bufferMode;
                record.blockName = "MC_MoveRelative";
            });
        case kTypeMoveModulo:
            return ConvertPlain<kTypeMoveModulo>(request, record.status, [&](const MoveModuloPayload& p) {
                record.target.SetModulo(ModuloTarget{p.targetPosition, p.additionalTurns, p.direction});
                record.dynLimit = p.dynLimit;
                record.bufferMode = p.bufferMode;
                record.blockName = "MC_MoveModulo";
            });
        default: return kHrCommandNotSupported;
    }
}

HRESULT ConvertMoveAbsoluteCA(const QueuedRequest& request, MoveAbsoluteCaRequest& record) {
    auto view = UnpackRequest<4233>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    // Drops any value remembered from an earlier use of the record, so that it cannot be taken for
    // one delivered by the new reader.
    record.update.last.Reset();
    record.update.reader = std::move(view.update);
    const MoveAbsoluteCaPayload p = view.Payload();
    record.targetPosition = p.targetPosition;
    record.dynLimit = p.dynLimit;
    record.bufferMode = p.bufferMode;
    record.u48 = p.u48;
    record.u52 = p.u52;
    record.u56 = p.u56;
    record.u60 = p.u60;
    record.group64 = p.group64;
    return S_OK_;
}

HRESULT ConvertMoveRelativeCA(const QueuedRequest& request, MoveRelativeCaRequest& record) {
    auto view = UnpackRequest<4257>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    record.update.last.Reset();
    record.update.reader = std::move(view.update);
    const MoveRelativeCaPayload p = view.Payload();
    record.distance = p.distance;
    record.dynLimit = p.dynLimit;
    record.bufferMode = p.bufferMode;
    record.u48 = p.u48;
    record.u52 = p.u52;
    record.group56 = p.group56;
    return S_OK_;
}

HRESULT ConvertStop(const QueuedRequest& request, StopRequest& record) {
    auto view = UnpackRequest<4110>(request);
    if (!view.Engaged()) return view.Error();
    // Read ahead of the status, unlike in the other converters. Nothing between here and the
    // return can fail, so the record is still filled completely or not at all.
    record.dynLimit = view.Payload().dynLimit;
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    // The stop record holds its reader through a shared object, where the CA moves store the
    // reader itself next to its last value.
    record.update = MakeSharedUpdateReader(std::move(view.update));
    return S_OK_;
}

namespace {
namespace request_converters_jog_detail {

// The jog word from the requester's channel: high byte set for a fresh
// value, the value in the low byte. The channel never expires: the command
// holds its requester.
class JogChannel final : public JogSignal {
public:
    explicit JogChannel(UpdateReader<uint8_t> reader) : reader_(std::move(reader)) {}
    bool Expired() override { return false; }
    uint16_t ReadWord() override {
        const RtOptional<uint8_t> v = reader_();
        // A fresh 1 reads as 0x101 and a fresh 0 as 0x100, while no new value reads as 0. The
        // marker bit is what separates "let go" from "nothing arrived".
        return v.Engaged() ? uint16_t(0x100 | v.Value()) : uint16_t(0);
    }

private:
    UpdateReader<uint8_t> reader_;
};

}  // namespace request_converters_jog_detail
}  // namespace

HRESULT ConvertMoveJog(const QueuedRequest& request, MoveJogRequest& record) {
    auto view = UnpackRequest<4263>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    const MoveJogPayload p = view.Payload();
    record.targetVelocity = p.targetVelocity;
    record.dynLimit = p.dynLimit;
    record.bufferMode = p.bufferMode;
    record.timeoutDuration = p.timeoutDuration;
    // Same encoding as ReadWord: 0x100 for fresh plus 1 for held, so the first evaluation needs no
    // value from the channel.
    record.initialJogWord = 0x101;
    record.jogSignal = MakeShared<request_converters_jog_detail::JogChannel>(std::move(view.update));
    return S_OK_;
}

HRESULT ConvertResetRequest(const QueuedRequest& request, ResetRequest& record) {
    // The lambda ignores its argument, but the parameter type must still accept what the view
    // returns as payload for 4115.
    return request_converters_detail::ConvertPlain<4115>(request, record.status, [](const RawPayload<8>&) {});
}

HRESULT ConvertObjectLink(const RequestContext& context, const QueuedRequest& request, ObjectLinkRequest& record) {
    auto view = UnpackRequest<4149>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    const ObjectLinkPayload p = view.Payload();
    record.u0 = p.u0;
    IServedObject* object = nullptr;
    // Id 0 skips the lookup and succeeds with an empty link. A non-zero id without a server skips
    // it too, but is then answered as not found.
    if (p.objectId != 0 && context.server) {
        void* out = nullptr;
        // The pointer is used only on a non-negative result; after a failure object stays null
        // whatever was written to out. The cast relies on kIidServedObject being the interface
        // asked for.
        if (context.server->GetObjectByOid(p.objectId, kIidServedObject, &out) >= 0)
            object = static_cast<IServedObject*>(out);
    }
    // Adopt takes over the reference obtained by the lookup; no extra one is added here, so none
    // must be released here either.
    record.link.ref = InterfaceRef<IServedObject>::Adopt(object);
    record.link.oid = p.objectId;
    // Tested last on purpose of order: the status and the id are already in the record, so the
    // caller can report the failure through them.
    if (p.objectId != 0 && !object) return kHrObjectLinkNotFound;
    return S_OK_;
}

HRESULT ConvertHome(const RequestContext& context, const QueuedRequest& request, HomeRequest& record) {
    auto view = UnpackRequest<183>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    record.position = view.Payload().position;
    // The owner comes from the context, not from the request, so the caller must have set it
    // before converting.
    record.owner = context.owner;
    return S_OK_;
}

HRESULT ConvertRequest176(const QueuedRequest& request, Request176Record& record) {
    auto view = UnpackRequest<176>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, MakeStatus176(std::move(view.feedback)));
    const Request176Payload p = view.Payload();
    record.head = p.head;
    // The count is fixed at six, so both arrays must keep at least that many groups.
    for (int i = 0; i < 6; ++i) record.groups[i] = p.groups[i];
    record.f112 = p.f112;
    // Writes through the status stored above, so it cannot move ahead of AssignStatusRef.
    SetExtendedFeedback(*record.status.status, ExtendedFeedback176{0, kNoValueMarker, 0.0, 0, 0});
    return S_OK_;
}

HRESULT ConvertImmediateRequest(const RequestContext& context, const QueuedRequest& request,
                                ImmediateRequest& record) {
    const McCommandHeader* head = request.command ? request.command->GetCommandData() : nullptr;
    // Anything but 193 goes through the 192 instance, which refuses a
    // foreign type.
    auto fill = [&](auto&& view) -> HRESULT {
        // The views of 192 and 193 are different types; the generic parameter lets one body serve
        // both, which requires their payloads to convert to ImmediatePayload.
        if (!view.Engaged()) return view.Error();
        AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
        const ImmediatePayload p = view.Payload();
        record.u0 = p.u0;
        record.b2 = p.b2;
        record.raw8 = p.raw8;
        record.u16 = p.u16;
        record.owner = context.owner;
        // Comes after the fields are filled, so the request is not reported as active while its
        // record is still incomplete.
        record.status.status->SetState(kCommandActive, 0, 0);
        return S_OK_;
    };
    // A null header also falls through to the 192 instance, whose unpacking supplies the result.
    if (head && head->type == request_converters_detail::kTypeImmediate193) return fill(UnpackRequest<193>(request));
    return fill(UnpackRequest<192>(request));
}

HRESULT ConvertLimitMotion(const QueuedRequest& request, LimitMotionRequest& record) {
    auto view = UnpackRequest<4221>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, MakeLimitMotionStatus(std::move(view.feedback)));
    record.update.last.Reset();
    record.update.reader = std::move(view.update);
    const LimitMotionPayload p = view.Payload();
    record.b0 = p.b0;
    for (int i = 0; i < 6; ++i) record.values[i] = p.values[i];
    return S_OK_;
}

BodeplotView UnpackBodeplot(const QueuedRequest& request, BodeplotRequest& record) {
    BodeplotView view = UnpackRequest<4230>(request);
    if (!view.Engaged()) return view;
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    record.update.last.Reset();
    record.update.reader = std::move(view.update);
    // Feedback and reader have already been moved out, so the caller should take only the payload
    // from this view.
    return view;
}

// Raw payloads are copied out: the record need not be aligned for them.
HRESULT ConvertHalt(const QueuedRequest& request, HaltRequest& record) {
    auto view = UnpackRequest<4244>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
    HaltPayload p;
    // Copies the bytes into a local of the proper type first; the fields are then assigned one by
    // one, independent of the record's own layout.
    std::memcpy(&p, view.PayloadBytes(), sizeof p);
    record.dynLimit = p.dynLimit;
    record.bufferMode = p.bufferMode;
    return S_OK_;
}

HRESULT ConvertMoveVelocity(const QueuedRequest& request, MoveVelocityRequest& record) {
    auto view = UnpackRequest<4111>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(record.status, MakeVelocityStatus(std::move(view.feedback)));
    MoveVelocityPayload p;
    std::memcpy(&p, view.PayloadBytes(), sizeof p);
    record.targetVelocity = p.targetVelocity;
    record.dynLimit = p.dynLimit;
    record.bufferMode = p.bufferMode;
    return S_OK_;
}

HRESULT ConvertReversingSequence(const QueuedRequest& request, ReversingSequenceRequest& r) {
    auto view = UnpackRequest<173>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, ConstructRequestStatus(std::move(view.feedback)));
    // Two equal halves of 48 bytes: position at 0, limits at 8, idle time at 40, then the same at
    // 48, 56 and 88. The last read ends at byte 96.
    const uint8_t* p = view.PayloadBytes();
    std::memcpy(&r.workTargetPosition, p, 8);
    std::memcpy(&r.workDynLimit, p + 8, 32);
    std::memcpy(&r.idleTimeInWork, p + 40, 8);
    std::memcpy(&r.baseTargetPosition, p + 48, 8);
    std::memcpy(&r.baseDynLimit, p + 56, 32);
    std::memcpy(&r.idleTimeInBase, p + 88, 8);
    return S_OK_;
}

HRESULT ConvertDwellTime(const QueuedRequest& request, DwellTimeRequest& r) {
    auto view = UnpackRequest<4231>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, ConstructRequestStatus(std::move(view.feedback)));
    std::memcpy(&r.f0, view.PayloadBytes(), 8);
    std::memcpy(&r.u8, view.PayloadBytes() + 8, 2);
    return S_OK_;
}

HRESULT ConvertWaitStable(const QueuedRequest& request, WaitStableRequest& r) {
    auto view = UnpackRequest<174>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, MakeWaitStableStatus(std::move(view.feedback)));
    // The size of the record's array decides how many payload bytes are read, so enlarging it
    // would read further into the payload. It must remain an array, since sizeof a pointer would
    // copy too little.
    std::memcpy(r.values, view.PayloadBytes(), sizeof r.values);
    return S_OK_;
}

HRESULT ConvertLoadControl(const QueuedRequest& request, LoadControlRequest& r) {
    auto view = UnpackRequest<4178>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, MakeLoadControlStatus(std::move(view.feedback)));
    const uint8_t* p = view.PayloadBytes();
    std::memcpy(&r.f0, p, 8);
    std::memcpy(&r.f8, p + 8, 8);
    std::memcpy(&r.u16, p + 16, 2);
    // The two-byte field ends at 18 and this one starts at 24; bytes 18 to 23 are skipped.
    std::memcpy(&r.f24, p + 24, 8);
    return S_OK_;
}

// The source is the requester's object in this process, passed by address.
HRESULT ConvertExternalSetpoint(const QueuedRequest& request, ExternalSetpointRequest& r) {
    auto view = UnpackRequest<4260>(request);
    if (!view.Engaged()) return view.Error();
    AssignStatusRef(r.status, ConstructRequestStatus(std::move(view.feedback)));
    const uint8_t* p = view.PayloadBytes();
    // Stored as plain bytes without interpretation. The copy takes no reference on anything the
    // bytes may point to.
    std::memcpy(r.raw0.bytes, p, 8);
    r.b8 = p[8];
    r.b9 = p[9];
    std::memcpy(&r.u10, p + 10, 2);
    // Bytes 12 to 15 are passed over, as the previous field ends at 12.
    std::memcpy(r.raw16.bytes, p + 16, 8);
    return S_OK_;
}
