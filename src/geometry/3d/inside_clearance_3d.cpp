// The three solids' inside clearance. One engine serves them all; each solid
// brings a kernel in its own frame: the clearance of a point, the boundary
// point a point result starts from, the candidate extremes of a circle and
// the tie rules of its two-candidate results.
#include "geometry/3d/inside_clearance_3d.h"

#include "geometry/bodies/composite_body_3d.h"

#include <cfloat>
#include <cmath>

#include "geometry/3d/containment_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"
#include "runtime/util/no_value.h"

namespace {
namespace inside_clearance_3d_detail {

namespace gt = geometry_type;

// Absolute, not scaled by the solid's size. It bounds both the near-zero clearances that stop a
// search and the distances too short to divide by.
constexpr double kTol = 1e-12;

// A NaN is not near zero, so it does not trigger the early exits built on this test.
bool NearZero(double v) { return std::fabs(v) <= kTol; }

// The box's axis value: 0 on or beyond a face, else the nearer face.
double AxisValue(double x, double h) {
    // With h = 2, x = 1.5 gives min(3.5, 0.5) = 0.5. The result is 0 for the whole outside, so how
    // far out a point lies is not kept.
    if (AtMost(x, -h) || AtMost(h, x)) return 0.0;
    return std::fmin(x + h, h - x);
}

// The face a point result goes to: 0 on or beyond a face, else the face on
// the point's side (a coordinate of 0 takes the lower one).
double FaceValue(double x, double h) {
    // The 0 doubles as the mark for "not strictly inside", which both Boundary methods using this
    // look for with NearZero.
    if (AtMost(x, -h) || AtMost(h, x)) return 0.0;
    return x <= 0.0 ? -h : h;
}

// The box rule of one circle extreme along an axis of half size h.
double UpperGap(double pk, double h) { return h > pk ? h - pk : 0.0; }
// With h = 2, pk = -1.5 leaves 0.5, while pk = -2 or lower leaves 0. The comparison is exact here,
// unlike AxisValue's.
double LowerGap(double pk, double h) { return pk > -h ? pk + h : 0.0; }

double Coordinate(const Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// A circle's candidate extremes in the solid's frame, in the order the
// searches visit them: pairs (P+, L) and (P-, K).
struct CircleCandidates {
    // Points in the solid's frame. CircleResult moves the chosen one to global before using it,
    // and CircleValue reads only the values.
    Vec3 upper[3], lower[3];
    // The inward distance of the point at the same index, held at 0 once that point is on or
    // beyond the boundary.
    double upperValue[3], lowerValue[3];
    // Entries from count on stay unset, so loops must stop there: the sphere fills one pair, the
    // cylinder two, the box three.
    int count = 0;
};

// The clearance of a point is the radius less its distance from the centre, so the farthest point
// of a partner decides.
struct SphereKernel {
    double R;
    // A segment whose ends are equally far inside yields the result at its second endpoint; the
    // other two kernels keep the first.
    static constexpr bool kSegmentTieToEnd = true;
    static constexpr bool kCylinderTieToUpperRim = false;
    static constexpr bool kSphereSquaredTest = false;

    double Point(const Vec3& q) const {
        const double c = R - std::sqrt(Dot(q, q));
        return AtMost(c, 0.0) ? 0.0 : c;
    }
    // Pushes q outwards along its own radius: with R = 5, q = (0, 3, 0) gives B = (0, 5, 0). False
    // means q is on or outside the sphere, and B is then left unwritten.
    bool Boundary(const Vec3& q, Vec3& B) const {
        const double d = std::sqrt(Dot(q, q));
        if (AtMost(R, d)) return false;
        // At the centre every direction is equally near and q gives none to divide by, so local +x
        // is taken.
        B = d > kTol ? (R / d) * q : Vec3{R, 0.0, 0.0};
        return true;
    }
    void Circle(double b, const Frame3x4& N, CircleCandidates& out) const {
        // The exact farthest rim point: a sampled rim can miss it.
        Vec3 far;
        // The helper's return value is a squared distance, hence the root; the point itself comes
        // back in far.
        const double d = std::sqrt(FarthestCirclePointFromOrigin(b, N, far));
        const double v = R - d > 0.0 ? R - d : 0.0;
        // The single candidate stands on both sides of the pair, so the engine's loops need no
        // special case for the sphere.
        out.upper[0] = out.lower[0] = far;
        out.upperValue[0] = out.lowerValue[0] = v;
        out.count = 1;
    }
};

struct BoxKernel {
    // Half sizes along the box's own axes, indexed 0 to 2 for x, y, z as in Coordinate.
    double h[3];
    static constexpr bool kSegmentTieToEnd = false;
    static constexpr bool kCylinderTieToUpperRim = false;
    static constexpr bool kSphereSquaredTest = true;

    double Point(const Vec3& q) const {
        // A single coordinate on or beyond its face makes the whole minimum 0, since no axis value
        // is negative.
        return std::fmin(std::fmin(AxisValue(q.x, h[0]), AxisValue(q.y, h[1])), AxisValue(q.z, h[2]));
    }
    bool Boundary(const Vec3& q, Vec3& B) const {
        const double f[3] = {FaceValue(q.x, h[0]), FaceValue(q.y, h[1]), FaceValue(q.z, h[2])};
        // One zero is enough to reject: a point inside on two axes but outside on the third is
        // outside the box.
        if (NearZero(f[0]) || NearZero(f[1]) || NearZero(f[2])) return false;
        const double d[3] = {std::fabs(f[0] - q.x), std::fabs(f[1] - q.y), std::fabs(f[2] - q.z)};
        B = q;
        // The strict comparisons send ties to the later axis: distances (1, 1, 2) move y, and (1,
        // 2, 1) or (1, 1, 1) move z. Only one coordinate changes, so the segment runs straight
        // along that axis.
        if (d[0] < d[1] && d[0] < d[2]) {
            B.x = f[0];
        } else if (d[1] < d[2]) {
            B.y = f[1];
        } else {
            B.z = f[2];
        }
        return true;
    }
    void Circle(double b, const Frame3x4& N, CircleCandidates& out) const {
        for (int k = 0; k < 3; ++k) {
            // A circle is symmetric about its centre, so one offset gives both extremes along axis
            // k.
            const Vec3 o = CircleAxisExtremeOffset(b, N, k);
            out.upper[k] = N.t + o;
            out.lower[k] = N.t - o;
            // Only coordinate k is measured, since the other axes bring their own pairs. With
            // centre 0.5, offset 1 and h = 2 along k, the upper extreme 1.5 leaves 0.5 and the
            // lower one -0.5 leaves 1.5.
            out.upperValue[k] = UpperGap(Coordinate(out.upper[k], k), h[k]);
            out.lowerValue[k] = LowerGap(Coordinate(out.lower[k], k), h[k]);
        }
        out.count = 3;
    }
};

struct CylinderKernel {
    // Radius and half height; the axis is local z, from -a to a about the origin.
    double R, a;
    static constexpr bool kSegmentTieToEnd = false;
    static constexpr bool kCylinderTieToUpperRim = true;
    static constexpr bool kSphereSquaredTest = false;

    double Point(const Vec3& q) const {
        double radial = R - std::sqrt(q.x * q.x + q.y * q.y);
        // Clamped before the minimum, so a point beyond the side counts as 0 and not as a negative
        // distance.
        if (AtMost(radial, 0.0)) radial = 0.0;
        return std::fmin(AxisValue(q.z, a), radial);
    }
    bool Boundary(const Vec3& q, Vec3& B) const {
        const double rho = std::sqrt(q.x * q.x + q.y * q.y);
        // Both staying 0 marks a point on or beyond the side, which the test further down rejects
        // together with a zero cap value.
        double mx = 0.0, my = 0.0;
        if (!AtMost(R, rho)) {
            if (rho <= kTol) {
                mx = R;
            } else {
                mx = q.x * R / rho;
                my = q.y * R / rho;
            }
        }
        const double f = FaceValue(q.z, a);
        if ((NearZero(mx) && NearZero(my)) || NearZero(f)) return false;
        // The cap wins a tie: with R = 2, a = 3 and q = (1, 0, 2) both distances are 1, and B is
        // (1, 0, 3) rather than (2, 0, 2).
        B = std::fabs(f - q.z) <= R - rho ? Vec3{q.x, q.y, f} : Vec3{mx, my, q.z};
        return true;
    }
    void Circle(double b, const Frame3x4& N, CircleCandidates& out) const {
        // Radially the exact farthest rim point; axially the sampled z
        // extremes, which are exact.
        Vec3 far;
        const double d = std::sqrt(FarthestCirclePointFromZAxis(b, N, far));
        const double v = R - d > 0.0 ? R - d : 0.0;
        // The radial pair comes first, so CircleResult keeps it when the axial pair is only
        // equally near.
        out.upper[0] = out.lower[0] = far;
        out.upperValue[0] = out.lowerValue[0] = v;
        const Vec3 o = CircleAxisExtremeOffset(b, N, 2);
        out.upper[1] = N.t + o;
        out.lower[1] = N.t - o;
        out.upperValue[1] = UpperGap(out.upper[1].z, a);
        out.lowerValue[1] = LowerGap(out.lower[1].z, a);
        out.count = 2;
    }
};

// ---- the engine

template <class Kernel>
class Clearance {
public:
    // The kernel and the solid are held by reference and must outlive the engine; the callers here
    // use it as a temporary within one statement. Ginv_ starts as a copy of the pose and is
    // inverted in place.
    Clearance(const Kernel& kernel, const ISolid3D& solid, const Frame3x4& global)
        : k_(kernel), solid_(solid), G_(global), Ginv_(global) {
        InvertFrame(Ginv_);
    }

    // Reduces each bounded partner to points or circles. This suffices because the solids are
    // convex: the clearance inside one is lowest at the ends of a segment, the corners of a flat
    // or boxed shape, or the rim of a disc.
    double Value(const CGeometry3D& other) const {
        switch (other.GetTypeId()) {
            case gt::kPoint3D: return PointValue(AsPrimitive(other).GetGlobalPosition());
            // Unbounded partners reach outside any of these bounded solids, so no clearance is
            // left.
            case gt::kLine3D:
            case gt::kPlane3D: return 0.0;
            case gt::kSegment3D: {
                Vec3 s, e;
                static_cast<const CSegment3D&>(other).GetEndpoints(s, e);
                const double first = PointValue(s);
                // Clearances do not go below 0, so the second end cannot improve on this.
                if (NearZero(first)) return first;
                return std::fmin(PointValue(e), first);
            }
            case gt::kCircle3D: {
                const CCircle3D& c = static_cast<const CCircle3D&>(other);
                return CircleValue(c.radius, c.GetGlobalPose());
            }
            // Lists and composites take the solid's interface, not the kernel. For a list, each
            // vertex comes back through InsideClearance as a point partner.
            case gt::kPointList3D: return PointListMinClearance(static_cast<const CPointList3D&>(other), solid_);
            case gt::kCompositeBody3D: return static_cast<const CCompositeBody3D&>(other).MinInsideClearance(solid_);
            case gt::kTriangle3D: {
                Vec3 v[3];
                static_cast<const CTriangle3D&>(other).GetGlobalVertices(v);
                return MinOverPoints(v, 3);
            }
            case gt::kDisc3D: {
                const CDisc3D& d = static_cast<const CDisc3D&>(other);
                return CircleValue(d.radius, d.GetGlobalPose());
            }
            case gt::kRectangle3D: {
                Vec3 v[4];
                static_cast<const CRectangle3D&>(other).GetCorners(v);
                return MinOverPoints(v, 4);
            }
            case gt::kBox3D: {
                Vec3 v[8];
                static_cast<const CBox3D&>(other).GetCorners(v);
                return MinOverPoints(v, 8);
            }
            case gt::kCylinder3D: {
                const CCylinder3D& c = static_cast<const CCylinder3D&>(other);
                Frame3x4 lower, upper;
                Rims(c, lower, upper);
                // A radius that is negative or NaN counts as 0, which shrinks each rim to its
                // centre point.
                const double r = c.radius > 0.0 ? c.radius : 0.0;
                const double first = CircleValue(r, lower);
                if (NearZero(first)) return first;
                return std::fmin(first, CircleValue(r, upper));
            }
            case gt::kSphere3D: {
                const CSphere3D& s = static_cast<const CSphere3D&>(other);
                const double c = PointValue(s.GetGlobalPosition());
                // A centre 3 inside the boundary with radius 1 leaves 2; a sphere that touches or
                // crosses the boundary gives 0.
                return c > s.radius ? c - s.radius : 0.0;
            }
            default: return kNoValueMarker;
        }
    }

    // Splits the partners as Value does, but returns global segments running from the solid's
    // boundary to the partner's critical point.
    CSegment3D Result(const CGeometry3D& other) const {
        switch (other.GetTypeId()) {
            case gt::kPoint3D: return PointResult(AsPrimitive(other).GetGlobalPosition());
            case gt::kSegment3D: {
                Vec3 s, e;
                static_cast<const CSegment3D&>(other).GetEndpoints(s, e);
                return Shorter(PointResult(s), PointResult(e), Kernel::kSegmentTieToEnd);
            }
            case gt::kCircle3D: {
                const CCircle3D& c = static_cast<const CCircle3D&>(other);
                return CircleResult(c.radius, c.GetGlobalPose());
            }
            case gt::kPointList3D: {
                CSegment3D out;
                // The list's result comes as a shared handle and is turned into a plain segment,
                // the form the other cases return.
                SegmentValueFromResult(out, PointListClearanceResult(static_cast<const CPointList3D&>(other), solid_));
                return out;
            }
            case gt::kCompositeBody3D: {
                CSegment3D out;
                SegmentValueFromResult(out, static_cast<const CCompositeBody3D&>(other).MinInsideClearanceResult(solid_));
                return out;
            }
            case gt::kTriangle3D: {
                Vec3 v[3];
                static_cast<const CTriangle3D&>(other).GetGlobalVertices(v);
                return BestOverPoints(v, 3);
            }
            case gt::kDisc3D: {
                const CDisc3D& d = static_cast<const CDisc3D&>(other);
                return CircleResult(d.radius, d.GetGlobalPose());
            }
            case gt::kRectangle3D: {
                Vec3 v[4];
                static_cast<const CRectangle3D&>(other).GetCorners(v);
                return BestOverPoints(v, 4);
            }
            case gt::kBox3D: {
                Vec3 v[8];
                static_cast<const CBox3D&>(other).GetCorners(v);
                return BestOverPoints(v, 8);
            }
            case gt::kCylinder3D: {
                const CCylinder3D& c = static_cast<const CCylinder3D&>(other);
                Frame3x4 lower, upper;
                Rims(c, lower, upper);
                const double r = c.radius > 0.0 ? c.radius : 0.0;
                // The lower rim is passed first, so the kernel's flag decides which rim is
                // reported when both are equally near, as for a coaxial cylinder centred in a
                // cylinder.
                return Shorter(CircleResult(r, lower), CircleResult(r, upper), Kernel::kCylinderTieToUpperRim);
            }
            case gt::kSphere3D: {
                const CSphere3D& s = static_cast<const CSphere3D&>(other);
                return SphereResult(s.GetGlobalPosition(), s.radius);
            }
            default: return CSegment3D();    // lines, planes and unknown partners
        }
    }

    double PointValue(const Vec3& p) const { return k_.Point(Local(p)); }

    // Takes a global point and starts from the zero-length segment there. Only a point strictly
    // inside gets its start moved to the boundary, so one on or outside it keeps length 0, in step
    // with PointValue.
    CSegment3D PointResult(const Vec3& p) const {
        CSegment3D out(p, p);
        Vec3 B;
        if (k_.Boundary(Local(p), B)) {
            TransformPoint(G_, B);
            out.SetStart(B);
        }
        return out;
    }

    // The smallest value over all candidate pairs; b is the circle's radius and the pose is
    // global.
    double CircleValue(double b, const Frame3x4& circleGlobal) const {
        CircleCandidates c;
        k_.Circle(b, InSolid(circleGlobal), c);
        double best = DBL_MAX;
        for (int i = 0; i < c.count; ++i) {
            best = std::fmin(std::fmin(best, c.upperValue[i]), c.lowerValue[i]);
            if (NearZero(best)) break;
        }
        return best;
    }

    CSegment3D CircleResult(double b, const Frame3x4& circleGlobal) const {
        CircleCandidates c;
        k_.Circle(b, InSolid(circleGlobal), c);
        double best = DBL_MAX;
        CSegment3D out;
        // Ends once a candidate touches the boundary, since no later one can be nearer.
        for (int i = 0; i < c.count && !NearZero(best); ++i) {
            const bool upper = AtMost(c.upperValue[i], c.lowerValue[i]);
            const double value = upper ? c.upperValue[i] : c.lowerValue[i];
            // Equal candidates are skipped, so the earlier pair wins; within a pair the upper
            // point does.
            if (AtMost(best, value)) continue;
            Vec3 p = upper ? c.upper[i] : c.lower[i];
            // Candidates are in the solid's frame while PointResult expects a global point and
            // converts it back itself.
            TransformPoint(G_, p);
            out = PointResult(p);
            best = value;
        }
        return out;
    }

private:
    Vec3 Local(Vec3 p) const {
        TransformPoint(Ginv_, p);
        return p;
    }

    Frame3x4 InSolid(const Frame3x4& global) const {
        // The product is the inverse solid pose times the circle's pose, which places the circle
        // in the solid's frame.
        Frame3x4 N = global;
        PreMultiplyFrame(N, Ginv_);
        return N;
    }

    // The two rims' global poses, at local z = -H/2 and +H/2.
    static void Rims(const CCylinder3D& c, Frame3x4& lower, Frame3x4& upper) {
        const Frame3x4 g = c.GetGlobalPose();
        const Vec3 n = Column(g.R, 2);
        // Both rims share the cylinder's rotation and differ only in origin: a height of 4 puts
        // them 2 either way along the axis.
        lower = upper = g;
        lower.t = g.t - (c.height / 2.0) * n;
        upper.t = g.t + (c.height / 2.0) * n;
    }

    double MinOverPoints(const Vec3* p, int n) const {
        double best = DBL_MAX;
        for (int i = 0; i < n; ++i) {
            best = std::fmin(PointValue(p[i]), best);
            if (NearZero(best)) break;
        }
        return best;
    }

    CSegment3D BestOverPoints(const Vec3* p, int n) const {
        // A seed longer than the results it is compared with, so the first point replaces it. The
        // strict comparison then keeps the earliest of equal points.
        CSegment3D best(Vec3{0.0, 0.0, 0.0}, Vec3{0.0, 0.0, DBL_MAX});
        for (int i = 0; i < n; ++i) {
            CSegment3D r = PointResult(p[i]);
            if (best.length > r.length) best = r;
            if (NearZero(best.length)) break;
        }
        return best;
    }

    // The shorter of two results; an equal length goes to b when tieToB.
    static CSegment3D Shorter(const CSegment3D& a, const CSegment3D& b, bool tieToB) {
        if (tieToB) return a.length < b.length ? a : b;
        return b.length < a.length ? b : a;
    }

    // Shortens the centre's result by the radius. With c at the origin, S = (0, 0, 3) and r = 1, P
    // is (0, 0, 1) and the segment from S to P has length 2, matching Value. When the radius
    // reaches the boundary, the result collapses to zero length at P.
    CSegment3D SphereResult(const Vec3& c, double r) const {
        CSegment3D s = PointResult(c);
        const Vec3 S = s.GetStart();
        const Vec3 off = S - c;
        const double d2 = Dot(off, off), d = std::sqrt(d2);
        // A centre on or outside the boundary has S equal to c and no direction to divide by, so
        // its zero-length result stands. The squared form takes in offsets up to 1e-6, the plain
        // one only up to 1e-12.
        if (Kernel::kSphereSquaredTest ? d2 <= kTol : d <= kTol) return s;
        const Vec3 P = c + (r / d) * off;
        if (s.length > r) {
            s.SetEndpoints(S, P);
        } else {
            s.SetEndpoints(P, P);
        }
        return s;
    }

    const Kernel& k_;
    const ISolid3D& solid_;
    // Solid to global, and its inverse for bringing partners into the solid's frame.
    Frame3x4 G_, Ginv_;
};

// The overload chosen by the solid's type also fixes the engine's template argument and with it
// the tie rules.
SphereKernel KernelOf(const CSphere3D& s) { return {s.radius}; }
BoxKernel KernelOf(const CBox3D& b) { return {{b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0}}; }
CylinderKernel KernelOf(const CCylinder3D& c) { return {c.radius, c.height / 2.0}; }

}  // namespace inside_clearance_3d_detail
}  // namespace

namespace ic3d = inside_clearance_3d_detail;

// The engine over a solid: value and result by partner type.
#define KV_SOLID_CLEARANCE_METHODS(Solid)                                                   \
    double Solid::InsideClearance(const CGeometry3D& other) const {                       \
        const auto kernel = ic3d::KernelOf(*this);                                        \
        return ic3d::Clearance(kernel, *this, GetGlobalPose()).Value(other);               \
    }                                                                                     \
    CSegment3D Solid::ComputeInsideClearanceResult(const CGeometry3D& other) const {      \
        const auto kernel = ic3d::KernelOf(*this);                                        \
        return ic3d::Clearance(kernel, *this, GetGlobalPose()).Result(other);              \
    }                                                                                     \
    RtSharedPtr<CSegment3D> Solid::InsideClearanceResult(const CGeometry3D& other) const { \
        return MakeSharedResultSegment(ComputeInsideClearanceResult(other));              \
    }

// Each use needs a matching KernelOf overload and a class that is an ISolid3D, as the engine
// receives *this as the solid.
KV_SOLID_CLEARANCE_METHODS(CSphere3D)
KV_SOLID_CLEARANCE_METHODS(CBox3D)
KV_SOLID_CLEARANCE_METHODS(CCylinder3D)

#undef KV_SOLID_CLEARANCE_METHODS

double CSphere3D::ClearanceToPoint(const CPoint3D& point) const {
    // The partner's type is known, so this goes straight to the point step without Value's switch.
    const ic3d::SphereKernel kernel = ic3d::KernelOf(*this);
    return ic3d::Clearance(kernel, *this, GetGlobalPose()).PointValue(point.GetGlobalPosition());
}

double CSphere3D::ClearanceToCircle(const CCircle3D& circle) const {
    const ic3d::SphereKernel kernel = ic3d::KernelOf(*this);
    return ic3d::Clearance(kernel, *this, GetGlobalPose()).CircleValue(circle.radius, circle.GetGlobalPose());
}

double PointListMinClearance(const CPointList3D& list, const ISolid3D& solid) {
    // An invalid list gives the no-value marker, while a valid but empty one falls through the
    // loop and returns DBL_MAX.
    if (!list.valid) return kNoValueMarker;
    double best = DBL_MAX;
    for (const Vec3& v : list.vertices) {
        best = std::fmin(best, solid.InsideClearance(CPoint3D(v)));
        if (ic3d::NearZero(best)) break;
    }
    return best;
}

RtSharedPtr<CSegment3D> PointListClearanceResult(const CPointList3D& list, const ISolid3D& solid) {
    CSegment3D best(Vec3{0.0, 0.0, 0.0}, Vec3{0.0, 0.0, DBL_MAX});
    if (list.valid) {
        for (const Vec3& v : list.vertices) {
            const RtSharedPtr<CSegment3D> r = solid.InsideClearanceResult(CPoint3D(v));
            // An empty handle is passed over, and of equally short results the first vertex's
            // stays.
            if (r && best.length > r->length) best = *r;
            if (ic3d::NearZero(best.length)) break;
        }
    }
    // With an invalid or empty list, the seed segment itself is handed on here.
    return MakeSharedResultSegment(best);
}
