/*
 * Runs up to three drive requests one after another through a small state machine. A Start method
 * hands its request to the drive and enters a waiting state; Judge, polled by the caller, turns
 * the completion of that request into a verdict. The read fills saved_, which the restore writes
 * back, so the read must be complete before a restore is started.
 */
#include "axis/commands/homing/homing_torque_limit.h"

#include <cmath>

HomingTorqueLimit::HomingTorqueLimit(HomingDrive& drive, double torqueLimit)
    : drive_(drive), enabled_(!(HasBits(torqueLimit, kIgnoreBits) || torqueLimit == kPlcIgnore)) {
    // A disabled unit needs no address or statuses, since Issue returns before it uses them.
    if (!enabled_) return;
    // Out of the i16 range (or NaN) the value saturates instead of wrapping.
    const double tenths = std::trunc(torqueLimit * 10.0);
    // NaN fails both comparisons, so it is caught before the cast and gives 0. A limit of 12.34
    // gives 123, and 4000.0 gives 32767.
    newLimit_ = tenths >= 32767.0 ? int16_t(32767) : tenths <= -32768.0 ? int16_t(-32768)
                : std::isnan(tenths) ? int16_t(0) : int16_t(tenths);
    address_ = drive_.TorqueLimitAddress();
    for (RtSharedPtr<CommandStatus>& s : made_) s = MakeShared<BasicCommandStatus>();
    read_.code = kDriveParameterRead;
    write_.code = kDriveParameterWrite;
}

RtSharedPtr<CommandStatus> HomingTorqueLimit::FreshStatus() {
    if (used_ < 3) return made_[used_++];
    return MakeShared<BasicCommandStatus>();
}

void HomingTorqueLimit::Issue(DriveParameterRequest& request, void* data, bool write, int32_t nextState) {
    if (!enabled_) {
        state_ = kTorqueDisabled;
        return;
    }
    request.address = address_;
    // The drive gets a pointer into this object, so the object must outlive the running request.
    request.data = data;
    request.size = 2;
    // A new status for each request keeps Judge from reading the completion of the previous one.
    request.tracking = FreshStatus();
    const HRESULT hr = write ? drive_.WriteTorqueLimit(request) : drive_.ReadTorqueLimit(request);
    if (hr < 0) {
        state_ = kTorqueFailed;
        error_ = hr;
        return;
    }
    state_ = nextState;
}

void HomingTorqueLimit::StartRead() { Issue(read_, &saved_, false, kTorqueReading); }
void HomingTorqueLimit::StartWrite() { Issue(write_, &newLimit_, true, kTorqueWriting); }
void HomingTorqueLimit::StartRestore() { Issue(write_, &saved_, true, kTorqueRestoring); }

TorqueVerdict HomingTorqueLimit::Judge() {
    switch (state_) {
        case kTorqueDisabled:
            return kTorqueVerdictDisabled;
        case kTorqueReading:
        case kTorqueWriting:
        case kTorqueRestoring: {
            // Writing and restoring share write_, so the two must not overlap.
            const CommandStatus* s = (state_ == kTorqueReading ? read_ : write_).tracking.Get();
            if (!s || s->PrimaryState() != kCommandDone) return kTorqueBusy;
            if (s->PrimaryErrorId() < 0) {
                error_ = s->PrimaryErrorId();
                state_ = kTorqueFailed;
                return kTorqueFailedVerdict;
            }
            if (state_ == kTorqueReading) {
                // Back to idle, so the verdict is given once and later calls answer busy.
                state_ = kTorqueIdle;
                return kTorqueRead;
            }
            if (state_ == kTorqueWriting) {
                state_ = kTorqueIdle;
                written_ = true;
                return kTorqueWritten;
            }
            // Cleared only when the restore has succeeded; after a failed one Written() still
            // reports the reduced limit.
            written_ = false;
            state_ = kTorqueRestored;
            return kTorqueVerdictRestored;
        }
        case kTorqueFailed:
            return kTorqueFailedVerdict;
        default:
            return kTorqueBusy;
    }
}
