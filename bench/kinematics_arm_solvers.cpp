// areas: kinematics
// The closed-form solvers of the arms: the two-link arm with its rates and
// accelerations, the delta's passive angles with its elbow forces. ns per
// call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "kinematics/models/delta_solver.h"
#include "kinematics/models/two_link_arm.h"
#include "math/frames/geometry_types.h"
#include "ortelia/ortelia.h"

#include <cmath>

namespace {

// Reports the allocations per call of the loop.
template <class Body>
void RunCounted(benchmark::State& state, Body body) {
    // Taken after the caller's setup, so only allocations from the loop onwards enter the counter.
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t calls = 0;
    for (auto _ : state) {
        body();
        ++calls;
    }
    state.counters["allocs/call"] =
        static_cast<double>(OrteliaGetMemStats().allocations - before) / static_cast<double>(calls > 0 ? calls : 1);
}

void BM_SolveTwoLinkArm(benchmark::State& state) {
    TwoLinkTarget target = {250, 100, 30, -20, 5, 8};
    double angles[2], rates[2], acc[2];
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(SolveTwoLinkArm(300, 200, target, angles, rates, acc));
        benchmark::DoNotOptimize(acc[1]);
        // The tiny shift makes the input differ from call to call while the pose stays practically
        // the same: a million calls move px by 0.001.
        target.px += 1e-9;
    });
}

// A delta with arms at 0, 120, 240 degrees; the drive angles close each
// arm's loop to the platform point.
struct DeltaBench {
    DeltaBench() {
        constexpr double kPi = 3.14159265358979323846;
        for (int i = 0; i < 3; ++i) {
            const double phi = 2.0 * kPi * i / 3.0;
            // Index 0 holds the sine and 1 the cosine; the arm at 120 degrees gets about 0.866 and
            // -0.5.
            model.armSinCos[i][0] = std::sin(phi), model.armSinCos[i][1] = std::cos(phi);
        }
        model.innerArmLength = 200, model.outerArmLength = 350, model.jointDisplacement = 120;
        model.tcpDistance = 40, model.outerArmMass = 0.3, model.stickMassParam = 1.2;
        platform.pose = kIdentityFrame;
        platform.pose.t = {10, -5, -400};
        platform.vel.v = {20, 10, -5};
        platform.acc.v = {-3, 4, 2};
        // Must come last, because Closing reads the model and the platform point set above. Only
        // the angle is solved per arm; the other three values are the same for each.
        for (int i = 0; i < 3; ++i) jets[i] = {Closing(i), 0.1, -0.05, 0.0};
    }
    // In the arm's plane the elbow sits at radius l1 cos q and height -l1 sin q, at distance hr
    // from the platform point, which gives a cos q + b sin q = k. For arm 0, nr is -70, a 28000, b
    // -160000 and k -82425, so q is about 0.705 rad. Adding the acos picks one of two solutions. A
    // point out of reach gives NaN.
    double Closing(int i) const {
        const Vec3& p = platform.pose.t;
        const double s = model.armSinCos[i][0], c = model.armSinCos[i][1];
        const double t = p.y * c - p.x * s, nr = p.x * c + p.y * s - model.jointDisplacement + model.tcpDistance;
        const double l1 = model.innerArmLength, l2 = model.outerArmLength, hr = std::sqrt(l2 * l2 - t * t);
        const double a = -2.0 * nr * l1, b = 2.0 * p.z * l1, k = hr * hr - nr * nr - p.z * p.z - l1 * l1;
        return std::atan2(b, a) + std::acos(k / std::sqrt(a * a + b * b));
    }
    // The empty braces give fields the constructor leaves unset a defined value.
    DeltaSolverModel model{};
    FrameState platform{};
    CoordinateJet jets[3];
    DeltaWorkArea work{};
};

void BM_DeltaPassiveAndElbowForces(benchmark::State& state) {
    DeltaBench b;
    double w[6];
    DeltaPassiveAngles(b.model, b.platform, b.jets, b.work);
    DeltaPassiveRates(b.model, b.platform, b.jets, b.work);
    DeltaPassiveAccelerations(b.model, b.platform, b.jets, b.work);
    // Checked once before timing. After SkipWithError the loop runs no iteration, and RunCounted
    // then divides by 1.
    if (DeltaElbowForces(b.model, b.platform, b.jets, b.work, w, 0.0) != 0) state.SkipWithError("singular pose");
    RunCounted(state, [&] {
        DeltaPassiveAngles(b.model, b.platform, b.jets, b.work);
        DeltaPassiveRates(b.model, b.platform, b.jets, b.work);
        DeltaPassiveAccelerations(b.model, b.platform, b.jets, b.work);
        benchmark::DoNotOptimize(DeltaElbowForces(b.model, b.platform, b.jets, b.work, w, 0.0));
        benchmark::DoNotOptimize(w[5]);
    });
}

}  // namespace

BENCHMARK(BM_SolveTwoLinkArm);
BENCHMARK(BM_DeltaPassiveAndElbowForces);
