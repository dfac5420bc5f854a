/*
 * Runs registered motion objects through the phases of a task cycle. Each object sits in two
 * lists: the execution list, walked by the start and end phases under mutex A, and the preparation
 * list, walked under mutex B, so the two tasks need not wait for each other. Changes to the lists
 * take both mutexes, A before B. Dispatch turns cookie, mode and callback into phases; after the
 * command phase ReorderByCoupling moves masters ahead of slaves, with positions_ mapping a
 * coupling node to its index in the execution list.
 */
#include "runtime/objects/mc_cyclic_lists.h"

#include <utility>

#include "runtime/component/component_interfaces.h"

bool SameObject(IComponentBase* a, IComponentBase* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    IComponentBase* ia = nullptr;
    IComponentBase* ib = nullptr;
    // A query that succeeds hands out a counted reference. If the first one fails the second is
    // not made, so each pointer is checked on its own before its release.
    const bool both = Succeeded(a->QueryInterface(kIidComponentBase, reinterpret_cast<void**>(&ia))) && ia &&
                      Succeeded(b->QueryInterface(kIidComponentBase, reinterpret_cast<void**>(&ib))) && ib;
    const bool same = both && ia == ib;
    if (ia) ia->Release();
    if (ib) ib->Release();
    return same;
}

uint32_t ServedObjectId(IComponentBase* object) {
    void* p = nullptr;
    if (!object || Failed(object->QueryInterface(kIidServedObject, &p)) || !p) return 0;
    auto* served = static_cast<IServedObject*>(p);
    uint32_t oid = 0;
    if (Failed(served->GetObjectId(&oid))) oid = 0;
    served->Release();
    return oid;
}

void TaskLoadStatistics::Record(ITaskContext& task) {
    uint32_t raw = 0;
    task.GetLoadCounter(&raw);
    // The first sample only sets the base: with raw readings 1000 and 1530, now is 100 and then
    // 153, so the deltas are 0 and 53, the maximum 53 and the average (0 + 53) / 2 = 26.
    const uint32_t now = raw / 10;
    if (previous_ == 0) previous_ = now;
    const uint32_t delta = now - previous_;
    previous_ = now;
    ++samples_;
    total_ += delta;
    last_ = delta;
    const TaskLoadRecord published = Read();
    Write({published.maximum > delta ? published.maximum : delta, samples_ ? total_ / samples_ : 0xFFFFFFFFu,
           delta});
}

void TaskLoadStatistics::Reset() {
    samples_ = 0;
    total_ = 0;
    Write({0, 0, 0});
}

TaskLoadRecord TaskLoadStatistics::Read() {
    RtSpinLockGuard guard(lock_);
    return published_;
}

void TaskLoadStatistics::Write(const TaskLoadRecord& record) {
    RtSpinLockGuard guard(lock_);
    published_ = record;
}

McCyclicLists::McCyclicLists() = default;

// Nobody else reaches the lists any more: no lock is taken, so that an
// instance that never ran needs no mutex service to go away.
McCyclicLists::~McCyclicLists() {
    ReleaseAll();
    mutexA_.Destroy();
    mutexB_.Destroy();
}

void McCyclicLists::ReleaseAll() {
    // An object carries one reference per list, hence two releases. positions_ is keyed by bare
    // node pointers and has to be emptied together with the entries that keep those nodes alive.
    for (Entry& e : execution_) e.object->Release();
    execution_.Clear();
    for (IMcCyclicObject* o : preparation_) o->Release();
    preparation_.Clear();
    positions_.Clear();
}

void McCyclicLists::Clear() {
    mutexA_.Lock();
    mutexB_.Lock();
    ReleaseAll();
    mutexB_.Unlock();
    mutexA_.Unlock();
}

int64_t McCyclicLists::FindExecution(IMcCyclicObject* object) {
    for (uint64_t i = 0; i < execution_.Count(); ++i)
        if (SameObject(execution_[i].object, object)) return int64_t(i);
    return -1;
}

int64_t McCyclicLists::FindPreparation(IMcCyclicObject* object) {
    for (uint64_t i = 0; i < preparation_.Count(); ++i)
        if (SameObject(preparation_[i], object)) return int64_t(i);
    return -1;
}

HRESULT McCyclicLists::Register(IMcCyclicObject* object) {
    if (!object) return kHrInterfaceMissing;
    mutexA_.Lock();
    mutexB_.Lock();
    HRESULT hr = S_OK_;
    RtSharedPtr<CouplingNode> node;
    if (FindExecution(object) >= 0) {
        hr = kHrCyclicRegistration;
    } else {
        IMcCouplingNodeProvider* provider = nullptr;
        // An object without this interface is accepted with a null node and takes no part in
        // reordering; one that has it but fails to give its node is refused.
        if (Succeeded(object->QueryInterface(kIidMcCouplingNodeProvider, reinterpret_cast<void**>(&provider))) &&
            provider) {
            hr = provider->GetCouplingNode(&node);
            provider->Release();
        }
    }
    if (Succeeded(hr)) {
        // The count before PushBack is the index the entry will get, e.g. 3 with three entries
        // present. The node must be entered here because building the entry moves it away.
        if (node) positions_.Insert(node.Get(), execution_.Count());
        object->AddRef();
        execution_.PushBack(Entry{object, std::move(node)});
        object->AddRef();
        preparation_.PushBack(object);
        hr = S_OK_;
    }
    mutexB_.Unlock();
    mutexA_.Unlock();
    return hr;
}

HRESULT McCyclicLists::Unregister(IMcCyclicObject* object) {
    if (!object) return kHrInterfaceMissing;
    mutexA_.Lock();
    mutexB_.Lock();
    HRESULT hr = S_OK_;
    const int64_t at = FindExecution(object);
    if (at < 0) {
        hr = kHrCyclicRegistration;
    } else {
        Entry& entry = execution_[uint64_t(at)];
        if (entry.node) {
            auto position = positions_.Find(entry.node.Get());
            if (!(position == positions_.End())) positions_.Erase(position);
        }
        IMcCyclicObject* removed = entry.object;
        execution_.Erase(&execution_[uint64_t(at)]);
        // Entries behind the gap have moved down by one: after removing index 1 of four, the
        // former 2 and 3 are recorded as 1 and 2.
        for (uint64_t i = uint64_t(at); i < execution_.Count(); ++i) {
            if (!execution_[i].node) continue;
            auto position = positions_.Find(execution_[i].node.Get());
            if (!(position == positions_.End())) position->Value() = i;
        }
        removed->Release();
        // Searched separately, since reordering changes only the execution list and the two
        // indexes can differ.
        const int64_t prepared = FindPreparation(object);
        if (prepared < 0) {
            hr = kHrCyclicRegistration;
        } else {
            IMcCyclicObject* p = preparation_[uint64_t(prepared)];
            preparation_.Erase(&preparation_[uint64_t(prepared)]);
            p->Release();
        }
    }
    mutexB_.Unlock();
    mutexA_.Unlock();
    return hr;
}

void McCyclicLists::SetEnabled(bool enabled) {
    // The run methods test the flag under their mutex, so once this returns no phase that saw the
    // old value is still in progress.
    mutexA_.Lock();
    mutexB_.Lock();
    enabled_ = enabled;
    mutexB_.Unlock();
    mutexA_.Unlock();
}

void McCyclicLists::SetStatistics(bool on) {
    statistics_ = on;
    if (on) {
        metLoad_.Reset();
        mptLoad_.Reset();
    }
}

namespace {

int64_t TimeOf(ITaskContext* caller) {
    int64_t time = kNoTaskTime;
    if (caller) caller->GetCurrentTime(&time);
    return time;
}

void RecordLoad(ITaskContext* caller, TaskLoadStatistics& statistics) {
    if (!caller) return;
    ITaskContext* task = nullptr;
    if (Failed(caller->QueryInterface(kIidTaskContext, reinterpret_cast<void**>(&task))) || !task) return;
    statistics.Record(*task);
    task->Release();
}

}  // namespace

void McCyclicLists::Dispatch(bool running, ITaskContext* caller, uint32_t cookie, bool second) {
    if (!running) return;
    const uint32_t mode = mode_;
    switch (cookie) {
        case kCookieMetStart: {
            bool input = false, commands = false, update = false;
            if (mode == kSequenceSplit) {
                input = !second;
                commands = update = second;
            } else if (mode == kSequenceInputUpdate) {
                input = update = !second;
                commands = second;
            } else {
                input = commands = update = !second;
            }
            // In one-callback mode callback B selects nothing and leaves without touching the
            // mutex.
            if (!input && !commands && !update) return;
            RunStart(TimeOf(caller), input, commands, update);
            return;
        }
        case kCookieMetEnd: {
            const bool output = mode == kSequenceSplit ? second : !second;
            // One sample per cycle: only the callback that runs the output
            // phase takes it, also when both callbacks are registered.
            if (!output) return;
            RunEnd(TimeOf(caller));
            if (statistics_) RecordLoad(caller, metLoad_);
            return;
        }
        case kCookieMpt:
            // Preparation does not depend on the mode; callback A alone runs it.
            if (second) return;
            if (statistics_) RecordLoad(caller, mptLoad_);
            RunPrepare(TimeOf(caller));
            return;
        default:
            return;
    }
}

void McCyclicLists::RunStart(int64_t time, bool input, bool commands, bool update) {
    mutexA_.Lock();
    if (enabled_) {
        // Each phase finishes for the whole list before the next begins. Results are ignored, so
        // one failing object does not stop the others.
        if (input)
            for (Entry& e : execution_) e.object->CyclicInput(time);
        if (commands) {
            for (Entry& e : execution_) e.object->CyclicCommands(time);
            // Follows the loop, because it swaps entries, and precedes the update, so that later
            // phases meet masters before slaves.
            ReorderByCoupling();
        }
        if (update)
            for (Entry& e : execution_) e.object->CyclicUpdate(time);
    }
    mutexA_.Unlock();
}

void McCyclicLists::RunEnd(int64_t time) {
    mutexA_.Lock();
    if (enabled_)
        for (Entry& e : execution_) e.object->CyclicOutput(time);
    mutexA_.Unlock();
}

void McCyclicLists::RunPrepare(int64_t time) {
    // Mutex B alone is held, so an object can be in CyclicPrepare while another task runs one of
    // its other phases.
    mutexB_.Lock();
    if (enabled_)
        for (IMcCyclicObject* o : preparation_) o->CyclicPrepare(time);
    mutexB_.Unlock();
}

void McCyclicLists::SwapEntries(uint64_t a, uint64_t b) {
    Entry held = std::move(execution_[a]);
    execution_[a] = std::move(execution_[b]);
    execution_[b] = std::move(held);
}

void McCyclicLists::ReorderByCoupling() {
    // Entries below limit are examined even if unchanged, since a swap may have displaced them.
    // Example: S follows M in [S, X, M]. At i = 0 the farthest master is at 2, the swap gives [M,
    // X, S] and limit becomes 2, so M and X are looked at next.
    uint64_t limit = 0;
    uint64_t i = 0;
    while (i < execution_.Count()) {
        CouplingNode* node = execution_[i].node.Get();
        if (!node || (i >= limit && !node->Changed())) {
            ++i;
            continue;
        }
        CopyMasters(*node, scratch_);
        int64_t farthest = -1;
        const CouplingNode* master = nullptr;
        for (uint64_t m = 0; m < scratch_.Count(); ++m) {
            const CouplingNode* candidate = scratch_[m].Get();
            auto position = positions_.Find(candidate);
            if (position == positions_.End()) continue;
            const int64_t at = int64_t(position->Value());
            // The farthest master decides: moved there, the slave stands behind all its masters
            // registered here.
            if (at > farthest) {
                farthest = at;
                master = candidate;
            }
        }
        if (farthest > int64_t(i)) {
            positions_.Find(master)->Value() = i;
            positions_.Find(node)->Value() = uint64_t(farthest);
            SwapEntries(i, uint64_t(farthest));
            limit = uint64_t(farthest);
            continue;  // position i now holds the master
        }
        ++i;
    }
    scratch_.Clear();
}
