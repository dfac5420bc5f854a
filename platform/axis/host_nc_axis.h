// The host's simulated axis of the legacy NC driver: the setpoint and state
// areas the bridge maps, the switch of external setpoint generation (the NC
// reports it some cycles later), errors and their reset, its name and
// parameters, and the axis record an axis link reads by number. Its cycle
// (Step) runs in the host's task and allocates nothing; the areas stay at
// their addresses for the object's life.
#pragma once

#include <cstdint>

#include "axis/requests/axis_interfaces.h"
#include "axis/simulated_drive.h"
#include "runtime/interfaces/legacy_nc_interfaces.h"

// Offsets in the two areas, as the bridge reads and writes them.
namespace host_nc_area {
inline constexpr uint32_t kControl = 0, kSetPos = 32, kSetVel = 40, kSetAcc = 48;
inline constexpr uint32_t kState = 0, kErrorId = 4, kFlags = 36, kActual = 40, kNcPos = 80, kNcVel = 88,
                          kNcAcc = 96, kGuardFlag = 152;
inline constexpr uint32_t kError = 1u << 31, kEnabled = 1u << 20, kExternal = 0x4000u, kEnableRequest = 1u;
}  // namespace host_nc_area

struct HostNcAxisSettings {
    char name[64] = "NC axis";
    double maxVelocity = 100.0;
    double maxAcceleration = 500.0;
    double maxDeceleration = 400.0;
    double maxJerk = 5000.0;
    double defaultAcceleration = 200.0;
    double defaultDeceleration = 300.0;
    double defaultJerk = 4000.0;
    double window = 2.0;
    double filterTime = 0.02;
    double arrivalTime = 5.0;
    bool windowEnabled = true;
    bool arrivalEnabled = true;
    double moduloTolerance = 0.0;
    double minimumPosition = 0.0;
    double maximumPosition = 0.0;
    bool minimumEnabled = false;
    bool maximumEnabled = false;
    uint32_t profileType = 1;
    uint32_t positionObject = 0;  // 0x5093001: no position object
    double enableDelay = 0.0;     // s from the enable request to enabled
    double resetDelay = 0.0;      // s from the reset to a cleared error
    bool persistentError = false;  // a reset never clears
    bool errorDropsEnable = false;
    uint32_t externalDelayCycles = 1;  // cycles until the NC reports external setpoints
    double startPosition = 0.0;        // where the NC holds the axis before any setpoint
    SimulatedDriveConfig drive;
};

class HostNcAxis final : public ILegacyNcDriver, public INcAxisControl, public INcAxisByNumber {
public:
    explicit HostNcAxis(uint32_t axisNumber = 0, const HostNcAxisSettings& settings = HostNcAxisSettings{},
                        int64_t cycleNs = 1'000'000);

    // Counted on the owner when it has one (the host's component object).
    uint32_t AddRef() override { return owner ? owner->AddRef() : ++refs; }
    uint32_t Release() override { return owner ? owner->Release() : --refs; }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    HRESULT SetExternalSetpoints(bool on) override;                                              // 3
    HRESULT RaiseAxisError(uint32_t code) override;                                              // 4
    HRESULT GetStateArea(uint32_t index, void** area) override;                                  // 5
    HRESULT GetSetpointArea(uint32_t index, void** area) override;                               // 6
    HRESULT GetAxisName(char* buffer, uint32_t size) override;                                   // 7
    HRESULT ReadAxisParameter(uint32_t id, uint32_t* size, void* data, uint32_t flags) override;  // 8
    HRESULT ResetAxis() override;
    HRESULT GetAxisRecord(ITaskContext* task, const uint8_t** record, uint32_t flags) override;

    // One cycle of the NC at `nowNs`.
    void Step(int64_t nowNs);

    uint32_t Oid() const { return NcAxisOid(number); }
    // The object as the object server holds it (its other faces by query).
    IComponentBase* Object() { return static_cast<ILegacyNcDriver*>(this); }
    uint32_t StateWord() const;
    double ActualPosition() const;
    double SetpointAreaDouble(uint32_t offset) const;
    double StateAreaDouble(uint32_t offset) const;
    uint32_t StateAreaWord(uint32_t offset) const;
    uint32_t ControlWord() const;
    void SetControlWord(uint32_t word);
    // The axis record's set position, velocity and acceleration as an axis
    // link reads them, without running a cycle.
    void SetRecordState(double position, double velocity, double acceleration);

    // Test hooks.
    uint32_t failingSlots = 0;  // bit n: slot n answers 0x98110001
    bool nullAreas = false;
    uint32_t failingParameter = 0;  // this parameter id answers 0x98110001
    int driverCalls = 0;        // slot 3 calls
    uint32_t refs = 1;
    IComponentBase* owner = nullptr;

    uint32_t number;
    HostNcAxisSettings settings;

private:
    bool Fails(uint32_t slot) const { return (failingSlots >> slot) & 1u; }
    void SetStateBits(uint32_t set, uint32_t clear);

    alignas(8) uint8_t setpointArea_[128] = {};
    alignas(8) uint8_t stateArea_[160] = {};
    alignas(8) uint8_t record_[48] = {};
    SimulatedDrive drive_;
    int64_t enableSince_ = -1;
    int64_t resetAt_ = -1;
    bool resetPending_ = false;
    int64_t externalCountdown_ = -1;
    int64_t now_ = 0;
};
