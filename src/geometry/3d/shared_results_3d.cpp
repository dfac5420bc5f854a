#include "geometry/3d/shared_results_3d.h"

#include <cmath>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace shared_results_3d_detail {

// A against the nearest of n edges (posed in B's frame): the first stays
// unless a later one is clearly nearer; a contact ends the search.
CSegment3D NearestEdgeResult(const CPrimitive3D& A, const CSegment3D* edges, int n, const Frame3x4& P) {
    CSegment3D best = MakeNoResultSegment3D();
    for (int i = 0; i < n; ++i) {
        const CSegment3D c = PieceDistanceResult(A, edges[i], edges[i].localPose, P);
        if (i == 0 || Exceeds(best.length, c.length)) best = c;
        if (std::fabs(best.length) <= 1e-12) break;
    }
    return best;
}

}  // namespace shared_results_3d_detail
}  // namespace

CSegment3D PieceDistanceResult(const CPrimitive3D& A, const CPrimitive3D& X, const Frame3x4& xPose, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) {
        Frame3x4 pose = xPose;
        PreMultiplyFrame(pose, Q);
        return PairDistanceResult(X, A, pose);
    });
}

CSegment3D TriangleEdgesDistanceResult(const CPrimitive3D& A, const CTriangle3D& B, const Frame3x4& P) {
    const SegmentTriple3D edges = B.GetEdges();
    return shared_results_3d_detail::NearestEdgeResult(A, edges.segments, 3, P);
}

CSegment3D RectangleEdgesDistanceResult(const CPrimitive3D& A, const CRectangle3D& B, const Frame3x4& P) {
    CSegment3D edges[4];
    B.GetEdges(edges);
    return shared_results_3d_detail::NearestEdgeResult(A, edges, 4, P);
}

CSegment3D MirroredTriangleEdgesDistanceResult(const CTriangle3D& A, const CGeometry3D& X, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return TriangleEdgesDistanceResult(AsPrimitive(X), A, Q); });
}

CSegment3D MirroredRectangleEdgesDistanceResult(const CRectangle3D& A, const CGeometry3D& X, const Frame3x4& P) {
    return MirroredDistanceResult(P, [&](const Frame3x4& Q) { return RectangleEdgesDistanceResult(AsPrimitive(X), A, Q); });
}

CSegment3D BoxFacesDistanceResult(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P) {
    CSegment3D best = MakeNoResultSegment3D();
    for (int i = 0; i < 6 && std::fabs(best.length) > 1e-12; ++i) {
        const CRectangle3D face = B.MakeFace(i);
        const CSegment3D c = PieceDistanceResult(A, face, face.localPose, P);
        if (!(c.length > best.length)) best = c;
    }
    return best;
}

CSegment3D CylinderDistanceResult(const CPrimitive3D& A, const CCylinder3D& B, const Frame3x4& P) {
    const double h = 0.5 * B.height;
    const Vec3 top{0.0, 0.0, h}, bottom{0.0, 0.0, -h};
    const CSegment3D axis(top, bottom);
    const CSegment3D S = PieceDistanceResult(A, axis, axis.localPose, P);
    const double L = S.length;
    if (!(std::fabs(L) > 1e-12)) return S;
    const Vec3 a = S.GetStart(), c = S.GetEnd();
    for (const Vec3& centre : {top, bottom}) {
        const Vec3 off = c - centre;
        if (Dot(off, off) > 1e-24) continue;
        CDisc3D cap(std::fmax(B.radius, 0.0));
        cap.SetLocalPose(Frame3x4{kIdentityRotation, centre});
        return PieceDistanceResult(A, cap, cap.localPose, P);
    }
    if (AtMost(L, B.radius)) return CSegment3D(a, a);
    return CSegment3D(a, c - (B.radius / L) * (c - a));
}
