/*
 * Finds the platform point from four cable lengths and the lengths from the point. The forward
 * picks the jet order, solves a closed form into local XYZ jets and copies them into the frame
 * state once that has succeeded; the inverse checks that the frame does not turn and measures
 * distances. Both directions work from the same effective anchors, which is what makes them undo
 * each other, and both then compute the passive angles of the cables.
 */
#include "kinematics/parallel4/cable_robot.h"

#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/three_arm_closure.h"
#include "kinematics/parallel3/translating_platform.h"
#include "math/frames/frame_algebra.h"

#include <cmath>

namespace {
namespace cable_robot_detail {

// The 2D cross product of the xy projections of a and b, 0 when it is no
// more than rounding of their lengths' product (NaN included).
double ProjectedCross(const Vec3& a, const Vec3& b) {
    const double cross = a.x * b.y - a.y * b.x;
    const double scale = std::hypot(a.x, a.y) * std::hypot(b.x, b.y);
    // The limit grows with both lengths, so the test does not depend on the unit. For (1000, 0)
    // and (1000, 1e-10) the cross product is 1e-7 and the limit 1e-12 * 1e6 = 1e-6, so the result
    // is 0.
    return std::fabs(cross) > kCableLayoutTolerance * scale ? cross : 0.0;
}

// The closed form on jets of order N; x, y, z into xyz.
template <int N>
int32_t ClosedForm(const Vec3* e, const CoordinateJet* lengths, CoordinateJet* xyz) {
    using namespace kin_jets;
    // Subtracting sphere 3 from another sphere cancels the squared terms of P and leaves a plane
    // whose normal is the difference of the two anchors.
    const Vec3 a0 = e[0] - e[3], a1 = e[1] - e[3], a2 = e[2] - e[3];
    const double b = ProjectedCross(a1, a0);
    const double bp = ProjectedCross(a0, a2);
    // Both values are divisors below. They vanish when the anchor differences are parallel in the
    // xy-plane, where x and y cannot be expressed through z.
    if (b == 0.0 || bp == 0.0) return kHrClosureNotSolvable;
    // k_i = (|E_i|^2 - L_i^2) / 2; the plane (E_i - E_3) X = k_i - k_3.
    CoordinateJet k[kCableCount];
    // Half the squared anchor distance is constant and enters the position alone; the rates of k_i
    // come from the cable length.
    for (uint32_t i = 0; i < kCableCount; ++i) {
        k[i] = Scale<N>(Square<N>(lengths[i]), -0.5);
        k[i].pos += 0.5 * Dot(e[i], e[i]);
    }
    const CoordinateJet k0 = Sub<N>(k[0], k[3]), k1 = Sub<N>(k[1], k[3]), k2 = Sub<N>(k[2], k[3]);
    // x = gx - lx z from planes 0 and 1, y = gy - ly z from planes 0 and 2.
    const CoordinateJet gx = Scale<N>(Sub<N>(Scale<N>(k1, a0.y), Scale<N>(k0, a1.y)), 1.0 / b);
    const CoordinateJet gy = Scale<N>(Sub<N>(Scale<N>(k2, a0.x), Scale<N>(k0, a2.x)), 1.0 / bp);
    // The slopes depend on the anchors alone, so they are plain numbers and not jets. Anchors at
    // one height make both 0, and x and y no longer depend on z.
    const double lx = (a1.z * a0.y - a1.y * a0.z) / b;
    const double ly = (a2.z * a0.x - a2.x * a0.z) / bp;
    // Sphere 0: w z^2 + w d z + w c = 0 with ex = E0x - gx, ey = E0y - gy.
    const double w = 1.0 + lx * lx + ly * ly;
    // On sphere 0, x - E0x = -(ex + lx z) and likewise for y, which gives the products with lx and
    // ly in d. Dividing by w, which is at least 1, leaves z^2 + d z + c = 0.
    CoordinateJet ex = Scale<N>(gx, -1.0), ey = Scale<N>(gy, -1.0);
    ex.pos += e[0].x;
    ey.pos += e[0].y;
    CoordinateJet d = Scale<N>(Add<N>(Scale<N>(ex, lx), Scale<N>(ey, ly)), 2.0 / w);
    d.pos -= 2.0 * e[0].z / w;
    CoordinateJet c = Scale<N>(Sub<N>(Add<N>(Square<N>(ex), Square<N>(ey)), Square<N>(lengths[0])), 1.0 / w);
    c.pos += e[0].z * e[0].z / w;
    const CoordinateJet disc = Sub<N>(Scale<N>(Square<N>(d), 0.25), c);
    // Negative means that the line of the planes misses sphere 0; the negated test also stops a
    // NaN before the square root.
    if (!(disc.pos >= 0.0)) return kHrClosureNotSolvable;
    // A double root has no finite rates.
    if (N > 0 && !(disc.pos > 0.0)) return kHrClosureNotSolvable;
    // The minus sign takes the lower root. Anchors at (3, 4), (3, -4), (-3, 4), (-3, -4), all at
    // height 10, with four cables of 13 give d = -20, c = -44 and a discriminant of 144, so z = 10
    // - 12 = -2.
    const CoordinateJet z = Sub<N>(Scale<N>(d, -0.5), Sqrt<N>(disc));
    xyz[0] = Sub<N>(gx, Scale<N>(z, lx));
    xyz[1] = Sub<N>(gy, Scale<N>(z, ly));
    xyz[2] = z;
    return 0;
}

}  // namespace cable_robot_detail
}  // namespace

const uint16_t* KyP4D_4L::DofCodes() {
    static const uint16_t codes[kCableCount] = {0x72, 0x72, 0x72, 0x72};
    return codes;
}

const uint16_t* KyP4D_4L::InternalJointCodes() {
    static const uint16_t codes[2 * kCableCount] = {0x64, 0x54, 0x64, 0x54, 0x64, 0x54, 0x64, 0x54};
    return codes;
}

int32_t KyP4D_4L::SolveForwardClosedForm(const Vec3* effective, const CoordinateJet* lengths, int top,
                                         FrameState& out) {
    namespace d = cable_robot_detail;
    CoordinateJet xyz[3] = {};
    int32_t code = 0;
    switch (top) {
    case 1: code = d::ClosedForm<0>(effective, lengths, xyz); break;
    case 2: code = d::ClosedForm<1>(effective, lengths, xyz); break;
    case 3: code = d::ClosedForm<2>(effective, lengths, xyz); break;
    default: code = d::ClosedForm<3>(effective, lengths, xyz); break;
    }
    if (code < 0) return code;
    FrameStateFromXyzJets(xyz, out);
    return 0;
}

void KyP4D_4L::InverseCableLengths(const Vec3* effective, const CoordinateJet* xyz, int top, CoordinateJet* lengths) {
    DistanceJetsToPoints(effective, kCableCount, xyz, top, lengths);
}

void KyP4D_4L::ComputeCablePassiveJoints(const Vec3* effective, const Vec3& p, double* out) {
    for (uint32_t i = 0; i < kCableCount; ++i) {
        const Vec3 d = p - effective[i];
        // Both angles are set before the test, so a cable of length 0 or a NaN difference leaves
        // defined zeros instead of values from an earlier call.
        out[2 * i] = 0.0;
        out[2 * i + 1] = 0.0;
        if (Dot(d, d) > 0.0) SphericalAnglesOfVec3(d, out[2 * i], out[2 * i + 1]);
    }
}

int32_t KyP4D_4L::Forward(const Model& m, CalcContext& context) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    const int32_t code = SolveForwardClosedForm(m.effectiveAnchorPoints, context.dofJets, top,
                                                context.mechanismFrameState);
    if (code < 0) return code;
    ComputeCablePassiveJoints(m.effectiveAnchorPoints, context.mechanismFrameState.pose.t, context.auxOutputs);
    return 0;
}

int32_t KyP4D_4L::Inverse(const Model& m, CalcContext& context) {
    const FrameState& f = context.mechanismFrameState;
    // Tested before the order flags, so a turned frame is refused even when no output is asked
    // for.
    const int32_t code = CheckTranslatingFrame(f);
    if (code < 0) return code;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    CoordinateJet xyz[3];
    TcpJetsOfFrame(f, top, xyz);
    InverseCableLengths(m.effectiveAnchorPoints, xyz, top, context.dofJets);
    ComputeCablePassiveJoints(m.effectiveAnchorPoints, f.pose.t, context.auxOutputs);
    return 0;
}
