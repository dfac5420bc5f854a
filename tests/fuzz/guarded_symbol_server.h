// A symbol server over a guarded value block for the fuzz targets: index
// groups 0x4020 (bytes) and 0x4021 (bits) inside the block only, guard bytes
// around it, and a table installed as a complete download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pex/symbols/watch_server.h"

class GuardedSymbolServer : public CPexWatchServerR0 {
public:
    static constexpr size_t kGuard = 64;
    static constexpr size_t kArea = 1024;

    std::vector<uint8_t> block = std::vector<uint8_t>(kArea + 2 * kGuard, 0xA5);
    uint8_t* Data() { return block.data() + kGuard; }
    GuardedSymbolServer() { std::memset(Data(), 0, kArea); }
    ~GuardedSymbolServer() override { ReleaseSymbolData(); }

    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    void* GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t*) override {
        uint64_t at = offset;
        if (group == 0x4021) at /= 8;
        else if (group != 0x4020) return nullptr;
        if (at + *size > kArea) return nullptr;
        return Data() + at;
    }
    bool IsValueRangeValid(const void* p, uint32_t size) override {
        const auto* q = static_cast<const uint8_t*>(p);
        return q >= Data() && q <= Data() + kArea && size <= size_t(Data() + kArea - q);
    }
    uint32_t Install(PexSymbolData* b) {
        const uint32_t r = PexSymbolDownload2(&b);
        if (b) FreeSymbolData(&b);
        return r;
    }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (block[i] != 0xA5 || block[kGuard + kArea + i] != 0xA5) return false;
        return true;
    }
};
