/*
 * Walks a sampled path from border gate to border gate and records each change of part.
 * PlanCrossings carries the current part id, the previous one and a path length u; each round it
 * asks FindFirstCrossing for the nearest crossing after u over the open pairs of the current part,
 * appends an item and moves to the pair's opposite side. FindFirstCrossing combines the
 * nearest-point search with the chord walk of NextCrossingAfter. Infinity means that no crossing
 * was found.
 */
#include "planar/environment/parts/crossing_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The margin is absolute near zero and relative for long paths: around 1000 it is 2000 * 5e-13 =
// 1e-9. An infinite a is never ahead, because the relative term becomes infinite too, so "no
// crossing" fails this test without a check of its own.
bool Ahead(double a, double b) { return a > b + 1e-12 && a > b + std::fabs((a + b) * 5e-13); }
bool Meets(double a, double b) {
    const double d = std::fabs(a - b);
    return d <= 1e-12 || d <= std::fabs((a + b) * 5e-13);
}

bool PointAt(const CSampledPathCurve2D& path, double s, Vec2& out) {
    HRESULT hr = S_OK_;
    FrameState2D pose{};
    EvaluatePose2DAtLinearLength(*path.path, hr, s, pose, 0);
    if (Failed(hr)) return false;
    out = {pose.x, pose.y};
    return true;
}

// Signed distance of p to the line through the gate segment.
double Side(const CSegment2D& g, Vec2 p) {
    const Vec2 a = g.GetStart(), b = g.GetEnd();
    return ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / g.length;
}

// The first crossing of the gate after u, chord by chord over the samples and
// refined on the exact path. The nearest-point search sees only one point of
// a path that meets a gate twice (out and back over the same passage).
double NextCrossingAfter(const CSampledPathCurve2D& path, const CSegment2D& g, double u) {
    // A gate without length has no line, and Side would divide by zero.
    if (!(g.length > 0.0)) return kInf;
    const uint64_t n = path.parameters.Count();
    for (uint64_t k = 0; k + 1 < n; ++k) {
        double lo = path.parameters[k];
        double hi = path.parameters[k + 1];
        if (hi <= u) continue;
        // The chord that contains u is cut to begin at u, so the part already travelled cannot
        // yield a crossing.
        lo = std::max(lo, u);
        Vec2 p0, p1;
        if (!PointAt(path, lo, p0) || !PointAt(path, hi, p1)) return kInf;
        double f0 = Side(g, p0);
        double f1 = Side(g, p1);
        // A chord that starts on the line is skipped, as the chord before it, ending there with f1
        // == 0, has already been examined. Equal signs mean both ends lie on one side.
        if (f0 == 0.0 || f0 * f1 > 0.0) continue;
        // Regula falsi with the Illinois step: exact at once on straight
        // chords, a few steps on arcs.
        int keptSide = 0;
        for (int i = 0; i < 100 && hi - lo > 1e-12; ++i) {
            // Secant point between the ends: lo = 0 with f0 = 2 and hi = 3 with f1 = -1 give (0 *
            // -1 - 3 * 2) / (-1 - 2) = 2.
            const double mid = f1 == 0.0 ? hi : (lo * f1 - hi * f0) / (f1 - f0);
            Vec2 pm;
            if (!PointAt(path, mid, pm)) return kInf;
            const double fm = Side(g, pm);
            if (std::fabs(fm) <= 1e-13) {
                hi = mid;
                break;
            }
            if ((fm > 0.0) == (f0 > 0.0)) {
                lo = mid;
                f0 = fm;
                // The far end stayed put twice in a row; halving its value pulls the next point
                // towards it, so the interval keeps shrinking from both sides.
                if (keptSide == 1) f1 *= 0.5;
                keptSide = 1;
            } else {
                hi = mid;
                f1 = fm;
                if (keptSide == -1) f0 *= 0.5;
                keptSide = -1;
            }
        }
        Vec2 q;
        // Side measures against the endless line, so a hit counts only when it lies on the gate
        // segment itself. Otherwise the walk goes on with the next chord.
        if (Ahead(hi, u) && PointAt(path, hi, q) && CPoint2D(q.x, q.y).Distance(g) <= 1e-9) return hi;
    }
    return kInf;
}

}  // namespace

double FindFirstCrossing(const PartPositionPair& pair, const CSampledPathCurve2D& path, double u, bool& onGate) {
    double best = kInf;
    onGate = false;
    const double L = path.path->GetLinearLength();
    for (const auto& g : pair.gateSegments) {
        const double l = path.ClosestPathParameter(*g);
        if (Ahead(l, u) && l < best) {
            Vec2 p;
            if (!PointAt(path, std::clamp(l, 0.0, L), p)) continue;
            // The nearest point exists even for a path that misses the gate, so only one that
            // really lies on the gate is taken.
            if (CPoint2D(p.x, p.y).Distance(*g) <= 1e-12) best = l;
        } else if (Meets(l, u)) {
            onGate = true;
        }
        best = std::min(best, NextCrossingAfter(path, *g, u));
    }
    return best;
}

bool PlanCrossings(const CoordinateSystem& start, const CSampledPathCurve2D& path, const IFloorPart& startPart,
                   CrossingPlan& plan) {
    if (!path.path) return false;
    const double L = path.path->GetLinearLength();
    if (std::fabs(L) <= 1e-12) return true;
    PairList candidates = ListOpenPairs(startPart.ActivePairs());
    uint32_t current = startPart.ObjectId(), previous = 0;
    int retries = 0;
    double u = 0.0;
    Vec2 end;
    if (!PointAt(path, L, end)) return false;
    const PlanarPosition E{end.x, end.y, start.frameId};
    while (u < L) {
        RtSharedPtr<PartPositionPair> crossing, standing;
        double at = kInf;
        for (const auto& c : candidates) {
            bool onGate = false;
            const double l = FindFirstCrossing(*c, path, u, onGate);
            if (Ahead(l, u) && l < at) {
                at = l;
                crossing = c;
            }
            // A gate touched at u is kept as a fallback, unless it leads straight back to the part
            // just left.
            if (onGate && OppositeSide(*c, current) != previous) standing = c;
        }
        if (crossing) {
            retries = 0;
        } else {
            RtSharedPtr<IFloorPart> here = FindConnectedPartById(start, current);
            if (here && here->TestPoint(E) == 0) return true;
            // Stepping over a standing gate does not advance u, so at most three such steps in a
            // row are allowed; without the limit, parts meeting at a corner could be circled
            // forever. A crossing further ahead resets the count.
            if (!standing || retries >= 3) return false;
            crossing = standing;
            at = u;
            ++retries;
        }
        previous = current;
        current = OppositeSide(*crossing, current);
        RtSharedPtr<IFloorPart> next = FindConnectedPartById(start, current);
        if (!next) return false;
        candidates = ListOpenPairs(next->ActivePairs());
        plan.PushBack(PlanItem(next, crossing, at));
        // The next round searches strictly beyond this border. A crossing at the path's end makes
        // u reach L and ends the loop without testing the end point.
        u = at;
    }
    return u <= L + 1e-12 || Meets(u, L);
}
