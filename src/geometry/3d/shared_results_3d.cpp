#include "geometry/3d/shared_results_3d.h"

#include <algorithm>
#include <cmath>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/cylinder_cap_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/round_polygon_chain_3d.h"
#include "geometry/3d/sphere_ends_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace shared_results_3d_detail {

using edge_search::MostPromising;
using edge_search::NearestCandidate;
using edge_search::SkipAbove;

// A flat round A (circle, disc) lies in P's xy-plane, which bounds how near
// a piece can come; any other A gets no such bound.
struct RoundPlane {
    bool flat;
    Vec3 origin, normal;
};

RoundPlane RoundPlaneOf(const CPrimitive3D& A, const Frame3x4& P) {
    const uint32_t t = A.GetTypeId();
    return {t == geometry_type::kCircle3D || t == geometry_type::kDisc3D, P.t, Column(P.R, 2)};
}

// How far a piece with the given points stays from A's plane; 0 for an A
// that is not flat and round.
[[gnu::always_inline]] inline double PlaneBound(const RoundPlane& plane, const Vec3* q, int n) {
    if (!plane.flat) return 0.0;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < n; ++i) {
        const double h = Dot(q[i] - plane.origin, plane.normal);
        lo = std::fmin(lo, h), hi = std::fmax(hi, h);
    }
    return lo > 0.0 ? lo : (hi < 0.0 ? -hi : 0.0);
}
// An edge as CSegment3D::SetEndpoints would pose it, without the segment.
struct RawEdge {
    Vec3 start, end;
    Frame3x4 pose;
    double length;
};

RawEdge MakeRawEdge(const Vec3& start, const Vec3& end) {
    const Vec3 d = end - start;
    return {start, end, Frame3x4{RotationAlongDirection(d), 0.5 * start + 0.5 * end},
            std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)};
}

// The triangle's or rectangle's edges in order round it (the rectangle's in
// CRectangle3D::GetEdges' rim order); their number.
[[gnu::always_inline]] inline int PolygonEdges(const CTriangle3D& B, RawEdge* edges) {
    const Vec3* v = B.vertices;
    edges[0] = MakeRawEdge(v[0], v[1]), edges[1] = MakeRawEdge(v[1], v[2]), edges[2] = MakeRawEdge(v[2], v[0]);
    return 3;
}
[[gnu::always_inline]] inline int PolygonEdges(const CRectangle3D& B, RawEdge* edges) {
    Vec3 c[4];
    B.GetLocalCorners(c);
    edges[0] = MakeRawEdge(c[0], c[1]), edges[1] = MakeRawEdge(c[1], c[3]), edges[2] = MakeRawEdge(c[3], c[2]);
    edges[3] = MakeRawEdge(c[2], c[0]);
    return 4;
}
inline int PolygonEdges(const CGeometry3D& B, RawEdge* edges) {
    return B.typeId == geometry_type::kTriangle3D ? PolygonEdges(static_cast<const CTriangle3D&>(B), edges)
                                                  : PolygonEdges(static_cast<const CRectangle3D&>(B), edges);
}

// A round A's result against an edge, on raw points in B's frame.
struct EdgeHit {
    Vec3 from, to;
    double length;
};

EdgeHit RoundEdgeHit(bool disc, double radius, const RawEdge& edge, const Frame3x4& inverse, const Frame3x4& P,
                     RoundEdgeMemo* memo, int i) {
    const bool known = memo && memo->known[i];
    Frame3x4 pose;
    if (!known || disc) {    // the edge seen from A
        pose = edge.pose;
        PreMultiplyFrame(pose, inverse);
    }
    Vec3 onEdge, onA;
    double w;
    if (known) {
        onEdge = memo->onEdge[i], onA = memo->onRim[i], w = memo->length[i];
    } else {
        w = SegmentCirclePoints(edge.length, radius, pose, onEdge, onA);
        if (memo) memo->known[i] = true, memo->onEdge[i] = onEdge, memo->onRim[i] = onA, memo->length[i] = w;
    }
    if (disc) w = SegmentDiscPointsAfterRim(edge.length, radius, pose, w, onEdge, onA);
    if (std::isinf(w)) return {onEdge, onA, HUGE_VAL};
    TransformPoint(P, onEdge);
    TransformPoint(P, onA);
    const Vec3 d = onEdge - onA;
    return {onA, onEdge, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)};
}

// A lower bound of an edge's distance from a circle (the rim only) or disc
// of the given radius in its frame's xy-plane, from the edge's ends a and b
// in that frame: a point at height z and radial distance rho lies
// sqrt(z^2 + (rho - r)^2) from the rim, sqrt(z^2 + max(rho - r, 0)^2) from
// the disc; the edge's least |z| and its range of rho bound both terms.
// (The clamp and the gap by selections in place of the library's fmin and
// fmax: the NaN rules kept, and the zeros' signs where they reach the
// result.)
double RoundBound(bool disc, double r, const Vec3& a, const Vec3& b) {
    const double za = std::fabs(a.z), zb = std::fabs(b.z);
    const double z = (a.z > 0.0) == (b.z > 0.0) && a.z != 0.0 && b.z != 0.0 ? std::fmin(za, zb) : 0.0;
    const double dx = b.x - a.x, dy = b.y - a.y, dd = dx * dx + dy * dy;
    const double s = dd > 0.0 ? sphere_ends_3d::ClampToUnit(-(a.x * dx + a.y * dy) / dd) : 0.0;
    const double nx = a.x + s * dx, ny = a.y + s * dy;
    const double rhoMin = std::sqrt(nx * nx + ny * ny);
    // rhoMin - r > 0 ? rhoMin - r : +0 (a NaN too).
    double gap = _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(rhoMin - r), _mm_setzero_pd()));
    if (!disc) {
        const double rhoMax = std::sqrt(std::fmax(a.x * a.x + a.y * a.y, b.x * b.x + b.y * b.y));
        gap = std::fmax(gap, r - rhoMax);
    }
    return std::sqrt(z * z + gap * gap);
}

// NearestEdgeResult's lower bounds of the edges' distances from A: A's
// bounding sphere against each edge, and a flat round A's plane against
// its ends where A's own bound does not serve (`roundBound` false).
[[gnu::always_inline]] inline void EdgeBoundsOf(const CPrimitive3D& A, const RawEdge* edges, int n, const Frame3x4& P,
                                                bool roundBound, double* bound) {
    const RoundPlane plane = RoundPlaneOf(A, P);
    for (int i = 0; i < n; ++i) {
        const Vec3 x = Column(edges[i].pose.R, 0), m = edges[i].pose.t;
        const double h = edges[i].length / 2.0;
        const double u = std::fmin(std::fmax(Dot(P.t - m, x), -h), h);
        const Vec3 g = P.t - (m + u * x);
        bound[i] = std::sqrt(Dot(g, g)) - A.boundingRadius;
        if (!roundBound || std::isnan(bound[i])) {
            const Vec3 ends[2] = {m - h * x, m + h * x};
            bound[i] = std::fmax(bound[i], PlaneBound(plane, ends, 2));
        }
    }
}

// The pieces whose result against an edge is SegmentPieceEnds'.
inline bool FlatPiece(uint32_t t) { return SegmentFlatPairs(geometry_type::kSegment3D, t) || t == geometry_type::kLine3D; }

// NearestEdgeResult's search for a triangle, rectangle, box or line A on plain
// numbers: each edge's result is the segment-first pair's ends, moved by P
// and reversed as PieceDistanceResult's mirrored rule does it, so every
// length compared is the entities'. False (out untouched) where an edge's
// chain is left to the entities.
bool FlatEdgeSearch(const CPrimitive3D& A, const RawEdge* edges, int n, const Frame3x4& P, const double* bound,
                    double beat, segment_state::Ends& out) {
    Frame3x4 Q;
    InvertFrameInto(P, Q);
    bool declined = false;
    const segment_state::Ends best = NearestCandidate(bound, n, beat, [&](int i) {
        if (declined) return segment_state::kNoResult;
        // The edge as CSegment3D(start, end) holds it: bounding radius L / 2.
        Frame3x4 pose = edges[i].pose;
        PreMultiplyFrame(pose, Q);
        Vec3 from, to;
        if (!SegmentPieceEnds(edges[i].length, edges[i].length / 2.0, A, pose, from, to)) {
            declined = true;
            return segment_state::kNoResult;
        }
        return segment_state::MovedReversed(segment_state::EndsOf(from, to), P);
    });
    if (declined) return false;
    out = best;
    return true;
}

// A against the nearest of n edges (posed in B's frame, in order round the
// polygon, each ending where the next starts): the first stays
// unless a later one is clearly nearer; a contact ends the search. A circle
// or disc runs on raw points and builds its one segment at the end.
CSegment3D NearestEdgeResult(const CPrimitive3D& A, const RawEdge* edges, int n, const Frame3x4& P, double beat,
                             RoundEdgeMemo* memo) {
    double bound[4];
    const uint32_t t = A.GetTypeId();
    const bool round = t == geometry_type::kCircle3D || t == geometry_type::kDisc3D;
    const bool disc = t == geometry_type::kDisc3D;
    const double radius = !round ? 0.0 : disc ? static_cast<const CDisc3D&>(A).radius : static_cast<const CCircle3D&>(A).radius;
    // A round A's own bound takes the place of its plane's (it holds the
    // height above the plane too).
    const bool roundBound = round && radius >= 0.0;
    EdgeBoundsOf(A, edges, n, P, roundBound, bound);
    if (round) {
        Frame3x4 inverse = P;
        InvertFrame(inverse);
        if (roundBound) {
            // The edges run round the polygon: each one's end is the next one's start.
            Vec3 q[4];
            for (int i = 0; i < n; ++i) {
                q[i] = edges[i].start;
                TransformPoint(inverse, q[i]);
            }
            for (int i = 0; i < n; ++i) bound[i] = std::fmax(bound[i], RoundBound(disc, radius, q[i], q[(i + 1) % n]));
        }
        if (!(bound[MostPromising(bound, n)] <= SkipAbove(beat))) return MakeNoResultSegment3D();
        const EdgeHit best = NearestCandidate(
            bound, n, beat, [&](int i) { return RoundEdgeHit(disc, radius, edges[i], inverse, P, memo, i); });
        return std::isinf(best.length) ? MakeNoResultSegment3D() : CSegment3D(best.from, best.to);
    }
    if (!(bound[MostPromising(bound, n)] <= SkipAbove(beat))) return MakeNoResultSegment3D();
    if (segment_state::Ends e; FlatPiece(t) && FlatEdgeSearch(A, edges, n, P, bound, beat, e))
        return CSegment3D(e.start, e.end);
    return NearestCandidate(bound, n, beat, [&](int i) {
        const CSegment3D edge(edges[i].start, edges[i].end);
        return PieceDistanceResult(A, edge, edge.localPose, P);
    });
}

// A against a box face: a circle or disc by its own routine in the face's
// frame (the result moved to B's frame once; nothing above `beat` needed),
// anything else through the mirrored dispatch.
CSegment3D FaceResult(const CPrimitive3D& A, const CRectangle3D& face, const Frame3x4& P, double beat = HUGE_VAL) {
    const uint32_t t = A.GetTypeId();
    if (t != geometry_type::kCircle3D && t != geometry_type::kDisc3D) return PieceDistanceResult(A, face, face.localPose, P);
    Frame3x4 inFace = face.localPose;
    InvertFrame(inFace);
    PostMultiplyFrame(inFace, P);
    CSegment3D r = t == geometry_type::kDisc3D
                       ? DiscRectangleDistanceResult(static_cast<const CDisc3D&>(A), face, inFace, beat)
                       : CircleRectangleDistanceResult(static_cast<const CCircle3D&>(A), face, inFace, beat);
    if (std::isinf(r.length)) return r;
    Frame3x4 pose = r.localPose;
    PreMultiplyFrame(pose, face.localPose);
    r.SetLocalPose(pose);
    return r;
}

}  // namespace shared_results_3d_detail
}  // namespace

double RoundEdgeBound(bool disc, double r, const Vec3& a, const Vec3& b) {
    return shared_results_3d_detail::RoundBound(disc, r, a, b);
}

CSegment3D PieceDistanceResult(const CPrimitive3D& A, const CPrimitive3D& X, const Frame3x4& xPose, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) {
        Frame3x4 pose = xPose;
        PreMultiplyFrame(pose, Q);
        return PairDistanceResult(X, A, pose);
    });
}

CSegment3D TriangleEdgesDistanceResult(const CPrimitive3D& A, const CTriangle3D& B, const Frame3x4& P, double beat,
                                       RoundEdgeMemo* memo) {
    namespace d = shared_results_3d_detail;
    d::RawEdge edges[4];
    return d::NearestEdgeResult(A, edges, d::PolygonEdges(B, edges), P, beat, memo);
}

CSegment3D RectangleEdgesDistanceResult(const CPrimitive3D& A, const CRectangle3D& B, const Frame3x4& P, double beat,
                                        RoundEdgeMemo* memo) {
    namespace d = shared_results_3d_detail;
    d::RawEdge edges[4];
    return d::NearestEdgeResult(A, edges, d::PolygonEdges(B, edges), P, beat, memo);
}

namespace {
namespace shared_results_3d_detail {

// (Out of line: asked only for a negative or NaN size, and inlined into
// NearestEdgeResult alone.)
[[gnu::noinline]] double RarePlaneBound(const RoundPlane& plane, const Vec3* q, int n) { return PlaneBound(plane, q, n); }

// Edge i from start to end as MakeRawEdge forms it, in place, with what the
// passes ask of it at this pose.
[[gnu::always_inline]] inline void FormSharedEdge(RoundEdgesShared& S, int i, const Vec3& start, const Vec3& end,
                                                  const Frame3x4& P) {
    const Vec3 d = end - start;
    Frame3x4& pose = S.pose[i];
    pose = Frame3x4{RotationAlongDirection(d), 0.5 * start + 0.5 * end};
    S.length[i] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const Vec3 x = Column(pose.R, 0), m = pose.t;
    const double h = S.length[i] / 2.0;
    const double u = std::fmin(std::fmax(Dot(P.t - m, x), -h), h);
    const Vec3 g = P.t - (m + u * x);
    S.centre[i] = std::sqrt(Dot(g, g));
    S.q[i] = start;
    TransformPoint(S.inverse, S.q[i]);
    S.seen[i] = false;
}

// What both passes need of the polygon at this pose, formed on the first.
void FormShared(const CGeometry3D& B, const Frame3x4& P, RoundEdgesShared& S) {
    S.inverse = P;
    InvertFrame(S.inverse);
    if (B.GetTypeId() == geometry_type::kTriangle3D) {
        const Vec3* v = static_cast<const CTriangle3D&>(B).vertices;
        FormSharedEdge(S, 0, v[0], v[1], P), FormSharedEdge(S, 1, v[1], v[2], P), FormSharedEdge(S, 2, v[2], v[0], P);
        S.n = 3;
    } else {
        Vec3 c[4];
        static_cast<const CRectangle3D&>(B).GetLocalCorners(c);
        FormSharedEdge(S, 0, c[0], c[1], P), FormSharedEdge(S, 1, c[1], c[3], P), FormSharedEdge(S, 2, c[3], c[2], P);
        FormSharedEdge(S, 3, c[2], c[0], P);
        S.n = 4;
    }
    S.formed = true;
}

// RoundEdgeHit on the shared edges: an edge's pose seen from A formed once.
EdgeHit SharedEdgeHit(bool disc, double radius, RoundEdgesShared& S, const Frame3x4& P, RoundEdgeMemo* memo, int i) {
    const bool known = memo && memo->known[i];
    const Frame3x4* pose = nullptr;
    if (!known || disc) {
        if (!S.seen[i]) {
            S.seenPose[i] = S.pose[i];
            PreMultiplyFrame(S.seenPose[i], S.inverse);
            S.seen[i] = true;
        }
        pose = &S.seenPose[i];
    }
    Vec3 onEdge, onA;
    double w;
    if (known) {
        onEdge = memo->onEdge[i], onA = memo->onRim[i], w = memo->length[i];
    } else {
        w = SegmentCirclePoints(S.length[i], radius, *pose, onEdge, onA);
        if (memo) memo->known[i] = true, memo->onEdge[i] = onEdge, memo->onRim[i] = onA, memo->length[i] = w;
    }
    if (disc) w = SegmentDiscPointsAfterRim(S.length[i], radius, *pose, w, onEdge, onA);
    if (std::isinf(w)) return {onEdge, onA, HUGE_VAL};
    TransformPoint(P, onEdge);
    TransformPoint(P, onA);
    const Vec3 d = onEdge - onA;
    return {onA, onEdge, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)};
}

// NearestEdgeResult's round branch on its ends: a circle (disc false) or disc
// of this radius and bounding radius, as its entity holds them.
segment_state::Ends RoundEdgesEnds(bool disc, double radius, double boundingRadius, RoundEdgesShared& S,
                                   const Frame3x4& P, double beat, RoundEdgeMemo* memo) {
    const int n = S.n;
    double bound[4];
    const bool roundBound = radius >= 0.0;
    for (int i = 0; i < n; ++i) {
        bound[i] = S.centre[i] - boundingRadius;
        if (!roundBound || std::isnan(bound[i])) {
            const RoundPlane plane{true, P.t, Column(P.R, 2)};
            const Vec3 x = Column(S.pose[i].R, 0), m = S.pose[i].t;
            const double h = S.length[i] / 2.0;
            const Vec3 ends[2] = {m - h * x, m + h * x};
            bound[i] = std::fmax(bound[i], RarePlaneBound(plane, ends, 2));
        }
    }
    if (roundBound)
        for (int i = 0; i < n; ++i) bound[i] = std::fmax(bound[i], RoundBound(disc, radius, S.q[i], S.q[(i + 1) % n]));
    if (!(bound[MostPromising(bound, n)] <= SkipAbove(beat))) return segment_state::kNoResult;
    const EdgeHit best =
        NearestCandidate(bound, n, beat, [&](int i) { return SharedEdgeHit(disc, radius, S, P, memo, i); });
    // The hit's length is the one CSegment3D(from, to) takes.
    return std::isinf(best.length) ? segment_state::kNoResult : segment_state::Ends{best.from, best.to, best.length};
}

}  // namespace shared_results_3d_detail
}  // namespace

segment_state::Ends RoundPolygonEdgesEnds(bool disc, double radius, double boundingRadius, const CGeometry3D& B,
                                          const Frame3x4& P, double beat, RoundEdgeMemo* memo,
                                          RoundEdgesShared* shared) {
    namespace d = shared_results_3d_detail;
    RoundEdgesShared own;
    RoundEdgesShared& S = shared ? *shared : own;
    if (!S.formed) d::FormShared(B, P, S);
    return d::RoundEdgesEnds(disc, radius, boundingRadius, S, P, beat, memo);
}

bool FlatEdgesEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, segment_state::Ends& out) {
    namespace d = shared_results_3d_detail;
    d::RawEdge edges[4];
    const int n = d::PolygonEdges(B, edges);
    double bound[4];
    d::EdgeBoundsOf(A, edges, n, P, false, bound);
    if (!(bound[edge_search::MostPromising(bound, n)] <= edge_search::SkipAbove(HUGE_VAL))) return false;
    return d::FlatEdgeSearch(A, edges, n, P, bound, HUGE_VAL, out);
}

CSegment3D MirroredTriangleEdgesDistanceResult(const CTriangle3D& A, const CGeometry3D& X, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return TriangleEdgesDistanceResult(AsPrimitive(X), A, Q); });
}

CSegment3D MirroredRectangleEdgesDistanceResult(const CRectangle3D& A, const CGeometry3D& X, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return RectangleEdgesDistanceResult(AsPrimitive(X), A, Q); });
}

namespace {
namespace shared_results_3d_detail {

// Each face's lower bound for BoxFacesDistanceResult: A's bounding sphere
// against the face, and a flat round A's plane against its corners. The
// corners' coordinates are the half sizes with their signs, so each height
// is the sum of three terms taken from six, formed once.
void BoxFaceBounds(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P, double* bound) {
    const double h[3] = {B.sizeX / 2.0, B.sizeY / 2.0, B.sizeZ / 2.0}, p[3] = {P.t.x, P.t.y, P.t.z};
    const RoundPlane plane = RoundPlaneOf(A, P);
    const double o[3] = {plane.origin.x, plane.origin.y, plane.origin.z};
    const double n[3] = {plane.normal.x, plane.normal.y, plane.normal.z};
    double across[3], below[3], above[3];
    for (int b = 0; b < 3; ++b) {
        const double gap = PlainMax(0.0, std::fabs(p[b]) - h[b]);
        across[b] = gap * gap;
        below[b] = (-1.0 * h[b] - o[b]) * n[b];
        above[b] = (1.0 * h[b] - o[b]) * n[b];
    }
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        const int a = i / 2, u = (a + 1) % 3, v = (a + 2) % 3;
        const double s = (i % 2 == 0) ? -1.0 : 1.0, off = p[a] - s * h[a];
        double g = off * off;
        g += across[u];
        g += across[v];
        double flat = 0.0;
        if (plane.flat) {
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (int k = 0; k < 4; ++k) {
                double t[3];
                t[a] = i % 2 == 0 ? below[a] : above[a];
                t[u] = k & 1 ? above[u] : below[u];
                t[v] = k & 2 ? above[v] : below[v];
                const double height = t[0] + t[1] + t[2];
                // std::min and std::max pick what fmin and fmax do here
                // (lo and hi are never NaN, a NaN height is passed over).
                lo = std::min(lo, height), hi = std::max(hi, height);
            }
            flat = lo > 0.0 ? lo : (hi < 0.0 ? -hi : 0.0);
        }
        // (Bounds are only compared: PlainMax serves.)
        bound[i] = PlainMax(std::sqrt(g) - A.boundingRadius, flat);
    }
}

// BoxFacesDistanceResult past its most promising face (`first`, whose
// result is `promising`): the faces in order, the first nearest answering.
CSegment3D BoxFacesAfter(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P, double beat, const double* bound,
                         int first, const CSegment3D& promising) {
    const double skip = std::fmin(SkipAbove(promising.length), beat);
    CSegment3D best = MakeNoResultSegment3D();
    for (int i = 0; i < 6 && std::fabs(best.length) > 1e-12; ++i) {
        if (i != first && !(bound[i] <= skip)) continue;
        if (i == first) {
            if (!(promising.length > best.length)) best = promising;
            continue;
        }
        // A face farther than `skip` cannot answer: its search may stop there.
        const CRectangle3D face = B.MakeFace(i);
        const CSegment3D c = FaceResult(A, face, P, skip);
        if (!(c.length > best.length)) best = c;
    }
    return best;
}

// FaceResult's last step: the result in the face's frame posed in B's.
void PoseOnFace(CSegment3D& r, const CRectangle3D& face) {
    Frame3x4 pose = r.localPose;
    PreMultiplyFrame(pose, face.localPose);
    r.SetLocalPose(pose);
}

// A lower bound of the distance of the segment from a to b (in the round
// piece's frame) from the rim of radius r, for an edge that crosses the
// piece's plane: a point t along the line from the crossing c (at rho from
// the centre) lies |t| s above the plane (s the sine of the line's slope)
// and within rho + |t| of the centre in it, so at least |r - rho| - |t|
// from the rim across, and at least |r - rho| s / sqrt(2) from it over the
// whole line. An edge on one side: its lower end's height. -1 where it
// tells nothing (the edge in the plane, a NaN).
double RimClearance(double r, const Vec3& a, const Vec3& b) {
    if ((a.z > 0.0) == (b.z > 0.0) && a.z != 0.0 && b.z != 0.0) return std::fmin(std::fabs(a.z), std::fabs(b.z));
    const Vec3 d = b - a;
    const double dd = Dot(d, d);
    if (!(a.z != b.z) || !(dd > 0.0)) return -1.0;
    const double t = a.z / (a.z - b.z), x = a.x + t * d.x, y = a.y + t * d.y;
    const double clearance = std::fabs(r - std::sqrt(x * x + y * y)) * (std::fabs(d.z) / std::sqrt(dd)) / std::sqrt(2.0);
    return std::isnan(clearance) ? -1.0 : clearance;
}

// The rim's and then the disc's search of the face's edges (NearestEdgeResult
// for a circle of the disc's radius and for the disc, P the disc's pose in
// the face's frame) where they answer at once an edge through the disc:
// the disc's most promising edge crosses its plane inside it (its ends
// clearly on both sides), no earlier edge comes within reach of a contact,
// and every edge the rim's search may measure, that one included, keeps
// clear of the rim by far more than the rounding and the searches' 1e-12.
// Neither search then stops at the rim and the crossing is that edge's
// answer, whatever its rim pair. `at`: the crossing in the face's frame.
bool EdgeThroughDisc(const CCircle3D& circle, const CDisc3D& disc, const RawEdge* edges, const Frame3x4& P, double beat,
                     Vec3& at) {
    const double r = disc.radius;
    // (A reach below 0 or NaN would change the searches' own cut-offs.)
    if (!(r >= 0.0) || !(circle.radius >= 0.0) || !(beat >= 0.0)) return false;
    // The bounds as NearestEdgeResult forms them for a round piece.
    double rim[4], inside[4];
    Frame3x4 inverse = P;
    InvertFrame(inverse);
    Vec3 q[4];
    for (int i = 0; i < 4; ++i) {
        q[i] = edges[i].start;
        TransformPoint(inverse, q[i]);
    }
    double scale = 1.0 + r;
    for (int i = 0; i < 4; ++i) {
        const Vec3 x = Column(edges[i].pose.R, 0), m = edges[i].pose.t;
        const double h = edges[i].length / 2.0;
        const double u = std::fmin(std::fmax(Dot(P.t - m, x), -h), h);
        const Vec3 g = P.t - (m + u * x);
        const double sphere = std::sqrt(Dot(g, g));
        if (std::isnan(sphere - circle.boundingRadius) || std::isnan(sphere - disc.boundingRadius)) return false;
        rim[i] = std::fmax(sphere - circle.boundingRadius, RoundBound(false, circle.radius, q[i], q[(i + 1) % 4]));
        inside[i] = std::fmax(sphere - disc.boundingRadius, RoundBound(true, r, q[i], q[(i + 1) % 4]));
        scale += std::fabs(q[i].x) + std::fabs(q[i].y) + std::fabs(q[i].z);
    }
    const double margin = 1e-9 * scale;
    const auto clear = [&](int i) { return RimClearance(circle.radius, q[i], q[(i + 1) % 4]) > margin; };
    // The rim's search measures its most promising edge and those within
    // reach of beat, or none.
    const double reach = SkipAbove(beat);
    if (rim[MostPromising(rim, 4)] <= reach) {
        for (int i = 0; i < 4; ++i)
            if ((i == MostPromising(rim, 4) || rim[i] <= reach) && !clear(i)) return false;
    }
    // The disc's search: its most promising edge first, no earlier one
    // within reach of a contact.
    const int k = MostPromising(inside, 4);
    const double contact = SkipAbove(0.0);
    if (!(inside[k] <= contact) || !clear(k)) return false;
    for (int i = 0; i < k; ++i)
        if (inside[i] <= contact) return false;
    // SegmentDiscPointsAfterRim's crossing on the edge as the search poses it.
    Frame3x4 pose = edges[k].pose;
    PreMultiplyFrame(pose, inverse);
    const double L = edges[k].length;
    const Vec3 x = Column(pose.R, 0), s1 = pose.t - (L / 2.0) * x, s2 = pose.t + (L / 2.0) * x;
    if (s1.z * s2.z >= -1e-12) return false;
    const Vec3 a = std::fabs(x.z) > 1e-12 ? pose.t - (pose.t.z / x.z) * x : s1 + (s1.z / (s1.z - s2.z)) * (s2 - s1);
    const Vec3 c = 0.5 * a + 0.5 * a;
    if (!AtMost(c.x * c.x + c.y * c.y, r * r)) return false;
    at = a;
    TransformPoint(P, at);
    return true;
}

// The ends and length of a result with a finite length; false otherwise.
bool EndsOf(const CSegment3D& r, Vec3& from, Vec3& to, double& length) {
    if (!std::isfinite(r.length)) return false;
    r.GetEndpoints(from, to);
    length = r.length;
    return true;
}

}  // namespace shared_results_3d_detail
}  // namespace

CSegment3D BoxFacesDistanceResult(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P, double beat) {
    namespace d = shared_results_3d_detail;
    double bound[6];
    d::BoxFaceBounds(A, B, P, bound);
    const int first = d::MostPromising(bound, 6);
    const CRectangle3D promisingFace = B.MakeFace(first);
    return d::BoxFacesAfter(A, B, P, beat, bound, first, d::FaceResult(A, promisingFace, P, beat));
}

bool DiscBoxFacesEnds(const CDisc3D& disc, const CBox3D& B, const Frame3x4& P, double beat, Vec3& from, Vec3& to,
                      double& length) {
    namespace d = shared_results_3d_detail;
    double bound[6];
    d::BoxFaceBounds(disc, B, P, bound);
    const int first = d::MostPromising(bound, 6);
    const CRectangle3D face = B.MakeFace(first);
    // The most promising face's result by the steps of FaceResult and
    // DiscPolygonResult on the same frames, the rim's section with the
    // face's plane worked out once.
    Frame3x4 inFace = face.localPose;
    InvertFrame(inFace);
    PostMultiplyFrame(inFace, P);
    const CCircle3D circle(disc.radius);
    Vec3 q[2];
    if (std::fabs(std::fabs(inFace.R(2, 2)) - 1.0) <= 1e-12 ||
        !CircleXYPlaneIntersectionPoints(circle.radius, inFace, q[0], q[1])) {
        // Level with the face, or the rim misses its plane: the face's own search.
        return d::EndsOf(d::BoxFacesAfter(disc, B, P, beat, bound, first, d::FaceResult(disc, face, P, beat)), from,
                         to, length);
    }
    for (const Vec3& x : q) {
        // A section point lies on the face's plane by construction: its
        // height is the pose's rounding or a rotation's drift alone, which
        // the rectangle's off-plane test would take for a miss.
        Frame3x4 at = kIdentityFrame;
        at.t = Vec3{x.x, x.y, 0.0};
        if (!PointInRectangle3D(face, at)) continue;
        // A contact in the face: it answers unless an earlier face comes
        // within reach of it.
        CSegment3D r(x, x);
        d::PoseOnFace(r, face);
        const double skip = std::fmin(d::SkipAbove(r.length), beat);
        bool earlier = false;
        for (int i = 0; i < first; ++i) earlier = earlier || bound[i] <= skip;
        if (earlier) return d::EndsOf(d::BoxFacesAfter(disc, B, P, beat, bound, first, r), from, to, length);
        return d::EndsOf(r, from, to, length);
    }
    // The rim crosses the plane outside the face: the circle's edges, then
    // the disc's (the face's edges made once for both).
    Vec3 c[4];
    face.GetLocalCorners(c);
    const d::RawEdge edges[4] = {d::MakeRawEdge(c[0], c[1]), d::MakeRawEdge(c[1], c[3]), d::MakeRawEdge(c[3], c[2]),
                                 d::MakeRawEdge(c[2], c[0])};
    Vec3 x;
    if (d::EdgeThroughDisc(circle, disc, edges, inFace, beat, x)) {
        CSegment3D e(x, x);
        d::PoseOnFace(e, face);
        return d::EndsOf(d::BoxFacesAfter(disc, B, P, beat, bound, first, e), from, to, length);
    }
    RoundEdgeMemo memo;
    const CSegment3D none = MakeNoResultSegment3D();
    const CSegment3D rim = d::NearestEdgeResult(circle, edges, 4, inFace, std::fmin(none.length, beat), &memo);
    CSegment3D promising = none.length > rim.length ? rim : none;
    if (promising.length > 0.0) {
        const CSegment3D e = d::NearestEdgeResult(disc, edges, 4, inFace, std::fmin(promising.length, beat), &memo);
        if (promising.length > e.length) promising = e;
    }
    if (!std::isinf(promising.length)) d::PoseOnFace(promising, face);
    return d::EndsOf(d::BoxFacesAfter(disc, B, P, beat, bound, first, promising), from, to, length);
}

CSegment3D CylinderDistanceResult(const CPrimitive3D& A, const CCylinder3D& B, const Frame3x4& P) {
    const double h = 0.5 * B.height;
    const Vec3 top{0.0, 0.0, h}, bottom{0.0, 0.0, -h};
    const CSegment3D axis(top, bottom);
    const CSegment3D S = PieceDistanceResult(A, axis, axis.localPose, P);
    const double L = S.length;
    if (!(std::fabs(L) > 1e-12)) return S;
    Vec3 a, c;
    S.GetEndpoints(a, c);
    const CylinderCapTest atCap(P, h, L);
    for (const Vec3& centre : {top, bottom}) {
        const Vec3 off = c - centre;
        if (!atCap(off)) continue;
        CDisc3D cap(std::fmax(B.radius, 0.0));
        cap.SetLocalPose(Frame3x4{kIdentityRotation, centre});
        return PieceDistanceResult(A, cap, cap.localPose, P);
    }
    if (AtMost(L, B.radius)) return CSegment3D(a, a);
    return CSegment3D(a, c - (B.radius / L) * (c - a));
}
