// areas: kinematics_objects
// A transformation object's conversions through its shell (IKinTransform):
// DOF values to the machine frame and back, to jerk, on the generic 4-DOF
// core of a KyS4D_XYZA object in OP with its private configuration. Each
// reports the module allocations it made (must be 0).
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>

#include "kinematics/objects/trafo_classes.h"
#include "ortelia/ortelia.h"

namespace {

// Enough of a server to walk objects: it keeps nothing and finds nothing.
class BenchServer final : public IObjectServer {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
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

class ObjectInOp {
public:
    ObjectInOp() {
        IComponentBase* made = CreateTrafoClassObject(0x0501007B, true);
        object_ = static_cast<CTrafoBase*>(static_cast<IServedObject*>(made));
        object_->AddRef();
        object_->SetObjectId(0x05010500);
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) object_->SetObjState(s, &server_, nullptr);
        request_ = object_->CoreAccess().GetDefaultRequest();
        request_.orders[0] = request_.orders[1] = request_.orders[2] = request_.orders[3] = 1;
    }
    ~ObjectInOp() {
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) object_->SetObjState(s, nullptr, nullptr);
        object_->Release();
    }
    IKinTransform* Transform() { return object_->Transform(); }
    const KinEvalRequest* Request() const { return &request_; }

private:
    BenchServer server_;
    CTrafoBase* object_ = nullptr;
    KinEvalRequest request_{};
};

void ReportAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}

void BM_TransformDofToMcsJerk(benchmark::State& state) {
    ObjectInOp o;
    const CoordinateJet q[4] = {{10.0, 1.0, 0.5, 0.1}, {-20.0, 2.0, -0.5, 0.2}, {5.0, 0.0, 1.0, 0.0},
                                {0.7, 0.3, -0.2, 0.05}};
    FrameState out{};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(o.Transform()->TransformDofToMcs(o.Request(), nullptr, q, &out));
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_TransformDofToMcsJerk);

void BM_TransformMcsToDofJerk(benchmark::State& state) {
    ObjectInOp o;
    const CoordinateJet q[4] = {{10.0, 1.0, 0.5, 0.1}, {-20.0, 2.0, -0.5, 0.2}, {5.0, 0.0, 1.0, 0.0},
                                {0.7, 0.3, -0.2, 0.05}};
    FrameState s{};
    o.Transform()->TransformDofToMcs(o.Request(), nullptr, q, &s);
    CoordinateJet back[4] = {};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(o.Transform()->TransformMcsToDof(o.Request(), nullptr, &s, back));
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_TransformMcsToDofJerk);

}  // namespace
