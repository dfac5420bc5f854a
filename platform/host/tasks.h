// The host's tasks. Each is an object the server hands out by its object id:
// ICyclicCaller and ICyclicCallerB (not on the plain tasks 0x05000010 and
// 0x05000020) take registrations of callbacks, and to its callbacks the task
// is an ITaskContext (cycle time, the task's clock, load counter, CPU core).
// Time is simulated: a cycle calls every registered callback by order, then
// the clock moves on by the cycle time, so a run gives the same result every
// time. The load counter is the one measured value: the real time the task
// spent in its cycles, in units of 100 ns (so the increase between two
// cycles, divided by 10, is the busy time of a cycle in microseconds).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/cycle_record.h"
#include "host/host_object.h"
#include "host/packet_router.h"
#include "host/pex_router.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/task_interfaces.h"

// The task the JSON application runs on.
inline constexpr uint32_t kHostJsonAppTask = 0x03000011u;

// What a task writes into a registrant's record: the registration counts as
// made while the token word (the fourth) holds the task's token for it.
enum : size_t {
    kRecordTaskOid = 0,
    kRecordCookie = 1,
    kRecordOrder = 2,
    kRecordToken = 3,
    kRecordKind = 4,  // kRecordKindA or kRecordKindB
};
inline constexpr uint64_t kRecordKindA = 1;
inline constexpr uint64_t kRecordKindB = 2;

struct HostTaskConfig {
    uint32_t oid = 0;
    std::string name;
    int64_t cycleTimeNs = 1000000;  // 1 ms
    uint32_t core = 0;
    int64_t startTimeNs = 0;        // the clock at the first cycle
};

// One registration as the task keeps it.
struct HostTaskRegistration {
    uint32_t order;
    uint64_t token;  // increasing: equal orders run in registration order
    TaskRegistration* record;
    IComponentBase* callback;  // ICyclicCallback or ICyclicCallbackB, counted
    bool second;               // made through ICyclicCallerB
    uint32_t cookie;
};

// Request handles a task's Pex port has out at once.
inline constexpr size_t kHostPexHandles = 256;
// The most a read-write sent as a packet may write.
inline constexpr uint32_t kHostPexMaxWrite = 16u << 20;

class HostTask;

// A task's own parameters as the objects of its McInstance read them
// (0x03002080, 0x03002090, 0x030020A0, 8 bytes each): here the task's cycle
// time in ns. Counted with its task; nothing else of the face is served.
class HostTaskParameters final : public IServedObject {
public:
    explicit HostTaskParameters(HostTask& task) : task_(task) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t* oid) override;
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }

private:
    HostTask& task_;
};

class HostTask final : public ICyclicCaller, public ICyclicCallerB, public ITaskContext, public ITaskPexPort {
public:
    explicit HostTask(const HostTaskConfig& config);
    ~HostTask();
    HostTask(const HostTask&) = delete;
    HostTask& operator=(const HostTask&) = delete;

    // IComponentBase
    uint32_t AddRef() override { return refs_.Add(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override { return refs_.Drop(); }

    // ICyclicCaller: takes a reference on the callback (also on the plain
    // tasks, whose registrants give it back themselves) and fills the
    // record. E_POINTER_ for a null record or callback,
    // kHostHrAlreadyRegistered for a record that is registered already.
    HRESULT AddModule(TaskRegistration* record, ICyclicCallback* callback, uint32_t cookie, uint32_t order) override;
    // Drops the registration of `record`, releases its callback and clears
    // the record; kHrNotFound when the record is not registered here.
    HRESULT RemoveModule(TaskRegistration* record) override;
    // ICyclicCallerB
    HRESULT AddModule(TaskRegistration* record, ICyclicCallbackB* callback, uint32_t cookie, uint32_t order) override;

    // ITaskContext
    HRESULT GetCycleTime(int64_t* ns) override;
    HRESULT GetLoadCounter(uint32_t* count) override;
    HRESULT GetCpuCore(uint32_t* core) override;
    HRESULT GetCurrentTime(int64_t* ns) override;

    // ITaskPexPort: requests go to the router when sent; the answer shows
    // in the poll the router's faults name. A refused send frees its
    // handle. The read and write sends take (index offset, index group).
    HRESULT ReserveHandle(uint16_t* handle, uint32_t indexGroup, uint32_t indexOffset) override;
    HRESULT SendReadRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t first,
                            uint32_t second, uint32_t length, void* buffer) override;
    HRESULT SendWriteRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t first,
                             uint32_t second, uint32_t length, const void* data) override;
    HRESULT SendReadWriteRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t indexGroup,
                                 uint32_t indexOffset, uint32_t readLength, void* readBuffer, uint32_t writeLength,
                                 const void* writeData) override;
    HRESULT PollResponse(uint16_t handle, uint32_t* result, uint32_t* word, void* reserved) override;
    HRESULT ReleaseHandle(uint16_t handle) override;

    // ---- host side ---------------------------------------------------------
    // One cycle: the registered callbacks by order (registration order among
    // equal orders), with this task as the current one on the calling
    // thread; then the clock moves on by the cycle time and the load counter
    // by the time the cycle took. Registrations may change from inside a
    // callback.
    // `lateNs`: how long after its time the cycle starts (for the record).
    void RunCycle(int64_t lateNs = 0);

    // Registrants of the plain tasks withdraw by clearing their record
    // instead of calling RemoveModule, and give back the task's reference
    // themselves. Drops every registration whose record no longer holds its
    // token (releasing the callback only on the other tasks); returns how
    // many. The cycle does the same before each call; the host sweeps right
    // after taking an object out of its cycle, while the object still lives.
    size_t SweepWithdrawn();

    bool Plain() const { return IsPlainTask(config_.oid); }
    std::vector<HostTaskRegistration> Registrations() const;

    uint32_t Oid() const { return config_.oid; }
    const std::string& Name() const { return config_.name; }
    int64_t CycleTimeNs() const { return config_.cycleTimeNs; }
    int64_t NowNs() const { return now_; }
    uint64_t Cycles() const { return cycles_; }
    void SetNowNs(int64_t ns) { now_ = ns; }
    void SetCore(uint32_t core) { config_.core = core; }
    // Without a router every request is answered "no service".
    void SetPexRouter(HostPexRouter* router) { router_ = router; }
    // A request to a port registered there (at the host's net id, with no
    // service routed at the address) goes as a command 2, 3 or 9 packet from
    // a port of the task's own; the answer packet completes the poll.
    void SetPacketRouter(HostPacketRouter* packets) { packets_ = packets; }
    // Handles reserved and not yet released.
    size_t PexHandlesOut() const;
    // Load units (IRtContext operation 3) called from this task's cycles:
    // all, and those of the last whole cycle.
    void CountLoadUnit() { ++loadUnits_; ++cycleLoadUnits_; }
    uint64_t LoadUnits() const { return loadUnits_; }
    uint64_t LoadUnitsLastCycle() const { return lastCycleLoadUnits_; }
    // The first cycles that had load units: (the cycle's start time, units).
    static constexpr size_t kLoadUnitCyclesKept = 64;
    const std::vector<std::pair<int64_t, uint64_t>>& LoadUnitCycles() const { return loadUnitCycles_; }

    // Each cycle adds its row there (measurements); null for none.
    void SetCycleRecord(HostCycleRecord* record) { cycleRecord_ = record; }

    IComponentBase* AsComponent() { return static_cast<ITaskContext*>(this); }
    ITaskContext* AsContext() { return this; }
    int64_t OutstandingReferences() const { return refs_.Outstanding(); }

private:
    HostTaskParameters parameters_{*this};
    HRESULT Add(TaskRegistration* record, IComponentBase* callback, bool second, uint32_t cookie, uint32_t order);
    void Drop(size_t index);  // under the lock
    bool Withdrawn(const HostTaskRegistration& r) const { return r.record->words[kRecordToken] != r.token; }

    HostTaskConfig config_;
    HostRefCount refs_;
    int64_t now_;
    int64_t busyNs_ = 0;  // real time spent in cycles
    uint64_t cycles_ = 0;
    uint64_t loadUnits_ = 0;
    uint64_t cycleLoadUnits_ = 0;
    uint64_t lastCycleLoadUnits_ = 0;
    std::vector<std::pair<int64_t, uint64_t>> loadUnitCycles_;
    HostCycleRecord* cycleRecord_ = nullptr;
    // Held through a whole cycle, so a registration is never taken away
    // from another thread while its callback runs; recursive, so callbacks
    // may register and withdraw.
    mutable std::recursive_mutex mutex_;
    std::vector<HostTaskRegistration> registrations_;  // by (order, token)
    uint64_t nextToken_ = 1;

    struct PexSlot {
        bool sent = false;
        uint32_t polls = 0;
        uint32_t answerPolls = 1;
        bool neverAnswer = false;
        HostPexAnswer answer;
        void* buffer = nullptr;
        uint32_t readLength = 0;
        bool awaitingPacket = false;  // sent as a packet, no answer yet
        uint16_t command = 0;         // 2 read, 3 write, 9 read-write
    };
    HRESULT Send(uint16_t command, uint16_t handle, const NuxAddress* target, uint32_t indexGroup,
                 uint32_t indexOffset, uint32_t readLength, void* readBuffer, uint32_t writeLength,
                 const void* writeData);
    bool SendAsPacket(uint16_t command, uint16_t handle, const NuxAddress& target, uint32_t indexGroup,
                      uint32_t indexOffset, uint32_t readLength, uint32_t writeLength, const void* writeData);
    static void DeliverPacket(void* task, void* packet);
    void ClosePacketPortIfIdle();  // under pexMutex_

    HostPexRouter* router_ = nullptr;
    HostPacketRouter* packets_ = nullptr;
    NuxDelivery delivery_{this, &HostTask::DeliverPacket};
    uint16_t packetPort_ = 0;  // registered while packets are out
    mutable std::mutex pexMutex_;
    std::map<uint16_t, PexSlot> pex_;
    uint16_t nextPexHandle_ = 1;
};
