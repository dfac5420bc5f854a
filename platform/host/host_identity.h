// The identity a host component object keeps: object id, parent id and
// name, as IComponentObject reads and sets them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/component/component_interfaces.h"

template <class Base>
class HostIdentified : public Base {
public:
    HRESULT GetObjectId(uint32_t* oid) override {
        if (!oid) return E_POINTER_;
        *oid = oid_;
        return S_OK_;
    }
    HRESULT GetObjectName(char* buffer, uint32_t length) override {
        if (!buffer || length == 0) return E_POINTER_;
        const size_t n = name_.size() < length - 1 ? name_.size() : length - 1;
        std::memcpy(buffer, name_.data(), n);
        buffer[n] = 0;
        return S_OK_;
    }
    HRESULT SetObjectId(uint32_t oid) override {
        oid_ = oid;
        return S_OK_;
    }
    HRESULT SetObjectName(const char* name) override {
        name_ = name ? name : "";
        return S_OK_;
    }
    HRESULT GetParentId(uint32_t* oid) override {
        if (!oid) return E_POINTER_;
        *oid = parent_;
        return S_OK_;
    }
    HRESULT SetParentId(uint32_t oid) override {
        parent_ = oid;
        return S_OK_;
    }

protected:
    uint32_t oid_ = 0;
    uint32_t parent_ = 0;
    std::string name_;
};
