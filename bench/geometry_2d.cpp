// areas: geometry
// Planar collision geometry, ns per call: the rectangle distance of the gap
// calculators, the relative pose of siblings, the segment distance beside a
// textbook clamped-parameter closed form, the point-in-triangle test; the
// composite body's queries by child count, the closest-point result of two
// rectangles, both circle-crossing forms and the three-rod frame fit; in
// microseconds, a swept strip of 1000 faces welded into a triangle mesh and
// turned into a polygon mesh, the polygon mesh's point distance and the
// chord-tolerance sampling of an arc.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_planar_path.h"
#include "charts/classes/chart_factory.h"
#include "geometry/2d/areas/polygon_mesh_2d.h"
#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/paths/sampled_path_curve_2d.h"
#include "geometry/2d/distance_2d.h"
#include "geometry/2d/intersection_sets_2d.h"
#include "geometry/2d/planar_frame_fit.h"
#include "geometry/2d/intersection_2d.h"
#include "geometry/2d/primitives_2d.h"

namespace {

constexpr int kPool = 1024;

std::vector<Pose2D> RandomPoses(uint64_t seed, double spread) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> ang(-M_PI, M_PI), pos(-spread, spread);
    std::vector<Pose2D> poses(kPool);
    for (Pose2D& p : poses) {
        const double a = ang(rng);
        p = {std::sin(a), std::cos(a), pos(rng), pos(rng)};
    }
    return poses;
}

void RectangleRectangleDistance(benchmark::State& state) {
    const CRectangle2D a(2.0, 1.0), b(1.5, 3.0);
    const std::vector<Pose2D> poses = RandomPoses(11, 6.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.DistanceTo(b, poses[i]));
        i = (i + 1) % kPool;
    }
}
BENCHMARK(RectangleRectangleDistance);

void RelativePoseOfSiblings(benchmark::State& state) {
    RtSharedPtr<CPoseNode2D> parent = MakeSharedInPlace<CPoseNode2D>();
    RtSharedPtr<CPoseNode2D> a = MakeSharedInPlace<CPoseNode2D>(), b = MakeSharedInPlace<CPoseNode2D>();
    for (const RtSharedPtr<CPoseNode2D>& n : {a, b}) {
        n->parentLink = RtWeakPtr<CPoseNode2D>(parent);
        parent->childLinks.PushBack(RtWeakPtr<CPoseNode2D>(n));
    }
    a->SetLocalPose({0.6, 0.8, 1.0, 2.0});
    b->SetLocalPose({-0.28, 0.96, -3.0, 0.5});
    for (auto _ : state) {
        Pose2D out;
        RelativePose2D(*a, out, b.Get());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(RelativePoseOfSiblings);

// The textbook peer: closest points of two segments by the clamped
// parameters (s, t) of p1 + s d1 and p2 + t d2, both in one frame.
double ClampedSegmentDistance(double p1x, double p1y, double q1x, double q1y, double p2x, double p2y, double q2x,
                              double q2y) {
    const double d1x = q1x - p1x, d1y = q1y - p1y, d2x = q2x - p2x, d2y = q2y - p2y;
    const double rx = p1x - p2x, ry = p1y - p2y;
    const double a = d1x * d1x + d1y * d1y, e = d2x * d2x + d2y * d2y, f = d2x * rx + d2y * ry;
    double s = 0.0, t = 0.0;
    if (a <= 1e-24 && e <= 1e-24) {
        // both points
    } else if (a <= 1e-24) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = d1x * rx + d1y * ry;
        if (e <= 1e-24) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = d1x * d2x + d1y * d2y, denom = a * e - b * b;
            s = denom != 0.0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1.0) {
                t = 1.0;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    const double dx = p1x + s * d1x - (p2x + t * d2x), dy = p1y + s * d1y - (p2y + t * d2y);
    return std::sqrt(dx * dx + dy * dy);
}

void SegmentSegmentDistance(benchmark::State& state) {
    const CSegment2D a(-1.0, 0.0, 1.0, 0.0), b(-1.5, 0.0, 1.5, 0.0);
    const std::vector<Pose2D> poses = RandomPoses(12, 4.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SegmentSegmentDistance2D(a, b, poses[i]));
        i = (i + 1) % kPool;
    }
}
BENCHMARK(SegmentSegmentDistance);

void SegmentSegmentDistanceTextbook(benchmark::State& state) {
    const std::vector<Pose2D> poses = RandomPoses(12, 4.0);
    size_t i = 0;
    for (auto _ : state) {
        const Pose2D& p = poses[i];
        // A's ends mapped into B's frame, as the pair routine gets them.
        benchmark::DoNotOptimize(
            ClampedSegmentDistance(p.x - p.c, p.y - p.s, p.x + p.c, p.y + p.s, -1.5, 0.0, 1.5, 0.0));
        i = (i + 1) % kPool;
    }
}
BENCHMARK(SegmentSegmentDistanceTextbook);

void PointInTriangle(benchmark::State& state) {
    const CTriangle2D t(0.0, 0.0, 3.0, 0.5, 1.0, 2.5);
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<Vec2> points(kPool);
    for (Vec2& q : points) q = {u(rng), u(rng)};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PointInTriangle2D(points[i], t));
        i = (i + 1) % kPool;
    }
}
BENCHMARK(PointInTriangle);

// A footprint of n tiles on a square grid, probed by a rectangle that moves
// over it (a warm body allocates nothing per query).
struct TiledBody {
    CCompositeBody2D body;
    CRectangle2D probe{0.8, 0.6};
    std::vector<Pose2D> poses = RandomPoses(21, 6.0);
    explicit TiledBody(int n) {
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
        for (int i = 0; i < n; ++i) {
            RtSharedPtr<CRectangle2D> tile = MakeSharedRectangle2D(0.9, 0.9);
            tile->SetLocalPosition(-4.0 + 8.0 * (i % side) / side, -4.0 + 8.0 * (i / side) / side);
            body.AddEntity(tile);
        }
    }
};

// query(body, probe) over the moving probe, range(0) tiles.
template <class Query>
void RunTiled(benchmark::State& state, Query query) {
    TiledBody t(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        t.probe.SetLocalPose(t.poses[i]);
        benchmark::DoNotOptimize(query(t.body, t.probe));
        i = (i + 1) % kPool;
    }
}

void CompositeDistance(benchmark::State& state) {
    RunTiled(state, [](const CCompositeBody2D& b, const CRectangle2D& p) { return b.Distance(p); });
}
BENCHMARK(CompositeDistance)->Arg(4)->Arg(16)->Arg(64);

void CompositeIntersects(benchmark::State& state) {
    RunTiled(state, [](const CCompositeBody2D& b, const CRectangle2D& p) { return b.Intersects(p); });
}
BENCHMARK(CompositeIntersects)->Arg(4)->Arg(16)->Arg(64);

void CompositeContains(benchmark::State& state) {
    RunTiled(state, [](const CCompositeBody2D& b, const CRectangle2D& p) { return b.Contains(p); });
}
BENCHMARK(CompositeContains)->Arg(4)->Arg(16)->Arg(64);

void RectangleDistanceResult(benchmark::State& state) {
    const CRectangle2D a(2.0, 1.0);
    CRectangle2D b(1.5, 3.0);
    const std::vector<Pose2D> poses = RandomPoses(22, 6.0);
    size_t i = 0;
    for (auto _ : state) {
        b.SetLocalPose(poses[i]);
        benchmark::DoNotOptimize(a.DistanceResult(b));
        i = (i + 1) % kPool;
    }
}
BENCHMARK(RectangleDistanceResult);

void CircleCrossingsShared(benchmark::State& state) {
    const CCircle2D a(1.0);
    CCircle2D b(1.2);
    b.SetLocalPosition(0.7, 0.4);
    for (auto _ : state) benchmark::DoNotOptimize(IntersectCircles2D(a, b));
}
BENCHMARK(CircleCrossingsShared);

void CircleCrossingsValue(benchmark::State& state) {
    const CCircle2D a(1.0);
    CCircle2D b(1.2);
    b.SetLocalPosition(0.7, 0.4);
    for (auto _ : state) {
        Vec2 out[2];
        bool identical = false;
        benchmark::DoNotOptimize(IntersectCircles2D(a, b, out, identical));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(CircleCrossingsValue);

// Rods far too short for the fixed points' spread: no placement meets them,
// so the fit runs out its 50 iterations.
void FrameFitFiftyIterations(benchmark::State& state) {
    const double l = 0.1;
    const Vec2 f[3] = {{0, 0}, {10, 0}, {5, 8}};
    const Vec2 m[3] = {{-0.5, 0}, {0.5, 0}, {0, 0.5}};
    for (auto _ : state) {
        Frame3x4 T{};
        T.R.m[0] = T.R.m[4] = T.R.m[8] = 1.0;
        T.t = {5.0, 3.0, 0.0};
        benchmark::DoNotOptimize(FitFrameToThreeDistances(f[0], f[1], f[2], m[0], m[1], m[2], l, l, l, T));
        benchmark::DoNotOptimize(T);
    }
}
BENCHMARK(FrameFitFiftyIterations);

// An outline segment swept along a wavy track: 501 poses, two faces between
// consecutive ones, every point looked up before it is added.
void SweptStrip(CTriangleMesh2D& mesh) {
    MeshVertexHandle prev[2];
    for (int i = 0; i <= 500; ++i) {
        const double x = 0.02 * i, y = 0.3 * std::sin(0.05 * i);
        MeshVertexHandle cur[2];
        for (int k = 0; k < 2; ++k) {
            const Vec2 p{x, y + k * 0.5};
            RtVector<MeshVertexHandle> found = mesh.FindVerticesAt(p);
            cur[k] = found.Empty() ? mesh.AddVertex(p) : found[0];
        }
        if (i > 0) {
            mesh.AddFace(prev[0], cur[0], prev[1]);
            mesh.AddFace(cur[0], cur[1], prev[1]);
        }
        prev[0] = cur[0];
        prev[1] = cur[1];
    }
}

void SweptStripToPolygonMesh(benchmark::State& state) {
    for (auto _ : state) {
        CTriangleMesh2D mesh;
        SweptStrip(mesh);
        CPolygonMesh2D polygon;
        polygon.BuildFromTriangleMesh(mesh);
        benchmark::DoNotOptimize(polygon.boundary.Count());
    }
}
BENCHMARK(SweptStripToPolygonMesh)->Unit(benchmark::kMicrosecond);

void PolygonMeshPointDistance(benchmark::State& state) {
    CTriangleMesh2D mesh;
    SweptStrip(mesh);
    CPolygonMesh2D polygon;
    polygon.BuildFromTriangleMesh(mesh);
    const CPoint2D p(5.0, 2.0);
    for (auto _ : state) benchmark::DoNotOptimize(polygon.Distance(p));
}
BENCHMARK(PolygonMeshPointDistance)->Unit(benchmark::kMicrosecond);

void SampleArcByChordTolerance(benchmark::State& state) {
    BenchArcPath arc(2.0, 3.0);
    RtVector<FrameState2D> samples;
    RtVector<double> lengths;
    for (auto _ : state) {
        samples.Clear();
        lengths.Clear();
        benchmark::DoNotOptimize(SamplePathByChordTolerance(arc, samples, lengths, 0.01, 0.0));
    }
    state.counters["samples"] = static_cast<double>(samples.Count());
}
BENCHMARK(SampleArcByChordTolerance)->Unit(benchmark::kMicrosecond);

}  // namespace
