// Owners of PLC memory windows for the mover's data-area map: each maps a
// window of its own 256 bytes and counts maps, unmaps and references.
#pragma once

#include <cstdint>

#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/result_codes.h"

class FakeArea final : public IDataArea {
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT MapArea(uint32_t length, uint32_t offset, uint32_t, uint8_t** pointer) override {
        if (refuse || uint64_t(offset) + length > sizeof memory) return Hr(0x98110705u);
        *pointer = memory + offset;
        ++maps;
        return S_OK_;
    }
    HRESULT UnmapArea() override { return ++unmaps, S_OK_; }
    HRESULT QueryArea(uint32_t, uint32_t* size) override { return *size = sizeof memory, S_OK_; }
    uint32_t refs = 0, maps = 0, unmaps = 0;
    bool refuse = false;
    alignas(8) uint8_t memory[256] = {};
};

struct AreaServer {
    FakeArea areas[2];
    HRESULT Get(uint32_t oid, IDataArea** out) {
        *out = nullptr;
        if (oid < 100 || oid > 101) return Hr(0x98110704u);
        areas[oid - 100].AddRef();
        *out = &areas[oid - 100];
        return S_OK_;
    }
};
