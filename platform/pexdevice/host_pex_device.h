// The host's Pex device: a component object on CPexDevice. Its port number
// and its task come as init parameters; the port is open from SAFEOP on and
// the queued packets are drained in each cycle of the task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pex/server/pex_device.h"
#include "host/host_identity.h"
#include "pexdevice/host_pex_symbols.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/interfaces/task_interfaces.h"

inline constexpr Guid kClassIdHostPexDevice = GuidFrom("05FF0200-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostPexDevice = "Kvhost::HostPexDevice";

// Init parameters (u32).
inline constexpr uint32_t kPidPexDevicePort = 0x05FF0040;  // 0: a free port of the runtime
inline constexpr uint32_t kPidPexDeviceTask = 0x03002060;
// The configuration's "symbols" list as JSON text (kRunConfigSymbolsPid).
inline constexpr uint32_t kPidPexDeviceSymbols = 0x05FF0042;

// Where the device registers on its task.
inline constexpr uint32_t kHostPexDeviceCookie = 0x4100;
inline constexpr uint32_t kHostPexDeviceOrder = 100;

class HostPexDevice final : public CPexDevice, public HostServedObject<kClassIdHostPexDevice>, public ICyclicCallback {
public:
    HostPexDevice() = default;
    ~HostPexDevice() override;
    HostPexDevice(const HostPexDevice&) = delete;
    HostPexDevice& operator=(const HostPexDevice&) = delete;

    // IComponentBase
    uint32_t AddRef() override { return AddRefObject(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override { return ReleaseObject(); }

    // IComponentObject
    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;

    // The symbol values: group 0x4020 (bytes) and 0x4021 (bits) inside the
    // device's own memory only.
    void* GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t* flags) override;
    bool IsValueRangeValid(const void* address, uint32_t size) override;

    // The restore's summary messages go to the trace.
    void TraceText(uint32_t level, const char* text) override;

    // ICyclicCallback: counts HOST.cycles, drains the port.
    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t context, uint32_t cookie) override;

    // The port it asked for (0: a free one) and the task.
    uint16_t RequestedPort() const { return requestedPort_; }
    uint32_t Task() const { return taskOid_; }

private:
    HRESULT ReadInitParameters(const InitParameterList* list);
    HRESULT OpenOnTask(IObjectServer* server);
    // Writes the configured table through 0xF01C, as a client would.
    HRESULT DownloadSymbols();
    void CloseOnTask();
    // Persistent values: saved when the device leaves OP, restored after
    // the next download (a file below the run's fileRoot).
    void SavePersistent();
    void RestorePersistent();

    uint16_t requestedPort_ = 0;
    uint32_t taskOid_ = 0;
    IObjectServer* server_ = nullptr;
    ICyclicCaller* caller_ = nullptr;
    TaskRegistration registration_{};
    bool withSymbols_ = false;
    HostSymbols symbols_;
    std::vector<uint8_t> values_;  // the value memory while the table is there
};

class HostPexDeviceClassFactory final : public HostClassFactory<HostPexDevice> {
public:
    HostPexDeviceClassFactory() : HostClassFactory(kClassIdHostPexDevice, kClassNameHostPexDevice) {}
};
