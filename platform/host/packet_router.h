// The host's Nux packet router: the ports registered with the runtime
// system, by number, and the packets between them. Every packet comes from
// Ortelia's allocator (so the leak check sees one that is never freed) and
// belongs to whoever it is handed to: a port's delivery, the external sink
// (the TCP bridge), or the router, which frees it. A request to a port no
// one holds is answered with packet error 6; port 100 turns log records
// into trace lines. Deliveries happen outside the router's lock, so a port
// may send again from inside its delivery.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "runtime/interfaces/interfaces.h"

class TraceService;

inline constexpr uint16_t kHostLogPort = 100;
inline constexpr uint32_t kHostPacketNoPort = 6;  // the router's answer to a request nobody takes

class HostPacketRouter {
public:
    // The host's own net id, 127.0.0.1.1.1.
    static NuxAddress LocalAddress(uint16_t port);

    void SetTrace(TraceService* trace) { trace_ = trace; }
    // Packets for other net ids go to the sink, which then owns them; without
    // one they are treated as for a port no one holds.
    void SetExternalSink(std::function<void(void*)> sink);

    // The registration word (non-zero), 0 when the port is taken or the
    // record is unusable.
    uint32_t Register(const NuxPortRegistration* record);
    HRESULT Unregister(uint16_t port);
    // Told of every port that unregisters (outside the router's lock).
    void SetUnregisterHook(std::function<void(uint16_t)> hook);
    // Takes the packet.
    HRESULT Send(void* packet);
    uint16_t FreePort();
    HRESULT AddRoute(const NuxRouteRecord* record);
    HRESULT RemoveRoute(const uint8_t* netId);

    // The type a port registered with; 0 when none holds the number.
    uint32_t PortType(uint16_t port) const;
    size_t Ports() const;
    size_t Routes() const;
    uint64_t Delivered() const;

private:
    struct Port {
        NuxDelivery delivery;
        uint32_t type;
    };
    void ToNoOne(void* packet);
    void LogRecord(void* packet);

    mutable std::mutex mutex_;
    std::map<uint16_t, Port> ports_;
    std::vector<NuxRouteRecord> routes_;
    std::function<void(void*)> sink_;
    std::function<void(uint16_t)> unregisterHook_;
    TraceService* trace_ = nullptr;
    uint16_t nextFree_ = 0x8000;
    uint64_t delivered_ = 0;
};

// Frees a packet of the router (Ortelia's allocator).
void HostFreePacket(void* packet);
void* HostAllocPacket(size_t size);

// The text of a log record's format and arguments, read only inside the
// record; false when the record is malformed.
bool FormatPexLogRecord(const uint8_t* record, uint32_t length, std::string& text, uint32_t& kind);
