// A symbol server that sends nothing, for benchmarks and fuzz targets that
// only need a symbol data block built from a download; it frees the block
// it was given.
#pragma once

#include <cstdint>

#include "pex/symbols/watch_server.h"

class QuietSymbolServer final : public CPexWatchServerR0 {
public:
    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    ~QuietSymbolServer() override {
        if (block) FreeSymbolData(&block);
    }
    // Built from the download, or null.
    PexSymbolData* Load(const uint8_t* download, uint32_t length) {
        block = AllocSymbolDataFromDownload(download, length);
        return block;
    }
    PexSymbolData* block = nullptr;
};
