// Planar command statuses: every slot carries a status detail beside its
// state and error id, and a CommandRef names one slot of a shared status.
#pragma once

#include <cstdint>

#include "runtime/commands/command_status.h"
#include "runtime/containers/rt_shared_ptr.h"

// {64-bit word, 32-bit value}. Word kinds in bits 0 to 31: 1 rejected in a
// state (the state in bits 32 to 47), 6 failed.
struct StatusDetail {
    uint64_t word;
    uint32_t value;
    bool operator==(const StatusDetail&) const = default;
};

inline constexpr uint64_t kDetailRejected = 1;
inline constexpr uint64_t kDetailFailed = 6;

inline StatusDetail RejectedDetail(uint16_t state) { return {kDetailRejected | (uint64_t(state) << 32), 0}; }
inline StatusDetail FailedDetail() { return {kDetailFailed, 0}; }

struct PlanarStatusSlot : StatusSlot {

    StatusDetail detail;
};

// Kinds answered by ClassFlag.
inline constexpr uint32_t kStatusKindPlain = 0;
inline constexpr uint32_t kStatusKindCallback = 4;  // also the composite
inline constexpr uint32_t kStatusKindSyncCallback = 5;

// Every status a CommandRef names: its slots are planar slots.
class PlanarCommandStatus : public CommandStatus {
public:
    virtual PlanarStatusSlot* GetPlanarSlot(uint32_t index) = 0;
    StatusSlot* GetStatusSlot(uint32_t index) override { return GetPlanarSlot(index); }

protected:
    using CommandStatus::CommandStatus;
};

// One slot and no hooks.
class PlainPlanarStatus final : public PlanarCommandStatus {
public:
    PlainPlanarStatus() : PlanarCommandStatus(&slot_, false) {}
    PlanarStatusSlot* GetPlanarSlot(uint32_t index) override { return index == 0 ? &slot_ : nullptr; }

private:
    PlanarStatusSlot slot_{{kCommandInit, 0}, {0, 0}};
};

// Codes above 1 are read in the motion family; 0, 1 and negative codes pass.
inline int32_t MotionCode(int32_t code) { return code > 1 ? int32_t(uint32_t(code) | 0x98110000u) : code; }

class CommandRef {
public:
    CommandRef() = default;
    CommandRef(RtSharedPtr<PlanarCommandStatus> status, uint32_t slot) : status_(std::move(status)), slot_(slot) {}

    bool Empty() const { return !status_; }
    explicit operator bool() const { return bool(status_); }
    PlanarCommandStatus* Status() const { return status_.Get(); }
    uint32_t Slot() const { return slot_; }
    // Slot 0 of `status`.
    void Assign(RtSharedPtr<PlanarCommandStatus> status) {
        status_ = std::move(status);
        slot_ = 0;
    }
    void Reset() { status_.Reset(); }

    void SetState(int32_t state, int32_t errorId) const {
        if (status_) status_->SetState(state, errorId, slot_);
    }
    // Non-zero error: Done with it; 0: Aborted. Then the detail.
    void Finish(int32_t error, StatusDetail detail) const;
    // Done with the error (first error stays), then the detail.
    void CompleteWithDetail(int32_t error, StatusDetail detail) const;

private:
    RtSharedPtr<PlanarCommandStatus> status_;
    uint32_t slot_ = 0;
};

// Stores the detail when it differs and runs the status's detail hook when
// its notify flag is set.
void SetSlotDetail(PlanarCommandStatus& status, uint32_t slot, StatusDetail detail);

// Completes the slot with `error` and its detail; an empty reference does
// nothing. Answers the slot record (zero for an empty reference).
PlanarStatusSlot ReportCommandSlotState(const CommandRef& ref, int32_t error, StatusDetail detail);
