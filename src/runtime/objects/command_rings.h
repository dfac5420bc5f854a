// The target side of command submission: a request ring per task, the
// history of the last executed commands and the drain. Commands execute
// outside every lock; each ring and the history has its own spin lock.
#pragma once

#include <cstdint>

#include "runtime/commands/command_interfaces.h"
#include "runtime/containers/rt_ring.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint32_t kCommandHistorySize = 5;

class McCommandRings {
public:
    enum Ring { kMet, kMpt };

    // Sizes the rings once; they never grow afterwards.
    McCommandRings(uint32_t metCapacity, uint32_t mptCapacity);
    // Commands still queued are completed with kHrCommandTargetGone so that
    // their requesters do not wait for ever.
    ~McCommandRings();
    McCommandRings(const McCommandRings&) = delete;
    McCommandRings& operator=(const McCommandRings&) = delete;

    // Sorts the command by the target's answer for its type; an unknown type
    // or a full ring completes it at once. Any thread.
    void Submit(IMcCommandTarget& target, IMcCommand* command);

    // Executes every queued command of one ring in the owning task, also
    // those submitted during the drain.
    void Drain(Ring ring, IMcCommandTarget& target, int64_t time);

    void GetHistory(HRESULT* code, McCommandHistoryItem* items, uint32_t* count);
    void ClearHistory();

    void SetListener(IMcCommandListener* listener) { listener_ = listener; }

    uint64_t QueuedCount(Ring ring);

private:
    struct HistoryEntry {
        IMcCommand* command;
        int64_t time;
    };
    struct RequestRing {
        RtRing<IMcCommand*> ring;
        RtSpinLock lock{};
    };

    RequestRing& Of(Ring ring) { return ring == kMet ? met_ : mpt_; }
    bool PopOne(RequestRing& ring, IMcCommand** command);
    void Remember(IMcCommand* command, int64_t time);
    void AbandonAll(RequestRing& ring);

    RequestRing met_;
    RequestRing mpt_;
    RtRing<HistoryEntry> history_;
    RtSpinLock historyLock_{};
    IMcCommandListener* listener_ = nullptr;
};
