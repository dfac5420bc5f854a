#include "geometry/3d/pair_dispatch_3d.h"

#include <cmath>
#include <utility>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/circle_box_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/rectangle_box_3d.h"
#include "geometry/3d/result_segment_3d.h"
#include "geometry/3d/pair_containment_3d.h"
#include "geometry/3d/pair_intersects_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "geometry/3d/round_distances_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "geometry/3d/sphere_ends_3d.h"
#include "geometry/relative_pose.h"
#include "math/frames/frame_algebra.h"
#include "runtime/util/no_value.h"

namespace {
namespace pair_dispatch_3d_detail {

namespace gt = geometry_type;

template <class T>
const T& As(const CGeometry3D& e) {
    return static_cast<const T&>(e);
}

Vec3 Mapped(const Frame3x4& P, Vec3 p) {
    TransformPoint(P, p);
    return p;
}

// Plane A (P's xy-plane) against plane B: parallel planes from A's origin
// to its foot, else the zero-length segment where A's steepest line through
// its origin meets B.
CSegment3D PlanePlaneResult(const Frame3x4& P) {
    const Vec3 t = P.t, n{P.R(0, 2), P.R(1, 2), P.R(2, 2)};
    if (std::fabs(std::fabs(n.z) - 1.0) <= 1e-12) return CSegment3D(t, Vec3{t.x, t.y, 0.0});
    const Vec3 d = Vec3{0.0, 0.0, 1.0} - n.z * n;    // in A's plane, d.z = 1 - n.z^2 > 0
    Vec3 q = t - (t.z / d.z) * d;
    q.z = 0.0;
    return CSegment3D(q, q);
}

// A cylinder against the plane z = 0: its nearest points lie on a cap rim,
// unless its axis crosses the plane.
CSegment3D CylinderPlaneResult(const CCylinder3D& cylinder, const Frame3x4& P) {
    const Vec3 axis{P.R(0, 2), P.R(1, 2), P.R(2, 2)};
    const double h = 0.5 * cylinder.height;
    const CCircle3D rim(cylinder.radius);
    CSegment3D best = MakeNoResultSegment3D();
    double zc[2];
    for (int k = 0; k < 2; ++k) {
        Frame3x4 cap = P;
        cap.t = P.t + (k == 0 ? -h : h) * axis;
        zc[k] = cap.t.z;
        const CSegment3D c = CirclePlaneDistanceResult(rim, cap);
        if (best.length > c.length) best = c;
    }
    if (best.length > 0.0 && (zc[0] > 0.0) != (zc[1] > 0.0)) {
        const Vec3 a = P.t - h * axis, b = P.t + h * axis;
        const Vec3 x = a + (zc[0] / (zc[0] - zc[1])) * (b - a);
        return CSegment3D(Vec3{x.x, x.y, 0.0}, Vec3{x.x, x.y, 0.0});
    }
    return best;
}

// A against the edges of the triangle or rectangle B.
CSegment3D PolygonEdgesResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, double beat = HUGE_VAL,
                              RoundEdgeMemo* memo = nullptr) {
    return B.GetTypeId() == gt::kTriangle3D ? TriangleEdgesDistanceResult(A, As<CTriangle3D>(B), P, beat, memo)
                                            : RectangleEdgesDistanceResult(A, As<CRectangle3D>(B), P, beat, memo);
}

bool InPolygon(const CGeometry3D& polygon, const Vec3& q) {
    Frame3x4 at = kIdentityFrame;
    at.t = q;
    return polygon.GetTypeId() == gt::kTriangle3D ? PointInTriangle3D(As<CTriangle3D>(polygon), at)
                                                 : PointInRectangle3D(As<CRectangle3D>(polygon), at);
}

CSegment3D PointPolygonResult(const CGeometry3D& polygon, const Frame3x4& at) {
    return polygon.GetTypeId() == gt::kTriangle3D ? PointTriangleDistanceResult(As<CTriangle3D>(polygon), at)
                                                 : PointRectangleDistanceResult(As<CRectangle3D>(polygon), at);
}

// A segment or line A (posed by P) against a triangle or rectangle B. A
// crossing of B's interior gives the zero-length segment there; otherwise
// the nearest pair lies on an edge of B or at an end of the segment (a part
// parallel to B slides to an end unchanged).
CSegment3D LinearPolygonResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    const CSegment3D* segment = A.GetTypeId() == gt::kSegment3D ? &As<CSegment3D>(A) : nullptr;
    const Vec3 x = Column(P.R, 0);
    if (std::fabs(x.z) > 1e-12) {
        const double s = -P.t.z / x.z;    // the carrier's crossing of B's plane
        if (segment == nullptr || std::fabs(s) <= 0.5 * segment->length) {
            Vec3 q = P.t + s * x;
            q.z = 0.0;
            if (InPolygon(B, q)) return CSegment3D(q, q);
        }
    }
    CSegment3D best = PolygonEdgesResult(A, B, P);
    if (segment) {
        for (int k = 0; k < 2; ++k) {
            Frame3x4 end = kIdentityFrame;
            end.t = P.t + (k == 0 ? -0.5 : 0.5) * segment->length * x;
            const CSegment3D c = PointPolygonResult(B, end);
            if (best.length > c.length) best = c;
        }
    }
    return best;
}

// Two convex pieces (a triangle or rectangle A against a rectangle, triangle
// or box) meet where an edge of one meets the other, and else come nearest
// on an edge of one of them: the interiors of two flat parts face each
// other only in parallel, where sliding to an edge changes nothing.
CSegment3D ConvexEdgesResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    CSegment3D best = A.GetTypeId() == gt::kTriangle3D ? MirroredTriangleEdgesDistanceResult(As<CTriangle3D>(A), B, P)
                                                       : MirroredRectangleEdgesDistanceResult(As<CRectangle3D>(A), B, P);
    if (!(best.length > 0.0)) return best;
    if (B.GetTypeId() != gt::kBox3D) {
        const CSegment3D c = PolygonEdgesResult(A, B, P);
        return best.length > c.length ? c : best;
    }
    // The box's edges in order, the first nearest answering; an edge whose
    // distance from A's bounding sphere exceeds the best distance found so
    // far (or the most promising edge's) by far more than rounding cannot
    // answer and is skipped.
    Vec3 corner[8];
    int from[12], to[12];
    double bound[12];
    const int first = BoxEdgeBounds(A, As<CBox3D>(B), P, corner, from, to, bound), n = 12;
    const CSegment3D firstEdge(corner[from[first]], corner[to[first]]);
    const CSegment3D promising = PieceDistanceResult(A, firstEdge, firstEdge.localPose, P);
    const auto skip = [](double d) { return d + 1e-9 * (1.0 + std::fabs(d)) + 1e-11; };
    double cap = skip(std::fmin(promising.length, best.length));
    for (int k = 0; k < n && best.length > 0.0; ++k) {
        if (k != first && !(bound[k] <= cap)) continue;
        if (k == first) {
            if (best.length > promising.length) best = promising;
            continue;
        }
        const CSegment3D edge(corner[from[k]], corner[to[k]]);
        const CSegment3D c = PieceDistanceResult(A, edge, edge.localPose, P);
        if (best.length > c.length) best = c;
    }
    return best;
}

// A circle (posed by P) against a triangle or rectangle B in z = 0: a section
// point inside B is a contact; else the nearest pair lies on an edge of B or
// at the rim point nearest B's plane (a parallel circle: any rim point, the
// angle-0 one taken), when that point stands over B's interior. A caller
// that needs nothing longer than `beat` may get another result above it.
CSegment3D CirclePolygonResult(const CCircle3D& circle, const CGeometry3D& B, const Frame3x4& P,
                               RoundEdgeMemo* memo = nullptr, double beat = HUGE_VAL) {
    const double r = circle.radius;
    CSegment3D best = MakeNoResultSegment3D();
    if (std::fabs(std::fabs(P.R(2, 2)) - 1.0) <= 1e-12) {
        const Vec3 p0 = Mapped(P, {r, 0.0, 0.0}), foot{p0.x, p0.y, 0.0};
        if (InPolygon(B, foot)) {
            if (std::fabs(p0.z) <= 1e-12) return CSegment3D(foot, foot);
            best = CSegment3D(p0, foot);
        }
    } else {
        Vec3 q[2];
        if (CircleXYPlaneIntersectionPoints(r, P, q[0], q[1])) {
            // A section point lies in B's plane by construction (its height
            // is rounding or a pose's drift): the polygon is asked of its
            // foot, as the crossing of a line is.
            for (const Vec3& x : q)
                if (InPolygon(B, Vec3{x.x, x.y, 0.0})) return CSegment3D(x, x);
            // The rim crosses the plane: its nearest rim point is a section
            // point, of length 0, which never stands as the interior answer.
        } else {
            const CSegment3D c = CircleMissingPlaneDistanceResult(circle, P);
            if (c.length > 0.0 && InPolygon(B, c.GetEnd())) best = c;
        }
    }
    const CSegment3D c = PolygonEdgesResult(circle, B, P, std::fmin(best.length, beat), memo);
    return best.length > c.length ? c : best;
}

// A disc against a triangle or rectangle: two flat convex pieces meet, or
// come nearest, where the rim of one or an edge of the other does.
CSegment3D DiscPolygonResult(const CDisc3D& disc, const CGeometry3D& B, const Frame3x4& P, double beat = HUGE_VAL) {
    // The rim's edge results serve the disc's edges again.
    RoundEdgeMemo memo;
    const CSegment3D best = CirclePolygonResult(CCircle3D(disc.radius), B, P, &memo, beat);
    if (!(best.length > 0.0)) return best;
    const CSegment3D c = PolygonEdgesResult(disc, B, P, std::fmin(best.length, beat), &memo);
    return best.length > c.length ? c : best;
}

// A circle or disc (posed by P) against a box: lying wholly inside, its
// point `inner` is a contact; else it meets or comes nearest to a face.
CSegment3D RoundBoxResult(const CPrimitive3D& A, const CBox3D& box, const Frame3x4& P, const Vec3& inner) {
    Frame3x4 at = kIdentityFrame;
    at.t = inner;
    if (PointInBox3D(box, at)) return CSegment3D(inner, inner);
    return BoxFacesDistanceResult(A, box, P);
}

bool IsDiscBox(uint32_t ta, uint32_t tb) {
    return (ta == gt::kDisc3D && tb == gt::kBox3D) || (ta == gt::kBox3D && tb == gt::kDisc3D);
}

// The disc-box pair's result either way round (P the pose of A in B's
// frame) on raw points: the disc's centre inside the box, or the one nearest
// pair, gives the ends (from A to B, in B's frame); else false, with `d` the
// distance (negative where the faces' search decides) for that search.
bool DiscBoxPairEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to, double& d) {
    const bool discFirst = A.GetTypeId() == gt::kDisc3D;
    const CDisc3D& disc = As<CDisc3D>(discFirst ? A : B);
    const CBox3D& box = As<CBox3D>(discFirst ? B : A);
    Frame3x4 Q = P;
    if (!discFirst) InvertFrame(Q);
    Frame3x4 at = kIdentityFrame;
    at.t = Q.t;
    bool unique = true;
    if (PointInBox3D(box, at)) {
        from = to = Q.t;
    } else {
        // Searched in the disc's frame: the faces' frames only move a
        // pair by their rounding, where it is firm.
        d = DiscBoxNearest(disc, box, Q, unique, from, to, false, true, true, true);
    }
    if (!unique || discFirst) return unique;
    // The box first: in the disc's frame, reversed.
    TransformPoint(P, from);
    TransformPoint(P, to);
    std::swap(from, to);
    return true;
}

// Several nearest pairs (or a contact): the faces' search and its order,
// left short only of what cannot come below d.
CSegment3D DiscBoxPairFaces(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, double d) {
    const double beat = d >= 0.0 && std::isfinite(d) ? edge_search::SkipAbove(d) : HUGE_VAL;
    if (A.GetTypeId() == gt::kDisc3D) return BoxFacesDistanceResult(A, As<CBox3D>(B), P, beat);
    return MirroredDistanceResult(
        P, [&](const Frame3x4& Q) { return BoxFacesDistanceResult(As<CDisc3D>(B), As<CBox3D>(A), Q, beat); });
}

// The disc-box pair's result either way round, in B's frame.
CSegment3D DiscBoxPairResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    Vec3 from, to;
    double d = -1.0;
    if (DiscBoxPairEnds(A, B, P, from, to, d)) return CSegment3D(from, to);
    return DiscBoxPairFaces(A, B, P, d);
}

// A root node's global pose when it is its local pose (GetNodeGlobalPose
// repairs a rotation drifted too far): false for a node with a live parent
// or such a rotation.
[[gnu::always_inline]] inline bool RootPoseAsGiven(const CPoseNode& node) {
    return node.parentLink.Expired() && RotationNeedsNoRepair(node.localPose.R);
}

// The partners whose sphere results have raw ends (SphereEnds), either way
// round: a point's own rule answers the other way round, so it has none.
bool SphereAgainst(uint32_t t) { return t != gt::kPointList3D && t != gt::kPoint3D; }

// The sphere's ends against B of type code `type` (the sphere's centre c in
// B's frame): line and plane by their own rules, the rest through the
// centre's nearest point; `along` as for SpherePoints3D.
// Inlined: the one call layer more would cost every sphere query.
[[gnu::always_inline]] inline void SphereEnds(const CSphere3D& sphere, const CGeometry3D& B, uint32_t type,
                                              const Vec3& c, Vec3& from, Vec3& to,
                                              SphereAlong3D* along = nullptr) {
    switch (type) {
        case gt::kLine3D: SphereLinePoints3D(sphere, c, from, to, along); return;
        case gt::kPlane3D: SpherePlanePoints3D(sphere, c, from, to, along); return;
        default: SpherePoints3D(sphere, B, type, c, from, to, along); return;
    }
}

// The point nearest to c of a partner X of type code kType other than a line
// or a plane.
template <uint32_t kType>
[[gnu::always_inline]] inline Vec3 NearestOf(const CPrimitive3D& X, const Vec3& c) {
    namespace se = sphere_ends_3d;
    if constexpr (kType == gt::kSegment3D) return se::OnSegment(As<CSegment3D>(X).length, c);
    if constexpr (kType == gt::kCircle3D) return se::OnCircleOfRadius(As<CCircle3D>(X).radius, c);
    if constexpr (kType == gt::kTriangle3D) return se::OnTriangle(As<CTriangle3D>(X), c);
    if constexpr (kType == gt::kDisc3D) return se::OnDiscOfRadius(As<CDisc3D>(X).radius, c);
    if constexpr (kType == gt::kRectangle3D) return se::OnRectangle(As<CRectangle3D>(X), c);
    if constexpr (kType == gt::kBox3D) return se::OnBox(As<CBox3D>(X), c);
    if constexpr (kType == gt::kCylinder3D) return se::OnCylinder(As<CCylinder3D>(X), c);
    if constexpr (kType == gt::kSphere3D) return se::OnSphere(As<CSphere3D>(X).radius, c);
}

// The sphere's result against X from its centre c in X's frame, posed by
// X's global pose gX; the segment is built once. `kType` is X's type code
// when the caller knows it as one with ends of its own here (inline), else 0.
template <uint32_t kType>
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> SphereResultAt(const CSphere3D& sphere, const CPrimitive3D& X,
                                                                      uint32_t type, bool sphereFirst, const Vec3& c,
                                                                      const Frame3x4& gX) {
    Vec3 from, to;
    SphereAlong3D along;
    if constexpr (kType == 0) {
        SphereEnds(sphere, X, type, c, from, to, &along);
        // One segment built inline for either order: the partner's result
        // runs back, from `to` to `from`.
        if (!sphereFirst) along.a = -1.0 * along.a;
        return MakeSharedResultSegment(sphereFirst ? from : to, sphereFirst ? to : from, along.a, along.aa, along.n, gX);
    } else {
        bool apart;
        if constexpr (kType == gt::kLine3D) {
            apart = sphere_ends_3d::OnLine(sphere.radius, c, from, to, &along);
        } else if constexpr (kType == gt::kPlane3D) {
            apart = sphere_ends_3d::OnPlane<AtMostByBounds>(sphere.radius, c, from, to, &along);
        } else {
            to = NearestOf<kType>(X, c);
            apart = sphere_ends_3d::ToNearest(sphere.radius, c, from, to, &along);
        }
        // A tail of its own for ends that meet and for ends apart.
        if (!apart) return MakeSharedResultSegment<EndsKnown::kMeeting>(to, to, along.a, along.aa, along.n, gX);
        if (!sphereFirst) along.a = -1.0 * along.a;
        return MakeSharedResultSegment<EndsKnown::kApart>(sphereFirst ? from : to, sphereFirst ? to : from, along.a,
                                                          along.aa, along.n, gX);
    }
}

// SphereResult for a linked sphere or partner, or a partner's rotation the
// global pose repairs.
[[gnu::noinline]] RtSharedPtr<CSegment3D> LinkedSphereResult(const CSphere3D& sphere, const CPrimitive3D& X,
                                                             uint32_t type, bool sphereFirst) {
    Vec3 c;
    if (RootPoseAsGiven(X) && RelativePosition3D(sphere, X, c))
        return SphereResultAt<0>(sphere, X, type, sphereFirst, c, X.localPose);
    const Frame3x4 gS = sphere.GetGlobalPose(), gX = X.GetGlobalPose();
    return SphereResultAt<0>(sphere, X, type, sphereFirst, RotateTransposed(gX.R, gS.t - gX.t), gX);
}

// The sphere's result against X, posed globally: from the sphere to X, or
// the other way round when the sphere is the partner. Its points need only
// its centre in X's frame (for two roots as Distance finds it).
template <uint32_t kType>
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> SphereResult(const CSphere3D& sphere, const CPrimitive3D& X,
                                                                    uint32_t type, bool sphereFirst) {
    // Two unlinked roots: RelativePosition3D's translation without its locks
    // (both links in one test).
    const bool roots =
        (reinterpret_cast<uintptr_t>(sphere.parentLink.Block()) | reinterpret_cast<uintptr_t>(X.parentLink.Block())) == 0;
    if (roots && RotationNeedsNoRepair(X.localPose.R))
        return SphereResultAt<kType>(sphere, X, type, sphereFirst,
                                     RotateTransposed(X.localPose.R, sphere.localPose.t - X.localPose.t),
                                     X.localPose);
    return LinkedSphereResult(sphere, X, type, sphereFirst);
}

// SphereResult against a partner with ends of its own here, in the given
// order: a function of its own, whose registers hold the ends and the
// direction throughout.
template <uint32_t kType, bool sphereFirst>
[[gnu::noinline, gnu::flatten]] RtSharedPtr<CSegment3D> SphereResultOn(const CSphere3D& sphere, const CGeometry3D& X) {
    return SphereResult<kType>(sphere, AsPrimitive(X), kType, sphereFirst);
}

// SphereResult for a partner without ends of its own here, either order.
[[gnu::noinline]] RtSharedPtr<CSegment3D> SphereResultOnAny(const CSphere3D& sphere, const CPrimitive3D& X, uint32_t type,
                                                            bool sphereFirst) {
    return SphereResult<0>(sphere, X, type, sphereFirst);
}

template <uint32_t kType>
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> SphereResultIn(const CSphere3D& sphere, const CPrimitive3D& X,
                                                                      bool sphereFirst) {
    return sphereFirst ? SphereResultOn<kType, true>(sphere, X) : SphereResultOn<kType, false>(sphere, X);
}

// SphereResult for X of type code `type`, either order: a call to the
// pair's own function, so that the caller keeps a small frame.
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> SphereResultOfType(const CSphere3D& sphere, const CPrimitive3D& X,
                                                                          uint32_t type, bool sphereFirst) {
    switch (type) {
        case gt::kLine3D: return SphereResultIn<gt::kLine3D>(sphere, X, sphereFirst);
        case gt::kPlane3D: return SphereResultIn<gt::kPlane3D>(sphere, X, sphereFirst);
        case gt::kSegment3D: return SphereResultIn<gt::kSegment3D>(sphere, X, sphereFirst);
        case gt::kCircle3D: return SphereResultIn<gt::kCircle3D>(sphere, X, sphereFirst);
        case gt::kTriangle3D: return SphereResultIn<gt::kTriangle3D>(sphere, X, sphereFirst);
        case gt::kDisc3D: return SphereResultIn<gt::kDisc3D>(sphere, X, sphereFirst);
        case gt::kRectangle3D: return SphereResultIn<gt::kRectangle3D>(sphere, X, sphereFirst);
        case gt::kBox3D: return SphereResultIn<gt::kBox3D>(sphere, X, sphereFirst);
        case gt::kCylinder3D: return SphereResultIn<gt::kCylinder3D>(sphere, X, sphereFirst);
        // Two spheres: the one asked is the first.
        case gt::kSphere3D: return SphereResultOn<gt::kSphere3D, true>(sphere, X);
        default: return SphereResultOnAny(sphere, X, type, sphereFirst);
    }
}

// The sphere's result against a partner of a code 0x3k0m without a
// function of its own: the general way.
RtSharedPtr<CSegment3D> SphereResultOfOther(const CSphere3D& sphere, const CGeometry3D& other) {
    return sphere.CPrimitive3D::DistanceResult(other);
}

// The sphere's result functions, sphere first or last, by a dense index of
// the partner's code 0x3k0m (k, m < 4), 4k + m. A code without one: the
// sphere first, the general way (so that its caller tests nothing more);
// the sphere last, null (and for a sphere: the one asked is the first).
using SphereResultFunction = RtSharedPtr<CSegment3D> (*)(const CSphere3D&, const CGeometry3D&);
template <bool kFirst>
inline constexpr SphereResultFunction kNone = kFirst ? &SphereResultOfOther : nullptr;
template <bool kFirst>
inline constexpr SphereResultFunction kSphereResults[16] = {
    kNone<kFirst>, kNone<kFirst>, kNone<kFirst>, kNone<kFirst>,
    &SphereResultOn<gt::kLine3D, kFirst>, &SphereResultOn<gt::kSegment3D, kFirst>,
    &SphereResultOn<gt::kCircle3D, kFirst>, kNone<kFirst>,
    &SphereResultOn<gt::kPlane3D, kFirst>, &SphereResultOn<gt::kTriangle3D, kFirst>,
    &SphereResultOn<gt::kDisc3D, kFirst>, &SphereResultOn<gt::kRectangle3D, kFirst>,
    &SphereResultOn<gt::kBox3D, kFirst>, &SphereResultOn<gt::kCylinder3D, kFirst>,
    kNone<kFirst>, kFirst ? &SphereResultOn<gt::kSphere3D, true> : nullptr,
};
static_assert(gt::kLine3D == 0x3100 && gt::kSegment3D == 0x3101 && gt::kCircle3D == 0x3102 && gt::kPlane3D == 0x3200 &&
              gt::kTriangle3D == 0x3201 && gt::kDisc3D == 0x3202 && gt::kRectangle3D == 0x3203 &&
              gt::kBox3D == 0x3300 && gt::kCylinder3D == 0x3301 && gt::kSphere3D == 0x3303);

// Whether a code has a slot in the tables above, and the slot of one that
// has (its bits 2 to 7 clear: k lands on bits 2 and 3 of code >> 6, m on
// bits 0 and 1 of code, and the rest is masked off).
inline bool SphereResultSlotted(uint32_t code) { return (code & 0xFCFCu) == 0x3000u; }
inline uint32_t SphereResultSlot(uint32_t code) { return ((code >> 6) | code) & 0xFu; }

// The sphere's result function against a partner's code, or null.
template <bool kFirst>
inline SphereResultFunction SphereResultFor(uint32_t code) {
    if (!SphereResultSlotted(code)) return nullptr;
    return kSphereResults<kFirst>[SphereResultSlot(code)];
}

// The sphere's result length against B (the sphere's centre c in B's
// frame), without the segment.
double SphereLength(const CSphere3D& sphere, const CGeometry3D& B, uint32_t type, const Vec3& c) {
    Vec3 from, to;
    SphereEnds(sphere, B, type, c, from, to);
    const Vec3 g = to - from;
    const double length = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    return std::isinf(length) ? kNoValueMarker : length;
}

// The distance routine of the pair (X, Y), `routine(x, y, pose of x in y's
// frame)`, for (A, B) in either order; false for other pairs and where the
// routine leaves the answer to the result (negative, infinite or NaN).
template <class X, uint32_t x, class Y, uint32_t y, class Routine>
bool OwnDistance(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Routine routine, double& out) {
    const uint32_t ta = A.GetTypeId(), tb = B.GetTypeId();
    double length;
    if (ta == x && tb == y) {
        length = routine(As<X>(A), As<Y>(B), P);
    } else if (ta == y && tb == x) {
        Frame3x4 Q = P;
        InvertFrame(Q);
        length = routine(As<X>(B), As<Y>(A), Q);
    } else {
        return false;
    }
    if (!(length >= 0.0) || std::isinf(length)) return false;
    out = length;
    return true;
}

// The pairs RawPoints serves: a cylinder against a cylinder or a triangle,
// a triangle against a cylinder (for callers that pass no call otherwise).
inline bool HasRawPoints(uint32_t ta, uint32_t tb) {
    return ta == gt::kCylinder3D ? tb == gt::kCylinder3D || tb == gt::kTriangle3D
                                 : ta == gt::kTriangle3D && tb == gt::kCylinder3D;
}

// The pairs whose result's ends are worked out on raw points (from on A,
// to on B, in B's frame); false for other pairs and where the searches
// decide.
bool RawPoints(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    // (The codes read from their fields, as GetTypeId answers them.)
    const uint32_t ta = A.typeId, tb = B.typeId;
    if (ta == gt::kCylinder3D && tb == gt::kCylinder3D)
        return CylinderCylinderResult(As<CCylinder3D>(A), As<CCylinder3D>(B), P, from, to);
    if (ta == gt::kTriangle3D && tb == gt::kCylinder3D)
        return TriangleCylinderResult(As<CTriangle3D>(A), As<CCylinder3D>(B), P, from, to);
    if (ta != gt::kCylinder3D || tb != gt::kTriangle3D) return false;
    // In the cylinder's frame, moved once.
    Frame3x4 Q = P;
    InvertFrame(Q);
    if (!TriangleCylinderResult(As<CTriangle3D>(B), As<CCylinder3D>(A), Q, to, from)) return false;
    TransformPoint(P, from);
    TransformPoint(P, to);
    return true;
}

// The pairs with a routine of their own; false when (A, B) has none.
bool DirectResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, CSegment3D& out) {
    const uint32_t b = B.GetTypeId(), ta = A.GetTypeId();
    // Every piece but a point, a plane or a sphere meets a cylinder through
    // its axis segment and caps (a circle, not convex, also by a search).
    Vec3 from, to;
    if (RawPoints(A, B, P, from, to)) {
        out = CSegment3D(from, to);
        return true;
    }
    // A pair ChainEnds serves: the segment from its ends (asked in the
    // pair's own case below, so that other pairs pay no test; not where the
    // pair's routine builds only that segment).
    const auto chained = [&] {
        if (!ChainEnds(A, B, P, from, to)) return false;
        out = CSegment3D(from, to);
        return true;
    };
    if (b == gt::kCylinder3D && ta != gt::kPoint3D && ta != gt::kPlane3D && ta != gt::kSphere3D) {
        if (HasChainEnds(ta, b) && chained()) return true;
        out = ta == gt::kCircle3D ? CircleCylinderDistanceResult(As<CCircle3D>(A), As<CCylinder3D>(B), P)
                                  : CylinderDistanceResult(A, As<CCylinder3D>(B), P);
        return true;
    }
    switch (ta) {
        case gt::kPoint3D:
            if (!B.IsElementary() || b == gt::kPointList3D) return false;
            out = CPoint3D::PairDistanceResult(B, P);
            return true;
        case gt::kLine3D:
            switch (b) {
                case gt::kPoint3D: out = LinePointDistanceResult(P); return true;
                case gt::kLine3D: out = LineLineDistanceResult(P); return true;
                case gt::kSegment3D: out = LineSegmentDistanceResult(As<CSegment3D>(B), P); return true;
                case gt::kCircle3D: out = LineCircleDistanceResult(As<CCircle3D>(B), P); return true;
                case gt::kPlane3D: out = LinePlaneDistanceResult(P); return true;
                case gt::kDisc3D: out = LineDiscDistanceResult(As<CDisc3D>(B), P); return true;
                case gt::kBox3D: out = LineBoxDistanceResult(As<CBox3D>(B), P); return true;
                case gt::kTriangle3D:
                    if (!chained()) out = LineTriangleDistanceResult(As<CLine3D>(A), As<CTriangle3D>(B), P);
                    return true;
                case gt::kRectangle3D:
                    if (!chained()) out = LineRectangleDistanceResult(As<CLine3D>(A), As<CRectangle3D>(B), P);
                    return true;
                default: return false;
            }
        case gt::kSegment3D: {
            const CSegment3D& a = As<CSegment3D>(A);
            switch (b) {
                case gt::kPoint3D: out = SegmentPointDistanceResult(a, P); return true;
                case gt::kSegment3D: out = SegmentSegmentDistanceResult(a, As<CSegment3D>(B), P); return true;
                case gt::kCircle3D: out = SegmentCircleDistanceResult(a, As<CCircle3D>(B), P); return true;
                case gt::kPlane3D: out = SegmentPlaneDistanceResult(a, P); return true;
                case gt::kDisc3D: out = SegmentDiscDistanceResult(a, As<CDisc3D>(B), P); return true;
                case gt::kBox3D:
                    if (!chained()) out = SegmentBoxDistanceResult(a, As<CBox3D>(B), P);
                    return true;
                case gt::kTriangle3D:
                    if (!chained()) out = SegmentTriangleDistanceResult(a, As<CTriangle3D>(B), P);
                    return true;
                case gt::kRectangle3D:
                    if (!chained()) out = SegmentRectangleDistanceResult(a, As<CRectangle3D>(B), P);
                    return true;
                default: return false;
            }
        }
        case gt::kCircle3D:
            switch (b) {
                case gt::kCircle3D: out = CircleCircleDistanceResult(As<CCircle3D>(A), As<CCircle3D>(B), P); return true;
                case gt::kDisc3D: out = CircleDiscDistanceResult(As<CCircle3D>(A), As<CDisc3D>(B), P); return true;
                case gt::kTriangle3D:
                    if (!chained()) out = CircleTriangleDistanceResult(As<CCircle3D>(A), As<CTriangle3D>(B), P);
                    return true;
                case gt::kRectangle3D:
                    if (!chained()) out = CircleRectangleDistanceResult(As<CCircle3D>(A), As<CRectangle3D>(B), P);
                    return true;
                case gt::kBox3D: out = CircleBoxDistanceResult(As<CCircle3D>(A), As<CBox3D>(B), P); return true;
                case gt::kPoint3D: out = CirclePointDistanceResult(As<CCircle3D>(A), P); return true;
                case gt::kPlane3D: out = CirclePlaneDistanceResult(As<CCircle3D>(A), P); return true;
                default: return false;
            }
        case gt::kPlane3D:
            switch (b) {
                case gt::kPoint3D: out = PlanePointDistanceResult(P); return true;
                case gt::kSegment3D: out = PlaneSegmentDistanceResult(As<CSegment3D>(B), P); return true;
                case gt::kDisc3D: out = PlaneDiscDistanceResult(As<CDisc3D>(B), P); return true;
                case gt::kBox3D: out = PlaneBoxDistanceResult(As<CBox3D>(B), P); return true;
                case gt::kPlane3D: out = PlanePlaneDistanceResult(P); return true;
                default: return false;
            }
        case gt::kTriangle3D: {
            const CTriangle3D& a = As<CTriangle3D>(A);
            switch (b) {
                case gt::kTriangle3D: out = TriangleTriangleDistanceResult(a, As<CTriangle3D>(B), P); return true;
                case gt::kRectangle3D:
                    if (!chained()) out = TriangleRectangleDistanceResult(a, As<CRectangle3D>(B), P);
                    return true;
                case gt::kBox3D: out = TriangleBoxDistanceResult(a, As<CBox3D>(B), P); return true;
                case gt::kPlane3D: out = TrianglePlaneDistanceResult(a, P); return true;
                default: return false;
            }
        }
        case gt::kRectangle3D: {
            const CRectangle3D& a = As<CRectangle3D>(A);
            switch (b) {
                case gt::kTriangle3D:
                    if (!chained())
                        out = MirroredDistanceResult(P, [&](const Frame3x4& Q) {
                            return TriangleRectangleDistanceResult(As<CTriangle3D>(B), a, Q);
                        });
                    return true;
                case gt::kRectangle3D:
                    if (!chained()) out = RectangleRectangleDistanceResult(a, As<CRectangle3D>(B), P);
                    return true;
                case gt::kBox3D:
                    if (!chained()) out = RectangleBoxDistanceResult(a, As<CBox3D>(B), P);
                    return true;
                case gt::kPlane3D: out = RectanglePlaneDistanceResult(a, P); return true;
                default: return false;
            }
        }
        case gt::kCylinder3D:
            // HasChainEnds for a cylinder first, the plane apart: its terms
            // for the cylinder, so that the table's row folds away.
            static_assert(kMoreChainRows[ChainSlot(gt::kCylinder3D)] ==
                          (1u << ChainSlot(gt::kPlane3D) | 1u << ChainSlot(gt::kLine3D) |
                           1u << ChainSlot(gt::kCircle3D)));
            if (b != gt::kPlane3D)
                return (HasCylinderChainEnds(ta, b) || HasRectangleCylinderChainEnds(ta, b) || b == gt::kLine3D ||
                        b == gt::kCircle3D) &&
                       chained();
            out = CylinderPlaneDistanceResult(As<CCylinder3D>(A), P);
            return true;
        case gt::kDisc3D:
            if (b == gt::kDisc3D) {
                // Its chain on plain numbers, the one segment built here.
                const segment_state::Posed r = DiscDiscPosed(As<CDisc3D>(A), As<CDisc3D>(B), P);
                out = CSegment3D(r.length, r.pose);
                return true;
            }
            if (b == gt::kTriangle3D) {
                if (!chained()) out = DiscTriangleDistanceResult(As<CDisc3D>(A), As<CTriangle3D>(B), P);
                return true;
            }
            if (b == gt::kRectangle3D) {
                if (!chained()) out = DiscRectangleDistanceResult(As<CDisc3D>(A), As<CRectangle3D>(B), P);
                return true;
            }
            if (b == gt::kBox3D) {
                out = DiscBoxPairResult(A, B, P);
                return true;
            }
            if (b != gt::kPlane3D) return false;
            out = DiscPlaneDistanceResult(As<CDisc3D>(A), P);
            return true;
        case gt::kBox3D:
            if (b == gt::kDisc3D) {
                out = DiscBoxPairResult(A, B, P);
                return true;
            }
            if (b != gt::kBox3D) return false;
            out = BoxBoxDistanceResult(As<CBox3D>(A), As<CBox3D>(B), P);
            return true;
        case gt::kSphere3D: {
            const CSphere3D& s = As<CSphere3D>(A);
            switch (b) {
                case gt::kLine3D: out = SphereLineDistanceResult(s, P); return true;
                case gt::kPlane3D: out = SpherePlaneDistanceResult(s, P); return true;
                default:
                    // The centre's result reaches every shape the point knows.
                    if (!B.IsElementary() || b == gt::kPointList3D) return false;
                    out = SphereDistanceResult(s, B, P);
                    return true;
            }
        }
        default: return false;
    }
}

}  // namespace pair_dispatch_3d_detail
}  // namespace

// ---- the pair routines of the flat pieces

namespace pd3d = pair_dispatch_3d_detail;
using pd3d::As;

CSegment3D LineTriangleDistanceResult(const CLine3D& A, const CTriangle3D& B, const Frame3x4& P) {
    return pd3d::LinearPolygonResult(A, B, P);
}
CSegment3D LineRectangleDistanceResult(const CLine3D& A, const CRectangle3D& B, const Frame3x4& P) {
    return pd3d::LinearPolygonResult(A, B, P);
}
CSegment3D SegmentTriangleDistanceResult(const CSegment3D& A, const CTriangle3D& B, const Frame3x4& P) {
    return pd3d::LinearPolygonResult(A, B, P);
}
CSegment3D SegmentRectangleDistanceResult(const CSegment3D& A, const CRectangle3D& B, const Frame3x4& P) {
    return pd3d::LinearPolygonResult(A, B, P);
}
CSegment3D CircleTriangleDistanceResult(const CCircle3D& A, const CTriangle3D& B, const Frame3x4& P) {
    return pd3d::CirclePolygonResult(A, B, P);
}
CSegment3D CircleRectangleDistanceResult(const CCircle3D& A, const CRectangle3D& B, const Frame3x4& P) {
    return pd3d::CirclePolygonResult(A, B, P);
}
CSegment3D DiscTriangleDistanceResult(const CDisc3D& A, const CTriangle3D& B, const Frame3x4& P) {
    return pd3d::DiscPolygonResult(A, B, P);
}
CSegment3D DiscRectangleDistanceResult(const CDisc3D& A, const CRectangle3D& B, const Frame3x4& P) {
    return pd3d::DiscPolygonResult(A, B, P);
}
CSegment3D CircleRectangleDistanceResult(const CCircle3D& A, const CRectangle3D& B, const Frame3x4& P, double beat) {
    return pd3d::CirclePolygonResult(A, B, P, nullptr, beat);
}
CSegment3D DiscRectangleDistanceResult(const CDisc3D& A, const CRectangle3D& B, const Frame3x4& P, double beat) {
    return pd3d::DiscPolygonResult(A, B, P, beat);
}
CSegment3D CircleBoxDistanceResult(const CCircle3D& A, const CBox3D& B, const Frame3x4& P) {
    const Vec3 inner = pd3d::Mapped(P, {A.radius, 0.0, 0.0});
    if (PointInBox3D(B, Frame3x4{kIdentityRotation, inner})) return CSegment3D(inner, inner);
    return CircleBoxFacesResult(A, B, P);
}
double CircleBoxDistance(const CCircle3D& A, const CBox3D& B, const Frame3x4& P) {
    const Vec3 inner = pd3d::Mapped(P, {A.radius, 0.0, 0.0});
    // CSegment3D(inner, inner)'s length: 0, or NaN for an end not finite.
    if (PointInBox3D(B, Frame3x4{kIdentityRotation, inner})) return segment_state::EndsOf(inner, inner).length;
    return CircleBoxFacesLength(A, B, P);
}
CSegment3D DiscBoxDistanceResult(const CDisc3D& A, const CBox3D& B, const Frame3x4& P) {
    return pd3d::RoundBoxResult(A, B, P, P.t);
}
CSegment3D TriangleRectangleDistanceResult(const CTriangle3D& A, const CRectangle3D& B, const Frame3x4& P) {
    return pd3d::ConvexEdgesResult(A, B, P);
}
CSegment3D TriangleTriangleDistanceResult(const CTriangle3D& A, const CTriangle3D& B, const Frame3x4& P) {
    return pd3d::ConvexEdgesResult(A, B, P);
}
CSegment3D TriangleBoxDistanceResult(const CTriangle3D& A, const CBox3D& B, const Frame3x4& P) {
    Vec3 from, to;
    if (TriangleBoxEnds(A, B, P, from, to)) return CSegment3D(from, to);
    return pd3d::ConvexEdgesResult(A, B, P);
}
CSegment3D RectangleRectangleDistanceResult(const CRectangle3D& A, const CRectangle3D& B, const Frame3x4& P) {
    return pd3d::ConvexEdgesResult(A, B, P);
}
CSegment3D RectangleBoxDistanceResult(const CRectangle3D& A, const CBox3D& B, const Frame3x4& P) {
    return RectangleBoxEdgesResult(A, B, P);
}
CSegment3D ConvexEdgesDistanceResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    return pd3d::ConvexEdgesResult(A, B, P);
}
CSegment3D TrianglePlaneDistanceResult(const CTriangle3D& A, const Frame3x4& P) {
    Vec3 from, to;
    PolygonPlaneEnds(A, P, from, to);
    return CSegment3D(from, to);
}
CSegment3D RectanglePlaneDistanceResult(const CRectangle3D& A, const Frame3x4& P) {
    Vec3 from, to;
    PolygonPlaneEnds(A, P, from, to);
    return CSegment3D(from, to);
}
CSegment3D PlanePlaneDistanceResult(const Frame3x4& P) { return pd3d::PlanePlaneResult(P); }
CSegment3D CylinderPlaneDistanceResult(const CCylinder3D& A, const Frame3x4& P) { return pd3d::CylinderPlaneResult(A, P); }

CSegment3D PairDistanceResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    // A partner no table knows keeps the default: the zero-length segment at
    // its own origin.
    if (B.IsElementary() && B.GetTypeId() != geometry_type::kPointList3D && !IsTabledTypeCode3D(B.GetTypeId()))
        return CSegment3D();
    Vec3 from, to;
    // (Asked only of the pairs it serves: the others pass no call.)
    if (HasRawPairEnds(A.GetTypeId(), B.GetTypeId()) && RawPairEnds(A, B, P, from, to)) return CSegment3D(from, to);
    CSegment3D out;
    if (pd3d::DirectResult(A, B, P, out)) return out;
    if (B.IsElementary() && B.GetTypeId() != geometry_type::kPointList3D) {
        bool known = false;
        out = MirroredDistanceResult(P, [&](const Frame3x4& Q) {
            CSegment3D r;
            known = pd3d::DirectResult(AsPrimitive(B), A, Q, r);
            return r;
        });
        if (known) return out;
    }
    return MakeNoResultSegment3D();
}

namespace {
namespace pair_dispatch_3d_detail {

// PairDistance's last steps: the circle-box, chain-ends and posed pairs
// without a segment, else the result's length. Out of line: the pairs
// before keep a small frame.
[[gnu::noinline]] double GeneralDistance(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    const uint32_t ta = A.GetTypeId(), tb = B.GetTypeId();
    double length;
    if (ta == gt::kCircle3D && tb == gt::kBox3D) {
        length = CircleBoxDistance(As<CCircle3D>(A), As<CBox3D>(B), P);
    } else if (Vec3 from, to; HasChainEnds(ta, tb) && ChainEnds(A, B, P, from, to)) {
        // The length CSegment3D(from, to) takes.
        const Vec3 d = to - from;
        length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    } else if (!(PosedPairs(A.typeId, B.typeId) && PairPosedLength(A, B, P, length))) {
        // (The posed pairs' lengths come without their segments; the codes
        // read again, none kept across the call for the pairs before.)
        length = PairDistanceResult(A, B, P).length;
    }
    return std::isinf(length) ? kNoValueMarker : length;
}

}  // namespace pair_dispatch_3d_detail
}  // namespace

double PairDistance(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    namespace gt = geometry_type;
    const uint32_t ta = A.GetTypeId(), tb = B.GetTypeId();
    if (!IsTabledTypeCode3D(tb)) return kNoValueMarker;
    // The pairs whose result is a sphere's against a piece the point knows:
    // the result's length without building it (for a sphere B in its own
    // frame).
    if (ta == gt::kSphere3D && pd3d::SphereAgainst(tb) && B.IsElementary())
        return pd3d::SphereLength(As<CSphere3D>(A), B, tb, P.t);
    if (tb == gt::kSphere3D && pd3d::SphereAgainst(ta) && ta != gt::kSphere3D) {
        // The sphere's centre in A's frame: InvertFrame's translation, without
        // the frame's copy and the call.
        const Vec3 t = RotateTransposed(P.R, P.t);
        return pd3d::SphereLength(As<CSphere3D>(B), A, ta, Vec3{-t.x, -t.y, -t.z});
    }
    double length;
    if (pd3d::OwnDistance<CBox3D, gt::kBox3D, CCylinder3D, gt::kCylinder3D>(A, B, P, BoxCylinderDistance, length) ||
        pd3d::OwnDistance<CCylinder3D, gt::kCylinder3D, CCylinder3D, gt::kCylinder3D>(A, B, P, CylinderCylinderDistance,
                                                                                  length) ||
        pd3d::OwnDistance<CDisc3D, gt::kDisc3D, CDisc3D, gt::kDisc3D>(A, B, P, DiscDiscDistance, length) ||
        pd3d::OwnDistance<CDisc3D, gt::kDisc3D, CBox3D, gt::kBox3D>(A, B, P, DiscBoxDistance, length) ||
        pd3d::OwnDistance<CTriangle3D, gt::kTriangle3D, CCylinder3D, gt::kCylinder3D>(A, B, P,
                                                                                  TriangleCylinderDistance, length))
        return length;
    if (ta == gt::kBox3D && tb == gt::kBox3D) {
        const double length = BoxBoxDistance(As<CBox3D>(A), As<CBox3D>(B), P);
        return std::isinf(length) ? kNoValueMarker : length;
    }
    if ((ta == gt::kTriangle3D && tb == gt::kBox3D) || (ta == gt::kBox3D && tb == gt::kTriangle3D)) {
        // A pose not finite leaves the answer to the result; an infinite
        // distance is no value, as the box pair's.
        double d = -1.0;
        if (FiniteFrame3D(P)) {
            if (ta == gt::kTriangle3D) {
                d = BoxTriangleDistance(As<CBox3D>(B), As<CTriangle3D>(A), P);
            } else {
                Frame3x4 Q = P;
                InvertFrame(Q);
                d = BoxTriangleDistance(As<CBox3D>(A), As<CTriangle3D>(B), Q);
            }
        }
        if (std::isinf(d)) return kNoValueMarker;
        if (d >= 0.0) return d;
    }
    if (ta == gt::kCircle3D && tb == gt::kCylinder3D) {
        const double length = CircleCylinderDistance(As<CCircle3D>(A), As<CCylinder3D>(B), P);
        return std::isinf(length) ? kNoValueMarker : length;
    }
    return pd3d::GeneralDistance(A, B, P);
}

// ---- the entity slots

bool CGeometry3D::Contains(const CGeometry3D&) const { return true; }
bool CGeometry3D::IsInside(const CGeometry3D&) const { return true; }
bool CGeometry3D::Intersects(const CGeometry3D&) const { return true; }
double CGeometry3D::Distance(const CGeometry3D&) const { return kNoValueMarker; }
RtSharedPtr<CSegment3D> CGeometry3D::DistanceResult(const CGeometry3D&) const { return {}; }

bool CPrimitive3D::Contains(const CGeometry3D& other) const {
    if (!other.IsElementary()) return other.IsInside(*this);
    if (other.GetTypeId() == geometry_type::kPointList3D) return true;
    Frame3x4 P;
    RelativePose3D(AsPrimitive(other), P, this);
    return PairInside(AsPrimitive(other), *this, P);
}

bool CPrimitive3D::IsInside(const CGeometry3D& other) const {
    if (!other.IsElementary()) return other.Contains(*this);
    if (other.GetTypeId() == geometry_type::kPointList3D) return true;
    Frame3x4 P;
    RelativePose3D(*this, P, &AsPrimitive(other));
    return PairInside(*this, other, P);
}

bool CPrimitive3D::Intersects(const CGeometry3D& other) const {
    if (!other.IsElementary()) return other.Intersects(*this);
    if (other.GetTypeId() == geometry_type::kPointList3D) return true;
    Frame3x4 P;
    RelativePose3D(*this, P, &AsPrimitive(other));
    return PairIntersects(*this, other, P);
}

double CPrimitive3D::Distance(const CGeometry3D& other) const {
    if (!other.IsElementary()) return other.Distance(*this);
    // A partner that is no posed primitive (the point list) has no pose.
    const uint32_t tb = other.GetTypeId();
    if (tb == geometry_type::kPointList3D) return kNoValueMarker;
    // A sphere against a piece the point knows needs only its centre there.
    if (GetTypeId() == geometry_type::kSphere3D && IsTabledTypeCode3D(tb) && pd3d::SphereAgainst(tb)) {
        Vec3 c;
        if (RelativePosition3D(*this, AsPrimitive(other), c))
            return pd3d::SphereLength(static_cast<const CSphere3D&>(static_cast<const CGeometry3D&>(*this)), other, tb, c);
    }
    Frame3x4 P;
    RelativePose3D(*this, P, &AsPrimitive(other));
    // A piece against a sphere as PairDistance answers it, without its call
    // and its tests of the other pairs.
    if (tb == geometry_type::kSphere3D) {
        const uint32_t ta = GetTypeId();
        if (pd3d::SphereAgainst(ta) && ta != geometry_type::kSphere3D) {
            const Vec3 t = RotateTransposed(P.R, P.t);
            return pd3d::SphereLength(pd3d::As<CSphere3D>(other), *this, ta, Vec3{-t.x, -t.y, -t.z});
        }
    }
    return PairDistance(*this, other, P);
}

namespace {
namespace pair_dispatch_3d_detail {

// The sum of a box's sizes or of a cylinder's radius and height; NaN for a
// negative one (the bounds take them as given).
double Span(const CPrimitive3D& X) {
    if (X.GetTypeId() == gt::kBox3D) {
        const CBox3D& b = As<CBox3D>(X);
        return b.sizeX >= 0.0 && b.sizeY >= 0.0 && b.sizeZ >= 0.0 ? b.sizeX + b.sizeY + b.sizeZ : NAN;
    }
    const CCylinder3D& c = As<CCylinder3D>(X);
    return c.radius >= 0.0 && c.height >= 0.0 ? c.radius + c.height : NAN;
}

// Whether d, above beat and maybe a bound of the pair routines (P the pose
// of A in B's frame), may stand for their distance: the bounds hold for a
// rotation (columns orthonormal within 1e-9) and finite values, and d lies
// above beat by far more than the routines' roundings and tolerances (up to
// 1e-6 on a disc's rim) on values of the pair's size.
[[gnu::noinline]] bool ClearAbove(double d, double beat, const CPrimitive3D& A, const CPrimitive3D& B,
                                  const Frame3x4& P) {
    if (!ColumnsOrthonormalWithin(P.R, 1e-9)) return false;
    const double size = std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + Span(A) + Span(B);
    return d - beat > 1e-5 * (1.0 + size);
}

// A lower bound of the distance of A from B, a box or a cylinder each (P
// the pose of A in B's frame): A's bounding sphere about its origin against
// B's box in its own frame. Below zero where it tells nothing (NaN among
// them).
double SphereBoxBound(const CPrimitive3D& A, const CPrimitive3D& B, const Frame3x4& P) {
    double h[3], rA;
    if (B.GetTypeId() == gt::kBox3D) {
        const CBox3D& b = As<CBox3D>(B);
        h[0] = 0.5 * b.sizeX, h[1] = 0.5 * b.sizeY, h[2] = 0.5 * b.sizeZ;
    } else {
        const CCylinder3D& c = As<CCylinder3D>(B);
        h[0] = h[1] = c.radius, h[2] = 0.5 * c.height;
    }
    if (A.GetTypeId() == gt::kBox3D) {
        const CBox3D& a = As<CBox3D>(A);
        rA = 0.5 * std::sqrt(a.sizeX * a.sizeX + a.sizeY * a.sizeY + a.sizeZ * a.sizeZ);
    } else {
        const CCylinder3D& c = As<CCylinder3D>(A);
        rA = std::sqrt(c.radius * c.radius + 0.25 * c.height * c.height);
    }
    const double t[3] = {P.t.x, P.t.y, P.t.z};
    double g2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double g = std::fabs(t[k]) - h[k];
        g2 += g > 0.0 ? g * g : 0.0;
    }
    return std::sqrt(g2) - rA;
}

}  // namespace pair_dispatch_3d_detail
}  // namespace

double DistanceBelow(const CGeometry3D& a, const CGeometry3D& b, double beat) {
    namespace gt = geometry_type;
    const uint32_t ta = a.typeId, tb = b.typeId;
    const bool boxes = ta == gt::kBox3D && tb == gt::kBox3D;
    const bool boxCylinder = (ta == gt::kBox3D && tb == gt::kCylinder3D) || (ta == gt::kCylinder3D && tb == gt::kBox3D);
    const bool cylinders = ta == gt::kCylinder3D && tb == gt::kCylinder3D;
    if (ta == gt::kSphere3D && (tb == gt::kBox3D || tb == gt::kCylinder3D || tb == gt::kSphere3D)) {
        // Distance's sphere path without its slot and tests: measured in
        // full, as cheap as a bound.
        const CPrimitive3D &A = AsPrimitive(a), &B = AsPrimitive(b);
        Vec3 c;
        if (RelativePosition3D(A, B, c)) return pd3d::SphereLength(As<CSphere3D>(A), B, tb, c);
        return a.Distance(b);
    }
    if (!boxes && !boxCylinder && !cylinders) return a.Distance(b);
    // Distance's own path for these pairs (PairDistance on the relative
    // pose), each routine left short once its bound passes the cut; an
    // answer above the cut that does not clear beat by the margin is asked
    // again in full.
    const CPrimitive3D &A = AsPrimitive(a), &B = AsPrimitive(b);
    Frame3x4 P;
    RelativePose3D(A, P, &B);
    const double cut = beat + 1e-5 * (1.0 + std::fabs(beat));
    // Most pairs that cannot beat the best are told by A's sphere alone.
    const double far = pd3d::SphereBoxBound(A, B, P);
    if (far > cut && pd3d::ClearAbove(far, beat, A, B, P)) return far;
    // Two cylinders: past the sphere, their own routine in full.
    if (cylinders) return PairDistance(A, B, P);
    if (boxes) {
        const CBox3D &x = As<CBox3D>(A), &y = As<CBox3D>(B);
        double length = BoxBoxDistanceBelow(x, y, P, cut);
        if (length > cut && !pd3d::ClearAbove(length, beat, A, B, P)) length = BoxBoxDistance(x, y, P);
        return std::isinf(length) ? kNoValueMarker : length;
    }
    double length;
    if (ta == gt::kBox3D) {
        length = BoxCylinderDistanceBelow(As<CBox3D>(A), As<CCylinder3D>(B), P, cut);
    } else {
        Frame3x4 Q = P;
        InvertFrame(Q);
        length = BoxCylinderDistanceBelow(As<CBox3D>(B), As<CCylinder3D>(A), Q, cut);
    }
    // (Where the routine leaves the answer to the result, PairDistance asks
    // it again and goes on.)
    if (!(length >= 0.0) || std::isinf(length) || (length > cut && !pd3d::ClearAbove(length, beat, A, B, P)))
        return PairDistance(A, B, P);
    return length;
}

// The pairs without a sphere's own result.
namespace {

// A pair's value segment of this length and pose (in B's frame) posed by
// B's global pose gB.
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> PosedByFrame(double length, const Frame3x4& pose,
                                                                  const Frame3x4& gB) {
    if (std::isinf(length)) return {};
    return MakeSharedResultSegmentPosed(length, pose, gB);
}

RtSharedPtr<CSegment3D> PosedByFrame(const CSegment3D& r, const Frame3x4& gB) {
    Frame3x4 pose = r.localPose;
    return PosedByFrame(r.length, pose, gB);
}

// The circle-box result as the general way builds it, without the pair's
// segment value: its length and pose (in the box's frame) moved by gB.
[[gnu::noinline]] RtSharedPtr<CSegment3D> CircleBoxResult(const CCircle3D& A, const CBox3D& B, const Frame3x4& P,
                                                          const Frame3x4& gB) {
    segment_state::Posed r;
    if (!CircleBoxPosed(A, B, P, r)) return {};
    return PosedByFrame(r.length, r.pose, gB);
}

// The disc-disc result from its pose and length, moved by gB.
[[gnu::noinline]] RtSharedPtr<CSegment3D> DiscDiscResult(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P,
                                                         const Frame3x4& gB) {
    segment_state::Posed r = DiscDiscPosed(A, B, P);
    return PosedByFrame(r.length, r.pose, gB);
}

// A posed pair's result from its length and pose, moved by gB, without
// its segments (else the pair's value posed by gB). Out of line: the
// general way keeps its code.
[[gnu::noinline]] RtSharedPtr<CSegment3D> PosedResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P,
                                                      const Frame3x4& gB) {
    segment_state::Posed r;
    if (PairPosed(A, B, P, r)) return PosedByFrame(r.length, r.pose, gB);
    return PosedByFrame(PairDistanceResult(A, B, P), gB);
}

// The general way's last steps (P: A in B's frame): the circle-box and
// disc-disc results, the pairs with chain ends and the posed pairs without
// their value segments, else the pair's value posed by gB. Out of line:
// the earlier ways keep a small frame.
[[gnu::noinline]] RtSharedPtr<CSegment3D> GeneralResult(const CPrimitive3D& A, const CGeometry3D& other,
                                                        const Frame3x4& P, const Frame3x4& gB) {
    const uint32_t ta = A.typeId, tb = other.typeId;
    if (ta == geometry_type::kCircle3D) {
        if (tb == geometry_type::kBox3D) return CircleBoxResult(pd3d::As<CCircle3D>(A), pd3d::As<CBox3D>(other), P, gB);
        // The circle against a circle or disc: posed, without the chain test.
        if (PosedPairs(ta, tb)) return PosedResult(A, other, P, gB);
    }
    // (Disc-disc before the chain test, which it would pass through whole.)
    if (ta == tb && ta == geometry_type::kDisc3D)
        return DiscDiscResult(pd3d::As<CDisc3D>(A), pd3d::As<CDisc3D>(other), P, gB);
    Vec3 from, to;
    if (HasChainEnds(ta, tb) && ChainEnds(A, other, P, from, to)) return MakeSharedResultSegment(from, to, gB);
    // (The codes read again: none kept across the call for the pairs before.)
    if (PosedPairs(A.typeId, other.typeId)) return PosedResult(A, other, P, gB);
    return PosedByFrame(PairDistanceResult(A, other, P), gB);
}

[[gnu::noinline]] RtSharedPtr<CSegment3D> OtherDistanceResult(const CPrimitive3D& A, const CGeometry3D& other) {
    if (!other.IsElementary()) {
        RtSharedPtr<CSegment3D> r = other.DistanceResult(A);
        if (r) r->Reverse();
        return r;
    }
    // (The codes read from their fields, as GetTypeId answers them.)
    const uint32_t tb = other.typeId;
    if (tb == geometry_type::kPointList3D) return {};
    const CPrimitive3D& B = AsPrimitive(other);
    // A root whose rotation needs no repair: its global pose is its local one.
    const auto global = [](const CPrimitive3D& X) { return pd3d::RootPoseAsGiven(X) ? X.localPose : X.GetGlobalPose(); };
    if (HasRawPairEnds(A.typeId, tb)) {
        // On raw points from the pose Distance takes; the one segment built here.
        Frame3x4 P;
        RelativePose3D(A, P, &B);
        Vec3 from, to;
        if (RawPairEnds(A, other, P, from, to)) {
            // (A root's own pose read in place.)
            if (pd3d::RootPoseAsGiven(B)) return MakeSharedResultSegmentInline(from, to, B.localPose);
            return MakeSharedResultSegment(from, to, B.GetGlobalPose());
        }
    }
    // Two roots whose rotations need no repair: their relative pose in lanes
    // (PreMultiplyFrameInverse's numbers), B's pose read in place.
    Frame3x4 P, own;
    const Frame3x4* placed = &own;
    if (pd3d::RootPoseAsGiven(A) && pd3d::RootPoseAsGiven(B)) {
        PreMultiplyFrameInverseByLanes(A.localPose, B.localPose, P);
        placed = &B.localPose;
    } else {
        P = global(A);
        own = global(B);
        PreMultiplyFrameInverse(P, own);
    }
    const Frame3x4& gB = *placed;
    const uint32_t ta = A.typeId;
    Vec3 from, to;
    // The plane pairs and line-line straight to the routine the chain ends
    // in (plane-box to its pose): the general way's tests on the way cost
    // these small pairs a tenth of a result.
    namespace gt = geometry_type;
    if (tb == gt::kPlane3D) {
        if ((ta | 2u) == gt::kRectangle3D) {
            PolygonPlaneEnds(A, P, from, to);
            return MakeSharedResultSegment(from, to, gB);
        }
        if (PlaneChainPairs(ta, tb) && PlaneChainEnds(A, other, P, from, to))
            return MakeSharedResultSegment(from, to, gB);
    } else if (ta == gt::kLine3D && tb == gt::kLine3D) {
        LineLinePoints3D(P, from, to);
        return MakeSharedResultSegment(from, to, gB);
    } else if (ta == gt::kPlane3D) {
        if (tb == gt::kBox3D) return PosedResult(A, other, P, gB);
        if ((tb | 1u) == gt::kSegment3D && PlaneChainEnds(A, other, P, from, to))
            return MakeSharedResultSegment(from, to, gB);
    }
    if (ta == geometry_type::kBox3D && tb == geometry_type::kBox3D) {
        // The box pair's points, the segment built once, posed globally.
        if (!BoxBoxPoints3D(As<CBox3D>(A), As<CBox3D>(other), P, from, to)) return {};
        return MakeSharedResultSegment(from, to, gB);
    }
    double d = -1.0;
    const bool discBox = pd3d::IsDiscBox(ta, tb);
    if (discBox && pd3d::DiscBoxPairEnds(A, other, P, from, to, d)) return MakeSharedResultSegment(from, to, gB);
    // (Asked only of the pairs it serves: the others pass no call.)
    if (pd3d::HasRawPoints(ta, tb) && pd3d::RawPoints(A, other, P, from, to)) {
        // Turned along its direction in world coordinates at once, as the
        // sphere results are: no product of frames on the way.
        const Vec3 along = to - from;
        const double aa = Dot(along, along);
        return MakeSharedResultSegment(from, to, along, aa, aa > 0.0 ? 1.0 / std::sqrt(aa) : 0.0, gB);
    }
    if (discBox) return PosedByFrame(pd3d::DiscBoxPairFaces(A, other, P, d), gB);
    return GeneralResult(A, other, P, gB);
}

// The circle-cylinder result as the general way finds it (the pose from the
// two global poses), on the pair's ends: the segment built once from them,
// without the pair's segment value and its product with the frame.
[[gnu::noinline]] RtSharedPtr<CSegment3D> CircleCylinderResult(const CCircle3D& A, const CCylinder3D& B) {
    const auto global = [](const CPrimitive3D& X) { return pd3d::RootPoseAsGiven(X) ? X.localPose : X.GetGlobalPose(); };
    const Frame3x4 gB = global(B);
    Frame3x4 P = global(A);
    PreMultiplyFrameInverse(P, gB);
    Vec3 from, to;
    CircleCylinderPoints(A, B, P, from, to);
    return MakeSharedResultSegment(from, to, gB);
}

}  // namespace

// A cylinder partner's result straight from the call; the rest as every
// primitive's (whose sphere pairs are a sphere partner's alone here).
RtSharedPtr<CSegment3D> CCircle3D::DistanceResult(const CGeometry3D& other) const {
    const uint32_t code = other.typeId;
    if (code == geometry_type::kCylinder3D) return CircleCylinderResult(*this, pd3d::As<CCylinder3D>(other));
    if (code == geometry_type::kSphere3D) return CPrimitive3D::DistanceResult(other);
    return OtherDistanceResult(*this, other);
}

// The partner's code read from its field: no entity answers GetTypeId
// otherwise, and the tabled codes are elementary ones.
RtSharedPtr<CSegment3D> CSphere3D::DistanceResult(const CGeometry3D& other) const {
    const uint32_t code = other.typeId;
    // Every slot of the sphere-first table holds a function.
    if (pd3d::SphereResultSlotted(code)) return pd3d::kSphereResults<true>[pd3d::SphereResultSlot(code)](*this, other);
    return CPrimitive3D::DistanceResult(other);
}

[[gnu::flatten]] RtSharedPtr<CSegment3D> CPrimitive3D::DistanceResult(const CGeometry3D& other) const {
    // A sphere partner's result by this piece's code, as the sphere's own.
    if (other.typeId == geometry_type::kSphere3D) {
        if (const pd3d::SphereResultFunction result = pd3d::SphereResultFor<false>(typeId))
            return result(pd3d::As<CSphere3D>(other), *this);
    }
    // The sphere pairs first, without the frame of the rest.
    if (other.IsElementary()) {
        const uint32_t ta = GetTypeId(), tb = other.GetTypeId();
        const bool sphereFirst = ta == geometry_type::kSphere3D && IsTabledTypeCode3D(tb) && pd3d::SphereAgainst(tb);
        if (sphereFirst || (tb == geometry_type::kSphere3D && IsTabledTypeCode3D(ta) && pd3d::SphereAgainst(ta))) {
            // One call site: the sphere's result inline here.
            const CPrimitive3D& sphere = sphereFirst ? *this : AsPrimitive(other);
            const CPrimitive3D& partner = sphereFirst ? AsPrimitive(other) : *this;
            return pd3d::SphereResultOfType(pd3d::As<CSphere3D>(sphere), partner, sphereFirst ? tb : ta, sphereFirst);
        }
    }
    return OtherDistanceResult(*this, other);
}

