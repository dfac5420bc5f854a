// A symbol server that sends nothing, for benchmarks and fuzz targets: a
// symbol data block built from a download (freed with the server), or a
// table installed as a download would.
#pragma once

#include <cstdint>

#include "pex/symbols/watch_server.h"

class QuietSymbolServer : public CPexWatchServerR0 {
public:
    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    ~QuietSymbolServer() override {
        if (block) FreeSymbolData(&block);
        DeleteWatchClientLists();
        RemoveSymbolTable();
    }
    // Built from the download, or null.
    PexSymbolData* Load(const uint8_t* download, uint32_t length) {
        block = AllocSymbolDataFromDownload(download, length);
        return block;
    }
    // Installed as a client's download (0xF01C) would; its answer.
    uint32_t Download(const uint8_t* download, uint32_t length) {
        NuxAddress client{};
        downloadResult_ = 0xFFFFFFFFu;
        PexWriteInd(&client, 1, 0xF01C, 0, length, download);
        return downloadResult_;
    }
    uint32_t PexWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result) override {
        downloadResult_ = result;
        return CPexWatchServerR0::PexWriteAnswer(target, invokeId, result);
    }
    PexSymbolData* block = nullptr;

private:
    uint32_t downloadResult_ = 0;
};
