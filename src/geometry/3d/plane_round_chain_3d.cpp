#include "geometry/3d/plane_round_chain_3d.h"

#include <cfloat>
#include <cmath>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/plane_chain_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

using segment_state::Ends;
using segment_state::EndsOf;
using segment_state::MovedReversed;

namespace {
namespace plane_round_chain_3d_detail {

// CCircle3D's own clamp of a rim's size.
double RimRadius(double r) { return r > 0.0 ? r : 0.0; }

// What the section of a rim's plane with z = 0 takes from the rim's
// rotation alone: rims of one rotation (a cylinder's caps) share it. The
// steps are FrameXYPlaneIntersectionPose's and CircleSectionPoints', split
// where the translation comes in.
struct SectionRotation {
    bool formed;           // the planes not parallel
    bool rigid = false;    // the columns orthonormal within 1e-9, and 1 / sqrt(l) finite
    double slope = 0.0;    // 1 / sqrt(l): the rim-plane distance of the line per height
    RotationMatrix line;   // the section line's rotation (in z = 0's frame)
    bool known = false;    // local below worked out
    RotationMatrix local;  // the line's rotation in the rim's frame
    bool turned = false;   // c and s below worked out
    double c = 0.0, s = 0.0;
};

SectionRotation SectionRotationOf(const RotationMatrix& R) {
    SectionRotation q;
    // (No line either where the z axis has no part in the xy-plane at all,
    // as a drifted rotation's may.)
    q.formed = !(std::fabs(std::fabs(R(2, 2)) - 1.0) <= 1e-12) && R(0, 2) * R(0, 2) + R(1, 2) * R(1, 2) > 1e-24;
    if (!q.formed) return q;
    const Vec3 v{R(1, 2), -R(0, 2), 0.0};
    Frame3x4 line;
    ComposeFrames(kIdentityFrame, Frame3x4{RotationAlongDirection(v), Vec3{0.0, 0.0, 0.0}}, line);
    q.line = line.R;
    const double l = R(0, 2) * R(0, 2) + R(1, 2) * R(1, 2);
    q.slope = 1.0 / std::sqrt(l);
    q.rigid = ColumnsOrthonormalWithin(R, 1e-9) && l > 1e-200;
    return q;
}

const RotationMatrix& LocalLine(SectionRotation& q, const RotationMatrix& R) {
    if (!q.known) {
        Frame3x4 M{q.line, Vec3{0.0, 0.0, 0.0}};
        PreMultiplyFrameInverse(M, Frame3x4{R, Vec3{0.0, 0.0, 0.0}});
        q.local = M.R, q.known = true;
    }
    return q.local;
}

// Whether the rim of radius r clearly fails AtMost(|e|, r) below, |e| its
// centre's distance from the section line: for a rigid rotation that is
// the centre's height times the slope, within some 1e-9 of it relative (the
// section point is the foot of the centre's steepest line, in the rim's
// plane) and the roundings of the pose's size.
bool ClearlyAbove(double r, const SectionRotation& q, const Vec3& t) {
    if (!q.rigid) return false;
    const double e = std::fabs(t.z) * q.slope;
    const double low = e * (1.0 - 1e-6) - 1e-13 * (std::fabs(t.x) + std::fabs(t.y) + std::fabs(t.z));
    return low > 0.0 && low <= DBL_MAX && low * (1.0 - 1e-10) > r + 1e-10 * std::fabs(r) + 1e-11;
}

// The section line's pose for the rim posed by F (of q's rotation).
Frame3x4 SectionLinePose(const SectionRotation& q, const Frame3x4& F) {
    const double r13 = F.R(0, 2), r23 = F.R(1, 2), r33 = F.R(2, 2);
    const double l = r13 * r13 + r23 * r23;
    const Vec3 a{F.t.x + r13 * r33 * F.t.z / l, F.t.y + r23 * r33 * F.t.z / l, 0.0};
    return Frame3x4{q.line, kIdentityFrame.t + Rotate(kIdentityFrame.R, a)};
}

// Whether the section line at p0 (in the rim's plane, along the local
// rotation's x axis) clearly passes the rim of radius r by: |e| exceeds r
// by far more than AtMost's tolerances and the difference of the unit
// direction from cos and sin of its angle. False where that is not sure.
bool ClearlyMissed(double r, const RotationMatrix& local, const Vec3& p0) {
    const double mx = local(0, 0), my = local(1, 0), rr = mx * mx + my * my;
    if (!(rr > 1e-200 && rr <= DBL_MAX)) return false;
    const double e = std::fabs(p0.x * my - p0.y * mx) / std::sqrt(rr);
    // cos and sin of atan2 stray from the unit direction by a few 1e-16.
    const double low = e - 1e-12 * (std::fabs(p0.x) + std::fabs(p0.y));
    return low > 0.0 && low * (1.0 - 1e-10) > r + 1e-10 * std::fabs(r) + 1e-11;
}

// CircleSectionPoints for the line posed by `line`, its rotation q's.
bool SectionPoints(double r, const Frame3x4& F, SectionRotation& q, const Frame3x4& line, Vec3& q1, Vec3& q2) {
    if (ClearlyAbove(r, q, F.t)) return false;
    const RotationMatrix& local = LocalLine(q, F.R);
    const Vec3 t = RotateTransposed(F.R, line.t - F.t);
    const Vec3 p0{t.x, t.y, 0.0};
    if (ClearlyMissed(r, local, p0)) return false;
    if (!q.turned) {
        const double phi = std::atan2(local(1, 0), local(0, 0));
        q.c = std::cos(phi), q.s = std::sin(phi), q.turned = true;
    }
    const double c = q.c, s = q.s;
    const double tStar = -(p0.x * c + p0.y * s);
    const double e = p0.x * s - p0.y * c;
    if (!AtMost(std::fabs(e), r)) return false;
    const double k = r * r - e * e;
    const double half = k <= 1e-12 ? 0.0 : std::sqrt(k);
    q1 = {p0.x + (tStar + half) * c, p0.y + (tStar + half) * s, 0.0};
    q2 = {p0.x + (tStar - half) * c, p0.y + (tStar - half) * s, 0.0};
    TransformPoint(F, q1);
    TransformPoint(F, q2);
    return true;
}

// CirclePlaneDistanceResult's ends for the rim posed by F, of q's rotation.
Ends RimPlaneEnds(double r, const Frame3x4& F, SectionRotation& q) {
    Vec3 from, to;
    if (!q.formed) {
        CircleMissingPlanePoints3D(r, F, nullptr, from, to);
        return EndsOf(from, to);
    }
    const Frame3x4 L = SectionLinePose(q, F);
    Vec3 q1, q2;
    if (SectionPoints(r, F, q, L, q1, q2)) return EndsOf(q2, q2);
    CircleMissingPlanePoints3D(r, F, &L, from, to);
    return EndsOf(from, to);
}

}  // namespace plane_round_chain_3d_detail
}  // namespace

namespace prc3d = plane_round_chain_3d_detail;

Ends CirclePlaneEnds(double r, const Frame3x4& P) {
    prc3d::SectionRotation q = prc3d::SectionRotationOf(P.R);
    return prc3d::RimPlaneEnds(r, P, q);
}

Ends PlaneCircleEnds(double r, const Frame3x4& P) { return MovedReversed(CirclePlaneEnds(r, InverseOf(P)), P); }

Ends DiscPlaneEnds(double radius, const Frame3x4& P) {
    return MovedReversed(PlaneCircleEnds(prc3d::RimRadius(radius), InverseOf(P)), P);
}

Ends CylinderPlaneEnds(double radius, double height, const Frame3x4& P) {
    const Vec3 axis{P.R(0, 2), P.R(1, 2), P.R(2, 2)};
    const double h = 0.5 * height, r = prc3d::RimRadius(radius);
    Frame3x4 cap[2] = {P, P};
    double zc[2];
    for (int k = 0; k < 2; ++k) {
        cap[k].t = P.t + (k == 0 ? -h : h) * axis;
        zc[k] = cap[k].t.z;
    }
    // Both caps turn as P does.
    prc3d::SectionRotation q = prc3d::SectionRotationOf(P.R);
    // A cap whose whole rim stands clearly farther from the plane than all
    // of the other's cannot give the answer (nor tie): its result is left
    // out, unless the other's length turns out beyond its rim's reach. (For
    // a rotation within 1e-9 of orthonormal the rim points the steps reach
    // stray by a few 1e-9 of the radius; 1e-7 of the scale also keeps the
    // far rim's section test failing.)
    const double reach = r * std::sqrt(P.R(2, 0) * P.R(2, 0) + P.R(2, 1) * P.R(2, 1));
    const double margin =
        1e-7 * (std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + r + std::fabs(h)) + 1e-10;
    const auto beyond = [&](int far) {
        return std::fabs(zc[far]) - reach > std::fabs(zc[1 - far]) + reach + margin;
    };
    int skip = !q.rigid ? -1 : beyond(0) ? 0 : beyond(1) ? 1 : -1;
    Ends c[2];
    for (int k = 0; k < 2; ++k)
        if (k != skip) c[k] = prc3d::RimPlaneEnds(r, cap[k], q);
    if (skip >= 0 && !(c[1 - skip].length <= std::fabs(zc[1 - skip]) + reach + margin)) {
        c[skip] = prc3d::RimPlaneEnds(r, cap[skip], q);
        skip = -1;
    }
    Ends best = segment_state::kNoResult;
    for (int k = 0; k < 2; ++k) {
        // The first cap keeps a tie.
        if (k != skip && best.length > c[k].length) best = c[k];
    }
    if (best.length > 0.0 && (zc[0] > 0.0) != (zc[1] > 0.0)) {
        const Vec3 a = P.t - h * axis, b = P.t + h * axis;
        const Vec3 x = a + (zc[0] / (zc[0] - zc[1])) * (b - a);
        return EndsOf(Vec3{x.x, x.y, 0.0}, Vec3{x.x, x.y, 0.0});
    }
    return best;
}

Ends PlaneCylinderEnds(double radius, double height, const Frame3x4& P) {
    return MovedReversed(CylinderPlaneEnds(radius, height, InverseOf(P)), P);
}

bool PlaneRoundChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    namespace gt = geometry_type;
    // (The codes read from their fields, as GetTypeId answers them.)
    const uint32_t ta = A.typeId, tb = B.typeId;
    const bool planeFirst = ta == gt::kPlane3D;
    const CGeometry3D& piece = planeFirst ? B : static_cast<const CGeometry3D&>(A);
    // The other plane pairs, after these.
    if (!PlaneRoundPairs(ta, tb)) return PlaneChainEnds(A, B, P, from, to);
    Ends e;
    switch (piece.typeId) {
        case gt::kCircle3D: {
            const double r = static_cast<const CCircle3D&>(piece).radius;
            e = planeFirst ? PlaneCircleEnds(r, P) : CirclePlaneEnds(r, P);
            break;
        }
        case gt::kDisc3D: {
            // The plane-disc result is the rim's, as CCircle3D(radius) holds it.
            const double r = static_cast<const CDisc3D&>(piece).radius;
            e = planeFirst ? PlaneCircleEnds(prc3d::RimRadius(r), P) : DiscPlaneEnds(r, P);
            break;
        }
        default: {
            const CCylinder3D& c = static_cast<const CCylinder3D&>(piece);
            e = planeFirst ? PlaneCylinderEnds(c.radius, c.height, P) : CylinderPlaneEnds(c.radius, c.height, P);
            break;
        }
    }
    from = e.start, to = e.end;
    return true;
}
