// areas: geometry
// The bounds a composite's box tree asks of every child on every query:
// children at root poses, and children hung below a chain of link frames as
// a robot's collision bodies hang below its links.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "geometry/3d/primitives_3d.h"
#include "geometry/bodies/composite_body_3d.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/pose_node.h"

namespace {

constexpr int kChildren = 64;
constexpr int kPartners = 256;

Frame3x4 RandomPose(std::mt19937_64& rng, double spread) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec3 w{u(rng), u(rng), u(rng)};
    return Frame3x4{RotationFromRotationVector(w), {spread * u(rng), spread * u(rng), spread * u(rng)}};
}

// Spheres, boxes and cylinders in turn. With links > 0, child k hangs below
// frame k % links of a chain of that many frames (frame 0 the root).
struct LinkedChildren {
    explicit LinkedChildren(int links) : composite(CreateSharedCompositeBody3D()) {
        std::mt19937_64 rng(static_cast<uint64_t>(links) * 13 + 5);
        for (int i = 0; i < links; ++i) {
            frames.push_back(NewFrameNode());
            frames.back()->SetLocalPose(RandomPose(rng, i == 0 ? 0.0 : 1.5));
            if (i > 0) CPoseNode::AttachChild(frames[i - 1], frames[i]);
        }
        for (int k = 0; k < kChildren; ++k) {
            RtSharedPtr<CPrimitive3D> c;
            switch (k % 3) {
                case 0: c = MakeSharedSphere3D(0.3); break;
                case 1: c = MakeSharedBox3D(0.4, 0.3, 0.5); break;
                default: c = MakeSharedCylinder3D(0.2, 0.6); break;
            }
            c->SetLocalPose(RandomPose(rng, links > 0 ? 1.0 : 4.0));
            if (links > 0)
                CPoseNode::AttachChild(frames[k % links], RtSharedPtr<CPoseNode>(c, static_cast<CPoseNode*>(c.Get())));
            composite->AddEntity(RtSharedPtr<CGeometry3D>(c, static_cast<CGeometry3D*>(c.Get())));
            children.push_back(c);
        }
        for (int i = 0; i < kPartners; ++i) {
            partners.push_back(MakeSharedBox3D(0.8, 0.6, 0.7));
            partners.back()->SetLocalPose(RandomPose(rng, 4.8));
        }
    }
    RtSharedPtr<CCompositeBody3D> composite;
    std::vector<RtSharedPtr<CPoseNode>> frames;
    std::vector<RtSharedPtr<CPrimitive3D>> children, partners;
};

// range(0): link frames (0: every child a root). Every child's bounds once.
void ChildBounds(benchmark::State& state) {
    const LinkedChildren scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const RtSharedPtr<CPrimitive3D>& c : scene.children) {
            Vec3 lo, hi;
            static_cast<const CGeometry3D&>(*c).GetBounds(lo, hi);
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(ChildBounds)->Arg(0)->Arg(1)->Arg(3)->Arg(6);

// The same in a run that shares each parent's pose between neighbours.
void ChildBoundsSharingParents(benchmark::State& state) {
    const LinkedChildren scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SharedParentBounds3D run;
        for (const RtSharedPtr<CPrimitive3D>& c : scene.children) {
            Vec3 lo, hi;
            run.Of(*c, lo, hi);
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(ChildBoundsSharingParents)->Arg(0)->Arg(1)->Arg(3)->Arg(6);

// range(0): link frames; range(1): 0 Distance, 2 DistanceResult.
void CompositeUnderLinks(benchmark::State& state) {
    const LinkedChildren scene(static_cast<int>(state.range(0)));
    const int query = static_cast<int>(state.range(1));
    size_t i = 0;
    for (auto _ : state) {
        const CPrimitive3D& p = *scene.partners[i];
        if (query == 0) benchmark::DoNotOptimize(scene.composite->Distance(p));
        if (query == 2) benchmark::DoNotOptimize(scene.composite->DistanceResult(p));
        i = (i + 1) % kPartners;
    }
}
BENCHMARK(CompositeUnderLinks)->ArgsProduct({{0, 1, 3, 6}, {0, 2}});

}  // namespace
