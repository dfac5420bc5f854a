// The host's object port: Pex requests to a component object by its object
// id, as the runtime's router delivers them to an object's `IPexReadWrite`.
// A Read, Write or ReadWrite packet to this port on the host's net id names
// its object in the index offset; the index group goes to the object as it
// came (0xF070 here reaches the JSON application, while the same group on a
// device port is that device's). The requests are handed over one at a
// time: in a run by the thread that runs the cycles, between two cycles
// and only until the next is due (`RunQueued`, with `wake` telling that
// thread that one waits), never while a cycle writes what they read;
// without `wake`, by a thread of the port's own. The answer packet goes back at once, or when an object that kept its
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

#include "host/object_server.h"
#include "host/packet_router.h"

inline constexpr uint16_t kHostObjectPort = 300;
// Requests waiting for the port's thread; beyond, packet error 4.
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
    // Hands over the requests waiting now, on the calling thread, while
    // `due` does not hold (the next cycle's time has not come): the rest wait
    // for the next call. A cycle is late by one request at most, and cycles
    // that are behind catch up before the next request.
    void RunQueued(const std::function<bool()>& due = {});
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
    void Handle(void* packet);

    HostPacketRouter& router_;
    ObjectServer& server_;
    uint16_t port_ = 0;
    NuxDelivery delivery_{this, &HostObjectPort::Deliver};
    std::shared_ptr<Outbox> outbox_;
    mutable std::mutex mutex_;  // the queue and the stop flag
    std::condition_variable wake_;
    std::deque<void*> queue_;
    bool stop_ = false;
    bool started_ = false;
    uint64_t handled_ = 0;
    std::function<void()> wakeRunner_;
    std::thread thread_;
};
