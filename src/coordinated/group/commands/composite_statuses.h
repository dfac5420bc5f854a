// Command statuses the group builds over other statuses: one whose command
// completes when both of its two parts have (a halt on path together with a
// tracking stop), one that hands every change of its single part on to a
// parent slot (a path item's share of its MovePath), and the command handle
// whose changes go to the requester as progress records.
#pragma once

#include <cstdint>

#include "axis/requests/request_status.h"
#include "axis/requests/request_unpacking.h"
#include "runtime/commands/command_status.h"
#include "runtime/services/spin_lock.h"

class DualCommandStatus final : public CommandStatus {
public:
    explicit DualCommandStatus(StatusRef parent);
    ~DualCommandStatus() override;
    DualCommandStatus(const DualCommandStatus&) = delete;
    DualCommandStatus& operator=(const DualCommandStatus&) = delete;

    // Slots 0 and 1 are the two parts; the combined state is the primary.
    StatusSlot* GetStatusSlot(uint32_t index) override { return index < 2 ? &children_[index] : nullptr; }
    void OnStatusChanged() override { Combine(); }
    // Folds the parts into the combined state and error id; a change goes to
    // the listeners and to the parent slot, after the lock.
    void Combine();

private:
    StatusSlot combined_{kCommandInit, 0};
    StatusSlot children_[2] = {{kCommandInit, 0}, {kCommandInit, 0}};
    StatusRef parent_;
    RtSpinLock lock_{};
};

// With a second parent it is the planners' combined status: one job whose
// progress two commands follow (a path move and its blend option).
class ForwardingCommandStatus final : public CommandStatus {
public:
    explicit ForwardingCommandStatus(StatusRef parent, StatusRef second = {});
    ~ForwardingCommandStatus() override;
    ForwardingCommandStatus(const ForwardingCommandStatus&) = delete;
    ForwardingCommandStatus& operator=(const ForwardingCommandStatus&) = delete;

    StatusSlot* GetStatusSlot(uint32_t index) override { return index == 0 ? &child_ : nullptr; }
    void OnStatusChanged() override;
    // Parent 0 or 1 (any other index is ignored).
    void SetParent(uint32_t index, StatusRef parent);

private:
    StatusSlot own_{kCommandInit, 0};
    StatusSlot child_{kCommandInit, 0};
    StatusRef parent_;
    StatusRef second_;
    RtSpinLock lock_{};
};

// A child status linked to slot `slot` of `parent` (0xE8910102 raised when it
// cannot be allocated).
RtSharedPtr<ForwardingCommandStatus> MakeForwardingCommandStatus(RtSharedPtr<CommandStatus> parent, uint32_t slot);

// A command the planner keeps: one slot whose every change is written to the
// requester as the progress record {state, error id}.
class CommandHandleStatus final : public CommandStatus {
public:
    explicit CommandHandleStatus(FeedbackWriter progress) : CommandStatus(&slot_, true), progress_(std::move(progress)) {}

    StatusSlot* GetStatusSlot(uint32_t index) override { return index == 0 ? &slot_ : nullptr; }
    void OnStatusChanged() override;

private:
    StatusSlot slot_{kCommandInit, 0};
    FeedbackWriter progress_;
};

// A tracking command's handle: its slot is followed by the in-sync byte the
// tracking controller writes (WriteInSync); every change of either goes to
// the requester as the 12-byte record {state, error id, in-sync, 3 reserved}.
class TrackingHandleStatus final : public CommandStatus {
public:
    explicit TrackingHandleStatus(FeedbackWriter progress)
        : CommandStatus(&record_.status, true), progress_(std::move(progress)) {}

    uint32_t ClassFlag() const override { return kStatusClassCoupling; }
    StatusSlot* GetStatusSlot(uint32_t index) override { return index == 0 ? &record_.status : nullptr; }
    void OnStatusChanged() override { Publish(); }
    void OnInfoChanged() override { Publish(); }

private:
    void Publish();

    StatusRecord12 record_{{kCommandInit, 0}, 0};
    FeedbackWriter progress_;
};
