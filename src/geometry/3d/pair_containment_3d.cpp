/*
 * Answers whether one shape lies within another by choosing a test from the container's type and
 * then from the inner shape's. PairInside is the entry: it rejects distant pairs, settles unknown
 * types and passes the rest to the curve, flat or solid branch. Those branches lean on that
 * filtering, since their inner defaults cast to the one container type left over. The sphere,
 * cylinder and box slots come back to PairInside through the shared primitive path, whereas the
 * box corner functions go straight to the point tests.
 */
#include "geometry/3d/pair_containment_3d.h"

#include <cmath>

#include "geometry/3d/containment_3d.h"
#include "geometry/relative_pose.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"
#include "math/nearly_equal.h"

namespace {
namespace pair_containment_3d_detail {

namespace gt = geometry_type;

// The cast is unchecked, so the type code must have been tested before the call.
template <class T>
const T& As(const CGeometry3D& e) {
    return static_cast<const T&>(e);
}

bool NearZero(double v) { return std::fabs(v) <= 1e-12; }

// Either facing of the z axis will do, hence the absolute value. The cosine is compared, which
// lets a tilt of about 1.4e-6 radians pass, far looser than the 1e-12 on the sine in
// DirectionInXYPlane.
bool Coplanar(const Frame3x4& P) { return NearZero(std::fabs(P.R(2, 2)) - 1.0) && NearZero(P.t.z); }

// X's x axis in C's xy-plane (a line or segment lying in a plane).
bool DirectionInXYPlane(const Frame3x4& P) { return std::fabs(P.R(2, 0)) < 1e-12 && NearZero(P.t.z); }

bool CollinearWithXAxis(const Frame3x4& P) {
    // The squared sine is bounded here, so axes up to about 1e-6 radians apart still count as one
    // line if the origin offset is within 1e-12.
    return NearZero(P.t.y) && NearZero(P.t.z) && P.R(1, 0) * P.R(1, 0) + P.R(2, 0) * P.R(2, 0) <= 1e-12;
}

// Every corner of the box X (posed by P) passes C's point test.
bool CornersOfBoxInside(const CBox3D& X, const CGeometry3D& C, const Frame3x4& P) {
    // The solids that reach this test are convex, so a box lies inside as soon as its eight
    // corners do; the first corner outside ends the search.
    Vec3 c[8];
    X.GetLocalCorners(c);
    for (Vec3& q : c) {
        TransformPoint(P, q);
        if (!PointIsContainedIn3D(C, Frame3x4{kIdentityRotation, q})) return false;
    }
    return true;
}

// Touching is not inside: a clearance of 0 fails, and so does NaN. The pose P plays no part here,
// so both entities must stand at their real places.
bool ClearlyInside(const CGeometry3D& solid, const CGeometry3D& X) { return solid.AsSolid()->InsideClearance(X) > 1e-12; }

// C must be a box, cylinder or sphere: the segment case casts whatever is neither box nor cylinder
// to a sphere.
bool InSolid(const CPrimitive3D& X, const CGeometry3D& C, const Frame3x4& P) {
    switch (X.GetTypeId()) {
        case gt::kPoint3D: return PointIsContainedIn3D(C, P);
        case gt::kSegment3D: {
            const CSegment3D& s = As<CSegment3D>(X);
            switch (C.GetTypeId()) {
                case gt::kBox3D: return SegmentInsideBox(s, As<CBox3D>(C), P);
                case gt::kCylinder3D: return SegmentInsideCylinder(s, As<CCylinder3D>(C), P);
                default: return SegmentInsideSphere(s, As<CSphere3D>(C), P);
            }
        }
        // A round solid is convex: a disc lies in it exactly when its rim
        // does, and the rim's farthest points decide.
        case gt::kCircle3D:
            if (C.GetTypeId() != gt::kBox3D) return DiscInsideRoundSolid(As<CCircle3D>(X).radius, AsPrimitive(C), P);
            return CircleInsideBox(As<CCircle3D>(X), As<CBox3D>(C), P);
        case gt::kDisc3D:
            if (C.GetTypeId() != gt::kBox3D) return DiscInsideRoundSolid(As<CDisc3D>(X).radius, AsPrimitive(C), P);
            return DiscInsideBox(As<CDisc3D>(X), As<CBox3D>(C), P);
        // The container is convex, so the vertices alone decide for the whole flat piece.
        case gt::kTriangle3D: return As<CTriangle3D>(X).VerticesInside(C, P);
        case gt::kRectangle3D: return As<CRectangle3D>(X).CornersInside(C, P);
        case gt::kBox3D: return CornersOfBoxInside(As<CBox3D>(X), C, P);
        case gt::kCylinder3D:
        case gt::kSphere3D: return ClearlyInside(C, X);
        default: return false;    // line, plane
    }
}

// C must be a plane, triangle, disc or rectangle. The plane is settled first because, being
// unbounded, it needs only direction and height; after that the inner defaults can take the
// container for a rectangle.
bool InFlat(const CPrimitive3D& X, const CGeometry3D& C, const Frame3x4& P) {
    const uint32_t c = C.GetTypeId(), x = X.GetTypeId();
    if (x == gt::kPoint3D) return PointIsContainedIn3D(C, P);
    if (c == gt::kPlane3D) {
        switch (x) {
            case gt::kLine3D:
            case gt::kSegment3D: return DirectionInXYPlane(P);
            case gt::kCircle3D:
            case gt::kPlane3D:
            case gt::kTriangle3D:
            case gt::kDisc3D:
            case gt::kRectangle3D: return Coplanar(P);
            default: return false;
        }
    }
    switch (x) {
        case gt::kSegment3D: {
            const CSegment3D& s = As<CSegment3D>(X);
            switch (c) {
                case gt::kTriangle3D: return SegmentInsideTriangle(s, As<CTriangle3D>(C), P);
                case gt::kDisc3D: return SegmentInsideDisc(s, As<CDisc3D>(C), P);
                default: return SegmentInsideRectangle(s, As<CRectangle3D>(C), P);
            }
        }
        case gt::kCircle3D: {
            const CCircle3D& k = As<CCircle3D>(X);
            switch (c) {
                case gt::kTriangle3D: return CircleInsideTriangle(k, As<CTriangle3D>(C), P);
                // A disc is convex, so it holds a circle exactly when it holds the filled disc of
                // that radius; both cases share one test.
                case gt::kDisc3D: return DiscInsideDisc(k.radius, As<CDisc3D>(C), P);
                default: return CircleInsideRectangle(k, As<CRectangle3D>(C), P);
            }
        }
        case gt::kDisc3D: {
            const CDisc3D& d = As<CDisc3D>(X);
            switch (c) {
                case gt::kTriangle3D: return DiscInsideTriangle(d, As<CTriangle3D>(C), P);
                case gt::kDisc3D: return DiscInsideDisc(d.radius, As<CDisc3D>(C), P);
                default: return DiscInsideRectangle(d, As<CRectangle3D>(C), P);
            }
        }
        // Every container left at this point is convex, so testing the vertices is enough.
        case gt::kTriangle3D: return As<CTriangle3D>(X).VerticesInside(C, P);
        case gt::kRectangle3D: return As<CRectangle3D>(X).CornersInside(C, P);
        default: return false;    // line, plane, solids
    }
}

// The curves as containers: a point on them, the same curve, a piece of the
// same line.
bool InCurve(const CPrimitive3D& X, const CGeometry3D& C, const Frame3x4& P) {
    const uint32_t c = C.GetTypeId(), x = X.GetTypeId();
    if (x == gt::kPoint3D) return PointIsContainedIn3D(C, P);
    switch (c) {
        // Only a line can hold a line. A segment needs no length check here, since the container
        // has no ends.
        case gt::kLine3D: return (x == gt::kLine3D || x == gt::kSegment3D) && CollinearWithXAxis(P);
        case gt::kSegment3D:
            return x == gt::kSegment3D && SegmentInsideSegment(As<CSegment3D>(X), As<CSegment3D>(C), P);
        // The container left over is a circle, and it holds no other curve than a circle; a
        // segment or a disc gets false.
        default: return x == gt::kCircle3D && CircleInsideCircle(As<CCircle3D>(X), As<CCircle3D>(C), P);
    }
}

}  // namespace pair_containment_3d_detail
}  // namespace

bool PairInside(const CPrimitive3D& X, const CGeometry3D& C, const Frame3x4& P) {
    namespace d = pair_containment_3d_detail;
    // A contained shape also meets its container, so this loses no true answer. The radii are
    // added, not subtracted, which makes it a rejection only: passing it says nothing about
    // containment.
    if (!BoundingSpheresMayMeet(std::sqrt(Dot(P.t, P.t)), X.GetBoundingRadius() + C.GetBoundingRadius())) return false;
    // No table knows the inner shape: the answer is the routines' default.
    if (!IsTabledTypeCode3D(X.GetTypeId())) return true;
    switch (C.GetTypeId()) {
        // The rotation is ignored, as a point has no direction; the origins need only agree within
        // 1e-12.
        case geometry_type::kPoint3D: return X.GetTypeId() == geometry_type::kPoint3D && std::sqrt(Dot(P.t, P.t)) <= 1e-12;
        case geometry_type::kLine3D:
        case geometry_type::kSegment3D:
        case geometry_type::kCircle3D: return d::InCurve(X, C, P);
        case geometry_type::kPlane3D:
        case geometry_type::kTriangle3D:
        case geometry_type::kDisc3D:
        case geometry_type::kRectangle3D: return d::InFlat(X, C, P);
        case geometry_type::kBox3D:
        case geometry_type::kCylinder3D:
        case geometry_type::kSphere3D: return d::InSolid(X, C, P);
        // An unknown container gets the same default as an unknown inner shape above.
        default: return true;
    }
}

// The qualified name bypasses virtual dispatch. The sphere's and cylinder's IsInside call this
// function, so a plain self.IsInside(other) would come straight back here and never end.
bool SolidIsInside(const CPrimitive3D& self, const CGeometry3D& other) { return self.CPrimitive3D::IsInside(other); }

bool CSphere3D::IsInside(const CGeometry3D& other) const { return SolidIsInside(*this, other); }
bool CCylinder3D::IsInside(const CGeometry3D& other) const { return SolidIsInside(*this, other); }
// The shared path reaches the corner test for solid containers.
bool CBox3D::IsInside(const CGeometry3D& other) const { return CPrimitive3D::IsInside(other); }

namespace {
namespace pair_containment_3d_detail {

// P becomes the inner box's pose in the outer solid's frame, the one in which the point tests
// expect each corner.
bool CornersIn(const CBox3D& inner, const CPrimitive3D& outer) {
    Frame3x4 P;
    RelativePose3D(inner, P, &outer);
    return CornersOfBoxInside(inner, outer, P);
}

}  // namespace pair_containment_3d_detail
}  // namespace

// Same corner rule as PairInside uses for a box in a solid, so a corner on the surface is judged
// by the point test and not by a clearance.
bool BoxCornersInsideBox(const CBox3D& inner, const CBox3D& outer) { return pair_containment_3d_detail::CornersIn(inner, outer); }
bool BoxCornersInsideCylinder(const CBox3D& inner, const CCylinder3D& outer) {
    return pair_containment_3d_detail::CornersIn(inner, outer);
}
bool BoxCornersInsideSphere(const CBox3D& inner, const CSphere3D& outer) { return pair_containment_3d_detail::CornersIn(inner, outer); }
