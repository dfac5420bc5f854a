/*
 * Steps a CiA 402 drive towards one pending request by decoding its status word into a state and
 * adjusting the control word to match. The request methods record the wish and refresh the action
 * code; the control word itself moves only in CyclicUpdate. A request stays pending across cycles
 * until StepControlWord clears it or a newer accepted request replaces it. With no request pending
 * the control word keeps its last value, except that a drive that is not ready gets it cleared.
 */
#include "axis/drive/drive_can_open_state.h"

namespace {
namespace drive_can_open_detail {

// Log types outside the logger's table go out at tlVerbose.
constexpr uint32_t kLogTypeVerboseDrive = 5;

// Indexed by the state value, so the order must match DriveCanOpenState.
constexpr const char* kStateNames[] = {
    "EZN5DriveCanOpenState::NotReadyToSwitchOn", "EZN5DriveCanOpenState::SwitchOnDisabled",
    "EZN5DriveCanOpenState::ReadyToSwitchOn",    "EZN5DriveCanOpenState::SwitchedOn",
    "EZN5DriveCanOpenState::QuickStopActive",    "EZN5DriveCanOpenState::OperationEnabled",
    "EZN5DriveCanOpenState::FaultReactionActive", "EZN5DriveCanOpenState::Fault",
};

// Control-word commands with the bits each row keeps.
constexpr uint16_t Shutdown(uint16_t c) { return uint16_t((c & 0xFF7E) | 0x06); }
// Each of the four commands clears bit 7 besides its own bits and leaves the rest alone: from
// 0x001F, SwitchOn gives 0x0017, and Shutdown then gives 0x0016.
constexpr uint16_t SwitchOn(uint16_t c) { return uint16_t((c & 0xFF77) | 0x07); }
constexpr uint16_t DisableVoltage(uint16_t c) { return uint16_t(c & 0xFF7D); }
constexpr uint16_t QuickStop(uint16_t c) { return uint16_t((c & 0xFF7B) | 0x02); }

}  // namespace drive_can_open_detail
}  // namespace

const char* DriveCanOpenStateName(uint32_t state) {
    return state < 8 ? drive_can_open_detail::kStateNames[state] : "<UNKNOWN STATE>";
}

// The mask keeps bits 0 to 3, 5, 6 and 12, so 0x0237 is matched as 0x0027 and 0x1237 as 0x1027. A
// pattern without a case counts as not ready, which makes StepControlWord drop the request.
uint16_t DecodeDriveStatusWord(uint16_t statusWord, bool requireBit12) {
    switch (statusWord & 0x106F) {
        case 0x0040:
        case 0x0060: return kDriveSwitchOnDisabled;
        case 0x0021: return kDriveReadyToSwitchOn;
        case 0x0023: return kDriveSwitchedOn;
        // With requireBit12 the drive counts as merely switched on until bit 12 is set too, so an
        // enable request stays pending and keeps sending its command.
        case 0x0027: return requireBit12 ? kDriveSwitchedOn : kDriveOperationEnabled;
        case 0x1027: return kDriveOperationEnabled;
        case 0x0007: return kDriveQuickStopActive;
        case 0x000F:
        case 0x002F: return kDriveFaultReactionActive;
        case 0x0008:
        case 0x0028: return kDriveFault;
        default: return kDriveNotReadyToSwitchOn;
    }
}

EZN5DriveCanOpenState::EZN5DriveCanOpenState(McLogger* logger) : logger_(logger) {
    using drive_can_open_detail::kLogTypeVerboseDrive;
    // The observers point at members and the callbacks capture this, so the object must stay at
    // its address.
    controlObserver_.value = &controlWord_;
    controlObserver_.onChange = [this](uint16_t old, uint16_t now) {
        if (logger_)
            logger_->Log(kLogTypeVerboseDrive, "CANopen state machine: control word changed from 0x%04x to 0x%04x",
                         uint32_t(old), uint32_t(now));
    };
    statusObserver_.value = &statusWord_;
    statusObserver_.onChange = [this](uint16_t old, uint16_t now) {
        if (logger_)
            logger_->Log(kLogTypeVerboseDrive, "CANopen state machine: status word changed from 0x%04x to 0x%04x",
                         uint32_t(old), uint32_t(now));
    };
    stateObserver_.value = &state_;
    stateObserver_.onChange = [this](uint16_t old, uint16_t now) {
        if (logger_)
            logger_->Log(kLogTypeVerboseDrive, "CANopen state machine: state changed from %s to %s (status word 0x%04x)",
                         DriveCanOpenStateName(old), DriveCanOpenStateName(now), uint32_t(statusWord_));
    };
}

// Accepted in states 1 to 5; a refused call leaves an earlier request pending. Restarting
// bit4Counter_ gives each accepted enable its full hold phase.
bool EZN5DriveCanOpenState::RequestEnable() {
    bool accepted = false;
    if (state_ >= kDriveSwitchOnDisabled && state_ <= kDriveOperationEnabled) {
        request_ = kDriveRequestEnable;
        bit4Counter_ = 0;
        accepted = true;
    }
    RecomputeAction();
    return accepted;
}

bool EZN5DriveCanOpenState::RequestDisable() {
    bool accepted = false;
    if (state_ >= kDriveSwitchOnDisabled && state_ <= kDriveOperationEnabled) {
        request_ = kDriveRequestDisable;
        accepted = true;
    }
    RecomputeAction();
    return accepted;
}

bool EZN5DriveCanOpenState::RequestFaultReset() {
    bool accepted = false;
    if (state_ == kDriveFaultReactionActive || state_ == kDriveFault) {
        request_ = kDriveRequestFaultReset;
        // Arms one cycle with bit 7 low before it is raised, so there is a rising edge even if the
        // bit was still set. Clearing endFaultReset_ keeps an earlier end from cutting this reset
        // short.
        resetEdgePending_ = true;
        endFaultReset_ = false;
        accepted = true;
    }
    RecomputeAction();
    return accepted;
}

bool EZN5DriveCanOpenState::RequestQuickStop() {
    bool accepted = false;
    // A drive already in quick stop accepts the request unless a disable is pending, which this
    // would overwrite.
    if (state_ == kDriveOperationEnabled || (state_ == kDriveQuickStopActive && request_ != kDriveRequestDisable)) {
        request_ = kDriveRequestQuickStop;
        accepted = true;
    }
    RecomputeAction();
    return accepted;
}

void EZN5DriveCanOpenState::EndFaultReset() {
    if (request_ == kDriveRequestFaultReset) endFaultReset_ = true;
    RecomputeAction();
}

// The flag f decides where a disable ends: under request 2, switch-on disabled (row 1) yields 1
// without f and 7 with it, and ready to switch on (row 2) the reverse.
uint16_t EZN5DriveCanOpenState::SelectAction(uint16_t state, int32_t request, bool f) {
    if (request < kDriveRequestNone || request > kDriveRequestQuickStop) return kDriveActionNone;
    // Rows by state, columns by request 0 to 4.
    const uint16_t table[8][5] = {
        {0, 0, 0, 0, 0},
        {1, 6, uint16_t(f ? 7 : 1), uint16_t(f ? 5 : 1), 0},
        {1, 6, uint16_t(f ? 1 : 7), uint16_t(f ? 1 : 0), 0},
        {6, 6, 7, 0, 0},
        {2, 6, 7, 0, 2},
        {3, 3, 7, 0, 9},
        {4, 4, 4, 5, 4},
        {4, 4, 4, 5, 4},
    };
    return state < 8 ? table[state][request] : uint16_t(kDriveActionNone);
}

// The order matters: the state log prints statusWord_, so that is stored first, and the action is
// computed before StepControlWord may clear the request. If EndFaultReset is called while the
// fault persists, the action is still 5 in the next cycle and 4 in the one after.
void EZN5DriveCanOpenState::CyclicUpdate(uint16_t statusWord) {
    statusWord_ = statusWord;
    statusObserver_.Check();
    state_ = DecodeDriveStatusWord(statusWord, requireBit12_);
    RecomputeAction();
    stateObserver_.Check();
    StepControlWord();
    controlObserver_.Check();
}

void EZN5DriveCanOpenState::StepControlWord() {
    using namespace drive_can_open_detail;
    uint16_t& c = controlWord_;
    const bool f = disableToReady_;
    if (state_ == kDriveNotReadyToSwitchOn) {
        // Nothing reaches a drive that is not ready; a quick stop keeps bit 1.
        c = request_ == kDriveRequestQuickStop ? uint16_t(0x0002) : uint16_t(0);
        request_ = kDriveRequestNone;
        return;
    }
    switch (request_) {
        case kDriveRequestEnable:
            switch (state_) {
                case kDriveSwitchOnDisabled: c = Shutdown(c); break;
                case kDriveReadyToSwitchOn: c = SwitchOn(c); break;
                case kDriveSwitchedOn:
                case kDriveQuickStopActive:
                    // Bit 4 stays low for bit4HoldCount_ cycles before it rises: with a count of 2
                    // and the other bits clear, the word goes 0x0F, 0x0F, 0x1F. A count of 0
                    // raises it at once.
                    if (bit4Counter_ < bit4HoldCount_) {
                        ++bit4Counter_;
                        c = uint16_t((c & 0xFF60) | 0x0F);
                    } else {
                        c = uint16_t((c & 0xFF60) | 0x1F);
                    }
                    break;
                case kDriveOperationEnabled:
                    c = uint16_t((c & 0xFF7F) | 0x1F);
                    bit4Counter_ = bit4HoldCount_;
                    request_ = kDriveRequestNone;
                    break;
                default: break;
            }
            break;
        case kDriveRequestDisable:
            switch (state_) {
                case kDriveSwitchOnDisabled:
                    // Without f the disable ends in this state; with f it goes on to ready to
                    // switch on. Starting from 0x1F with f false, the word runs through 0x17, 0x16
                    // and 0x14 as the drive reports each lower state.
                    c = f ? Shutdown(c) : DisableVoltage(c);
                    if (!f) request_ = kDriveRequestNone;
                    break;
                case kDriveReadyToSwitchOn:
                    c = f ? Shutdown(c) : DisableVoltage(c);
                    if (f) request_ = kDriveRequestNone;
                    break;
                case kDriveSwitchedOn: c = Shutdown(c); break;
                case kDriveQuickStopActive: c = DisableVoltage(c); break;
                case kDriveOperationEnabled: c = SwitchOn(c); break;
                default: break;
            }
            break;
        case kDriveRequestFaultReset:
            switch (state_) {
                case kDriveSwitchOnDisabled:
                    c = f ? Shutdown(c) : DisableVoltage(c);
                    if (!f) request_ = kDriveRequestNone;
                    break;
                case kDriveReadyToSwitchOn:
                    if (f) {
                        c = Shutdown(c);
                        request_ = kDriveRequestNone;
                    }
                    break;
                case kDriveFault:
                    // The first cycle in the fault state lowers bit 7 and later ones hold it high.
                    // During the fault reaction nothing is sent and the edge stays armed.
                    if (resetEdgePending_) {
                        c = uint16_t(c & 0xFF7F);
                        resetEdgePending_ = false;
                    } else {
                        c = uint16_t(c | 0x80);
                    }
                    break;
                default: break;
            }
            // Runs after the step for the state, so bit 7 ends low even if it was raised just
            // above.
            if (endFaultReset_) {
                c = uint16_t(c & 0xFF7F);
                request_ = kDriveRequestNone;
                endFaultReset_ = false;
            }
            break;
        case kDriveRequestQuickStop:
            if (state_ == kDriveQuickStopActive) {
                c = QuickStop(c);
                request_ = kDriveRequestNone;
            } else if (state_ == kDriveOperationEnabled) {
                c = QuickStop(c);
            }
            break;
        default: break;
    }
}
