#include "geometry/3d/pair_dispatch_3d.h"

#include <cmath>

#include "geometry/relative_pose.h"
#include "math/frames/frame_algebra.h"
#include "runtime/util/no_value.h"

namespace {
namespace pair_dispatch_3d_detail {

namespace gt = geometry_type;

template <class T>
const T& As(const CGeometry3D& e) {
    return static_cast<const T&>(e);
}

// The pairs with a routine of their own; false when (A, B) has none.
bool DirectResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, CSegment3D& out) {
    const uint32_t b = B.GetTypeId();
    switch (A.GetTypeId()) {
        case gt::kPoint3D:
            if (!B.IsElementary() || b == gt::kPointList3D) return false;
            out = CPoint3D::PairDistanceResult(B, P);
            return true;
        case gt::kLine3D:
            switch (b) {
                case gt::kPoint3D: out = LinePointDistanceResult(P); return true;
                case gt::kLine3D: out = LineLineDistanceResult(P); return true;
                case gt::kSegment3D: out = LineSegmentDistanceResult(As<CSegment3D>(B), P); return true;
                case gt::kCircle3D: out = LineCircleDistanceResult(As<CCircle3D>(B), P); return true;
                case gt::kPlane3D: out = LinePlaneDistanceResult(P); return true;
                case gt::kDisc3D: out = LineDiscDistanceResult(As<CDisc3D>(B), P); return true;
                case gt::kBox3D: out = LineBoxDistanceResult(As<CBox3D>(B), P); return true;
                default: return false;
            }
        case gt::kSegment3D: {
            const CSegment3D& a = As<CSegment3D>(A);
            switch (b) {
                case gt::kPoint3D: out = SegmentPointDistanceResult(a, P); return true;
                case gt::kSegment3D: out = SegmentSegmentDistanceResult(a, As<CSegment3D>(B), P); return true;
                case gt::kCircle3D: out = SegmentCircleDistanceResult(a, As<CCircle3D>(B), P); return true;
                case gt::kPlane3D: out = SegmentPlaneDistanceResult(a, P); return true;
                case gt::kDisc3D: out = SegmentDiscDistanceResult(a, As<CDisc3D>(B), P); return true;
                case gt::kBox3D: out = SegmentBoxDistanceResult(a, As<CBox3D>(B), P); return true;
                default: return false;
            }
        }
        case gt::kCircle3D:
            switch (b) {
                case gt::kPoint3D: out = CirclePointDistanceResult(As<CCircle3D>(A), P); return true;
                case gt::kPlane3D: out = CirclePlaneDistanceResult(As<CCircle3D>(A), P); return true;
                default: return false;
            }
        case gt::kPlane3D:
            switch (b) {
                case gt::kPoint3D: out = PlanePointDistanceResult(P); return true;
                case gt::kSegment3D: out = PlaneSegmentDistanceResult(As<CSegment3D>(B), P); return true;
                case gt::kDisc3D: out = PlaneDiscDistanceResult(As<CDisc3D>(B), P); return true;
                case gt::kBox3D: out = PlaneBoxDistanceResult(As<CBox3D>(B), P); return true;
                default: return false;
            }
        case gt::kDisc3D:
            if (b != gt::kPlane3D) return false;
            out = DiscPlaneDistanceResult(As<CDisc3D>(A), P);
            return true;
        case gt::kBox3D:
            if (b != gt::kBox3D) return false;
            out = BoxBoxDistanceResult(As<CBox3D>(A), As<CBox3D>(B), P);
            return true;
        case gt::kSphere3D: {
            const CSphere3D& s = As<CSphere3D>(A);
            switch (b) {
                case gt::kLine3D: out = SphereLineDistanceResult(s, P); return true;
                case gt::kPlane3D: out = SpherePlaneDistanceResult(s, P); return true;
                default:
                    // The centre's result reaches every shape the point knows.
                    if (!B.IsElementary() || b == gt::kPointList3D) return false;
                    out = SphereDistanceResult(s, B, P);
                    return true;
            }
        }
        default: return false;
    }
}

}  // namespace pair_dispatch_3d_detail
}  // namespace

CSegment3D PairDistanceResult(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    namespace d = pair_dispatch_3d_detail;
    CSegment3D out;
    if (d::DirectResult(A, B, P, out)) return out;
    if (B.IsElementary() && B.GetTypeId() != geometry_type::kPointList3D) {
        bool known = false;
        out = MirroredDistanceResult(P, [&](const Frame3x4& Q) {
            CSegment3D r;
            known = d::DirectResult(AsPrimitive(B), A, Q, r);
            return r;
        });
        if (known) return out;
    }
    return MakeNoResultSegment3D();
}

double PairDistance(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    const CSegment3D r = PairDistanceResult(A, B, P);
    return std::isinf(r.length) ? kNoValueMarker : r.length;
}

// ---- the entity slots

bool CGeometry3D::Contains(const CGeometry3D&) const { return true; }
bool CGeometry3D::IsInside(const CGeometry3D&) const { return true; }
bool CGeometry3D::Intersects(const CGeometry3D&) const { return true; }
double CGeometry3D::Distance(const CGeometry3D&) const { return kNoValueMarker; }
RtSharedPtr<CSegment3D> CGeometry3D::DistanceResult(const CGeometry3D&) const { return {}; }

// The boolean pair routines are not in yet: every elementary pair answers as
// an unknown one.
bool CPrimitive3D::Contains(const CGeometry3D& other) const {
    if (!other.IsElementary()) return other.IsInside(*this);
    return true;
}

bool CPrimitive3D::IsInside(const CGeometry3D& other) const {
    if (!other.IsElementary()) return other.Contains(*this);
    return true;
}

bool CPrimitive3D::Intersects(const CGeometry3D& other) const {
    if (!other.IsElementary()) return other.Intersects(*this);
    return true;
}

double CPrimitive3D::Distance(const CGeometry3D& other) const {
    if (!other.IsElementary()) return other.Distance(*this);
    // A partner that is no posed primitive (the point list) has no pose.
    if (other.GetTypeId() == geometry_type::kPointList3D) return kNoValueMarker;
    Frame3x4 P;
    RelativePose3D(*this, P, &AsPrimitive(other));
    return PairDistance(*this, other, P);
}

RtSharedPtr<CSegment3D> CPrimitive3D::DistanceResult(const CGeometry3D& other) const {
    if (!other.IsElementary()) {
        RtSharedPtr<CSegment3D> r = other.DistanceResult(*this);
        if (r) r->Reverse();
        return r;
    }
    if (other.GetTypeId() == geometry_type::kPointList3D) return {};
    const CPrimitive3D& B = AsPrimitive(other);
    const Frame3x4 gA = GetGlobalPose(), gB = B.GetGlobalPose();
    Frame3x4 P = gA;
    PreMultiplyFrameInverse(P, gB);
    CSegment3D r = PairDistanceResult(*this, other, P);
    if (std::isinf(r.length)) return {};
    Frame3x4 pose = r.localPose;
    PreMultiplyFrame(pose, gB);
    r.SetLocalPose(pose);
    return MakeSharedResultSegment(r);
}
