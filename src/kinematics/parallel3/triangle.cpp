/*
 * Links three drive positions to the height and tilt of a triangular platform. The forward turns
 * each drive into a corner height and builds a frame through the three corners; the inverse
 * intersects the platform plane with the vertical line of each corner and turns the heights back
 * into drives. Corner x and y stay at their model values throughout.
 */
#include "kinematics/parallel3/triangle.h"

#include "kinematics/kernels/jet_orders.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

const uint16_t* KyP3D_3Ztriangle::DofCodes() {
    static const uint16_t codes[3] = {0x31, 0x31, 0x31};
    return codes;
}

void TrianglePlatformFrame(const Vec3* p, Frame3x4& out) {
    Vec3 n = Cross(p[1] - p[0], p[2] - p[0]);
    const double nn = std::sqrt(Dot(n, n));
    // Corners in one line give a normal near zero; it is left unscaled rather than divided by
    // almost nothing.
    if (nn > 1e-12) n = (1.0 / nn) * n;
    // This is the centroid minus corner 0. It lies in the platform plane, so it is perpendicular
    // to n and the cross product below needs no scaling of its own.
    Vec3 c = (1.0 / 3.0) * (p[1] + p[2] - 2.0 * p[0]);
    const double cn = std::sqrt(Dot(c, c));
    if (cn > 1e-12) c = (1.0 / cn) * c;
    const Vec3 y = Cross(n, c);
    const Vec3 columns[3] = {c, y, n};
    for (int j = 0; j < 3; ++j) {
        out.R.m[3 * j] = columns[j].x;
        out.R.m[3 * j + 1] = columns[j].y;
        out.R.m[3 * j + 2] = columns[j].z;
    }
    out.t = {0.0, 0.0, (p[0].z + p[1].z + p[2].z) / 3.0};
}

int32_t KyP3D_3Ztriangle::Forward(const Model& m, CalcContext& context) {
    const CoordinateJet* q = context.dofJets;
    const double r2 = m.rollDisplacement * m.rollDisplacement;
    // All drives are tested before the order flags, so a drive inside the roll circle is reported
    // even when no output is asked for.
    for (uint32_t i = 0; i < kDofCount; ++i)
        if (!(q[i].pos * q[i].pos > r2)) return kParallelSingularPosition;
    if (TwoAxisHighestOrder(context.orderFlags) == 0) return 0;
    FrameState& out = context.mechanismFrameState;
    IdentityFrameState(out);
    Vec3 p[3];
    for (uint32_t i = 0; i < kDofCount; ++i) {
        p[i] = m.corners[i];
        const double d = q[i].pos * q[i].pos - r2;
        if (!(d > 1e-6)) return kMissingInput;
        // The square loses the side, so the sign of q restores it: with r = 3, q = 5 gives z = 4
        // and q = -5 gives z = -4.
        p[i].z = (q[i].pos > 0.0 ? 1.0 : -1.0) * std::sqrt(d);
    }
    TrianglePlatformFrame(p, out.pose);
    return 0;
}

int32_t KyP3D_3Ztriangle::Inverse(const Model& m, CalcContext& context) {
    const Frame3x4& f = context.mechanismFrameState.pose;
    if (!(f.t.x * f.t.x + f.t.y * f.t.y < 1e-8)) return kParallelOutsideWorkspace;
    const double nx = f.R(0, 2), ny = f.R(1, 2), nz = f.R(2, 2);
    // A level or NaN normal would put the corners at infinite heights.
    if (!(nz > 1e-12)) return kParallelOutsideWorkspace;
    if (context.orderFlags[0] == 0) return 0;
    const double r2 = m.rollDisplacement * m.rollDisplacement;
    for (uint32_t i = 0; i < kDofCount; ++i) {
        // Solves n . (corner - origin) = 0 for z. With height 10, normal (0.6, 0, 0.8) and a
        // corner at x = 4, y = 0, z is 10 - 2.4 / 0.8 = 7; r = 24 then gives q = 25.
        const double z = f.t.z - (m.corners[i].x * nx + m.corners[i].y * ny) / nz;
        context.dofJets[i].pos = std::sqrt(r2 + z * z);
    }
    return 0;
}
