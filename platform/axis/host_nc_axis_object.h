// The host's class for an axis of the legacy NC driver: a component object
// served under an NC axis id ((n | 0x501000) << 4) that holds one simulated
// NC axis, configured from its init parameters, and steps it in every cycle
// of its task after the McInstance has written its setpoints. A legacy axis
// object finds it by that id as it would find the driver's axis.
#pragma once

#include <cstdint>
#include <memory>

#include "axis/host_nc_axis.h"
#include "axis/host_ptp_axis.h"
#include "host/host_identity.h"
#include "runtime/interfaces/task_interfaces.h"

inline constexpr Guid kClassIdHostNcAxis = GuidFrom("05FF0700-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostNcAxis = "Kvhost::HostNcAxis";

// Init parameters (f64 unless said otherwise).
inline constexpr uint32_t kPidNcAxisTask = 0x05FF0100;  // u32, required
inline constexpr uint32_t kPidNcAxisMaxVelocity = 0x05FF0101;
inline constexpr uint32_t kPidNcAxisMaxAcceleration = 0x05FF0102;
inline constexpr uint32_t kPidNcAxisMaxDeceleration = 0x05FF0103;
inline constexpr uint32_t kPidNcAxisMaxJerk = 0x05FF0104;
inline constexpr uint32_t kPidNcAxisDefaultAcceleration = 0x05FF0105;
inline constexpr uint32_t kPidNcAxisDefaultDeceleration = 0x05FF0106;
inline constexpr uint32_t kPidNcAxisDefaultJerk = 0x05FF0107;
inline constexpr uint32_t kPidNcAxisMinimumEnabled = 0x05FF0108;  // bool
inline constexpr uint32_t kPidNcAxisMinimumPosition = 0x05FF0109;
inline constexpr uint32_t kPidNcAxisMaximumEnabled = 0x05FF010A;  // bool
inline constexpr uint32_t kPidNcAxisMaximumPosition = 0x05FF010B;
inline constexpr uint32_t kPidNcAxisWindowEnabled = 0x05FF010C;  // bool
inline constexpr uint32_t kPidNcAxisWindow = 0x05FF010D;
inline constexpr uint32_t kPidNcAxisWindowFilterTime = 0x05FF010E;  // s
inline constexpr uint32_t kPidNcAxisArrivalEnabled = 0x05FF010F;  // bool
inline constexpr uint32_t kPidNcAxisArrivalTime = 0x05FF0110;     // s
inline constexpr uint32_t kPidNcAxisDriveLagTime = 0x05FF0111;    // s
inline constexpr uint32_t kPidNcAxisDriveDeadTime = 0x05FF0112;   // s
inline constexpr uint32_t kPidNcAxisEnableDelay = 0x05FF0113;     // s
inline constexpr uint32_t kPidNcAxisExternalDelay = 0x05FF0114;   // u32 cycles until 0x4000
inline constexpr uint32_t kPidNcAxisResetDelay = 0x05FF0115;      // s
inline constexpr uint32_t kPidNcAxisEnableAtStart = 0x05FF0116;   // bool
inline constexpr uint32_t kPidNcAxisStartPosition = 0x05FF0117;
inline constexpr uint32_t kPidNcAxisPersistentError = 0x05FF0118;  // bool: a reset never clears

// Where the NC axis steps on its task: after the McInstance's end of cycle.
inline constexpr uint32_t kHostNcAxisCookie = 0x4010;
inline constexpr uint32_t kHostNcAxisOrder = 260;

// The NC axis number of an object id; false for an id that is none.
bool NcAxisNumberOf(uint32_t oid, uint32_t* number);

class HostNcAxisObject final : public HostServedObject<kClassIdHostNcAxis>, public ICyclicCallback {
public:
    HostNcAxisObject() = default;
    ~HostNcAxisObject();
    HostNcAxisObject(const HostNcAxisObject&) = delete;
    HostNcAxisObject& operator=(const HostNcAxisObject&) = delete;

    uint32_t AddRef() override { return AddRefObject(); }
    uint32_t Release() override { return ReleaseObject(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return kHrUnknownParameter; }

    // One cycle of the task: the NC axis steps, the trace gets its row.
    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t context, uint32_t cookie) override;

    // ---- host side ---------------------------------------------------------
    // The sink lives as long as the object is at OP.
    void SetTraceSink(HostAxisTraceSink* sink) { trace_ = sink; }
    // Told each change of the NC's enable, external setpoints and error.
    void SetMessageSink(HostAxisMessageSink* sink) { messages_ = sink; }
    // The simulated NC axis from PREOP on, else null.
    HostNcAxis* Nc() { return nc_.get(); }
    int64_t NowNs() const { return now_; }
    // The trace's state of the NC axis: Disabled, Standstill, DiscreteMotion.
    uint16_t StateCode() const;

private:
    HRESULT Configure(const InitParameterList* list, IObjectServer* server);
    void ReleaseTask();
    void TellChanges();

    IObjectServer* server_ = nullptr;
    std::unique_ptr<HostNcAxis> nc_;
    ICyclicCaller* caller_ = nullptr;
    TaskRegistration registration_{};
    bool enableAtStart_ = true;
    int64_t now_ = 0;
    HostAxisTraceSink* trace_ = nullptr;
    HostAxisMessageSink* messages_ = nullptr;
    uint32_t toldWord_ = 0;
    uint32_t toldError_ = 0;
};

class HostNcAxisClassFactory final : public HostClassFactory<HostNcAxisObject> {
public:
    HostNcAxisClassFactory() : HostClassFactory(kClassIdHostNcAxis, kClassNameHostNcAxis) {}
};
