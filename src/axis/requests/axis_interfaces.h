// What the axis command layer sees of an axis: the interfaces an axis object
// answers through the object server, the axis object they hand out, and the
// parameter provider that the command checks and the executor read. The
// axis classes themselves belong to the axis bridges; operations stand in
// vtable slot order.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"

inline constexpr Guid kIidAxis = GuidFrom("6C3A9124-D506-41EB-8FFA-B4C8A8C46CE1");
inline constexpr Guid kIidAxisAux = GuidFrom("85435E4C-E2F2-4F24-AD26-0AE9F87DCD1A");
// Cam table objects; the command layer only keeps the reference.
inline constexpr Guid kIidCamTable = GuidFrom("BCC22CB6-E52E-4D1B-9E03-2D1DD8EA6138");

// Velocity, acceleration, deceleration, jerk: maxima, positive.
struct DynamicLimits {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};
static_assert(sizeof(DynamicLimits) == 32);

// An axis state at a time, or the error why there is none.
struct AxisStateSample {
    bool ok;
    int32_t error;
    double velocity;
    double acceleration;
    double position;
};

class CouplingNode;

// The axis object's main face.
class AxisObject {
public:
    virtual ~AxisObject() = default;                                              // 0
    virtual AxisStateSample GetStateAtTime(int64_t timeNs, int32_t spaceId) = 0;  // 1
    // True when the axis cannot take part in a coupling now.
    virtual bool IsUnusable() = 0;  // 2
    // Its node in the coupling graph; empty for an axis outside the graph.
    virtual RtSharedPtr<CouplingNode> GetCouplingNode() { return {}; }  // 3
    // The state with the position the caller got last handed back as the
    // reference of the one returned (the no-value marker: none yet): an axis
    // that reports its position within a period answers the one next to the
    // reference, so a follower sees no jump of a period. An axis with one
    // continuous position answers as slot 1.
    virtual AxisStateSample GetStateAtTime(int64_t timeNs, int32_t spaceId, double referencePosition) {  // 4
        (void)referencePosition;
        return GetStateAtTime(timeNs, spaceId);
    }
};

// What an axis's auxiliary interface hands out; the group side defines it.
class AxisGroupPort;

class IAxis : public IComponentBase {
public:
    // Fills `axis` (what it held before is released); 0 or 1 on success.
    virtual int32_t GetAxis(RtSharedPtr<AxisObject>* axis) = 0;  // 3
    // 0 or 1 on success, else a code the caller turns into a 0x9811xxxx result.
    virtual int32_t GetAxisId(uint32_t* oid) = 0;  // 4

protected:
    ~IAxis() = default;
};

// A legacy NC axis by number: the object (n | 0x501000) << 4.
inline constexpr Guid kIidNcAxisByNumber = GuidFrom("A3CA0C3D-B960-495E-BDA4-8AE1CC0A90AC");
inline constexpr uint32_t kNcAxisTaskOid = 0x05000010u;
inline constexpr uint32_t NcAxisObjectId(uint32_t number) { return (number | 0x501000u) << 4; }
// The axis record: position, velocity, acceleration and jerk as doubles at
// bytes 8 to 39.
inline constexpr uint32_t kNcAxisRecordJetOffset = 8;

class INcAxisByNumber : public IComponentBase {
public:
    // The axis's current record for the calling task; a negative result
    // leaves `record` as it was.
    virtual HRESULT GetAxisRecord(ITaskContext* task, const uint8_t** record, uint32_t flags) = 0;  // 3

protected:
    ~INcAxisByNumber() = default;
};

// A master axis's setpoint sampler; the group's tracking side defines it.
class AxisPositionSource;

class IAxisAux : public IComponentBase {
public:
    virtual int32_t GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* port) = 0;  // 3
    // The sampler a tracking group follows; an axis without one answers
    // 0x9811071A.
    virtual int32_t GetPositionSource(RtSharedPtr<AxisPositionSource>* /*source*/) {
        return int32_t(0x9811071Au);
    }  // 4

protected:
    ~IAxisAux() = default;
};

struct PositionLimits {
    bool valid;
    double lower;
    double upper;
};

// The axis's parameter source.
class AxisParameterProvider {
public:
    virtual ~AxisParameterProvider() = default;                                           // 0
    virtual DynamicLimits GetMaxDynamics() = 0;                                           // 1
    // What #Default stands for in the dynamics `input` of the named block.
    virtual DynamicLimits GetDefaultDynamics(const char* blockName, const DynamicLimits& input) = 0;  // 2
    virtual PositionLimits GetPositionLimits() = 0;                                       // 3
    virtual bool IsFeedEnabledPositive() = 0;                                             // 4
    virtual bool IsFeedEnabledNegative() = 0;                                             // 5
    virtual double GetModuloPeriod() = 0;                                                 // 6
    virtual double GetModuloTolerance() = 0;                                              // 7
};
