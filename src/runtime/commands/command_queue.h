// Event propagation between coupled objects. Each axis or group core that
// takes part in couplings owns a CommandQueue; an event raised there goes to
// its own owner and to every queue subscribed to it, and each receiving
// queue runs it once on its own task, hands it to its owner and forwards it
// further. Three rules keep the mesh finite: an event never goes back to the
// queue where it started, never back to the queue it just came from, and a
// queue drops an event whose (origin, sequence) is among the last five it
// ran.
//
// Locks: a registry's lock (its listeners) is taken before a queue's lock
// (its incoming ring), never the other way round; the owners' operations run
// outside both. Nothing is allocated or freed under either lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/interfaces/result_codes.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/containers/rt_ring.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"

class McLogger;

// The code every forwarded copy carries.
inline constexpr uint32_t kForwardedEventCode = 0x981142A0u;

// Kinds set by the raising owner; the queue does not interpret them.
inline constexpr uint32_t kEventKindAxisError = 0;
inline constexpr uint32_t kEventKindGroupCommand = 1;
inline constexpr uint32_t kEventKindForwarded = 2;

struct QueueEvent {
    uint32_t code;
    uint32_t errorId;   // as raised; kept when forwarded
    uint32_t originId;  // the queue that raised it
    uint64_t sequence;  // per origin
    uint32_t senderId;  // the queue that sent this copy
    uint32_t kind;
};
static_assert(sizeof(QueueEvent) == 32);

struct QueueEventIdentity {
    uint32_t originId;
    uint64_t sequence;
};

// Implemented by the axis and group cores.
class ICommandQueueOwner {
public:
    virtual ~ICommandQueueOwner() = default;
    // True drops the event before it takes effect: not forwarded, not
    // handled, not recorded as run.
    virtual bool IsEventIgnored(const QueueEvent& event) = 0;
    virtual void HandleEvent(const QueueEvent& event) = 0;
};

class CommandQueue;
class ListenerRegistry;

// How other queues deliver events to a queue.
class IQueueEventListener {
public:
    virtual ~IQueueEventListener() = default;
    virtual void OnEvent(const QueueEvent& event, const RtOptional<uint32_t>& previousSender) = 0;
};

// How other queues register with a queue.
class IQueueSubscriptions {
public:
    virtual ~IQueueSubscriptions() = default;
    virtual void Subscribe(RtSharedPtr<ListenerRegistry> listener) = 0;
    virtual void Unsubscribe(const RtSharedPtr<ListenerRegistry>& listener) = 0;
};

// A queue's side that other queues hold: its subscribers and the door to its
// incoming ring. Lives as long as any handle to it, which may be longer than
// its queue: a registry whose queue is gone drops what it receives and keeps
// no listeners.
class ListenerRegistry final : public IQueueEventListener, public IQueueSubscriptions {
public:
    explicit ListenerRegistry(CommandQueue* queue);
    ~ListenerRegistry() override;
    ListenerRegistry(const ListenerRegistry&) = delete;
    ListenerRegistry& operator=(const ListenerRegistry&) = delete;

    // Ignores an event that started here or was just sent from here;
    // otherwise appends it to the queue's incoming ring, or drops it when the
    // ring is full.
    void OnEvent(const QueueEvent& event, const RtOptional<uint32_t>& previousSender) override;
    // One count per subscription: a listener subscribed twice needs two
    // unsubscriptions.
    void Subscribe(RtSharedPtr<ListenerRegistry> listener) override;
    void Unsubscribe(const RtSharedPtr<ListenerRegistry>& listener) override;

    uint32_t Id() const { return id_; }
    // Subscriptions of `listener` here (0 when none).
    uint32_t SubscriptionCount(const ListenerRegistry* listener);
    uint64_t ListenerCount();

private:
    friend class CommandQueue;

    struct Listener {
        RtSharedPtr<ListenerRegistry> handle;
        uint32_t count;
    };
    using Map = RtHashMap<ListenerRegistry*, Listener>;

    CommandQueue* queue_;  // guarded by queueLock_
    Map* listeners_;       // guarded by lock_; replaced whole when it must grow, null once the queue is gone
    RtSpinLock lock_;
    // The queue's lock. It sits here, in the shared block, so that a queue
    // can detach itself while other registries still deliver to this one.
    RtSpinLock queueLock_;
    uint32_t id_ = 0;
};

class CommandQueue {
public:
    static constexpr uint64_t kIncomingCapacity = 100;
    static constexpr uint64_t kActiveCapacity = 5;

    // Rings sized, registry created with id 0, counters 0.
    explicit CommandQueue(ICommandQueueOwner* owner);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // The owner's object id, for the queue and its registry, before use.
    void SetId(uint32_t id);
    uint32_t Id() const { return id_; }
    uint64_t NextSequence() const { return nextSequence_; }

    // A local event {code, errorId, origin and sender = id, sequence = next
    // sequence, kind}, run at once. On the owner's task.
    void RaiseEvent(uint32_t code, uint32_t errorId, uint32_t kind);
    // Forwards the event to the subscribers, hands it to the owner and
    // records its identity as run.
    void Activate(const QueueEvent& event);
    // Runs what other queues delivered, oldest first, dropping what ran here
    // recently. Cyclic, on the owner's task; allocates nothing.
    void DrainIncoming();

    const RtSharedPtr<ListenerRegistry>& Registry() const { return registry_; }

    // The owner's logger, told about the first event the full incoming ring
    // had to drop (null: no report).
    void SetLogger(McLogger* logger) { logger_ = logger; }
    uint64_t DroppedEvents();
    uint64_t WaitingEvents();

private:
    friend class ListenerRegistry;

    bool RanRecently(const QueueEvent& event);
    // Under the queue lock.
    void Deliver(const QueueEvent& event);
    void ReportFirstDrop();

    // What every drain reads, on one line: most cycles read nothing else.
    // Counted and kept under the queue lock; the report is the drain's.
    std::atomic<uint64_t> dropped_{0};
    // The incoming ring's count, written under the queue lock, read by the
    // drain before it takes the lock.
    std::atomic<uint64_t> waiting_{0};
    bool dropReported_ = false;
    RtRing<QueueEvent> incoming_;
    RtRing<QueueEventIdentity> active_;
    ICommandQueueOwner* owner_;
    uint32_t id_ = 0;
    uint64_t nextSequence_ = 0;
    RtSharedPtr<ListenerRegistry> registry_;
    McLogger* logger_ = nullptr;
    QueueEvent firstDrop_{};
};

// Text of the drop report: the queue's id, the dropped event's origin and
// error id.
inline constexpr char kEventDroppedFormat[] =
    "Event queue (ID: 0x%08x): incoming events full, event dropped (origin ID: 0x%08x, error ID: 0x%08x)";
