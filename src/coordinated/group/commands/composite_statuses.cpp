#include "coordinated/group/commands/composite_statuses.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "axis/valve/multi_command_status.h"
#include "runtime/commands/command_interfaces.h"

namespace {
namespace composite_statuses_detail {

void Store(int32_t& field, int32_t value) { std::atomic_ref<int32_t>(field).store(value, std::memory_order_release); }

}  // namespace composite_statuses_detail
}  // namespace

using composite_statuses_detail::Store;

DualCommandStatus::DualCommandStatus(StatusRef parent) : CommandStatus(&combined_, true), parent_(std::move(parent)) {
    InitializeSpinLock(lock_);
}

DualCommandStatus::~DualCommandStatus() { DeleteSpinLock(lock_); }

void DualCommandStatus::Combine() {
    bool changed = false;
    int32_t state = kCommandInit;
    int32_t error = 0;
    {
        RtSpinLockGuard guard(lock_);
        error = FoldSubErrors(children_, 2, combined_.errorId);
        Store(combined_.errorId, error);
        if (error != 0) {
            state = kCommandDone;
        } else {
            bool stop = false;
            state = FoldCommandStates(LoadState(children_[0]), LoadState(children_[1]), &stop);
        }
        if (CombinedStateMayBecome(combined_.state, state)) {
            Store(combined_.state, state);
            changed = true;
        }
    }
    if (!changed) return;
    NotifyListeners();
    if (parent_.status) parent_.status->SetState(state, error, parent_.slot);
}

ForwardingCommandStatus::ForwardingCommandStatus(StatusRef parent, StatusRef second)
    : CommandStatus(&own_, true), parent_(std::move(parent)), second_(std::move(second)) {
    InitializeSpinLock(lock_);
}

ForwardingCommandStatus::~ForwardingCommandStatus() { DeleteSpinLock(lock_); }

void ForwardingCommandStatus::OnStatusChanged() {
    bool accepted = false;
    int32_t state = kCommandInit;
    int32_t error = 0;
    {
        RtSpinLockGuard guard(lock_);
        error = LoadErrorId(child_);
        state = error != 0 ? int32_t(kCommandDone) : LoadState(child_);
        const bool fromAborted = own_.state == kCommandAborted;
        Store(own_.errorId, error);
        accepted = CombinedStateMayBecome(own_.state, state) && !(fromAborted && error != 0);
        if (accepted) Store(own_.state, state);
    }
    if (!accepted) return;
    NotifyListeners();
    if (parent_.status) parent_.status->SetState(state, error, parent_.slot);
    if (second_.status) second_.status->SetState(state, error, second_.slot);
}

void ForwardingCommandStatus::SetParent(uint32_t index, StatusRef parent) {
    if (index == 0) parent_ = std::move(parent);
    if (index == 1) second_ = std::move(parent);
}

RtSharedPtr<ForwardingCommandStatus> MakeForwardingCommandStatus(RtSharedPtr<CommandStatus> parent, uint32_t slot) {
    return MakeSharedInPlace<ForwardingCommandStatus>(StatusRef{std::move(parent), slot});
}

void TrackingHandleStatus::Publish() {
    uint8_t record[12] = {};
    const int32_t state = LoadState(record_.status);
    const int32_t error = LoadErrorId(record_.status);
    std::memcpy(record, &state, 4);
    std::memcpy(record + 4, &error, 4);
    std::memcpy(record + 8, &record_.output, 1);
    progress_(record);
}

void CommandHandleStatus::OnStatusChanged() {
    const McCommandFeedback record{static_cast<uint32_t>(LoadState(slot_)), LoadErrorId(slot_)};
    progress_(&record);
}
