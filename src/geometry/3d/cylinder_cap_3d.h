// The cylinder rule's caps: whether its axis result ends at a cap's centre,
// and the cap it then measures to.
#pragma once

#include <cmath>

#include "geometry/3d/segment_state_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

// The axis result's end c of a piece posed by P in the cylinder's frame
// (half height h, the result's length L) lies `off` from a cap's centre. It
// is that centre within 1e-12, or within what its way to the piece's frame
// and back (P and P inverted as a rotation) can move it: rounding at the
// scale of P's translation, h and L, and a rotation short of orthonormal
// (within the repair tolerance). A fixed 1e-12 alone misses the cap for
// pieces some 1e4 away or rotations 1e-12 off, and the lateral rule then
// answers up to the radius short.
class CylinderCapTest {
public:
    CylinderCapTest(const Frame3x4& P, double h, double L)
        : P_(P), scale_(std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + std::fabs(h) + std::fabs(L)) {}

    bool operator()(const Vec3& off) const {
        const double oo = off.x * off.x + off.y * off.y + off.z * off.z;
        if (oo <= 1e-24) return true;
        // No rotation within the repair tolerance moves it farther.
        const double reach = 1e-12 + 1e-7 * scale_;
        return oo <= reach * reach && WithinStray(oo);
    }

private:
    [[gnu::noinline]] bool WithinStray(double oo) const {
        const RotationMatrix& R = P_.R;
        double gram = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j) {
                const double g = R(0, i) * R(0, j) + R(1, i) * R(1, j) + R(2, i) * R(2, j);
                gram = std::fmax(gram, std::fabs(g - (i == j ? 1.0 : 0.0)));
            }
        const double tol = 1e-12 + (1e-13 + 8.0 * gram) * scale_;
        return oo <= tol * tol;
    }

    const Frame3x4& P_;
    double scale_;
};

inline bool AtCylinderCap(const Vec3& off, const Frame3x4& P, double h, double L) {
    return CylinderCapTest(P, h, L)(off);
}

// The cap of the cylinder rule about (0, 0, z): its radius as CDisc3D clamps
// it, and its pose in the piece's frame (Q: the cylinder's pose there).
struct CylinderCap {
    double radius;
    Frame3x4 pose;
};

inline CylinderCap CylinderCapOf(double radius, double z, const Frame3x4& Q) {
    CylinderCap cap{radius > 0.0 ? radius : 0.0, {}};
    PreComposeFrames(Q, Frame3x4{kIdentityRotation, Vec3{0.0, 0.0, z}}, cap.pose);
    return cap;
}

// The cylinder rule after the axis result S (from a on the piece to c on
// the axis, in the cylinder's frame; P the piece's pose there, h the half
// height): S itself where the piece meets the axis, `cap(z)` where c is the
// centre of the cap at height z (the top first), the point a where the
// piece reaches within the radius, else the move out to the side.
template <class CapEnds>
[[gnu::always_inline]] inline segment_state::Ends CylinderRuleEnds(const segment_state::Ends& S, const Frame3x4& P,
                                                                   double h, double radius, CapEnds cap) {
    const double L = S.length;
    if (!(std::fabs(L) > 1e-12)) return S;
    Vec3 a, c;
    segment_state::EndsOfPose(L, segment_state::PoseOf(S), a, c);
    const CylinderCapTest atCap(P, h, L);
    for (const double z : {h, -h})
        if (atCap(c - Vec3{0.0, 0.0, z})) return cap(z);
    if (AtMost(L, radius)) return segment_state::EndsOf(a, a);
    return segment_state::EndsOf(a, c - (radius / L) * (c - a));
}
