#include "profiles/point_to_point/stop_to_position.h"

#include <cmath>

namespace {

// Records beyond the limit by less than this share of the two positions'
// sum are rounding, not an overrun.
constexpr double kCutRelativeTolerance = 5e-9;

// Record k + 1 = record k advanced over t with record k's jerk.
void IntegrateNext(const PhaseBuffer& b, uint32_t k, double t) {
    const PhaseRecord& r = b.records[k];
    PhaseRecord& n = b.records[k + 1];
    const double j = r.jerk;
    const double a = r.acceleration;
    const double v = r.velocity;
    n.acceleration = a + j * t;
    n.velocity = ((j * 0.5) * t + a) * t + v;
    n.position = ((j / 6.0 * t + a * 0.5) * t + v) * t + r.position;
    n.jerk = 0.0;
    n.time = r.time + t;
}

void SetAtRest(PhaseRecord& r) {
    r.velocity = 0.0;
    r.acceleration = 0.0;
    r.jerk = 0.0;
}

bool IsCut(double p, double x) {
    if (x >= p) return false;
    return p == INFINITY || x == -INFINITY || p > x + std::fabs((p + x) * kCutRelativeTolerance);
}

}  // namespace

bool AppendPlateauStop(const PhaseBuffer& b, uint32_t k, double amin, double jmin, double jmax) {
    const double vk = b.records[k].velocity;
    const double ak = b.records[k].acceleration;
    const double d = ak * ak - 2.0 * jmin * vk - (1.0 - jmin / jmax) * amin * amin;
    if (d < 0.0) return false;
    b.records[k].jerk = jmin;
    IntegrateNext(b, k, (amin - ak) / jmin);
    b.records[k + 1].jerk = 0.0;
    IntegrateNext(b, k + 1, d / (2.0 * jmin * amin));
    b.records[k + 2].jerk = jmax;
    IntegrateNext(b, k + 2, -amin / jmax);
    SetAtRest(b.records[k + 3]);
    *b.count = k + 3;
    return true;
}

bool PlanForwardStop(const PhaseBuffer& b, const MotionState1D& s, double x, const LimitBox& l) {
    const double v = s.velocity;
    const double a = s.acceleration;
    const double p = s.position;
    if (b.capacity < kStopUpToPositionPhases || !IsMotionStateFinite(s) || std::isnan(x)) return false;
    // Written as negations so that a NaN limit fails as well.
    if (!(l.amin < 0.0) || !(l.jmin < 0.0) || !(l.jmax > 0.0)) return false;
    if (p >= x || v < 0.0 || (v == 0.0 && a < 0.0)) return false;
    b.Reset(s);
    if (a < 0.0) {
        const double jImmediate = a * a / (2.0 * v);
        if (l.jmax <= jImmediate) {
            // Velocity and acceleration vanish together; this jerk may exceed
            // jmax, which is better than reversing.
            b.records[0].jerk = jImmediate;
            IntegrateNext(b, 0, -2.0 * v / a);
            SetAtRest(b.records[1]);
            *b.count = 1;
            return true;
        }
    }
    uint32_t k = 0;
    if (a < l.amin) {
        b.records[0].jerk = l.jmax;
        IntegrateNext(b, 0, (l.amin - a) / l.jmax);
        b.records[1].acceleration = l.amin;
        *b.count = 1;
        k = 1;
    }
    if (AppendPlateauStop(b, k, l.amin, l.jmin, l.jmax)) return true;
    // Triangular: the acceleration turns back before it reaches amin.
    const double vk = b.records[k].velocity;
    const double ak = b.records[k].acceleration;
    const double q = ak / l.jmin;
    const double t1 = std::sqrt(q * q - (2.0 * vk * l.jmax - ak * ak) / ((l.jmax - l.jmin) * l.jmin)) - q;
    b.records[k].jerk = l.jmin;
    IntegrateNext(b, k, t1);
    b.records[k + 1].jerk = l.jmax;
    IntegrateNext(b, k + 1, -b.records[k + 1].acceleration / l.jmax);
    SetAtRest(b.records[k + 2]);
    *b.count = k + 2;
    return true;
}

bool PlanStopUpToPosition(const PhaseBuffer& b, const MotionState1D& s, double x, const LimitBox& l) {
    if (s.velocity == 0.0 && s.acceleration == 0.0) {
        if (!std::isfinite(s.position)) return false;
        b.Reset(s);
        return true;
    }
    if (!PlanForwardStop(b, s, x, l)) return false;
    const uint32_t n = *b.count;
    for (uint32_t i = 1; i <= n; ++i) {
        if (!IsCut(b.records[i].position, x)) continue;
        const PhaseRecord& r = b.records[i - 1];
        const double span = b.records[i].time - r.time;
        double t = SolveTimeToDistance(x - r.position, r.velocity, r.acceleration, r.jerk);
        // A previous record inside the tolerance band can put the root a
        // hair before the phase; the cut stays inside it.
        if (!(t >= 0.0)) t = 0.0;
        if (t > span) t = span;
        PhaseRecord& e = b.records[i];
        e.position = x;
        e.time = r.time + t;
        e.acceleration = t * r.jerk + r.acceleration;
        e.velocity = ((r.jerk * 0.5) * t + r.acceleration) * t + r.velocity;
        *b.count = i;
        return true;
    }
    return true;
}
