// The command object the JSON API submits: the payload a handler built, the
// result the target writes once, and two lock-free mailboxes, feedback from
// the target and a channel value to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/commands/command_interfaces.h"

inline constexpr HRESULT kHrJsonWrongSize = Hr(0x98110705u);

// One writer publishes fixed-size records to one reader without waiting
// (a triple buffer). The state word holds the reader's slot in its low byte
// and the latest published slot in the next; 4 means none yet. Slots are
// copied word by word through relaxed atomics: a slot belongs to one side at
// a time, and the race detector sees every access.
class CommandMailbox {
public:
    static constexpr uint32_t kNone = 4;

    // False when the slots cannot be allocated.
    bool Create(uint32_t size);
    ~CommandMailbox();
    CommandMailbox() = default;
    CommandMailbox(const CommandMailbox&) = delete;
    CommandMailbox& operator=(const CommandMailbox&) = delete;

    bool Allocated() const { return slots_ != nullptr; }
    uint32_t Size() const { return size_; }
    void Publish(const void* record);
    // Claims the latest slot and copies it; slot 0 (zeros) when nothing was
    // published yet.
    void Claim(void* record);
    void Peek(void* record) const;
    bool Changed() const;

private:
    static uint32_t Reader(uint32_t s) { return s & 0xFF; }
    static uint32_t Latest(uint32_t s) { return (s >> 8) & 0xFF; }
    static uint32_t SlotOf(uint32_t slot) { return slot >= 3 ? 0 : slot; }
    void Copy(uint32_t slot, void* out) const;

    std::atomic<uint32_t> state_{kNone | (kNone << 8)};
    uint32_t size_ = 0;
    uint32_t words_ = 0;  // 64-bit words per slot
    std::atomic<uint64_t>* slots_ = nullptr;
};

class CJsonCommand final : public IMcCommand {
public:
    // Takes the payload (module memory); the mailboxes whose size is not 0.
    // Null when memory is short (the payload is freed then).
    static CJsonCommand* Create(McCommandHeader* payload, uint32_t feedbackKind, uint32_t feedbackSize,
                                uint32_t channelKind, uint32_t channelSize);

    int32_t State() const { return state_.load(std::memory_order_acquire); }
    uint32_t ChannelSize() const { return channelSize_; }
    uint32_t FeedbackSize() const { return feedbackSize_; }
    uint32_t RefCount() const { return refs_.load(std::memory_order_acquire); }

    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    McCommandHeader* GetCommandData() override { return payload_; }
    void CommandComplete(int32_t result) override;
    void CommandGetResult(HRESULT* code, int32_t* result) override;
    uint32_t GetFeedbackKind() override { return feedbackKind_; }
    void CommandReadFeedback(HRESULT* code, void* record, uint32_t size) override;
    void CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) override;
    void CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) override;
    uint32_t GetUpdateKind() override { return channelKind_; }
    void ReadUpdate(HRESULT* code, bool* changed, void* data, uint32_t size) override;
    void WriteChannel(HRESULT* code, const void* value, uint32_t size) override;
    void PeekChannel(HRESULT* code, void* value, uint32_t size) override;

    CJsonCommand() = default;
    ~CJsonCommand();

private:
    void Feedback(HRESULT* code, void* record, uint32_t size, bool claim);

    std::atomic<int32_t> state_{kCommandPending};
    std::atomic<uint32_t> refs_{0};
    McCommandHeader* payload_ = nullptr;
    uint32_t feedbackKind_ = 0, feedbackSize_ = 0;
    uint32_t channelKind_ = 0, channelSize_ = 0;
    CommandMailbox feedback_, channel_;
};

// What a target's stored result reads back as: codes above 1 in the motion
// family.
inline int32_t JsonCommandResult(int32_t state) {
    return state < 2 ? state : int32_t(uint32_t(state) | kMotionResultFamily);
}
