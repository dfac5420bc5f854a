// Search for the state on the envelope's upper boundary that a velocity
// transition from a start state reaches exactly at the distance D, and the
// two last fallbacks of the admissible-state query that derive the search
// interval in other ways.
#include <algorithm>
#include <cmath>
#include <utility>

#include "profiles/envelope/reachable_region.h"
#include "profiles/envelope/velocity_envelope.h"
#include "profiles/envelope/velocity_envelope_detail.h"

using namespace envelope_detail;

namespace {

constexpr double kRootTol = 1e-12;
constexpr double kNarrowTol = 1e-12;
// Twenty halvings divide a bracket by about a million, so one 0.2 wide ends near 2e-7. Only
// brackets that start at about 1e-6 or less can get down to kNarrowTol.
constexpr int kBisectionSteps = 20;
constexpr int kScanPoints = 5;
constexpr double kScanStep = 0.2;
constexpr double kStrictVelocityTol = 1e-11;
constexpr double kLooseVelocityTol = 1e-10;
constexpr double kAccelerationTol = 1e-10;
constexpr double kIntervalShrink = 1e-10;
constexpr double kFitTol = 1e-10;
constexpr double kCoverTol = 1e-8;
constexpr double kRegionCoverTol = 1e-10;
constexpr double kMinInterval = 1e-10;
constexpr double kStateTol = 1e-10;

AccelerationInterval Span(double a, double b) { return {std::fmin(a, b), std::fmax(a, b)}; }

}  // namespace

// ---- the search context ---------------------------------------------------------------

void BoundarySearch::Restart(const LimitBox& box) {
    // Start, distance and cap stay as constructed; only the box changes, and all three plan slots
    // begin a new write.
    box_ = box;
    for (ThreePhaseProfile& p : plans_) (void)p.BeginWrite();
}

// Z is the slot the next plan is written to. A swap keeps the plan just made in X or Y and gives
// the older one back to be overwritten.
void BoundarySearch::SwapZWithX() { std::swap(z_, x_); }
void BoundarySearch::SwapZWithY() { std::swap(z_, y_); }

// Plans to the upper boundary at acceleration x, with the velocity held to the cap, and returns
// the distance still missing. With distance 10, start position 2 and a plan covering 9, the result
// is -1. Such overshooting plans go to X, the others to Y, so the slots hold the latest plan of
// each kind.
double VelocityEnvelope::LeftoverDistanceAt(double x, BoundarySearch& search) const {
    const double cap = search.Cap();
    const double w = UpperVelocityAt(x).value_or(cap);
    const MotionState1D& S = search.Start();
    // A failed plan counts as a root and leaves Z not valid.
    if (!PlanTransition(VelocityAccelerationOf(S), {std::fmin(cap, w), x}, search.Box(), search.Z())) return 0.0;
    const double g = search.Distance() - S.position - CoveredDistance(search.Z());
    if (g < 0.0)
        search.SwapZWithX();
    else
        search.SwapZWithY();
    return g;
}

// Scans from the high end down in fifths of the interval, then bisects the first fifth with a sign
// change. On [0, 1], a change between 0.8 and 0.6 leaves I = [0.6, 0.8]. The plans left in the
// search slots matter as much as the return value, since SearchBoundaryState reads only those.
bool VelocityEnvelope::FindDistanceRoot(AccelerationInterval& I, BoundarySearch& search) const {
    const double lo = I.lo, width = I.hi - I.lo;
    double c = LeftoverDistanceAt(I.hi, search);
    double d = c;
    bool bracketed = false;
    for (int n = kScanPoints - 1; n >= 0; --n) {
        const double e = lo + kScanStep * n * width;
        d = LeftoverDistanceAt(e, search);
        // A product of zero also ends the scan, so a failed plan, which reports 0.0, stops it just
        // as an exact hit does.
        if (d * c <= 0.0) {
            I = {e, lo + kScanStep * (n + 1) * width};
            bracketed = true;
            break;
        }
        c = d;
    }
    if (!bracketed) return false;
    // Planning both ends again puts their plans back into the slots, one too long and one too
    // short when the signs differ, before bisection refines them.
    const double h = LeftoverDistanceAt(I.lo, search);
    if (std::fabs(h) <= kRootTol) return true;
    double l = LeftoverDistanceAt(I.hi, search);
    if (std::fabs(l) <= kRootTol) return true;
    if (l * h > 0.0) return false;
    double e = I.lo, f = I.hi;
    for (int step = 0; step < kBisectionSteps; ++step) {
        // Both the absolute and the relative width must be small. Where e + f is zero the quotient
        // is infinite or NaN, the test fails and bisection goes on.
        if (std::fabs(e - f) <= kNarrowTol && 2.0 * std::fabs(e - f) / std::fabs(e + f) <= kNarrowTol) return true;
        const double m = (e + f) / 2.0;
        const double t = LeftoverDistanceAt(m, search);
        if (std::fabs(t) <= kRootTol) return true;
        // l is the value at f throughout. Opposite signs at m and f put the root between them, so
        // e moves up; otherwise f moves down and l must follow it.
        if (t * l < 0.0) {
            e = m;
        } else {
            f = m;
            l = t;
        }
    }
    return false;
}

// Finds the state the plan has at distance r from its start and accepts it only if the envelope
// contains it within tolerance and the box contains it exactly. The negated distance test also
// rejects NaN.
std::optional<EnvelopeState> VelocityEnvelope::CheckCandidateProfile(const Profile& P, double r, const LimitBox& box,
                                                                     double tolV) const {
    const double dist = CoveredDistance(P);
    if (!(dist > 0.0)) return std::nullopt;
    const PhaseRecord& end = P.EndRecord();
    auto accept = [&](EnvelopeState s) {
        return ContainsState(s, tolV, kAccelerationTol) && InsideBoxExactly(s, box);
    };
    if (r <= dist) {
        double t, v, a, jerk;
        EnvelopeState s{end.velocity, end.acceleration};
        if (P.EvaluateAtPosition(P.GetStartPosition() + r, t, v, a, jerk)) s = {v, a};
        if (accept(s)) return s;
        return std::nullopt;
    }
    // Beyond the plan's end: carry on with the jerk of its last phase.
    const EnvelopeState E{end.velocity, end.acceleration};
    const double J = P.Count() > 0 ? P.records[P.Count() - 1].jerk : 0.0;
    // NaN marks that no extension was found. The finiteness test below then handles both a missing
    // travel time and an extension that overflowed.
    EnvelopeState s{NAN, NAN};
    const std::optional<double> t = FindTravelTime(E, r - dist, J);
    if (t) {
        s = E;
        if (*t > 0.0) {
            MotionState1D m{E.velocity, E.acceleration, 0.0};
            AdvanceByTime(m, *t, J);
            s = VelocityAccelerationOf(m);
        }
    }
    const bool finite = std::isfinite(s.velocity) && std::isfinite(s.acceleration);
    if (finite) {
        if (accept(s)) return s;
        return std::nullopt;
    }
    // No extension: the end state itself, when a move reaches it at r.
    const EnvelopeState first{P.records[0].velocity, P.records[0].acceleration};
    if (accept(E) && MoveExists(first, E, r, box)) return E;
    return std::nullopt;
}

std::optional<EnvelopeState> VelocityEnvelope::SearchBoundaryState(AccelerationInterval I2, AccelerationInterval I1,
                                                                   double D, const MotionState1D& start, double cap,
                                                                   const LimitBox& box) const {
    const double r = D - start.position;
    BoundarySearch search(start, D, cap, box);
    auto firstAccepted = [&](double tolV, const LimitBox& b) -> std::optional<EnvelopeState> {
        // Plans that fall short come first, then those that overshoot, then whatever Z still
        // holds. A slot without a valid plan is skipped.
        ThreePhaseProfile* order[3] = {&search.Y(), &search.X(), &search.Z()};
        for (ThreePhaseProfile* p : order) {
            if (!p->IsValid()) continue;
            const std::optional<EnvelopeState> c = CheckCandidateProfile(*p, r, b, tolV);
            if (c) return c;
        }
        return std::nullopt;
    };

    AccelerationInterval first = I1;
    // The result is ignored on purpose: even when bisection runs out of steps, the plans it leaves
    // may pass the candidate check, which alone decides.
    FindDistanceRoot(first, search);
    if (const std::optional<EnvelopeState> c = firstAccepted(kStrictVelocityTol, box)) return c;
    // This has to be computed before Restart, which reuses the slots. The order of preference is
    // strict in the given box, strict with symmetric jerk, then loose in the same order.
    const std::optional<EnvelopeState> reserve = firstAccepted(kLooseVelocityTol, box);

    // Again with the jerk bounds made symmetric, on a slightly narrower interval.
    const double j = SymmetricJerk(box.jmin, box.jmax);
    const LimitBox symmetric{box.vmin, box.vmax, box.amin, box.amax, -j, j};
    search.Restart(symmetric);
    AccelerationInterval second{I2.lo + kIntervalShrink, I2.hi - kIntervalShrink};
    FindDistanceRoot(second, search);
    if (const std::optional<EnvelopeState> c = firstAccepted(kStrictVelocityTol, symmetric)) return c;
    if (reserve) return reserve;
    return firstAccepted(kLooseVelocityTol, symmetric);
}

std::optional<FallbackCandidate> VelocityEnvelope::PlanViaTransition(const MotionState1D& S2, const MotionState1D& R,
                                                                     EnvelopeState G, const LimitBox& box,
                                                                     EnvelopeState top, double D, double j) const {
    if (!IsStateAdmissibleInLimitBox(box, R, kStateTol, kStateTol)) return std::nullopt;
    const std::optional<double> w = UpperVelocityAt(0.0);
    if (!w) return std::nullopt;
    // g is the highest velocity at zero acceleration that both envelope and box allow. The
    // distance l left after reaching it decides which acceleration intervals are searched.
    const double g = std::fmin(*w, box.vmax);
    const EnvelopeState from = VelocityAccelerationOf(R);
    ThreePhaseProfile plan;
    if (!PlanTransition(from, {g, 0.0}, box, plan)) return std::nullopt;
    const double l = D - CoveredDistance(plan) - R.position;
    const bool fits = GeWithinRelative(l, -kFitTol, kFitTol);
    double d, e;
    if (fits) {
        ThreePhaseProfile toG;
        if (!PlanTransition(from, G, box, toG) && l < D) return FallbackCandidate{{g, 0.0}, true};
        d = e = G.acceleration;
    } else {
        d = e = 0.0;
        if (S2.acceleration < -kStateTol) {
            const std::optional<double> t = FindTravelTime(VelocityAccelerationOf(S2), D - S2.position, j);
            // The acceleration S2 would have after covering the remaining distance under jerk j,
            // capped at zero. From -2 with j = 1, a time of 1.5 gives -0.5 and a time of 3 gives
            // 0.
            if (t) e = std::fmin(0.0, S2.acceleration + j * *t);
        }
    }
    const AccelerationInterval Ia = Span(d, S2.acceleration);
    const AccelerationInterval Ib = Span(e, S2.acceleration);
    // Ib is passed first but used second: Ia serves the round with the given box, Ib the one with
    // symmetric jerk. The retry below changes only the velocity cap.
    if (const std::optional<EnvelopeState> B = SearchBoundaryState(Ib, Ia, D, R, top.velocity, box))
        return FallbackCandidate{*B, true};
    if (const std::optional<EnvelopeState> B = SearchBoundaryState(Ib, Ia, D, R, GetTopState(box).velocity, box))
        return FallbackCandidate{*B, true};
    if (fits) return FallbackCandidate{{g, 0.0}, false};
    return std::nullopt;
}

std::optional<EnvelopeState> VelocityEnvelope::PlanViaReachableRegion(EnvelopeState s, const LimitBox& box,
                                                                      double cap, double D, double j) const {
    // J drives the acceleration towards zero. Without a travel time, the time to bring a positive
    // acceleration to zero is used; for a zero or negative one that quotient is not positive, and
    // the next test gives up.
    const double J = s.acceleration > 0.0 ? -j : j;
    const std::optional<double> t = FindTravelTime(s, D, J);
    const double h = t ? *t : s.acceleration / j;
    if (!(h > 0.0)) return std::nullopt;
    const ReachableRegion region = ComputeReachableRegion(s, box, h);
    const bool valid = region.invalid == 0;

    auto firstMeeting = [&](const EnvelopePiece* boundary) -> double {
        for (uint32_t i = 0; i < kReachableBoundaryPieces; ++i)
            for (const EnvelopePiece& p : upper)
                if (const std::optional<double> x = p.FirstIntersection(boundary[i], kCoverTol)) return *x;
        return 0.0;
    };
    const double x1 = valid ? firstMeeting(region.lower) : 0.0;
    const double x2 = valid ? firstMeeting(region.upper) : 0.0;
    double lo = std::fmin(x1, x2);
    const double hi = std::fmax(x1, x2);
    // An interval straddling zero keeps only its non-negative part, so [-1, 2] becomes [0, 2].
    if (lo < 0.0 && 0.0 < hi) lo = 0.0;
    if (hi - lo > kMinInterval) {
        if (const std::optional<EnvelopeState> B =
                SearchBoundaryState({lo, hi}, {lo, hi}, D, {s.velocity, s.acceleration, 0.0}, cap, box))
            return B;
    }
    if (!valid) return std::nullopt;
    // The region's own state at acceleration 0, upper boundary first.
    auto atZero = [&](const EnvelopePiece* boundary) -> std::optional<EnvelopeState> {
        for (uint32_t i = 0; i < kReachableBoundaryPieces; ++i) {
            // The first piece covering zero acceleration decides for its boundary; if the envelope
            // does not contain its state, later pieces are not tried.
            if (!boundary[i].Covers(0.0, kRegionCoverTol)) continue;
            const EnvelopeState c{boundary[i].ValueAt(0.0), 0.0};
            if (ContainsState(c, kStateTol, kStateTol)) return c;
            return std::nullopt;
        }
        return std::nullopt;
    };
    if (const std::optional<EnvelopeState> c = atZero(region.upper)) return c;
    return atZero(region.lower);
}
