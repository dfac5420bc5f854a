// areas: kinematics
// A transformation object's conversions through its shell (IKinTransform):
// DOF values to the machine frame and back, to jerk, on the generic 4-DOF
// core of a KyS4D_XYZA object in OP with its private configuration. Each
// reports the module allocations it made (must be 0).
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>

#include "kinematics/objects/trafo_classes.h"
#include "bench_object_server.h"
#include "ortelia/ortelia.h"

namespace {

// Holds one object in OP for as long as a benchmark runs. Construction climbs the states and
// prepares a request; destruction walks back down and gives up the reference.
class ObjectInOp {
public:
    ObjectInOp() {
        IComponentBase* made = CreateTrafoClassObject(0x0501007B, true);
        // The casts are unchecked, so the class id above must name a class derived from
        // CTrafoBase.
        object_ = static_cast<CTrafoBase*>(static_cast<IServedObject*>(made));
        // Taken before the first state change and paired with the Release() in the destructor.
        object_->AddRef();
        object_->SetObjectId(0x05010500);
        // The states are climbed one by one in this order, with the server handed to each
        // transition.
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) object_->SetObjState(s, &server_, nullptr);
        request_ = object_->CoreAccess().GetDefaultRequest();
        request_.orders[0] = request_.orders[1] = request_.orders[2] = request_.orders[3] = 1;
    }
    ~ObjectInOp() {
        // The way down mirrors the way up and ends in INIT before the reference is dropped.
        // server_ still exists here, since members are destroyed after the destructor body.
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) object_->SetObjState(s, nullptr, nullptr);
        object_->Release();
    }
    IKinTransform* Transform() { return object_->Transform(); }
    // Points into this object, so it is valid only while the object lives.
    const KinEvalRequest* Request() const { return &request_; }

private:
    BenchServer server_;
    CTrafoBase* object_ = nullptr;
    KinEvalRequest request_{};
};

// Reports the total, not a share per call, so a single allocation shows as 1.
void ReportAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}

void BM_TransformDofToMcsJerk(benchmark::State& state) {
    ObjectInOp o;
    const CoordinateJet q[4] = {{10.0, 1.0, 0.5, 0.1}, {-20.0, 2.0, -0.5, 0.2}, {5.0, 0.0, 1.0, 0.0},
                                {0.7, 0.3, -0.2, 0.05}};
    FrameState out{};
    // Taken after the object has reached OP; the walk down happens after the report, so neither is
    // counted.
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
    // One untimed forward supplies the frame state that the loop converts back.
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
