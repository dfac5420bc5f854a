// areas: math geometry
// Frame algebra on the cyclic path, with an Eigen 3x4 composition for scale.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include "geometry/relative_pose.h"
#include "math/frames/angle_sequences.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

namespace {

// Times frame composition, inversion, angle conversion and relative poses on two fixed frames,
// which this helper builds from three angles and a translation. The in-place operations work on a
// fresh copy in every pass, so their times include that copy. Values are passed through
// DoNotOptimize before the call, which keeps the compiler from computing results in advance, and
// after it, which keeps the results alive.
Frame3x4 MakeFrame(double a, double b, double c, Vec3 t) {
    SinCos3 cache;
    Frame3x4 f;
    RotationFromAnglesXYZ({a, b, c}, cache, f.R);
    f.t = t;
    return f;
}

const Frame3x4 kA = MakeFrame(0.3, -0.7, 1.9, {1, 2, 3});
const Frame3x4 kB = MakeFrame(-1.2, 0.4, 0.25, {-0.5, 0.1, 2});

void BM_PostMultiplyFrame(benchmark::State& state) {
    for (auto _ : state) {
        // PostMultiplyFrame overwrites its first argument. Without the new copy the product would
        // build up from pass to pass and rounding errors would grow with the iteration count.
        Frame3x4 f = kA;
        benchmark::DoNotOptimize(f);
        PostMultiplyFrame(f, kB);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_PostMultiplyFrame);

void BM_PreMultiplyFrameInverse(benchmark::State& state) {
    for (auto _ : state) {
        Frame3x4 f = kA;
        benchmark::DoNotOptimize(f);
        PreMultiplyFrameInverse(f, kB);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_PreMultiplyFrameInverse);

void BM_InvertFrame(benchmark::State& state) {
    for (auto _ : state) {
        Frame3x4 f = kA;
        benchmark::DoNotOptimize(f);
        InvertFrame(f);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_InvertFrame);

// The drifted case: the composition has to re-orthonormalise.
void BM_PostMultiplyFrameDrifted(benchmark::State& state) {
    Frame3x4 b = kB;
    // Scaling all nine elements by 1 + 1e-8 makes each row too long by that factor and moves the
    // determinant to about 1 + 3e-8. Only b is scaled; f starts from the unscaled kA in every
    // pass.
    for (double& e : b.R.m) e *= 1.0 + 1e-8;
    for (auto _ : state) {
        Frame3x4 f = kA;
        benchmark::DoNotOptimize(f);
        PostMultiplyFrame(f, b);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_PostMultiplyFrameDrifted);

void BM_RotationFromAnglesZYX(benchmark::State& state) {
    Vec3 angles = {0.3, -0.7, 1.9};
    for (auto _ : state) {
        benchmark::DoNotOptimize(angles);
        RotationMatrix r;
        RotationFromAnglesZYX(angles, r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RotationFromAnglesZYX);

void BM_AnglesZYXFromRotation(benchmark::State& state) {
    RotationMatrix r = kA.R;
    for (auto _ : state) {
        // Makes the compiler treat r as changed, so the angles are extracted anew in each pass
        // although the matrix stays the same.
        benchmark::DoNotOptimize(r);
        Vec3 angles;
        AnglesZYXFromRotation(angles, r);
        benchmark::DoNotOptimize(angles);
    }
}
BENCHMARK(BM_AnglesZYXFromRotation);

void BM_PostMultiplyFrameState(benchmark::State& state) {
    FrameState s1 = {kA, {{1, 2, 3}, {0.1, 0.2, 0.3}}, {{0.4, 0.5, 0.6}, {1, 0, 1}}, {{1, 1, 1}, {2, 2, 2}}};
    FrameState s2 = {kB, {{3, 2, 1}, {0.3, 0.2, 0.1}}, {{0.6, 0.5, 0.4}, {0, 1, 1}}, {{2, 1, 1}, {1, 2, 2}}};
    for (auto _ : state) {
        // The state is modified in place as well, so each pass starts from s1 again.
        FrameState s = s1;
        benchmark::DoNotOptimize(s);
        PostMultiplyFrameState(s, s2);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_PostMultiplyFrameState);

// Two nodes under different parents of one root: both global poses, an
// inversion and a composition.
void BM_RelativePose3D(benchmark::State& state) {
    // The links between nodes are weak in both directions, so these four locals are what keeps the
    // tree alive during the loop.
    RtSharedPtr<CPoseNode> root = MakeSharedInPlace<CPoseNode>(), a = MakeSharedInPlace<CPoseNode>(),
                           b = MakeSharedInPlace<CPoseNode>(), c = MakeSharedInPlace<CPoseNode>();
    auto link = [](const RtSharedPtr<CPoseNode>& parent, const RtSharedPtr<CPoseNode>& child, const Frame3x4& local) {
        child->parentLink = RtWeakPtr<CPoseNode>(parent);
        parent->childLinks.PushBack(RtWeakPtr<CPoseNode>(child));
        child->SetLocalPose(local);
    };
    link(root, a, kA);
    link(root, b, kB);
    // c hangs below b, so the chain from the root to c has two local poses, kB and kA, while the
    // one to a has only kA.
    link(b, c, kA);
    for (auto _ : state) {
        Frame3x4 out;
        RelativePose3D(*a, out, c.Get());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RelativePose3D);

// For scale: Eigen's compact 3x4 isometry product (no determinant check).
void BM_EigenAffineCompactCompose(benchmark::State& state) {
    // Filled element by element with the rotations and translations of kA and kB, so the product
    // has the same operands as BM_PostMultiplyFrame.
    Eigen::AffineCompact3d a, b;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a(i, j) = kA.R(i, j), b(i, j) = kB.R(i, j);
        a(i, 3) = (&kA.t.x)[i];
        b(i, 3) = (&kB.t.x)[i];
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        // The product goes into a new object and a is left as it was, so no copy of the operand is
        // needed here.
        Eigen::AffineCompact3d c = a * b;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_EigenAffineCompactCompose);

}  // namespace
