// An NC axis as an axis link finds it by number: its record, nothing more.
#pragma once

#include "axis/requests/axis_interfaces.h"

class HostNcAxisStandIn final : public INcAxisByNumber {
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (!(iid == kIidNcAxisByNumber || iid == kIidComponentBase)) {
            *out = nullptr;
            return E_NOINTERFACE_;
        }
        AddRef();
        *out = static_cast<INcAxisByNumber*>(this);
        return S_OK_;
    }
    HRESULT GetAxisRecord(ITaskContext*, const uint8_t** record, uint32_t) override {
        *record = bytes;
        return S_OK_;
    }
    uint8_t bytes[48] = {};
    int refs = 0;
};
