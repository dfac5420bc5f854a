// Unpacking a requester's command: check its request type, record size and
// channels, and take out a typed view of the payload with the callables
// through which the running command reports back (FeedbackWriter) and reads
// what the requester changes while it runs (UpdateReader).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "axis/requests/request_payloads.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/containers/rt_optional.h"

using QueuedRequest = McCommandRequest;

inline constexpr HRESULT kHrRequestWrongType = Hr(0x98118F34u);
inline constexpr HRESULT kHrRequestWrongSize = Hr(0x98118FE3u);
inline constexpr HRESULT kHrRequestWrongChannel = kHrWrongSize;

enum FeedbackKind : uint32_t {
    kFeedbackNone = 0,
    kFeedbackStatus = 1,
    kFeedbackCoupling = 0x102,
    kFeedbackVelocity = 0x103,
    kFeedbackLoadControl = 0x104,
    kFeedbackLimitMotion = 0x105,
    kFeedbackWaitStable = 0x106,
    kFeedback176 = 0x107,
    kFeedbackValveIdentification = 0x108,
    kFeedbackPhasing = 0x109,
};

// The feedback record of a kind, state and error id included; 0 for none
// and for kinds outside the table.
constexpr uint32_t FeedbackRecordSize(uint32_t kind) {
    switch (kind) {
        case kFeedbackStatus: return 8;
        case kFeedbackCoupling:
        case kFeedbackVelocity:
        case kFeedbackLoadControl:
        case kFeedbackLimitMotion:
        case kFeedbackWaitStable:
        case kFeedbackValveIdentification: return 12;
        case kFeedback176: return 48;
        case kFeedbackPhasing: return 16;
        default: return 0;
    }
}

enum UpdateKind : uint32_t {
    kUpdateNone = 0,
    kUpdateStop = 1,
    kUpdatePosition = 2,
    kUpdateValve = 3,
    kUpdateLimitMotion = 4,
    kUpdateBodeplot = 5,
    kUpdateJog = 6,
};

// What a reader of an update kind yields.
template <uint32_t Kind>
struct UpdateValueOf {
    using Type = void;
};
template <>
struct UpdateValueOf<kUpdateStop> {
    using Type = Raw8;
};
template <>
struct UpdateValueOf<kUpdatePosition> {
    using Type = double;
};
template <>
struct UpdateValueOf<kUpdateValve> {
    using Type = Raw8;
};
template <>
struct UpdateValueOf<kUpdateLimitMotion> {
    using Type = Raw16;
};
template <>
struct UpdateValueOf<kUpdateBodeplot> {
    using Type = uint8_t;
};
// The jog button: 1 while it is held.
template <>
struct UpdateValueOf<kUpdateJog> {
    using Type = uint8_t;
};

// Holds one reference on the command; copies add one, moves hand it on.
class CommandRef {
public:
    CommandRef() = default;
    // Adds a reference.
    explicit CommandRef(IMcCommand* command) : command_(command) {
        if (command_) command_->AddRef();
    }
    CommandRef(const CommandRef& other) : CommandRef(other.command_) {}
    CommandRef(CommandRef&& other) noexcept : command_(std::exchange(other.command_, nullptr)) {}
    CommandRef& operator=(const CommandRef& other) {
        if (other.command_) other.command_->AddRef();
        Reset();
        command_ = other.command_;
        return *this;
    }
    CommandRef& operator=(CommandRef&& other) noexcept {
        if (&other != this) {
            Reset();
            command_ = std::exchange(other.command_, nullptr);
        }
        return *this;
    }
    ~CommandRef() { Reset(); }

    void Reset() {
        if (IMcCommand* c = std::exchange(command_, nullptr)) c->Release();
    }
    IMcCommand* Get() const { return command_; }
    explicit operator bool() const { return command_ != nullptr; }

private:
    IMcCommand* command_ = nullptr;
};

// Writes a status record of a fixed size into the requester's feedback
// channel; a write the command refuses is ignored.
class FeedbackWriter {
public:
    FeedbackWriter() = default;
    FeedbackWriter(IMcCommand* command, uint32_t tag, uint32_t size) : command_(command), tag_(tag), size_(size) {}

    explicit operator bool() const { return bool(command_); }
    void operator()(const void* record) const {
        if (!command_) return;
        HRESULT code = S_OK_;
        command_.Get()->CommandWriteFeedback(&code, record, size_);
    }
    uint32_t Size() const { return size_; }
    uint32_t Tag() const { return tag_; }

private:
    CommandRef command_;
    uint32_t tag_ = 0;
    uint32_t size_ = 0;
};

// Reads the requester's newest update: a value only when the read succeeded
// and the requester wrote since the previous read. Never blocks.
template <class T>
class UpdateReader {
public:
    UpdateReader() = default;
    UpdateReader(IMcCommand* command, uint32_t tag) : command_(command), tag_(tag) {}

    explicit operator bool() const { return bool(command_); }
    RtOptional<T> operator()() const {
        RtOptional<T> result;
        if (!command_) return result;
        T value{};
        HRESULT code = S_OK_;
        bool changed = false;
        command_.Get()->ReadUpdate(&code, &changed, &value, sizeof(T));
        if (code >= 0 && changed) result.Emplace(value);
        return result;
    }
    uint32_t Tag() const { return tag_; }

private:
    CommandRef command_;
    uint32_t tag_ = 0;
};

// The unpacked view of a request without update channel. It owns a command
// reference and the writer; the payload is borrowed from the command.
template <class P>
class OptionalRequest {
public:
    explicit OptionalRequest(HRESULT error) : error_(error) {}
    OptionalRequest(IMcCommand* command, uint32_t tag, uint32_t writerSize)
        : engaged_(true),
          payload_(reinterpret_cast<const uint8_t*>(command->GetCommandData()) + sizeof(McCommandHeader)),
          command_(command),
          tag_(tag) {
        if (writerSize) feedback = FeedbackWriter(command, tag, writerSize);
    }
    OptionalRequest(OptionalRequest&& other) noexcept
        : feedback(std::move(other.feedback)),
          engaged_(other.engaged_),
          error_(other.error_),
          payload_(other.payload_),
          command_(std::move(other.command_)),
          tag_(other.tag_) {}
    OptionalRequest(const OptionalRequest&) = delete;
    OptionalRequest& operator=(const OptionalRequest&) = delete;
    // The writer goes first, then the command reference.
    ~OptionalRequest() { feedback = FeedbackWriter(); }

    bool Engaged() const { return engaged_; }
    HRESULT Error() const { return error_; }
    // The payload as the requester wrote it; copied out, because a record
    // need not be aligned for its fields.
    P Payload() const {
        P p;
        std::memcpy(static_cast<void*>(&p), payload_, sizeof(P));
        return p;
    }
    const uint8_t* PayloadBytes() const { return payload_; }
    IMcCommand* Command() const { return command_.Get(); }
    uint32_t Tag() const { return tag_; }

    FeedbackWriter feedback;

private:
    bool engaged_ = false;
    HRESULT error_ = S_OK_;
    const uint8_t* payload_ = nullptr;
    CommandRef command_;
    uint32_t tag_ = 0;
};

// A view with update channel: the reader goes before the writer and the
// command reference.
template <class P, class T>
class CheckedRequest : public OptionalRequest<P> {
public:
    explicit CheckedRequest(HRESULT error) : OptionalRequest<P>(error) {}
    CheckedRequest(IMcCommand* command, uint32_t tag, uint32_t writerSize)
        : OptionalRequest<P>(command, tag, writerSize), update(command, tag) {}
    CheckedRequest(CheckedRequest&& other) noexcept
        : OptionalRequest<P>(std::move(other)), update(std::move(other.update)) {}

    UpdateReader<T> update;
};

// The envelope tests in their order: type, size, feedback kind, update kind.
HRESULT CheckRequestEnvelope(IMcCommand* command, uint32_t type, uint32_t size, uint32_t feedbackKind,
                             uint32_t updateKind);

// One row of the request types this layer and its callers accept.
struct RequestTypeRow {
    uint32_t type;
    const char* name;
    uint32_t size;
    uint32_t feedbackKind;
    uint32_t updateKind;
};

inline constexpr RequestTypeRow kRequestTypeRows[] = {
    {173, "ReversingSequence", 104, 1, 0},
    {174, "MC_WaitForStableActualPosition", 32, 0x106, 0},
    {176, "request 176", 128, 0x107, 0},
    {179, "request 179", 32, 1, 0},
    {180, "SetHomingState", 24, 1, 0},
    {183, "Home", 16, 1, 0},
    {192, "request 192", 32, 1, 0},
    {193, "request 193", 32, 1, 0},
    {4105, "MC_HaltCA", 72, 1, 0},
    {4110, "Stop", 40, 1, 1},
    {4111, "MoveVelocity", 56, 0x103, 0},
    {4115, "Reset", 16, 1, 0},
    {4121, "SetPosition", 32, 1, 0},
    {4149, "request 4149", 16, 1, 0},
    {4178, "MC_LoadControl", 40, 0x104, 0},
    {4182, "MC_CamIn", 96, 0x102, 0},
    {4183, "MC_CamAdd", 96, 0x102, 0},
    {4188, "MC_CamExchange", 104, 0x102, 0},
    {4189, "MC_CamScaling", 96, 0x102, 0},
    {4190, "MC_CamRemove", 48, 0x102, 0},
    {4193, "MC_Phasing", 64, 0x109, 0},
    {4199, "ValveIdentification", 176, 0x108, 3},
    {4200, "ValveCurveFileAccess", 280, 1, 0},
    {4209, "TriggerError", 16, 0, 0},
    {4221, "MC_LimitMotion", 72, 0x105, 4},
    {4230, "Bodeplot", 16, 1, 5},
    {4231, "MC_DwellTime", 24, 1, 0},
    {4232, "MoveAbsolute", 56, 1, 0},
    {4233, "MC_MoveAbsoluteCA", 88, 1, 2},
    {4243, "GearInPos", 104, 0x102, 0},
    {4244, "Halt", 48, 1, 0},
    {4245, "MC_GearInPosCA", 192, 0x102, 2},
    {4248, "GearIn", 64, 0x102, 0},
    {4256, "MoveRelative", 56, 1, 0},
    {4257, "MC_MoveRelativeCA", 80, 1, 2},
    {4258, "MoveModulo", 64, 1, 0},
    {4260, "MC_ActivateExternalSetpointGeneration", 32, 1, 0},
    {4263, "MoveJog", 64, 1, 6},
};
inline constexpr size_t kRequestTypeCount = sizeof(kRequestTypeRows) / sizeof(kRequestTypeRows[0]);

constexpr const RequestTypeRow* FindRequestTypeRow(uint32_t type) {
    for (const RequestTypeRow& row : kRequestTypeRows)
        if (row.type == type) return &row;
    return nullptr;
}

// The payload layout of a request type; raw bytes where this layer does not
// read it.
template <uint32_t Type>
struct RequestPayloadOf {
    using Type_ = RawPayload<FindRequestTypeRow(Type)->size - 8>;
};
#define KV_REQUEST_PAYLOAD(TYPE, PAYLOAD) \
    template <>                           \
    struct RequestPayloadOf<TYPE> {       \
        using Type_ = PAYLOAD;            \
    };
KV_REQUEST_PAYLOAD(176, Request176Payload)
KV_REQUEST_PAYLOAD(183, HomePayload)
KV_REQUEST_PAYLOAD(192, ImmediatePayload)
KV_REQUEST_PAYLOAD(193, ImmediatePayload)
KV_REQUEST_PAYLOAD(4105, HaltCaPayload)
KV_REQUEST_PAYLOAD(4110, StopPayload)
KV_REQUEST_PAYLOAD(4149, ObjectLinkPayload)
KV_REQUEST_PAYLOAD(4182, CamWithMasterPayload)
KV_REQUEST_PAYLOAD(4183, CamWithMasterPayload)
KV_REQUEST_PAYLOAD(4188, CamExchangePayload)
KV_REQUEST_PAYLOAD(4189, CamScalingPayload)
KV_REQUEST_PAYLOAD(4190, CamRemovePayload)
KV_REQUEST_PAYLOAD(4193, PhasingPayload)
KV_REQUEST_PAYLOAD(4209, TriggerErrorPayload)
KV_REQUEST_PAYLOAD(4221, LimitMotionPayload)
KV_REQUEST_PAYLOAD(4232, MoveAbsolutePayload)
KV_REQUEST_PAYLOAD(4233, MoveAbsoluteCaPayload)
KV_REQUEST_PAYLOAD(4243, GearInPosPayload)
KV_REQUEST_PAYLOAD(4245, GearInPosCaPayload)
KV_REQUEST_PAYLOAD(4248, GearInPayload)
KV_REQUEST_PAYLOAD(4256, MoveRelativePayload)
KV_REQUEST_PAYLOAD(4257, MoveRelativeCaPayload)
KV_REQUEST_PAYLOAD(4258, MoveModuloPayload)
KV_REQUEST_PAYLOAD(4263, MoveJogPayload)
#undef KV_REQUEST_PAYLOAD

template <uint32_t Type>
struct RequestSpec {
    static constexpr const RequestTypeRow& kRow = *FindRequestTypeRow(Type);
    using Payload = typename RequestPayloadOf<Type>::Type_;
    using UpdateValue = typename UpdateValueOf<kRow.updateKind>::Type;
    using View = std::conditional_t<kRow.updateKind == kUpdateNone, OptionalRequest<Payload>,
                                    CheckedRequest<Payload, UpdateValue>>;
    static_assert(sizeof(Payload) == kRow.size - sizeof(McCommandHeader), "payload layout and record size differ");
};

// Unpacks a request of one type. A failing unpack adds no reference and
// builds no callable; nothing is logged.
template <uint32_t Type>
typename RequestSpec<Type>::View UnpackRequest(const QueuedRequest& request) {
    using Spec = RequestSpec<Type>;
    using View = typename Spec::View;
    const HRESULT hr =
        CheckRequestEnvelope(request.command, Type, Spec::kRow.size, Spec::kRow.feedbackKind, Spec::kRow.updateKind);
    if (hr < 0) return View(hr);
    return View(request.command, request.tag, FeedbackRecordSize(Spec::kRow.feedbackKind));
}

// The TriggerError instance: no callables (feedback kind 0).
inline OptionalRequest<TriggerErrorPayload> UnpackRequest4209(const QueuedRequest& request) {
    return UnpackRequest<4209>(request);
}
