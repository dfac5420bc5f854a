// The runtime's memory service as the host stands it in: port 1 of the
// host's net id on the packet router. A read of index group 4 with offset n
// allocates n bytes from Ortelia and answers {u64 address, u32 size, 4
// bytes 0}; a write of group 4 with an 8-byte address frees a block handed
// to that same port. Blocks a port still holds when it unregisters are
// freed and counted as leaks.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "host/packet_router.h"

inline constexpr uint16_t kHostMemoryServicePort = 1;
inline constexpr uint32_t kHostMemoryGroup = 4;

class HostMemoryService {
public:
    explicit HostMemoryService(HostPacketRouter& router, uint64_t maxBlock = 64u << 20,
                               uint64_t perPortTotal = 256u << 20);
    ~HostMemoryService();
    HostMemoryService(const HostMemoryService&) = delete;
    HostMemoryService& operator=(const HostMemoryService&) = delete;

    bool Registered() const { return registered_; }
    size_t Blocks() const;
    uint64_t Leaks() const;
    // The port that holds a block, 0 when none.
    uint16_t Holder(uint64_t address) const;

private:
    struct Block {
        uint16_t port;
        uint32_t size;
    };
    static void Deliver(void* self, void* packet);
    void Handle(void* packet);
    void Answer(void* request, uint32_t result, const void* data, uint32_t length);
    void PortGone(uint16_t port);

    HostPacketRouter& router_;
    uint64_t maxBlock_, perPortTotal_;
    NuxDelivery delivery_{};
    bool registered_ = false;
    mutable std::mutex mutex_;
    std::map<uint64_t, Block> blocks_;
    std::map<uint16_t, uint64_t> totals_;
    uint64_t leaks_ = 0;
};
