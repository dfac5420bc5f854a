// The in-memory record of one axis command between a request converter and
// the dispatcher: the command type first, then the type's members in a fixed
// order, a status reference in every layout. A record lives on the
// requester's stack for one request; the references it holds go with it.
#pragma once

#include <cstdint>
#include <utility>

#include "axis/requests/axis_interfaces.h"
#include "axis/requests/homing_parameters.h"
#include "axis/requests/request_payloads.h"
#include "axis/requests/request_status.h"
#include "axis/requests/special_numbers.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/containers/rt_optional.h"

enum AxisCommandType : int32_t {
    kAxisCommandPositionMove = 0,
    kAxisCommandMoveVelocity = 1,
    kAxisCommandHalt = 2,
    kAxisCommandStop = 3,
    kAxisCommandGearIn = 4,
    kAxisCommandGearInPos = 5,
    kAxisCommandReset = 6,
    kAxisCommandCamIn = 10,
    kAxisCommandCamAdd = 11,
    kAxisCommandCamExchange = 12,
    kAxisCommandCamScaling = 13,
    kAxisCommandCamRemove = 14,
    kAxisCommandSetPosition = 15,
    kAxisCommandLoadControl = 19,
    kAxisCommandLimitMotion = 20,
    kAxisCommandBodeplot = 21,
    kAxisCommandExternalSetpoint = 22,
    kAxisCommandHome = 26,
    kAxisCommandSetHomingState = 27,
    kAxisCommandReversingSequence = 28,
    kAxisCommandDwellTime = 29,
    kAxisCommandWaitStable = 30,
    kAxisCommandPhasing = 31,
    kAxisCommandMoveJog = 36,
    kAxisCommandRequest176 = 32,
    kAxisCommandRequest179 = 33,
    kAxisCommandImmediate192 = 34,
    kAxisCommandImmediate193 = 35,
    kAxisCommandMoveAbsoluteCa = 41,
    kAxisCommandMoveRelativeCa = 43,
    kAxisCommandHaltCa = 45,
    kAxisCommandGearInPosCa = 46,
    kAxisCommandObjectLink = 47,
    kAxisCommandGearInPosTracking = 48,
};

// A counted interface reference; copies add a reference.
template <class I>
class InterfaceRef {
public:
    InterfaceRef() = default;
    // Adopts a reference the caller holds.
    static InterfaceRef Adopt(I* counted) {
        InterfaceRef r;
        r.ref_ = counted;
        return r;
    }
    InterfaceRef(const InterfaceRef& other) : ref_(other.ref_) {
        if (ref_) ref_->AddRef();
    }
    InterfaceRef(InterfaceRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    InterfaceRef& operator=(const InterfaceRef& other) {
        if (other.ref_ != ref_) {
            if (other.ref_) other.ref_->AddRef();
            Reset();
            ref_ = other.ref_;
        }
        return *this;
    }
    InterfaceRef& operator=(InterfaceRef&& other) noexcept {
        if (&other != this) {
            Reset();
            ref_ = std::exchange(other.ref_, nullptr);
        }
        return *this;
    }
    ~InterfaceRef() { Reset(); }

    void Reset() {
        if (I* r = std::exchange(ref_, nullptr)) r->Release();
    }
    I* Get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    I* ref_ = nullptr;
};

// An object found through the object server, with the id it was found by.
template <class I>
struct ObjectLink {
    InterfaceRef<I> ref;
    uint32_t oid = 0;
};

// The executing object, as some records keep it.
struct OwnerRef {
    InterfaceRef<IComponentBase> ref;
    uint32_t value = 0;
};

// An update channel in a record: the last value taken and the reader.
template <class T>
struct UpdateSlot {
    UpdateSlot() = default;
    UpdateSlot(UpdateSlot&& other) noexcept : last(other.last), reader(std::move(other.reader)) {}
    UpdateSlot& operator=(UpdateSlot&& other) noexcept {
        if (&other != this) {
            last = other.last;
            reader = UpdateReader<T>();
            reader = std::move(other.reader);
        }
        return *this;
    }

    RtOptional<T> last;
    UpdateReader<T> reader;
};

// Every record begins with its command type.
struct AxisCommandRequest {
    int32_t commandType;
};

// What a position move aims at: a function, a modulo target, a distance or
// an absolute position. Choosing one alternative drops the others.
struct ModuloTarget {
    double position;
    int32_t additionalTurns;
    uint16_t direction;
};
using TargetFunction = RtCallable<double()>;

class PositionTarget {
public:
    enum Index : uint32_t { kFunction = 0, kModulo = 1, kDistance = 2, kAbsolute = 3 };

    Index Which() const { return index_; }
    void SetFunction(TargetFunction f) {
        function_ = std::move(f);
        index_ = kFunction;
    }
    void SetModulo(const ModuloTarget& m) {
        function_.Destroy();
        modulo_ = m;
        index_ = kModulo;
    }
    void SetDistance(double d) {
        function_.Destroy();
        value_ = d;
        index_ = kDistance;
    }
    void SetAbsolute(double p) {
        function_.Destroy();
        value_ = p;
        index_ = kAbsolute;
    }
    const TargetFunction& Function() const { return function_; }
    // The function moves out; the target is left without one.
    TargetFunction TakeFunction() { return std::move(function_); }
    const ModuloTarget& Modulo() const { return modulo_; }
    // The distance or the absolute position.
    double Value() const { return value_; }

private:
    Index index_ = kAbsolute;
    TargetFunction function_;
    ModuloTarget modulo_{kInvalidMarker, 0, 0};
    double value_ = kInvalidMarker;
};

inline constexpr DynamicLimits kInvalidDynamics{kInvalidMarker, kInvalidMarker, kInvalidMarker, kInvalidMarker};
inline constexpr ValueGroup kIgnoredGroup{3, kIgnoreMarker};

// 0: MoveAbsolute, MoveRelative, MoveModulo.
struct PositionMoveRequest : AxisCommandRequest {
    PositionMoveRequest() : AxisCommandRequest{kAxisCommandPositionMove} {}
    PositionTarget target;
    DynamicLimits dynLimit = kInvalidDynamics;
    uint16_t bufferMode = 0;
    const char* blockName = "";
    StatusRef status;
};

// 1: MoveVelocity (filled by the planar mover's handler).
struct MoveVelocityRequest : AxisCommandRequest {
    MoveVelocityRequest() : AxisCommandRequest{kAxisCommandMoveVelocity} {}
    double targetVelocity = kInvalidMarker;
    DynamicLimits dynLimit = kInvalidDynamics;
    uint16_t bufferMode = 0;
    StatusRef status;
};

// 2: Halt (filled by the planar mover's handler).
struct HaltRequest : AxisCommandRequest {
    HaltRequest() : AxisCommandRequest{kAxisCommandHalt} {}
    DynamicLimits dynLimit = kInvalidDynamics;
    uint16_t bufferMode = 0;
    StatusRef status;
};

// 3: Stop.
struct StopRequest : AxisCommandRequest {
    StopRequest() : AxisCommandRequest{kAxisCommandStop} {}
    DynamicLimits dynLimit = kInvalidDynamics;
    StatusRef status;
    RtSharedPtr<SharedUpdateReader> update;
};

// 4: GearIn.
struct GearInRequest : AxisCommandRequest {
    GearInRequest() : AxisCommandRequest{kAxisCommandGearIn} {}
    RtSharedPtr<AxisObject> master;
    uint32_t masterReferenceSystem = 0;
    double gearRatio = kInvalidMarker;
    double acceleration = kInvalidMarker;
    double deceleration = kInvalidMarker;
    double jerk = kInvalidMarker;
    uint16_t bufferMode = 0;
    uint16_t reactionMasterError = 0;
    uint16_t reactionSlaveError = 0;
    StatusRef status;
};

// 5: GearInPos.
struct GearInPosRequest : AxisCommandRequest {
    GearInPosRequest() : AxisCommandRequest{kAxisCommandGearInPos} {}
    explicit GearInPosRequest(int32_t type) : AxisCommandRequest{type} {}
    RtSharedPtr<AxisObject> master;
    uint32_t masterReferenceSystem = 0;
    double gearRatio = kInvalidMarker;
    DynamicLimits dynLimit = kInvalidDynamics;
    uint16_t bufferMode = 0;
    uint16_t reactionMasterError = 0;
    uint16_t reactionSlaveError = 0;
    StatusRef status;
    double masterSyncPosition = kInvalidMarker;
    double slaveSyncPosition = kInvalidMarker;
    uint32_t slaveSyncPositionReferenceSystem = 0;
    uint16_t slaveSyncPositionInterpretation = 0;
    uint16_t syncDirection = 0;
};

// 48: GearInPos from any state, with an in-sync tolerance; dynamics after
// synchronisation 2 the request's, 3 the axis's maximum.
struct GearInPosTrackingRequest : GearInPosRequest {
    GearInPosTrackingRequest() : GearInPosRequest(kAxisCommandGearInPosTracking) {}
    uint16_t afterInSyncDynLimits = 2;
    double inSyncToleranceDistance = kInvalidMarker;
};

// 6: Reset.
struct ResetRequest : AxisCommandRequest {
    ResetRequest() : AxisCommandRequest{kAxisCommandReset} {}
    StatusRef status;
};

// The first six members of every cam record.
struct CamCommonPart {
    uint16_t u0 = 0;
    Raw8 raw8{};
    ObjectLink<IComponentBase> camTable;
    uint16_t u24 = 0;
    uint16_t u26 = 0;
    StatusRef status;
};

// 10, 11, 12: CamIn, CamAdd, CamExchange.
struct CamWithMasterRequest : AxisCommandRequest {
    explicit CamWithMasterRequest(int32_t type) : AxisCommandRequest{type} {}
    CamCommonPart common;
    RtSharedPtr<AxisObject> master;
    uint32_t masterAxisOid = 0;
    ObjectLink<IComponentBase> secondCamTable;
    Raw16 groups[3]{};
};

// 13: CamScaling.
struct CamScalingRequest : AxisCommandRequest {
    CamScalingRequest() : AxisCommandRequest{kAxisCommandCamScaling} {}
    CamCommonPart common;
    ObjectLink<IComponentBase> camTable32;
    Raw16 groups[3]{};
};

// 14: CamRemove.
struct CamRemoveRequest : AxisCommandRequest {
    CamRemoveRequest() : AxisCommandRequest{kAxisCommandCamRemove} {}
    CamCommonPart common;
    ObjectLink<IComponentBase> camTable32;
};

// 20: MC_LimitMotion.
struct LimitMotionRequest : AxisCommandRequest {
    LimitMotionRequest() : AxisCommandRequest{kAxisCommandLimitMotion} {}
    uint8_t b0 = 0;
    double values[6] = {kInvalidMarker, kInvalidMarker, kInvalidMarker,
                        kInvalidMarker, kInvalidMarker, kInvalidMarker};
    StatusRef status;
    UpdateSlot<Raw16> update;
};

// 21: Bodeplot; the requester's handler copies u0 from the view.
struct BodeplotRequest : AxisCommandRequest {
    BodeplotRequest() : AxisCommandRequest{kAxisCommandBodeplot} {}
    uint16_t u0 = 0;
    UpdateSlot<uint8_t> update;
    StatusRef status;
};

// 26: Home. The converter writes the position; the requester's handler the
// further settings (their home position is the converter's).
struct HomeRequest : AxisCommandRequest {
    HomeRequest() : AxisCommandRequest{kAxisCommandHome} {}
    double position = kInvalidMarker;
    OwnerRef owner;
    HomingParameters settings;
    StatusRef status;
};

// What a jog reads its button from: a 16-bit word (high byte: fresh, low
// byte: pressed) until the requester's channel has expired.
class JogSignal {
public:
    virtual ~JogSignal() = default;      // 0
    virtual bool Expired() = 0;          // 1
    virtual uint16_t ReadWord() = 0;     // 2
};

// 36: MC_MoveJog (filled by the axis's handler).
struct MoveJogRequest : AxisCommandRequest {
    MoveJogRequest() : AxisCommandRequest{kAxisCommandMoveJog} {}
    double targetVelocity = kInvalidMarker;
    DynamicLimits dynLimit = kInvalidDynamics;
    uint16_t bufferMode = 0;
    uint16_t initialJogWord = 0;
    RtSharedPtr<JogSignal> jogSignal;
    double timeoutDuration = kInvalidMarker;
    StatusRef status;
};

// 31: MC_Phasing.
struct PhasingRequest : AxisCommandRequest {
    PhasingRequest() : AxisCommandRequest{kAxisCommandPhasing} {}
    RtSharedPtr<AxisObject> master;
    uint32_t masterAxisOid = 0;
    double f8 = kInvalidMarker;
    uint16_t mode = 0;
    DynamicLimits dynLimit = kInvalidDynamics;
    StatusRef status;
};

// 32: request 176.
struct Request176Record : AxisCommandRequest {
    Request176Record() : AxisCommandRequest{kAxisCommandRequest176} {}
    Raw16 head{};
    Raw16 groups[6]{};
    double f112 = kInvalidMarker;
    StatusRef status;
};

// 34, 35: requests 192 and 193.
struct ImmediateRequest : AxisCommandRequest {
    explicit ImmediateRequest(int32_t type) : AxisCommandRequest{type} {}
    uint16_t u0 = 0;
    uint8_t b2 = 0;
    Raw8 raw8{};
    uint32_t u16 = 0;
    OwnerRef owner;
    StatusRef status;
};

// 41: MC_MoveAbsoluteCA.
struct MoveAbsoluteCaRequest : AxisCommandRequest {
    MoveAbsoluteCaRequest() : AxisCommandRequest{kAxisCommandMoveAbsoluteCa} {}
    double targetPosition = kInvalidMarker;
    DynamicLimits dynLimit = kInvalidDynamics;
    uint16_t bufferMode = 0;
    uint32_t u48 = 0;
    uint32_t u52 = 0;
    uint16_t u56 = 0;
    StatusRef status;
    uint32_t u60 = 0;
    ValueGroup group64 = kIgnoredGroup;
    UpdateSlot<double> update;
};

// 43: MC_MoveRelativeCA.
struct MoveRelativeCaRequest : AxisCommandRequest {
    MoveRelativeCaRequest() : AxisCommandRequest{kAxisCommandMoveRelativeCa} {}
    double distance = kInvalidMarker;
    DynamicLimits dynLimit = kInvalidDynamics;
    uint16_t bufferMode = 0;
    StatusRef status;
    uint32_t u48 = 0;
    uint32_t u52 = 0;
    ValueGroup group56 = kIgnoredGroup;
    UpdateSlot<double> update;
};

// 46: MC_GearInPosCA; it keeps no sync direction.
struct GearInPosCaRequest : AxisCommandRequest {
    GearInPosCaRequest() : AxisCommandRequest{kAxisCommandGearInPosCa} {}
    RtSharedPtr<AxisObject> master;
    uint32_t masterReferenceSystem = 0;
    double gearRatio = kInvalidMarker;
    DynamicLimits dynLimit = kInvalidDynamics;
    uint16_t bufferMode = 0;
    uint16_t reactionMasterError = 0;
    uint16_t reactionSlaveError = 0;
    StatusRef status;
    double masterSyncPosition = kInvalidMarker;
    double slaveSyncPosition = kInvalidMarker;
    uint32_t slaveSyncPositionReferenceSystem = 0;
    uint16_t slaveSyncPositionInterpretation = 0;
    double values104[4] = {kInvalidMarker, kInvalidMarker, kInvalidMarker, kInvalidMarker};
    uint16_t u96 = 0;
    Raw8 raw88{};
    uint8_t bytes136[4] = {};
    Raw8 raw144{};
    Raw8 raw152{};
    uint16_t u160 = 0;
    uint32_t u164 = 0;
    ValueGroup group168 = kIgnoredGroup;
    UpdateSlot<double> update;
};

// 47: request 4149, the object link.
struct ObjectLinkRequest : AxisCommandRequest {
    ObjectLinkRequest() : AxisCommandRequest{kAxisCommandObjectLink} {}
    uint16_t u0 = 0;
    ObjectLink<IServedObject> link;
    // Not written by the converter; the consuming command defines it.
    RtSharedPtr<void> shared;
    StatusRef status;
};

// The records that the planar mover's handlers fill themselves from the
// unpacked views.

// 15: SetPosition.
struct SetPositionRequest : AxisCommandRequest {
    SetPositionRequest() : AxisCommandRequest{kAxisCommandSetPosition} {}
    uint16_t mode = 0;
    double positionOrDistance = kInvalidMarker;
    uint8_t clearFollowingError = 0;
    StatusRef status;
};

// 19: MC_LoadControl (status class 7).
struct LoadControlRequest : AxisCommandRequest {
    LoadControlRequest() : AxisCommandRequest{kAxisCommandLoadControl} {}
    double f0 = kInvalidMarker;
    double f8 = kInvalidMarker;
    uint16_t u16 = 0;
    double f24 = kInvalidMarker;
    StatusRef status;
};

// 22: MC_ActivateExternalSetpointGeneration.
struct ExternalSetpointRequest : AxisCommandRequest {
    ExternalSetpointRequest() : AxisCommandRequest{kAxisCommandExternalSetpoint} {}
    Raw8 raw0{};
    uint8_t b8 = 0;
    uint8_t b9 = 0;
    uint16_t u10 = 0;
    Raw8 raw16{};
    StatusRef status;
};

// 27: SetHomingState.
struct SetHomingStateRequest : AxisCommandRequest {
    SetHomingStateRequest() : AxisCommandRequest{kAxisCommandSetHomingState} {}
    double position = kInvalidMarker;
    uint32_t mode = 0;
    StatusRef status;
};

// 28: ReversingSequence.
struct ReversingSequenceRequest : AxisCommandRequest {
    ReversingSequenceRequest() : AxisCommandRequest{kAxisCommandReversingSequence} {}
    double workTargetPosition = kInvalidMarker;
    DynamicLimits workDynLimit = kInvalidDynamics;
    double idleTimeInWork = kInvalidMarker;
    double baseTargetPosition = kInvalidMarker;
    DynamicLimits baseDynLimit = kInvalidDynamics;
    double idleTimeInBase = kInvalidMarker;
    StatusRef status;
};

// 29: MC_DwellTime.
struct DwellTimeRequest : AxisCommandRequest {
    DwellTimeRequest() : AxisCommandRequest{kAxisCommandDwellTime} {}
    double f0 = kInvalidMarker;
    uint16_t u8 = 0;
    StatusRef status;
};

// 30: MC_WaitForStableActualPosition (status class 9).
struct WaitStableRequest : AxisCommandRequest {
    WaitStableRequest() : AxisCommandRequest{kAxisCommandWaitStable} {}
    double values[3] = {kInvalidMarker, kInvalidMarker, kInvalidMarker};
    StatusRef status;
};

// 33: request 179.
struct Request179Record : AxisCommandRequest {
    Request179Record() : AxisCommandRequest{kAxisCommandRequest179} {}
    Raw16 head{};
    StatusRef status;
    uint8_t b16 = 0;
};
