#include "plclib/common/plc_command.h"

#include <new>

#include "runtime/services/memory.h"

namespace plclib {

namespace {

constexpr uint32_t kDoneStatus = 3;
constexpr uint8_t kZeroSlot[CPlcCommand::kFeedbackSlotBytes] = {};

bool Supported(const CommandShape& s) {
    const bool feedback = s.feedbackKind == kFeedbackNone || FeedbackRecordBytes(s.feedbackKind) != 0;
    const bool channel =
        s.channelKind == kChannelNone || s.channelKind == kChannelValue || s.channelKind == kChannelAxisValue;
    return s.size >= sizeof(McCommandHeader) && feedback && channel;
}

}  // namespace

uint32_t FeedbackRecordBytes(uint32_t feedbackKind) {
    switch (feedbackKind) {
        case kFeedbackStatus: return 8;
        case kFeedbackStatusWide:
        case kFeedbackCoupling: return 12;
        default: return 0;
    }
}

CPlcCommand::CPlcCommand(const CommandShape& shape, McCommandHeader* data, uint32_t size, bool grown)
    : shape_(shape), data_(data), size_(size), capacity_(size), grown_(grown) {
    std::memset(data_, 0, size);
    *data_ = {shape.type, size};
    feedback_.Reset(kZeroSlot);
    channel_.Reset(&shape_.channelInitial);
}

CPlcCommand::~CPlcCommand() {
    if (grown_) MemFree(data_);
}

CPlcCommand* CPlcCommand::Create(const CommandShape& shape) {
    static_assert(sizeof(CPlcCommand) % alignof(McCommandHeader) == 0);
    if (!Supported(shape)) return nullptr;
    void* p = MemAlloc(sizeof(CPlcCommand) + shape.size);
    if (!p) return nullptr;
    auto* data = reinterpret_cast<McCommandHeader*>(static_cast<uint8_t*>(p) + sizeof(CPlcCommand));
    return ::new (p) CPlcCommand(shape, data, shape.size, false);
}

CPlcCommand* CPlcCommand::CreateGrown(const CommandShape& shape, uint32_t size) {
    if (!Supported(shape) || size < sizeof(McCommandHeader)) return nullptr;
    void* data = MemAlloc(size);
    void* p = data ? MemAlloc(sizeof(CPlcCommand)) : nullptr;
    if (!p) {
        MemFree(data);
        return nullptr;
    }
    return ::new (p) CPlcCommand(shape, static_cast<McCommandHeader*>(data), size, true);
}

bool CPlcCommand::Resize(uint32_t size) {
    if (size < sizeof(McCommandHeader)) return false;
    if (size > capacity_) {
        if (!grown_) return false;
        void* bigger = MemAlloc(size);
        if (!bigger) return false;
        MemFree(data_);
        data_ = static_cast<McCommandHeader*>(bigger);
        capacity_ = size;
    }
    size_ = size;
    std::memset(data_, 0, size);
    *data_ = {shape_.type, size};
    return true;
}

void CPlcCommand::Reuse() {
    std::memset(Payload(), 0, PayloadBytes());
    feedback_.Reset(kZeroSlot);
    channel_.Reset(&shape_.channelInitial);
    lastWritten_ = 0;
    written_ = false;
    ResetState();
}

bool CPlcCommand::TakeFeedbackRecord(void* record) {
    if (shape_.feedbackKind == kFeedbackNone) return false;
    return feedback_.Take(record, FeedbackRecordBytes(shape_.feedbackKind));
}

void CPlcCommand::FailedRecord(void* record, uint32_t size) {
    const int32_t state = State();
    if (state == 0 || state == 1) return;
    const int32_t fields[2] = {int32_t(kDoneStatus), MappedCommandResult(state)};
    std::memset(record, 0, size);
    std::memcpy(record, fields, sizeof fields);
}

void CPlcCommand::CommandReadFeedback(HRESULT* code, void* record, uint32_t size) {
    if (!record || !FeedbackSize(size)) {
        *code = kHrCommandMisused;
        return;
    }
    if (State() == kCommandPending || !feedback_.Take(record, size)) {
        *code = kHrCommandStillPending;
        return;
    }
    FailedRecord(record, size);
    *code = S_OK_;
}

void CPlcCommand::CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) {
    if (!record || !FeedbackSize(size)) {
        *code = kHrCommandMisused;
        return;
    }
    if (State() == kCommandPending || !feedback_.Published()) {
        *code = kHrCommandStillPending;
        return;
    }
    feedback_.Peek(record, size);
    FailedRecord(record, size);
    *code = S_OK_;
}

void CPlcCommand::CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) {
    if (!record || !FeedbackSize(size)) {
        *code = kHrCommandMisused;
        return;
    }
    feedback_.Publish(record, size);
    *code = S_OK_;
}

void CPlcCommand::ReadUpdate(HRESULT* code, bool* changed, void* value, uint32_t size) {
    if (changed) *changed = false;
    if (shape_.channelKind == kChannelNone || size != kChannelBytes || !value || !changed) {
        *code = kHrCommandMisused;
        return;
    }
    *changed = channel_.Fresh() && channel_.Take(value, size);
    if (!*changed) channel_.Held(value, size);
    *code = S_OK_;
}

void CPlcCommand::WriteChannel(HRESULT* code, const void* value, uint32_t size) {
    if (shape_.channelKind == kChannelNone || size != kChannelBytes || !value) {
        *code = kHrCommandMisused;
        return;
    }
    uint64_t v;
    std::memcpy(&v, value, sizeof v);
    if (!written_ || v != lastWritten_) {
        channel_.Publish(&v, sizeof v);
        lastWritten_ = v;
        written_ = true;
    }
    *code = S_OK_;
}

void CPlcCommand::PeekChannel(HRESULT* code, void* value, uint32_t size) {
    if (shape_.channelKind == kChannelNone || size != kChannelBytes || !value) {
        *code = kHrCommandMisused;
        return;
    }
    channel_.Peek(value, size);
    *code = S_OK_;
}

}  // namespace plclib
