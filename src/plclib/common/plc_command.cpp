#include "plclib/common/plc_command.h"

#include <new>

#include "runtime/services/memory.h"

namespace plclib {

namespace {

constexpr uint32_t kDoneStatus = 3;
constexpr uint8_t kZeroSlot[CPlcCommand::kFeedbackSlotBytes] = {};

bool Supported(const CommandShape& s) {
    const bool feedback = s.feedbackKind == kFeedbackNone || FeedbackRecordBytes(s.feedbackKind) != 0;
    const bool channel = s.channelKind == kChannelNone || s.channelKind == kChannelValue;
    return s.size >= sizeof(McCommandHeader) && feedback && channel;
}

}  // namespace

uint32_t FeedbackRecordBytes(uint32_t feedbackKind) {
    switch (feedbackKind) {
        case kFeedbackStatus: return 8;
        case kFeedbackStatusWide: return 12;
        default: return 0;
    }
}

CPlcCommand::CPlcCommand(const CommandShape& shape)
    : shape_(shape),
      data_(reinterpret_cast<McCommandHeader*>(reinterpret_cast<uint8_t*>(this) + sizeof(CPlcCommand))) {
    std::memset(data_, 0, shape.size);
    *data_ = {shape.type, shape.size};
    feedback_.Reset(kZeroSlot);
    channel_.Reset(&shape_.channelInitial);
}

CPlcCommand* CPlcCommand::Create(const CommandShape& shape) {
    static_assert(sizeof(CPlcCommand) % alignof(McCommandHeader) == 0);
    if (!Supported(shape)) return nullptr;
    void* p = MemAlloc(sizeof(CPlcCommand) + shape.size);
    return p ? ::new (p) CPlcCommand(shape) : nullptr;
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
