// A server for the benchmarks that walk objects: it takes everything, keeps
// nothing and finds nothing.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"

// Answers registration, removal and log calls with success and every lookup with a failure code,
// holding no state between calls.
class BenchServer final : public IObjectServer {
public:
    // No count is kept and Release never deletes, so whoever creates the object must keep it alive
    // for as long as it is in use.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // The out pointer is cleared before the failure return, so a caller that tests the pointer
    // instead of the code sees null; out itself must not be null.
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return kHrInterfaceMissing;
    }
    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override {
        *out = nullptr;
        return E_FAIL_;
    }
    HRESULT GetObjectByOid(uint32_t, const Guid&, void** out) override {
        *out = nullptr;
        return kHrNotFound;
    }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }
};
