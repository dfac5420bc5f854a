/*
 * Compares, extrapolates and stores stamped axis states, and works out targets on a periodic axis.
 * Record sorts states by space id into rings of 32 entries, whose Push keeps the stamps from
 * running backwards. EstimateAt relies on that order when it extends or interpolates the two
 * newest entries with constant-jerk motion. AdvanceTimedState is the separate way forward that
 * respects a limit box and uses no history. The modulo and quarter-turn functions are plain
 * arithmetic without shared state.
 */
#include "axis/commands/companions/timed_states.h"

#include <cmath>

#include "axis/planner/timeline/limit_box_advance.h"
#include "math/nearly_equal.h"

namespace {
namespace timed_states_detail {

constexpr double kNsPerSecond = 1e9;

// Constant jerk over w seconds; the space id is kept.
TimedAxisState AdvanceWithConstantJerk(const TimedAxisState& s, double w, double jerk, int64_t time) {
    TimedAxisState r = s;
    // w may be negative: EstimateAt runs the same polynomial backwards from a later sample.
    r.position = s.position + s.velocity * w + s.acceleration * w * w / 2.0 + jerk * w * w * w / 6.0;
    r.velocity = s.velocity + s.acceleration * w + jerk * w * w / 2.0;
    r.acceleration = s.acceleration + jerk * w;
    r.time = time;
    return r;
}

// The C remainder brought into [0, c).
double PositiveRemainder(double x, double c) {
    double r = std::fmod(x, c);
    if (r < 0.0) r += c;
    return r;
}

}  // namespace timed_states_detail
}  // namespace

bool StatesMatch(const OffsetTimedAxisState& a, const OffsetTimedAxisState& b, const StateComparisonTolerance& tol) {
    const double dt = StampDifferenceSeconds(a.state.time, a.offset, b.state.time, b.offset);
    // Written as a negated <= so that a NaN time difference counts as no match.
    if (!(std::fabs(dt) <= tol.time)) return false;
    if (a.state.spaceId != b.state.spaceId) return false;
    return IsNearlyEqual(a.state.position, b.state.position, tol.relative, tol.position) &&
           IsNearlyEqual(a.state.velocity, b.state.velocity, tol.relative, tol.velocity) &&
           IsNearlyEqual(a.state.acceleration, b.state.acceleration, tol.relative, tol.acceleration);
}

void AdvanceTimedState(TimedAxisState& out, const TimedAxisState& state, int64_t spanNs, double jerk,
                       const LimitBox& box) {
    // The result is complete before out is written, so out and state may be the same object.
    const ProfileState advanced = AdvanceStateWithJerk({state.velocity, state.acceleration, state.position},
                                                       static_cast<double>(spanNs) / 1e9, jerk, box);
    out.velocity = advanced.velocity;
    out.acceleration = advanced.acceleration;
    out.position = advanced.position;
    out.spaceId = state.spaceId;
    out.time = state.time + spanNs;
}

bool StateHistory32::Push(const TimedAxisState& state) {
    // Equal stamps are accepted, so neighbouring entries can share a time; EstimateAt has to allow
    // for that before it divides.
    if (count_ != 0 && state.time < Newest().time) return false;
    // next_ runs on without a reset: at the 33rd push it is 32, so slot 0, the oldest entry, is
    // overwritten. Its wrap at 2^32 keeps the slot order because 32 divides that number.
    entries_[next_ % kEntries] = state;
    if (count_ < kEntries) ++count_;
    ++next_;
    return true;
}

bool StateHistory32::EstimateAt(int64_t u, TimedAxisState& out, bool useJerk) const {
    using timed_states_detail::AdvanceWithConstantJerk;
    using timed_states_detail::kNsPerSecond;
    if (count_ == 0) return false;
    const TimedAxisState& n = Newest();
    // With a single entry p is n, the slope stays 0 and the motion has constant acceleration.
    const TimedAxisState& p = count_ >= 2 ? FromNewest(1) : n;
    const double dt = static_cast<double>(n.time - p.time) / kNsPerSecond;
    const bool timesDiffer = n.time != p.time;
    // Accelerations 2 and 4 taken 1 ms apart give a jerk of 2000.
    const double slope = timesDiffer ? (n.acceleration - p.acceleration) / dt : 0.0;
    const double jerk = useJerk ? slope : 0.0;
    if (u > n.time) {
        out = AdvanceWithConstantJerk(n, static_cast<double>(u - n.time) / kNsPerSecond, jerk, u);
    } else if (u == n.time) {
        out = n;
    } else if (u == p.time) {
        out = p;
    } else if (u < p.time) {
        out = timesDiffer ? AdvanceWithConstantJerk(p, static_cast<double>(u - p.time) / kNsPerSecond, jerk, u)
                          : AdvanceWithConstantJerk(n, static_cast<double>(u - n.time) / kNsPerSecond, jerk, u);
    } else {
        // Between the two samples the acceleration is interpolated whatever the flag says.
        out = AdvanceWithConstantJerk(n, static_cast<double>(u - n.time) / kNsPerSecond, slope, u);
    }
    return true;
}

bool StateHistoryStore::Record(const TimedAxisState& state) {
    if (state.spaceId == 0) return own_.Push(state);
    auto position = spaces_.Find(state.spaceId);
    if (position == spaces_.End()) position = spaces_.Emplace(state.spaceId).position;
    return position->Value().Push(state);
}

const StateHistory32* StateHistoryStore::Space(int32_t spaceId) {
    if (spaceId == 0) return &own_;
    auto position = spaces_.Find(spaceId);
    return position == spaces_.End() ? nullptr : &position->Value();
}

bool StateHistoryStore::Latest(int32_t spaceId, TimedAxisState& out) {
    if (spaceId == 0) {
        if (own_.Count() == 0) return false;
        out = own_.Newest();
        return true;
    }
    auto position = spaces_.Find(spaceId);
    // An unknown or empty space fails even when the own history has entries.
    if (position == spaces_.End() || position->Value().Count() == 0) return false;
    out = position->Value().Newest();
    // The state handed out then has space id 0, so the caller must read out.spaceId before using
    // the position. On equal stamps the space's own entry stays.
    if (own_.Count() != 0 && own_.Newest().time > out.time) out = own_.Newest();
    return true;
}

ModuloDistance ComputeModuloDistance(double a, double b, int32_t mode, double c, double d, double e) {
    using timed_states_detail::PositiveRemainder;
    // Turns have no direction on the shortest way, whatever their sign.
    if (mode == 0 && d != 0.0) return {kHrModuloTurnsWithShortestWay, 0.0};
    if (!std::isfinite(c) || c <= 0.0) return {kHrInvalidParameter, 0.0};
    // An unknown mode is refused even where the tolerance would make it the shortest way.
    if (mode < 0 || mode > 2) return {kHrInvalidParameter, 0.0};
    // Rounding allowance that grows with the operands; a target a hair below 0 or above c still
    // passes. The negated test below also refuses a NaN target.
    const double h = (std::fabs(b) + std::fabs(a)) * 1e-12 + 1e-12;
    if (!(b >= -h && b <= c + h)) return {kHrModuloTargetOutOfRange, 0.0};
    double r = PositiveRemainder(b, c) - PositiveRemainder(a, c);
    const double l = std::fmax(0.0, h + e);
    const int32_t effective = std::fmin(c - std::fabs(r), std::fabs(r)) <= l ? 0 : mode;
    // With a = 350, b = 10 and c = 360, r is -340. The shortest and the positive way both make it
    // 20 and end at 370; the negative way keeps -340 and ends at 10.
    if (effective == 0) {
        if (r > c / 2.0) {
            r -= c;
        } else if (r < -c / 2.0) {
            r += c;
        }
    } else if (effective == 1) {
        if (r < 0.0) r += c;
    } else if (r > 0.0) {
        r -= c;
    }
    // The sign follows the requested mode, not the effective one: a = b = 10, c = 360, d = 1 and
    // mode 2 give r = 0 and the result -350.
    const double s = mode == 2 ? -1.0 : 1.0;
    return {S_OK_, a + r + s * c * d};
}

double ReduceToQuarterTurn(double x) {
    constexpr double kPi = 3.14159265358979323846;
    // For x = 2 the floor yields 1, leaving about 0.429.
    return x - std::floor(2.0 * x / kPi + 0.5) * (kPi / 2.0);
}
