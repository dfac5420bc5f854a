// A command status carried by several parts at once: one sub-record per
// part, folded into the primary record after every change of a sub-record,
// and each change of the primary record handed on to a parent status slot.
#pragma once

#include <cstdint>

#include "axis/requests/request_status.h"
#include "runtime/commands/command_status.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"

class MultiCommandStatus final : public CommandStatus {
public:
    static constexpr uint32_t kInlineRecords = 3;

    // n sub-records in Init without error; above three they live on the heap
    // (0xE8910102 raised when that allocation fails).
    explicit MultiCommandStatus(uint32_t n);
    ~MultiCommandStatus() override;
    MultiCommandStatus(const MultiCommandStatus&) = delete;
    MultiCommandStatus& operator=(const MultiCommandStatus&) = delete;

    uint32_t ClassFlag() const override { return 0; }
    // The aggregation of the sub-records.
    void OnStatusChanged() override;
    void OnInfoChanged() override {}
    // The sub-record of `index`; null outside 0 to n - 1, so such an index
    // changes nothing.
    StatusSlot* GetStatusSlot(uint32_t index) override { return GetStatusRecord(index); }
    StatusSlot* GetStatusRecord(uint32_t index) { return index < count_ ? &records_[index] : nullptr; }

    // Moves the parent in (the previous one released), slot 0.
    void SetParentStatus(RtSharedPtr<CommandStatus>&& parent);
    // Moves the parent in with its slot index.
    void AssignTargetRef(StatusRef&& target);

    uint32_t RecordCount() const { return count_; }
    bool RecordsOnHeap() const { return records_ != inline_; }

private:
    StatusSlot primary_{kCommandInit, 0};
    StatusSlot* records_;
    uint32_t count_;
    uint32_t capacity_;
    StatusSlot inline_[kInlineRecords];
    RtSharedPtr<CommandStatus> parent_;
    uint32_t parentSlot_ = 0;
    RtSpinLock lock_{};
};

// The folds of composite statuses. Sub-states: Invalid wins and ends the
// fold (`stop`), then Aborted, then a mixture of Active and Done stays
// Active, then Ready.
int32_t FoldCommandStates(int32_t a, int32_t b, bool* stop);
// Whether a combined state may change to `requested`: Done is final,
// Aborted may only become Invalid, the same state is no change.
bool CombinedStateMayBecome(int32_t current, int32_t requested);
// The combined error id of n sub-records: the first non-zero one, or the
// one equal to `kept` when that is among them (0 when none has an error).
int32_t FoldSubErrors(const StatusSlot* records, uint32_t n, int32_t kept);

// Constructs the status in place in `storage` with n sub-records.
MultiCommandStatus* InitMultiStatus(void* storage, uint32_t n);
// The status and its count block in one allocation.
RtSharedPtr<MultiCommandStatus> MakeMultiCommandStatus(uint32_t n);
