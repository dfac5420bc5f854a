#include "geometry/3d/cylinder_chain_3d.h"

#include <cmath>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/cylinder_cap_3d.h"
#include "geometry/3d/line_round_chain_3d.h"
#include "geometry/3d/round_distances_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace cylinder_chain_3d_detail {

namespace gt = geometry_type;

using segment_state::Ends;
using segment_state::MovedReversed;

// The segment-disc result's ends (the segment of length L posed by P in the
// disc's frame), or the no-result segment's.
Ends SegmentDisc(double L, double radius, const Frame3x4& P) {
    Vec3 from, to;
    const double w = SegmentDiscPoints(L, radius, P, from, to);
    return std::isinf(w) ? segment_state::kNoResult : segment_state::EndsOf(from, to);
}

// Whether R is a rotation to within a few roundings: the axis result then
// comes back from A's frame (P inverted as a rotation) to within far less
// than the cap test's 1e-12 of where it was found.
bool NearlyRotation(const RotationMatrix& R) { return ColumnsOrthonormalWithin(R, 4e-15); }

// +1 (-1) where A's lowest (highest) point, `low` (`high`), lies clearly
// above the top (below the bottom) cap's plane, at a scale whose rounding
// stays far below the cap test: the axis result then ends at that cap's
// centre, and the cap's result is the chain's answer; else 0.
int BeyondCap(double low, double high, double h, double scale, double margin, const Frame3x4& P) {
    if (!(h >= 1e-5 && scale <= 16.0)) return 0;
    const int side = low > h + margin ? 1 : high < -h - margin ? -1 : 0;
    return side != 0 && NearlyRotation(P.R) ? side : 0;
}

// The segment's steps. Against the axis: the segment-segment pair; against a
// cap: the disc-segment pair, itself the segment-disc pair answering
// mirrored.
struct SegmentSteps {
    const CSegment3D& A;
    segment_state::Posed Axis(double length, const Frame3x4& pose) const {
        return segment_state::SegmentSegment(length, A.length, pose);
    }
    int Beyond(const CCylinder3D& B, const Frame3x4& P) const {
        // The ends' heights about the centre.
        const double h = 0.5 * B.height, reach = std::fabs(0.5 * A.length * P.R(2, 0));
        const double scale = std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + std::fabs(0.5 * A.length) + h;
        return BeyondCap(P.t.z - reach, P.t.z + reach, h, scale, 1e-9 * (1.0 + scale), P);
    }
    Ends CapResult(const CylinderCap& cap) const {
        Frame3x4 R;
        InvertFrameInto(cap.pose, R);
        return MovedReversed(SegmentDisc(A.length, cap.radius, R), cap.pose);
    }
};

// The disc's steps. Against the axis: the segment-disc pair; against a cap:
// the disc-disc pair, the cap first.
struct DiscSteps {
    const CDisc3D& A;
    Ends Axis(double length, const Frame3x4& pose) const { return SegmentDisc(length, A.radius, pose); }
    int Beyond(const CCylinder3D& B, const Frame3x4& P) const {
        const double a = A.radius, h = 0.5 * B.height;
        // The rim's heights about the centre reach a times k. The segment-
        // disc step's interior tests are tolerant to within 1.5e-6 of the
        // rim: the margin keeps its crossings off the axis segment. (A disc
        // whose plane runs along the axis is left to the chain: the
        // segment-circle step takes its flat path there.)
        if (!(a >= 0.0) || !(std::fabs(P.R(2, 2)) > 1e-6)) return 0;
        const double k = std::sqrt(P.R(2, 0) * P.R(2, 0) + P.R(2, 1) * P.R(2, 1));
        const double scale = std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + a + h;
        return BeyondCap(P.t.z - a * k, P.t.z + a * k, h, scale, 1e-5 + 1e-9 * (1.0 + scale), P);
    }
    segment_state::Posed CapResult(const CylinderCap& cap) const { return DiscDiscPosed(cap.radius, A.radius, cap.pose); }
};

// The line's steps. Against the axis: the axis-line pair, itself the
// line-segment pair answering mirrored; against a cap: the cap-line pair,
// the line-disc pair answering mirrored. A cap without a result leaves the
// chain to the entities.
struct LineSteps {
    mutable bool declined = false;
    Ends Axis(double length, const Frame3x4& pose) const {
        Frame3x4 R;
        InvertFrameInto(pose, R);
        Vec3 onLine, onAxis;
        LineSegmentPoints3D(length, R, onLine, onAxis);
        return MovedReversed(segment_state::EndsOf(onLine, onAxis), pose);
    }
    int Beyond(const CCylinder3D&, const Frame3x4&) const { return 0; }
    Ends CapResult(const CylinderCap& cap) const {
        Frame3x4 R;
        InvertFrameInto(cap.pose, R);
        segment_state::Posed r;
        if (!LineDiscPosed(cap.radius, R, r)) {
            declined = true;
            return segment_state::kNoResult;
        }
        return MovedReversed(r, cap.pose);
    }
};

// CylinderDistanceResult: the axis segment's result (the axis-A pair
// answering mirrored, PieceDistanceResult), then the cap's where it ends at
// a cap's centre (the cap-A pair answering mirrored), else moved out to the
// side.
template <class Steps>
Ends CylinderChain(const Steps& steps, const CCylinder3D& B, const Frame3x4& P) {
    const double h = 0.5 * B.height;
    const Vec3 top{0.0, 0.0, h}, bottom{0.0, 0.0, -h};
    Frame3x4 Q, pose;
    InvertFrameInto(P, Q);
    // Wholly beyond a cap's plane, the axis result ends at that cap's centre.
    if (const int side = steps.Beyond(B, P)) return MovedReversed(steps.CapResult(CylinderCapOf(B.radius, side > 0 ? h : -h, Q)), P);
    const segment_state::Posed axis = segment_state::PosedOf<segment_state::AlongDirection>(top, bottom);
    PreComposeFrames(Q, axis.pose, pose);
    return CylinderRuleEnds(MovedReversed(steps.Axis(axis.length, pose), P), P, h, B.radius, [&](double z) {
        return MovedReversed(steps.CapResult(CylinderCapOf(B.radius, z, Q)), P);
    });
}

Ends ShapeCylinder(const CGeometry3D& A, const CCylinder3D& B, const Frame3x4& P) {
    return A.typeId == gt::kSegment3D ? CylinderChain(SegmentSteps{static_cast<const CSegment3D&>(A)}, B, P)
                                      : CylinderChain(DiscSteps{static_cast<const CDisc3D&>(A)}, B, P);
}

// The line's chain; false where the entities' chain decides (a pose not
// finite, a cap without a result). (Out of line: the others keep their code.)
[[gnu::noinline]] bool LineCylinder(const CCylinder3D& B, const Frame3x4& P, Ends& e) {
    if (!FiniteFrame3D(P)) return false;
    const LineSteps steps;
    e = CylinderChain(steps, B, P);
    return !steps.declined;
}

}  // namespace cylinder_chain_3d_detail
}  // namespace

void SegmentCylinderEnds(const CSegment3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    namespace cc = cylinder_chain_3d_detail;
    const cc::Ends e = cc::CylinderChain(cc::SegmentSteps{A}, B, P);
    from = e.start, to = e.end;
}

void DiscCylinderEnds(const CDisc3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    namespace cc = cylinder_chain_3d_detail;
    const cc::Ends e = cc::CylinderChain(cc::DiscSteps{A}, B, P);
    from = e.start, to = e.end;
}

bool CylinderChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    namespace cc = cylinder_chain_3d_detail;
    if (!HasCylinderChainEnds(A.typeId, B.typeId)) return false;
    cc::Ends e;
    if (B.typeId == cc::gt::kCylinder3D) {
        e = cc::ShapeCylinder(A, static_cast<const CCylinder3D&>(B), P);
    } else {
        // The mirrored dispatch: the shape's result for P^-1, moved back and
        // reversed.
        Frame3x4 Q;
        InvertFrameInto(P, Q);
        e = MovedReversed(cc::ShapeCylinder(B, static_cast<const CCylinder3D&>(static_cast<const CGeometry3D&>(A)), Q), P);
    }
    from = e.start, to = e.end;
    return true;
}

bool LineCylinderChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    namespace cc = cylinder_chain_3d_detail;
    if (!LineCylinderPairs(A.typeId, B.typeId)) return false;
    // The cylinder first: the line's result for P^-1, moved back and reversed.
    const bool first = A.typeId == cc::gt::kLine3D;
    Frame3x4 Q;
    if (!first) InvertFrameInto(P, Q);
    const CGeometry3D& cylinder = first ? B : static_cast<const CGeometry3D&>(A);
    cc::Ends e;
    if (!cc::LineCylinder(static_cast<const CCylinder3D&>(cylinder), first ? P : Q, e)) return false;
    if (!first) e = MovedReversed(e, P);
    from = e.start, to = e.end;
    return true;
}
