// Reachable region after a time: the upper boundary of the bang-bang jerk
// motions, the same for the mirrored problem as the lower boundary, and a
// trim of the two where the velocity clipping made them cross.
#include "profiles/envelope/reachable_region.h"

#include <cmath>

#include "math/tolerant_compare.h"

namespace {

constexpr double kRegionTol = 1e-10;

ReachableRegion Invalid(ReachableRegion r) {
    r.invalid = 1;
    return r;
}

}  // namespace

EnvelopePiece MirrorEnvelopePiece(const EnvelopePiece& p) { return {-p.c0, p.c1, -p.c2, -p.end, -p.begin}; }

ReachableRegion ComputeReachableRegion(EnvelopeState s, const LimitBox& box, double T) {
    ReachableRegion r{};
    r.invalid = 0;
    if (!IsLimitBoxValid(box)) return Invalid(r);
    if (!InRangeWithTolerance(box.vmin, s.velocity, box.vmax, kRegionTol, kRegionTol)) return Invalid(r);
    if (!InRangeWithTolerance(box.amin, s.acceleration, box.amax, kRegionTol, kRegionTol)) return Invalid(r);
    // A time that is negative or not finite has no region.
    if (!(T >= 0.0) || !std::isfinite(T)) return Invalid(r);
    const std::optional<BoundaryPieces> up = UpperReachableBoundary(s, T, box);
    if (!up) return Invalid(r);
    const std::optional<BoundaryPieces> down =
        UpperReachableBoundary({-s.velocity, -s.acceleration}, T, MirrorLimitBox(box));
    if (!down) return Invalid(r);
    EnvelopePiece* U = r.upper;
    EnvelopePiece* L = r.lower;
    for (uint32_t i = 0; i < kReachableBoundaryPieces; ++i) {
        U[i] = up->q[i];
        L[i] = MirrorEnvelopePiece(down->q[i]);
    }

    // Right end: the lower boundary ends above the upper one.
    if (L[0].ValueAt(L[0].end) > U[3].ValueAt(U[3].begin)) {
        bool joined = false;
        for (int j = 3; j >= 0 && !joined; --j) {
            for (int i = 0; i <= 3; ++i) {
                if (L[i].ValueAt(L[i].begin) > box.vmax) continue;
                const std::optional<double> x = L[i].LastIntersection(U[j], kRegionTol);
                if (!x || !U[j].Covers(*x, kRegionTol)) continue;
                const EnvelopePiece point = PointPiece(U[j].ValueAt(*x), *x);
                for (int k = 0; k < i; ++k) L[k] = point;
                L[i].end = *x;
                for (int k = j + 1; k <= 3; ++k) U[k] = point;
                U[j].end = *x;
                joined = true;
                break;
            }
        }
        if (!joined) return Invalid(r);
    }

    // Left end.
    if (!(L[3].ValueAt(L[3].end) > U[0].ValueAt(U[0].begin))) return r;
    for (int k = 0; k <= 3; ++k) {
        if (U[k].ValueAt(U[k].end) < box.vmin) continue;
        for (int i = 3; i >= 0; --i) {
            const std::optional<double> x = L[i].FirstIntersection(U[k], kRegionTol);
            if (!x || !U[k].Covers(*x, kRegionTol)) continue;
            const EnvelopePiece point = PointPiece(U[k].ValueAt(*x), *x);
            for (int m = i + 1; m <= 3; ++m) L[m] = point;
            L[i].begin = *x;
            for (int m = 0; m < k; ++m) U[m] = point;
            U[k].begin = *x;
            return r;
        }
    }
    return Invalid(r);
}
