// Exact shortcuts of the bounding boxes. fmin and fmax with the library's
// answers bit for bit: the call is left only for what it alone decides
// (equal operands, where a zero's sign is its choice, and NaN).
#pragma once

#include <cmath>

// (The distinct ordered case selects without a branch on the order: box
// trees merge boxes in no order a predictor could learn.)
inline double BoundMin(double a, double b) { return std::islessgreater(a, b) ? (a < b ? a : b) : std::fmin(a, b); }
inline double BoundMax(double a, double b) { return std::islessgreater(a, b) ? (a > b ? a : b) : std::fmax(a, b); }

// The extreme corners along one axis of points R (+-x, +-y, +-z) + t, with
// u = |r0 x|, v = |r1 y|, w = |r2 z| the sizes of the row's products: the
// rounded sum climbs with each term, so the corner taking every term low is
// the lowest and its mirror the highest, the very bits of those corners.
// Flat (z = 0, or no third term with w = 0): w is every corner's own term
// r2 * 0, with its sign. False where that breaks (a product or t not finite,
// or only zero terms, which leaves the zeros' signs to the library).
inline bool ExtremeCorners(double u, double v, double w, double t, bool flat, double& lo, double& hi) {
    const double uv = u + v, s = flat ? uv : uv + w;
    if (!(s > 0.0) || !std::isfinite(s) || !std::isfinite(t) || !std::isfinite(w)) return false;
    if (flat) {
        lo = (-uv + w) + t;
        hi = (uv + w) + t;
    } else {
        lo = ((-u - v) - w) + t;
        hi = ((u + v) + w) + t;
    }
    return true;
}
