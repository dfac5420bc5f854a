// areas: geometry
// Spatial collision geometry, ns per call: the inside clearance of a point, a
// box, a circle and a cylinder in each of the three solids (the value, which
// allocates nothing), and the clearance result of a circle (one handle); the
// closest points of two segments beside a textbook clamped-parameter closed
// form, of a line and a segment against a box, of two turned boxes, of a
// segment against a cylinder and of two circles (also the slope evaluations
// of the circle search's worst case, every start running its 1000 steps);
// the entity distance of two aligned boxes beside Eigen's aligned boxes; the
// predicates: turned and aligned box pairs (beside Eigen's intersects), a
// segment against a box and a cylinder, two rectangles as an open book, a
// box in a box and a cylinder in a sphere; the composite body of 4, 16 and
// 64 children against a box (Distance, Intersects, DistanceResult), its
// shared clone, and a workspace's inside clearance of that clone; a sphere
// against the flat pieces, plane and line, and with the sphere as the
// partner of box, cylinder and triangle (Distance and DistanceResult).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/pair_intersects_3d.h"
#include "geometry/3d/planar_intersections_3d.h"
#include "geometry/3d/linear_intersections_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/bodies/body_sets.h"
#include "geometry/bodies/composite_body_3d.h"
#include "math/frames/frame_algebra.h"

#if __has_include(<Eigen/Geometry>)
#include <Eigen/Geometry>
#define KV_GEOMETRY_3D_HAVE_EIGEN 1
#endif

namespace {

constexpr int kPool3D = 256;

Frame3x4 RandomPose3D(std::mt19937_64& rng, double spread) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec3 w{u(rng), u(rng), u(rng)};
    return Frame3x4{RotationFromRotationVector(w), {spread * u(rng), spread * u(rng), spread * u(rng)}};
}

// Partners of one kind at random poses inside or across a solid of size ~2.
template <class Make>
std::vector<RtSharedPtr<CPrimitive3D>> Partners(uint64_t seed, Make make) {
    std::mt19937_64 rng(seed);
    std::vector<RtSharedPtr<CPrimitive3D>> out;
    for (int i = 0; i < kPool3D; ++i) {
        RtSharedPtr<CPrimitive3D> p = make();
        p->SetLocalPose(RandomPose3D(rng, 0.8));
        out.push_back(p);
    }
    return out;
}

RtSharedPtr<CPrimitive3D> SolidOf(int kind) {
    RtSharedPtr<CPrimitive3D> s;
    if (kind == 0) s = MakeSharedSphere3D(2.0);
    if (kind == 1) s = MakeSharedBox3D(3.0, 4.0, 3.5);
    if (kind == 2) s = MakeSharedCylinder3D(1.8, 4.0);
    s->SetLocalPose(Frame3x4{RotationFromRotationVector({0.3, -0.2, 0.5}), {0.1, 0.2, -0.1}});
    return s;
}

std::vector<RtSharedPtr<CPrimitive3D>> PartnersOf(int kind) {
    switch (kind) {
        case 0: return Partners(1, [] { return RtSharedPtr<CPrimitive3D>(MakeSharedInPlace<CPoint3D>()); });
        case 1: return Partners(2, [] { return RtSharedPtr<CPrimitive3D>(MakeSharedBox3D(0.5, 0.4, 0.3)); });
        case 2: return Partners(3, [] { return RtSharedPtr<CPrimitive3D>(MakeSharedCircle3D(0.6)); });
        default: return Partners(4, [] { return RtSharedPtr<CPrimitive3D>(MakeSharedCylinder3D(0.4, 0.8)); });
    }
}

// range(0): solid 0 sphere, 1 box, 2 cylinder; range(1): partner 0 point,
// 1 box, 2 circle, 3 cylinder.
void InsideClearance(benchmark::State& state) {
    const RtSharedPtr<CPrimitive3D> solid = SolidOf(static_cast<int>(state.range(0)));
    const std::vector<RtSharedPtr<CPrimitive3D>> partners = PartnersOf(static_cast<int>(state.range(1)));
    const ISolid3D& s = *solid->AsSolid();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.InsideClearance(*partners[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(InsideClearance)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}});

void InsideClearanceResultOfCircle(benchmark::State& state) {
    const RtSharedPtr<CPrimitive3D> solid = SolidOf(static_cast<int>(state.range(0)));
    const std::vector<RtSharedPtr<CPrimitive3D>> partners = PartnersOf(2);
    const ISolid3D& s = *solid->AsSolid();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.InsideClearanceResult(*partners[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(InsideClearanceResultOfCircle)->DenseRange(0, 2);

std::vector<Frame3x4> Poses3D(uint64_t seed, double spread) {
    std::mt19937_64 rng(seed);
    std::vector<Frame3x4> out;
    for (int i = 0; i < kPool3D; ++i) out.push_back(RandomPose3D(rng, spread));
    return out;
}

void SegmentSegmentResult(benchmark::State& state) {
    const CSegment3D a(Vec3{0, 0, 0}, Vec3{2, 0, 0}), b(Vec3{0, 0, 0}, Vec3{1.5, 0, 0});
    const std::vector<Frame3x4> poses = Poses3D(5, 2.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SegmentSegmentDistanceResult(a, b, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(SegmentSegmentResult);

// The peer: the clamped-parameter closed form of two segments' distance.
double TextbookSegmentDistance(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2) {
    const Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r), c = Dot(d1, r), b = Dot(d1, d2);
    const double denom = a * e - b * b;
    double s = denom > 1e-300 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
    double t = (b * s + f) / e;
    if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
    } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
    }
    const Vec3 g = (p1 + s * d1) - (p2 + t * d2);
    return std::sqrt(Dot(g, g));
}

void SegmentSegmentTextbook(benchmark::State& state) {
    const std::vector<Frame3x4> poses = Poses3D(5, 2.0);
    size_t i = 0;
    for (auto _ : state) {
        const Frame3x4& P = poses[i];
        const Vec3 x = Column(P.R, 0);
        benchmark::DoNotOptimize(TextbookSegmentDistance(P.t - 1.0 * x, P.t + 1.0 * x, {-0.75, 0, 0}, {0.75, 0, 0}));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(SegmentSegmentTextbook);

void LineBoxResult(benchmark::State& state) {
    const CBox3D box(1, 2, 1.5);
    const std::vector<Frame3x4> poses = Poses3D(6, 3.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LineBoxDistanceResult(box, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(LineBoxResult);

void SegmentBoxResult(benchmark::State& state) {
    const CBox3D box(1, 2, 1.5);
    const CSegment3D seg(Vec3{0, 0, 0}, Vec3{1.2, 0, 0});
    const std::vector<Frame3x4> poses = Poses3D(7, 3.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SegmentBoxDistanceResult(seg, box, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(SegmentBoxResult);

void TurnedBoxBoxResult(benchmark::State& state) {
    const CBox3D a(1, 2, 1.5), b(2, 0.5, 1);
    const std::vector<Frame3x4> poses = Poses3D(8, 4.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BoxBoxDistanceResult(a, b, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(TurnedBoxBoxResult);

void SegmentCylinderResult(benchmark::State& state) {
    const CCylinder3D cylinder(0.8, 2.0);
    const CSegment3D seg(Vec3{0, 0, 0}, Vec3{1.2, 0, 0});
    const std::vector<Frame3x4> poses = Poses3D(9, 3.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PairDistanceResult(seg, cylinder, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(SegmentCylinderResult);

void CircleCircleResult(benchmark::State& state) {
    const CCircle3D a(0.7), b(1.1);
    const std::vector<Frame3x4> poses = Poses3D(10, 2.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CircleCircleDistanceResult(a, b, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(CircleCircleResult);

// The bound of the search: four starts of 1000 Newton steps, three slope
// evaluations each.
void CircleCircleWorstCaseSlopes(benchmark::State& state) {
    const std::vector<Frame3x4> poses = Poses3D(11, 2.0);
    CircleCircleState3D s{0.7, 1.1, poses[0]};
    for (auto _ : state) {
        double sum = 0.0;
        for (int k = 0; k < 12000; ++k) sum += CircleCircleSlope(s, 1e-3 * k);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(CircleCircleWorstCaseSlopes);

// Two aligned boxes through the entities (relative pose included).
void AlignedBoxDistance(benchmark::State& state) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<RtSharedPtr<CBox3D>> boxes;
    for (int k = 0; k < kPool3D; ++k) {
        boxes.push_back(MakeSharedBox3D(1.0, 2.0, 1.5));
        boxes.back()->SetLocalPose(Frame3x4{kIdentityRotation, {u(rng), u(rng), u(rng)}});
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boxes[i]->Distance(*boxes[(i + 1) % kPool3D]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(AlignedBoxDistance);

#ifdef KV_GEOMETRY_3D_HAVE_EIGEN
void EigenAlignedBoxDistance(benchmark::State& state) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<Eigen::AlignedBox3d> boxes;
    const Eigen::Vector3d half(0.5, 1.0, 0.75);
    for (int k = 0; k < kPool3D; ++k) {
        const Eigen::Vector3d c(u(rng), u(rng), u(rng));
        boxes.emplace_back(c - half, c + half);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::sqrt(boxes[i].squaredExteriorDistance(boxes[(i + 1) % kPool3D])));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(EigenAlignedBoxDistance);
#endif

void TurnedBoxesIntersect(benchmark::State& state) {
    const CBox3D a(1, 2, 1.5), b(2, 0.5, 1);
    const std::vector<Frame3x4> poses = Poses3D(13, 2.5);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BoxesIntersect(a, b, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(TurnedBoxesIntersect);

void AlignedBoxesIntersect(benchmark::State& state) {
    const CBox3D a(1, 2, 1.5), b(2, 0.5, 1);
    std::mt19937_64 rng(14);
    std::uniform_real_distribution<double> u(-2.5, 2.5);
    std::vector<Frame3x4> poses;
    for (int k = 0; k < kPool3D; ++k) poses.push_back(Frame3x4{kIdentityRotation, {u(rng), u(rng), u(rng)}});
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BoxesIntersect(a, b, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(AlignedBoxesIntersect);

#ifdef KV_GEOMETRY_3D_HAVE_EIGEN
void EigenAlignedBoxesIntersect(benchmark::State& state) {
    std::mt19937_64 rng(14);
    std::uniform_real_distribution<double> u(-2.5, 2.5);
    const Eigen::AlignedBox3d b(Eigen::Vector3d(-1, -0.25, -0.5), Eigen::Vector3d(1, 0.25, 0.5));
    const Eigen::Vector3d half(0.5, 1.0, 0.75);
    std::vector<Eigen::AlignedBox3d> boxes;
    for (int k = 0; k < kPool3D; ++k) {
        const Eigen::Vector3d c(u(rng), u(rng), u(rng));
        boxes.emplace_back(c - half, c + half);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boxes[i].intersects(b));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(EigenAlignedBoxesIntersect);
#endif

void SegmentBoxIntersects(benchmark::State& state) {
    const CBox3D box(1, 2, 1.5);
    const CSegment3D seg(Vec3{0, 0, 0}, Vec3{1.2, 0, 0});
    const std::vector<Frame3x4> poses = Poses3D(15, 2.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SegmentIntersectsBox3D(seg, box, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(SegmentBoxIntersects);

void SegmentCylinderIntersects(benchmark::State& state) {
    const CCylinder3D cylinder(0.8, 2.0);
    const CSegment3D seg(Vec3{0, 0, 0}, Vec3{1.2, 0, 0});
    const std::vector<Frame3x4> poses = Poses3D(16, 2.0);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IntersectsCylinder3D(seg, cylinder, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(SegmentCylinderIntersects);

// Pages of an open book at angles about their common line, slid along it.
void RectanglesOpenBook(benchmark::State& state) {
    const CRectangle3D page(2, 1);
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Frame3x4> poses;
    for (int k = 0; k < kPool3D; ++k)
        poses.push_back(Frame3x4{RotationFromRotationVector({0, 1.5 * u(rng), 0}), {0.5, 1.2 * u(rng), 0.5}});
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RectangleIntersectsRectangle3D(page, page, poses[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(RectanglesOpenBook);

// range(0): 0 a box in a box, 1 a cylinder in a sphere (the entities' Contains).
void SolidContains(benchmark::State& state) {
    const bool round = state.range(0) == 1;
    RtSharedPtr<CPrimitive3D> outer = round ? RtSharedPtr<CPrimitive3D>(MakeSharedSphere3D(2.0))
                                            : RtSharedPtr<CPrimitive3D>(MakeSharedBox3D(3.0, 4.0, 3.5));
    const std::vector<RtSharedPtr<CPrimitive3D>> inner =
        round ? PartnersOf(3) : PartnersOf(1);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(outer->Contains(*inner[i]));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(SolidContains)->DenseRange(0, 1);

// Children of assorted shapes spread over a region of size ~8, and boxes
// placed about it (some meeting a child, most not).
struct CompositeScene3D {
    explicit CompositeScene3D(int n) : composite(CreateSharedCompositeBody3D()) {
        std::mt19937_64 rng(static_cast<uint64_t>(n) * 7 + 1);
        for (int k = 0; k < n; ++k) {
            RtSharedPtr<CPrimitive3D> c;
            switch (k % 3) {
                case 0: c = MakeSharedSphere3D(0.3); break;
                case 1: c = MakeSharedBox3D(0.4, 0.3, 0.5); break;
                default: c = MakeSharedCylinder3D(0.2, 0.6); break;
            }
            c->SetLocalPose(RandomPose3D(rng, 4.0));
            composite->AddEntity(RtSharedPtr<CGeometry3D>(c, static_cast<CGeometry3D*>(c.Get())));
            children.push_back(c);
        }
        partners = Partners(static_cast<uint64_t>(n) + 40, [] { return RtSharedPtr<CPrimitive3D>(MakeSharedBox3D(0.8, 0.6, 0.7)); });
        for (RtSharedPtr<CPrimitive3D>& p : partners) {
            Frame3x4 f = p->GetLocalPose();
            f.t = 6.0 * f.t;
            p->SetLocalPose(f);
        }
    }
    RtSharedPtr<CCompositeBody3D> composite;
    std::vector<RtSharedPtr<CPrimitive3D>> children, partners;
};

// range(0): children; range(1): 0 Distance, 1 Intersects, 2 DistanceResult.
void CompositeQueries(benchmark::State& state) {
    const CompositeScene3D scene(static_cast<int>(state.range(0)));
    const int query = static_cast<int>(state.range(1));
    size_t i = 0;
    for (auto _ : state) {
        const CPrimitive3D& p = *scene.partners[i];
        if (query == 0) benchmark::DoNotOptimize(scene.composite->Distance(p));
        if (query == 1) benchmark::DoNotOptimize(scene.composite->Intersects(p));
        if (query == 2) benchmark::DoNotOptimize(scene.composite->DistanceResult(p));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(CompositeQueries)->ArgsProduct({{4, 16, 64}, {0, 1, 2}});

// The same queries while the children move: before each query one child
// steps between two poses a little apart, so no tree comes again as it was.
void CompositeQueriesMoving(benchmark::State& state) {
    const CompositeScene3D scene(static_cast<int>(state.range(0)));
    const int query = static_cast<int>(state.range(1));
    std::vector<Frame3x4> poses[2];
    for (const RtSharedPtr<CPrimitive3D>& c : scene.children) {
        Frame3x4 f = c->GetLocalPose();
        poses[0].push_back(f);
        f.t.x += 0.05;
        poses[1].push_back(f);
    }
    size_t i = 0, step = 0;
    for (auto _ : state) {
        const size_t k = step % scene.children.size(), side = (step / scene.children.size()) % 2;
        scene.children[k]->SetLocalPose(poses[1 - side][k]);
        ++step;
        const CPrimitive3D& p = *scene.partners[i];
        if (query == 0) benchmark::DoNotOptimize(scene.composite->Distance(p));
        if (query == 1) benchmark::DoNotOptimize(scene.composite->Intersects(p));
        if (query == 2) benchmark::DoNotOptimize(scene.composite->DistanceResult(p));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(CompositeQueriesMoving)->ArgsProduct({{4, 16, 64}, {0, 1, 2}});

void CompositeCloneShared(benchmark::State& state) {
    const CompositeScene3D scene(16);
    for (auto _ : state) benchmark::DoNotOptimize(scene.composite->CloneShared());
}
BENCHMARK(CompositeCloneShared);

void WorkspaceInsideClearanceOfAClone(benchmark::State& state) {
    const CompositeScene3D scene(16);
    const RtSharedPtr<CLinkFrameChain> chain = CreateLinkFrameChain();
    const RtSharedPtr<CWorkspaceSolidSet> space = CreateWorkspaceSolidSet(chain);
    const uint32_t id = space->AddSolid(0x3300);
    const double size = 12.0;
    space->FindSolid(id)->entity->SetDimensions(&size, &size, &size);
    const RtSharedPtr<CCompositeBody3D> clone = scene.composite->CloneShared();
    for (auto _ : state) benchmark::DoNotOptimize(space->InsideClearance(*clone));
}
BENCHMARK(WorkspaceInsideClearanceOfAClone);

// A sphere of radius 0.5 and a partner (a disc, circle, segment, rectangle,
// plane, line, box, cylinder or triangle) at random poses; from the box on the
// partner asks. Query 0 Distance, 1 DistanceResult.
void SpherePairs(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0)), query = static_cast<int>(state.range(1));
    const auto spheres = Partners(40, [] { return RtSharedPtr<CPrimitive3D>(MakeSharedSphere3D(0.5)); });
    const auto partners = Partners(41 + kind, [kind]() -> RtSharedPtr<CPrimitive3D> {
        switch (kind) {
            case 0: return MakeSharedDisc3D(0.6);
            case 1: return MakeSharedCircle3D(0.6);
            case 2: return MakeSharedSegment3D(-0.6, 0.1, 0.0, 0.7, -0.2, 0.3);
            case 3: return MakeSharedRectangle3D(1.2, 0.7);
            case 4: return MakeSharedInPlace<CPlane3D>();
            case 5: return MakeSharedInPlace<CLine3D>();
            case 6: return MakeSharedBox3D(1.4, 0.8, 1.1);
            case 7: return MakeSharedCylinder3D(0.5, 0.9);
            default: return MakeSharedInPlace<CTriangle3D>(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0});
        }
    });
    const bool sphereFirst = kind < 6;
    size_t i = 0;
    for (auto _ : state) {
        const CPrimitive3D& a = sphereFirst ? *spheres[i] : *partners[i];
        const CPrimitive3D& b = sphereFirst ? *partners[i] : *spheres[i];
        if (query == 0) benchmark::DoNotOptimize(a.Distance(b));
        if (query == 1) benchmark::DoNotOptimize(a.DistanceResult(b));
        i = (i + 1) % kPool3D;
    }
}
BENCHMARK(SpherePairs)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}});

}  // namespace
