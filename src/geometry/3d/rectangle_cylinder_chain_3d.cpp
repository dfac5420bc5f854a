// The rectangle against a cylinder on CylinderDistanceResult's chain (as
// cylinder_chain_3d.cpp runs it for the segment and the disc), in a file of
// its own so that the segment's and the disc's chains keep their code.
#include <cmath>

#include "geometry/3d/cylinder_chain_3d.h"
#include "geometry/3d/cylinder_cap_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/round_polygon_chain_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace rectangle_cylinder_chain_3d_detail {

namespace gt = geometry_type;

using segment_state::Ends;
using segment_state::MovedReversed;

// The axis segment against the rectangle (P the rectangle's pose in the
// cylinder's frame, Q its inverse): the segment-rectangle pair with the
// axis's length and bounding radius as CSegment3D keeps them (half the
// length), moved back as the mirrored dispatch does. False where the
// segment-rectangle step leaves the answer to its entities' chain.
bool AxisResult(const CRectangle3D& A, const Vec3& top, const Vec3& bottom, const Frame3x4& P, const Frame3x4& Q,
                Ends& S) {
    const segment_state::Posed axis = segment_state::PosedOf<segment_state::AlongDirection>(top, bottom);
    Frame3x4 pose;
    PreComposeFrames(Q, axis.pose, pose);
    Vec3 from, to;
    if (!SegmentRectangleEnds(axis.length, axis.length / 2.0, A, pose, from, to)) return false;
    S = MovedReversed(segment_state::EndsOf(from, to), P);
    return true;
}

// A cap against the rectangle: the disc-rectangle pair, the cap first,
// moved back.
Ends CapResult(const CRectangle3D& A, const CylinderCap& cap, const Frame3x4& P) {
    const Ends e = DiscPolygonEnds(cap.radius, cap.radius, A, cap.pose);
    return MovedReversed(segment_state::EndsOf(e.start, e.end), P);
}

// CylinderDistanceResult's steps in its order: the axis result, the cap's
// where it ends at a cap's centre, else moved out to the side. (No shortcut
// for a rectangle beyond a cap's plane: whether the axis result ends at
// the cap's centre, within the cap test, is the axis step's to say.)
bool RectangleChain(const CRectangle3D& A, const CCylinder3D& B, const Frame3x4& P, Ends& out) {
    const double h = 0.5 * B.height;
    const Vec3 top{0.0, 0.0, h}, bottom{0.0, 0.0, -h};
    Frame3x4 Q;
    InvertFrameInto(P, Q);
    Ends S;
    if (!AxisResult(A, top, bottom, P, Q, S)) return false;
    out = CylinderRuleEnds(S, P, h, B.radius,
                           [&](double z) { return CapResult(A, CylinderCapOf(B.radius, z, Q), P); });
    return true;
}

}  // namespace rectangle_cylinder_chain_3d_detail
}  // namespace

bool RectangleCylinderEnds(const CRectangle3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    namespace rc = rectangle_cylinder_chain_3d_detail;
    rc::Ends e;
    if (!rc::RectangleChain(A, B, P, e)) return false;
    from = e.start, to = e.end;
    return true;
}

bool RectangleCylinderChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from,
                                Vec3& to) {
    namespace rc = rectangle_cylinder_chain_3d_detail;
    if (!HasRectangleCylinderChainEnds(A.typeId, B.typeId)) return false;
    if (B.typeId == rc::gt::kCylinder3D)
        return RectangleCylinderEnds(static_cast<const CRectangle3D&>(static_cast<const CGeometry3D&>(A)),
                                     static_cast<const CCylinder3D&>(B), P, from, to);
    // The mirrored dispatch: the rectangle's result for P^-1, moved back and
    // reversed.
    Frame3x4 Q;
    InvertFrameInto(P, Q);
    Vec3 s, e;
    if (!RectangleCylinderEnds(static_cast<const CRectangle3D&>(B),
                               static_cast<const CCylinder3D&>(static_cast<const CGeometry3D&>(A)), Q, s, e))
        return false;
    const rc::Ends m = MovedReversed(segment_state::EndsOf(s, e), P);
    from = m.start, to = m.end;
    return true;
}
