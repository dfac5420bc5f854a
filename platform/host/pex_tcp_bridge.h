// The bridge between TCP clients on the loopback interface and the host's
// packet router. Each message either way is one Nux packet: the 32-byte
// header, then data-length bytes. The bridge writes the connection's own
// address into every source, sends what the router routes to that address
// back on the connection, and lets clients reach only device ports (type 4):
// a request to any other port is answered with packet error 6. At most 8
// connections; a data length above 16 MiB closes the connection with a
// trace note; outgoing queues are bounded (packets beyond are dropped; a
// notification dropped so, or sent to a closed connection, is answered
// with packet error 0x502 or 6).
#pragma once

#include <atomic>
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

class HostPexBridge {
public:
    HostPexBridge(HostPacketRouter& router, TraceService& trace) : router_(router), trace_(trace) {}
    ~HostPexBridge() { Stop(); }
    HostPexBridge(const HostPexBridge&) = delete;
    HostPexBridge& operator=(const HostPexBridge&) = delete;

    // Listens on 127.0.0.1:port (0: a free one) and starts the bridge
    // thread; false when the port cannot be bound.
    bool Start(uint16_t port);
    // Ends the thread, closes every connection and frees queued packets.
    void Stop();
    uint16_t Port() const { return port_; }

    // The net id a connection's packets carry as source.
    static NuxAddress ConnectionAddress(uint32_t slot);

private:
    struct Connection {
        int fd = -1;
        std::vector<uint8_t> in;
        std::deque<std::vector<uint8_t>> out;
        size_t outOffset = 0;
    };

    void Run();
    void Accept();
    void ReadFrom(uint32_t slot);
    void WriteTo(uint32_t slot);
    void Close(uint32_t slot);
    void Inbound(uint32_t slot, const uint8_t* bytes, uint32_t size);
    void Outbound(void* packet);  // router sink, any thread
    // 0, or the packet error of a packet not queued.
    uint32_t Queue(uint32_t slot, const uint8_t* bytes, size_t size);

    HostPacketRouter& router_;
    TraceService& trace_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;  // guards the connections' out queues and fds
    Connection connections_[kPexBridgeMaxConnections];
};
