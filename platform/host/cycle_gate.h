// The handshake between the thread of the cycles and the object port's
// thread, so that objects' data is touched by one of them at a time while
// the port's work never holds a cycle off for longer than a short piece.
// The port's thread holds the gate only while the cycles' thread waits for
// the next cycle (the gate is open); once a cycle is due that thread closes
// the gate and waits until the port's thread gives it back, which it does
// at its next object lookup through the object server (a piece ends there)
// or at the end of its request. A piece never ends while the port's thread
// holds a spin lock or a mutex of the host's (the cycle might need it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include <pthread.h>

class HostCycleGate {
public:
    HostCycleGate();
    ~HostCycleGate();
    HostCycleGate(const HostCycleGate&) = delete;
    HostCycleGate& operator=(const HostCycleGate&) = delete;

    // The cycles' thread (always the same one): a gap begins, until `due`
    // holds (read by the port's thread too, while it holds the gate); ends,
    // waiting for the piece running.
    void Open(std::function<bool()> due = {});
    void Close();
    // The port's thread: waits for a gap and holds the gate; gives it back.
    void Enter();
    void Leave();
    // The port's thread, holding the gate: gives way to a cycle that waits
    // or is due, and takes the gate again in a later gap.
    void GiveWay();
    // Whether the cycles' thread waits for the gate (any thread).
    bool CycleWaits();

private:
    void TakeInGap(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;  // the flags below
    std::condition_variable changed_;
    bool open_ = false;
    bool cycleWaiting_ = false;  // the cycles' thread waits in Close
    std::function<bool()> due_;  // the gap's end
    // Held by whichever thread may touch objects' data: the cycles' thread
    // outside the gaps, the port's thread in its pieces. Priority
    // inheriting, so a cycle of real-time priority waiting for a piece
    // lifts the port's thread above the machine's other work meanwhile.
    pthread_mutex_t objects_;
    bool cycleHolds_ = false;  // the cycles' thread's own
};

// The request the port's thread runs now: set on that thread only.
struct HostGateUser {
    HostCycleGate* gate = nullptr;
    bool held = false;
    // Whether a piece may end at a lookup (the request's own object guards
    // what it shares with its cycles).
    bool mayGiveWay = false;
    // Lookups of this object take no gate: its indication guards its data.
    uint32_t ungatedOid = 0;
};
// The calling thread's request, or null (every thread but the port's).
HostGateUser*& CurrentGateUser();
// The object server's lookup of `oid` on the calling thread: on the port's
// thread, takes the gate before any object's data is reached, and ends a
// piece there when a cycle waits.
void HostGateAtLookup(uint32_t oid);
