// What the legacy NC driver offers for each of its axes: the switch of the
// axis's external setpoint generation, errors, its two cyclic data areas,
// its name and parameters, and the reset of the axis.
#pragma once

#include <cstdint>

#include "runtime/interfaces/interfaces.h"

inline constexpr Guid kIidLegacyNcDriver = GuidFrom("9BE976A0-F900-47D4-AC1D-348D8FB93B01");
inline constexpr Guid kIidNcAxisControl = GuidFrom("0500000A-0000-0000-E000-000000000064");

// The object id of NC axis n.
constexpr uint32_t NcAxisOid(uint32_t axisNumber) { return (axisNumber | 0x501000u) << 4; }

class ILegacyNcDriver : public IComponentBase {
public:
    // The NC reports the switch in its state word a cycle later.
    virtual HRESULT SetExternalSetpoints(bool on) = 0;                     // 3
    virtual HRESULT RaiseAxisError(uint32_t code) = 0;                     // 4
    virtual HRESULT GetStateArea(uint32_t index, void** area) = 0;         // 5
    virtual HRESULT GetSetpointArea(uint32_t index, void** area) = 0;      // 6
    virtual HRESULT GetAxisName(char* buffer, uint32_t size) = 0;          // 7
    // The conventions of a parameter read of a component object.
    virtual HRESULT ReadAxisParameter(uint32_t id, uint32_t* size, void* data, uint32_t flags) = 0;  // 8

protected:
    ~ILegacyNcDriver() = default;
};

class INcAxisControl : public IComponentBase {
public:
    virtual HRESULT ResetAxis() = 0;  // 3
    // An error raised on the axis by a tool; not every axis takes one.
    virtual HRESULT RaiseAxisError(uint32_t) { return Hr(0x80004001u); }  // 4

protected:
    ~INcAxisControl() = default;
};
