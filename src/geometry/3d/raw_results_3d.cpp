#include "geometry/3d/raw_results_3d.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

#include "geometry/3d/circle_box_3d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/line_round_chain_3d.h"
#include "geometry/3d/rectangle_box_3d.h"
#include "geometry/3d/round_distances_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace raw_results_3d_detail {

namespace gt = geometry_type;

using segment_state::Ends;
using segment_state::EndsOf;
using segment_state::MovedReversed;
using segment_state::Posed;
using segment_state::PosedOf;
using segment_state::SegmentSegment;

// How near a polygon's n edges come to a piece within `radius` of c (the
// edge searches' bounds).
void EdgeBounds(const Posed* edges, int n, const Vec3& c, double radius, double* bound) {
    for (int i = 0; i < n; ++i)
        bound[i] = PlainMax(segment_state::DistanceFrom(edges[i].pose, edges[i].length, c) - radius, 0.0);
}

// The flat pieces a segment meets in LinearPolygonResult: the interior
// test of a crossing and the point nearest an end, as InPolygon and
// PointPolygonResult take them, and the edges in the rim order of their
// edge results.
struct TriangleFace {
    static constexpr int kEdges = 3;
    const CTriangle3D& triangle;
    bool Holds(const Frame3x4& at) const { return PointInTriangle3D(triangle, at); }
    Vec3 Nearest(const Vec3& p) const { return PointTrianglePoint3D(triangle, p); }
    void Edges(Posed* edges) const {
        const Vec3* v = triangle.vertices;
        edges[0] = PosedOf(v[0], v[1]), edges[1] = PosedOf(v[1], v[2]), edges[2] = PosedOf(v[2], v[0]);
    }
};

struct RectangleFace {
    static constexpr int kEdges = 4;
    const CRectangle3D& rectangle;
    bool Holds(const Frame3x4& at) const { return PointInRectangle3D(rectangle, at); }
    Vec3 Nearest(const Vec3& p) const { return PointRectanglePoint3D(rectangle, p); }
    void Edges(Posed* edges) const {
        Vec3 c[4];
        rectangle.GetLocalCorners(c);
        // Its edges lie along its axes: the rotations come from the table.
        using segment_state::AlongDirection;
        edges[0] = PosedOf<AlongDirection>(c[0], c[1]), edges[1] = PosedOf<AlongDirection>(c[1], c[3]);
        edges[2] = PosedOf<AlongDirection>(c[3], c[2]), edges[3] = PosedOf<AlongDirection>(c[2], c[0]);
    }
};

// The segment of length L (bounding radius `radius`) posed by P (in the
// polygon's frame) against the triangle or rectangle: LinearPolygonResult.
// A crossing of the interior is a contact; else the nearest polygon edge
// (each against the segment in the segment's frame), then the segment's
// ends if strictly nearer. Candidates whose lower bound exceeds `beat` are
// left out: a result above it may differ (or be none).
template <class Face>
Ends SegmentPolygon(double L, double radius, const Face& face, const Posed* edges, const Frame3x4& P, double beat) {
    constexpr int n = Face::kEdges;
    const Vec3 x = Column(P.R, 0);
    if (std::fabs(x.z) > 1e-12) {
        const double s = -P.t.z / x.z;
        if (std::fabs(s) <= 0.5 * L) {
            Vec3 q = P.t + s * x;
            q.z = 0.0;
            Frame3x4 at = kIdentityFrame;
            at.t = q;
            if (face.Holds(at)) return EndsOf(q, q);
        }
    }
    // The polygon's edges against the segment.
    double bound[n];
    EdgeBounds(edges, n, P.t, radius, bound);
    Ends best = segment_state::kNoResult;
    if (bound[edge_search::MostPromising(bound, n)] <= beat) {
        const Frame3x4 inverse = InverseOf(P);
        best = edge_search::NearestCandidate(bound, n, beat, [&](int i) {
            Frame3x4 pose = edges[i].pose;
            PreMultiplyFrame(pose, inverse);
            return MovedReversed(SegmentSegment(edges[i].length, L, pose), P);
        });
    }
    for (int k = 0; k < 2; ++k) {
        const Vec3 end = P.t + (k == 0 ? -0.5 : 0.5) * L * x;
        // An end lies at least its height from the polygon.
        if (std::fabs(end.z) > beat) continue;
        const Ends c = EndsOf(end, face.Nearest(end));
        if (best.length > c.length) best = c;
    }
    return best;
}

Ends SegmentTriangle(double L, const CTriangle3D& triangle, const Posed* edges, const Frame3x4& P, double beat) {
    return SegmentPolygon(L, L / 2.0, TriangleFace{triangle}, edges, P, beat);
}

// ConvexEdgesResult for the triangle A against the box B (P: A in B's
// frame): the triangle's edges against the box (the first nearest, in A's
// frame), then the box's edges in order against the triangle, each one
// strictly nearer taking over. With the pair's distance known, `beat` just
// above it: a candidate whose bound exceeds it can neither answer nor, the
// answer lying below it, change which of the rest answers. A triangle
// without area is its edges: they alone answer (the box's edges would meet
// it flattened onto a plane it does not span).
Ends TriangleBox(const CTriangle3D& A, const CBox3D& B, const Frame3x4& P, double beat, bool edgesOnly) {
    const Vec3* v = A.vertices;
    const Posed edges[3] = {PosedOf(v[0], v[1]), PosedOf(v[1], v[2]), PosedOf(v[2], v[0])};
    const Frame3x4 Q = InverseOf(P), back = InverseOf(Q);
    // The triangle's edges against the box, in A's frame.
    double edgeBound[3];
    EdgeBounds(edges, 3, Q.t, B.boundingRadius, edgeBound);
    Ends best = segment_state::kNoResult;
    if (edgeBound[edge_search::MostPromising(edgeBound, 3)] <= beat) {
        best = MovedReversed(edge_search::NearestCandidate(edgeBound, 3, beat,
                                                           [&](int i) {
                                                               Frame3x4 pose = edges[i].pose;
                                                               PreMultiplyFrame(pose, back);
                                                               Vec3 c, q;
                                                               SegmentBoxPoints3DBySearch(edges[i].length, B, pose, c, q);
                                                               return MovedReversed(EndsOf(c, q), Q);
                                                           }),
                             P);
    }
    if (edgesOnly || !(best.length > 0.0)) return best;
    Vec3 corner[8];
    int from[12], to[12];
    double bound[12];
    const int first = BoxEdgeBounds(A, B, P, corner, from, to, bound), n = 12;
    if (!(bound[first] <= beat)) return best;
    // The edges along one axis share their direction vector, bit for bit:
    // one rotation and length serve each axis.
    RotationMatrix along[3];
    double length[3];
    for (int a = 0; a < 3; ++a) {
        const Vec3 d = corner[1 << a] - corner[0];
        along[a] = segment_state::AlongDirection(d);
        length[a] = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    const auto piece = [&](int k) {
        const Vec3 &p = corner[from[k]], &q = corner[to[k]];
        const int axis = to[k] - from[k] == 1 ? 0 : (to[k] - from[k] == 2 ? 1 : 2);
        Frame3x4 pose{along[axis], 0.5 * p + 0.5 * q};
        const double L = length[axis];
        PreMultiplyFrame(pose, Q);
        // No result (nothing below `beat`) stays none.
        const Ends r = SegmentTriangle(L, A, edges, pose, beat);
        return std::isinf(r.length) ? r : MovedReversed(r, P);
    };
    const Ends promising = piece(first);
    const double cap = std::fmin(edge_search::SkipAbove(std::fmin(promising.length, best.length)), beat);
    for (int k = 0; k < n && best.length > 0.0; ++k) {
        if (k != first && !(bound[k] <= cap)) continue;
        if (k == first) {
            if (best.length > promising.length) best = promising;
            continue;
        }
        const Ends c = piece(k);
        if (best.length > c.length) best = c;
    }
    return best;
}

// ---- the box and the triangle's one nearest pair

// Plain selections: every value here is finite.
inline double Lesser(double a, double b) { return a < b ? a : b; }
inline double Greater(double a, double b) { return a > b ? a : b; }

// The point of the triangle a b c nearest p, by its vertex, edge and face
// regions.
Vec3 OnTriangleOf(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) return a;
    const Vec3 bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + (d1 / (d1 - d3)) * ab;
    const Vec3 cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + (d2 / (d2 - d6)) * ac;
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
    const double sum = va + vb + vc;
    return a + (vb / sum) * ab + (vc / sum) * ac;
}

// x below 0 as 0, above 1 as 1 (a NaN stays), by the processor's own
// selections rather than branches.
inline double Clamp01(double x) {
    const __m128d lo = _mm_max_sd(_mm_setzero_pd(), _mm_set_sd(x));    // 0 > x ? 0 : x
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(1.0), lo));           // 1 < lo ? 1 : lo
}

// The nearest points of the segments p0-p1 and q0-q1 (neither a point);
// `parallel` where their directions nearly are.
void SegmentPair(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1, Vec3& onP, Vec3& onQ, bool& parallel) {
    const Vec3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r), c = Dot(d1, r), b = Dot(d1, d2);
    const double denom = a * e - b * b;
    parallel = !(denom > 1e-12 * a * e);
    double s = parallel ? 0.0 : Clamp01((b * f - c * e) / denom);
    const double t = (b * s + f) / e;
    // Both clamped ends formed and one taken by masks: which one is a coin
    // toss for the branch predictor over the many pairs of one query.
    const __m128d vt = _mm_set_sd(t), low = _mm_cmplt_sd(vt, _mm_setzero_pd()), high = _mm_cmpgt_sd(vt, _mm_set_sd(1.0));
    const __m128d kept = _mm_andnot_pd(_mm_or_pd(low, high), _mm_set_sd(s));
    s = _mm_cvtsd_f64(_mm_or_pd(kept, _mm_or_pd(_mm_and_pd(low, _mm_set_sd(Clamp01(-c / a))),
                                                _mm_and_pd(high, _mm_set_sd(Clamp01((b - c) / a))))));
    onP = p0 + s * d1, onQ = q0 + Clamp01(t) * d2;
}

// The triangle (vertices v in the box's frame, with area) against the box
// of halves h, where they lie apart and one pair of points alone comes
// within 1e-9 of their distance: that pair (on the triangle, on the box).
// False for touching pieces, an axis left untested, or several pairs: there
// the order of the edge searches decides.
bool BoxTriangleUnique(const double* h, const Vec3* v, Vec3& onTriangle, Vec3& onBox) {
    // The best separating axis: the box's normals, the triangle's, the
    // cross products of their edges.
    Vec3 n{0.0, 0.0, 0.0};    // unit, from the triangle towards the box
    bool untested = false;
    const double sep = TriangleBoxSeparation(h, v, n, untested);
    if (untested || !(sep > 1e-9)) return false;
    struct Candidate {
        double gap2;
        Vec3 onTriangle, onBox;
        bool turned;
    };
    Candidate seen[3 + 8 + 36];
    int count = 0;
    double nearest = HUGE_VAL;
    const auto add = [&](const Vec3& p, const Vec3& q, bool turned) {
        const Vec3 g = q - p;
        const double g2 = Dot(g, g);
        seen[count++] = {g2, p, q, turned};
        nearest = Lesser(nearest, g2);
    };
    for (int i = 0; i < 3; ++i)
        add(v[i], {Lesser(Greater(v[i].x, -h[0]), h[0]), Lesser(Greater(v[i].y, -h[1]), h[1]),
                   Lesser(Greater(v[i].z, -h[2]), h[2])},
            false);
    Vec3 corner[8];
    for (int i = 0; i < 8; ++i) {
        corner[i] = {(i & 1) ? h[0] : -h[0], (i & 2) ? h[1] : -h[1], (i & 4) ? h[2] : -h[2]};
        add(OnTriangleOf(corner[i], v[0], v[1], v[2]), corner[i], false);
    }
    // The edge pairs that can come within the margin of the corners' best:
    // each edge lies at least its support's gap along n from the other side.
    const double reach = std::sqrt(nearest) + 1e-9 * (1.0 + std::sqrt(nearest));
    // A pair whose square clearly exceeds the reach's can neither answer nor
    // come within the margin of the answer: it is not kept.
    const double beyond = reach * reach * (1.0 + 1e-14);
    double na[3], nb[8], supportA = -HUGE_VAL, supportB = HUGE_VAL;
    for (int i = 0; i < 3; ++i) na[i] = Dot(n, v[i]), supportA = Greater(supportA, na[i]);
    for (int i = 0; i < 8; ++i) nb[i] = Dot(n, corner[i]), supportB = Lesser(supportB, nb[i]);
    // The box's edges within reach, in corner and axis order.
    int edgeFrom[12], edgeTo[12], edges = 0;
    for (int c = 0; c < 8; ++c) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (c & bit) continue;
            const int d = c | bit;
            // Kept by the count alone: no branch per edge.
            edgeFrom[edges] = c, edgeTo[edges] = d;
            edges += Lesser(nb[c], nb[d]) - supportA <= reach;
        }
    }
    for (int x = 0; x < 3; ++x) {
        const int i = x, j = (x + 1) % 3;
        const double lbA = supportB - Greater(na[i], na[j]);
        if (!(lbA <= reach)) continue;
        for (int k = 0; k < edges; ++k) {
            Vec3 p, q;
            bool parallel;
            SegmentPair(v[i], v[j], corner[edgeFrom[k]], corner[edgeTo[k]], p, q, parallel);
            const Vec3 g = q - p;
            const double g2 = Dot(g, g);
            const bool kept = !(g2 > beyond);
            seen[count] = {g2, p, q, parallel};
            nearest = kept ? Lesser(nearest, g2) : nearest;
            count += kept;
        }
    }
    const double d = std::sqrt(nearest), near = d + 1e-9 * (1.0 + d);
    int best = -1;
    for (int i = count - 1; i >= 0; --i) best = seen[i].gap2 == nearest ? i : best;
    if (best < 0 || !(std::fabs(d - sep) <= 1e-9 * (1.0 + d) || d > sep)) return false;
    // Squares clearly above the margin's need no root to be left out.
    const double clear = near * near * (1.0 + 1e-14);
    for (int i = 0; i < count; ++i) {
        if (seen[i].gap2 > clear || !(std::sqrt(seen[i].gap2) <= near)) continue;
        const Vec3 dp = seen[i].onTriangle - seen[best].onTriangle, dq = seen[i].onBox - seen[best].onBox;
        if (seen[i].turned || !(Dot(dp, dp) <= 1e-26 && Dot(dq, dq) <= 1e-26)) return false;
    }
    onTriangle = seen[best].onTriangle, onBox = seen[best].onBox;
    return true;
}

// ConvexEdgesResult of a triangle or rectangle A against a triangle or
// rectangle B: A's edges against B (the mirrored edge routine), then, short
// of a contact, B's edges against A; the later only where clearly nearer.
bool ConvexEdgesEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    Ends ofA;
    if (!FlatEdgesEnds(AsPrimitive(B), A, InverseOf(P), ofA)) return false;
    Ends best = MovedReversed(ofA, P);
    if (best.length > 0.0) {
        Ends ofB;
        if (!FlatEdgesEnds(A, B, P, ofB)) return false;
        if (best.length > ofB.length) best = ofB;
    }
    from = best.start, to = best.end;
    return true;
}

// The LinearPairs' results as their routines build them: each from two
// ends worked out without a segment on the way (a point or parallel
// segments go the entities' way).
bool LinearEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    const uint32_t ta = A.typeId, tb = B.typeId;
    if (tb == gt::kPlane3D) {
        PolygonPlaneEnds(A, P, from, to);
        return true;
    }
    if (ta == gt::kLine3D) {
        if (tb == gt::kLine3D) {
            LineLinePoints3D(P, from, to);
        } else if (tb == gt::kSegment3D) {
            LineSegmentPoints3D(static_cast<const CSegment3D&>(B).length, P, from, to);
        } else if (tb == gt::kBox3D) {
            LineBoxPoints3D(static_cast<const CBox3D&>(B), P, from, to);
        } else {
            // LinearPolygonResult for a line: its crossing inside B, else
            // B's edges.
            if (!FiniteFrame3D(P)) return false;
            const Vec3 x = Column(P.R, 0);
            if (std::fabs(x.z) > 1e-12) {
                Vec3 q = P.t + (-P.t.z / x.z) * x;
                q.z = 0.0;
                const Frame3x4 at{kIdentityRotation, q};
                if (tb == gt::kTriangle3D ? PointInTriangle3D(static_cast<const CTriangle3D&>(B), at)
                                          : PointInRectangle3D(static_cast<const CRectangle3D&>(B), at)) {
                    from = to = q;
                    return true;
                }
            }
            Ends e;
            if (!FlatEdgesEnds(A, B, P, e)) return false;
            from = e.start, to = e.end;
        }
        return true;
    }
    const double La = static_cast<const CSegment3D&>(static_cast<const CGeometry3D&>(A)).length;
    if (tb != gt::kSegment3D) {
        // SegmentCircleDistanceResult's and SegmentDiscDistanceResult's ends;
        // no result is theirs to give.
        const double w = tb == gt::kCircle3D
                             ? SegmentCirclePoints(La, static_cast<const CCircle3D&>(B).radius, P, from, to)
                             : SegmentDiscPoints(La, static_cast<const CDisc3D&>(B).radius, P, from, to);
        return !std::isinf(w);
    }
    // SegmentSegmentDistanceResult's general case.
    const double Lb = static_cast<const CSegment3D&>(B).length;
    const Vec3 x = Column(P.R, 0), n{0.0, x.z, -x.y};
    if (std::fabs(La) <= 1e-12 || std::fabs(Lb) <= 1e-12 || Dot(n, n) <= 1e-12) return false;
    SegmentSegmentPoints3D(La, Lb, P, from, to);
    return true;
}

// The cylinder A against the circle B: the circle-cylinder pair's ends for
// the inverse pose, moved back and reversed, as the mirrored-pair rule
// answers.
[[gnu::noinline]] bool CylinderCircleEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from,
                                          Vec3& to) {
    Vec3 f, t;
    const CCylinder3D& cylinder = static_cast<const CCylinder3D&>(static_cast<const CGeometry3D&>(A));
    CircleCylinderPoints(static_cast<const CCircle3D&>(B), cylinder, InverseOf(P), f, t);
    const Ends e = MovedReversed(EndsOf(f, t), P);
    from = e.start, to = e.end;
    return true;
}

// ChainEnds for the triangles and rectangles against each other, for the
// pairs answered by the mirrored-pair rule and for the round pieces with a
// plane. (Out of line: the pairs asked before keep their frame.)
[[gnu::noinline]] bool FlatChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from,
                                     Vec3& to) {
    const uint32_t ta = A.typeId, tb = B.typeId;
    if (FlatFlatPairs(ta, tb)) return ConvexEdgesEnds(A, B, P, from, to);
    if (LinearPairs(ta, tb)) return LinearEnds(A, B, P, from, to);
    if (LineCylinderPairs(ta, tb)) return LineCylinderChainEnds(A, B, P, from, to);
    // The circle, disc and cylinder with a plane, last (the other plane
    // pairs at its end).
    if (!MirroredChainPairs(ta, tb)) return PlaneRoundChainEnds(A, B, P, from, to);
    // The served pair's result for the inverse pose, moved back and
    // reversed as the mirrored-pair rule does it.
    const Frame3x4 Q = InverseOf(P);
    Ends e;
    if (PosedPairs(tb, ta)) {
        // A served result that is a posed segment.
        Posed r;
        if (!PairPosed(AsPrimitive(B), A, Q, r)) return false;
        e = MovedReversed(r, P);
    } else {
        Vec3 f, t;
        if (!ChainEnds(AsPrimitive(B), A, Q, f, t)) return false;
        e = MovedReversed(EndsOf(f, t), P);
    }
    from = e.start, to = e.end;
    return true;
}

// PairPosed for the circle against a circle or disc. (Out of line: the
// other posed pairs keep their frame.)
[[gnu::noinline]] bool CircleRoundPosed(const CCircle3D& A, const CGeometry3D& B, const Frame3x4& P, Posed& out) {
    out = B.typeId == gt::kCircle3D ? CircleCirclePosed(A, static_cast<const CCircle3D&>(B), P)
                                    : CircleDiscPosed(A, static_cast<const CDisc3D&>(B), P);
    // No result is left to the entities' chain, whose segment it moves.
    return !std::isinf(out.length);
}

}  // namespace raw_results_3d_detail
}  // namespace

namespace rr3d = raw_results_3d_detail;
namespace gt = geometry_type;

int BoxEdgeBounds(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P, Vec3* corner, int* from, int* to,
                  double* bound) {
    B.GetLocalCorners(corner);
    for (int i = 0, n = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit)) from[n] = i, to[n] = i | bit, ++n;
    // A's corners in B's frame: an edge lies at least as far from A as from
    // their bounding box (a box edge is its own).
    Vec3 q[4];
    int m = 3;
    if (A.GetTypeId() == gt::kTriangle3D) {
        for (int i = 0; i < 3; ++i) q[i] = static_cast<const CTriangle3D&>(static_cast<const CGeometry3D&>(A)).vertices[i];
    } else {
        static_cast<const CRectangle3D&>(static_cast<const CGeometry3D&>(A)).GetLocalCorners(q);
        m = 4;
    }
    double lo[3] = {}, hi[3] = {};  // set by the first corner; zeroed for the compiler's sake
    for (int i = 0; i < m; ++i) {
        TransformPoint(P, q[i]);
        const double v[3] = {q[i].x, q[i].y, q[i].z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = i == 0 || v[a] < lo[a] ? v[a] : lo[a];
            hi[a] = i == 0 || v[a] > hi[a] ? v[a] : hi[a];
        }
    }
    // And at least as far as from A's plane, when both its ends lie on one side.
    Vec3 normal = Cross(q[1] - q[0], q[2] - q[0]);
    const double nn = std::sqrt(Dot(normal, normal));
    const bool flat = nn > 0.0 && std::isfinite(nn);
    if (flat) normal = (1.0 / nn) * normal;
    int first = 0;
    for (int k = 0; k < 12; ++k) {
        const Vec3 &p = corner[from[k]], e = corner[to[k]] - p;
        const double ee = Dot(e, e);
        // std::min and std::max as fmin and fmax on these operands (a NaN
        // ratio gives 0), without the calls and branches.
        const double u = ee > 0.0 ? std::min(1.0, std::max(0.0, Dot(P.t - p, e) / ee)) : 0.0;
        const Vec3 g = P.t - (p + u * e);
        bound[k] = std::sqrt(Dot(g, g)) - A.boundingRadius;
        const double a0[3] = {p.x, p.y, p.z}, a1[3] = {corner[to[k]].x, corner[to[k]].y, corner[to[k]].z};
        double gap = 0.0;
        for (int a = 0; a < 3; ++a) {
            // The gap on one side at most (el <= eh, lo <= hi); 0 for a NaN.
            const double el = std::min(a1[a], a0[a]), eh = std::max(a0[a], a1[a]);
            const double w = std::max(0.0, std::max(el - hi[a], lo[a] - eh));
            gap += w * w;
        }
        // Plain comparisons: a NaN leaves the sphere's bound.
        const double box = std::sqrt(gap);
        if (box > bound[k]) bound[k] = box;
        if (flat) {
            const double h0 = Dot(p - q[0], normal), h1 = Dot(corner[to[k]] - q[0], normal);
            const double side = h0 > 0.0 && h1 > 0.0 ? std::min(h0, h1) : (h0 < 0.0 && h1 < 0.0 ? -std::max(h0, h1) : 0.0);
            if (side > bound[k]) bound[k] = side;
        }
        if (bound[k] < bound[first]) first = k;
    }
    return first;
}

bool TriangleBoxEnds(const CTriangle3D& triangle, const CBox3D& box, const Frame3x4& P, Vec3& from, Vec3& to) {
    const Vec3* v = triangle.vertices;
    if (!FiniteFrame3D(P) || !std::isfinite(box.sizeX + box.sizeY + box.sizeZ + box.boundingRadius) ||
        !std::isfinite(v[0].x + v[0].y + v[0].z + v[1].x + v[1].y + v[1].z + v[2].x + v[2].y + v[2].z))
        return false;
    Vec3 q[3];
    for (int i = 0; i < 3; ++i) {
        q[i] = v[i];
        TransformPoint(P, q[i]);
    }
    const double h[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0};
    const Vec3 normal = Cross(q[1] - q[0], q[2] - q[0]), e = q[1] - q[0], f = q[0] - q[2];
    // With area and apart: one nearest pair is the answer whatever the order.
    const bool flat = !(Dot(normal, normal) > 1e-24 * Dot(e, e) * Dot(f, f));
    if (!flat && rr3d::BoxTriangleUnique(h, q, from, to)) return true;
    // The distance (within 1e-12 of the result's length) bounds the search.
    const double d = BoxTriangleDistance(box, triangle, P);
    const double beat = d >= 0.0 && std::isfinite(d) ? edge_search::SkipAbove(d) : HUGE_VAL;
    const segment_state::Ends r = rr3d::TriangleBox(triangle, box, P, beat, flat);
    if (std::isinf(r.length)) return false;
    from = r.start, to = r.end;
    return true;
}

bool RawPairEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    // (The codes read from their fields, as GetTypeId answers them.)
    const uint32_t ta = A.typeId, tb = B.typeId;
    // X posed by Q in Y's frame: the ends from X to Y.
    const auto ends = [](const CGeometry3D& x, const CGeometry3D& y, const Frame3x4& Q, Vec3& s, Vec3& e) {
        return x.typeId == gt::kTriangle3D
                   ? TriangleBoxEnds(static_cast<const CTriangle3D&>(x), static_cast<const CBox3D&>(y), Q, s, e)
                   : BoxCylinderPoints(static_cast<const CBox3D&>(x), static_cast<const CCylinder3D&>(y), Q, s, e);
    };
    if ((ta == gt::kTriangle3D && tb == gt::kBox3D) || (ta == gt::kBox3D && tb == gt::kCylinder3D))
        return ends(A, B, P, from, to);
    if (!((ta == gt::kBox3D && tb == gt::kTriangle3D) || (ta == gt::kCylinder3D && tb == gt::kBox3D))) return false;
    // The mirrored pair: the result in A's frame, moved back and reversed.
    const Frame3x4 Q = InverseOf(P);
    Vec3 s, e;
    if (!ends(B, A, Q, s, e)) return false;
    // TransformPoint's steps, inline.
    from = Rotate(P.R, e) + P.t, to = Rotate(P.R, s) + P.t;
    return true;
}

namespace {
namespace raw_results_3d_detail {

// LinearPolygonResult's ends on Face, where every input is finite and so
// is the result's length (else its chain decides: a NaN's sign, no result).
template <class Face>
bool SegmentPolygonEnds(double L, double radius, const Face& face, const Frame3x4& P, Vec3& from, Vec3& to) {
    if (!std::isfinite(L) || !FiniteFrame3D(P)) return false;
    Posed edges[Face::kEdges];
    face.Edges(edges);
    const Ends r = SegmentPolygon(L, radius, face, edges, P, HUGE_VAL);
    if (!std::isfinite(r.length)) return false;
    from = r.start, to = r.end;
    return true;
}

// SegmentFlatEnds, inline for ChainEnds.
[[gnu::always_inline]] inline bool FlatEnds(double L, double radius, const CGeometry3D& B, const Frame3x4& P, Vec3& from,
                                            Vec3& to) {
    switch (B.typeId) {
        case gt::kBox3D: SegmentBoxPoints3D(L, static_cast<const CBox3D&>(B), P, from, to); return true;
        case gt::kTriangle3D: return SegmentTriangleEnds(L, radius, static_cast<const CTriangle3D&>(B), P, from, to);
        default: return SegmentRectangleEnds(L, radius, static_cast<const CRectangle3D&>(B), P, from, to);
    }
}

}  // namespace raw_results_3d_detail
}  // namespace

bool SegmentFlatEnds(double L, double radius, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    return rr3d::FlatEnds(L, radius, B, P, from, to);
}

bool SegmentPieceEnds(double L, double radius, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    if (B.typeId != gt::kLine3D) return rr3d::FlatEnds(L, radius, B, P, from, to);
    if (!FiniteFrame3D(P)) return false;
    Vec3 f, t;
    LineSegmentPoints3D(L, InverseOf(P), f, t);
    const segment_state::Ends e = segment_state::MovedReversed(segment_state::EndsOf(f, t), P);
    from = e.start, to = e.end;
    return true;
}

bool SegmentTriangleEnds(double L, double radius, const CTriangle3D& triangle, const Frame3x4& P, Vec3& from,
                         Vec3& to) {
    const Vec3* v = triangle.vertices;
    if (!std::isfinite(v[0].x + v[0].y + v[0].z + v[1].x + v[1].y + v[1].z + v[2].x + v[2].y + v[2].z)) return false;
    return rr3d::SegmentPolygonEnds(L, radius, rr3d::TriangleFace{triangle}, P, from, to);
}

bool SegmentRectangleEnds(double L, double radius, const CRectangle3D& rectangle, const Frame3x4& P, Vec3& from,
                          Vec3& to) {
    if (!std::isfinite(rectangle.width + rectangle.height)) return false;
    return rr3d::SegmentPolygonEnds(L, radius, rr3d::RectangleFace{rectangle}, P, from, to);
}

bool ChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    // (The codes read from their fields, as GetTypeId answers them.)
    const uint32_t ta = A.typeId, tb = B.typeId;
    if (ta == gt::kRectangle3D && tb == gt::kBox3D) {
        RectangleBoxEdgesEnds(static_cast<const CRectangle3D&>(A), static_cast<const CBox3D&>(B), P, from, to);
        return true;
    }
    if (SegmentFlatPairs(ta, tb)) {
        const CSegment3D& segment = static_cast<const CSegment3D&>(static_cast<const CGeometry3D&>(A));
        return rr3d::FlatEnds(segment.length, segment.boundingRadius, B, P, from, to);
    }
    if (RoundPolygonPairs(ta, tb)) return RoundPolygonChainEnds(A, B, P, from, to);
    if (HasCylinderChainEnds(ta, tb)) return CylinderChainEnds(A, B, P, from, to);
    if (HasRectangleCylinderChainEnds(ta, tb)) return RectangleCylinderChainEnds(A, B, P, from, to);
    // (Asked here: the mirrored pairs in FlatChainEnds keep their frame.)
    if (CylinderCirclePairs(ta, tb)) return rr3d::CylinderCircleEnds(A, B, P, from, to);
    return rr3d::FlatChainEnds(A, B, P, from, to);
}

void PolygonPlaneEnds(const CPrimitive3D& A, const Frame3x4& P, Vec3& from, Vec3& to) {
    // The vertices in the plane's frame, in edge order.
    Vec3 v[4];
    int n = 3;
    if (A.typeId == gt::kTriangle3D) {
        const Vec3* w = static_cast<const CTriangle3D&>(static_cast<const CGeometry3D&>(A)).vertices;
        for (int i = 0; i < 3; ++i) v[i] = w[i], TransformPoint(P, v[i]);
    } else {
        Vec3 c[4];
        static_cast<const CRectangle3D&>(static_cast<const CGeometry3D&>(A)).GetLocalCorners(c);
        // Corner order c0 c1 c3 c2 walks the rim.
        v[0] = c[0], v[1] = c[1], v[2] = c[3], v[3] = c[2], n = 4;
        for (int i = 0; i < 4; ++i) TransformPoint(P, v[i]);
    }
    int best = 0;
    bool above = false, below = false;
    for (int i = 0; i < n; ++i) {
        if (std::fabs(v[i].z) <= 1e-12) {
            from = to = v[i];
            return;
        }
        (v[i].z > 0.0 ? above : below) = true;
        if (std::fabs(v[i].z) < std::fabs(v[best].z)) best = i;
    }
    if (above && below) {
        for (int i = 0; i < n; ++i) {
            const Vec3 &a = v[i], &b = v[(i + 1) % n];
            if ((a.z > 0.0) == (b.z > 0.0)) continue;
            const double s = a.z / (a.z - b.z);
            const Vec3 x = a + s * (b - a);
            from = to = Vec3{x.x, x.y, 0.0};
            return;
        }
    }
    const Vec3& c = v[best];
    from = c, to = Vec3{c.x, c.y, 0.0};
}

bool PairPosed(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, segment_state::Posed& out) {
    const uint32_t ta = A.typeId;
    if (ta == gt::kCircle3D) {
        const CCircle3D& circle = static_cast<const CCircle3D&>(static_cast<const CGeometry3D&>(A));
        if (B.typeId == gt::kBox3D) return CircleBoxPosed(circle, static_cast<const CBox3D&>(B), P, out);
        return rr3d::CircleRoundPosed(circle, B, P, out);
    }
    if (ta == gt::kPlane3D) return PlaneBoxPosed(static_cast<const CBox3D&>(B), P, out.length, out.pose);
    return LineRoundPosed(B, P, out);
}
