/*
 * Drives a follower axis from a free start into a fixed coupling with a leader, and keeps it
 * there. Each Update checks whether the plan still holds, maps the clock to profile time, derives
 * the state from it and computes one setpoint. The planned profile serves the two approach states;
 * once synchronised, the setpoint comes straight from the leader and passes through the planner
 * context. When the limits do not admit that motion, the state changes to kSyncUnderLimits and a
 * tracking profile is planned until the follower is back on the coupling. Derived kinds supply
 * Plan, and Replan prepares the values it reads.
 */
#include "axis/sync/sync_generator.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "axis/sync/sync_detail.h"
#include "math/tolerant_compare.h"
#include "runtime/util/no_value.h"

namespace {
namespace sync_base_detail {

constexpr double kSameStateTolerance = 1e-12;

bool DiffersFrom(const MotionState1D& a, const MotionState1D& b) {
    return !sync_detail::StatesNearlyEqual(a, b, kSameStateTolerance, kSameStateTolerance);
}

}  // namespace sync_base_detail
}  // namespace

namespace sbd = sync_base_detail;
using sync_detail::IsSet;

static_assert(sizeof(TimedSyncGenerator) == kSyncGeneratorBytes && sizeof(CatchUpSyncGenerator) == kSyncGeneratorBytes,
              "the owner allocates one size for every kind");

SyncProfileGenerator::SyncProfileGenerator(const CouplingSetup& s)
    : setup(s),
      origin(kNoValueMarker),
      syncTime(kNoValueMarker),
      approachStart(kNoValueMarker),
      replanDeadline(kNoValueMarker) {
    // Unset time and cycle: the first tracking step resets it with real values.
    ResetPlannerContext(context, {0.0, 0.0, 0.0}, kNoValueMarker, kNoValueMarker, LimitBox{});
}

void SyncProfileGenerator::Configure(const LimitBox& box, const CouplingSetup& s) {
    limits = box;
    setup = s;
    origin = syncTime = approachStart = replanDeadline = kNoValueMarker;
    timeRate = timeScale = 1.0;
    timeRateSlope = 0.0;
    // Zero means not chosen yet: the first Replan without reversal settles the sign, and later
    // ones keep it until the next Configure.
    direction = 0;
    state = kSyncApproaching;
}

bool SyncProfileGenerator::GetStandstill(double t, MotionState1D& out) const {
    // origin is set only once a plan has succeeded, so a failed one gives no standstill.
    if (!profile.IsValid() || !IsSet(origin)) return false;
    const TimedMotionState1D s = profile.FindStandstill(t - origin, -1e306, 1e306);
    out = {s.velocity, s.acceleration, s.position};
    return true;
}

int32_t SyncProfileGenerator::GetSetpoint(int32_t& result, double, MotionState1D& out) {
    out = output;
    return result = 0;
}

int32_t SyncProfileGenerator::Update(int32_t& result, double t, const MotionState1D& L, const MotionState1D& S,
                                     double dt) {
    if (CheckRestart(result, t, L, S, dt) < 0) return result;
    // The time scale comes first, since UpdateState multiplies the elapsed time by it.
    UpdateTimeScale(t, L);
    UpdateState(t);
    result = CheckLeaderDeviation(t, L, S, dt);
    if (result < 0) return result;
    // Repeated because the deviation check may have replanned, which changes origin, time scale
    // and sync time.
    UpdateState(t);
    return result = ComputeSetpoint(t, L, S, dt);
}

int32_t SyncProfileGenerator::CheckRestart(int32_t& result, double t, const MotionState1D& L,
                                           const MotionState1D& S, double dt) {
    result = 0;
    if (state == kSyncSynchronised) {
        // A moved follower in the coupled state does not restart the approach; ComputeSetpoint
        // tracks back from where it now is.
        if (sbd::DiffersFrom(S, output)) state = kSyncUnderLimits;
        return result;
    }
    if (state == kSyncUnderLimits) return result;
    if (!profile.IsValid() && Replan(result, t, L, S, dt) < 0) return result;
    // A successful Replan sets output to S, so a plan made just above does not trigger a second
    // one here.
    if (sbd::DiffersFrom(S, output)) return Replan(result, t, L, S, dt);
    return result = 0;
}

void SyncProfileGenerator::UpdateTimeScale(double t, const MotionState1D& L) {
    // The test on elapsed time also keeps the division by t - origin further down away from 0.
    if (!setup.progressScaled || state == kSyncSynchronised || std::fabs(t - origin) <= 1e-12) {
        timeRate = timeScale = 1.0;
        timeRateSlope = 0.0;
        return;
    }
    const PhaseRecord& e = profile.EndRecord();
    const bool valid = profile.IsValid();
    if (valid && std::fabs(e.velocity) > 1e-12) {
        // Leader speed now, in follower units, over the profile's end speed: leader 50, ratio 2
        // and end velocity 80 give 1.25.
        timeRate = L.velocity / e.velocity * setup.ratio;
        timeRateSlope = L.acceleration / e.velocity * setup.ratio;
    }
    // A profile that does not end at synchronism, within half a cycle, has an end velocity
    // unrelated to the coupling; the leader's velocity at planning time is then the reference.
    const bool endsAtSync = IsSet(syncTime) && valid && IsNearlyEqual(e.time, syncTime, 0.5 * CycleSeconds(), 1e-12);
    if (!endsAtSync && std::fabs(leaderVelocity) > 1e-12) {
        timeRate = L.velocity / leaderVelocity;
        timeRateSlope = L.acceleration / leaderVelocity;
    }
    if (IsSet(syncTime)) {
        // The profile time is the planned time to synchronism times the
        // fraction of its distance the leader has covered.
        const double covered = (L.position - leaderReference) * syncTime;
        // Leader from 0 to 100, now at 25, syncTime 4, elapsed 2: covered is 100 and the scale 100
        // / (100 * 2) = 0.5, so the profile time is 1, a quarter of 4. A leader behind its
        // reference holds the profile at its start.
        timeScale = std::max(0.0, covered / ((setup.leaderSyncPosition - leaderReference) * (t - origin)));
    } else {
        timeScale = 1.0;
    }
}

void SyncProfileGenerator::UpdateState(double t) {
    // These two states are not derived from time; CheckRestart and TrackSetpoint change them.
    if (state == kSyncSynchronised || state == kSyncUnderLimits) return;
    const double tau = (t - origin) * timeScale;
    // Tested before the approach, because a time past syncTime is past approachStart as well.
    // Without a sync time the coupled state is not reached here.
    if (IsSet(syncTime) && tau >= syncTime)
        state = kSyncSynchronised;
    else if (IsSet(approachStart) && tau >= approachStart)
        state = kSyncFinalApproach;
    else
        state = kSyncApproaching;
}

int32_t SyncProfileGenerator::CheckLeaderDeviation(double t, const MotionState1D& L, const MotionState1D& S,
                                                   double dt) {
    if (state != kSyncApproaching && state != kSyncFinalApproach) return 0;
    const double lsp = setup.leaderSyncPosition;
    // On the clock the leader has to move just as planned. A scaled profile absorbs acceleration
    // and position differences, so there only a velocity change of about a tenth counts.
    double A = 1e-7, V = 1e-7, P = 1e-7;
    if (setup.progressScaled) {
        // The leader has moved away from its sync position: with that at 100 and the reference at
        // 40, a leader at 38.5 is 61.5 away, more than 60 + 1.
        if (std::fabs(lsp - L.position) > std::fabs(lsp - leaderReference) + 1.0) return kHrNoSyncPlan;
        A = 1e30;
        V = 0.1;
        P = 1e30;
    }
    const bool follows = std::fabs(L.acceleration) <= A && IsNearlyEqual(L.velocity, leaderAtPlan.velocity, V, 1e-12) &&
                         IsNearlyEqual(L.position, leaderReference + (t - origin) * leaderVelocity, P, 1e-12);
    int32_t r = 0;
    if (!follows) {
        if (!setup.progressScaled) return Replan(r, t, L, S, dt);
        // A failed attempt is no error here: the present plan goes on, and the tests below still
        // apply.
        if (TryReplan(t, L, S, dt)) return 0;
    }
    const double s = setup.leaderStartDistance;
    if (IsSet(s) && !IsSet(approachStart)) {
        // The sign tells the side from which the leader comes. With the sync position at 100, a
        // distance of 20 starts from 80 upwards and -20 from 120 downwards.
        if (s == 0.0 || (s > 0.0 && L.position >= lsp - s) || (s < 0.0 && L.position <= lsp - s))
            return Replan(r, t, L, S, dt);
    }
    if (IsSet(replanDeadline) && t - origin > replanDeadline) return Replan(r, t, L, S, dt);
    return 0;
}

// Clears the old plan, stores the inputs Plan reads, then calls it. Success sets origin and
// output; after a failure without a successful retry, origin stays unset.
int32_t SyncProfileGenerator::Replan(int32_t& result, double t, const MotionState1D& L, const MotionState1D& S,
                                     double dt) {
    timeRateSlope = 0.0;
    origin = replanDeadline = approachStart = syncTime = kNoValueMarker;
    timeRate = timeScale = 1.0;
    leaderVelocity = L.velocity;
    leaderAcceleration = L.acceleration;
    // Takes the leader back by one cycle to match origin = t - dt, the instant at which the
    // follower is at S: position 10, velocity 100 and dt = 0.01 give 9.
    leaderReference = L.position - dt * L.velocity;
    followerStart = S;
    if (!setup.allowReversal && direction == 0)
        direction = (setup.leaderSyncPosition - leaderReference) * setup.ratio < 0.0 ? -1 : 1;
    leaderAtPlan = L;
    Plan(result);
    if (result >= 0) {
        origin = t - dt;
        output = S;
        return result;
    }
    // One retry in the hull with the tracking box; a retry's own failure
    // ends here, because the hull does not grow a second time.
    if (setup.progressScaled && !replanCopy_ && IsLimitBoxValid(context.limits) &&
        !AreLimitBoxesNearlyEqual(context.limits, limits, {1e-12, 1e-12, 1e-12, 1e-12})) {
        const LimitBox saved = limits;
        WidenLimitBox(limits, context.limits);
        if (TryReplan(t, L, S, dt)) {
            result = 0;
            // The widened limits serve this one plan; later checks use the configured ones again.
            limits = saved;
        }
    }
    return result;
}

int32_t SyncProfileGenerator::ComputeSetpoint(double t, const MotionState1D& L, const MotionState1D& S, double dt) {
    if (state == kSyncSynchronised || state == kSyncUnderLimits) {
        // Compared before output is overwritten below, while it still holds the last setpoint
        // given out.
        if (sbd::DiffersFrom(S, output)) {
            // The owner moved the setpoint: track from where it really is.
            context.samples.Clear();
            context.state = S;
            context.time = t - dt;
        }
        profile.BeginWrite();
        const double ratio = setup.ratio;
        // The coupling itself: leader at 60, sync positions 50 (leader) and 100 (follower) and
        // ratio 2 give 120.
        output = {ratio * L.velocity, ratio * L.acceleration,
                  (L.position - setup.leaderSyncPosition) * ratio + setup.followerSyncPosition};
        return TrackSetpoint(t, S, dt);
    }
    const double tau = (t - origin) * timeScale;
    double p, v, a, j;
    if (!profile.GetChecked().EvaluateAtTime(tau, p, v, a, j)) return kHrSyncProfileDoesNotFit;
    output = {v, a, p};
    if (!setup.progressScaled) {
        // The plan was made in a widened box, so its states are brought back to the ordinary
        // limits one by one.
        if (clampOutput) {
            const MotionState1D start = S;
            LimitStateToBox(start, output, dt, limits);
        }
        return 0;
    }
    // Chain rule of the scaled profile time.
    output.acceleration = timeRate * timeRate * output.acceleration + timeRateSlope * output.velocity;
    output.velocity = timeRate * output.velocity;
    return TrackSetpoint(t, S, dt);
}

int32_t SyncProfileGenerator::TrackSetpoint(double t, const MotionState1D& S, double dt) {
    const LimitBox& outer = outerLimits;
    // With both jerk bounds at 0 there is no outer box to track in, and output stays as computed.
    if (outer.jmax == 0.0 && outer.jmin == 0.0) return 0;
    const bool synced = state == kSyncSynchronised || state == kSyncUnderLimits;
    LimitBox box = outer;
    if (!synced) {
        const LimitBox& c = context.limits;
        const double v2 = 2.0 * std::fabs(output.velocity);
        const double a12 = 1.2 * std::fabs(output.acceleration);
        // During the approach the box is a hull of the plan limits, last cycle's box and a margin
        // around the output, cut by the outer box. With an output velocity of 30, both vmax at 50
        // and an outer 100, vmax becomes 60.
        box.vmin = std::max(outer.vmin, std::min({limits.vmin, c.vmin, -v2}));
        box.vmax = std::min(outer.vmax, std::max({limits.vmax, c.vmax, v2}));
        box.amin = std::max(outer.amin, std::min({limits.amin, c.amin, -a12}));
        box.amax = std::min(outer.amax, std::max({limits.amax, c.amax, a12}));
    }
    context.limits = box;
    if (!IsSet(context.time)) {
        ResetPlannerContext(context, S, t - dt, CycleSeconds(), box);
        if (setup.progressScaled) context.clampVelocityToPosition = context.clampAccelerationToVelocity = 0;
    }
    // Coupled motion needs position, velocity and acceleration to agree, so both clamps are
    // switched on, whatever the approach used.
    if (synced) context.clampVelocityToPosition = context.clampAccelerationToVelocity = 1;

    const bool inside = IsStateAdmissibleInLimitBox(context.limits, output, 1e-10, 1e-10);
    const MotionState1D desired = output;
    if (state == kSyncSynchronised && !inside) {
        state = kSyncUnderLimits;
    } else if (state != kSyncUnderLimits) {
        // Taken before LimitTarget commits. If the deviation check then gives up the coupled
        // state, Rewind restores it, so that PlanTracking starts one cycle back instead of at t
        // with no time elapsed.
        const SavedContextState saved{context.state, context.time};
        MotionState1D limited = output;
        if (context.LimitTarget(desired, t, limited) >= 0) output = limited;
        if (state == kSyncSynchronised) {
            profile.BeginWrite();
            CheckSyncDeviation(desired);
            if (state == kSyncUnderLimits) context.Rewind(saved);
        }
    }
    if (state != kSyncUnderLimits) return 0;
    output = desired;
    const int32_t r = context.PlanTracking(desired, t, output, profile.BeginWrite());
    if (r >= 0) {
        profile.Commit();
        // The tracking profile begins at the previous cycle's instant, not at t.
        origin = t - dt;
        // Back in the coupled state once the tracked state meets a desired one that the box
        // admits.
        if (inside && sync_detail::StatesNearlyEqual(output, desired, 1e-10, 1e-12)) {
            state = kSyncSynchronised;
            deviationCount = 0;
        }
    }
    return r;
}

// Counts cycles in which position and velocity both lag (down) or both lead (up); a cycle with
// neither sets the count back to 0. Eight lagging cycles in a row from 0 reach -8 and end the
// coupled state, as does a position error above 1.0 or a desired motion outside the box.
void SyncProfileGenerator::CheckSyncDeviation(const MotionState1D& desired) {
    if (state != kSyncSynchronised) return;
    using sync_detail::ExceedsBeyond;
    if (ExceedsBeyond(desired.position, output.position, 1e-12, 5e-13) &&
        ExceedsBeyond(desired.velocity, output.velocity, 1e-12, 5e-13))
        --deviationCount;
    else if (ExceedsBeyond(output.position, desired.position, 1e-12, 5e-13) &&
             ExceedsBeyond(output.velocity, desired.velocity, 1e-12, 5e-13))
        ++deviationCount;
    else
        deviationCount = 0;
    const LimitBox& c = context.limits;
    if (desired.position > output.position + 1.0 || desired.position < output.position - 1.0 ||
        !InRangeWithTolerance(c.vmin, desired.velocity, c.vmax, 1e-12, 1e-12) ||
        !InRangeWithTolerance(c.amin, desired.acceleration, c.amax, 1e-12, 1e-12) || deviationCount < -7 ||
        deviationCount > 7)
        state = kSyncUnderLimits;
}

// Takes over a plan together with its inputs and runtime state. replanCopy_ is not transferred, so
// the receiver keeps its own mark. The context's samples are moved, which leaves o without them.
void SyncProfileGenerator::AssignFrom(SyncProfileGenerator& o) {
    followerStart = o.followerStart;
    leaderVelocity = o.leaderVelocity;
    leaderAcceleration = o.leaderAcceleration;
    leaderReference = o.leaderReference;
    setup = o.setup;
    limits = o.limits;
    direction = o.direction;
    state = o.state;
    profile = o.profile;
    output = o.output;
    origin = o.origin;
    syncTime = o.syncTime;
    approachStart = o.approachStart;
    replanDeadline = o.replanDeadline;
    timeRate = o.timeRate;
    timeRateSlope = o.timeRateSlope;
    timeScale = o.timeScale;
    clampOutput = o.clampOutput;
    leaderAtPlan = o.leaderAtPlan;
    deviationCount = o.deviationCount;
    outerLimits = o.outerLimits;
    context.AssignFrom(o.context);
}

// Builds the object in the caller's memory, which must be large enough and suitably aligned. The
// caller keeps ownership and has to run the destructor before releasing it.
bool CreateWaitingSyncGenerator(void* memory, const CouplingSetup& setup) {
    ::new (memory) WaitingSyncGenerator(setup);
    return true;
}

bool CreateTimedSyncGenerator(void* memory, const CouplingSetup& setup) {
    ::new (memory) TimedSyncGenerator(setup);
    return true;
}

bool CreateCatchUpSyncGenerator(void* memory, const CouplingSetup& setup) {
    ::new (memory) CatchUpSyncGenerator(setup);
    return true;
}

bool CreateSyncGenerator(int32_t kind, void* memory, size_t bytes, const CouplingSetup& setup) {
    // The common size is required whatever the kind, so a block accepted once can later take
    // another kind. On false nothing has been constructed.
    if (memory == nullptr || bytes < kSyncGeneratorBytes) return false;
    switch (kind) {
        case kSyncKindWaiting: return CreateWaitingSyncGenerator(memory, setup);
        case kSyncKindTimed: return CreateTimedSyncGenerator(memory, setup);
        case kSyncKindCatchUp: return CreateCatchUpSyncGenerator(memory, setup);
        default: return false;
    }
}
