// The bridge between TCP clients on the loopback interface and the host's
// packet router. Each message either way is one Nux packet: the 32-byte
// header, then data-length bytes. The bridge writes the connection's own
// address into every source, sends what the router routes to that address
// back on the connection, and lets clients reach only device ports (type 4):
// a request to any other port is answered with packet error 6. A connection's
// address is its own for its lifetime, never a later connection's: an
// answer to a closed connection is dropped. At most 8 connections; a data
// length above 16 MiB closes the connection with a trace note.
// Backpressure instead of loss: a connection is not read or parsed further
// while 1024 packets or 32 MiB are queued for it or owed to it (a request
// passed on counts until its answer comes, a read as its read length, but
// no longer than the owed time, 10 s: a device that never answers cannot
// hold its client for ever), and an answer to a request already taken is
// always queued, a late one too. Only a
// notification is ever refused: one while 1024 packets or 32 MiB are queued
// is answered with packet error 0x502, one to a closed connection with 6.
// Idle clients cannot lock the others out: a packet not complete the idle
// time (10 s) after its first byte closes its connection (while the bridge
// reads the connection: a packet it left unread is not late), and with every
// slot held a new connection takes the slot of a peer that closed or of the
// one idle longest (nothing received, queued or sent) once that one has been
// idle so long; else it is refused. Refusals are traced once, then at most
// once a second with their count. A client that shuts its sending side
// (half-closes) keeps its connection until every request it sent is
// answered (or owed no longer), then the bridge closes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/packet_router.h"

class TraceService;

inline constexpr uint32_t kPexBridgeMaxConnections = 8;
inline constexpr uint32_t kPexBridgeMaxData = 16u << 20;
inline constexpr size_t kPexBridgeMaxQueued = 1024;
// Bytes queued or owed to one connection before it is read no further; an
// answer beyond it still goes, so a connection holds at most this plus one
// answer.
inline constexpr size_t kPexBridgeMaxQueuedBytes = size_t{32} << 20;
inline constexpr uint32_t kPexBridgeQueueFull = 0x502;
inline constexpr std::chrono::milliseconds kPexBridgeIdleTime{10000};
// How long a request passed on counts against its connection unanswered:
// as long as a client waits for an answer.
inline constexpr std::chrono::milliseconds kPexBridgeOwedTime{10000};

class HostPexBridge {
public:
    HostPexBridge(HostPacketRouter& router, TraceService& trace) : router_(router), trace_(trace) {}
    ~HostPexBridge() { Stop(); }
    HostPexBridge(const HostPexBridge&) = delete;
    HostPexBridge& operator=(const HostPexBridge&) = delete;

    // Listens on 127.0.0.1:port (0: a free one) and starts the bridge
    // thread; false when the port cannot be bound.
    bool Start(uint16_t port);
    // How long a packet may take and a connection may idle (before Start).
    void SetIdleTime(std::chrono::milliseconds idle) { idle_ = idle; }
    // How long an unanswered request counts as owed (before Start).
    void SetOwedTime(std::chrono::milliseconds owed) { owedTime_ = owed; }
    // Called on the bridge's thread with a connection's address once it is
    // closed, outside the bridge's lock: what still waits for it elsewhere
    // (the object port's queue) goes with it. Before Start.
    void SetOnClosed(std::function<void(const NuxAddress&)> closed) { onClosed_ = std::move(closed); }
    // Ends the thread, closes every connection and frees queued packets.
    void Stop();
    uint16_t Port() const { return port_; }

    // The address the `serial`th connection of the bridge, in `slot`,
    // carries as source: 192.168.254.<slot + 1>, then the serial in the net
    // id's last two bytes and the port.
    static NuxAddress ConnectionAddress(uint32_t slot, uint32_t serial);
    // The address of the connection in `slot` now; all zero when none is.
    NuxAddress Address(uint32_t slot);

private:
    using Clock = std::chrono::steady_clock;
    // A request passed on whose answer is still to come.
    struct Owed {
        uint32_t invokeId;
        uint16_t command;
        uint16_t port;   // the one it went to, the answer's source
        uint32_t bytes;  // the most its answer takes
        Clock::time_point since;
    };
    struct Connection {
        int fd = -1;
        NuxAddress address{};
        std::vector<uint8_t> in;  // the bridge thread's only
        std::deque<std::vector<uint8_t>> out;
        size_t outOffset = 0;
        size_t outBytes = 0;
        std::vector<Owed> owed;  // oldest first
        size_t owedBytes = 0;
        Clock::time_point active{};      // last byte received, queued or sent
        Clock::time_point packetFrom{};  // first byte of the packet still incomplete
        bool incomplete = false;
        bool held = false;  // not read for its queue (the bridge thread's)
        // The peer shut its sending side: read no more, close once what it
        // is owed and queued went out (the bridge thread's).
        bool readEnded = false;
    };

    void Run();
    void Accept();
    // Closes the connections whose peers hung up.
    void Reap();
    void Refused();
    void ReadFrom(uint32_t slot);
    void Parse(uint32_t slot);
    void WriteTo(uint32_t slot);
    void Close(uint32_t slot);
    // Closes the half-closed connections whose answers all went.
    void CloseAnswered();
    // Not to be read further: the queue and what it is owed at the bound.
    static bool Blocked(const Connection& c);  // under the lock
    bool Blocked(uint32_t slot);
    void Expire();
    // Drops what `c` was owed longer than the owed time (under the lock).
    void Forget(Connection& c, Clock::time_point now) const;
    // poll's: until the next packet, note or `due` falls due.
    int Timeout(Clock::time_point due);
    void Inbound(uint32_t slot, const uint8_t* bytes, uint32_t size);
    void Outbound(void* packet);  // router sink, any thread
    // 0, or the packet error of a packet not queued for the connection
    // `to`; only notifications are held to the queue's bound, and an answer
    // settles what its request owed. Wakes the bridge thread.
    uint32_t Queue(const NuxAddress& to, const uint8_t* bytes, size_t size);
    void Wake();

    HostPacketRouter& router_;
    TraceService& trace_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> woken_{false};  // a byte waits in the wake pipe
    std::chrono::milliseconds idle_ = kPexBridgeIdleTime;
    std::chrono::milliseconds owedTime_ = kPexBridgeOwedTime;
    uint32_t refusedUnnoted_ = 0;  // refusals since the last note
    Clock::time_point noted_{};    // the last refusal note
    bool notedOnce_ = false;
    uint32_t serial_ = 0;  // connections accepted
    std::function<void(const NuxAddress&)> onClosed_;
    std::thread thread_;
    std::mutex mutex_;  // guards the connections' out queues and fds
    Connection connections_[kPexBridgeMaxConnections];
};
