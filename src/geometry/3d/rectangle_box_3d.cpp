#include "geometry/3d/rectangle_box_3d.h"

#include <algorithm>
#include <cmath>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "math/frames/frame_algebra.h"

// The edge search of the convex pieces (edges against the box, the box's
// edges against the rectangle's interior, edges and their ends) works on
// intermediate segments that are moved into the other piece's frame and
// reversed at every level. Here each of them is only its ends and length,
// its pose worked out where a step moves it (segment_state_3d.h), so the
// answer is the entity chain's bit for bit; the one segment is built at the
// end.
namespace {
namespace rectangle_box_3d_detail {

using edge_search::MostPromising;
using edge_search::SkipAbove;

using segment_state::AlongDirection;
using segment_state::Ends;
using segment_state::EndsOf;
using segment_state::Posed;
using segment_state::PosedOf;
using segment_state::SegmentSegment;

// A pose and its inverse (InvertFrame's), worked out once for every piece
// moved by it.
struct Move {
    explicit Move(const Frame3x4& pose) : P(pose), inverse(pose) { InvertFrame(inverse); }
    Frame3x4 P, inverse;
};

// MirroredDistanceResult: the routine's result for P^-1 moved by P and
// reversed.
template <class Routine>
Ends Mirrored(const Move& m, Routine routineOfInverse) {
    return segment_state::MovedReversed(routineOfInverse(m.inverse), m.P);
}

// PieceDistanceResult: the piece posed by xPose (in the frame P is given in)
// against A, `routine(pose of the piece in A's frame)`.
template <class Routine>
Ends AgainstPiece(const Frame3x4& xPose, const Move& m, Routine routine) {
    return Mirrored(m, [&](const Frame3x4& Q) {
        Frame3x4 pose = xPose;
        PreMultiplyFrame(pose, Q);
        return routine(pose);
    });
}

// A rectangle's edges in the rim order of CRectangle3D::GetEdges, posed as
// the segment entity would be.
constexpr int kRim[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};

void RectangleEdges(const Vec3* c, Posed* edges) {
    for (int i = 0; i < 4; ++i) edges[i] = PosedOf<AlongDirection>(c[kRim[i][0]], c[kRim[i][1]]);
}

// How far apart the axis-aligned boxes about a1-a2 and b1-b2 lie: a lower
// bound of the distance of any two pieces inside them.
double BoxesGap(const Vec3& a1, const Vec3& a2, const Vec3& b1, const Vec3& b2) {
    // The gap on one side at most; 0 for a NaN.
    const auto axis = [](double a, double b, double c, double d) {
        return std::max(0.0, std::max(std::min(a, b) - std::max(c, d), std::min(c, d) - std::max(a, b)));
    };
    const double x = axis(a1.x, a2.x, b1.x, b2.x), y = axis(a1.y, a2.y, b1.y, b2.y), z = axis(a1.z, a2.z, b1.z, b2.z);
    return std::sqrt(x * x + y * y + z * z);
}

// NearestEdgeResult for a piece that is not round (bounding radius
// `radius`, posed by P in the rectangle's frame): the edges in order, the
// first nearest answering; `hit(i)` gives edge i's result. `gap` holds a
// further lower bound of each edge's distance: a tighter bound only leaves
// out more of the edges that cannot answer, so the answer stays.
template <class Hit, class Spared>
Ends NearestEdge(double radius, const Posed* edges, const Frame3x4& P, const double* gap, Hit hit, Spared spared) {
    constexpr int n = 4;
    double bound[n];
    for (int i = 0; i < n; ++i) {
        // The plane's bound of a piece that is not round is 0.
        bound[i] = PlainMax(segment_state::DistanceFrom(edges[i].pose, edges[i].length, P.t) - radius, 0.0);
        if (gap[i] > bound[i]) bound[i] = gap[i];
    }
    if (!(bound[MostPromising(bound, n)] <= SkipAbove(HUGE_VAL))) return segment_state::kNoResult;
    return edge_search::NearestCandidateSparing(bound, n, HUGE_VAL, hit, spared);
}

// No edge spared.
bool NoneSpared(int, int, double&) { return false; }

// LinearPolygonResult of a segment of length L (posed by P) against the
// rectangle with the given edges.
Ends SegmentRectangle(double L, const CRectangle3D& rectangle, const Posed* edges, const Vec3* corners,
                       const Frame3x4& P) {
    const Vec3 x = Column(P.R, 0);
    if (std::fabs(x.z) > 1e-12) {
        const double s = -P.t.z / x.z;    // the carrier's crossing of the plane
        if (std::fabs(s) <= 0.5 * L) {
            Vec3 q = P.t + s * x;
            q.z = 0.0;
            if (PointInRectangle3D(rectangle, Frame3x4{kIdentityRotation, q})) return EndsOf(q, q);
        }
    }
    // The edges' boxes against the segment's, in the rectangle's frame.
    const Vec3 s1 = P.t - (L / 2.0) * x, s2 = P.t + (L / 2.0) * x;
    double gap[4];
    for (int i = 0; i < 4; ++i) gap[i] = BoxesGap(s1, s2, corners[kRim[i][0]], corners[kRim[i][1]]);
    const Move m(P);
    Ends best = NearestEdge(
        L / 2.0, edges, P, gap,
        [&](int i) {
            return AgainstPiece(edges[i].pose, m,
                                [&](const Frame3x4& pose) { return SegmentSegment(edges[i].length, L, pose); });
        },
        NoneSpared);
    for (int k = 0; k < 2; ++k) {
        const Vec3 end = P.t + (k == 0 ? -0.5 : 0.5) * L * x;
        const Ends c = EndsOf(end, PointRectanglePoint3D(rectangle, end));
        if (best.length > c.length) best = c;
    }
    return best;
}

// RectangleBoxEdgesResult's answer as ends.
[[gnu::noinline]] Ends RectangleBoxEnds(const CRectangle3D& A, const CBox3D& B, const Frame3x4& P) {
    namespace d = rectangle_box_3d_detail;
    Vec3 corners[4], inBox[4];
    A.GetLocalCorners(corners);
    d::Posed edges[4];
    d::RectangleEdges(corners, edges);
    // The rectangle's edges against the box, in the rectangle's frame; their
    // boxes against the box in its own frame.
    double gap[4];
    for (int i = 0; i < 4; ++i) {
        inBox[i] = corners[i];
        TransformPoint(P, inBox[i]);
    }
    const Vec3 h{B.sizeX / 2.0, B.sizeY / 2.0, B.sizeZ / 2.0};
    const d::Move m(P);
    // And the box's own bounding box in the rectangle's frame against each
    // edge, and against the rectangle for the box's edges below.
    Vec3 turned[8], lo, hi;
    B.GetLocalCorners(turned);
    for (int i = 0; i < 8; ++i) {
        TransformPoint(m.inverse, turned[i]);
        lo = i == 0 ? turned[i] : Vec3{std::min(lo.x, turned[i].x), std::min(lo.y, turned[i].y), std::min(lo.z, turned[i].z)};
        hi = i == 0 ? turned[i] : Vec3{std::max(hi.x, turned[i].x), std::max(hi.y, turned[i].y), std::max(hi.z, turned[i].z)};
    }
    for (int i = 0; i < 4; ++i) {
        const Vec3 &a = inBox[d::kRim[i][0]], &b = inBox[d::kRim[i][1]];
        gap[i] = std::max(d::BoxesGap(a, b, -1.0 * h, h), d::BoxesGap(corners[d::kRim[i][0]], corners[d::kRim[i][1]], lo, hi));
    }
    // An edge that climbs away from the box from a corner (its direction
    // against the corner's offset from its nearest box point) comes nearest
    // there, the box being convex; the partner's result, the point of its
    // carrier's nearest pair clamped onto it, is at most that corner's
    // distance.
    const auto spared = [&](int j, int at, double& corner) {
        if (at < 0 || at == j) return false;
        const int end = at == (j + 3) % 4 ? 0 : (at == (j + 1) % 4 ? 1 : -1);
        if (end < 0 || (end == 0 && j == 0) || (end == 1 && j != 3)) return false;
        const Vec3 &E = inBox[d::kRim[j][end]], u = inBox[d::kRim[j][1 - end]] - E;
        const Vec3 g = E - Vec3{std::clamp(E.x, -h.x, h.x), std::clamp(E.y, -h.y, h.y), std::clamp(E.z, -h.z, h.z)};
        const double gg = std::sqrt(Dot(g, g));
        if (!(gg > 1e-9 * (1.0 + std::sqrt(Dot(E, E)))) || !(Dot(u, g) > 1e-9 * std::sqrt(Dot(u, u)) * gg)) return false;
        corner = gg * (1.0 + 1e-12) + 1e-12;
        return true;
    };
    d::Ends best = d::Mirrored(m, [&](const Frame3x4& Q) {
        const d::Move back(Q);
        return d::NearestEdge(
            B.boundingRadius, edges, Q, gap,
            [&](int i) {
                return d::AgainstPiece(edges[i].pose, back, [&](const Frame3x4& pose) {
                    Vec3 c, q;
                    SegmentBoxPoints3D(edges[i].length, B, pose, c, q);
                    return d::EndsOf(c, q);
                });
            },
            spared);
    });
    // The box's edges in order, the first nearest answering; an edge whose
    // bound exceeds the best distance found so far (or the most promising
    // edge's) by far more than rounding cannot answer and is skipped.
    if (best.length > 0.0) {
        Vec3 corner[8];
        int from[12], to[12];
        double bound[12];
        const int first = BoxEdgeBounds(A, B, P, corner, from, to, bound), n = 12;
        const auto edgeResult = [&](int k) {
            const d::Posed e = d::PosedOf<d::AlongDirection>(corner[from[k]], corner[to[k]]);
            return d::AgainstPiece(e.pose, m, [&](const Frame3x4& pose) {
                return d::SegmentRectangle(e.length, A, edges, corners, pose);
            });
        };
        const d::Ends promising = edgeResult(first);
        const double cap = edge_search::SkipAbove(std::fmin(promising.length, best.length));
        for (int k = 0; k < n && best.length > 0.0; ++k) {
            if (k != first && (!(bound[k] <= cap) || d::BoxesGap(turned[from[k]], turned[to[k]], corners[0], corners[3]) > cap)) continue;
            if (k == first) {
                if (best.length > promising.length) best = promising;
                continue;
            }
            const d::Ends c = edgeResult(k);
            if (best.length > c.length) best = c;
        }
    }
    return best;
}

}  // namespace rectangle_box_3d_detail
}  // namespace

CSegment3D RectangleBoxEdgesResult(const CRectangle3D& A, const CBox3D& B, const Frame3x4& P) {
    const segment_state::Ends best = rectangle_box_3d_detail::RectangleBoxEnds(A, B, P);
    return CSegment3D(best.length, segment_state::PoseOf(best));
}

void RectangleBoxEdgesEnds(const CRectangle3D& A, const CBox3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    const segment_state::Ends best = rectangle_box_3d_detail::RectangleBoxEnds(A, B, P);
    from = best.start, to = best.end;
}
