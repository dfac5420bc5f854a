// The command objects of the module's PLC function blocks. Both are counted
// and free themselves at their last Release. The state word is written by
// the target's task and read lock-free by the block: 2 is pending, anything
// else final.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/commands/command_interfaces.h"

// A stored result read back as a code: bare numbers above 1 get the
// motion result family.
constexpr int32_t MappedCommandResult(int32_t state) {
    return state > 1 ? int32_t(uint32_t(state) | kMotionResultFamily) : state;
}

// ErrorID of a failed PLC command: the error number of a motion result,
// 0x4004 for every other failure (also a bare family code without number,
// which would otherwise read as success). Non-negative results give 0.
inline constexpr uint32_t kPlcErrorIdGeneral = 0x4004;
constexpr uint32_t PlcErrorId(int32_t result) {
    if (result >= 0) return 0;
    const uint32_t r = uint32_t(result);
    const uint32_t number = r & 0xFFFFu;
    return (r & 0xFFFF0000u) == kMotionResultFamily && number != 0 ? number : kPlcErrorIdGeneral;
}

// The shared completion and result rules of both command classes.
class PlcCommandBase : public IMcCommand {
public:
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;

    void CommandComplete(int32_t result) override;
    void CommandGetResult(HRESULT* code, int32_t* result) override;
    // No update channel: slots 11 to 13 refuse as a misuse.
    void ReadUpdate(HRESULT* code, bool* changed, void*, uint32_t) override {
        *changed = false;
        *code = kHrCommandMisused;
    }
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = kHrCommandMisused; }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = kHrCommandMisused; }
    uint32_t GetUpdateKind() override { return 0; }

    int32_t State() const { return state_.load(std::memory_order_acquire); }
    uint32_t RefCount() const { return refs_.load(std::memory_order_acquire); }

protected:
    PlcCommandBase() = default;
    virtual ~PlcCommandBase() = default;
    void ResetState() { state_.store(kCommandPending, std::memory_order_release); }

private:
    std::atomic<int32_t> state_{kCommandPending};
    std::atomic<uint32_t> refs_{1};
};

// The test blocks' command: 256 data bytes and triple-buffered feedback.
class CPlcFeedbackCommand final : public PlcCommandBase {
public:
    static constexpr uint32_t kDataBytes = 256;
    static constexpr uint8_t kNoRecord = 4;

    // Null when memory is short. The caller holds the one reference.
    static CPlcFeedbackCommand* Create(uint32_t type);

    McCommandHeader* GetCommandData() override { return &block_.head; }
    uint32_t GetFeedbackKind() override { return 1; }
    void CommandReadFeedback(HRESULT* code, void* record, uint32_t size) override;
    void CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) override;
    void CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) override;

    // For reuse by the block: data zeroed, pending again, nothing unread.
    void Reset();
    // The latest record, moving the read index to it; false when none is
    // written.
    bool TakeLatest(McCommandFeedback* record);

private:
    CPlcFeedbackCommand(uint32_t type);
    static uint8_t ReadIndex(uint16_t word) { return uint8_t(word & 0xFF); }
    static uint8_t LatestIndex(uint16_t word) { return uint8_t(word >> 8); }
    static uint16_t Word(uint8_t read, uint8_t latest) { return uint16_t(read | (latest << 8)); }

    struct {
        McCommandHeader head;
        uint8_t data[kDataBytes];
    } block_;
    // Read index in the low byte, latest in the high byte; changed together.
    std::atomic<uint16_t> indexes_{Word(kNoRecord, kNoRecord)};
    McCommandFeedback records_[3] = {};
};

// The group-error block's command: one data word and a flag byte.
class CPlcCommand final : public PlcCommandBase {
public:
    static CPlcCommand* Create(uint32_t type);

    McCommandHeader* GetCommandData() override { return &block_.head; }
    uint32_t GetFeedbackKind() override { return 0; }
    void CommandReadFeedback(HRESULT* code, void*, uint32_t) override { *code = kHrCommandMisused; }
    void CommandWriteFeedback(HRESULT* code, const void*, uint32_t) override { *code = kHrCommandMisused; }
    void CommandPeekFeedback(HRESULT* code, void*, uint32_t) override { *code = kHrCommandMisused; }

    void Reset();
    void SetValue(uint32_t value, uint8_t flag) {
        block_.value = value;
        block_.flag = flag;
    }
    uint32_t Value() const { return block_.value; }

private:
    CPlcCommand(uint32_t type);
    struct {
        McCommandHeader head;
        uint32_t value;
        uint8_t flag;
        uint8_t zero[3];
    } block_;
};
