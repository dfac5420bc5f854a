// The command a sequence player hands to its object's command handler in
// place of a recorded command: the recorded command's data, its own result
// and a lock-free triple buffer of 20-byte feedback records, so that the
// executing task can write while the preparation task reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "planar/common/callback_command_status.h"
#include "runtime/commands/command_interfaces.h"

// One writer, one reader. The write and read indices share one atomic word
// so that the reader's claim of the newest slot is a single exchange.
class FeedbackTripleBuffer {
public:
    static constexpr uint8_t kNone = 4;

    // The slot the writer fills next: neither the newest nor the one being
    // read.
    static uint8_t PickWriteSlot(uint8_t write, uint8_t read) {
        if (write >= 3) return read < 3 ? uint8_t((read + 1) % 3) : 0;
        if (read >= 3 || read == write) return uint8_t((write + 1) % 3);
        return uint8_t(3 - write - read);
    }

    void Reset() { indices_.store(Pack(kNone, kNone), std::memory_order_relaxed); }
    bool Written() const { return WriteIndex(indices_.load(std::memory_order_acquire)) != kNone; }
    uint8_t WriteIndex() const { return WriteIndex(indices_.load(std::memory_order_acquire)); }
    uint8_t ReadIndex() const { return ReadIndex(indices_.load(std::memory_order_acquire)); }

    void Write(const CommandFeedbackRecord& record) {
        uint16_t now = indices_.load(std::memory_order_acquire);
        const uint8_t slot = PickWriteSlot(WriteIndex(now), ReadIndex(now));
        Store(slot, record);
        // Only the reader moves the read index meanwhile; the slot stays free.
        while (!indices_.compare_exchange_weak(now, Pack(slot, ReadIndex(now)), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
        }
    }
    // Claims the newest record; false when none was written.
    bool Read(CommandFeedbackRecord* out) {
        uint16_t now = indices_.load(std::memory_order_acquire);
        uint8_t w;
        do {
            w = WriteIndex(now);
            if (w == kNone) return false;
        } while (!indices_.compare_exchange_weak(now, Pack(w, w), std::memory_order_acq_rel, std::memory_order_acquire));
        Load(w, out);
        return true;
    }
    // The newest record without claiming it: only for the writer's own task.
    bool Peek(CommandFeedbackRecord* out) const {
        const uint8_t w = WriteIndex(indices_.load(std::memory_order_acquire));
        if (w == kNone) return false;
        Load(w, out);
        return true;
    }

private:
    static constexpr uint16_t Pack(uint8_t write, uint8_t read) { return uint16_t(write | (read << 8)); }
    static uint8_t WriteIndex(uint16_t v) { return uint8_t(v & 0xFF); }
    static uint8_t ReadIndex(uint16_t v) { return uint8_t(v >> 8); }
    // Word by word through atomics: the slot is owned by one side at a time,
    // the relaxed accesses keep the race detector informed.
    void Store(uint8_t slot, const CommandFeedbackRecord& record) {
        uint32_t words[5];
        std::memcpy(words, &record, sizeof words);
        for (int i = 0; i < 5; ++i) slots_[slot][i].store(words[i], std::memory_order_relaxed);
    }
    void Load(uint8_t slot, CommandFeedbackRecord* out) const {
        uint32_t words[5];
        for (int i = 0; i < 5; ++i) words[i] = slots_[slot][i].load(std::memory_order_relaxed);
        std::memcpy(out, words, sizeof words);
    }

    std::atomic<uint32_t> slots_[3][5]{};
    std::atomic<uint16_t> indices_{Pack(kNone, kNone)};
};

inline constexpr HRESULT kHrReplayUpdateRefused = Hr(0x98118F73u);

class ReplayCommand final : public IMcCommand {
public:
    // Takes a reference to the recorded command.
    explicit ReplayCommand(IMcCommand* held);
    ~ReplayCommand();
    ReplayCommand(const ReplayCommand&) = delete;
    ReplayCommand& operator=(const ReplayCommand&) = delete;

    // Pending again with no feedback: only while the caller holds the one
    // reference.
    void Rearm();
    uint32_t RefCount() const { return refs_.load(std::memory_order_acquire); }
    bool Pending() const { return result_.load(std::memory_order_acquire) == kCommandPending; }
    bool HasFeedback() const { return feedback_.Written(); }
    IMcCommand* Held() const { return held_; }
    const FeedbackTripleBuffer& Buffer() const { return feedback_; }

    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    McCommandHeader* GetCommandData() override { return held_->GetCommandData(); }
    void CommandComplete(int32_t result) override;
    void CommandGetResult(HRESULT* code, int32_t* result) override;
    uint32_t GetFeedbackKind() override { return kFeedbackKindCommand; }
    void CommandReadFeedback(HRESULT* code, void* record, uint32_t size) override;
    void CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) override;
    void CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) override;
    uint32_t GetUpdateKind() override { return held_->GetUpdateKind(); }
    void ReadUpdate(HRESULT* code, bool* changed, void* data, uint32_t size) override {
        held_->ReadUpdate(code, changed, data, size);
    }
    void WriteChannel(HRESULT* code, const void* value, uint32_t size) override {
        held_->WriteChannel(code, value, size);
    }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = kHrReplayUpdateRefused; }

private:
    void Deliver(HRESULT* code, void* record, uint32_t size, bool claim);

    std::atomic<uint32_t> refs_{1};
    std::atomic<int32_t> result_{kCommandPending};
    FeedbackTripleBuffer feedback_;
    IMcCommand* held_;
};
