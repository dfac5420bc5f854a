// The objects of a hydraulic axis that a valve characterisation switches
// and watches: its valve characteristic curve and its position controller.
// The axis names them by object id in its parameters; operations stand in
// vtable slot order.
#pragma once

#include <cstdint>

#include "axis/valve/valve_curve_table.h"
#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"

inline constexpr Guid kIidValveCharacteristicCurve = GuidFrom("C0DFF21A-B273-4FC9-86D8-8D9E2E4BF91D");
// Pairs are {value, key} as the curve flattens them. The linearisation flag
// takes slots the published layout leaves free.
class IValveCharacteristicCurve : public IComponentBase {
public:
    virtual HRESULT EnableValveLinearization() = 0;                  // 3
    virtual HRESULT DisableValveLinearization() = 0;                 // 4
    virtual HRESULT ReadValveLinearization(bool* enabled) = 0;       // 5
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    // Replaces every point.
    virtual HRESULT SetPoints(const ValveCurvePair* pairs, uint32_t count) = 0;  // 8
    KV_RESERVED_SLOT(9)
    KV_RESERVED_SLOT(10)
    // The first `count` points of the flattened curve.
    virtual HRESULT GetPoints(ValveCurvePair* pairs, uint32_t count) = 0;  // 11
    virtual HRESULT GetPointCount(uint32_t* count) = 0;                    // 12
    // The curve's velocity at a spool position; a curve that cannot tell
    // answers "not implemented" and writes nothing.
    virtual HRESULT GetVelocityAt(double*, double) { return E_NOTIMPL_; }  // 13

protected:
    ~IValveCharacteristicCurve() = default;
};

// No piece publishes this id: it is ours.
inline constexpr Guid kIidPositionController = GuidFrom("05030140-7A1C-4E52-9B0D-3C6F21A8D5E4");
class IPositionController : public IComponentBase {
public:
    virtual HRESULT ReadEnable(bool* enabled) = 0;  // 3
    virtual HRESULT Enable() = 0;                   // 4
    virtual HRESULT Disable() = 0;                  // 5
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    // A client's share of the main axis's velocity change.
    virtual HRESULT ApplyVelocityDifference(double difference) = 0;  // 8

protected:
    ~IPositionController() = default;
};
