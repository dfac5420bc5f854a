#include "host/memory_service.h"

#include <cstring>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/server/pex_records.h"

HostMemoryService::HostMemoryService(HostPacketRouter& router, uint64_t maxBlock, uint64_t perPortTotal)
    : router_(router), maxBlock_(maxBlock), perPortTotal_(perPortTotal) {
    delivery_ = NuxDelivery{this, &HostMemoryService::Deliver};
    NuxPortRegistration r{};
    r.one = 1;
    r.port = kHostMemoryServicePort;
    r.kind = 80;
    r.portType = 4;
    std::strcpy(r.name, "MemoryService");
    r.delivery = &delivery_;
    registered_ = router_.Register(&r) != 0;
    router_.SetUnregisterHook([this](uint16_t port) { PortGone(port); });
}

HostMemoryService::~HostMemoryService() {
    router_.SetUnregisterHook(nullptr);
    if (registered_) router_.Unregister(kHostMemoryServicePort);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [address, block] : blocks_) {
        KyMemFree(reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
        ++leaks_;
    }
    blocks_.clear();
}

size_t HostMemoryService::Blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

uint64_t HostMemoryService::Leaks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return leaks_;
}

uint16_t HostMemoryService::Holder(uint64_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(address);
    return it == blocks_.end() ? 0 : it->second.port;
}

void HostMemoryService::Deliver(void* self, void* packet) { static_cast<HostMemoryService*>(self)->Handle(packet); }

void HostMemoryService::Answer(void* request, uint32_t result, const void* data, uint32_t length) {
    const NuxHeader* h = HeaderOf(request);
    const bool read = h->command == kPexCmdRead;
    const uint32_t payload = read ? 8 + length : 4;
    auto* p = static_cast<uint8_t*>(HostAllocPacket(kNuxHeaderSize + payload));
    if (!p) return;
    NuxHeader a{h->source, h->target, h->command, static_cast<uint16_t>(h->stateFlags | kNuxFlagResponse), payload,
                0, h->invokeId};
    std::memcpy(p, &a, sizeof a);
    StoreU32(p + kNuxHeaderSize, result);
    if (read) {
        StoreU32(p + kNuxHeaderSize + 4, length);
        if (length) std::memcpy(p + kNuxHeaderSize + 8, data, length);
    }
    router_.Send(p);
}

void HostMemoryService::Handle(void* packet) {
    NuxHeader* h = HeaderOf(packet);
    const uint8_t* d = PayloadOf(packet);
    const uint16_t port = h->source.port;
    if (h->stateFlags & kNuxFlagResponse) {
        HostFreePacket(packet);
        return;
    }
    if (h->command == kPexCmdRead && h->dataLength >= kPexReadRequestSize && LoadU32(d) == kHostMemoryGroup) {
        const uint32_t size = LoadU32(d + 4);
        uint32_t result = 0;
        void* block = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            uint64_t& total = totals_[port];
            if (size == 0 || size > maxBlock_ || total + size > perPortTotal_) {
                result = kPexErrNoMemory;
            } else if (!(block = KyMemAllocate(size, nullptr, 0))) {
                result = kPexErrNoMemory;
            } else {
                std::memset(block, 0, size);
                blocks_[reinterpret_cast<uintptr_t>(block)] = Block{port, size};
                total += size;
            }
        }
        uint8_t answer[16] = {};
        uint64_t address = reinterpret_cast<uintptr_t>(block);
        std::memcpy(answer, &address, 8);
        StoreU32(answer + 8, size);
        // The answer holds 16 bytes, whatever length the request asked.
        Answer(packet, result, answer, result ? 0 : 16);
    } else if (h->command == kPexCmdWrite && h->dataLength >= kPexWriteFixedSize + 8 &&
               LoadU32(d) == kHostMemoryGroup && LoadU32(d + 8) == 8) {
        uint64_t address;
        std::memcpy(&address, d + 12, 8);
        uint32_t result = kPexErrBadData;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = blocks_.find(address);
            if (it != blocks_.end() && it->second.port == port) {
                totals_[port] -= it->second.size;
                KyMemFree(reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
                blocks_.erase(it);
                result = 0;
            }
        }
        Answer(packet, result, nullptr, 0);
    } else if (h->command == kPexCmdRead || h->command == kPexCmdWrite) {
        Answer(packet, kPexErrBadData, nullptr, 0);
    } else {
        Answer(packet, kPexErrNotSupported, nullptr, 0);
    }
    HostFreePacket(packet);
}

void HostMemoryService::PortGone(uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        if (it->second.port != port) {
            ++it;
            continue;
        }
        KyMemFree(reinterpret_cast<void*>(static_cast<uintptr_t>(it->first)));
        ++leaks_;
        it = blocks_.erase(it);
    }
    totals_.erase(port);
}
