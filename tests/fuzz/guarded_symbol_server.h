// A symbol server over a guarded value block for the fuzz targets: index
// groups 0x4020 (bytes) and 0x4021 (bits) inside the block only, guard bytes
// around it, and a table installed as a complete download.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "quiet_symbol_server.h"

class GuardedSymbolServer : public QuietSymbolServer {
public:
    static constexpr size_t kArea = 1024;

    GuardedValueArea<kArea> area;
    uint8_t* Data() { return area.Data(); }
    // The table goes while its memory is still there.
    ~GuardedSymbolServer() override { RemoveSymbolTable(); }

    void* GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t*) override {
        return area.Memory(group, offset, *size);
    }
    bool IsValueRangeValid(const void* p, uint32_t size) override { return area.Holds(p, size); }
    uint32_t Install(PexSymbolData* b) {
        const uint32_t r = PexSymbolDownload2(&b);
        if (b) FreeSymbolData(&b);
        return r;
    }
    bool GuardsIntact() const { return area.GuardsIntact(); }
};
