#include "geometry/3d/circle_box_3d.h"

#include <algorithm>
#include <cmath>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

// The faces' search of a circle against a box (BoxFacesDistanceResult with
// the circle's face routine) without the face entities and the segments of
// every candidate: each face's frames once, a candidate as its two ends and
// length in the face's frame, the pose built for the answer alone. Every
// number comes from the steps the entity routines take, in the same order,
// so the answer is theirs bit for bit.
namespace {
namespace circle_box_3d_detail {

using edge_search::MostPromising;
using edge_search::SkipAbove;

constexpr double kTol = 1e-12;

using segment_state::AlongDirection;
using segment_state::Ends;
using segment_state::EndsOf;
using segment_state::kNoResult;

// The segment's pose, as SetEndpoints poses it.
Frame3x4 PoseOf(const Ends& e) { return segment_state::PoseOf<AlongDirection>(e); }

// A box face as CBox3D::MakeFace poses it (its frame in the box's, its
// sides), the circle's pose in its frame and the inverse.
struct Face {
    Frame3x4 F, inFace, inverse;
    double hw, hh;
};

void MakeFace(const CBox3D& box, const Frame3x4& P, int i, Face& f) {
    const int a = i / 2;
    f.F = box.FacePose(i);
    const double width = a == 0 ? box.sizeZ : box.sizeX, height = a == 1 ? box.sizeZ : box.sizeY;
    // CRectangle3D's clamped sides.
    f.hw = (width > 0.0 ? width : 0.0) / 2.0, f.hh = (height > 0.0 ? height : 0.0) / 2.0;
    f.inFace = f.F;
    InvertFrame(f.inFace);
    PostMultiplyFrame(f.inFace, P);
    f.inverse = f.inFace;
    InvertFrame(f.inverse);
}

// PointInRectangle3D of the face.
bool InFace(const Face& f, const Vec3& p) {
    return AtMost(std::fabs(p.x), f.hw) && AtMost(std::fabs(p.y), f.hh) && std::fabs(p.z) <= kTol;
}

// PlaneBound of the points at heights h over the circle's plane: std::min
// and std::max pick what fmin and fmax do here (lo and hi are never NaN, a
// NaN height is passed over), and a zero they return is no bound.
double PlaneBound(const double* h, int count) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < count; ++i) lo = std::min(lo, h[i]), hi = std::max(hi, h[i]);
    return lo > 0.0 ? lo : (hi < 0.0 ? -hi : 0.0);
}

// RoundEdgeBound of the circle (the rim only), on the helpers above.
double RimBound(double r, const Vec3& a, const Vec3& b) {
    const double z = (a.z > 0.0) == (b.z > 0.0) && a.z != 0.0 && b.z != 0.0 ? PlainMin(std::fabs(a.z), std::fabs(b.z)) : 0.0;
    const double dx = b.x - a.x, dy = b.y - a.y, dd = dx * dx + dy * dy;
    const double s = dd > 0.0 ? PlainMin(PlainMax(-(a.x * dx + a.y * dy) / dd, 0.0), 1.0) : 0.0;
    const double nx = a.x + s * dx, ny = a.y + s * dy;
    const double rhoMin = std::sqrt(nx * nx + ny * ny);
    const double rhoMax = std::sqrt(PlainMax(a.x * a.x + a.y * a.y, b.x * b.x + b.y * b.y));
    const double gap = PlainMax(PlainMax(rhoMin - r, 0.0), r - rhoMax);
    return std::sqrt(z * z + gap * gap);
}

// The circle (radius r, bounding radius br) against the face's edges:
// RectangleEdgesDistanceResult's round search.
Ends EdgesResult(double r, double br, const Face& f, double beat) {
    const Frame3x4& P = f.inFace;
    const Vec3 c[4] = {{-f.hw, -f.hh, 0.0}, {f.hw, -f.hh, 0.0}, {-f.hw, f.hh, 0.0}, {f.hw, f.hh, 0.0}};
    static constexpr int kRim[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    // The edges as MakeRawEdge poses them (built in place: a posed segment
    // copied in costs more), and their starts.
    struct Edge {
        Vec3 start;
        Frame3x4 pose;
        double length;
    };
    Edge edges[4];
    double bound[4];
    for (int i = 0; i < 4; ++i) {
        const Vec3 &s = c[kRim[i][0]], &e = c[kRim[i][1]], d = e - s;
        edges[i] = {s, {AlongDirection(d), 0.5 * s + 0.5 * e}, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)};
        bound[i] = segment_state::DistanceFrom(edges[i].pose, edges[i].length, P.t) - br;
        if (!(r >= 0.0) || std::isnan(bound[i])) {
            const Vec3 x = Column(edges[i].pose.R, 0), m = edges[i].pose.t, n = Column(P.R, 2);
            const double h = edges[i].length / 2.0;
            const double heights[2] = {Dot(m - h * x - P.t, n), Dot(m + h * x - P.t, n)};
            bound[i] = std::fmax(bound[i], PlaneBound(heights, 2));
        }
    }
    if (r >= 0.0) {
        Vec3 q[4];
        for (int i = 0; i < 4; ++i) {
            q[i] = edges[i].start;
            TransformPoint(f.inverse, q[i]);
        }
        for (int i = 0; i < 4; ++i) bound[i] = PlainMax(bound[i], RimBound(r, q[i], q[(i + 1) % 4]));
    }
    if (!(bound[MostPromising(bound, 4)] <= SkipAbove(beat))) return kNoResult;
    Frame3x4 pose[4];
    bool posed[4] = {false, false, false, false};
    const auto poseOf = [&](int i) -> const Frame3x4& {
        if (!posed[i]) pose[i] = edges[i].pose, PreMultiplyFrame(pose[i], f.inverse), posed[i] = true;
        return pose[i];
    };
    const auto hit = [&](int i) -> Ends {
        Vec3 onEdge, onA;
        if (std::isinf(SegmentCirclePoints(edges[i].length, r, poseOf(i), onEdge, onA))) return {onEdge, onA, HUGE_VAL};
        TransformPoint(P, onEdge);
        TransformPoint(P, onA);
        return EndsOf(onA, onEdge);
    };
    // An edge that climbs away from the circle all along from a corner (the
    // squared distance's slope 2 (E.u - r |u_xy|) above a margin, E the
    // corner and u the edge's direction in the circle's frame) comes nearest
    // there; the rim's search takes an end nearer than its pair, so the
    // partner's result is at most that corner's distance. Both edges must
    // leave the circle's plane (the flat case's result is no end's distance).
    const auto spared = [&](int j, int at, double& corner) {
        if (at < 0 || at == j) return false;
        // Edge j starts where edge j - 1 ends; edge 3 ends where edge 0 starts.
        const int end = at == (j + 3) % 4 ? 0 : (at == (j + 1) % 4 ? 1 : -1);
        if (end < 0 || (end == 0 && j == 0) || (end == 1 && j != 3)) return false;
        const Frame3x4& Pj = poseOf(j);
        const Vec3 x = Column(Pj.R, 0);
        if (!(std::fabs(x.z) > 1e-9) || !(std::fabs(Column(poseOf(at).R, 0).z) > 1e-9)) return false;
        const double half = edges[j].length / 2.0;
        const Vec3 E = end == 0 ? Pj.t - half * x : Pj.t + half * x, u = end == 0 ? x : -1.0 * x;
        const double slope = Dot(E, u) - r * std::sqrt(u.x * u.x + u.y * u.y);
        if (!(slope > 1e-9 * (1.0 + std::sqrt(Dot(E, E)) + r))) return false;
        const double rho = std::sqrt(E.x * E.x + E.y * E.y);
        corner = std::sqrt(E.z * E.z + (rho - r) * (rho - r)) * (1.0 + 1e-12) + 1e-12;
        return true;
    };
    const Ends best = edge_search::NearestCandidateSparing(bound, 4, beat, hit, spared);
    return std::isinf(best.length) ? kNoResult : best;
}

// A circle that stays clearly off the face's plane (its height against its
// reach along the normal, the planes not nearly parallel) has no section
// points, and its rim point nearest the plane stands over the face or has
// no part in the answer. That point (worked out here from the normal, for
// the test alone: the answer's needs the section line's pose) clearly
// beside the face leaves the face its edges.
bool OffAndBeside(double r, const Face& f) {
    const Frame3x4& P = f.inFace;
    const Vec3 N = Column(P.R, 2);
    const double tilt = std::sqrt(N.x * N.x + N.y * N.y);
    if (!(tilt > 1e-2) || !(std::fabs(P.t.z) - r * tilt > 1e-9 * (1.0 + std::fabs(P.t.z) + r))) return false;
    // Towards the plane within the circle's: e_z less its normal part.
    const Vec3 w = ((P.t.z > 0.0 ? -1.0 : 1.0) / tilt) * Vec3{-N.z * N.x, -N.z * N.y, 1.0 - N.z * N.z};
    const Vec3 c = P.t + r * w;
    const double margin = 1e-8 * (1.0 + f.hw + f.hh + r + std::sqrt(Dot(P.t, P.t)));
    return std::fabs(c.x) > f.hw + margin || std::fabs(c.y) > f.hh + margin;
}

// The circle against the face (CirclePolygonResult in the face's frame): a
// section point inside is a contact; else the face's edges or the rim point
// nearest the face's plane when it stands over the face.
Ends FaceResult(double r, double br, const Face& f, double beat) {
    const Frame3x4& P = f.inFace;
    Ends best = kNoResult;
    if (std::fabs(std::fabs(P.R(2, 2)) - 1.0) <= 1e-12) {
        Vec3 p0{r, 0.0, 0.0};
        TransformPoint(P, p0);
        const Vec3 foot{p0.x, p0.y, 0.0};
        if (InFace(f, foot)) {
            if (std::fabs(p0.z) <= 1e-12) return EndsOf(foot, foot);
            best = EndsOf(p0, foot);
        }
    } else if (!OffAndBeside(r, f)) {
        // Not parallel: the planes meet in a line.
        Frame3x4 line;
        const bool meet = FrameXYPlaneIntersectionPose(P, line);
        const double tilt = std::sqrt(P.R(2, 0) * P.R(2, 0) + P.R(2, 1) * P.R(2, 1));
        const bool off = tilt > 1e-3 && std::fabs(P.t.z) - r * tilt > 1e-9 * (1.0 + std::fabs(P.t.z) + r);
        Vec3 q[2];
        if (meet && !off && CircleSectionPoints(r, P, line, q[0], q[1])) {
            for (const Vec3& x : q)
                if (InFace(f, x)) return EndsOf(x, x);
            // A rotation drifted within the repair threshold leaves the
            // section points off the plane by more than the tolerance
            // (1e-10): over the face, such a point's foot is the answer.
            for (const Vec3& x : q) {
                const Vec3 foot{x.x, x.y, 0.0};
                if (!InFace(f, foot)) continue;
                const Ends c = EndsOf(x, foot);
                if (!(best.length < c.length)) best = c;
            }
        } else {
            Vec3 from, to;
            CircleMissingPlanePoints3D(r, P, meet ? &line : nullptr, from, to);
            const Ends c = EndsOf(from, to);
            // Its end is its foot but for rounding: one clearly beside the
            // face needs no pose.
            const auto beside = [&](double v, double half) {
                return std::fabs(v) > half + 1e-9 * (1.0 + half + std::fabs(v) + c.length);
            };
            if (c.length > 0.0 && !beside(c.end.x, f.hw) && !beside(c.end.y, f.hh) &&
                InFace(f, segment_state::EndOfPose(c.length, PoseOf(c))))
                best = c;
        }
    }
    const Ends c = EdgesResult(r, br, f, std::fmin(best.length, beat));
    return best.length > c.length ? c : best;
}

// The nearest face's answer in its face's frame and the face (at < 0: none).
[[gnu::always_inline]] inline Ends NearestFace(const CCircle3D& A, const CBox3D& B, const Frame3x4& P, Face* faces,
                                               int& at) {
    namespace d = circle_box_3d_detail;
    const double r = A.radius, br = A.boundingRadius;
    const double h[3] = {B.sizeX / 2.0, B.sizeY / 2.0, B.sizeZ / 2.0}, p[3] = {P.t.x, P.t.y, P.t.z};
    const Vec3 normal = Column(P.R, 2);
    // The faces' bounds as the faces' search takes them (they order it), and
    // the circle's extent along the box's axes against each face, which
    // only leaves out faces that cannot answer.
    const double u[3] = {P.R(0, 0), P.R(1, 0), P.R(2, 0)}, v[3] = {P.R(0, 1), P.R(1, 1), P.R(2, 1)};
    double reach[3];
    for (int k = 0; k < 3; ++k) reach[k] = r * std::sqrt(u[k] * u[k] + v[k] * v[k]);
    // The corners' heights over the circle's plane (corner c at sign + on
    // axis k where bit k of c is set), each face's four from these.
    double height[8];
    for (int c = 0; c < 8; ++c) {
        const Vec3 q{(c & 1 ? 1.0 : -1.0) * h[0], (c & 2 ? 1.0 : -1.0) * h[1], (c & 4 ? 1.0 : -1.0) * h[2]};
        height[c] = Dot(q - P.t, normal);
    }
    double bound[6], apart[6];
    for (int i = 0; i < 6; ++i) {
        const int a = i / 2;
        const double s = (i % 2 == 0) ? -1.0 : 1.0, off = p[a] - s * h[a];
        double g = off * off, w = PlainMax(std::fabs(off) - reach[a], 0.0);
        double gg = w * w;
        for (int k = 1; k < 3; ++k) {
            const int b = (a + k) % 3;
            const double gap = PlainMax(0.0, std::fabs(p[b]) - h[b]);
            g += gap * gap;
            const double side = PlainMax(std::fabs(p[b]) - h[b] - reach[b], 0.0);
            gg += side * side;
        }
        apart[i] = std::sqrt(gg);
        double faceHeight[4];
        for (int k = 0; k < 4; ++k) {
            const int c = (i % 2 ? 1 << a : 0) | (k & 1 ? 1 << (a + 1) % 3 : 0) | (k & 2 ? 1 << (a + 2) % 3 : 0);
            faceHeight[k] = height[c];
        }
        bound[i] = PlainMax(std::sqrt(g) - br, d::PlaneBound(faceHeight, 4));
    }
    const int first = edge_search::MostPromising(bound, 6);
    d::MakeFace(B, P, first, faces[first]);
    const d::Ends promising = d::FaceResult(r, br, faces[first], HUGE_VAL);
    const double skip = std::fmin(edge_search::SkipAbove(promising.length), HUGE_VAL);
    d::Ends best = d::kNoResult;
    at = -1;
    for (int i = 0; i < 6 && std::fabs(best.length) > 1e-12; ++i) {
        if (i != first && (!(bound[i] <= skip) || apart[i] > skip)) continue;
        if (i == first) {
            if (!(promising.length > best.length)) best = promising, at = i;
            continue;
        }
        // A face farther than `skip` cannot answer: its search may stop there.
        d::MakeFace(B, P, i, faces[i]);
        const d::Ends c = d::FaceResult(r, br, faces[i], skip);
        if (!(c.length > best.length)) best = c, at = i;
    }
    return best;
}

}  // namespace circle_box_3d_detail
}  // namespace

bool CircleBoxFacesPosed(const CCircle3D& A, const CBox3D& B, const Frame3x4& P, double& length, Frame3x4& pose) {
    namespace d = circle_box_3d_detail;
    d::Face faces[6];
    int at;
    const d::Ends best = d::NearestFace(A, B, P, faces, at);
    if (at < 0 || std::isinf(best.length)) return false;
    // The answer's segment in its face's frame, moved to the box's.
    pose = d::PoseOf(best);
    PreMultiplyFrame(pose, faces[at].F);
    length = best.length;
    return true;
}

CSegment3D CircleBoxFacesResult(const CCircle3D& A, const CBox3D& B, const Frame3x4& P) {
    double length;
    Frame3x4 pose;
    if (!CircleBoxFacesPosed(A, B, P, length, pose)) return MakeNoResultSegment3D();
    return CSegment3D(length, pose);
}

double CircleBoxFacesLength(const CCircle3D& A, const CBox3D& B, const Frame3x4& P) {
    namespace d = circle_box_3d_detail;
    d::Face faces[6];
    int at;
    const d::Ends best = d::NearestFace(A, B, P, faces, at);
    return at < 0 ? HUGE_VAL : best.length;
}
