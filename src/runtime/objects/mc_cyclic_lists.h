// The McInstance's cycle: the lists of registered motion objects, the
// dispatch of the task callbacks into phases, the reordering that runs
// masters before their slaves, and the task-load statistics.
#pragma once

#include <cstdint>

#include "runtime/commands/coupling_graph.h"
#include "runtime/services/mutex_handle.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"
#include "runtime/interfaces/task_interfaces.h"

inline constexpr Guid kIidMcCyclicObject = GuidFrom("2F3F654D-FAFF-40FE-BEB8-A19D7A2DB59F");
inline constexpr Guid kIidMcInstance = GuidFrom("9C923F1C-F1C3-4882-8176-82CF5B9C9DB5");
inline constexpr Guid kIidMcCouplingNodeProvider = GuidFrom("25980586-5479-4CE5-A6DC-54DA7C503AD2");

inline constexpr HRESULT kHrCyclicRegistration = Hr(0x98118F32u);  // already / not registered

// Cookies and orders of the McInstance's task registrations.
inline constexpr uint32_t kCookieMetStart = 0x1000;
inline constexpr uint32_t kCookieMetEnd = 0x2000;
inline constexpr uint32_t kCookieMpt = 0x8000;
inline constexpr uint32_t kOrderMetStart = 150;
inline constexpr uint32_t kOrderMetEnd = 250;
inline constexpr uint32_t kOrderMpt = 100;
inline constexpr uint32_t kOrderMetEndB = 150;

// The time handed to the objects when a callback comes without a caller.
inline constexpr int64_t kNoTaskTime = -1234567890;

class IMcCyclicObject : public IComponentBase {
public:
    virtual HRESULT CyclicInput(int64_t time) = 0;     // 3
    virtual HRESULT CyclicCommands(int64_t time) = 0;  // 4
    virtual HRESULT CyclicUpdate(int64_t time) = 0;    // 5
    virtual HRESULT CyclicOutput(int64_t time) = 0;    // 6
    virtual HRESULT CyclicPrepare(int64_t time) = 0;   // 7
    virtual uint32_t McInstanceOid() = 0;              // 8

protected:
    ~IMcCyclicObject() = default;
};

class IMcCouplingNodeProvider : public IComponentBase {
public:
    virtual HRESULT GetCouplingNode(RtSharedPtr<CouplingNode>* node) = 0;  // 3

protected:
    ~IMcCouplingNodeProvider() = default;
};

class IMcInstance : public IComponentBase {
public:
    virtual HRESULT RegisterCyclicObject(IMcCyclicObject* object) = 0;    // 3
    virtual HRESULT UnregisterCyclicObject(IMcCyclicObject* object) = 0;  // 4

protected:
    ~IMcInstance() = default;
};

// Which task phases the two callbacks run.
enum McSequenceMode : uint32_t {
    kSequenceOneCallback = 0,  // A: input, commands, update / output
    kSequenceSplit = 1,        // A: input; B: commands, update / B: output
    kSequenceInputUpdate = 2,  // A: input, update; B: commands / A: output
};
inline constexpr uint32_t kSequenceModeCount = 3;

struct TaskLoadRecord {
    uint32_t maximum;
    uint32_t average;
    uint32_t last;
};

class TaskLoadStatistics {
public:
    TaskLoadStatistics() { InitializeSpinLock(lock_); }
    void Record(ITaskContext& task);
    // Starts over from the next sample; the previous counter value stays.
    void Reset();
    TaskLoadRecord Read();

private:
    void Write(const TaskLoadRecord& record);

    uint32_t previous_ = 0;
    uint32_t samples_ = 0;
    uint32_t total_ = 0;
    uint32_t last_ = 0;
    TaskLoadRecord published_{};
    RtSpinLock lock_;
};

class McCyclicLists {
public:
    McCyclicLists();
    ~McCyclicLists();
    McCyclicLists(const McCyclicLists&) = delete;
    McCyclicLists& operator=(const McCyclicLists&) = delete;

    HRESULT Register(IMcCyclicObject* object);
    HRESULT Unregister(IMcCyclicObject* object);

    // One task callback; `running` is whether the owner is in SAFEOP or OP.
    void Dispatch(bool running, ITaskContext* caller, uint32_t cookie, bool second);

    // Both mutexes held, A before B.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    void SetMode(uint32_t mode) { mode_ = mode; }
    uint32_t Mode() const { return mode_; }

    void SetStatistics(bool on);
    bool Statistics() const { return statistics_; }
    TaskLoadStatistics& MetLoad() { return metLoad_; }
    TaskLoadStatistics& MptLoad() { return mptLoad_; }

    uint64_t Count() const { return execution_.Count(); }
    IMcCyclicObject* At(uint64_t i) const { return execution_[i].object; }
    // Drops every entry (the owner's destruction).
    void Clear();

private:
    struct Entry {
        IMcCyclicObject* object;  // counted
        RtSharedPtr<CouplingNode> node;
    };

    void ReleaseAll();
    int64_t FindExecution(IMcCyclicObject* object);
    int64_t FindPreparation(IMcCyclicObject* object);
    void RunStart(int64_t time, bool input, bool commands, bool update);
    void RunEnd(int64_t time);
    void RunPrepare(int64_t time);
    void ReorderByCoupling();
    void SwapEntries(uint64_t a, uint64_t b);

    RtVector<Entry> execution_;
    RtVector<IMcCyclicObject*> preparation_;  // counted
    RtHashMap<const CouplingNode*, uint64_t> positions_;
    CouplingNodeList scratch_;
    MutexHandle mutexA_{};
    MutexHandle mutexB_{};
    bool enabled_ = true;
    uint32_t mode_ = kSequenceOneCallback;
    bool statistics_ = false;
    TaskLoadStatistics metLoad_;
    TaskLoadStatistics mptLoad_;
};

// Whether two references denote one object: the same pointer, or the same
// IComponentBase when both answer it.
bool SameObject(IComponentBase* a, IComponentBase* b);
// The object id the object's IServedObject face answers; 0 without one.
uint32_t ServedObjectId(IComponentBase* object);
