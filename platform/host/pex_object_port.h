// The host's object port: Pex requests to a component object by its object
// id, as the runtime's router delivers them to an object's `IPexReadWrite`.
// A Read, Write or ReadWrite packet to this port on the host's net id names
// its object in the index offset; the index group goes to the object as it
// came (0xF070 here reaches the JSON application, while the same group on a
// device port is that device's). The requests are handed over one at a
// time by a thread of the port's own, the oldest of the client served
// longest ago first. In a run (`wake` given) that thread
// reaches objects' data only through the cycles' gate (host/cycle_gate.h):
// in the gaps between cycles the thread of the cycles grants with
// `RunQueued`, until the next cycle is due; a request holds a cycle off by
// the piece it is in at most, for a piece ends at the next object lookup.
// A request to any object but the JSON application takes the gate before
// its object is called and keeps it to its end; the JSON application's
// indication guards what it shares with its cycle by its own spin locks,
// so it parses and writes its texts outside the gate, takes the gate at
// its first lookup of an object and gives way to a waiting cycle at each
// further one. The answer packet goes back at once, or when an object that kept its
// answer target calls it, from whichever thread that is. Its result word is the object's 32-bit result as it is; its length
// word is the full length the object answered, followed by at most the
// request's read length of data.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/cycle_gate.h"
#include "host/object_server.h"
#include "host/packet_router.h"

inline constexpr uint16_t kHostObjectPort = 300;
// Requests waiting for the port's thread (and the one it took that waits
// for a gap); beyond, packet error 4.
inline constexpr size_t kHostObjectPortQueue = 1024;
// The most a request may ask back (the bridge's bound for a packet).
inline constexpr uint32_t kHostObjectPortMaxRead = (16u << 20) - 8;

class HostObjectPort {
public:
    HostObjectPort(HostPacketRouter& router, ObjectServer& server) : router_(router), server_(server) {}
    ~HostObjectPort() { Stop(); }
    HostObjectPort(const HostObjectPort&) = delete;
    HostObjectPort& operator=(const HostObjectPort&) = delete;

    // Registers the port (a device port, so the TCP bridge reaches it) and,
    // without `wake`, starts the port's thread; false when the number is
    // taken. With `wake`, each queued request calls it (from the thread that
    // queued it) and waits for RunQueued.
    bool Start(uint16_t port = kHostObjectPort, std::function<void()> wake = {});
    // The thread of the cycles, with `wake`: opens the gate to the port's
    // thread for the requests waiting now, until they are answered or `due`
    // holds (the next cycle's time has come), then closes it once the piece
    // running ends; the rest wait for the next call. Without `wake`: nothing.
    void RunQueued(const std::function<bool()>& due = {});
    // Frees the requests from `source` still waiting, unanswered: its
    // connection closed, nobody takes their answers. Any thread.
    size_t DropFrom(const NuxAddress& source);
    // Unregisters, ends the thread and frees what still waits; an answer an
    // object gives after this is dropped.
    void Stop();
    uint16_t Port() const { return port_; }
    uint64_t Handled() const;

private:
    // Where answers go; shared with the answer callbacks that objects keep.
    struct Outbox {
        std::mutex mutex;
        HostPacketRouter* router = nullptr;  // null once the port stopped
    };

    static void Deliver(void* self, void* packet);
    void Take(void* packet);
    void Run();
    void* TakeNext();  // under the lock, the queue not empty
    void Handle(void* packet, HostGateUser& user);

    HostPacketRouter& router_;
    ObjectServer& server_;
    uint16_t port_ = 0;
    NuxDelivery delivery_{this, &HostObjectPort::Deliver};
    std::shared_ptr<Outbox> outbox_;
    mutable std::mutex mutex_;  // the queue and the stop flag
    std::condition_variable wake_;
    std::condition_variable answered_;  // a request done
    std::deque<void*> queue_;
    bool stop_ = false;
    bool started_ = false;
    bool busy_ = false;     // the port's thread runs a request
    bool waiting_ = false;  // and waits for a gap to reach its object
    NuxAddress current_{};         // its source
    bool currentDropped_ = false;  // its connection closed
    uint64_t handled_ = 0;
    // When each client (its address) was last served, in turns.
    struct Served {
        NuxAddress client{};
        uint64_t turn = 0;
    };
    static constexpr size_t kServedClients = 32;
    std::vector<Served> served_;
    uint64_t turn_ = 0;
    std::unique_ptr<HostCycleGate> gate_;  // in a run only
    std::function<void()> wakeRunner_;
    std::thread thread_;
};
