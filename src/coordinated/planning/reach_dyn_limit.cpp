#include "coordinated/planning/reach_dyn_limit.h"

#include <algorithm>
#include <cmath>

namespace {

// Speeds of the reach the jerk is asked at: 0 to the bound in this many
// steps. A coordinate's jerk term s'(3 d2 s'' + d3 s'^2) may peak inside.
constexpr int kReachSpeedSteps = 8;
constexpr int kReachRefineSteps = 24;
// The part of the jerk at rest that stays for the path at every state of the
// reach (half of what the coordinates limit leaves beside d3 s'^3).
constexpr double kReachJerkRoom = 0.05;
constexpr int kReachShareSteps = 5;

bool IsFiniteReachValue(double x) { return std::isfinite(x); }

}  // namespace

RtSharedPtr<DynLimit> ReachDynLimit::Clone() const {
    return MakeShared<ReachDynLimit>(limit_->Clone(), path_ ? path_->Clone() : RtSharedPtr<DynLimit>());
}

void ReachDynLimit::GetRequiredFrameDerivatives(uint8_t& translational, uint8_t& angular) const {
    limit_->GetRequiredFrameDerivatives(translational, angular);
    if (!path_) return;
    uint8_t t = 0, a = 0;
    path_->GetRequiredFrameDerivatives(t, a);
    translational |= t;
    angular |= a;
}

// The jerk bounds over speeds 0 to the reach's and its two accelerations
// (the terms are linear in s''). Refined, each bound's extreme on the grid is
// sought between its neighbours (the terms are cubic in s'); the search for
// a share of the acceleration takes the grid alone.
void ReachDynLimit::JerkOverReach(const JetSet& jets, const Reach& reach, bool refine, double& lower,
                                  double& upper) const {
    const double step = reach.speed / kReachSpeedSteps;
    for (double sdd : {reach.amin, reach.amax}) {
        auto bounds = [&](double sd, double& lo, double& hi) {
            lo = hi = NAN;
            limit_->GetJerkBounds(jets, sd, sdd, lo, hi);
        };
        int low = -1, high = -1;
        double lowest = NAN, highest = NAN;
        for (int i = 0; i <= kReachSpeedSteps; ++i) {
            double lo, hi;
            bounds(step * i, lo, hi);
            TightenLower(lower, lo);
            TightenUpper(upper, hi);
            if (IsFiniteReachValue(lo) && (low < 0 || lo > lowest)) low = i, lowest = lo;
            if (IsFiniteReachValue(hi) && (high < 0 || hi < highest)) high = i, highest = hi;
        }
        if (!refine) continue;
        // Golden-section search of the bound's extreme around grid point i.
        auto refineAt = [&](int i, bool upperBound) {
            double a = step * std::max(i - 1, 0), b = step * std::min(i + 1, kReachSpeedSteps);
            auto value = [&](double sd) {
                double lo, hi;
                bounds(sd, lo, hi);
                return upperBound ? hi : -lo;
            };
            constexpr double g = 0.6180339887498949;
            double c = b - g * (b - a), d = a + g * (b - a), fc = value(c), fd = value(d);
            double best = std::fmin(fc, fd);
            for (int k = 0; k < kReachRefineSteps; ++k) {
                if (fc < fd) {
                    b = d, d = c, fd = fc;
                    c = b - g * (b - a), fc = value(c);
                } else {
                    a = c, c = d, fc = fd;
                    d = a + g * (b - a), fd = value(d);
                }
                best = std::fmin(best, std::fmin(fc, fd));
            }
            if (upperBound) TightenUpper(upper, best);
            else TightenLower(lower, -best);
        };
        if (high >= 0) refineAt(high, true);
        if (low >= 0) refineAt(low, false);
    }
}

// Whether the coordinates keep `room` of jerk either way at every state of
// the reach with the acceleration share `fraction`; the reach is written.
bool ReachDynLimit::Holds(const JetSet& jets, double speed, double fraction, double room, Reach& reach) const {
    double amin = NAN, amax = NAN;
    limit_->GetAccelerationBounds(jets, 0.0, amin, amax);
    limit_->GetAccelerationBounds(jets, speed, amin, amax);
    if (path_) path_->GetAccelerationBounds(jets, 0.0, amin, amax);
    if (!IsFiniteReachValue(amin) || !IsFiniteReachValue(amax) || amin > 0.0 || amax < 0.0) return false;
    reach = {true, speed, fraction * amin, fraction * amax};
    double lower = NAN, upper = NAN;
    JerkOverReach(jets, reach, false, lower, upper);
    return lower <= -room && upper >= room;
}

// The largest share of the acceleration reach that holds at the speed; -1
// when not even a reach without acceleration does.
double ReachDynLimit::AccelerationShare(const JetSet& jets, double speed, double room, Reach& reach) const {
    if (Holds(jets, speed, 1.0, room, reach)) return 1.0;
    Reach low;
    if (!Holds(jets, speed, 0.0, room, low)) return -1.0;
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < kReachShareSteps; ++k) {
        const double mid = 0.5 * (lo + hi);
        Reach r;
        if (Holds(jets, speed, mid, room, r)) {
            lo = mid;
            reach = r;
        } else {
            hi = mid;
        }
    }
    if (lo == 0.0) reach = low;
    return lo;
}

ReachDynLimit::Reach ReachDynLimit::ReachAt(const JetSet& jets) const {
    double vlo = NAN, speed = NAN;
    limit_->GetVelocityBounds(jets, vlo, speed);
    if (path_) {
        double plo = NAN, pv = NAN;
        path_->GetVelocityBounds(jets, plo, pv);
        if (IsFiniteReachValue(pv) && !(pv >= speed)) speed = pv;
    }
    double jlo = NAN, jhi = NAN;
    limit_->GetJerkBounds(jets, 0.0, 0.0, jlo, jhi);
    // No speed bound or no jerk bound: nothing to hold over a reach.
    if (!IsFiniteReachValue(speed) || !(speed > 0.0) || !IsFiniteReachValue(jlo) || !IsFiniteReachValue(jhi)) return {};
    const double room = kReachJerkRoom * std::fmin(-jlo, jhi);
    if (!(room > 0.0)) return {};
    // The coordinates limit's speed bound leaves a tenth of the jerk beside
    // d3 s'^3, so a reach without acceleration keeps the room; a limit that
    // leaves none is taken at rest as it is.
    Reach reach;
    if (AccelerationShare(jets, speed, room, reach) < 0.0) return {};
    return reach;
}

bool ReachDynLimit::GetAccelerationBounds(const JetSet& jets, double sd, double& lower, double& upper) const {
    bool changed = limit_->GetAccelerationBounds(jets, sd, lower, upper);
    if (sd != 0.0) return changed;
    const Reach reach = ReachAt(jets);
    if (!reach.bounded) return changed;
    changed |= limit_->GetAccelerationBounds(jets, reach.speed, lower, upper);
    changed |= TightenLower(lower, reach.amin);
    changed |= TightenUpper(upper, reach.amax);
    return changed;
}

bool ReachDynLimit::GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower, double& upper) const {
    bool changed = limit_->GetJerkBounds(jets, sd, sdd, lower, upper);
    if (sd != 0.0 || sdd != 0.0) return changed;
    const Reach reach = ReachAt(jets);
    if (!reach.bounded) return changed;
    const double before[2] = {lower, upper};
    JerkOverReach(jets, reach, true, lower, upper);
    return changed || lower != before[0] || upper != before[1];
}
