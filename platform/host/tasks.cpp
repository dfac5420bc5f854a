#include "host/tasks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/host_codes.h"
#include "host/runtime_objects.h"
#include "ortelia/ortelia.h"
#include "pex/server/pex_records.h"
#include "runtime/objects/mc_object_base.h"
#include "runtime/pexclient/pex_client.h"

namespace {

constexpr int64_t kLoadUnitNs = 100;

template <class T>
HRESULT Hand(T* interface, void** out) {
    interface->AddRef();
    *out = interface;
    return S_OK_;
}

// Restores the thread's current task when a cycle ends, also by a raise.
class CurrentTaskScope {
public:
    // Cyclic code runs as a real-time task: KyIsRtTask holds inside.
    explicit CurrentTaskScope(HostTask* task) : previous_(CurrentHostTask()), wasRtTask_(KyIsRtTask()) {
        SetCurrentHostTask(task);
        OrteliaSetRtTask(true);
    }
    ~CurrentTaskScope() {
        OrteliaSetRtTask(wasRtTask_);
        SetCurrentHostTask(previous_);
    }
    CurrentTaskScope(const CurrentTaskScope&) = delete;
    CurrentTaskScope& operator=(const CurrentTaskScope&) = delete;

private:
    HostTask* previous_;
    bool wasRtTask_;
};

}  // namespace

HostTask::HostTask(const HostTaskConfig& config) : config_(config), now_(config.startTimeNs) {
    loadUnitCycles_.reserve(kLoadUnitCyclesKept);  // no cycle grows it
}

HostTask::~HostTask() {
    if (packetPort_ != 0) packets_->Unregister(packetPort_);
}

HRESULT HostTask::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidTaskContext) return Hand(static_cast<ITaskContext*>(this), out);
    if (iid == kIidCyclicCaller) return Hand(static_cast<ICyclicCaller*>(this), out);
    if (iid == kIidCyclicCallerB && !Plain()) return Hand(static_cast<ICyclicCallerB*>(this), out);
    if (iid == kIidTaskPexPort) return Hand(static_cast<ITaskPexPort*>(this), out);
    if (iid == kIidServedObject) return Hand(static_cast<IServedObject*>(&parameters_), out);
    // A task stands in as an MJT context: nothing is asked of one but that it
    // answers.
    if (iid == kIidMjtContext) return Hand(static_cast<ITaskContext*>(this), out);
    return E_NOINTERFACE_;
}

uint32_t HostTaskParameters::AddRef() { return task_.AddRef(); }
uint32_t HostTaskParameters::Release() { return task_.Release(); }
HRESULT HostTaskParameters::QueryInterface(const Guid& iid, void** out) { return task_.QueryInterface(iid, out); }

HRESULT HostTaskParameters::GetObjectId(uint32_t* oid) {
    if (!oid) return E_POINTER_;
    *oid = task_.Oid();
    return S_OK_;
}

HRESULT HostTaskParameters::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) {
    if (!length || !data) return E_POINTER_;
    if (flags != 0 || (pid != 0x03002080 && pid != 0x03002090 && pid != 0x030020A0)) return kHrUnknownParameter;
    if (*length < 8) return kHrWrongSize;
    const int64_t ns = task_.CycleTimeNs();
    std::memcpy(data, &ns, 8);
    *length = 8;
    return S_OK_;
}

HRESULT HostTask::AddModule(TaskRegistration* record, ICyclicCallback* callback, uint32_t cookie, uint32_t order) {
    return Add(record, callback, false, cookie, order);
}

HRESULT HostTask::AddModule(TaskRegistration* record, ICyclicCallbackB* callback, uint32_t cookie, uint32_t order) {
    return Add(record, callback, true, cookie, order);
}

HRESULT HostTask::Add(TaskRegistration* record, IComponentBase* callback, bool second, uint32_t cookie,
                      uint32_t order) {
    if (!record || !callback) return E_POINTER_;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& r : registrations_)
        if (r.record == record && !Withdrawn(r)) return kHostHrAlreadyRegistered;
    HostTaskRegistration r{order, nextToken_++, record, callback, second, cookie};
    auto at = std::upper_bound(registrations_.begin(), registrations_.end(), r,
                               [](const HostTaskRegistration& a, const HostTaskRegistration& b) {
                                   return a.order < b.order || (a.order == b.order && a.token < b.token);
                               });
    registrations_.insert(at, r);
    callback->AddRef();
    *record = {};
    record->words[kRecordTaskOid] = config_.oid;
    record->words[kRecordCookie] = cookie;
    record->words[kRecordOrder] = order;
    record->words[kRecordToken] = r.token;
    record->words[kRecordKind] = second ? kRecordKindB : kRecordKindA;
    return S_OK_;
}

HRESULT HostTask::RemoveModule(TaskRegistration* record) {
    if (!record) return E_POINTER_;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (size_t i = 0; i < registrations_.size(); ++i)
        if (registrations_[i].record == record && !Withdrawn(registrations_[i])) {
            IComponentBase* callback = registrations_[i].callback;
            registrations_.erase(registrations_.begin() + static_cast<ptrdiff_t>(i));
            *record = {};
            callback->Release();
            return S_OK_;
        }
    return kHrNotFound;
}

void HostTask::Drop(size_t index) {
    HostTaskRegistration r = registrations_[index];
    registrations_.erase(registrations_.begin() + static_cast<ptrdiff_t>(index));
    // On the plain tasks the registrant has given the reference back.
    if (!Plain()) r.callback->Release();
}

size_t HostTask::SweepWithdrawn() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    size_t n = 0;
    for (size_t i = registrations_.size(); i-- > 0;)
        if (Withdrawn(registrations_[i])) {
            Drop(i);
            ++n;
        }
    return n;
}

std::vector<HostTaskRegistration> HostTask::Registrations() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return registrations_;
}

HRESULT HostTask::GetCycleTime(int64_t* ns) {
    if (!ns) return E_POINTER_;
    *ns = config_.cycleTimeNs;
    return S_OK_;
}

HRESULT HostTask::GetLoadCounter(uint32_t* count) {
    if (!count) return E_POINTER_;
    // In 100 ns; wraps like any u32 counter.
    *count = static_cast<uint32_t>(static_cast<uint64_t>(busyNs_ / kLoadUnitNs));
    return S_OK_;
}

HRESULT HostTask::GetCpuCore(uint32_t* core) {
    if (!core) return E_POINTER_;
    *core = config_.core;
    return S_OK_;
}

HRESULT HostTask::GetCurrentTime(int64_t* ns) {
    if (!ns) return E_POINTER_;
    *ns = now_;
    return S_OK_;
}

void HostTask::RunCycle(int64_t lateNs) {
    const uint64_t heapBefore = cycleRecord_ ? HostHeapAllocations() : 0;
    const uint64_t moduleBefore = cycleRecord_ ? static_cast<uint64_t>(OrteliaGetMemStats().allocations) : 0;
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        CurrentTaskScope scope(this);
        cycleLoadUnits_ = 0;
        // Walks by key rather than by position: a callback may add or
        // remove registrations, its own included. The list is sorted by key,
        // so the next one is the first past the last key; it is almost always
        // the one after the last position, which is checked before searching.
        uint32_t lastOrder = 0;
        uint64_t lastToken = 0;
        const auto past = [&](const HostTaskRegistration& r) {
            return r.order > lastOrder || (r.order == lastOrder && r.token > lastToken);
        };
        size_t next = 0;
        for (;;) {
            const size_t n = registrations_.size();
            if (next > n || (next < n && !past(registrations_[next])) || (next > 0 && past(registrations_[next - 1])))
                next = static_cast<size_t>(std::partition_point(registrations_.begin(), registrations_.end(),
                                                                [&](const HostTaskRegistration& r) { return !past(r); }) -
                                           registrations_.begin());
            if (next == n) break;
            HostTaskRegistration r = registrations_[next];
            lastOrder = r.order;
            lastToken = r.token;
            if (Withdrawn(r)) {
                Drop(next);
                continue;
            }
            ++next;
            auto context = reinterpret_cast<uintptr_t>(r.record);
            if (r.second)
                (void)static_cast<ICyclicCallbackB*>(r.callback)->CycleUpdate(this, context, r.cookie);
            else
                (void)static_cast<ICyclicCallback*>(r.callback)->CycleUpdate(this, context, r.cookie);
        }
    }
    lastCycleLoadUnits_ = cycleLoadUnits_;
    if (cycleLoadUnits_ > 0 && loadUnitCycles_.size() < kLoadUnitCyclesKept)
        loadUnitCycles_.emplace_back(now_, cycleLoadUnits_);
    const int64_t busy =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    busyNs_ += busy;
    if (cycleRecord_)
        cycleRecord_->Add({config_.oid, now_, busy, HostHeapAllocations() - heapBefore,
                           static_cast<uint64_t>(OrteliaGetMemStats().allocations) - moduleBefore, lateNs});
    now_ += config_.cycleTimeNs;
    ++cycles_;
}

HRESULT HostTask::ReserveHandle(uint16_t* handle, uint32_t, uint32_t) {
    if (!handle) return E_POINTER_;
    const HostPexFaults faults = router_ ? router_->Faults() : HostPexFaults{};
    std::lock_guard<std::mutex> lock(pexMutex_);
    if (faults.refuseHandle || pex_.size() >= kHostPexHandles) return kHostHrPexNoHandle;
    // Handles 1 to 0xFFFE, the next free one after the last handed out.
    while (nextPexHandle_ == 0 || nextPexHandle_ == 0xFFFF || pex_.count(nextPexHandle_)) ++nextPexHandle_;
    *handle = nextPexHandle_++;
    pex_[*handle] = PexSlot{};
    return S_OK_;
}

// The read and write sends take the index offset first and the group
// second, the order the Pex client test object hands them.
HRESULT HostTask::SendReadRequest(uint16_t handle, uint32_t, const NuxAddress* target, uint32_t first,
                                  uint32_t second, uint32_t length, void* buffer) {
    return Send(kPexCmdRead, handle, target, second, first, length, buffer, 0, nullptr);
}

HRESULT HostTask::SendWriteRequest(uint16_t handle, uint32_t, const NuxAddress* target, uint32_t first,
                                   uint32_t second, uint32_t length, const void* data) {
    return Send(kPexCmdWrite, handle, target, second, first, 0, nullptr, length, data);
}

HRESULT HostTask::SendReadWriteRequest(uint16_t handle, uint32_t, const NuxAddress* target, uint32_t indexGroup,
                                       uint32_t indexOffset, uint32_t readLength, void* readBuffer,
                                       uint32_t writeLength, const void* writeData) {
    return Send(kPexCmdReadWrite, handle, target, indexGroup, indexOffset, readLength, readBuffer, writeLength,
                writeData);
}

HRESULT HostTask::Send(uint16_t command, uint16_t handle, const NuxAddress* target, uint32_t indexGroup,
                       uint32_t indexOffset, uint32_t readLength, void* readBuffer, uint32_t writeLength,
                       const void* writeData) {
    const HostPexFaults faults = router_ ? router_->Faults() : HostPexFaults{};
    {
        std::lock_guard<std::mutex> lock(pexMutex_);
        auto it = pex_.find(handle);
        if (it == pex_.end() || it->second.sent) return kHostHrBadArgument;
        if (faults.refuseSend || !target || (readLength > 0 && !readBuffer) || (writeLength > 0 && !writeData)) {
            pex_.erase(it);
            return faults.refuseSend ? kHostHrPexSendRefused : E_POINTER_;
        }
        it->second.sent = true;
        it->second.command = command;
    }
    if (SendAsPacket(command, handle, *target, indexGroup, indexOffset, readLength, writeLength, writeData)) {
        std::lock_guard<std::mutex> lock(pexMutex_);
        auto it = pex_.find(handle);
        if (it != pex_.end()) {
            it->second.buffer = readBuffer;
            it->second.readLength = readLength;
        }
        return S_OK_;
    }
    // Outside the port's lock: the service may take its time.
    HostPexAnswer answer = router_ ? router_->Dispatch(*target, indexGroup, indexOffset, readLength,
                                                       static_cast<const uint8_t*>(writeData), writeLength)
                                   : HostPexAnswer{kHostPexNoService, {}};
    std::lock_guard<std::mutex> lock(pexMutex_);
    auto it = pex_.find(handle);
    if (it == pex_.end()) return S_OK_;  // released meanwhile
    it->second.answer = std::move(answer);
    it->second.buffer = readBuffer;
    it->second.readLength = readLength;
    it->second.answerPolls = faults.answerPolls;
    it->second.neverAnswer = faults.neverAnswer;
    return S_OK_;
}

HRESULT HostTask::PollResponse(uint16_t handle, uint32_t* result, uint32_t* word, void*) {
    if (!result || !word) return E_POINTER_;
    std::lock_guard<std::mutex> lock(pexMutex_);
    auto it = pex_.find(handle);
    if (it == pex_.end() || !it->second.sent) return kHostHrBadArgument;
    PexSlot& slot = it->second;
    ++slot.polls;
    if (slot.awaitingPacket) return kHrPexNotYetAnswered;
    if (slot.neverAnswer || slot.polls < slot.answerPolls) return kHrPexNotYetAnswered;
    const size_t n = std::min<size_t>(slot.answer.data.size(), slot.readLength);
    if (n > 0) std::memcpy(slot.buffer, slot.answer.data.data(), n);
    *result = slot.answer.result;
    *word = static_cast<uint32_t>(n);
    return S_OK_;
}

HRESULT HostTask::ReleaseHandle(uint16_t handle) {
    std::lock_guard<std::mutex> lock(pexMutex_);
    const bool found = pex_.erase(handle) != 0;
    ClosePacketPortIfIdle();
    return found ? S_OK_ : kHrNotFound;
}

bool HostTask::SendAsPacket(uint16_t command, uint16_t handle, const NuxAddress& target, uint32_t indexGroup,
                            uint32_t indexOffset, uint32_t readLength, uint32_t writeLength, const void* writeData) {
    const NuxAddress local = HostPacketRouter::LocalAddress(target.port);
    if (!packets_ || std::memcmp(target.netId, local.netId, sizeof local.netId) != 0 ||
        packets_->PortType(target.port) == 0)
        return false;
    if (router_ && router_->Routed(target)) return false;
    if (writeLength > kHostPexMaxWrite) return false;
    {
        std::lock_guard<std::mutex> lock(pexMutex_);
        if (packetPort_ == 0) {
            NuxPortRegistration r{};
            r.one = 1;
            r.port = packets_->FreePort();
            r.kind = 80;
            r.portType = 4;
            std::snprintf(r.name, sizeof r.name, "Task %08X", config_.oid);
            r.delivery = &delivery_;
            if (r.port == 0 || packets_->Register(&r) == 0) return false;
            packetPort_ = r.port;
        }
        pex_[handle].awaitingPacket = true;
    }
    // Read {group, offset, length}; write {group, offset, length, data};
    // read-write {group, offset, read length, write length, data}.
    const uint32_t fieldCount = command == kPexCmdReadWrite ? 4 : 3;
    const uint32_t dataLength = fieldCount * 4 + writeLength;
    auto* p = static_cast<uint8_t*>(HostAllocPacket(sizeof(NuxHeader) + dataLength));
    if (!p) {
        std::lock_guard<std::mutex> lock(pexMutex_);
        auto it = pex_.find(handle);
        if (it != pex_.end()) {
            it->second.awaitingPacket = false;
            it->second.answer = {kHostPexNoService, {}};
        }
        return true;
    }
    NuxHeader h{};
    h.target = target;
    h.source = HostPacketRouter::LocalAddress(packetPort_);
    h.command = command;
    h.stateFlags = kNuxFlagsRequest;
    h.dataLength = dataLength;
    h.invokeId = handle;
    std::memcpy(p, &h, sizeof h);
    const uint32_t fields[4] = {indexGroup, indexOffset, command == kPexCmdWrite ? writeLength : readLength,
                                writeLength};
    std::memcpy(p + sizeof h, fields, fieldCount * 4);
    if (writeLength > 0) std::memcpy(p + sizeof h + fieldCount * 4, writeData, writeLength);
    packets_->Send(p);
    return true;
}

// The answer of a command 2 or 9 packet: {result, length, data}, each
// bounded by the packet's data length; of a command 3 packet: {result}. A
// packet error stands as the result.
void HostTask::DeliverPacket(void* task, void* packet) {
    auto* self = static_cast<HostTask*>(task);
    const auto* bytes = static_cast<const uint8_t*>(packet);
    NuxHeader h;
    std::memcpy(&h, bytes, sizeof h);
    HostPexAnswer answer;
    if (h.errorCode != 0) {
        answer.result = h.errorCode;
    } else if (h.command == kPexCmdWrite) {
        if (h.dataLength < 4)
            answer.result = 0x705;
        else
            std::memcpy(&answer.result, bytes + sizeof h, 4);
    } else if (h.dataLength < 8) {
        answer.result = 0x705;
    } else {
        uint32_t length = 0;
        std::memcpy(&answer.result, bytes + sizeof h, 4);
        std::memcpy(&length, bytes + sizeof h + 4, 4);
        if (length > h.dataLength - 8)
            answer = {0x705, {}};
        else if (answer.result == 0)
            answer.data.assign(bytes + sizeof h + 8, bytes + sizeof h + 8 + length);
    }
    const bool isAnswer = (h.stateFlags & kNuxFlagResponse) &&
                          (h.command == kPexCmdReadWrite || h.command == kPexCmdRead || h.command == kPexCmdWrite);
    HostFreePacket(packet);
    if (!isAnswer || h.invokeId > 0xFFFF) return;
    std::lock_guard<std::mutex> lock(self->pexMutex_);
    auto it = self->pex_.find(static_cast<uint16_t>(h.invokeId));
    // Only the answer to the command sent under that handle.
    if (it == self->pex_.end() || !it->second.awaitingPacket || it->second.command != h.command) return;
    it->second.answer = std::move(answer);
    it->second.awaitingPacket = false;
}

void HostTask::ClosePacketPortIfIdle() {
    if (packetPort_ == 0) return;
    for (const auto& [handle, slot] : pex_)
        if (slot.awaitingPacket) return;
    packets_->Unregister(packetPort_);
    packetPort_ = 0;
}

size_t HostTask::PexHandlesOut() const {
    std::lock_guard<std::mutex> lock(pexMutex_);
    return pex_.size();
}
