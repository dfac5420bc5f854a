// The drive's torque limit during homing: read and kept before the hard
// stop is approached, written reduced, restored afterwards. Each drive
// request runs behind the drive's operation and is polled through its
// tracking status.
#pragma once

#include <cstdint>

#include "axis/requests/homing_parameters.h"

enum TorqueUnitState : int32_t {
    kTorqueIdle = 0,
    kTorqueDisabled = 1,
    kTorqueReading = 2,
    kTorqueWriting = 3,
    kTorqueRestoring = 4,
    kTorqueRestored = 5,
    kTorqueFailed = 6,
};

enum TorqueVerdict : int32_t {
    kTorqueBusy = 0,
    kTorqueVerdictDisabled = 1,
    kTorqueFailedVerdict = 2,
    kTorqueRead = 3,
    kTorqueWritten = 4,
    kTorqueVerdictRestored = 5,
};

class HomingTorqueLimit {
public:
    // Disabled when `torqueLimit` is #Ignore or 1e301. The tracking statuses
    // of the three requests of a homing are made here, not in the cycle.
    HomingTorqueLimit(HomingDrive& drive, double torqueLimit);

    void StartRead();
    void StartWrite();
    void StartRestore();
    // The judgement of the unit's state; a verdict of failed leaves the code in Error().
    TorqueVerdict Judge();

    int32_t State() const { return state_; }
    HRESULT Error() const { return error_; }
    bool Written() const { return written_; }
    int16_t Saved() const { return saved_; }
    int16_t NewLimit() const { return newLimit_; }

private:
    RtSharedPtr<CommandStatus> FreshStatus();
    void Issue(DriveParameterRequest& request, void* data, bool write, int32_t nextState);

    HomingDrive& drive_;
    DriveParameterAddress address_;
    DriveParameterRequest read_;
    DriveParameterRequest write_;
    int16_t saved_ = 0;
    int16_t newLimit_ = 0;
    bool enabled_;
    bool written_ = false;
    int32_t state_ = kTorqueIdle;
    HRESULT error_ = S_OK_;
    RtSharedPtr<CommandStatus> made_[3];
    uint32_t used_ = 0;
};
