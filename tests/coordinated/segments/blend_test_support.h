// Independent checks of planar blend curves: end states, and G2 continuity
// by sampling the curvature with finite steps.
#pragma once

#include <cmath>

#include "coordinated/segments/blend_curve.h"

namespace blend_test {

inline constexpr double kPi = 3.14159265358979323846;

struct Jet {
    Vec2 p, v, a;
    double Curvature() const { return (v.x * a.y - v.y * a.x) / std::pow(v.x * v.x + v.y * v.y, 1.5); }
    double Speed() const { return std::hypot(v.x, v.y); }
};

inline Jet At(PlanarBlendCurve& c, double x) {
    double p[2], v[2], a[2], j[2];
    c.Evaluate(x, p, v, a, j);
    return {{p[0], p[1]}, {v[0], v[1]}, {a[0], a[1]}};
}

inline Jet PieceAt(ISegment& s, double u) {
    double p[2], v[2], a[2], j[2];
    s.Evaluate(u, p, v, a, j);
    return {{p[0], p[1]}, {v[0], v[1]}, {a[0], a[1]}};
}

// Angle between two directions, in [0, pi].
inline double AngleBetween(const Vec2& a, const Vec2& b) {
    return std::fabs(std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y));
}

inline double Curvature(const Vec2& d, const Vec2& dd) {
    return (d.x * dd.y - d.y * dd.x) / std::pow(d.x * d.x + d.y * d.y, 1.5);
}

// The rate no step of the whole curve may exceed unless curvature jumps
// somewhere: the clothoids' sharpness (pi / scale^2) and, for quintic pieces
// that evaluation does not skip, the largest |dk/ds| by differences over 400
// steps of their own parameter. Arcs and lines add nothing.
inline double PieceSharpness(PlanarBlendCurve& c) {
    double sigma = 0;
    for (BlendPiece& piece : c.pieces) {
        if (auto* k = dynamic_cast<ClothoidSegment2D*>(piece.segment.Get())) {
            const double a = k->Clothoid().scale;
            sigma = std::fmax(sigma, kPi / (a * a));
            continue;
        }
        if (!dynamic_cast<QuinticSegment2D*>(piece.segment.Get()) || piece.length < 1e-9 * c.totalLength) continue;
        Jet prev = PieceAt(*piece.segment, 0);
        for (int i = 1; i <= 400; ++i) {
            const Jet j = PieceAt(*piece.segment, i / 400.0);
            const double ds = 0.5 * (prev.Speed() + j.Speed()) / 400;
            if (ds > 1e-14) sigma = std::fmax(sigma, std::fabs(j.Curvature() - prev.Curvature()) / ds);
            prev = j;
        }
    }
    return sigma;
}

struct G2Result {
    bool continuous = true;
    double worstJump = 0;  // largest |dk| minus its bound
    int curvatureJumps = 0, positionJumps = 0, headingJumps = 0;
    double at = -1;  // the first failing fraction
    double worstKink = 0;  // largest heading change beyond its bound
    double sharpness = 0;
};

// Curvature at fraction steps of 1e-4 never changes by more than the
// sharpness times the step's length (10 % margin, 1e-6 absolute); the heading
// and position never jump either.
inline G2Result CheckG2(PlanarBlendCurve& c, double sharpness) {
    G2Result r;
    r.sharpness = sharpness;
    const double h = 1e-4;
    Jet prev = At(c, 0);
    for (int i = 1; i <= 10000; ++i) {
        const Jet j = At(c, i * h);
        const double ds = 0.5 * (prev.Speed() + j.Speed()) * h;
        const double jump = std::fabs(j.Curvature() - prev.Curvature()) - (1.1 * sharpness * ds + 1e-6);
        const double moved = std::hypot(j.p.x - prev.p.x, j.p.y - prev.p.y);
        const double turned = AngleBetween(prev.v, j.v);
        const bool k = jump <= 0, p = moved <= 1.5 * ds + 1e-9,
                   t = turned <= 1.1 * (std::fabs(prev.Curvature()) + std::fabs(j.Curvature())) * ds + 1e-6;
        if (!k || !p || !t) {
            if (r.continuous) r.at = i * h;
            r.continuous = false;
            r.worstJump = std::fmax(r.worstJump, std::isnan(jump) ? 1e300 : jump);
            r.curvatureJumps += !k, r.positionJumps += !p, r.headingJumps += !t;
            if (!t) r.worstKink = std::fmax(r.worstKink, turned);
        }
        prev = j;
    }
    return r;
}

// The joints of a curve from its pieces' own derivatives (in the curve's
// order, a reversed piece's direction and curvature turned): the largest
// position gap, heading change and curvature change relative to
// max(|k|, 1 / length) across any joint.
struct JointResult {
    double gap = 0, heading = 0, curvature = 0;
    int worst = -1;  // the joint (after piece i) of the largest heading change
};

inline JointResult CheckJoints(PlanarBlendCurve& c) {
    JointResult r;
    auto side = [](BlendPiece& p, bool exit, Vec2& point, Vec2& direction, double& k) {
        const double u = exit != p.reversed ? 1.0 : 0.0, odd = p.reversed ? -1.0 : 1.0;
        const Jet j = PieceAt(*p.segment, u);
        point = j.p;
        direction = {odd * j.v.x, odd * j.v.y};
        k = odd * j.Curvature();
    };
    for (uint64_t i = 0; i + 1 < c.pieces.Count(); ++i) {
        Vec2 pa, da, pb, db;
        double ka, kb;
        side(c.pieces[i], true, pa, da, ka);
        side(c.pieces[i + 1], false, pb, db, kb);
        const double heading = AngleBetween(da, db);
        const double scale = std::fmax(std::fmax(std::fabs(ka), std::fabs(kb)), 1 / c.totalLength);
        r.gap = std::fmax(r.gap, std::hypot(pa.x - pb.x, pa.y - pb.y));
        if (!(heading <= r.heading)) r.worst = int(i);
        r.heading = std::isnan(heading) ? INFINITY : std::fmax(r.heading, heading);
        r.curvature = std::isnan(ka - kb) ? INFINITY : std::fmax(r.curvature, std::fabs(ka - kb) / scale);
    }
    return r;
}

// The pieces shorter than 1e-6 of the curve that are quintics.
inline int ShortQuinticPieces(PlanarBlendCurve& c) {
    int n = 0;
    for (BlendPiece& p : c.pieces)
        n += dynamic_cast<QuinticSegment2D*>(p.segment.Get()) != nullptr && p.length < 1e-6 * c.totalLength;
    return n;
}

}  // namespace blend_test
