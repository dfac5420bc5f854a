// The host's tasks. Each is an object the server hands out by its object id;
// to its own code it is an ITaskContext (cycle time, the task's clock, load
// counter, CPU core). Time is simulated: a cycle runs, then the clock moves
// on by the cycle time, so a run gives the same result every time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_object.h"
#include "runtime/interfaces.h"

// Task ids that keep to the older reference rules: no ICyclicCallerB, and
// their registrations are dropped without RemoveModule.
inline constexpr uint32_t kHostLegacyTaskA = 0x05000010u;
inline constexpr uint32_t kHostLegacyTaskB = 0x05000020u;
// The task the JSON application runs on.
inline constexpr uint32_t kHostJsonAppTask = 0x03000011u;

inline constexpr bool IsLegacyTask(uint32_t oid) { return oid == kHostLegacyTaskA || oid == kHostLegacyTaskB; }

struct HostTaskConfig {
    uint32_t oid = 0;
    std::string name;
    int64_t cycleTimeNs = 1000000;  // 1 ms
    uint32_t core = 0;
    int64_t startTimeNs = 0;        // the clock at the first cycle
};

class HostTask final : public ITaskContext {
public:
    explicit HostTask(const HostTaskConfig& config);
    HostTask(const HostTask&) = delete;
    HostTask& operator=(const HostTask&) = delete;

    // IComponentBase
    uint32_t AddRef() override { return refs_.Add(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override { return refs_.Drop(); }

    // ITaskContext
    HRESULT GetCycleTime(int64_t* ns) override;
    HRESULT GetLoadCounter(uint32_t* count) override;
    HRESULT GetCpuCore(uint32_t* core) override;
    HRESULT GetCurrentTime(int64_t* ns) override;

    // ---- host side ---------------------------------------------------------
    // One cycle: the registered callbacks by order (registration order among
    // equal orders), with this task as the current one on the calling
    // thread; then the clock moves on by the cycle time and the load counter
    // by one.
    void RunCycle();

    uint32_t Oid() const { return config_.oid; }
    const std::string& Name() const { return config_.name; }
    int64_t CycleTimeNs() const { return config_.cycleTimeNs; }
    int64_t NowNs() const { return now_; }
    uint64_t Cycles() const { return cycles_; }
    void SetNowNs(int64_t ns) { now_ = ns; }
    void SetCore(uint32_t core) { config_.core = core; }
    void SetLoadCounter(uint32_t count) { load_ = count; }

    IComponentBase* AsComponent() { return static_cast<ITaskContext*>(this); }
    int64_t OutstandingReferences() const { return refs_.Outstanding(); }

private:
    HostTaskConfig config_;
    HostRefCount refs_;
    int64_t now_;
    uint32_t load_ = 0;
    uint64_t cycles_ = 0;
};
