/*
 * Each frame, circle or rectangle section starts from SectionLine, which gives an anchor and a
 * direction for the line shared by two planes and refuses near-parallel ones. The circle and the
 * rectangle carry that line into their own plane, solve there in two dimensions and send the ends
 * back through their pose. The triangle is cut edge by edge in the reference frame instead, and
 * the x axis and slab crossings are single divisions. No state is kept between calls.
 */
#include "geometry/3d/plane_sections_3d.h"

#include <cfloat>
#include <cmath>

#include "geometry/2d/primitives_2d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace plane_sections_3d_detail {

// One bound for several measures: unit-vector components, heights, gaps between points and, in
// CircleSectionPoints, a squared length.
constexpr double kTol = 1e-12;

// Level by the z axis's height, or by its having no part in the xy-plane at
// all (a rotation drifted from orthonormal can keep r33 off 1 there, and
// the section line would divide by zero).
bool ParallelToXY(const Frame3x4& F) {
    // The negated comparison also makes a NaN in r13 or r23 count as parallel.
    return std::fabs(std::fabs(F.R(2, 2)) - 1.0) <= kTol || !(F.R(0, 2) * F.R(0, 2) + F.R(1, 2) * F.R(1, 2) > 1e-24);
}

// A point and the direction of the line where F's xy-plane meets z = 0.
bool SectionLine(const Frame3x4& F, Vec3& a, Vec3& v) {
    if (ParallelToXY(F)) return false;
    const double r13 = F.R(0, 2), r23 = F.R(1, 2), r33 = F.R(2, 2);
    const double l = r13 * r13 + r23 * r23;
    v = {r23, -r13, 0.0};
    // This is the line's point nearest F's origin dropped onto z = 0. With r13 = r33 = 0.7071, r23
    // = 0 and F.t = (0, 0, 2), l is 0.5 and a is (2, 0, 0).
    a = {F.t.x + r13 * r33 * F.t.z / l, F.t.y + r23 * r33 * F.t.z / l, 0.0};
    return true;
}

}  // namespace plane_sections_3d_detail
}  // namespace

namespace ps3d = plane_sections_3d_detail;

bool FrameXYPlaneIntersectionPose(const Frame3x4& F, Frame3x4& out) {
    Vec3 a, v;
    if (!ps3d::SectionLine(F, a, v)) return false;
    // As a parentless CLine3D(a, v) reports its global pose (PostMultiplyFrame's
    // sums inline, the identity's unit factors folded).
    ComposeFrames(kIdentityFrame, Frame3x4{RotationAlongDirection(v), a}, out);
    return true;
}

bool FrameXYPlaneIntersectionLocalPose(const Frame3x4& F, Frame3x4& out) {
    Vec3 a, v;
    if (!ps3d::SectionLine(F, a, v)) return false;
    // CLine3D(a, v) as a root sets its local pose to this.
    out = Frame3x4{RotationAlongDirection(v), a};
    return true;
}

bool FrameXYPlaneIntersectionLine(const Frame3x4& F, CLine3D& out) {
    Vec3 a, v;
    if (!ps3d::SectionLine(F, a, v)) return false;
    out = CLine3D(a, v);
    return true;
}

bool CircleXYPlaneIntersectionPoints(double r, const Frame3x4& F, Vec3& q1, Vec3& q2) {
    Frame3x4 line;
    if (!FrameXYPlaneIntersectionPose(F, line)) return false;
    if (CircleSectionPoints(r, F, line, q1, q2)) return true;
    // Reached only on a miss; parallel planes returned above with q1 and q2 untouched, though the
    // answer is false both times.
    q1 = q2 = line.t;
    return false;
}

bool CircleSectionPoints(double r, const Frame3x4& F, const Frame3x4& line, Vec3& q1, Vec3& q2) {
    Frame3x4 M = line;
    PreMultiplyFrameInverse(M, F);
    const double phi = std::atan2(M.R(1, 0), M.R(0, 0));
    const double c = std::cos(phi), s = std::sin(phi);
    const Vec3 p0{M.t.x, M.t.y, 0.0};
    const double tStar = -(p0.x * c + p0.y * s);
    // Signed distance of the circle's centre from the line; tStar leads from p0 to the foot of
    // that perpendicular.
    const double e = p0.x * s - p0.y * c;
    if (!AtMost(std::fabs(e), r)) return false;
    const double k = r * r - e * e;
    // AtMost lets |e| pass r slightly, so k may be negative; the cut-off avoids its root and
    // merges points whose half chord is at most 1e-6. For r = 5 and e = 3, k is 16 and half is 4.
    const double half = k <= ps3d::kTol ? 0.0 : std::sqrt(k);
    q1 = {p0.x + (tStar + half) * c, p0.y + (tStar + half) * s, 0.0};
    q2 = {p0.x + (tStar - half) * c, p0.y + (tStar - half) * s, 0.0};
    TransformPoint(F, q1);
    TransformPoint(F, q2);
    return true;
}

bool XAxisCrossingWithXYPlane(const Frame3x4& P, Vec3& out) {
    const double r11 = P.R(0, 0), r21 = P.R(1, 0), r31 = P.R(2, 0);
    if (std::fabs(r31) <= ps3d::kTol) return false;
    const double k = P.t.z / r31;
    out = {P.t.x - r11 * k, P.t.y - r21 * k, P.t.z - r31 * k};
    return true;
}

bool CutTriangleWithXYPlane(const CTriangle3D& triangle, const Frame3x4& P, CSegment3D& out) {
    if (std::fabs(std::fabs(P.R(2, 2)) - 1.0) <= 1e-9 && std::fabs(P.t.z) <= ps3d::kTol) return false;
    Vec3 w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = triangle.vertices[i];
        TransformPoint(P, w[i]);
    }
    Vec3 found[3];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        const Vec3& a = w[i];
        const Vec3& b = w[(i + 1) % 3];
        if (!(AtMost(a.z * b.z, 0.0) || std::fabs(a.z) <= ps3d::kTol || std::fabs(b.z) <= ps3d::kTol)) continue;
        Vec3 u = b - a;
        NormalizeVec3(u);
        // u has unit length, so this tests slope, not height. An edge lying in the plane is
        // skipped, and its two neighbours supply its ends.
        if (std::fabs(u.z) <= ps3d::kTol) continue;
        const Vec3 m = 0.5 * a + 0.5 * b;
        found[count++] = m - (m.z / u.z) * u;
    }
    if (count == 2) {
        out.SetEndpoints(found[0], found[1]);
        return true;
    }
    // Three hits mean the plane passes through a vertex, found by both its edges, and cuts the
    // opposite edge. Heights 1, 0, -1 give the middle vertex as found[0] and found[1], so the
    // chord takes found[1] and found[2]; for the other vertices the first two hits already differ.
    if (count == 3) {
        const Vec3 d = found[1] - found[0];
        if (std::sqrt(Dot(d, d)) <= ps3d::kTol) {
            out.SetEndpoints(found[1], found[2]);
        } else {
            out.SetEndpoints(found[0], found[1]);
        }
        return true;
    }
    return false;
}

bool CutRectangleWithXYPlane(const CRectangle3D& rectangle, const Frame3x4& P, CSegment3D& out) {
    Frame3x4 M;
    if (!FrameXYPlaneIntersectionPose(P, M)) return false;
    PreMultiplyFrameInverse(M, P);
    const double phi = std::atan2(M.R(1, 0), M.R(0, 0));
    const double sp = std::sin(phi), cp = std::cos(phi), mx = M.t.x, my = M.t.y;
    // Inverse of the line's planar pose (angle phi, origin mx, my): it places the rectangle in the
    // line's frame, where the line is the x axis. The loop below undoes it before applying P.
    const Pose2D lambdaInverse{-sp, cp, -(cp * mx + sp * my), sp * mx - cp * my};
    const CRectangle2D flat(rectangle.width > 0.0 ? rectangle.width : 0.0,
                            rectangle.height > 0.0 ? rectangle.height : 0.0);
    CSegment2D chord;
    if (!CRectangle2D::ChordOnXAxis(flat, lambdaInverse, chord)) return false;
    const Pose2D g = chord.GetGlobalPose();
    const double half = chord.length / 2.0;
    Vec3 ends[2];
    for (int i = 0; i < 2; ++i) {
        const double sign = i == 0 ? -1.0 : 1.0;
        const double ex = g.x + sign * half * g.c, ey = g.y + sign * half * g.s;
        ends[i] = {cp * ex - sp * ey + mx, sp * ex + cp * ey + my, 0.0};
        TransformPoint(P, ends[i]);
    }
    out.SetEndpoints(ends[0], ends[1]);
    return true;
}

double SlabCrossingParameter(double a, double p, double d) {
    // The face's role is the sign bit of a: the entry call passes -h, -0
    // included, so a plate keeps both faces apart.
    const double s = std::signbit(a) ? -1.0 : 1.0;
    if (std::fabs(d) <= ps3d::kTol) return AtMost(std::fabs(p), std::fabs(a)) ? s * DBL_MAX : -s * DBL_MAX;
    if (d > 0.0) return (a - p) / d;
    // With d negative the faces swap roles. For h = 1, p = 3, d = -1, the entry call a = -1 gives
    // (1 - 3) / -1 = 2 and the exit call a = 1 gives 4.
    return (-a - p) / d;
}
