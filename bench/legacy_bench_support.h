// What the legacy benchmarks share: a stub object server, one that serves
// one simulated NC axis, and a long position move.
#pragma once

#include "axis/host_nc_axis.h"
#include "legacy/modes/mode_blocks.h"

namespace legacy_bench {

// An object server that answers every call but the look-up of an object.
class StubObjectServer : public IObjectServer {
public:
    uint32_t AddRef() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    uint32_t Release() override { return 1; }
    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }
};

class OneAxisServer final : public StubObjectServer {
public:
    explicit OneAxisServer(HostNcAxis* axis) : axis_(axis) {}
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        if (oid != axis_->Oid()) return *out = nullptr, kHrNotFound;
        return axis_->QueryInterface(iid, out);
    }

private:
    HostNcAxis* axis_;
};

inline RtSharedPtr<PositionMoveMode> Move(const RtSharedPtr<AxisRefProxy>& proxy, double target) {
    CaMemberSettings s;
    s.hasActive = true;
    const MoveParameters p{0, -1e12, 1e12, 0.0, 0.0, target, 0, 0, kMoveAbsolute};
    return MakePositionMoveModeBlock(MakeSharedInPlace<BasicCommandStatus>(), 0, {10.0, 2.0, 2.0, 10.0, 0}, s,
                                     proxy, p, {}, {}, {});
}

}  // namespace legacy_bench
