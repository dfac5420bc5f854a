// The bridge between TCP clients on the loopback interface and the host's
// packet router. Each message either way is one Nux packet: the 32-byte
// header, then data-length bytes. The bridge writes the connection's own
// address into every source, sends what the router routes to that address
// back on the connection, and lets clients reach only device ports (type 4):
// a request to any other port is answered with packet error 6. At most 8
// connections; a data length above 16 MiB closes the connection with a
// trace note. Backpressure instead of loss: a connection whose out queue
// holds 1024 packets is not read or parsed further until it drains, and an
// answer to a request already taken is always queued. Only a notification
// is ever refused: one beyond the bound is answered with packet error 0x502,
// one to a closed connection with 6.
// Idle clients cannot lock the others out: a packet not complete the idle
// time (10 s) after its first byte closes its connection, and with every
// slot held a new connection takes the slot of the one idle longest
// (nothing received, queued or sent) once that one has been idle so long;
// else it is refused. Refusals are traced once, then at most once a second
// with their count.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/packet_router.h"

class TraceService;

inline constexpr uint32_t kPexBridgeMaxConnections = 8;
inline constexpr uint32_t kPexBridgeMaxData = 16u << 20;
inline constexpr size_t kPexBridgeMaxQueued = 1024;
inline constexpr uint32_t kPexBridgeQueueFull = 0x502;
inline constexpr std::chrono::milliseconds kPexBridgeIdleTime{10000};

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
    // Ends the thread, closes every connection and frees queued packets.
    void Stop();
    uint16_t Port() const { return port_; }

    // The net id a connection's packets carry as source.
    static NuxAddress ConnectionAddress(uint32_t slot);

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        int fd = -1;
        std::vector<uint8_t> in;  // the bridge thread's only
        std::deque<std::vector<uint8_t>> out;
        size_t outOffset = 0;
        Clock::time_point active{};      // last byte received, queued or sent
        Clock::time_point packetFrom{};  // first byte of the packet still incomplete
        bool incomplete = false;
    };

    void Run();
    void Accept();
    void Refused();
    void ReadFrom(uint32_t slot);
    void Parse(uint32_t slot);
    void WriteTo(uint32_t slot);
    void Close(uint32_t slot);
    bool Blocked(uint32_t slot);
    void Expire();
    int Timeout();  // poll's: until the next packet or note falls due
    void Inbound(uint32_t slot, const uint8_t* bytes, uint32_t size);
    void Outbound(void* packet);  // router sink, any thread
    // 0, or the packet error of a packet not queued; only `bounded` packets
    // (notifications) are held to the queue's bound. Wakes the bridge thread.
    uint32_t Queue(uint32_t slot, const uint8_t* bytes, size_t size, bool bounded);
    void Wake();

    HostPacketRouter& router_;
    TraceService& trace_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> woken_{false};  // a byte waits in the wake pipe
    std::chrono::milliseconds idle_ = kPexBridgeIdleTime;
    uint32_t refusedUnnoted_ = 0;  // refusals since the last note
    Clock::time_point noted_{};    // the last refusal note
    bool notedOnce_ = false;
    std::thread thread_;
    std::mutex mutex_;  // guards the connections' out queues and fds
    Connection connections_[kPexBridgeMaxConnections];
};
