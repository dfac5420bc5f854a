// The solids' and flat shapes' bounds, worked out in lanes, against their
// truth from the global pose: a box's and a rectangle's posed corners bit
// for bit, a round shape's closed-form extents in long double, a sphere's
// centre and radius; roots and children, exact rotations whose zeros carry
// either sign, drift, NaN, infinities and sizes whose products overflow.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry/3d/shapes_3d_support.h"
#include "geometry/bodies/composite_body_3d.h"
#include "geometry/bounds_min_max.h"
#include "geometry/pose_predicates.h"

namespace {
namespace bounds_lanes_3d_test_detail {

using namespace geo3dtest;

// ---- the truth

// The corners (+-hx, +-hy, +-hz) of a box (z = +0 alone for a flat one)
// posed by g one by one, each row's sum in the order a point is posed, and
// their extremes by the library's fmin and fmax, folded from the bounds'
// start at +-DBL_MAX (a NaN corner drops out as fmin drops it). With exact
// signed products the rounded sums climb with each term, so the box's
// bounds are these corners' very bits.
void CornerTruth(const Frame3x4& g, double hx, double hy, double hz, bool flat, Vec3& lo, Vec3& hi) {
    const double* m = g.R.m;
    const double t[3] = {g.t.x, g.t.y, g.t.z};
    double l[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, h[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (int c = 0; c < (flat ? 4 : 8); ++c) {
        const double x = c & 1 ? hx : -hx, y = c & 2 ? hy : -hy, z = flat ? 0.0 : (c & 4 ? hz : -hz);
        for (int k = 0; k < 3; ++k) {
            const double p = ((m[k] * x + m[3 + k] * y) + m[6 + k] * z) + t[k];
            l[k] = std::fmin(l[k], p), h[k] = std::fmax(h[k], p);
        }
    }
    lo = {l[0], l[1], l[2]};
    hi = {h[0], h[1], h[2]};
}

// A round shape's extent about the axis segment t -+ half n (half 0 for a
// rim), radius r: along axis k a circle of normal n reaches r sqrt(1 - n_k^2)
// beyond its centre, worked out in long double from the global pose. A
// normal within 1e-8 of unit length past an axis counts as on it (the
// bounds' rule for a drifted rotation); further past, the extent is none
// (NaN). tol bounds the rounding of the double form: a few units of the
// terms' sizes, and n_k's square rounded by eps/2, which moves the root by
// eps / (4 sqrt(1 - n_k^2)) of r, or by sqrt(eps) where it falls to zero.
struct RoundTruth {
    Vec3 lo, hi;
    double tol[3];
};
RoundTruth RoundExtentTruth(const Vec3& tv, const Vec3& nv, double half, double r) {
    const long double t[3] = {tv.x, tv.y, tv.z}, n[3] = {nv.x, nv.y, nv.z};
    double lo[3], hi[3];
    RoundTruth out{};
    for (int k = 0; k < 3; ++k) {
        long double s = 1.0L - n[k] * n[k];
        if (s < 0.0L && s >= -1e-8L) s = 0.0L;
        const long double f = std::sqrt(s);    // NaN further past the axis
        const long double c1 = t[k] + half * n[k], c2 = t[k] - half * n[k];
        lo[k] = static_cast<double>(std::fmin(c1, c2) - r * f);
        hi[k] = static_cast<double>(std::fmax(c1, c2) + r * f);
        const double root = f > 0.0L ? DBL_EPSILON / static_cast<double>(f) : std::sqrt(DBL_EPSILON);
        out.tol[k] = static_cast<double>(8.0L * DBL_EPSILON * (std::fabs(t[k]) + std::fabs(half) + r) +
                                         static_cast<long double>(r) * std::fmin(root, std::sqrt(DBL_EPSILON)));
    }
    out.lo = {lo[0], lo[1], lo[2]};
    out.hi = {hi[0], hi[1], hi[2]};
    return out;
}

// ---- the cases

// A NaN's sign and payload follow the compiler's choice of operand order,
// so of a NaN only that it is one counts.
bool SameBits(double a, double b) { return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const Vec3& a, const Vec3& b) { return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z); }

// Within tol of the truth; an infinite or NaN truth, or an infinite
// tolerance, taken as it is.
bool Near(double got, double want, double tol) {
    if (!std::isfinite(want) || !std::isfinite(tol)) return SameBits(got, want) || (got == want);
    return std::fabs(got - want) <= tol;
}
bool Near(const Vec3& got, const Vec3& want, const double (&tol)[3]) {
    return Near(got.x, want.x, tol[0]) && Near(got.y, want.y, tol[1]) && Near(got.z, want.z, tol[2]);
}



std::string Show(const Vec3& v) {
    char s[160];
    std::snprintf(s, sizeof s, "(%a, %a, %a)", v.x, v.y, v.z);
    return s;
}

std::string Show(const Frame3x4& f) {
    std::string s;
    for (int j = 0; j < 3; ++j) s += Show(Column(f.R, j)) + " ";
    return s + "t " + Show(f.t);
}

struct Draw {
    std::mt19937_64 rng;
    explicit Draw(uint64_t seed) : rng(seed) {}
    size_t Below(size_t n) { return static_cast<size_t>(rng() % n); }
    double Sign() { return rng() % 2 ? 1.0 : -1.0; }

    // Exact rotations (signed permutations, quarter and 3-4-5 turns about an
    // axis) whose zeros take either sign; now and then a drifted, a barely
    // drifted, an improper one, or one with a NaN or an infinity.
    RotationMatrix Rotation() {
        static const int kPerms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
        RotationMatrix r{};
        const size_t kind = Below(10);
        if (kind < 5) {
            const int* p = kPerms[Below(6)];
            double s[3] = {Sign(), Sign(), 1.0};
            const bool odd = p != kPerms[0] && p != kPerms[1] && p != kPerms[2];
            s[2] = s[0] * s[1] * (odd ? -1.0 : 1.0);    // determinant +1
            for (int j = 0; j < 3; ++j) r.m[3 * j + p[j]] = s[j];
        } else {
            // c, s about one axis, the other two entries of its row and
            // column zeros.
            const double cs[][2] = {{0.6, 0.8}, {0.0, 1.0}, {1.0, 0.0}, {0.28, 0.96}};
            const double* q = cs[Below(4)];
            const double c = q[0], sn = Sign() * q[1];
            const int a = static_cast<int>(Below(3)), i = (a + 1) % 3, k = (a + 2) % 3;
            r.m[3 * a + a] = 1.0;
            r.m[3 * i + i] = c, r.m[3 * k + k] = c, r.m[3 * i + k] = sn, r.m[3 * k + i] = -sn;
        }
        for (double& m : r.m)
            if (m == 0.0) m = Sign() * 0.0;
        switch (Below(16)) {
            case 0: for (double& m : r.m) m *= 1.01; break;                // repaired
            case 1: for (double& m : r.m) m *= 1.0 + 1e-11; break;         // within the tolerance
            case 2: for (double& m : r.m) m = -m; break;                   // improper
            case 3: r.m[Below(9)] = std::numeric_limits<double>::quiet_NaN(); break;
            case 4: r.m[Below(9)] = Sign() * INFINITY; break;
            default: break;
        }
        return r;
    }
    double Offset() {
        const double v[] = {0.0, 1.5, 2.25, 1e-300, 1e308, 0.0, 3.0};
        const size_t k = Below(20);
        if (k == 0) return Sign() * INFINITY;
        if (k == 1) return std::numeric_limits<double>::quiet_NaN();
        return Sign() * v[Below(7)];
    }
    Frame3x4 Pose() { return {Rotation(), {Offset(), Offset(), Offset()}}; }
    double Size() {
        const double v[] = {0.0, 0.4, 0.75, 1e308, INFINITY, 0.3};
        return v[Below(6)];
    }
};

RtSharedPtr<CPrimitive3D> Shape(Draw& d, size_t kind) {
    switch (kind) {
        case 0: return MakeSharedBox3D(d.Size(), d.Size(), d.Size());
        case 1: return MakeSharedRectangle3D(d.Size(), d.Size());
        case 2: return MakeSharedCylinder3D(d.Size(), d.Size());
        case 3: return MakeSharedDisc3D(d.Size());
        case 4: return MakeSharedCircle3D(d.Size());
        default: return MakeSharedSphere3D(d.Size());
    }
}

void Expect(const CPrimitive3D& e, const std::string& what) {
    Vec3 lo, hi;
    e.GetBounds(lo, hi);
    const Frame3x4 g = e.GetGlobalPose();
    const std::string shown = what + " code " + std::to_string(e.GetTypeId()) + " pose " + Show(e.GetLocalPose()) +
                              "\n low " + Show(lo) + "\n high " + Show(hi);
    const uint32_t type = e.GetTypeId();
    if (type == geometry_type::kBox3D || type == geometry_type::kRectangle3D) {
        // Boxes and rectangles: the posed corners' bits.
        Vec3 tlo, thi;
        if (type == geometry_type::kBox3D) {
            const CBox3D& b = static_cast<const CBox3D&>(e);
            CornerTruth(g, b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0, false, tlo, thi);
        } else {
            const CRectangle3D& r = static_cast<const CRectangle3D&>(e);
            CornerTruth(g, r.width / 2.0, r.height / 2.0, 0.0, true, tlo, thi);
        }
        ASSERT_TRUE(SameBits(lo, tlo) && SameBits(hi, thi)) << shown << "\n corners " << Show(tlo) << " " << Show(thi);
    } else if (type == geometry_type::kCylinder3D || type == geometry_type::kDisc3D || type == geometry_type::kCircle3D) {
        double half = 0.0, r = 0.0;
        if (type == geometry_type::kCylinder3D) {
            const CCylinder3D& y = static_cast<const CCylinder3D&>(e);
            half = y.height / 2.0, r = y.radius;
        } else {
            r = type == geometry_type::kDisc3D ? static_cast<const CDisc3D&>(e).radius
                                               : static_cast<const CCircle3D&>(e).radius;
        }
        const RoundTruth t = RoundExtentTruth(g.t, Column(g.R, 2), half, r);
        ASSERT_TRUE(Near(lo, t.lo, t.tol) && Near(hi, t.hi, t.tol))
            << shown << "\n extents " << Show(t.lo) << " " << Show(t.hi);
    } else {
        // A sphere: its centre -+ its radius, one rounding each.
        const double r = static_cast<const CSphere3D&>(e).radius;
        const Vec3 p = g.t;
        ASSERT_TRUE(SameBits(lo, Vec3{p.x - r, p.y - r, p.z - r}) && SameBits(hi, Vec3{p.x + r, p.y + r, p.z + r}))
            << shown;
    }
    // Each bound alone, as the pair.
    ASSERT_TRUE(SameBits(e.GetBoundsMin(), lo) && SameBits(e.GetBoundsMax(), hi)) << what;
}

}  // namespace bounds_lanes_3d_test_detail
}  // namespace

TEST(BoundsLanes3D, RootsChildrenAndOrphansBoundTheirTruth) {
    namespace d = bounds_lanes_3d_test_detail;
    d::Draw draw(8110);
    for (int round = 0; round < 4000; ++round) {
        for (size_t kind = 0; kind < 6; ++kind) {
            const RtSharedPtr<CPrimitive3D> e = d::Shape(draw, kind);
            e->SetLocalPose(draw.Pose());
            d::Expect(*e, "root, round " + std::to_string(round));
            // Below a posed frame, the product's zeros of either sign included.
            RtSharedPtr<CPoseNode> parent = NewFrameNode();
            parent->SetLocalPose(draw.Pose());
            geo3dtest::Link3D(parent, e);
            d::Expect(*e, "child, round " + std::to_string(round));
            // A dead parent leaves a root.
            parent.Reset();
            d::Expect(*e, "orphan, round " + std::to_string(round));
        }
    }
}

// A run's bounds are each child's own GetBounds: children of one frame in a
// row and in turn with others, roots, kinds without a shortcut, composites,
// and a frame that dies while the run holds it or before it is asked.
TEST(BoundsLanes3D, ARunSharingParentsGivesEachChildsOwnBounds) {
    namespace d = bounds_lanes_3d_test_detail;
    d::Draw draw(8111);
    std::mt19937_64 rng(8112);
    for (int round = 0; round < 60; ++round) {
        // A chain of frames, and more frames than the run remembers.
        std::vector<RtSharedPtr<CPoseNode>> frames;
        for (int i = 0; i < 11; ++i) {
            frames.push_back(NewFrameNode());
            frames.back()->SetLocalPose(i % 4 == 0 ? geo3dtest::RandomFrame(rng, 3.0) : draw.Pose());
            if (i > 0 && i % 3 != 0) CPoseNode::AttachChild(frames[i - 1], frames.back());
        }
        std::vector<RtSharedPtr<CGeometry3D>> run;
        for (int k = 0; k < 40; ++k) {
            const size_t kind = draw.Below(8);
            RtSharedPtr<CGeometry3D> g;
            if (kind < 6) {
                const RtSharedPtr<CPrimitive3D> e = d::Shape(draw, kind);
                e->SetLocalPose(draw.Below(3) ? geo3dtest::RandomFrame(rng, 2.0) : draw.Pose());
                // Runs of one frame, turns among them, and roots.
                const size_t f = draw.Below(4) ? (k / 5) % frames.size() : draw.Below(frames.size() + 1);
                if (f < frames.size()) geo3dtest::Link3D(frames[f], e);
                g = RtSharedPtr<CGeometry3D>(e, static_cast<CGeometry3D*>(e.Get()));
            } else if (kind == 6) {
                const RtSharedPtr<CTriangle3D> t =
                    MakeSharedInPlace<CTriangle3D>(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0});
                geo3dtest::Link3D(frames[draw.Below(frames.size())], t);
                g = RtSharedPtr<CGeometry3D>(t, static_cast<CGeometry3D*>(t.Get()));
            } else {
                const RtSharedPtr<CCompositeBody3D> c = CreateSharedCompositeBody3D();
                c->AddEntity(RtSharedPtr<CGeometry3D>(MakeSharedSphere3D(0.5)));
                g = RtSharedPtr<CGeometry3D>(c, static_cast<CGeometry3D*>(c.Get()));
            }
            run.push_back(g);
        }
        // A frame gone before the run: its children are roots.
        frames[5].Reset();
        std::vector<Vec3> own;
        for (const RtSharedPtr<CGeometry3D>& g : run) {
            Vec3 lo, hi;
            g->GetBounds(lo, hi);
            own.push_back(lo);
            own.push_back(hi);
        }
        SharedParentBounds3D shared;
        for (size_t k = 0; k < run.size(); ++k) {
            Vec3 lo, hi;
            shared.Of(*run[k], lo, hi);
            ASSERT_TRUE(d::SameBits(lo, own[2 * k]) && d::SameBits(hi, own[2 * k + 1]))
                << "round " << round << " child " << k << " code " << run[k]->GetTypeId() << " low " << d::Show(lo)
                << " own " << d::Show(own[2 * k]) << " high " << d::Show(hi) << " own " << d::Show(own[2 * k + 1]);
            // This child's frame dropped by its owner while the run holds it
            // (it just asked it): its later children keep their parent.
            if (k != 20 || !IsElementaryTypeCode(run[k]->GetTypeId())) continue;
            const CPoseNode* parent = AsPrimitive(*run[k]).parentLink.Lock().Get();
            for (RtSharedPtr<CPoseNode>& f : frames)
                if (f.Get() == parent && parent) f.Reset();
        }
    }
}
