/*
 * Builds the status snapshot of an axis from its newest history entry and hands it from one writer
 * to many readers. ComposeStatusSnapshot makes the value, Publish copies it into a free slot and
 * Read copies the newest slot out. Both sides meet in one 16-bit atomic that names the slot being
 * read and the newest slot. The remaining functions derive a state code and two rest checks with
 * different tolerances.
 */
#include "legacy/axis/axis_status.h"

#include <cmath>
#include <cstring>

#include "legacy/axis/axis_event_state_machine.h"
#include "legacy/modes/mode_records.h"

AxisStatusSnapshot NoValueSnapshot(HRESULT result) {
    AxisStatusSnapshot s{};
    s.firstPosition = kSnapshotNoPosition;
    s.firstSpaceId = -1;
    s.secondPosition = kSnapshotNoPosition;
    s.secondSpaceId = -1;
    s.result = result;
    return s;
}

StatusSnapshotBuffer::StatusSnapshotBuffer() {
    for (AxisStatusSnapshot& s : slots_) s = NoValueSnapshot(kHrAxisInNoGroup);
    InitializeSpinLock(readLock_);
}

StatusSnapshotBuffer::~StatusSnapshotBuffer() { DeleteSpinLock(readLock_); }

void StatusSnapshotBuffer::Publish(const AxisStatusSnapshot& snapshot) {
    // The free slot for {read, newest}: the one that is neither.
    static constexpr uint8_t kFree[4] = {1, 2, 1, 0};
    uint16_t now = index_.load(std::memory_order_acquire);
    // The two slot numbers are ORed to index the table: read 1 and newest 2 give 3, hence slot 0.
    // Before any publish both are 4, which masks to 0 and picks slot 1. A reader can only move its
    // byte to the newest slot meanwhile, so the chosen slot stays free during the copy.
    const uint8_t slot = kFree[((now & 0xFF) & 3) | ((now >> 8) & 3)];
    std::memcpy(&slots_[slot], &snapshot, sizeof snapshot);
    uint16_t next;
    do {
        // The reader's byte is taken from the reloaded index on each retry, so a claim made during
        // the copy is not lost.
        next = uint16_t((now & 0xFF) | slot << 8);
    } while (!index_.compare_exchange_weak(now, next, std::memory_order_acq_rel, std::memory_order_acquire));
}

AxisStatusSnapshot StatusSnapshotBuffer::Read() {
    RtSpinLockGuard hold(readLock_);
    uint16_t now = index_.load(std::memory_order_acquire);
    uint16_t next;
    do {
        // Claims the newest slot by copying the high byte into the low one, for example 0x0104
        // becomes 0x0101. There is room for one claim only, which is why readers hold the lock
        // until their copy is done.
        next = uint16_t((now & 0xFF00) | (now >> 8));
    } while (!index_.compare_exchange_weak(now, next, std::memory_order_acq_rel, std::memory_order_acquire));
    const uint8_t slot = uint8_t(next & 0xFF);
    if (slot >= 3) return NoValueSnapshot(kHrAxisInNoGroup);
    AxisStatusSnapshot out;
    std::memcpy(&out, &slots_[slot], sizeof out);
    return out;
}

uint16_t LegacyAxisStateCode(int32_t lifeState, bool joinedWithoutRegain, uint32_t modeKind) {
    switch (lifeState) {
        case kAxisDisabled:
            return joinedWithoutRegain ? 0xFFFF : 1;
        case kAxisInOperation:
            switch (modeKind) {
                case kModeDiscrete: return 6;
                case kModeSynchronised: return 8;
                case kModeContinuous:
                case kModeContinuous2: return 7;
                case kModeStopping:
                case kModeStopping2: return 5;
                case kModeStandstill: return 2;
                case kModeOther: return 3;
                default: return 0;
            }
        case kAxisError:
            return 4;
        case kAxisResetPending:
            return 10;
        default:
            return 0;
    }
}

bool IsHistoryAtRest(const StateHistory32& history) {
    if (history.Count() == 0) return true;
    const TimedAxisState& n = history.Newest();
    // A NaN fails both comparisons and so counts as moving.
    return std::fabs(n.velocity) <= 1e-12 && std::fabs(n.acceleration) <= 1e-12;
}

bool IsHistoryStandstill(const StateHistory32& history) {
    if (history.Count() == 0) return false;
    const TimedAxisState& n = history.Newest();
    const bool finite = std::isfinite(n.velocity) && std::isfinite(n.acceleration) && std::isfinite(n.position);
    return n.time != kNoTimeNs && finite && n.spaceId != kNoSpace && std::fabs(n.velocity) <= 1e-6 &&
           std::fabs(n.acceleration) <= 1e-6;
}

AxisStatusSnapshot ComposeStatusSnapshot(bool inAnyGroup, const StateHistory32& history, ICaModuloProvider* modulo) {
    if (!inAnyGroup) return NoValueSnapshot(kHrAxisInNoGroup);
    if (history.Count() == 0) return NoValueSnapshot(kHrAxisNoHistory);
    const TimedAxisState& n = history.Newest();
    AxisStatusSnapshot s{};
    if (!modulo) {
        s.firstPosition = n.position;
        s.secondPosition = n.position;
        return s;
    }
    const SpaceState common{n.velocity, n.acceleration, n.position, n.spaceId};
    SpaceState own{};
    const HRESULT first = modulo->FromAxisSpace(common, own);
    // Returns with both position pairs still zero and does not try the secondary conversion,
    // unlike the other failures below.
    if (first == kHrSpaceNotBound) {
        s.result = first;
        return s;
    }
    if (Failed(first)) {
        s.result = first;
    } else {
        const double period = modulo->ModuloSettings().period;
        // A period of practically zero means no modulo reduction. With period 360 a position of
        // -30 is shown as 330.
        s.firstPosition = std::fabs(period) > 1e-12 ? FmodPositive(own.position, period) : own.position;
        s.firstSpaceId = own.spaceId;
    }
    s.secondPosition = kSnapshotNoPosition;
    s.secondSpaceId = -1;
    if (modulo->SecondaryEnabled()) {
        SpaceState second{};
        const int32_t r = modulo->ConvertSecondary(common, second);
        if (r < 0) {
            // The first conversion's failure takes precedence; the secondary code is stored only
            // when the result is still 0.
            if (s.result == 0) s.result = r;
        } else {
            s.secondPosition = second.position;
            s.secondSpaceId = second.spaceId;
        }
    }
    return s;
}
