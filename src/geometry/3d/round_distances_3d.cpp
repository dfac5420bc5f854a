#include "geometry/3d/round_distances_3d.h"

#include <cmath>
#include <utility>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "geometry/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace round_distances_3d_detail {

// The interior answer a circle's search gives for the box's face of axis a
// and side s (the circle of radius r posed by P in the box's frame), worked
// out in the box's frame: 0 for a section point on the face, else the gap
// of the rim point nearest the face's plane when it stands over the face,
// else infinite.
double FaceInteriorLength(double r, const Frame3x4& P, const double* h, int a, double s, Vec3& from, Vec3& to) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const auto over = [&](const Vec3& p) {
        const double q[3] = {p.x, p.y, p.z};
        return AtMost(std::fabs(q[b]), h[b]) && AtMost(std::fabs(q[c]), h[c]);
    };
    const auto height = [&](const Vec3& p) { return (a == 0 ? p.x : a == 1 ? p.y : p.z) - s * h[a]; };
    // The rim point p and its foot on the face's plane.
    const auto ends = [&](const Vec3& p) {
        from = to = p;
        (a == 0 ? to.x : a == 1 ? to.y : to.z) = s * h[a];
    };
    const Vec3 U = Column(P.R, 0), V = Column(P.R, 1);
    if (std::fabs(std::fabs(P.R(a, 2)) - 1.0) <= 1e-12) {
        const Vec3 p0 = P.t + r * U;
        if (!over(p0)) return HUGE_VAL;
        const double z = std::fabs(height(p0));
        ends(p0);
        return z <= 1e-12 ? 0.0 : z;
    }
    // In the circle's plane: w climbs steepest across the face's plane, t
    // runs level with it.
    const double ua = P.R(a, 0), va = P.R(a, 1), k = std::sqrt(ua * ua + va * va);
    const Vec3 w = (ua / k) * U + (va / k) * V, t = (va / k) * U - (ua / k) * V;
    const double e = height(P.t);
    if (AtMost(std::fabs(e) / k, r)) {
        const double along = -e / k, q = r * r - along * along, half = q <= 1e-12 ? 0.0 : std::sqrt(q);
        for (const double side : {half, -half}) {
            const Vec3 x = P.t + along * w + side * t;
            if (over(x)) {
                from = to = x;
                return 0.0;
            }
        }
        return HUGE_VAL;
    }
    const Vec3 p = P.t - (e > 0.0 ? r : -r) * w;
    const double z = std::fabs(height(p));
    ends(p);
    return z > 0.0 && over(p) ? z : HUGE_VAL;
}

bool FiniteFrame(const Frame3x4& P) {
    double sum = P.t.x + P.t.y + P.t.z;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum += P.R(r, c);
    return std::isfinite(sum);
}

// The nearest point of the disc of radius r about the origin in the xy-plane.
Vec3 OnDiscOf(double r, const Vec3& p) {
    const double k = p.x * p.x + p.y * p.y;
    if (AtMost(k, r * r)) return {p.x, p.y, 0.0};
    const double rho = std::sqrt(k);
    return {r * p.x / rho, r * p.y / rho, 0.0};
}

// The cylinder's rule on the nearest points a (on A) and c (on the axis) of
// A and the axis segment: a contact, the cap's answer when c is a cap
// centre (`cap(centre)`), a contact within the radius, else the lateral gap.
// `from`, `to` get the pair's ends.
template <class Cap>
double CylinderRule(const CCylinder3D& cylinder, const Vec3& a, const Vec3& c, Cap cap, Vec3& from, Vec3& to) {
    const double hh = 0.5 * cylinder.height;
    const Vec3 g = c - a;
    const double L = std::sqrt(Dot(g, g));
    from = a, to = c;
    if (!(std::fabs(L) > 1e-12)) return L;
    for (const Vec3& centre : {Vec3{0.0, 0.0, hh}, Vec3{0.0, 0.0, -hh}}) {
        const Vec3 off = c - centre;
        if (Dot(off, off) <= 1e-24) return cap(centre);
    }
    if (AtMost(L, cylinder.radius)) {
        to = a;
        return 0.0;
    }
    to = c - (cylinder.radius / L) * g;
    const Vec3 e = to - a;
    return std::sqrt(Dot(e, e));
}

// The cylinder's axis segment from top to bottom, posed in the frame where
// the cylinder is posed by Q.
Frame3x4 AxisSeenFrom(const CCylinder3D& cylinder, const Frame3x4& Q, double& length) {
    const double hh = 0.5 * cylinder.height;
    const Vec3 top{0.0, 0.0, hh}, bottom{0.0, 0.0, -hh}, down = bottom - top;
    length = std::sqrt(Dot(down, down));
    // Every direction straight down takes the same angles.
    static const RotationMatrix kDown = RotationAlongDirection({0.0, 0.0, -1.0});
    Frame3x4 axis{down.z < 0.0 ? kDown : RotationAlongDirection(down), 0.5 * top + 0.5 * bottom};
    PreMultiplyFrame(axis, Q);
    return axis;
}

// The segment of length L (posed by P) against the disc of radius r: where
// the distance from the disc, convex along the segment, climbs away from an
// end that is clear of the disc, that end and its nearest disc point (the
// first end on a tie, as the full search takes them); else the full search.
// A caller that wants the search's own points gets the end only where the
// rim stays clearly farther, so that the search would not keep its rim pair.
double SegmentDiscFast(double L, double r, const Frame3x4& P, bool points, Vec3& from, Vec3& to) {
    if (r >= 0.0) {
        const Vec3 x = Column(P.R, 0);
        const Vec3 s1 = P.t - (L / 2.0) * x, s2 = P.t + (L / 2.0) * x, d = s2 - s1;
        const Vec3 q1 = OnDiscOf(r, s1), q2 = OnDiscOf(r, s2), g1 = s1 - q1, g2 = s2 - q2;
        const double d1 = std::sqrt(Dot(g1, g1)), d2 = std::sqrt(Dot(g2, g2));
        if ((d1 > 1e-12 && Dot(g1, d) >= 0.0) || (d2 > 1e-12 && Dot(g2, d) <= 0.0)) {
            const bool first = !(d1 > d2);
            const double w = first ? d1 : d2;
            if (!points || RoundEdgeBound(false, r, s1, s2) > w + 1e-12 * (1.0 + w)) {
                from = first ? s1 : s2, to = first ? q1 : q2;
                return w;
            }
        }
    }
    return SegmentDiscPoints(L, r, P, from, to);
}

// CylinderDistanceResult for a segment of length L posed by P in the
// cylinder's frame: `from` on the segment, `to` on the cylinder (the result's
// own with `points`, else at the same distance).
double SegmentCylinderPoints(double L, const CCylinder3D& cylinder, const Frame3x4& P, bool points, Vec3& from,
                             Vec3& to) {
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = AxisSeenFrom(cylinder, Q, axisLength);
    Vec3 onAxis, onSegment;
    SegmentSegmentPoints3D(axisLength, L, axis, onAxis, onSegment);
    TransformPoint(P, onAxis);
    TransformPoint(P, onSegment);
    return CylinderRule(
        cylinder, onSegment, onAxis,
        [&](const Vec3& centre) {
            // The segment seen from the cap, as the result's mirrored steps pose it.
            Frame3x4 local{kIdentityRotation, centre};
            PreMultiplyFrame(local, Q);
            InvertFrame(local);
            const double w = SegmentDiscFast(L, std::fmax(cylinder.radius, 0.0), local, points, from, to);
            from = from + centre, to = to + centre;
            return std::isinf(w) ? w : std::sqrt(Dot(to - from, to - from));
        },
        from, to);
}

// DiscDiscDistanceResult's length. Where one disc lies wholly on one side of
// the other's plane and its point nearest that plane stands over the other
// disc, that height is the distance (every pair of points is at least as far
// apart) and the rims' search is not needed; overlapping chords are a
// contact; else the rims' search without its segment. Parallel discs and
// radii up to 1e-12 by the result itself.
double DiscDiscLength(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P) {
    const double a = A.radius, b = B.radius;
    const double r13 = P.R(0, 2), r23 = P.R(1, 2), r33 = P.R(2, 2);
    if (!(a > 1e-12 && b > 1e-12 && std::fabs(std::fabs(r33) - 1.0) > 1e-12))
        return DiscDiscDistanceResult(A, B, P).length;
    // The line where the planes meet, through o along v (in B's plane).
    const double l = r13 * r13 + r23 * r23;
    const Vec3 t = P.t, o{t.x + r13 * r33 * t.z / l, t.y + r23 * r33 * t.z / l, 0.0}, v{r23, -r13, 0.0};
    const auto foot = [&](const Vec3& p) { return o + (Dot(p - o, v) / Dot(v, v)) * v; };
    const Vec3 FA = foot(t), FB = foot({0.0, 0.0, 0.0});
    const double vA = std::sqrt(Dot(t - FA, t - FA)), vB = std::sqrt(Dot(FB, FB));
    if (a >= vA && b >= vB) {
        const Vec3 u = (1.0 / std::sqrt(Dot(v, v))) * v;
        const double sA = Dot(FA - o, u), hA = std::sqrt(std::fmax(a * a - vA * vA, 0.0));
        const double sB = Dot(FB - o, u), hB = std::sqrt(std::fmax(b * b - vB * vB, 0.0));
        if (AtMost(std::fmax(sA - hA, sB - hB), std::fmin(sA + hA, sB + hB))) return 0.0;
    } else {
        double best = HUGE_VAL;
        if (a < vA) {
            const Vec3 E = t - (a / vA) * (t - FA);
            if (b * b > E.x * E.x + E.y * E.y) best = std::fabs(E.z);
        }
        if (b < vB) {
            const Vec3 G = (b / vB) * FB;
            Frame3x4 Q = P;
            InvertFrame(Q);
            Vec3 g = G;
            TransformPoint(Q, g);
            Vec3 H{g.x, g.y, 0.0};
            TransformPoint(P, H);
            if (a * a > Dot(H - t, H - t)) best = std::fmin(best, std::sqrt(Dot(G - H, G - H)));
        }
        if (best < HUGE_VAL) return best;
    }
    return CircleCircleSearchDistance(a, b, P);
}

// CylinderDistanceResult for a disc of radius r posed by P in the cylinder's
// frame: its length, and with `points` its ends (from on the disc, to on the
// cylinder).
double DiscCylinderPoints(double r, const CCylinder3D& cylinder, const Frame3x4& P, bool points, Vec3& from, Vec3& to) {
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = AxisSeenFrom(cylinder, Q, axisLength);
    Vec3 onAxis, onDisc;
    if (std::isinf(SegmentDiscFast(axisLength, r, axis, points, onAxis, onDisc))) return HUGE_VAL;
    TransformPoint(P, onAxis);
    TransformPoint(P, onDisc);
    return CylinderRule(
        cylinder, onDisc, onAxis,
        [&](const Vec3& centre) {
            Frame3x4 cap{kIdentityRotation, centre};
            PreMultiplyFrame(cap, Q);
            const CDisc3D top(std::fmax(cylinder.radius, 0.0)), disc(r);
            if (!points) return DiscDiscLength(top, disc, cap);
            // The cap's result against the disc, in the disc's frame.
            const CSegment3D c = DiscDiscDistanceResult(top, disc, cap);
            if (std::isinf(c.length)) return c.length;
            Vec3 onCap = c.GetStart(), onThis = c.GetEnd();
            TransformPoint(P, onCap);
            TransformPoint(P, onThis);
            from = onThis, to = onCap;
            return std::sqrt(Dot(to - from, to - from));
        },
        from, to);
}

// CylinderDistanceResult for the cylinder A posed by P in B's frame: its
// length, and with `points` its ends (from on A, to on B).
double CylinderCylinderPoints(const CCylinder3D& A, const CCylinder3D& B, const Frame3x4& P, bool points, Vec3& from,
                              Vec3& to) {
    if (!FiniteFrame(P) || !std::isfinite(A.height + A.radius + B.height + B.radius)) return -1.0;
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = AxisSeenFrom(B, Q, axisLength);
    Vec3 onAxis, onA;
    if (std::isinf(SegmentCylinderPoints(axisLength, A, axis, points, onAxis, onA))) return -1.0;
    TransformPoint(P, onAxis);
    TransformPoint(P, onA);
    const double w = CylinderRule(
        B, onA, onAxis,
        [&](const Vec3& centre) {
            Frame3x4 cap{kIdentityRotation, centre};
            PreMultiplyFrame(cap, Q);
            // The cap's result against A, in A's frame.
            Vec3 onCap, onThis;
            const double d = DiscCylinderPoints(std::fmax(B.radius, 0.0), A, cap, points, onCap, onThis);
            if (points) {
                TransformPoint(P, onCap);
                TransformPoint(P, onThis);
                from = onThis, to = onCap;
            }
            return d;
        },
        from, to);
    return std::isinf(w) ? -1.0 : w;
}

// The disc's distance from the box (P the disc's pose in the box's frame),
// DiscBoxDistanceResult's length within 1e-12: the least of the candidates
// the faces' search visits face by face (the centre inside, each face's
// interior answer, the disc against each box edge), each edge once rather
// than once per face and taken in the order of the bounds until the next
// bound exceeds the best. The distance from the disc is convex along an
// edge: an edge that climbs away from one of its corners has that corner,
// a candidate already, as its nearest point.
// Negative where the result decides (a radius or pose not finite).
// `seen(length, from, to, turned, edge)` gets every candidate evaluated (the
// ends in the box's frame, from the disc to the box, with kPoints only;
// `turned`: an edge nearly level with the disc or a face nearly parallel to
// it, where the searches' own ties lie; `edge`: the edge's index in
// kDiscBoxEdges where the pair is the rim search's own, else -1); candidates
// are taken while their bound is within `margin` of the best.
// The mark of a candidate whose disc point is given in the disc's frame.
constexpr int kInDiscFrame = -2;

constexpr int kDiscBoxEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                     {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// A box face as the faces' search poses it: its frame in the box's, the
// disc's pose in its frame and the inverse, its corners.
struct FaceFrames {
    bool made = false;
    Frame3x4 F, inFace, inverse;
    Vec3 c[4], inBox[4];
};

const FaceFrames& FaceOf(const CBox3D& box, const Frame3x4& at, int f, FaceFrames* faces) {
    FaceFrames& x = faces[f];
    if (x.made) return x;
    // CBox3D::MakeFace's pose and corners without the entity: the rotation
    // depends on the axis alone, the offset and sides on the sizes.
    static const RotationMatrix kTurn[3] = {CBox3D(1.0, 1.0, 1.0).MakeFace(0).localPose.R,
                                            CBox3D(1.0, 1.0, 1.0).MakeFace(2).localPose.R,
                                            CBox3D(1.0, 1.0, 1.0).MakeFace(4).localPose.R};
    const int a = f / 2;
    const double s = (f % 2 == 0) ? -1.0 : 1.0;
    x.F = Frame3x4{kTurn[a], {a == 0 ? s * box.sizeX / 2.0 : 0.0, a == 1 ? s * box.sizeY / 2.0 : 0.0,
                              a == 2 ? s * box.sizeZ / 2.0 : 0.0}};
    const double width = a == 0 ? box.sizeZ : box.sizeX, height = a == 1 ? box.sizeZ : box.sizeY;
    const double hw = width / 2.0, hh = height / 2.0;
    x.c[0] = {-hw, -hh, 0.0}, x.c[1] = {hw, -hh, 0.0}, x.c[2] = {-hw, hh, 0.0}, x.c[3] = {hw, hh, 0.0};
    for (int i = 0; i < 4; ++i) {
        x.inBox[i] = x.c[i];
        TransformPoint(x.F, x.inBox[i]);
    }
    x.inFace = x.F;
    InvertFrame(x.inFace);
    PostMultiplyFrame(x.inFace, at);
    x.inverse = x.inFace;
    InvertFrame(x.inverse);
    x.made = true;
    return x;
}

// The faces at the box edge from corner i to corner j: across its axis, on
// its side, in face order.
void FacesAtEdge(int i, int j, int* faces) {
    for (int f = 0, n = 0; f < 6; ++f) {
        const int bit = 1 << (f / 2);
        if (bit != (i ^ j) && ((i & bit) != 0) == (f % 2 == 1)) faces[n++] = f;
    }
}

// The disc's hit on the box edge p-q (the box's frame) as the faces' search
// works it out from face f: in the face's frame, the rim's search and then
// the disc's, on the rectangle edge that is p-q. Its length as the search
// compares it, its ends in the box's frame; infinite without a hit.
// `searched`: the pair is the rim search's own (not an end of the edge nor
// a point of the disc's face), whose place its frame's rounding moves.
double FaceEdgeHit(const FaceFrames& face, double r, const Vec3& p, const Vec3& q, Vec3& onDisc, Vec3& onEdge,
                   bool& searched) {
    static constexpr int kRim[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    for (const auto& rim : kRim) {
        const Vec3 &a = face.c[rim[0]], &b = face.c[rim[1]], &A = face.inBox[rim[0]], &B = face.inBox[rim[1]];
        const auto same = [](const Vec3& x, const Vec3& y) { return Dot(x - y, x - y) <= 1e-18; };
        if (!((same(A, p) && same(B, q)) || (same(A, q) && same(B, p)))) continue;
        const Vec3 d = b - a;
        Frame3x4 pose{RotationAlongDirection(d), 0.5 * a + 0.5 * b};
        const double L = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        PreMultiplyFrame(pose, face.inverse);
        Vec3 e, o;
        double w = SegmentCirclePoints(L, r, pose, e, o);
        if (std::isinf(w)) return w;
        const Vec3 x = Column(pose.R, 0), s1 = pose.t - (L / 2.0) * x, s2 = pose.t + (L / 2.0) * x;
        const auto equal = [](const Vec3& u, const Vec3& v) { return u.x == v.x && u.y == v.y && u.z == v.z; };
        const double onRim = w;
        searched = !equal(e, s1) && !equal(e, s2);
        w = SegmentDiscPointsAfterRim(L, r, pose, w, e, o);
        searched = searched && w == onRim;
        TransformPoint(face.inFace, e);
        TransformPoint(face.inFace, o);
        const Vec3 g = e - o;
        TransformPoint(face.F, e);
        TransformPoint(face.F, o);
        onDisc = o, onEdge = e;
        return std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    }
    return HUGE_VAL;
}

template <bool kPoints, class Seen>
double DiscBoxSearch(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P, double margin, Seen seen) {
    const double r = disc.radius;
    if (!(r >= 0.0) || !std::isfinite(r) || !FiniteFrame(P)) return -1.0;
    Frame3x4 at = kIdentityFrame;
    at.t = P.t;
    if (PointInBox3D(box, at)) return 0.0;
    Frame3x4 inverse = P;
    InvertFrame(inverse);
    Vec3 corner[8], away[8], boxCorner[8];
    box.GetLocalCorners(corner);
    if constexpr (kPoints)
        for (int i = 0; i < 8; ++i) boxCorner[i] = corner[i];
    FaceFrames faces[kPoints ? 6 : 1];
    (void)faces;
    double best = HUGE_VAL;
    for (int i = 0; i < 8; ++i) {
        TransformPoint(inverse, corner[i]);
        const Vec3 onDisc = OnDiscOf(r, corner[i]);
        away[i] = corner[i] - onDisc;
        const double w = std::sqrt(Dot(away[i], away[i]));
        best = std::fmin(best, w);
        // A corner's disc point stays in the disc's frame (the caller moves
        // the few it needs).
        if constexpr (kPoints) seen(w, onDisc, boxCorner[i], false, kInDiscFrame);
    }
    const auto& kEdges = kDiscBoxEdges;
    // Candidates 0-11 the edges, 12-17 the faces' interiors: an interior
    // answer lies on the face's plane, no nearer than the rim's reach along
    // the face's normal.
    double bound[18];
    for (int k = 0; k < 12; ++k) {
        const Vec3 &p = corner[kEdges[k][0]], &q = corner[kEdges[k][1]];
        const bool cornerNearest = Dot(away[kEdges[k][0]], q - p) >= 0.0 || Dot(away[kEdges[k][1]], p - q) >= 0.0;
        bound[k] = cornerNearest ? HUGE_VAL : RoundEdgeBound(true, r, p, q);
        if constexpr (kPoints) {
            // An edge level with the disc may be as near along a stretch as
            // at its corner: its corners count as turned.
            const Vec3 d = q - p;
            if (cornerNearest && !(std::fabs(d.z) > 1e-6 * std::sqrt(Dot(d, d)))) {
                for (int e = 0; e < 2; ++e) {
                    const int i = kEdges[k][e];
                    seen(std::sqrt(Dot(away[i], away[i])), corner[i] - away[i], boxCorner[i], true, kInDiscFrame);
                }
            }
        }
    }
    const double h[3] = {box.sizeX / 2.0, box.sizeY / 2.0, box.sizeZ / 2.0}, c[3] = {P.t.x, P.t.y, P.t.z};
    for (int i = 0; i < 6; ++i) {
        const int a = i / 2;
        const double e = c[a] - (i % 2 == 0 ? -h[a] : h[a]);
        const double reach = r * std::sqrt(P.R(a, 0) * P.R(a, 0) + P.R(a, 1) * P.R(a, 1));
        bound[12 + i] = std::fmax(std::fabs(e) - reach, 0.0);
    }
    // The candidates that can still beat the corners, in the order of their
    // bounds (the earlier on a tie).
    const auto above = [&](double b) { return b > best + margin * (1.0 + best); };
    int order[18], n = 0;
    for (int i = 0; i < 18; ++i) {
        if (std::isnan(bound[i])) bound[i] = -HUGE_VAL;
        if (above(bound[i])) continue;
        int j = n++;
        for (; j > 0 && bound[order[j - 1]] > bound[i]; --j) order[j] = order[j - 1];
        order[j] = i;
    }
    for (int m = 0; m < n && best > 1e-12; ++m) {
        const int k = order[m];
        if (above(bound[k])) break;
        double w;
        Vec3 from, to;
        bool turned = false, searched = false;
        if (k < 12) {
            const Vec3 &p = corner[kEdges[k][0]], &q = corner[kEdges[k][1]], d = q - p;
            const double L = std::sqrt(Dot(d, d));
            if constexpr (kPoints) {
                // As the faces' search works it out from the first face at
                // the edge (the winner's second face comes later).
                int at[2];
                FacesAtEdge(kEdges[k][0], kEdges[k][1], at);
                w = FaceEdgeHit(FaceOf(box, P, at[0], faces), r, boxCorner[kEdges[k][0]], boxCorner[kEdges[k][1]], from,
                                to, searched);
                turned = !(std::fabs(d.z) > 1e-6 * L);
            } else {
                const Frame3x4 pose{RotationAlongDirection(d), 0.5 * p + 0.5 * q};
                w = SegmentCirclePoints(L, r, pose, from, to);
                if (!std::isinf(w)) w = SegmentDiscPointsAfterRim(L, r, pose, w, from, to);
            }
        } else {
            const int a = (k - 12) / 2;
            w = FaceInteriorLength(r, P, h, a, k % 2 == 0 ? -1.0 : 1.0, from, to);
            turned = !(std::fabs(std::fabs(P.R(a, 2)) - 1.0) > 1e-9);
        }
        if (w < best) best = w;
        if constexpr (kPoints) {
            if (!std::isinf(w)) seen(w, from, to, turned, k < 12 && searched ? k : -1);
        }
    }
    return std::isinf(best) ? -1.0 : best;
}

}  // namespace round_distances_3d_detail
}  // namespace

namespace rd3d = round_distances_3d_detail;
using rd3d::FaceInteriorLength;
using rd3d::FiniteFrame;
using rd3d::OnDiscOf;

bool FiniteFrame3D(const Frame3x4& P) { return FiniteFrame(P); }

double DiscDiscDistance(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P) { return rd3d::DiscDiscLength(A, B, P); }

double DiscBoxDistance(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P) {
    return rd3d::DiscBoxSearch<false>(disc, box, P, 1e-12,
                                                           [](double, const Vec3&, const Vec3&, bool, int) {});
}

double DiscBoxNearest(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P, bool& unique, Vec3& from, Vec3& to) {
    // Every candidate within 1e-9 of the best is taken; any of them with
    // other ends, or a turned one among them, leaves the ends to the search.
    struct Seen {
        double length;
        Vec3 from, to;
        bool turned;
        int edge;
    } seen[50];
    int n = 0;
    const double d =
        rd3d::DiscBoxSearch<true>(disc, box, P, 1e-9, [&](double w, const Vec3& a, const Vec3& b, bool turned, int edge) {
            if (n < 50) seen[n++] = {w, a, b, turned, edge};
        });
    unique = false;
    if (!(d > 1e-9) || !std::isfinite(d)) return d;
    const double near = d + 1e-9 * (1.0 + d);
    int best = -1;
    for (int i = 0; i < n && best < 0; ++i)
        if (seen[i].length == d) best = i;
    if (best < 0) return d;
    for (int i = 0; i < n; ++i) {
        if (!(seen[i].length <= near)) continue;
        if (seen[i].edge == rd3d::kInDiscFrame) TransformPoint(P, seen[i].from), seen[i].edge = -1;
    }
    for (int i = 0; i < n; ++i) {
        if (!(seen[i].length <= near)) continue;
        const Vec3 df = seen[i].from - seen[best].from, dt = seen[i].to - seen[best].to;
        if (seen[i].turned || !(Dot(df, df) <= 1e-26 && Dot(dt, dt) <= 1e-26)) return d;
    }
    from = seen[best].from, to = seen[best].to;
    const int k = seen[best].edge;
    if (k >= 0) {
        // The rim search's pair is only as exact as its frame: the faces'
        // search works it out in each face at the edge, in face order, a
        // later one equal or nearer taking over.
        Vec3 corner[8];
        box.GetLocalCorners(corner);
        const int i = rd3d::kDiscBoxEdges[k][0], j = rd3d::kDiscBoxEdges[k][1];
        int at[2];
        rd3d::FacesAtEdge(i, j, at);
        rd3d::FaceFrames faces[6];
        Vec3 a, b;
        bool searched;
        const double length = rd3d::FaceEdgeHit(rd3d::FaceOf(box, P, at[1], faces), std::fmax(disc.radius, 0.0),
                                                corner[i], corner[j], a, b, searched);
        if (std::isinf(length)) return d;
        if (!(length > seen[best].length)) from = a, to = b;
    }
    unique = true;
    return d;
}

// The box's distance from the solid cylinder (P the box's pose in the
// cylinder's frame), CylinderDistanceResult's length within 1e-12 on raw
// points: the axis segment's nearest points, then the cap disc's distance
// or the lateral gap. Negative where the result decides.
double BoxCylinderDistance(const CBox3D& box, const CCylinder3D& cylinder, const Frame3x4& P) {
    if (!FiniteFrame(P) || !std::isfinite(cylinder.height) || !std::isfinite(cylinder.radius)) return -1.0;
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = rd3d::AxisSeenFrom(cylinder, Q, axisLength);
    Vec3 onAxis, onBox, from, to;
    SegmentBoxPoints3D(axisLength, box, axis, onAxis, onBox);
    TransformPoint(P, onAxis);
    TransformPoint(P, onBox);
    return rd3d::CylinderRule(
        cylinder, onBox, onAxis,
        [&](const Vec3& centre) {
            Frame3x4 cap{kIdentityRotation, centre};
            PreMultiplyFrame(cap, Q);
            return DiscBoxDistance(CDisc3D(std::fmax(cylinder.radius, 0.0)), box, cap);
        },
        from, to);
}

bool BoxCylinderPoints(const CBox3D& box, const CCylinder3D& cylinder, const Frame3x4& P, Vec3& from, Vec3& to) {
    if (!FiniteFrame(P) || !std::isfinite(cylinder.height) || !std::isfinite(cylinder.radius) ||
        !std::isfinite(box.sizeX + box.sizeY + box.sizeZ + box.boundingRadius))
        return false;
    Frame3x4 Q = P;
    InvertFrame(Q);
    double axisLength;
    const Frame3x4 axis = rd3d::AxisSeenFrom(cylinder, Q, axisLength);
    Vec3 onAxis, onBox;
    SegmentBoxPoints3D(axisLength, box, axis, onAxis, onBox);
    TransformPoint(P, onAxis);
    TransformPoint(P, onBox);
    const double w = rd3d::CylinderRule(
        cylinder, onBox, onAxis,
        [&](const Vec3& centre) {
            Frame3x4 cap{kIdentityRotation, centre};
            PreMultiplyFrame(cap, Q);
            // The cap disc's result in the box's frame, from the disc to the box.
            Vec3 onDisc = cap.t, onFace = cap.t;
            Frame3x4 inner = kIdentityFrame;
            inner.t = cap.t;
            double d = 0.0;
            if (!PointInBox3D(box, inner)) {
                const CDisc3D disc(std::fmax(cylinder.radius, 0.0));
                bool unique;
                d = DiscBoxNearest(disc, box, cap, unique, onDisc, onFace);
                if (!unique) {
                    // Several pairs (or a contact): the faces' search and its
                    // order, left short only of what cannot come below d.
                    const double beat = d >= 0.0 && std::isfinite(d) ? edge_search::SkipAbove(d) : HUGE_VAL;
                    const CSegment3D r = BoxFacesDistanceResult(disc, box, cap, beat);
                    if (!std::isfinite(r.length)) return HUGE_VAL;
                    onDisc = r.GetStart(), onFace = r.GetEnd(), d = r.length;
                }
            }
            TransformPoint(P, onDisc);
            TransformPoint(P, onFace);
            from = onFace, to = onDisc;
            return d;
        },
        from, to);
    return std::isfinite(w);
}

double CylinderCylinderDistance(const CCylinder3D& A, const CCylinder3D& B, const Frame3x4& P) {
    Vec3 from, to;
    return rd3d::CylinderCylinderPoints(A, B, P, false, from, to);
}

bool CylinderCylinderResult(const CCylinder3D& A, const CCylinder3D& B, const Frame3x4& P, CSegment3D& out) {
    Vec3 from, to;
    if (!(rd3d::CylinderCylinderPoints(A, B, P, true, from, to) >= 0.0)) return false;
    out = CSegment3D(from, to);
    return true;
}
