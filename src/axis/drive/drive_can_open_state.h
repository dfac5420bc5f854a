// The state machine of a CiA 402 drive: decodes the status word every cycle,
// keeps the owner's request and steps the control word towards it. The owner
// copies the status word in before CyclicUpdate and the control word out
// after it; every change of status word, state and control word is logged
// at verbose level.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_callable.h"
#include "runtime/module/mc_logger.h"

enum DriveCanOpenState : uint16_t {
    kDriveNotReadyToSwitchOn = 0,
    kDriveSwitchOnDisabled = 1,
    kDriveReadyToSwitchOn = 2,
    kDriveSwitchedOn = 3,
    kDriveQuickStopActive = 4,
    kDriveOperationEnabled = 5,
    kDriveFaultReactionActive = 6,
    kDriveFault = 7,
};

enum DriveCanOpenRequest : int32_t {
    kDriveRequestNone = 0,
    kDriveRequestEnable = 1,
    kDriveRequestDisable = 2,
    kDriveRequestFaultReset = 3,
    kDriveRequestQuickStop = 4,
};

// The coarse action codes the owner reads.
enum DriveCanOpenAction : uint16_t {
    kDriveActionNone = 0,
    kDriveActionDisabled = 1,
    kDriveActionQuickStopped = 2,
    kDriveActionEnabled = 3,
    kDriveActionFault = 4,
    kDriveActionResetting = 5,
    kDriveActionEnabling = 6,
    kDriveActionDisabling = 7,
    kDriveActionQuickStopping = 9,
};

// "EZN5DriveCanOpenState::..." as logged; "<UNKNOWN STATE>" outside 0 to 7.
const char* DriveCanOpenStateName(uint32_t state);
// The state of a status word (decoded on its bits 0x106F).
uint16_t DecodeDriveStatusWord(uint16_t statusWord, bool requireBit12);

// Watches one value and calls its callback with (old, new) when it differs
// from the last value seen.
template <class T>
struct ValueObserver {
    const T* value = nullptr;
    T last{};
    RtCallable<void(T, T)> onChange;

    void Check() {
        if (*value == last) return;
        const T old = last;
        last = *value;
        if (onChange) onChange(old, last);
    }
};

// Slot order of the owner's face.
class DriveStateOwnerInterface {
public:
    virtual bool RequestEnable() = 0;       // 0
    virtual bool RequestDisable() = 0;      // 1
    virtual bool RequestFaultReset() = 0;   // 2
    virtual bool RequestQuickStop() = 0;    // 3
    virtual bool IsOperationEnabled() = 0;  // 4
    virtual bool IsFault() = 0;             // 5
    virtual bool IsDisabled() = 0;          // 6
    virtual bool IsQuickStopActive() = 0;   // 7
    virtual uint16_t GetAction() = 0;       // 8

protected:
    ~DriveStateOwnerInterface() = default;
};

// Slot order of the cyclic face.
class DriveStateCyclicInterface {
public:
    virtual void CyclicUpdate(uint16_t statusWord) = 0;       // 0
    virtual uint16_t GetControlWord(uint16_t* controlWord) = 0;  // 1
    virtual uint16_t GetState() = 0;                          // 2

protected:
    ~DriveStateCyclicInterface() = default;
};

class EZN5DriveCanOpenState final : public DriveStateOwnerInterface, public DriveStateCyclicInterface {
public:
    explicit EZN5DriveCanOpenState(McLogger* logger);
    EZN5DriveCanOpenState(const EZN5DriveCanOpenState&) = delete;
    EZN5DriveCanOpenState& operator=(const EZN5DriveCanOpenState&) = delete;

    bool RequestEnable() override;
    bool RequestDisable() override;
    bool RequestFaultReset() override;
    bool RequestQuickStop() override;
    bool IsOperationEnabled() override { return state_ == kDriveOperationEnabled; }
    bool IsFault() override { return state_ == kDriveFaultReactionActive || state_ == kDriveFault; }
    bool IsDisabled() override {
        return state_ == kDriveSwitchOnDisabled || state_ == kDriveReadyToSwitchOn || state_ == kDriveSwitchedOn;
    }
    bool IsQuickStopActive() override { return state_ == kDriveQuickStopActive; }
    uint16_t GetAction() override { return action_; }

    void CyclicUpdate(uint16_t statusWord) override;
    uint16_t GetControlWord(uint16_t* controlWord) override {
        if (controlWord) *controlWord = controlWord_;
        return controlWord_;
    }
    uint16_t GetState() override { return state_; }

    // The action of a state under a request; `disableToReady` is the owner
    // option of that name.
    static uint16_t SelectAction(uint16_t state, int32_t request, bool disableToReady);

    // The owner's side of a fault reset: with request 3 pending, the next
    // cycle clears bit 7 and ends the request.
    void EndFaultReset();

    // Owner options.
    int32_t& Bit4HoldCount() { return bit4HoldCount_; }
    bool& DisableToReadyToSwitchOn() { return disableToReady_; }
    bool& RequireBit12() { return requireBit12_; }

    int32_t Request() const { return request_; }

private:
    void RecomputeAction() { action_ = SelectAction(state_, request_, disableToReady_); }
    void StepControlWord();

    int32_t bit4HoldCount_ = 0;
    uint16_t state_ = kDriveNotReadyToSwitchOn;
    uint16_t action_ = kDriveActionNone;
    int32_t request_ = kDriveRequestNone;
    uint16_t controlWord_ = 0;
    ValueObserver<uint16_t> controlObserver_;
    uint16_t statusWord_ = 0;
    ValueObserver<uint16_t> statusObserver_;
    ValueObserver<uint16_t> stateObserver_;
    int32_t bit4Counter_ = 0;
    bool resetEdgePending_ = false;
    bool endFaultReset_ = false;
    McLogger* logger_;
    bool disableToReady_ = false;
    bool requireBit12_ = false;
};
