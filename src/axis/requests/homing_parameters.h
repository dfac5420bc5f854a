// The settings of MC_Home as its requester fills them, and the operations
// of the drive that an axis hands to the homing command: touch probes that
// latch the position of an event, setting the axis position, the actual
// position and the torque-limit parameter.
#pragma once

#include <cstdint>

#include "axis/requests/special_numbers.h"
#include "runtime/commands/command_status.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/interfaces/result_codes.h"

// Handed to the drive as they stand; the edge is 1 or 2.
struct TouchProbeSettings {
    uint32_t word0 = 1;
    uint32_t word1 = 0;
    uint16_t half0 = 0;
    uint16_t half1 = 0;
    uint32_t edge = 0;
};

struct HomingMoveStep {
    uint8_t enabled = 0;
    double distance = 0.0;  // the target position for the initial-position step
    double velocity = 0.0;
};

struct HomingParameters {
    TouchProbeSettings camProbe;
    TouchProbeSettings syncProbe;
    double homePosition = kInvalidMarker;
    HomingMoveStep moveToCam;
    HomingMoveStep moveOffCam;
    uint8_t hardStop = 0;
    double torqueLimit = kIgnoreMarker;  // #Ignore or 1e301: no reduced limit
    HomingMoveStep moveToSync;
    int32_t syncProbeMode = 0;
    HomingMoveStep moveToInitialPosition;
};

inline constexpr int32_t kTouchProbeActivate = 32;
inline constexpr int32_t kTouchProbeDeactivate = 33;
inline constexpr int32_t kTouchProbeLatched = 2;

struct TouchProbeRequest {
    int32_t code = kTouchProbeActivate;
    TouchProbeSettings settings;
    uint32_t word = 0;
    uint32_t mode = 0;  // 3 at every activation
    double ignored[2] = {kIgnoreMarker, kIgnoreMarker};
    uint8_t zeros[8] = {};
    uint8_t camApproach = 0;
    uint8_t one = 1;
    uint32_t syncProbeMode = 0;
    uint32_t last = 1;
};

struct TouchProbeResult {
    int32_t status = 0;  // negative: the probe failed
    int32_t event = 0;   // kTouchProbeLatched once the event was caught
    double latchedPosition = kNoValueMarker;
};

// Shared between the command and the drive; the drive completes it.
struct TouchProbeTracker {
    TouchProbeResult result;
    void Complete(const TouchProbeResult& r) { result = r; }
};

inline constexpr int32_t kDriveParameterRead = 35;
inline constexpr int32_t kDriveParameterWrite = 34;

// The drive parameter's address as the axis supplies it.
struct DriveParameterAddress {
    uint16_t index = 0;
    uint16_t subIndex = 0;
    uint64_t value = 0;
};

// A read or write of the i16 torque limit; the drive completes the tracking
// status (Done) with its result as the error word.
struct DriveParameterRequest {
    int32_t code = kDriveParameterRead;
    DriveParameterAddress address;
    void* data = nullptr;
    uint32_t size = 2;
    RtSharedPtr<CommandStatus> tracking;
};

class HomingDrive {
public:
    virtual ~HomingDrive() = default;                                                                   // 0
    virtual HRESULT ActivateTouchProbe(const TouchProbeRequest& request, int64_t timeNs,
                                       const RtSharedPtr<TouchProbeTracker>& tracker) = 0;              // 1
    virtual HRESULT DeactivateTouchProbe(const TouchProbeRequest& request) = 0;                         // 2
    virtual HRESULT SetAxisPosition(double position, int64_t timeNs) = 0;                               // 3
    virtual double ActualPosition() = 0;                                                                // 4
    virtual HRESULT ReadTorqueLimit(const DriveParameterRequest& request) = 0;                          // 5
    virtual HRESULT WriteTorqueLimit(const DriveParameterRequest& request) = 0;                         // 6
    virtual DriveParameterAddress TorqueLimitAddress() = 0;                                             // 7
};
