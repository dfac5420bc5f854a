// The timed kind: one fixed-duration transition that reaches the sync state
// when the leader is predicted to arrive.
#include <cfloat>
#include <cmath>

#include "axis/sync/sync_detail.h"
#include "axis/sync/sync_generator.h"
#include "math/roots/roots.h"
#include "profiles/fixed_duration/fixed_duration.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {
namespace timed_sync_detail {

// The smallest root t >= 0 of the ascending coefficients; DBL_MAX when none.
double SmallestNonNegativeRoot(const double* c, uint32_t n) {
    double roots[5];
    uint32_t count = 0;
    // A solver failure is answered like a missing root.
    if (FindPolynomialRealRoots(Polynomial{c, n}, roots, &count) != kRootsOk) return DBL_MAX;
    double best = DBL_MAX;
    for (uint32_t i = 0; i < count; ++i)
        if (roots[i] >= 0.0 && roots[i] < best) best = roots[i];
    return best;
}

// Phases at rest at the start of a plan hold nothing worth keeping.
void DropLeadingRest(SevenPhaseProfile& q) {
    const PhaseBuffer b = q.Buffer();
    const PhaseRecord& r0 = b.records[0];
    if (std::fabs(r0.velocity) > 1e-12 || std::fabs(r0.acceleration) > 1e-12) return;
    const uint32_t n = b.Count();
    uint32_t k = 0;
    while (k < n && std::fabs(b.records[k].jerk) <= 1e-12) ++k;
    // From rest, phases without jerk only stand still. The remaining records, end record included,
    // move to the front and their times shift to start at 0: if the first jerk comes at 0.4 s, the
    // profile gets 0.4 s shorter. The caller must spend that time elsewhere.
    if (k == 0) return;
    const double t0 = b.records[k].time;
    for (uint32_t i = k; i <= n; ++i) {
        b.records[i - k] = b.records[i];
        b.records[i - k].time -= t0;
    }
    *b.count = n - k;
}

// Phases that hold the end at rest are dropped; the hold is appended later.
void DropTrailingRest(const PhaseBuffer& b) {
    const PhaseRecord& e = b.EndRecord();
    if (std::fabs(e.velocity) > 1e-12 || std::fabs(e.acceleration) > 1e-12) return;
    uint32_t n = b.Count();
    while (n > 0 && std::fabs(b.records[n - 1].jerk) <= 1e-12) --n;
    *b.count = n;
    // Record n was the start of a dropped phase and is now the end record, which carries no jerk.
    b.records[n].jerk = 0.0;
}

}  // namespace timed_sync_detail
}  // namespace

namespace tsd = timed_sync_detail;
using sync_detail::ExceedsBeyond;
using sync_detail::IsSet;

// vE, d1 and dH are the velocity at the horizon and the distances covered by H/2 and by H;
// comparing D with them selects the segment in which the leader arrives. With v = 10, a = 2, H =
// 0.03 and D = 5, vE is 10.045 and dH is 0.300825, so t is about 0.4978 s instead of the 0.5 s at
// constant velocity.
LeaderArrival PredictLeaderArrival(double v, double a, double D, double H) {
    // Without a horizon the velocity counts as constant; j2 below would divide by zero.
    if (H == 0.0) return {D / v, v, 0.0};
    const double j2 = -2.0 * a / H;
    const double vE = v + 0.75 * a * H;
    const double d1 = v * H / 2.0 + a * H * H / 8.0;
    const double dH = v * H + (11.0 / 24.0) * a * H * H;
    if (std::fabs(D) >= std::fabs(dH)) {
        const double t = (D - dH) / vE + H;
        // A braking leader can bring vE close to 0 and the time towards infinity, so it is capped
        // at ten times the constant-velocity time.
        return {std::fmin(std::fabs(t), std::fabs(10.0 * D / v)), vE, 0.0};
    }
    if (std::fabs(D) >= std::fabs(d1)) {
        // In the ramp of the acceleration down to 0.
        const double c[4] = {-j2 * H * H * H / 48.0 - D, v + j2 * H * H / 8.0, a / 2.0 - j2 * H / 4.0, j2 / 6.0};
        // The cubic is v*t + a*t^2/2 + j2*(t - H/2)^3/6 - D, expanded so that t counts from now
        // and not from the start of the ramp. Its first and second derivatives give the velocity
        // and acceleration returned below.
        const double t = tsd::SmallestNonNegativeRoot(c, 4);
        return {t, (j2 / 2.0) * t * t + (a - j2 * H / 2.0) * t + j2 * H * H / 8.0 + v, a + j2 * (t - H / 2.0)};
    }
    const double c[3] = {-D, v, a / 2.0};
    const double t = tsd::SmallestNonNegativeRoot(c, 3);
    return {t, v + a * t, a};
}

// The two waiting steps come first; if either sets a replan deadline, its profile stands as this
// cycle's plan. The state becomes kSyncFinalApproach only at the end, so a failed plan leaves it
// at kSyncApproaching.
int32_t TimedSyncGenerator::Plan(int32_t& result) {
    state = kSyncApproaching;
    result = PlanWaitForApproachingLeader();
    if (result < 0 || IsSet(replanDeadline)) return result;
    result = PlanWaitForStartDistance();
    if (result < 0 || IsSet(replanDeadline) || state == kSyncSynchronised) return result;

    const double D = setup.leaderSyncPosition - leaderReference;
    double vA = leaderVelocity, aA = 0.0;
    if (!setup.progressScaled) {
        const LeaderArrival arrival = PredictLeaderArrival(leaderVelocity, leaderAcceleration, D, 30.0 * CycleSeconds());
        syncTime = arrival.time;
        vA = arrival.velocity;
        aA = arrival.acceleration;
    } else {
        syncTime = D / leaderVelocity;
    }
    profile.BeginWrite();
    // The fields are velocity, acceleration, position. Leader rates are scaled by the ratio: a
    // leader at 20 with ratio 0.5 asks for a follower velocity of 10.
    const MotionState1D y{setup.ratio * vA, setup.ratio * aA, setup.followerSyncPosition};
    SevenPhaseProfile q;
    if (!PlanFixedDurationTransition(followerStart, y, FirstPlanBox(), syncTime, q.BeginWrite()) &&
        !PlanFixedDurationTransition(followerStart, y, SecondPlanBox(), syncTime, q.BeginWrite()))
        return result = kHrNoSyncPlan;
    q.Commit();
    profile.BeginWrite().CopyFrom(q);
    profile.Commit();
    // The bound check reads the committed profile, and planning around the bound also needs
    // syncTime, so both must be set before this call.
    result = CheckPositionBound(y);
    if (result < 0) return result;
    syncTime = profile.GetEndTime();
    approachStart = 0.0;
    state = kSyncFinalApproach;
    return result = 0;
}

// A failed attempt leaves the running plan untouched, since only a successful copy is taken over.
// Unlike the waiting kind, this one also replans during the final approach.
bool TimedSyncGenerator::TryReplan(double t, const MotionState1D& L, const MotionState1D& S, double dt) {
    return ReplanOnCopy(*this, t, L, S, dt);
}

// q is overwritten only on success, so callers may ignore the answer and go on with the old
// approach. Even on success q can end up shorter than T, because leading rest is cut off.
bool TimedSyncGenerator::ReplanApproachWithDuration(const LimitBox& box, double T, SevenPhaseProfile& q) const {
    SevenPhaseProfile r;
    if (!PlanFixedDurationTransition(q.GetStartState(), q.GetEndState(), box, T, r.BeginWrite())) return false;
    r.Commit();
    q.BeginWrite().CopyFrom(r);
    q.Commit();
    tsd::DropLeadingRest(q);
    return true;
}

// g keeps its old move unless a new one is found, so the caller must measure its end time again
// afterwards.
bool TimedSyncGenerator::StretchParkMove(const LimitBox& box, double T, FixedProfile<18>& g) const {
    const MotionState1D s = g.GetStartState(), e = g.GetEndState();
    SevenPhaseProfile r;
    if (!PlanFixedDurationTransition(s, e, box, T, r.BeginWrite())) return false;
    r.Commit();
    const TimedMotionState1D low = r.FindStandstill(0.0, 1e-12, 1e306);
    if (ExceedsBeyond(e.position, low.position, 1e-8, 5e-9)) {
        // It would dip below where it parks: one direction only.
        LimitBox oneWay = box;
        // Moving from 5 down to 2, the velocity may not become positive, so the move cannot pass 2
        // and come back up to it.
        if (e.position <= s.position)
            oneWay.vmax = 0.0;
        else
            oneWay.vmin = 0.0;
        if (!PlanFixedDurationTransition(s, e, oneWay, T, r.BeginWrite())) return false;
        r.Commit();
    }
    g.BeginWrite().CopyFrom(r);
    g.Commit();
    return true;
}

int32_t TimedSyncGenerator::PlanAroundPositionBound(int32_t& result, const MotionState1D& y) {
    // Park at the bound, wait there, and approach from it forward only.
    const double b = setup.lowerPositionBound;
    const MotionState1D target{y.velocity, y.acceleration, setup.followerSyncPosition};
    const LimitBox b1 = FirstPlanBox();
    LimitBox b2 = b1;
    b2.vmin = 0.0;
    const MotionState1D parked{0.0, 0.0, b};
    if (!PlanPointToPointMove(profile.BeginWrite(), followerStart, parked, b1)) return result = kHrNoSyncPlan;
    profile.Commit();
    const double e1 = profile.GetEndTime();
    if (e1 > syncTime) return result = kHrNoSyncPlan;
    SevenPhaseProfile q;
    if (!PlanPointToPointMove(q.BeginWrite(), parked, target, b2)) return result = kHrNoSyncPlan;
    q.Commit();
    const double e2 = q.GetEndTime();
    // s is the time left after the quickest park move and approach. With syncTime = 10, e1 = 3 and
    // e2 = 4 it is 3, so the approach is replanned to 5.5 s and the park move gets the other 4.5
    // s.
    const double s = syncTime - e1 - e2;
    if (s < -1e-8 && -s > 5e-9 * std::fabs(s)) return result = kHrNoSyncPlan;

    ReplanApproachWithDuration(b2, e2 + s / 2.0, q);
    // Uses q's actual end time and not the requested one, so time freed by cutting leading rest
    // goes to the park move.
    StretchParkMove(b1, syncTime - q.GetEndTime(), profile);
    tsd::DropTrailingRest(profile.Buffer());
    // Time still left over is offered to the approach first; what remains after that becomes a
    // hold at the bound. The parts then add up to syncTime, which keeps the arrival in step with
    // the leader.
    double r = syncTime - profile.GetEndTime() - q.GetEndTime();
    if (ExceedsBeyond(r, 0.0, 1e-8, 5e-9)) ReplanApproachWithDuration(b2, q.GetEndTime() + r, q);
    r = syncTime - profile.GetEndTime() - q.GetEndTime();
    const PhaseBuffer buf = profile.BeginWrite();
    if (ExceedsBeyond(r, 0.0, 1e-8, 5e-9)) sync_detail::AppendHold(buf, r);
    if (!buf.AssignConcatenation(buf, q)) return result = kHrSyncProfileDoesNotFit;
    profile.Commit();
    return result = 0;
}
