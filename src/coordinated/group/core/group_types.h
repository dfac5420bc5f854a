// The group's data areas, its layout limits and the result codes its parts
// share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/interfaces/result_codes.h"

inline constexpr uint32_t kGroupTypeCoordinated = 3;

// Data area 1: what the PLC and the tools read. Offsets bind.
struct GroupStatusArea {
    uint32_t objectId;  // nonzero = valid
    uint32_t groupType;
    uint16_t reportedState;
    uint16_t flags;
    int32_t groupErrorId;
    uint32_t axisCount;
    uint32_t reserved20;
    double actualOverride;
    uint8_t reserved32[32];
    double pathVelocity;
    uint32_t activeJobId;
    uint32_t blendFlags;
    double remainingTime;
    double remainingDistance;
    uint32_t activeBlockerId;
    uint32_t reserved100;
    double trackingSyncTime;
    double trackingSyncDistance;
    uint8_t reserved120[72];
};
static_assert(sizeof(GroupStatusArea) == 192);
static_assert(offsetof(GroupStatusArea, actualOverride) == 24 && offsetof(GroupStatusArea, pathVelocity) == 64);
static_assert(offsetof(GroupStatusArea, remainingTime) == 80 && offsetof(GroupStatusArea, activeBlockerId) == 96);
static_assert(offsetof(GroupStatusArea, trackingSyncDistance) == 112);

inline constexpr uint16_t kStatusEnableRequested = 1u << 0;
inline constexpr uint16_t kStatusAllAxesStanding = 1u << 1;
inline constexpr uint16_t kStatusInPosition = 1u << 2;

// Data area 2: what the PLC writes.
struct GroupInputArea {
    double requestedOverride;
    uint8_t reserved[120];
};
static_assert(sizeof(GroupInputArea) == 128);

inline constexpr uint32_t kGroupStatusAreaNumber = 1;
inline constexpr uint32_t kGroupInputAreaNumber = 2;

// At most this many coordinates: 6 MCS, 8 additional and the ACS axes of a
// transformation. Every per-coordinate array of the group holds them inline.
inline constexpr uint32_t kMaxMcsCoordinates = 6;
inline constexpr uint32_t kMaxAdditionalAxes = 8;
inline constexpr uint32_t kMaxGroupCoordinates = 24;
// The configured-axis lists hold at most this many ids each.
inline constexpr uint32_t kMaxConfiguredAxes = 16;

inline constexpr HRESULT kHrGroupState = Hr(0x9811813Eu);
// A parameter outside its range.
inline constexpr HRESULT kHrGroupParameterRange = Hr(0x9811070Bu);
inline constexpr HRESULT kHrGroupSlotTaken = Hr(0x98118141u);
inline constexpr HRESULT kHrGroupChartUnsupported = Hr(0x98118142u);
inline constexpr HRESULT kHrGroupInvalidArgument = Hr(0x98118148u);
inline constexpr HRESULT kHrGroupCountMismatch = Hr(0x9811814Au);
inline constexpr HRESULT kHrGroupAxisRefuses = Hr(0x98118151u);
inline constexpr HRESULT kHrGroupPathAborted = Hr(0x98118152u);
inline constexpr HRESULT kHrGroupNoSlot = Hr(0x98118153u);
inline constexpr HRESULT kHrGroupNoTrafoChart = Hr(0x9811815Eu);
inline constexpr HRESULT kHrGroupNotFollowing = Hr(0x98118167u);
inline constexpr HRESULT kHrGroupAxisUnusable = Hr(0x98114040u);
inline constexpr HRESULT kHrGroupAxisInGroup = Hr(0x98114062u);
inline constexpr HRESULT kHrGroupMemberError = Hr(0x981142A0u);
inline constexpr HRESULT kHrGroupPlannerMode = Hr(0x98118F73u);
inline constexpr HRESULT kHrGroupTriggerDefault = Hr(0x98118F34u);
inline constexpr HRESULT kHrGroupIndex = Hr(0x98110721u);
inline constexpr HRESULT kHrGroupNoBackSet = Hr(0x98110707u);
inline constexpr HRESULT kHrGroupBackSetBusy = Hr(0x98110708u);
inline constexpr HRESULT kHrGroupArea = Hr(0x98110706u);
