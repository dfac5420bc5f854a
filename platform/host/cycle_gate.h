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

class HostCycleGate {
public:
    // The cycles' thread: a gap begins, until `due` holds (read by the
    // port's thread too, while it holds the gate); ends, waiting for the
    // piece running.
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
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool held_ = false;          // by the port's thread
    bool cycleWaiting_ = false;  // the cycles' thread waits in Close
    std::function<bool()> due_;  // the gap's end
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
