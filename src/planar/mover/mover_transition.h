// What the mover core keeps for hand-overs to and from neighbouring systems:
// the transition and leave states, the partner, the transfer and the
// connections, the face the neighbour-system manager lists, and a track
// connection as the end of a leave route.
#pragma once

#include <atomic>
#include <cstdint>

#include "planar/common/track_connection.h"
#include "planar/environment/devices/neighbor_manager.h"
#include "planar/motion/track/track_route.h"
#include "runtime/containers/rt_shared_ptr.h"

enum MoverTransitionState : uint16_t {
    kTransitionNone = 0,
    kTransitionIdle = 1,
    kTransitionRequested = 2,
    kTransitionControlReleased = 4,
    kTransitionControlRequested = 5,
    kTransitionActive = 6,
    kTransitionFinishing = 7,
    kTransitionTakenOver = 8,
    kTransitionFinished = 9,
};

enum LeaveSystemState : uint16_t { kLeaveNone = 0, kLeaveRequested = 1, kLeavePending = 2 };

inline constexpr uint32_t kLogVerbose = 0;
inline constexpr int32_t kErrLeaveHalt = int32_t(0x981142A0u);
inline constexpr int32_t kErrLeaveAgainRefused = int32_t(0x98118F3Au);
inline constexpr int32_t kErrControlMoving = int32_t(0x98118185u);
// The hysteresis of a free hand-over around the transfer distance 150.
inline constexpr double kTransferDistance = 150.0;
inline constexpr double kTransferHysteresis = 5.0;

// The mover as its environment's manager lists it. The core writes a
// snapshot every cycle; readers on other threads never reach the core.
class MoverEnvironmentEntry final : public IEnvironmentMover {
public:
    EnvironmentMoverStatus Status() const override;
    NuxAddress System() const override;
    void Store(const EnvironmentMoverStatus& status, const NuxAddress& system);

private:
    std::atomic<uint64_t> status_{uint64_t(0xFFFFFFFFu) | (uint64_t(1) << 32)};
    std::atomic<uint64_t> system_{0};
};

struct MoverTransition {
    uint16_t state = kTransitionNone;
    uint16_t leave = kLeaveNone;
    uint32_t partnerId = 0;
    RtSharedPtr<NeighborTransfer> transfer;
    double lastDistance = 0.0;
    uint8_t lastDistanceValid = 0;
    uint8_t joinGroup = 0;
    RtSharedPtr<TrackConnection> out;
    RtSharedPtr<TrackConnection> in;
    uint64_t leaveStatus = 0;
    uint8_t leaveStatusValid = 0;
    RtWeakPtr<NeighborSystemManager> manager;
    RtSharedPtr<MoverEnvironmentEntry> entry;
};
