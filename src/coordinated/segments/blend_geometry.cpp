/*
 * Works out on demand where the extensions of the two open ends meet and how far each end is from
 * there. A query checks its bit in computed_, fills the entry if the bit is clear and returns the
 * stored value. The work cascades: distances ask for the corners, and the corners ask for the
 * circles of curved ends. The ends are read through a reference to the problem, so code that moves
 * an end has to clear or shift the entries that depend on it. A missing corner, circle or distance
 * is marked by NaN and cached like a found one.
 */
#include "coordinated/segments/blend_geometry.h"

#include <cmath>

#include "coordinated/segments/blend_vec2.h"
#include "geometry/2d/intersection_sets_2d.h"
#include "geometry/2d/primitives_2d.h"

using namespace blend_vec2;

namespace {
namespace blend_geometry_detail {

constexpr double kStraight = 1e-12;
// NaN compares unequal to itself, so absence is tested with isnan and not with ==.
const Vec2 kNone = {NAN, NAN};

PlanarArc NoCircle() {
    PlanarArc c;
    c.centre = {NAN, 0};
    return c;
}

bool Exists(const Vec2& p) { return !std::isnan(p.x); }

double ArcLengthOr0(const PlanarArc& circle, const Vec2& point) {
    double l = 0;
    return ArcLengthOnCircle(circle, point, l) < 0 ? 0.0 : l;
}

// The points where the line through P along d meets the circle, the farther
// along d first (the order of the line-circle intersection of the 2D
// geometry, whose allocating set form this avoids).
int IntersectLineCircle(const Vec2& P, const Vec2& d, const PlanarArc& circle, Vec2 out[2]) {
    constexpr double kTol = 1e-12;
    const double n = Norm(d);
    const Vec2 u = n > 0 ? (1 / n) * d : Vec2{1, 0};
    const Vec2 e = P - circle.centre;
    const double r = std::fmax(circle.radius, 0.0);
    // k is the position of P along the line relative to the foot of the centre, and q is the
    // squared half chord. P = (0, 0), d = (1, 0), centre (5, 3) and radius 5 give k = -5, q = 16
    // and points at x = 9 and x = 1. A q within the tolerance of zero counts as touching and gives
    // one point.
    const double k = Dot(u, e), q = k * k - (Norm2(e) - r * r);
    if (q < -kTol) return 0;
    const double w = std::fabs(q) <= kTol ? 0.0 : std::sqrt(q);
    out[0] = P + (w - k) * u;
    const Vec2 second = P + (-k - w) * u;
    if (std::fabs(out[0].x - second.x) <= kTol && std::fabs(out[0].y - second.y) <= kTol) return 1;
    out[1] = second;
    return 2;
}

}  // namespace blend_geometry_detail
}  // namespace

bool BlendGeometry::Straight(double k) { return std::fabs(k) <= blend_geometry_detail::kStraight; }

// Clears the bits and leaves the old values in place until they are recomputed. The circle and
// corner queries return references to those members, so a caller that needs a value after the ends
// move has to copy it.
void BlendGeometry::Invalidate() { computed_ = 0; }

void BlendGeometry::Shift(Entry distance, double delta) {
    if (!Has(distance)) return;
    switch (distance) {
        case kStartDistance: startDistance_ += delta; break;
        case kEndDistance: endDistance_ += delta; break;
        case kRearStartDistance: rearStartDistance_ += delta; break;
        case kRearEndDistance: rearEndDistance_ += delta; break;
        default: break;
    }
}

const PlanarArc& BlendGeometry::StartCircle() {
    if (!Has(kStartCircle)) {
        startCircle_ = blend_geometry_detail::NoCircle();
        PlanarArc a;
        if (p_.k0 != 0 && OsculatingArc(p_.P0, p_.T0, p_.A0, 1, a) >= 0) startCircle_ = a;
        computed_ |= kStartCircle;
    }
    return startCircle_;
}

const PlanarArc& BlendGeometry::EndCircle() {
    if (!Has(kEndCircle)) {
        endCircle_ = blend_geometry_detail::NoCircle();
        PlanarArc a;
        // The negated tangent makes this arc start at P1 and run backwards, so arc lengths
        // measured on it are distances to walk back from the end.
        if (p_.k1 != 0 && OsculatingArc(p_.P1, -p_.T1, p_.A1, 1, a) >= 0) endCircle_ = a;
        computed_ |= kEndCircle;
    }
    return endCircle_;
}

void BlendGeometry::ComputeCorners() {
    using blend_geometry_detail::kNone;
    corner_ = kNone, rearCorner_ = kNone;
    // Set before the case split because several cases return early, and "no corner" is then the
    // cached answer. A curved start with a straight end matches no case and keeps both corners
    // missing.
    computed_ |= kCorners;
    const bool s0 = Straight(p_.k0), s1 = Straight(p_.k1);
    if (s0 && s1) {
        const double c = p_.T0.y * p_.T1.x - p_.T1.y * p_.T0.x;
        if (std::fabs(c) <= 1e-12) return;
        // Solves P0 + t T0 = P1 + u T1 for t. P0 = (0, 0), T0 = (1, 0), P1 = (4, 3), T1 = (0, 1)
        // give c = -1 and t = 4, so the corner is (4, 0), ahead of the start. A t of zero or less
        // puts the point behind.
        const double t = (p_.T1.y * (p_.P0.x - p_.P1.x) - p_.T1.x * (p_.P0.y - p_.P1.y)) / c;
        (t > 0 ? corner_ : rearCorner_) = p_.P0 + t * p_.T0;
    } else if (s0) {
        const PlanarArc& circle = EndCircle();
        if (!HasCircle(circle)) return;
        Vec2 X[2];
        const int n = blend_geometry_detail::IntersectLineCircle(p_.P0, p_.T0, circle, X);
        if (n == 0) return;
        const double a1 = Dot(X[0] - p_.P0, p_.T0);
        if (n == 1) {
            (a1 >= 0 ? corner_ : rearCorner_) = X[0];
            return;
        }
        const double a2 = Dot(X[1] - p_.P0, p_.T0);
        // The corner is the nearest crossing ahead of P0. With crossings 1 and 9 ahead, the corner
        // is the one at 1 and there is no rear corner; with one on each side, the one behind
        // becomes the rear corner.
        const bool secondNearer = Norm2(X[1] - p_.P0) < Norm2(X[0] - p_.P0);
        if (a1 > 0 && a2 > 0) {
            corner_ = secondNearer ? X[1] : X[0];
        } else if (a1 > 0) {
            corner_ = X[0], rearCorner_ = X[1];
        } else if (a2 > 0) {
            corner_ = X[1], rearCorner_ = X[0];
        } else {
            rearCorner_ = Norm2(X[1] - p_.P0) <= Norm2(X[0] - p_.P0) ? X[1] : X[0];
        }
    } else if (!s1) {
        const PlanarArc &a = StartCircle(), &b = EndCircle();
        if (!HasCircle(a) || !HasCircle(b)) return;
        CCircle2D ca(a.radius), cb(b.radius);
        ca.SetGlobalXY(a.centre.x, a.centre.y);
        cb.SetGlobalXY(b.centre.x, b.centre.y);
        Vec2 X[2];
        bool identical = false;
        const int n = IntersectCircles2D(ca, cb, X, identical);
        if (n == 0) return;
        if (n == 1) {
            corner_ = X[0];
            return;
        }
        // Both crossings lie on the start circle, so the one reached first when travelling from P0
        // is the corner and the other the rear corner.
        const double l1 = blend_geometry_detail::ArcLengthOr0(a, X[0]);
        const double l2 = blend_geometry_detail::ArcLengthOr0(a, X[1]);
        corner_ = l2 < l1 ? X[1] : X[0];
        rearCorner_ = l2 < l1 ? X[0] : X[1];
    }
}

const Vec2& BlendGeometry::Corner() {
    if (!Has(kCorners)) ComputeCorners();
    return corner_;
}

const Vec2& BlendGeometry::RearCorner() {
    if (!Has(kCorners)) ComputeCorners();
    return rearCorner_;
}

// Parallel lines have no corner, so the offset along T0 takes its place and the whole of it is
// charged to the start. P0 = (0, 0), T0 = (1, 0), P1 = (5, 2) give start distance 5 and end
// distance 0, and balancing then adds 5 at the start. With P1 level or behind, the start distance
// is NaN, which sends the balancing to the rear distances.
void BlendGeometry::ComputeParallelDistances() {
    const Vec2 D = p_.P1 - p_.P0;
    const double p = std::fabs(Dot(D, p_.T0) / Norm(p_.T0));
    const bool ahead = Dot(D, p_.T0) > 0;
    startDistance_ = ahead ? p : NAN;
    rearStartDistance_ = ahead ? NAN : p;
    endDistance_ = 0, rearEndDistance_ = 0;
    corner_ = blend_geometry_detail::kNone, rearCorner_ = blend_geometry_detail::kNone;
    computed_ |= kCorners | kStartDistance | kEndDistance | kRearStartDistance | kRearEndDistance;
}

Vec2 BlendGeometry::FacingPoint(bool start) {
    const PlanarArc &a = StartCircle(), &b = EndCircle();
    // Used when the two circles do not meet: the points where the line of centres leaves the first
    // circle and enters the second take the corner's place.
    Vec2 u = b.centre - a.centre;
    const double n = Norm(u);
    if (n > 1e-12) u = (1 / n) * u;
    return start ? a.centre + a.radius * u : b.centre - b.radius * u;
}

double BlendGeometry::StartDistance() {
    if (Has(kStartDistance)) return startDistance_;
    const Vec2 c = Corner();
    const bool s0 = Straight(p_.k0), s1 = Straight(p_.k1);
    double d = NAN;
    if (!blend_geometry_detail::Exists(c)) {
        if (s0 && s1 && std::fabs(p_.T1.y * p_.T0.x - p_.T0.y * p_.T1.x) <= 1e-12) {
            ComputeParallelDistances();
            return startDistance_;
        }
        if (!s0 && !s1 && HasCircle(StartCircle()) && HasCircle(EndCircle()))
            d = blend_geometry_detail::ArcLengthOr0(StartCircle(), FacingPoint(true));
    } else if (s0) {
        // On a straight start a corner counts when it lies ahead; one behind leaves the distance
        // NaN.
        d = Dot(c - p_.P0, p_.T0) >= 0 ? Norm(c - p_.P0) : NAN;
    } else {
        d = blend_geometry_detail::ArcLengthOr0(StartCircle(), c);
    }
    startDistance_ = d;
    computed_ |= kStartDistance;
    return d;
}

double BlendGeometry::EndDistance() {
    if (Has(kEndDistance)) return endDistance_;
    const Vec2 c = Corner();
    const bool s0 = Straight(p_.k0), s1 = Straight(p_.k1);
    double d = NAN;
    if (!blend_geometry_detail::Exists(c)) {
        if (s0 && s1 && std::fabs(p_.T1.y * p_.T0.x - p_.T0.y * p_.T1.x) <= 1e-12) {
            ComputeParallelDistances();
            return endDistance_;
        }
        if (!s0 && !s1 && HasCircle(StartCircle()) && HasCircle(EndCircle()))
            d = blend_geometry_detail::ArcLengthOr0(EndCircle(), FacingPoint(false));
    } else if (s0 && s1) {
        d = Norm(c - p_.P1);
    } else {
        d = blend_geometry_detail::ArcLengthOr0(EndCircle(), c);
    }
    endDistance_ = d;
    computed_ |= kEndDistance;
    return d;
}

// Straight start: the straight distance; curved: the rest of the full turn
// beyond the arc to the rear corner.
double BlendGeometry::RearDistance(const Vec2& from, const PlanarArc& circle) {
    const Vec2 r = RearCorner();
    if (!blend_geometry_detail::Exists(r)) return NAN;
    if (Straight(p_.k0)) return Norm(r - from);
    double l = 0;
    // Walking backwards to the rear corner covers what the forward arc leaves of the circle:
    // radius 1 and a forward arc of 1.5 pi give 0.5 pi.
    return ArcLengthOnCircle(circle, r, l) < 0 ? 0.0 : 2 * kPi * circle.radius - l;
}

double BlendGeometry::RearStartDistance() {
    if (!Has(kRearStartDistance)) {
        rearStartDistance_ = RearDistance(p_.P0, StartCircle());
        computed_ |= kRearStartDistance;
    }
    return rearStartDistance_;
}

double BlendGeometry::RearEndDistance() {
    if (!Has(kRearEndDistance)) {
        rearEndDistance_ = RearDistance(p_.P1, EndCircle());
        computed_ |= kRearEndDistance;
    }
    return rearEndDistance_;
}

bool BlendGeometry::StartInsideEndCircle() {
    if (Has(kStartInside)) return startInside_;
    const bool s0 = Straight(p_.k0), s1 = Straight(p_.k1);
    if (s1 && !s0) return false;
    bool v = true;
    if (!s1) {
        const PlanarArc& e = EndCircle();
        v = HasCircle(e) && e.radius * e.radius >= Norm2(e.centre - p_.P0);
    }
    startInside_ = v;
    computed_ |= kStartInside;
    return v;
}

bool BlendGeometry::EndInsideStartCircle() {
    if (Has(kEndInside)) return endInside_;
    const bool s0 = Straight(p_.k0), s1 = Straight(p_.k1);
    if (s1 && !s0) return false;
    bool v = true;
    if (s0 && !s1) {
        // A straight start acts as a circle of infinite radius, whose inside is the half plane on
        // the side the end bends to. T0 = (1, 0) and P1 - P0 = (3, 2) put P1 on the left, so k1 =
        // 0.5 gives true and k1 = -0.5 false.
        const bool left = Cross(p_.T0, p_.P1 - p_.P0) >= 0;
        v = (p_.k1 < 0 && !left) || (p_.k1 > 0 && left);
    } else if (!s0) {
        const PlanarArc& s = StartCircle();
        v = HasCircle(s) && s.radius * s.radius >= Norm2(s.centre - p_.P1);
    }
    endInside_ = v;
    computed_ |= kEndInside;
    return v;
}

bool BlendGeometry::SameTurningSense() const {
    const bool s0 = Straight(p_.k0), s1 = Straight(p_.k1);
    if (s0 && s1) {
        // Without curvature the tangents decide. For a chord along x, T0 = (1, 1) and T1 = (1, -1)
        // lie on opposite sides, a single bow to the right, and the product is negative. Tangents
        // on the same side mean an S shape.
        const Vec2 n = Perp(p_.P1 - p_.P0);
        return Dot(n, p_.T0) * Dot(n, p_.T1) <= 0;
    }
    if (s0 || s1) return true;
    return p_.k0 * p_.k1 >= 0;
}
