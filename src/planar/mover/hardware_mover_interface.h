// The mover's link to its physical mover: actual position, drive status and
// forces from two input records, set state, control word and push forces to
// two output records, the drive's state machine, and a simulation of the
// whole hardware. The record addresses come from the I/O mapping (areas 4
// and 5 of the mover); a null address is an unmapped record. CyclicInput and
// CyclicOutput run in the execution task and allocate nothing.
#pragma once

#include <cstdint>

#include "axis/drive/drive_can_open_state.h"
#include "planar/mover/bode_channel.h"
#include "planar/mover/feedback_channel.h"
#include "planar/mover/mover_records.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/spin_lock.h"

inline constexpr HRESULT kHrHardwareNotReady = Hr(0x9811817Fu);
inline constexpr HRESULT kHrHardwareFault = Hr(0x98114650u);
inline constexpr HRESULT kHrHardwareLinkLost = Hr(0x98114655u);

inline constexpr uint32_t kHardwareInput1Size = 120, kHardwareInput2Size = 48, kHardwareOutput1Size = 176,
                          kHardwareOutput2Size = 102;

using HardwareActualState = MoverActualStateRecord;
using HardwareSetState = MoverSetStateRecord;

struct HardwarePushRecord {
    double force[6];
    double rate[6];
};
static_assert(sizeof(HardwarePushRecord) == 96);

// The Bode channel object's two faces, shared with the mover's axis face.
class IHardwareBodeChannels {
public:
    virtual RtSharedPtr<IBodeNcToRaw> GetBodeNcToRaw() = 0;
    virtual RtSharedPtr<IBodeRawToNc> GetBodeRawToNc() = 0;

protected:
    ~IHardwareBodeChannels() = default;
};

// The feedback channels X..C, shared with the coordinates' planners.
class IHardwareFeedbackChannels {
public:
    virtual RtSharedPtr<CoordinateStateSource> GetFeedbackX() = 0;
    virtual RtSharedPtr<CoordinateStateSource> GetFeedbackY() = 0;
    virtual RtSharedPtr<CoordinateStateSource> GetFeedbackZ() = 0;
    virtual RtSharedPtr<CoordinateStateSource> GetFeedbackA() = 0;
    virtual RtSharedPtr<CoordinateStateSource> GetFeedbackB() = 0;
    virtual RtSharedPtr<CoordinateStateSource> GetFeedbackC() = 0;

protected:
    ~IHardwareFeedbackChannels() = default;
};

// The channels live in module memory (0xE8910102 raised when that fails)
// and outlive the interface while a planner or the axis face holds them.
class HardwareMoverInterface final : public IHardwareBodeChannels, public IHardwareFeedbackChannels {
public:
    explicit HardwareMoverInterface(McLogger* logger);
    ~HardwareMoverInterface();
    HardwareMoverInterface(const HardwareMoverInterface&) = delete;
    HardwareMoverInterface& operator=(const HardwareMoverInterface&) = delete;

    void SetObjectId(int32_t id) { objectId = id; }
    uint32_t GetHardwareMoverId() const { return hardwareId; }
    void CyclicInput();
    void CyclicOutput(const HardwareSetState& set, const HardwarePushRecord& push);
    void SetActualState(const double (&position)[6], const double (&velocity)[6], int64_t time, int32_t partId);
    void SetBodeCoordinate(uint32_t index) { bode->coordinate = index; }
    uint32_t GetBodeCoordinate() const { return bode->coordinate; }

    HRESULT RequestEnable();
    bool RequestDisable();
    HRESULT RequestReset();
    HRESULT FinishReset();
    HRESULT RequestQuickStop();

    bool IsEnabled() { return drive.GetState() == kDriveOperationEnabled && error >= 0; }
    bool IsDisabled() { return DriveOff() && error >= 0; }
    bool IsError() { return drive.IsFault() || error < 0; }
    bool IsFaultReactionActive() { return drive.GetState() == kDriveFaultReactionActive; }
    bool IsQuickStopActive() { return drive.GetState() == kDriveQuickStopActive && error >= 0; }
    bool IsReadyToEnable() { return (DriveOff() && error >= 0) || drive.GetState() == kDriveReadyToSwitchOn; }
    bool IsSwitchedOn() { return drive.GetState() == kDriveSwitchedOn && error >= 0; }
    bool IsSimulation() const { return simulation != 0; }

    HardwareActualState GetActualState();
    const double (&GetForceEcho() const)[6] { return forceEcho; }
    int32_t GetError() const { return error; }

    RtSharedPtr<IBodeNcToRaw> GetBodeNcToRaw() override { return bode; }
    RtSharedPtr<IBodeRawToNc> GetBodeRawToNc() override { return bode; }
    RtSharedPtr<CoordinateStateSource> GetFeedbackX() override { return feedback[0]; }
    RtSharedPtr<CoordinateStateSource> GetFeedbackY() override { return feedback[1]; }
    RtSharedPtr<CoordinateStateSource> GetFeedbackZ() override { return feedback[2]; }
    RtSharedPtr<CoordinateStateSource> GetFeedbackA() override { return feedback[3]; }
    RtSharedPtr<CoordinateStateSource> GetFeedbackB() override { return feedback[4]; }
    RtSharedPtr<CoordinateStateSource> GetFeedbackC() override { return feedback[5]; }

    // Radians for A, B, C; written by the parameter service.
    void SetPositionOffset(const double (&offset)[6]);

    uint8_t simulation = 1;
    uint32_t hardwareId = 0;
    uint32_t changedId = 0;  // the different id last reported
    // Area 4: input records 1 and 2; area 5: output records 1 and 2. The
    // I/O mapping writes these 16-byte slots through GetPointerSlots.
    uint8_t* inputs[2] = {nullptr, nullptr};
    uint8_t* outputs[2] = {nullptr, nullptr};

    // The address of bytes of area 4 or 5, in-process only (the I/O
    // mapping's path): a zero length without an out address reports the
    // bytes left after the offset; bit 0 of flags clips an over-long request.
    HRESULT GetPointerSlots(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** out, uint32_t flags);
    // A parameter write by negative id into area 4 or 5 (init parameters,
    // Pex) is refused: those bytes are addresses read and written every cycle.
    static bool IsPointerSlotWrite(uint32_t pid) { return (pid & 0x80000000u) && ((pid >> 24) & 0x3F) >= 4 && ((pid >> 24) & 0x3F) <= 5; }
    double positionOffset[6] = {};
    RtSpinLock offsetLock{};
    EZN5DriveCanOpenState drive;
    uint8_t ioPresent = 0;
    int32_t error = 0;
    int32_t objectId = -1;
    HardwareSetState lastSet{};
    HardwareActualState actual{};
    RtSpinLock actualLock{};
    uint16_t simulatedStatusWord = 64;
    RtSharedPtr<FeedbackChannel> feedback[6];
    double forceEcho[6] = {};
    RtSharedPtr<BodeChannel> bode;
    McLogger* logger;

private:
    bool DriveOff() { return drive.GetState() <= kDriveSwitchOnDisabled; }
    void Log(uint32_t type, const char* text, uint32_t code = 0) {
        if (logger) logger->Log(type, text, code);
    }
};
