// What a legacy axis shows of itself without a command: the 32-byte status
// snapshot the PLC reads (triple-buffered: the execution task never waits
// for a reader) and the 16-bit state code its groups read.
#pragma once

#include <atomic>
#include <cstdint>

#include "axis/commands/companions/timed_states.h"
#include "collision/axis/axis_providers.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/services/spin_lock.h"

inline constexpr HRESULT kHrAxisInNoGroup = Hr(0x98118170u);
inline constexpr HRESULT kHrAxisNoHistory = Hr(0x98118F68u);
inline constexpr double kSnapshotNoPosition = 1e301;

struct AxisStatusSnapshot {
    double firstPosition;
    int32_t firstSpaceId;
    uint8_t reserved[4];
    double secondPosition;
    int32_t secondSpaceId;
    int32_t result;  // 0 valid
};
static_assert(sizeof(AxisStatusSnapshot) == 32);

// The no-values {1e301, -1, 1e301, -1} with `result`.
AxisStatusSnapshot NoValueSnapshot(HRESULT result);

// One writer (the execution task), any number of readers. The writer takes
// the slot that is neither read nor newest; readers serialise on a lock.
class StatusSnapshotBuffer {
public:
    StatusSnapshotBuffer();
    ~StatusSnapshotBuffer();
    StatusSnapshotBuffer(const StatusSnapshotBuffer&) = delete;
    StatusSnapshotBuffer& operator=(const StatusSnapshotBuffer&) = delete;

    void Publish(const AxisStatusSnapshot& snapshot);
    // The newest snapshot; the no-values with 0x98118170 before the first.
    AxisStatusSnapshot Read();

private:
    static constexpr uint8_t kNone = 4;
    // Low byte: slot being read, high byte: newest slot.
    std::atomic<uint16_t> index_{uint16_t(kNone | kNone << 8)};
    AxisStatusSnapshot slots_[3];
    RtSpinLock readLock_{};
};

// The state code a group reads (`AxisGroupPort::GetAxisState`) from the
// axis's life state and the kind of its current motion mode. A disabled axis
// joined to a collision-avoidance group that is not about to regain control
// answers 0xFFFF.
uint16_t LegacyAxisStateCode(int32_t lifeState, bool joinedWithoutRegain, uint32_t modeKind);

// `AxisGroupPort::IsAtRest`: an empty history, or a newest entry with
// |velocity| and |acceleration| at most 1e-12.
bool IsHistoryAtRest(const StateHistory32& history);
// The axis stands still: a newest entry with a time, finite values, a space
// and |velocity| and |acceleration| at most 1e-6.
bool IsHistoryStandstill(const StateHistory32& history);

// The snapshot of one cycle: the no-values with 0x98118170 for an axis in
// no group, with 0x98118F68 without history; else the newest entry, in the
// modulo provider's space (reduced into [0, |period|)) and through its
// secondary conversion, or twice in space 0 without a provider. A provider
// that is not ready (0x98118F59) leaves zeros in the second pair; any other
// failing conversion leaves its code in the result.
AxisStatusSnapshot ComposeStatusSnapshot(bool inAnyGroup, const StateHistory32& history, ICaModuloProvider* modulo);
