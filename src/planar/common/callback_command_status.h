// Feedback records of the planar commands, the reply callable that writes
// them into the requester's command, and the statuses that write a record
// on every change of their primary slot.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "runtime/commands/command_interfaces.h"

inline constexpr uint32_t kFeedbackKindCommand = 0x301;
inline constexpr uint32_t kFeedbackKindSyncCommand = 0x302;

// Requesters read these layouts as they stand: 4-byte packing.
#pragma pack(push, 4)
struct CommandFeedbackRecord {
    int32_t state;
    int32_t errorId;
    uint64_t detailWord;
    uint32_t detailValue;
};

inline constexpr uint32_t kCommandFeedbackSize = 20;

struct SyncCommandFeedbackRecord {
    int32_t state;
    int32_t errorId;
    uint64_t detailWord;
    uint32_t detailValue;
    uint8_t inSync;
    uint8_t padding[3];
};
#pragma pack(pop)
static_assert(sizeof(CommandFeedbackRecord) == 20);
static_assert(sizeof(SyncCommandFeedbackRecord) == 24);
inline constexpr uint32_t kSyncCommandFeedbackSize = 24;

// Holds a counted reference to the command and the envelope's slot value.
// Copying adds a reference; moving takes it.
class CommandReply {
public:
    CommandReply() = default;
    // Takes a reference of its own.
    CommandReply(IMcCommand* command, uint32_t slotValue, uint32_t recordSize);
    CommandReply(const CommandReply& other);
    CommandReply(CommandReply&& other) noexcept;
    CommandReply& operator=(CommandReply other) noexcept;
    ~CommandReply();

    bool Empty() const { return command_ == nullptr; }
    IMcCommand* Command() const { return command_; }
    uint32_t SlotValue() const { return slotValue_; }
    uint32_t RecordSize() const { return recordSize_; }
    // Writes the first RecordSize bytes of `record`; the result is ignored.
    void Write(const void* record) const;

private:
    IMcCommand* command_ = nullptr;
    uint32_t slotValue_ = 0;
    uint32_t recordSize_ = kCommandFeedbackSize;
};

class CallbackCommandStatus : public PlanarCommandStatus {
public:
    explicit CallbackCommandStatus(CommandReply reply)
        : PlanarCommandStatus(&slot_, true), reply_(static_cast<CommandReply&&>(reply)) {}
    uint32_t ClassFlag() const override { return kStatusKindCallback; }
    void OnStatusChanged() override { NotifyReplyCallable(); }
    void OnInfoChanged() override { NotifyReplyCallable(); }
    PlanarStatusSlot* GetPlanarSlot(uint32_t) override { return &slot_; }
    const CommandReply& Reply() const { return reply_; }

protected:
    virtual void NotifyReplyCallable();
    PlanarStatusSlot slot_{{kCommandInit, 0}, {0, 0}};
    CommandReply reply_;
};

class SyncCallbackCommandStatus final : public CallbackCommandStatus {
public:
    explicit SyncCallbackCommandStatus(CommandReply reply) : CallbackCommandStatus(static_cast<CommandReply&&>(reply)) {}
    uint32_t ClassFlag() const override { return kStatusKindSyncCallback; }
    // Written by the gear-in job.
    uint8_t& InSync() { return inSync_; }

private:
    void NotifyReplyCallable() override;
    uint8_t inSync_ = 0;
};

// One allocation each; 0xE8910102 is raised when it fails.
RtSharedPtr<CallbackCommandStatus> MakeCallbackCommandStatus(CommandReply reply);
RtSharedPtr<SyncCallbackCommandStatus> MakeSyncCallbackCommandStatus(CommandReply reply);
