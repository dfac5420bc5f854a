// The state of a collision-avoidance group of legacy axes: Disabled,
// Standby, Moving, Stopping, ErrorStop (with and without enable) and
// NotReady. Events come from the group's commands; once per cycle the
// machine follows the aggregated states of its member axes. It writes the
// state code and the enabled flag into the group's status area.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command_dispatcher.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"

// The group's status area (data area 1), little-endian.
struct CaGroupStatusArea {
    uint32_t objectId;
    uint32_t one;  // 1 after SAFEOP to OP
    uint16_t state;
    uint16_t flags;  // bit 0 enabled, bit 1 every axis at rest
    int32_t errorId;
    uint32_t memberCount;
    uint32_t reserved0;
    double unit;  // 1.0 after SAFEOP to OP
    uint8_t reserved[160];
};
static_assert(sizeof(CaGroupStatusArea) == 192);
inline constexpr uint16_t kCaFlagEnabled = 1;
inline constexpr uint16_t kCaFlagAllAtRest = 2;

enum CaGroupStateCode : uint16_t {
    kCaStateInvalid = 0,
    kCaStateDisabled = 1,
    kCaStateStandby = 2,
    kCaStateMoving = 3,
    kCaStateStopping = 4,
    kCaStateErrorStop = 5,
    kCaStateHoming = 6,
    kCaStateNotReady = 7,
};

enum CaGroupEvent : uint16_t {
    kCaEventAddAxis = 1,
    kCaEventRemAxis = 2,
    kCaEventRemAllAxes = 3,
    kCaEventEnable = 4,
    kCaEventError = 5,
    kCaEventDisable = 6,
    kCaEventMove = 7,
    kCaEventMoveDone = 8,
    kCaEventStop = 9,
    kCaEventStopDone = 10,
    kCaEventResetDone = 11,
    kCaEventNone = 12,
};

// Member axis states as AxisGroupPort::GetAxisState reports them.
enum CaMemberAxisState : uint16_t {
    kCaAxisUndefined = 0xFFFF,
    kCaAxisDisabled = 1,
    kCaAxisStandstill = 2,
    kCaAxisErrorStop = 4,
    kCaAxisStopping = 5,
    kCaAxisDiscrete = 6,
    kCaAxisContinuous = 7,
    kCaAxisSynchronized = 8,
    kCaAxisResetPending = 10,
};

inline constexpr HRESULT kHrCaEventRefused = Hr(0x9811813Eu);
inline constexpr HRESULT kHrCaUnknownEvent = Hr(0x98118FD5u);
inline constexpr HRESULT kHrCaResetPending = Hr(0x98118191u);
inline constexpr HRESULT kHrCaMemberError = Hr(0x981142A0u);
inline constexpr HRESULT kHrCaMemberDisabled = Hr(0x9811818Fu);

// "Invalid", "Disabled", ... "NotReady"; "<Unknown FSM State>" otherwise.
const char* CaGroupStateName(uint16_t code);
// "AddAxis" ... "None"; "<Unknown Event>" otherwise.
const char* CaGroupEventName(uint16_t event);

class CaGroupStateMachine {
public:
    using Observer = RtCallable<void(const char* event, const char* before, const char* after)>;

    // Starts in Disabled and writes its code.
    explicit CaGroupStateMachine(CaGroupStatusArea* status);
    // Releases every member, then Disable and ResetDone.
    ~CaGroupStateMachine();
    CaGroupStateMachine(const CaGroupStateMachine&) = delete;
    CaGroupStateMachine& operator=(const CaGroupStateMachine&) = delete;

    HRESULT ProcessEvent(uint16_t event);
    // 0x98118FD5 (the handle released) for a slot already known.
    HRESULT AddAxis(uint32_t slot, RtSharedPtr<AxisGroupPort> port);
    void RemoveAxis(uint32_t slot);
    HRESULT RemoveAllAxes();
    bool ContainsAxis(uint32_t slot);
    uint64_t AxisCount();
    // Once per cycle.
    HRESULT RunUpdate();

    uint16_t StateCode() const { return kCodes[current_]; }
    bool IsEnabled() const { return Enabled(current_); }
    void SetObserver(Observer observer) { observer_ = static_cast<Observer&&>(observer); }

    // The seven state objects.
    enum Kind : uint8_t {
        kDisabled,
        kErrorStopDisabled,
        kErrorStopEnabled,
        kMoving,
        kNotReady,
        kStandby,
        kStopping,
    };

private:
    struct Aggregate {
        bool anyErrorStop = false;
        bool allStandstill = true;
        bool anyMotion = false;
        bool anyUndefined = false;
        bool anyDisabled = false;
        bool anyResetPending = false;
    };
    static constexpr uint16_t kCodes[7] = {1, 5, 5, 3, 7, 2, 4};
    static bool Enabled(Kind k) { return k != kDisabled && k != kErrorStopDisabled; }

    Aggregate Collect();
    bool AnyMemberIn(uint16_t a, uint16_t b);
    void WriteCode(Kind k) { status_->state = kCodes[k]; }
    void WriteEnabled();
    Kind Handle(Kind s, uint16_t event, HRESULT& result);
    Kind TransitionTo(Kind target, HRESULT& result);
    Kind Enter(Kind target, int depth);
    Kind Update(Kind s, HRESULT& result);

    RtSpinLock lock_{};
    Kind current_ = kDisabled;
    CaGroupStatusArea* status_;
    RtHashMap<uint32_t, RtSharedPtr<AxisGroupPort>> axes_;
    RtSpinLock axesLock_{};
    Observer observer_;
};
