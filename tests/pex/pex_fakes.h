// A runtime that a device's port registers with: packets come from module
// memory, every sent packet is kept for the test (and freed at the end),
// and the real-time context answers the deferral flag the test sets.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "pex/server/pex_records.h"
#include "runtime/platform_fakes.h"
#include "runtime/services/memory.h"

inline constexpr uint8_t kTestNetId[6] = {10, 1, 2, 3, 1, 1};

class FakeNuxRuntime : public FakeObject<IRuntimeSystem> {
public:
    std::vector<NuxPortRegistration> registrations;
    std::vector<NuxDelivery> deliveries;
    std::vector<uint16_t> unregistered;
    std::vector<void*> sent;  // owned here
    uint32_t registrationWord = 7;
    uint16_t freePort = 0x8123;
    int64_t live = 0;

    ~FakeNuxRuntime() { Clear(); }
    void Clear() {
        for (void* p : sent) Free(p);
        sent.clear();
    }

    uint32_t RegisterPort(const NuxPortRegistration* record) override {
        registrations.push_back(*record);
        deliveries.push_back(*record->delivery);
        return registrationWord;
    }
    HRESULT UnregisterPort(uint16_t port) override {
        unregistered.push_back(port);
        return S_OK_;
    }
    HRESULT SendPacket(void* packet) override {
        sent.push_back(packet);
        return S_OK_;
    }
    void* Allocate(size_t size) override {
        void* p = MemAlloc(size);
        if (p) ++live;
        return p;
    }
    void Free(void* block) override {
        if (block) --live;
        MemFree(block);
    }
    HRESULT GetFreePort(uint16_t* port) override { return *port = freePort, S_OK_; }
    HRESULT GetLocalAddress(uint16_t port, NuxAddress* address) override {
        std::memcpy(address->netId, kTestNetId, 6);
        address->port = port;
        return S_OK_;
    }

    const NuxHeader& SentHeader(size_t i) const { return *static_cast<const NuxHeader*>(sent.at(i)); }
    const uint8_t* SentPayload(size_t i) const { return static_cast<const uint8_t*>(sent.at(i)) + 32; }
    uint32_t SentU32(size_t i, uint32_t offset) const { return LoadU32(SentPayload(i) + offset); }
};

class FakeDeferralContext : public FakeObject<IRtContext> {
public:
    uint32_t deferral = 1;
    HRESULT QueryPacketDeferral(uint32_t* deferred) override { return *deferred = deferral, S_OK_; }
    HRESULT QueryRtValue(uint32_t* value) override { return *value = 1, S_OK_; }
    HRESULT QueryTime(uint64_t* time) override { return *time = 0, S_OK_; }
    HRESULT QueryCurrentTask(const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    HRESULT QueryTaskStorageIndex(uint32_t, uint32_t* index) override { return *index = 0, S_OK_; }
};

struct FakeNuxPlatform {
    FakeNuxRuntime runtime;
    FakeDeferralContext context;
    FakeObjectServer server;
    FakeNuxPlatform() {
        server.Serve(0x01000000u, kIidRuntimeSystem, static_cast<IRuntimeSystem*>(&runtime));
        server.Serve(0x02000000u, kIidRtContext, static_cast<IRtContext*>(&context));
    }

    // A packet from the runtime's allocator, as delivered.
    void* Packet(uint16_t command, uint16_t flags, const std::vector<uint8_t>& payload, uint32_t invokeId = 1,
                 uint32_t error = 0) {
        auto* p = static_cast<uint8_t*>(runtime.Allocate(32 + payload.size()));
        NuxHeader h{};
        std::memcpy(h.target.netId, kTestNetId, 6);
        h.target.port = 0x8123;
        const uint8_t client[6] = {192, 168, 0, 9, 1, 1};
        std::memcpy(h.source.netId, client, 6);
        h.source.port = 32905;
        h.command = command;
        h.stateFlags = flags;
        h.dataLength = static_cast<uint32_t>(payload.size());
        h.errorCode = error;
        h.invokeId = invokeId;
        std::memcpy(p, &h, 32);
        if (!payload.empty()) std::memcpy(p + 32, payload.data(), payload.size());
        return p;
    }
};

inline std::vector<uint8_t> U32s(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) StoreU32(bytes.data() + 4 * i++, w);
    return bytes;
}
