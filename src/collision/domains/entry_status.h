// The record an axis's domain entry shares with the axis's setpoint filter:
// the standstill correction and the free limits the domain computes for it,
// and the motion state and direction the filter keeps current.
#pragma once

#include <cstdint>

#include "collision/members/member_records.h"

struct CaEntryStatus {
    CaEntryStatus() { InitializeSpinLock(pendingLock); }
    ~CaEntryStatus() { DeleteSpinLock(pendingLock); }
    CaEntryStatus(const CaEntryStatus&) = delete;
    CaEntryStatus& operator=(const CaEntryStatus&) = delete;

    double correction = kNoValueMarker;
    uint32_t correctionSpaceId = kNoSpaceIdU32;
    RtSharedPtr<CaFreeLimitsSlot> freeLimitsSlot;
    double velocity = kNoValueMarker;
    double acceleration = kNoValueMarker;
    double position = kNoValueMarker;
    uint32_t positionSpaceId = kNoSpaceIdU32;
    // 0 not moving, 1 forward, 2 backward.
    int32_t directionCode = 0;
    // > 0 every setpoint counts as forward, < 0 as backward, 0 decides by it.
    int32_t forcedDirection = 0;
    // The setpoint filter changed the setpoint in its last call.
    uint8_t limited = 0;

    // The combined space graph the entry hands over when its neighbours
    // change; the filter installs it as its converter.
    RtSpinLock pendingLock{};
    RtSharedPtr<CSpaceGraph> pendingSpaceGraph;
    uint8_t pendingFlag = 0;
    RtSharedPtr<CSpaceGraph> converter;
};

RtSharedPtr<CaEntryStatus> CreateEntryStatus();
