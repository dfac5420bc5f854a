// A configured command as a PLC program's block would send it: the request
// record, the feedback channel it reads and the update channel it writes.
// Every change of the feedback's state or error id, and the completion,
// goes to a report function with the time of the axis's cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/commands/command_interfaces.h"

// One change of a command as the requester saw it, kept as values so that
// its line can be formatted after the cycle.
struct HostCommandChange {
    bool refused = false;  // completed with `error` as its result
    int32_t state = 0;
    uint32_t error = 0;
    uint64_t word = 0;  // detail of the planar records
    uint32_t value = 0;
    int8_t sync = -1;  // tracking commands: 1 in sync, 0 not, -1 not tracking
    int8_t load = -1;  // load control: 1 in load, 0 not, -1 no load control
    int8_t limiting = -1;  // limit motion: 1 limiting, 0 not, -1 no limit motion
    uint32_t blockErrorId = 0;  // refused by the block's checks before it was submitted
};

// "Active, error 0x..., detail {...}, in sync" (or ", in load", ", limiting")
// as the run prints it.
std::string DescribeCommandChange(const HostCommandChange& change);

// From a cache line's start: the fields a taking cycle reads fill the first
// line, the report and the lock's words the second.
class alignas(64) HostRequesterCommand final : public IMcCommand {
public:
    // `record` holds the header; its size is the record's.
    HostRequesterCommand(std::vector<uint8_t> record, uint32_t feedbackKind, uint32_t feedbackSize,
                         uint32_t updateKind, uint32_t updateSize);
    ~HostRequesterCommand();


    uint32_t AddRef() override { return ++refs_; }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    McCommandHeader* GetCommandData() override;
    void CommandComplete(int32_t result) override;
    void CommandGetResult(HRESULT* code, int32_t* result) override;
    uint32_t GetFeedbackKind() override { return feedbackKind_; }
    void CommandReadFeedback(HRESULT* code, void* record, uint32_t size) override;
    void CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) override;
    void CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) override;
    uint32_t GetUpdateKind() override { return updateKind_; }
    void ReadUpdate(HRESULT* code, bool* changed, void* data, uint32_t size) override;
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = kHrCommandMisused; }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = kHrCommandMisused; }

    // What the requester writes into its update channel (cut to its size).
    void WriteUpdate(const void* data, uint32_t size);

    int32_t Result() const { return completed_; }
    // The newest feedback's state and error id; 0 before any.
    uint32_t State() const { return state_; }
    int32_t ErrorId() const { return error_; }
    // Whether the target wrote any progress record (some finish without one).
    bool Progressed() const { return progressed_; }
    // While a tracking command is Active its in-sync byte (0 or 1), else -1.
    int InSync() const { return inSync_.load(std::memory_order_relaxed); }
    // References other than the creator's.
    uint32_t OutstandingReferences() const { return refs_ - 1; }

private:
    uint8_t* Feedback() { return reinterpret_cast<uint8_t*>(storage_ + feedbackAt_); }
    uint8_t* Update() { return reinterpret_cast<uint8_t*>(storage_ + updateAt_); }

    // A cycle that takes the command meets it cold: what it reads (the
    // count beside the table, the sizes, the state, the report, the lock)
    // shares the object's first lines, and the record, the feedback and the update lie in one block
    // in that order, each 8-aligned, rather than in three. The block starts
    // on a cache line: a record of up to 56 bytes and its 8-byte feedback
    // are one line.
    std::atomic<uint32_t> refs_{1};
    std::atomic<int8_t> inSync_{-1};
    bool updateChanged_ = false;
    bool progressed_ = false;
    uint32_t feedbackKind_;
    uint32_t feedbackSize_;
    uint32_t updateKind_;
    uint32_t updateSize_;
    int32_t completed_ = kCommandPending;
    uint32_t state_ = 0;
    int32_t error_ = 0;
    uint32_t feedbackAt_;  // in words of storage_
    uint32_t updateAt_;
    uint64_t* storage_ = nullptr;  // zeroed; none when all three are empty

public:
    // What each change is told to; Describe gives it as a line without its time.
    std::function<void(const HostCommandChange& change)> report;

private:
    std::mutex mutex_;
};
