#include "axis/planner/search/switch_search.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "axis/planner/foundation/planner_fatal.h"

namespace {

// Truncation power at which the width is squared exactly.
constexpr double kSquarePower = 2.0;
// A power of two beyond the double range: 2^n is infinite for larger n.
constexpr int64_t kBeyondDoubleExponent = 2048;

// ceil(log2(q)) for q > 0. A normal q = m 2^e with m in [0.5 + 2^-23,
// 1 - 2^-23] has log2(q) at least 1.7e-7 inside (e - 1, e), far beyond the
// error of any log2, so the exponent bits answer it; elsewhere (near powers
// of two, zero, subnormal, infinite, NaN) log2 does.
double CeilLog2(double q) {
    uint64_t bits;
    std::memcpy(&bits, &q, sizeof bits);
    const uint64_t field = bits >> 52;  // the sign bit is 0 for q > 0
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    constexpr uint64_t kMargin = uint64_t{1} << 30;  // 2^-22 of the fraction
    if (field != 0 && field < 0x7ff && fraction >= kMargin && fraction <= (uint64_t{1} << 52) - kMargin)
        return static_cast<double>(static_cast<int64_t>(field) - 1022);
    return std::ceil(std::log2(q));
}

// 2^n for 0 <= n <= kBeyondDoubleExponent, as ldexp(1.0, n) gives it.
double PowerOfTwo(int64_t n) {
    if (n > 1023) return INFINITY;
    const uint64_t bits = static_cast<uint64_t>(n + 1023) << 52;
    double p;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

}  // namespace

PlannerVariant PlannerVariant::OfSearch(const SwitchSearch& search) {
    PlannerVariant v;
    new (&v.search) SwitchSearch(search);
    v.index = static_cast<int64_t>(search.Kind());
    return v;
}

void PlannerVariant::CopyConstruct(PlannerVariant& destination, const PlannerVariant& source) {
    const int64_t index = source.index;
    if (index < 0 || index > kCompletePlanIndex) TrapUnreachable();
    destination.index = kEmptyPlanIndex;
    // The bracket's own copy rebinds its entries; slots and knots are shared.
    if (index < kNoPlanIndex) new (&destination.search) SwitchSearch(source.search);
    destination.index = index;
}

ItpSettings RelativeItpSettings() {
    ItpSettings s;
    s.absoluteTolerance = 0.0;
    return s;
}

double ItpSwitchValue(const ItpSettings& settings, double xl, double fl, double xh, double fh, double radius) {
    const double w = xh - xl;
    const double r = radius - w / 2;
    const double spread = settings.truncationPower == kSquarePower ? w * w : std::pow(w, settings.truncationPower);
    const double delta = settings.truncationScale * spread;
    const double xf = (fh * xl - xh * fl) / (fh - fl);
    const double m = (xl + xh) / 2;
    const double sigma = xf > m ? -1.0 : 1.0;
    // A NaN interpolation (residuals +0 and -0) fails the test and bisects.
    double xt = delta < std::fabs(m - xf) ? xf + sigma * delta : m;
    if (!(r >= std::fabs(xt - m))) xt = m - sigma * r;
    if (xt > xh) return xh;
    if (xl > xt) return xl;
    return xt;
}

double InitProjectionRadius(double x0, double x1, const ItpSettings& settings) {
    const double halfWidth = (x1 - x0) * 0.5;
    // A reversed or undefined bracket leaves the projection unbounded.
    if (!(halfWidth >= 0)) return INFINITY;
    const double eps = settings.absoluteTolerance != 0
                           ? settings.absoluteTolerance
                           : settings.relativeTolerance * std::fmax(std::fabs(x0), std::fabs(x1));
    // Without a tolerance the covering power of two has no finite exponent;
    // its limit is the half width itself (0 for an empty bracket).
    if (eps == 0) return std::ldexp(halfWidth, settings.slackSteps);
    const double q = halfWidth / eps;
    const double halvings = q > 0 ? CeilLog2(q) : std::ceil(std::log2(q));
    if (std::isnan(halvings)) return INFINITY;  // a negative or NaN tolerance
    int64_t n = settings.slackSteps;
    if (halvings >= static_cast<double>(kBeyondDoubleExponent)) {
        n += kBeyondDoubleExponent;
    } else if (halvings <= -static_cast<double>(kBeyondDoubleExponent)) {
        n -= kBeyondDoubleExponent;
    } else {
        n += static_cast<int64_t>(halvings);
    }
    // A bracket narrower than eps / 2 gives a negative exponent whose bits,
    // read unsigned, overflow the power: the projection never binds then.
    if (n < 0) return INFINITY;
    if (n > kBeyondDoubleExponent) n = kBeyondDoubleExponent;
    return eps * PowerOfTwo(n);
}

double CandidateJoinTime(const StopSlot& candidate, const KnotTrajectory& trajectory) {
    const TrajectoryKnot& B = trajectory.Last();
    const TrajectoryKnot& A = trajectory.Count() >= 2 ? trajectory.knots[trajectory.Count() - 2] : B;
    const TrajectoryKnot& c = EngagedStop(candidate).knots[0];
    const double t = B.jerk != 0 ? A.time + (c.acceleration - A.acceleration) / B.jerk
                                 : A.time + (c.velocity - A.velocity) / A.acceleration;
    return t >= 0 ? t : 0.0;
}

std::optional<KnotBuffer11> SnapshotTrajectory(const KnotTrajectory& trajectory) {
    if (trajectory.Count() > KnotBuffer11::kCapacity) return std::nullopt;
    std::optional<KnotBuffer11> s{std::in_place};
    s->count = trajectory.Count();
    for (uint64_t i = 0; i < s->count; ++i) s->knots[i] = trajectory.knots[i];
    return s;
}

void DropElapsedFromSnapshot(std::optional<KnotBuffer11>& snapshot, double elapsed) {
    if (!snapshot) return;
    snapshot->View().DropPrefix(elapsed);
}

bool JoinCandidateAt(const JoinDecision& decision, const SwitchSearch& search, const KnotTrajectory& trajectory) {
    trajectory.TruncateAt(decision.time);
    const SearchBracket& b = search.bracket;
    const BracketEntry& chosen = decision.end != kLowerEnd ? b.High() : b.Low();
    KnotBuffer11& c = EngagedStop(*chosen.stop);
    TrajectoryKnot& last = trajectory.Last();
    last.position = c.knots[0].position;
    last.velocity = c.knots[0].velocity;
    last.acceleration = c.knots[0].acceleration;
    return trajectory.Append(c.View());
}

int32_t ChooseClosedBracketEnd(const SwitchSearch& search) {
    const BracketEntry& lo = search.bracket.Low();
    const KnotBuffer11& c = EngagedStop(*lo.stop);
    if (c.count == 0) RaiseAbsentValue();
    const double endVelocity = c.knots[c.count - 1].velocity;
    return std::signbit(lo.residual) != std::signbit(endVelocity) ? kUpperEnd : kLowerEnd;
}
