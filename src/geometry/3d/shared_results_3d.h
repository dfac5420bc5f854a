// The routines several pair routines share: A against the edges of a
// triangle or rectangle, against the faces of a box and against a solid
// cylinder, and a triangle's or rectangle's edges against any entity. Each
// takes (A, B, P), P the pose of A in B's frame, and returns the result in
// B's frame from A to B; they re-enter the pair dispatch for the pieces.
#pragma once

#include <cmath>

#include "geometry/3d/primitives_3d.h"
#include "math/tolerant_compare.h"

// A against the nearest edge of B (the earlier edge unless a later one is
// clearly nearer). A caller that keeps only a result shorter than `beat`
// may pass it: edges that cannot beat it are skipped, and the no-result
// segment answers when none can.
// A circle's or disc's rim results against the edges, kept by the caller
// from a circle pass for the disc pass of the same pose (`memo`).
struct RoundEdgeMemo {
    bool known[4] = {false, false, false, false};
    Vec3 onEdge[4], onRim[4];
    double length[4];
};
CSegment3D TriangleEdgesDistanceResult(const CPrimitive3D& A, const CTriangle3D& B, const Frame3x4& P,
                                       double beat = HUGE_VAL, RoundEdgeMemo* memo = nullptr);
CSegment3D RectangleEdgesDistanceResult(const CPrimitive3D& A, const CRectangle3D& B, const Frame3x4& P,
                                        double beat = HUGE_VAL, RoundEdgeMemo* memo = nullptr);
// The nearest edge of A against X: the two routines above for the mirrored
// pair.
CSegment3D MirroredTriangleEdgesDistanceResult(const CTriangle3D& A, const CGeometry3D& X, const Frame3x4& P);
CSegment3D MirroredRectangleEdgesDistanceResult(const CRectangle3D& A, const CGeometry3D& X, const Frame3x4& P);
// A against the nearest face of B (the later face on a tie): the surface
// only, so a caller whose A may lie inside tests a point of A first. A
// caller that keeps only a result up to `beat` may pass it: faces and edges
// that cannot come below it are left out (a result above it may differ).
CSegment3D BoxFacesDistanceResult(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P, double beat = HUGE_VAL);
// BoxFacesDistanceResult(disc, B, P, beat)'s ends (from the disc to B) and
// length, its most promising face's section with the rim worked out once;
// false where it has no result (its length not finite).
bool DiscBoxFacesEnds(const CDisc3D& disc, const CBox3D& B, const Frame3x4& P, double beat, Vec3& from, Vec3& to,
                      double& length);
// A against the solid cylinder B: from A's point nearest the axis segment
// to the lateral surface, or to a cap when that point's axis foot is a cap
// centre; zero length once A reaches within the radius.
CSegment3D CylinderDistanceResult(const CPrimitive3D& A, const CCylinder3D& B, const Frame3x4& P);

// A lower bound of the distance of the segment from a to b (in the round
// piece's frame) from the circle (the rim only) or disc of radius r about
// the origin in the xy-plane.
double RoundEdgeBound(bool disc, double r, const Vec3& a, const Vec3& b);

// The result of the piece X (posed in B's frame by xPose) against A,
// computed in A's frame and brought back to B's frame from A to X.
CSegment3D PieceDistanceResult(const CPrimitive3D& A, const CPrimitive3D& X, const Frame3x4& xPose, const Frame3x4& P);

// std::fmax and std::fmin on plain comparisons (a NaN gives the other
// operand), without the library call. The sign of a zero they pick may differ
// from the library's: only for values that are squared or compared.
inline double PlainMax(double a, double b) { return b != b || a > b ? a : b; }
inline double PlainMin(double a, double b) { return b != b || a < b ? a : b; }
// std::fmax(x, 0.0) bit for bit without the call: a -0 stays, a NaN gives +0.
inline double MaxWithZero(double x) { return x >= 0.0 ? x : 0.0; }

namespace edge_search {

// The candidates' order decides among equal distances, so a search runs in
// order; a candidate whose lower bound (A's bounding sphere against it)
// exceeds the distance of the most promising one by far more than the
// tolerance can be neither the answer nor the stop, and is skipped.
inline double SkipAbove(double promising) { return promising + 1e-9 * (1.0 + std::fabs(promising)) + 1e-11; }

inline int MostPromising(const double* bound, int n) {
    int first = 0;
    for (int i = 1; i < n; ++i)
        if (bound[i] < bound[first]) first = i;
    return first;
}

// The nearest of n candidates in order: the first stays unless a later one
// is clearly nearer; a contact ends the search. `piece(i)` gives candidate i
// (anything with a length); the caller has checked that the most promising
// one may beat `beat`.
template <class Piece>
auto NearestCandidate(const double* bound, int n, double beat, Piece piece) -> decltype(piece(0)) {
    const int first = MostPromising(bound, n);
    const auto promising = piece(first);
    const double skip = SkipAbove(std::fmin(promising.length, beat));
    auto best = promising;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        if (i != first && !(bound[i] <= skip)) continue;
        if (i == first) {
            if (!any || Exceeds(best.length, promising.length)) best = promising;
        } else {
            const auto c = piece(i);
            if (!any || Exceeds(best.length, c.length)) best = c;
        }
        any = true;
        if (std::fabs(best.length) <= 1e-12) break;
    }
    return best;
}

// NearestCandidate for n candidates round a polygon (candidate i starts
// where candidate i - 1 ends, the last ends where the first starts), less
// those that cannot change its answer. `spared(j, at, upper)`: candidate j
// comes nearest at the corner it shares with candidate `at`, whose result
// is the best when j's turn comes; that best is then at most the corner's
// distance, so j's could not be clearly nearer. It sets `upper` at least
// j's result: a spared most promising candidate's bound takes its result's
// place in the search's reach (the search then takes every candidate its
// result would let in, and those beyond lie above the answer).
template <class Piece, class Spared>
auto NearestCandidateSparing(const double* bound, int n, double beat, Piece piece, Spared spared)
    -> decltype(piece(0)) {
    const int first = MostPromising(bound, n);
    double upper = HUGE_VAL;
    const bool deferred = (first > 0 && spared(first, first - 1, upper)) || (first == n - 1 && spared(first, 0, upper));
    decltype(piece(0)) promising{};
    if (!deferred) promising = piece(first);
    const double skip = SkipAbove(std::fmin(deferred ? upper : promising.length, beat));
    auto best = promising;
    int at = -1;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        if (i != first && !(bound[i] <= skip)) continue;
        if (any && spared(i, at, upper)) continue;
        if (i == first) {
            if (deferred) promising = piece(first);
            if (!any || Exceeds(best.length, promising.length)) best = promising, at = i;
        } else {
            const auto c = piece(i);
            if (!any || Exceeds(best.length, c.length)) best = c, at = i;
        }
        any = true;
        if (std::fabs(best.length) <= 1e-12) break;
    }
    return best;
}

}  // namespace edge_search
