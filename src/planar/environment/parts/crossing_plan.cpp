#include "planar/environment/parts/crossing_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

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
            if (CPoint2D(p.x, p.y).Distance(*g) <= 1e-12) best = l;
        } else if (Meets(l, u)) {
            onGate = true;
        }
    }
    return best;
}

bool PlanCrossings(const CoordinateSystem& start, const CSampledPathCurve2D& path, const IFloorPart& startPart,
                   CrossingPlan& plan) {
    if (!path.path) return false;
    const double L = path.path->GetLinearLength();
    if (std::fabs(L) <= 1e-12) return true;
    RtSharedPtr<CoordinateSystem> active = startPart.ActivePosition();
    PairList candidates = active ? ListOpenPairs(active->pairs) : PairList();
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
            if (onGate && OppositeSide(*c, current) != previous) standing = c;
        }
        if (crossing) {
            retries = 0;
        } else {
            RtSharedPtr<IFloorPart> here = FindConnectedPartById(start, current);
            if (here && here->TestPoint(E) == 0) return true;
            if (!standing || retries >= 3) return false;
            crossing = standing;
            at = u;
            ++retries;
        }
        previous = current;
        current = OppositeSide(*crossing, current);
        RtSharedPtr<IFloorPart> next = FindConnectedPartById(start, current);
        if (!next) return false;
        RtSharedPtr<CoordinateSystem> nextPosition = next->ActivePosition();
        candidates = nextPosition ? ListOpenPairs(nextPosition->pairs) : PairList();
        plan.PushBack(PlanItem(next, crossing, at));
        u = at;
    }
    return u <= L + 1e-12 || Meets(u, L);
}
