#include "runtime/commands/command_queue.h"

#include <utility>

#include "runtime/module/mc_logger.h"

namespace {

// A map with room for at least n listeners, made outside every lock.
constexpr uint64_t kFirstListenerRoom = 4;

template <class Map>
bool HasRoom(Map& map, uint64_t n) {
    return map.BucketCount() >= n && map.Nodes().Capacity() >= n;
}

}  // namespace

// ---- ListenerRegistry -----------------------------------------------------------

ListenerRegistry::ListenerRegistry(CommandQueue* queue) : queue_(queue), listeners_(MemNew<Map>()) {
    InitializeSpinLock(lock_);
    InitializeSpinLock(queueLock_);
}

ListenerRegistry::~ListenerRegistry() {
    MemDelete(listeners_);
    DeleteSpinLock(queueLock_);
    DeleteSpinLock(lock_);
}

void ListenerRegistry::OnEvent(const QueueEvent& event, const RtOptional<uint32_t>& previousSender) {
    if (event.originId == id_) return;
    if (previousSender.Engaged() && previousSender.Value() == id_) return;
    RtSpinLockGuard guard(queueLock_);
    if (queue_) queue_->Deliver(event);
}

void ListenerRegistry::Subscribe(RtSharedPtr<ListenerRegistry> listener) {
    ListenerRegistry* key = listener.Get();
    if (!key) return;
    Map* spare = nullptr;
    for (;;) {
        AcquireSpinLock(lock_);
        if (!listeners_) break;  // the queue is gone: nothing to deliver
        Map::Position p = listeners_->Find(key);
        if (p.node) {
            ++p->Value().count;
            break;
        }
        const uint64_t needed = listeners_->Count() + 1;
        if (!HasRoom(*listeners_, needed) && spare && HasRoom(*spare, needed)) {
            // Move the entries into the roomier map; the old one is freed
            // after the lock.
            for (auto& node : *listeners_) spare->Emplace(node.key, std::move(node.Value()));
            std::swap(listeners_, spare);
        }
        if (HasRoom(*listeners_, needed)) {
            listeners_->Emplace(key, Listener{listener, 1});
            break;
        }
        ReleaseSpinLock(lock_);
        MemDelete(spare);
        spare = MemNew<Map>();
        spare->Reserve(needed * 2 > kFirstListenerRoom ? needed * 2 : kFirstListenerRoom);
    }
    ReleaseSpinLock(lock_);
    MemDelete(spare);
}

void ListenerRegistry::Unsubscribe(const RtSharedPtr<ListenerRegistry>& listener) {
    RtSharedPtr<ListenerRegistry> released;
    {
        RtSpinLockGuard guard(lock_);
        if (!listeners_) return;
        Map::Position p = listeners_->Find(listener.Get());
        if (!p.node) return;
        if (p->Value().count-- == 1) {
            // The handle goes after the lock: it may be the last one.
            released = std::move(p->Value().handle);
            listeners_->Erase(p);
        }
    }
}

uint32_t ListenerRegistry::SubscriptionCount(const ListenerRegistry* listener) {
    RtSpinLockGuard guard(lock_);
    if (!listeners_) return 0;
    Map::Position p = listeners_->Find(const_cast<ListenerRegistry*>(listener));
    return p.node ? p->Value().count : 0;
}

uint64_t ListenerRegistry::ListenerCount() {
    RtSpinLockGuard guard(lock_);
    return listeners_ ? listeners_->Count() : 0;
}

// ---- CommandQueue ----------------------------------------------------------------

CommandQueue::CommandQueue(ICommandQueueOwner* owner) : owner_(owner) {
    incoming_.SetSize(kIncomingCapacity);
    active_.SetSize(kActiveCapacity);
    registry_ = MakeSharedInPlace<ListenerRegistry>(this);
}

CommandQueue::~CommandQueue() {
    {
        RtSpinLockGuard guard(registry_->queueLock_);
        registry_->queue_ = nullptr;
    }
    // Without its queue the registry forwards nothing any more; letting go
    // of its listeners also breaks the cycles that two-way couplings make
    // between registries. The handles go after the lock.
    ListenerRegistry::Map* listeners;
    {
        RtSpinLockGuard guard(registry_->lock_);
        listeners = registry_->listeners_;
        registry_->listeners_ = nullptr;
    }
    MemDelete(listeners);
}

void CommandQueue::SetId(uint32_t id) {
    id_ = id;
    registry_->id_ = id;
}

void CommandQueue::RaiseEvent(uint32_t code, uint32_t errorId, uint32_t kind) {
    const QueueEvent event{code, errorId, id_, nextSequence_, id_, kind};
    ++nextSequence_;
    Activate(event);
}

void CommandQueue::Activate(const QueueEvent& event) {
    if (owner_ && owner_->IsEventIgnored(event)) return;
    QueueEvent forwarded = event;
    forwarded.code = kForwardedEventCode;
    forwarded.senderId = registry_->id_;
    forwarded.kind = kEventKindForwarded;
    RtOptional<uint32_t> previousSender;
    if (event.senderId != registry_->id_) previousSender.Emplace(event.senderId);
    {
        RtSpinLockGuard guard(registry_->lock_);
        for (auto& node : *registry_->listeners_) node.Value().handle->OnEvent(forwarded, previousSender);
    }
    if (owner_) owner_->HandleEvent(event);
    active_.PushOverwrite(QueueEventIdentity{event.originId, event.sequence});
}

void CommandQueue::Deliver(const QueueEvent& event) {
    if (incoming_.PushOrDrop(event)) {
        waiting_.store(incoming_.Count(), std::memory_order_release);
        return;
    }
    if (dropped_.fetch_add(1, std::memory_order_relaxed) == 0) firstDrop_ = event;
}

bool CommandQueue::RanRecently(const QueueEvent& event) {
    for (uint64_t i = 0; i < active_.Count(); ++i) {
        const QueueEventIdentity& seen = active_.At(i);
        if (seen.originId == event.originId && seen.sequence == event.sequence) return true;
    }
    return false;
}

void CommandQueue::DrainIncoming() {
    ReportFirstDrop();
    // Most cycles find nothing: the mirrored count says so without the
    // registry's lock (whose line is cold by then). A delivery the count does
    // not show yet is one the lock would have let in after this drain.
    if (waiting_.load(std::memory_order_acquire) == 0) return;
    for (;;) {
        QueueEvent event;
        {
            RtSpinLockGuard guard(registry_->queueLock_);
            if (incoming_.Empty()) return;
            event = incoming_.Pop();
            waiting_.store(incoming_.Count(), std::memory_order_relaxed);
        }
        if (!RanRecently(event)) Activate(event);
    }
}

void CommandQueue::ReportFirstDrop() {
    // The idle cycle looks without the lock; only the drain reports.
    if (dropReported_ || dropped_.load(std::memory_order_relaxed) == 0) return;
    QueueEvent dropped;
    {
        RtSpinLockGuard guard(registry_->queueLock_);
        dropped = firstDrop_;
    }
    dropReported_ = true;
    if (logger_) logger_->Log(kLogTypeWarning, kEventDroppedFormat, id_, dropped.originId, dropped.errorId);
}

uint64_t CommandQueue::DroppedEvents() { return dropped_.load(std::memory_order_relaxed); }

uint64_t CommandQueue::WaitingEvents() {
    RtSpinLockGuard guard(registry_->queueLock_);
    return incoming_.Count();
}
