/*
 * Sends a command's current state, error and detail back to its requester as a packed feedback
 * record. Status and detail changes both end in the virtual NotifyReplyCallable, which copies the
 * slot into a record and passes it to the CommandReply, whose counted reference keeps the command
 * alive meanwhile. The record type has to match the reply's recordSize_, since Write sees only an
 * untyped pointer and that byte count.
 */
#include "planar/common/callback_command_status.h"

#include <cstring>
#include <utility>

CommandReply::CommandReply(IMcCommand* command, uint32_t slotValue, uint32_t recordSize)
    : command_(command), slotValue_(slotValue), recordSize_(recordSize) {
    if (command_) command_->AddRef();
}

CommandReply::CommandReply(const CommandReply& other)
    : command_(other.command_), slotValue_(other.slotValue_), recordSize_(other.recordSize_) {
    if (command_) command_->AddRef();
}

// The source ends up empty, so its destructor releases nothing and the count stays balanced
// without an AddRef.
CommandReply::CommandReply(CommandReply&& other) noexcept
    : command_(std::exchange(other.command_, nullptr)),
      slotValue_(std::exchange(other.slotValue_, 0)),
      recordSize_(other.recordSize_) {}

// The by-value parameter already owns a reference; after the swaps it carries the old command and
// releases it on return, which also covers self-assignment.
CommandReply& CommandReply::operator=(CommandReply other) noexcept {
    std::swap(command_, other.command_);
    std::swap(slotValue_, other.slotValue_);
    std::swap(recordSize_, other.recordSize_);
    return *this;
}

CommandReply::~CommandReply() {
    if (command_) command_->Release();
}

void CommandReply::Write(const void* record) const {
    if (!command_) return;
    HRESULT ignored = S_OK_;
    command_->CommandWriteFeedback(&ignored, record, recordSize_);
}

namespace {

template <class R>
R RecordOf(const PlanarStatusSlot& slot) {
    // Value-initialization zeroes the sync record's padding, so no leftover stack bytes reach the
    // requester.
    R r{};
    r.state = slot.state;
    r.errorId = slot.errorId;
    r.detailWord = slot.detail.word;
    r.detailValue = slot.detail.value;
    return r;
}

}  // namespace

void CallbackCommandStatus::NotifyReplyCallable() {
    if (reply_.Empty()) return;
    const CommandFeedbackRecord record = RecordOf<CommandFeedbackRecord>(slot_);
    reply_.Write(&record);
}

void SyncCallbackCommandStatus::NotifyReplyCallable() {
    if (reply_.Empty()) return;
    SyncCommandFeedbackRecord record = RecordOf<SyncCommandFeedbackRecord>(slot_);
    record.inSync = inSync_;
    reply_.Write(&record);
}

RtSharedPtr<CallbackCommandStatus> MakeCallbackCommandStatus(CommandReply reply) {
    return MakeSharedInPlace<CallbackCommandStatus>(std::move(reply));
}

RtSharedPtr<SyncCallbackCommandStatus> MakeSyncCallbackCommandStatus(CommandReply reply) {
    return MakeSharedInPlace<SyncCallbackCommandStatus>(std::move(reply));
}
