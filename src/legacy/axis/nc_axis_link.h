// The only place where the bridge touches an axis of the legacy NC driver:
// finds the NC axis by number, maps its setpoint and state areas, switches
// its external setpoint generation, writes setpoints, reads actual values
// and parameters, resets it and raises errors in it. Runs on the owner's
// execution task; the areas are shared with the NC without locks, each field
// written as a whole value.
#pragma once

#include <cstdint>

#include "legacy/modes/mode_records.h"
#include "legacy/modes/mode_sources.h"
#include "runtime/interfaces/legacy_nc_interfaces.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrNcDriverIncompatible = Hr(0x98118122u);
inline constexpr HRESULT kHrNcNotReady = Hr(0x98118FFBu);

// Byte offsets in the two areas.
namespace nc_area {
inline constexpr uint32_t kControlWord = 0;
inline constexpr uint32_t kSetPosition = 32;
inline constexpr uint32_t kSetVelocity = 40;
inline constexpr uint32_t kSetAcceleration = 48;
inline constexpr uint32_t kChanging = 56;
inline constexpr uint32_t kAuxiliary = 112;
inline constexpr uint32_t kSetpointAreaSize = 120;

inline constexpr uint32_t kStateWord = 0;
inline constexpr uint32_t kErrorId = 4;
inline constexpr uint32_t kFlagWord = 36;
inline constexpr uint32_t kActualPosition = 40;
inline constexpr uint32_t kNcSetPosition = 80;
inline constexpr uint32_t kNcSetVelocity = 88;
inline constexpr uint32_t kNcSetAcceleration = 96;
inline constexpr uint32_t kWriteFlag = 152;
inline constexpr uint32_t kStateAreaSize = 156;

inline constexpr uint32_t kControlEnableRequest = 1u;
inline constexpr uint32_t kControlAuxiliaryValid = 0x400u;
inline constexpr uint32_t kStateError = 1u << 31;
inline constexpr uint32_t kStateEnabled = 1u << 20;
inline constexpr uint32_t kStateExternal = 0x4000u;
}  // namespace nc_area

// NC axis parameters the link answers or forwards.
inline constexpr uint32_t kPidLegacyAxisId = 0x5030042u;
inline constexpr uint32_t kPidNcProfileType = 0x5093006u;
inline constexpr uint32_t kPidNcMaxVelocity = 0x5093009u;
inline constexpr uint32_t kPidNcMaxAcceleration = 0x509300Au;
inline constexpr uint32_t kPidNcMaxDeceleration = 0x509300Bu;
inline constexpr uint32_t kPidNcMaxJerk = 0x5093015u;
inline constexpr uint32_t kPidNcFlagBit1 = 0x5094018u;
inline constexpr uint32_t kPidNcFlagBit4 = 0x5094022u;
// Read from the NC as it answers.
bool IsForwardedNcParameter(uint32_t id);

class LegacyNcAxisLink {
public:
    // `server`: the owner's object-server reference, read at every lookup.
    LegacyNcAxisLink(IObjectServer* const* server, McLogger* logger);
    virtual ~LegacyNcAxisLink();
    LegacyNcAxisLink(const LegacyNcAxisLink&) = delete;
    LegacyNcAxisLink& operator=(const LegacyNcAxisLink&) = delete;

    uint32_t GetAxisId() const { return axisId; }
    uint32_t GetAxisOid() const { return NcAxisOid(axisId); }
    HRESULT Connect();
    void Disconnect();
    HRESULT MapData();
    HRESULT EnableExternalSetpoints();
    HRESULT DisableExternalSetpoints();
    bool IsExternalSetpointActive() const { return mapped && (StateWord() & nc_area::kStateExternal) != 0; }
    HRESULT ResetNcAxis();
    bool IsNcAxisErrorFree() const { return (StateWord() & nc_area::kStateError) == 0; }
    HRESULT RaiseNcAxisError(uint32_t code);
    void WriteSetpoint(const TimedAxisState& s, bool flag, const AxisSetpointExtra& auxiliary);
    void SetTimeStamp(int64_t time) { timeStamp = time; }
    HRESULT ReadActual(int64_t time, TimedAxisState& out) const;
    double GetSetPosition() const { return StateDouble(nc_area::kNcSetPosition); }
    const char* GetAxisName() const { return axisName; }
    bool HasNcAxisError() const { return !IsNcAxisErrorFree(); }
    uint32_t GetNcAxisErrorId() const { return StateU32(nc_area::kErrorId); }
    bool IsEnableRequested() const;
    bool IsNcAxisEnabled() const { return (StateWord() & nc_area::kStateEnabled) != 0; }
    bool ReadProfileTypeFlag();
    const double* GetActualPositionRef() const;
    HRESULT ReadParameter(uint32_t id, uint32_t* size, void* data);
    const TimedAxisState& GetLastWrittenSetpoint() const { return lastWritten; }
    void StoreLastWrittenSetpoint(const TimedAxisState& s) { lastWritten = s; }

    IObjectServer* const* identity;
    McLogger* logger;
    ILegacyNcDriver* ncAxis = nullptr;
    uint32_t ncAxisOid = 0;
    uint32_t axisId = 0;
    char axisName[256];
    bool mapped = false;
    uint8_t* setpointArea = nullptr;
    uint8_t* stateArea = nullptr;
    double lastSetPosition = kNoValueMarker;
    bool changedLastWrite = false;
    TimedAxisState lastWritten{0.0, 0.0, 0.0, 0, 0};
    int64_t timeStamp = kNoTimeNs;

private:
    uint32_t StateWord() const { return StateU32(nc_area::kStateWord); }
    uint32_t StateU32(uint32_t offset) const;
    double StateDouble(uint32_t offset) const;
    void Release();
};
