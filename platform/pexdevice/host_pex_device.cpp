#include "pexdevice/host_pex_device.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "pex/symbols/persistent_data.h"
#include "pexdevice/persistence_service.h"
#include "runtime/component/init_parameter_list.h"
#include "runtime/pexclient/nux_address.h"

namespace {

constexpr uint32_t kStateInit = 1;
constexpr uint32_t kStatePreop = 2;
constexpr uint32_t kStateSafeop = 4;
constexpr uint32_t kStateOp = 8;
constexpr uint32_t kDevicePortType = 4;
// The server's cycle time counts 100 ns ticks.
constexpr int64_t kNsPerTick = 100;
// A symbol list the device cannot hold, or a table it refused.
constexpr HRESULT kHrBadSymbols = Hr(0x98110706u);

}  // namespace

HostPexDevice::~HostPexDevice() { CloseOnTask(); }

HRESULT HostPexDevice::QueryInterface(const Guid& iid, void** out) {
    return HandFace(iid, out, iid == kIidCyclicCallback ? static_cast<ICyclicCallback*>(this) : nullptr);
}

// The port number it holds (0 before SAFEOP) and the task, both u32.
HRESULT HostPexDevice::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (!length || !data) return E_POINTER_;
    uint32_t value = 0;
    if (pid == kPidPexDevicePort)
        value = state_ >= kStateSafeop ? Port().GetPortNumber() : 0;
    else if (pid == kPidPexDeviceTask)
        value = taskOid_;
    else
        return kHrUnknownParameter;
    if (*length < sizeof value) {
        *length = sizeof value;
        return kHrWrongSize;
    }
    std::memcpy(data, &value, sizeof value);
    *length = sizeof value;
    return S_OK_;
}

HRESULT HostPexDevice::SetObjPara(uint32_t pid, uint32_t, const void*, uint32_t) {
    return pid == kPidPexDevicePort || pid == kPidPexDeviceTask ? kHrInvalidState : kHrUnknownParameter;
}

HRESULT HostPexDevice::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    HRESULT hr = S_OK_;
    if (state_ == kStateInit && target == kStatePreop) {
        if (!server) return E_POINTER_;
        hr = ReadInitParameters(list);
        if (Succeeded(hr)) hr = server->AddObject(oid_, static_cast<IServedObject*>(this));
        if (Succeeded(hr)) server_ = server;
    } else if (state_ == kStatePreop && target == kStateSafeop) {
        hr = OpenOnTask(server);
    } else if (state_ == kStateSafeop && target == kStateOp) {
        if (withSymbols_) hr = DownloadSymbols();
        if (withSymbols_ && Succeeded(hr)) RestorePersistent();
    } else if (state_ == kStateOp && target == kStateSafeop) {
        // The port serves from SAFEOP on; the table stays until it closes.
        if (withSymbols_ && IsSymbolTableLoaded()) SavePersistent();
    } else if (state_ == kStateSafeop && target == kStatePreop) {
        CloseOnTask();
    } else if (state_ == kStatePreop && target == kStateInit) {
        if (server_) server_->RemoveObject(oid_);
        server_ = nullptr;
        requestedPort_ = 0;
        taskOid_ = 0;
        withSymbols_ = false;
        symbols_ = HostSymbols{};
    } else if (state_ != target) {
        return kHrInvalidState;
    }
    if (Failed(hr)) return hr;
    state_ = target;
    return S_OK_;
}

HRESULT HostPexDevice::ReadInitParameters(const InitParameterList* list) {
    uint32_t port = 0;
    uint32_t task = 0;
    InitParameterReader reader(list);
    InitParameterRecord r;
    HRESULT hr;
    bool withSymbols = false;
    HostSymbols symbols;
    while ((hr = reader.Next(&r)) == S_OK_) {
        if (r.pid == kPidPexDeviceSymbols) {
            // JSON text with its terminator, nothing behind it.
            const char* text = static_cast<const char*>(r.data);
            std::string error;
            if (r.length == 0 || text[r.length - 1] != '\0' ||
                !BuildHostSymbols(text, r.length - 1, &symbols, &error)) {
                std::fprintf(stderr, "kvhost: Pex device %s\n", error.empty() ? "symbols: not a text" : error.c_str());
                return MarkInitParameterFailure(kHrBadSymbols, r.index);
            }
            withSymbols = true;
            continue;
        }
        if (r.pid != kPidPexDevicePort && r.pid != kPidPexDeviceTask)
            return MarkInitParameterFailure(kHrUnknownParameter, r.index);
        if (r.length != sizeof(uint32_t)) return MarkInitParameterFailure(kHrWrongSize, r.index);
        uint32_t v;
        std::memcpy(&v, r.data, sizeof v);
        if (r.pid == kPidPexDevicePort) {
            if (v > 0xFFFFu) return MarkInitParameterFailure(kHrWrongSize, r.index);
            port = v;
        } else {
            task = v;
        }
    }
    if (Failed(hr)) return hr;
    if (task == 0) return kHrInterfaceMissing;
    requestedPort_ = static_cast<uint16_t>(port);
    taskOid_ = task;
    withSymbols_ = withSymbols;
    symbols_ = std::move(symbols);
    return S_OK_;
}

HRESULT HostPexDevice::OpenOnTask(IObjectServer* server) {
    if (!server) return E_POINTER_;
    void* out = nullptr;
    if (Failed(server->GetObjectByOid(taskOid_, kIidTaskContext, &out)) || !out) return kHrInterfaceMissing;
    auto* context = static_cast<ITaskContext*>(out);
    int64_t cycle = 0;
    context->GetCycleTime(&cycle);
    context->Release();
    if (cycle <= 0) return kHrInterfaceMissing;
    out = nullptr;
    if (Failed(server->GetObjectByOid(taskOid_, kIidCyclicCaller, &out)) || !out) return kHrInterfaceMissing;
    caller_ = static_cast<ICyclicCaller*>(out);
    HRESULT hr = InitWatchClientLists(static_cast<uint32_t>(cycle / kNsPerTick), 1) == 0 ? S_OK_ : E_OUTOFMEMORY_;
    if (Succeeded(hr)) hr = Port().Open(server, requestedPort_, kDevicePortType, false);
    if (Succeeded(hr)) hr = caller_->AddModule(&registration_, this, kHostPexDeviceCookie, kHostPexDeviceOrder);
    if (Failed(hr)) CloseOnTask();
    return hr;
}

void HostPexDevice::CloseOnTask() {
    if (caller_ && registration_.Registered()) caller_->RemoveModule(&registration_);
    registration_ = {};
    // The table goes with them, before the port: its further pools go back
    // to the memory service through that port.
    DeleteWatchClientLists();
    Port().Close();
    values_.clear();
    if (caller_) caller_->Release();
    caller_ = nullptr;
}

HRESULT HostPexDevice::DownloadSymbols() {
    values_ = symbols_.memory;
    const uint8_t before = SymbolVersion();
    NuxAddress self{};
    std::memcpy(self.netId, kLoopbackNetId, sizeof self.netId);
    const auto length = static_cast<uint32_t>(symbols_.download.size());
    PexWriteInd(&self, 0, 0xF01C, 0, length, symbols_.download.data());
    if (!IsSymbolTableLoaded() || SymbolVersion() == before) {
        values_.clear();
        return kHrBadSymbols;
    }
    return S_OK_;
}

namespace {
void LockValues(void* m) { static_cast<std::mutex*>(m)->lock(); }
void UnlockValues(void* m) { static_cast<std::mutex*>(m)->unlock(); }
}  // namespace

void HostPexDevice::TraceText(uint32_t level, const char* text) {
    if (server_) server_->ServerLog(level, "%s", text);
}

void HostPexDevice::SavePersistent() {
    const std::string& root = HostPersistentRoot();
    if (root.empty()) return;
    std::mutex values;
    SnapshotPersistentData(1, &values, LockValues, UnlockValues);
    HostPersistentOutput out;
    WritePersistentTypes(&out, SymbolData());
    WritePersistentRecords(&out, SymbolData());
    WriteDynamicRecords(&out, SymbolData());
    if (!HostSavePersistent(root, oid_, out.bytes) && server_)
        server_->ServerLog(18, "Pex device: persistent data not saved to %s", HostPersistentPath(root, oid_).c_str());
}

void HostPexDevice::RestorePersistent() {
    std::vector<uint8_t> bytes;
    bool present = false;
    if (!HostLoadPersistent(HostPersistentRoot(), oid_, bytes, &present)) {
        // No file is a first start; one that cannot be read, a clean one.
        if (present && server_) server_->ServerLog(18, "Pex device: persistent data not restored");
        return;
    }
    HostPersistentInput in(std::move(bytes));
    PexSymbolData* types = nullptr;
    ReadPersistentTypes(&in, &types);
    uint8_t result = 0;
    RestorePersistentData(&in, &result, true, types);
    FreePersistentTypes(types);
    if (result != 1 && server_)
        server_->ServerLog(18, "Pex device: persistent data %s", result == 2 ? "restored in part" : "not restored");
}

void* HostPexDevice::GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t*) {
    if (!size) return nullptr;
    uint64_t at = offset;
    if (group == kHostSymbolGroup + 1)
        at = offset / 8;
    else if (group != kHostSymbolGroup)
        return nullptr;
    if (at > values_.size() || *size > values_.size() - at) return nullptr;
    return values_.data() + at;
}

bool HostPexDevice::IsValueRangeValid(const void* address, uint32_t size) {
    const auto* p = static_cast<const uint8_t*>(address);
    const uint8_t* begin = values_.data();
    if (values_.empty() || p < begin || p > begin + values_.size()) return false;
    return size <= static_cast<size_t>(begin + values_.size() - p);
}

HRESULT HostPexDevice::CycleUpdate(ITaskContext*, uintptr_t, uint32_t) {
    if (symbols_.cyclesOffset + 4 <= values_.size()) {
        uint32_t cycles;
        std::memcpy(&cycles, values_.data() + symbols_.cyclesOffset, 4);
        ++cycles;
        std::memcpy(values_.data() + symbols_.cyclesOffset, &cycles, 4);
    }
    Drain();
    return S_OK_;
}
