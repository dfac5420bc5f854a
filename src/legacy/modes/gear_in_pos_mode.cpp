/*
 * Couples a follower axis to a master so that it reaches a reference position in step with it and
 * then stays synchronised. In each cycle the master reading goes to a sync generator, whose
 * setpoint passes the collision proxy, if necessary a transition profile, then the member's guard
 * and the output stage. The setpoint kept in last is the start of the next cycle's planning, so
 * its space must stay that of couplingBox. OnActivate must succeed first, since it resolves the
 * reference, checks the limits and configures the generator.
 */
#include "legacy/modes/gear_in_pos_mode.h"

#include <cmath>

#include "axis/commands/companions/timed_states.h"
#include "axis/requests/request_status.h"
#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/services/memory.h"

namespace {

constexpr double kJumpTolerance = 1e-12;
constexpr double kRestVelocity = 1e-12;
constexpr double kVelocityShrink = 0.99999999999999;
constexpr double kVelocityMargin = 1e-14;
// Returned by MotionDirection when neither direction can be derived.
constexpr int32_t kDirectionUnknown = 3;
constexpr int32_t kPublishForward = 3;
constexpr int32_t kPublishBackward = 4;
constexpr int32_t kPublishBoth = 2;

template <int A, int B, int C>
FixedMatrix<A, C> Mul(const FixedMatrix<A, B>& x, const FixedMatrix<B, C>& y) {
    FixedMatrix<A, C> p;
    for (int r = 0; r < A; ++r)
        for (int c = 0; c < C; ++c) {
            double s = 0.0;
            for (int k = 0; k < B; ++k) s += x(r, k) * y(k, c);
            p(r, c) = s;
        }
    return p;
}

template <int A, int B>
FixedMatrix<B, A> Transpose(const FixedMatrix<A, B>& x) {
    FixedMatrix<B, A> t;
    for (int r = 0; r < A; ++r)
        for (int c = 0; c < B; ++c) t(c, r) = x(r, c);
    return t;
}

// A sign of -1.0 turns the sum into a difference, as Correct needs it.
template <int A, int B>
FixedMatrix<A, B> Add(const FixedMatrix<A, B>& x, const FixedMatrix<A, B>& y, double sign = 1.0) {
    FixedMatrix<A, B> s;
    for (int i = 0; i < A * B; ++i) s.elements[i] = x.elements[i] + sign * y.elements[i];
    return s;
}

// x above y by more than the tolerance.
bool Above(double x, double y) {
    // Infinite values are settled first: the relative term below would become infinite too and
    // make the comparison false.
    if (x == INFINITY || y == -INFINITY) return true;
    // The gap must pass both an absolute and a relative margin. Near zero 1e-12 decides; around
    // 1000 the relative part is 5e-13 * 2000, about 1e-9.
    return x > y + 1e-12 && x > y + 5e-13 * std::fabs(x + y);
}

bool WithinZero(double x) { return std::fabs(x) <= kJumpTolerance; }

CaDynamicLimits WithSpace(const LimitBox& b, int32_t space) {
    return {b.vmin, b.vmax, b.amin, b.amax, b.jmin, b.jmax, space};
}

}  // namespace

// Sets up a Kalman filter with constant acceleration over one step; the state is position,
// velocity, acceleration. A step of 1000000 ns gives dt = 0.001 and d = 5e-7.
MasterStateFilter::MasterStateFilter(int64_t timeStepNs) {
    const double dt = static_cast<double>(timeStepNs) / 1e9;
    const double d = dt * dt / 2.0;
    F = FixedMatrix<3>::Identity();
    F(0, 1) = dt;
    F(0, 2) = d;
    F(1, 2) = dt;
    // Position and velocity are measured; the acceleration is inferred from them.
    H(0, 0) = 1.0;
    H(1, 1) = 1.0;
    // Process noise as an acceleration change of variance 10000 acting over the step. Building Q
    // from g keeps it symmetric and tied to the same dt as F.
    const double g[3] = {d, dt, 1.0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) Q(r, c) = 10000.0 * g[r] * g[c];
    R(0, 0) = 0.3;
    R(1, 1) = 3.0;
    I = FixedMatrix<3>::Identity();
    P = FixedMatrix<3>::Identity();
}

// Starts from a reading. The variance of 1000 is large against R, so the first corrections follow
// the measurements closely.
void MasterStateFilter::Reset(const MotionState1D& m) {
    x(0, 0) = m.position;
    x(1, 0) = m.velocity;
    x(2, 0) = m.acceleration;
    P = FixedMatrix<3>();
    for (int i = 0; i < 3; ++i) P(i, i) = 1000.0;
    initialised = true;
}

// Advances by exactly one timeStep; for a longer interval the caller repeats it.
void MasterStateFilter::Predict() {
    x = Mul(F, x);
    P = Add(Mul(Mul(F, P), Transpose(F)), Q);
}

void MasterStateFilter::Correct(double position, double velocity) {
    FixedMatrix<2, 1> z;
    z(0, 0) = position;
    z(1, 0) = velocity;
    const FixedMatrix<2, 1> y = Add(z, Mul(H, x), -1.0);
    FixedMatrix<2> S = Add(Mul(Mul(H, P), Transpose(H)), R);
    FixedMatrix<2> Si;
    int32_t status = 0;
    InvertMatrix2x2(S, status, Si);
    // A singular S has no inverse; the prediction then stands as it is, and so does P.
    if (status != kMatrixOk) return;
    // The gain must be formed before P is reduced. Right after Reset, without a Predict in
    // between, the position gain is 1000 / 1000.3, about 0.9997.
    K = Mul(Mul(P, Transpose(H)), Si);
    x = Add(x, Mul(K, y));
    P = Mul(Add(I, Mul(K, H), -1.0), P);
}

// hr is written on failure alone, so the caller must preset it. A kind outside the generator range
// reports no error here, but OnActivate refuses to run without a generator.
GearInPosMode::GearInPosMode(HRESULT& hr, const GearInPosSetup& s)
    : AxisMotionMode(RtSharedPtr<CommandStatus>(s.status), s.commandIndex),
      master(s.master),
      settings(s.settings),
      proxy(s.proxy),
      coupling(s.coupling),
      parameters(s.parameters),
      stopLimits(s.stopLimits),
      syncLimits(s.syncLimits),
      filter(s.parameters.timeStep) {
    if (s.signal) {
        signal.lastValue = s.signal->lastValue;
        signal.valid = s.signal->valid;
        // The reader is moved out of the setup, so the setup's signal cannot be read through it
        // afterwards.
        signal.reader = static_cast<ValueSignalReader&&>(s.signal->reader);
        signal.fallback = s.signal->fallback;
    }
    if (s.syncKind != kSyncKindWaiting && s.syncKind != kSyncKindTimed) parameters.publishDirection = false;
    couplingBox = BoxFromLimits(s.couplingLimits);
    syncBox = BoxFromLimits(s.syncLimits);
    if (s.syncLimits.spaceId != s.couplingLimits.spaceId) syncBox.spaceId = couplingBox.spaceId;
    // The coupling limits apply until synchronism is reached; ComputeSetpoint then changes to the
    // sync limits.
    activeBox = couplingBox;
    // This class check is what permits the cast to CouplingStatus in UpdateSyncOutputs.
    if (status && status->ClassFlag() == kStatusClassCoupling) outputs = status;
    if (s.syncKind >= kSyncKindWaiting && s.syncKind <= kSyncKindCatchUp) {
        void* memory = MemAllocOrRaise(kSyncGeneratorBytes);
        // The generator is built inside the raw block, so on failure the block is freed without a
        // destructor call.
        if (!CreateSyncGenerator(s.syncKind, memory, kSyncGeneratorBytes, coupling)) {
            MemFree(memory);
            hr = kHrNoSyncPlan;
            return;
        }
        generator = static_cast<SyncProfileGenerator*>(memory);
    }
}

GearInPosMode::~GearInPosMode() {
    if (generator) {
        // The counterpart of the construction in raw memory: the destructor is called by hand,
        // then the block goes back through MemFree. A delete would not match the allocation.
        generator->~SyncProfileGenerator();
        MemFree(generator);
    }
}

// Replaces the reference position by the one ComputeModuloDistance selects for the follower's
// present position. Mode 0 keeps the reference, modes 1, 2 and 3 map to directions 1, 0 and 2, and
// others are refused. The parameters change on success alone.
HRESULT ResolveSyncReference(AxisRefProxy& proxy, const TaggedValue& from, GearInParameters& p) {
    const uint16_t mode = p.moduloMode;
    if (mode == 0) return S_OK_;
    int32_t direction;
    switch (mode) {
        case 1: direction = 1; break;
        case 2: direction = 0; break;
        case 3: direction = 2; break;
        default: return kHrModeSyncNotSupported;
    }
    const int32_t space = p.referenceSpaceId;
    // Both positions are brought into the reference space first, because a modulo distance has
    // meaning only within one space.
    const CaSpaceConversion f = proxy.ConvertToSpace({0.0, 0.0, from.value, from.spaceId}, space);
    if (Failed(f.result)) return f.result;
    const CaSpaceConversion ref = proxy.ConvertToSpace({0.0, 0.0, p.referencePosition, space}, space);
    if (Failed(ref.result)) return ref.result;
    const ModuloDistance d = ComputeModuloDistance(f.state.position, ref.state.position, direction, p.moduloPeriod, 0, 0.0);
    if (Failed(d.result)) return d.result;
    p.referencePosition = d.position;
    return S_OK_;
}

HRESULT GearInPosMode::ComputeMasterOffset() {
    // Uses last, so OnActivate must have set it, converted to the coupling space, before this
    // call.
    return ResolveSyncReference(*proxy, {last.position, last.spaceId}, parameters);
}

HRESULT GearInPosMode::OnActivate(const ModeStartRecord& r) {
    // Catches a missing proxy or master and a constructor that could not create the generator;
    // later cycles use all three without a test.
    if (!proxy || !master || !generator) return E_POINTER_;
    last = r.setpoint;
    // Activate has already stored startTime, so the first cycle measures its elapsed time from the
    // start of the mode.
    last.time = startTime;
    lastOffset = startOffset;
    if (r.setpoint.spaceId != couplingBox.spaceId) {
        const CaSpaceConversion c = proxy->ConvertToSpace(StateOf(r.setpoint), couplingBox.spaceId);
        if (Failed(c.result)) return c.result;
        last = WithState(c.state, startTime);
    }
    HRESULT hr = ComputeMasterOffset();
    if (!Failed(hr)) {
        limitsChanged = true;
        TaggedState from = StateOf(last);
        TaggedState ref{0.0, 0.0, parameters.referencePosition, parameters.referenceSpaceId};
        // Each set of limits is checked against the start and the reference. The checks may adjust
        // the state and re-tag the limits, so each call works on what the one before left behind,
        // and the first failure stops the chain.
        if (!Failed(hr)) hr = CheckLimitBox(*proxy, couplingBox, from);
        if (!Failed(hr)) hr = CheckLimitBox(*proxy, couplingBox, ref);
        if (!Failed(hr)) hr = CheckLimitBox(*proxy, activeBox, from);
        if (!Failed(hr)) hr = CheckLimitBox(*proxy, activeBox, ref);
        if (!Failed(hr)) hr = CheckLimits(*proxy, syncLimits, from);
        if (!Failed(hr)) hr = CheckLimits(*proxy, syncLimits, ref);
        if (!Failed(hr)) {
            // Rebuilt because CheckLimits may have changed the space of syncLimits since the
            // constructor made this box.
            syncBox = BoxFromLimits(syncLimits);
            parameters.referencePosition = ref.position;
            parameters.referenceSpaceId = ref.spaceId;
        }
    }
    if (!Failed(hr)) {
        // Must precede Configure, which receives the coupling with the final reference position.
        coupling.followerSyncPosition = parameters.referencePosition;
        generator->Configure(couplingBox.Box(), coupling);
        // The stop limits are the outer bounds during the approach; on reaching synchronism the
        // sync box replaces them.
        generator->SetOuterLimits(BoxFromLimits(stopLimits).Box());
        hr = proxy->SelectSpace(couplingBox.spaceId);
    }
    return hr;
}

// Fetches the master state and switches to a filtered one after a jump. The filter is also fed
// before any jump, so its estimate is settled when it is needed.
HRESULT GearInPosMode::ReadMaster(int64_t t) {
    AxisSetpointExtra aux{};
    const MasterReading m = master->ReadMaster(t, 0, aux);
    if (Failed(m.result)) return m.result;
    const TaggedState m0 = masterState;
    masterState = {m.state.velocity, m.state.acceleration, m.state.position, 0};
    const double since = SinceLast(t);
    // A comparison needs an earlier finite reading with a known space and some elapsed time;
    // otherwise the first reading could pass for a jump.
    if (parameters.jumpCheck == 0 && IsMotionStateFinite({m0.velocity, m0.acceleration, m0.position}) &&
        m0.spaceId != kNoSpace && since > 0.0) {
        // A position that changes while both velocities are zero cannot come from motion: 10 to 12
        // at rest is a jump, but not if either reading shows velocity 5. The velocity test does
        // the same with the accelerations.
        const bool positionJump = !IsNearlyEqual(m0.position, masterState.position, kJumpTolerance, kJumpTolerance) &&
                                  WithinZero(m0.velocity) && WithinZero(masterState.velocity);
        const bool velocityJump = !IsNearlyEqual(m0.velocity, masterState.velocity, kJumpTolerance, kJumpTolerance) &&
                                  WithinZero(m0.acceleration) && WithinZero(masterState.acceleration);
        if (positionJump || velocityJump) jumpDetected = true;
    }
    if (!filter.initialised) filter.Reset(m.state);
    const double step = static_cast<double>(parameters.timeStep) / 1e9;
    // Predict covers one time step, so missed cycles are made up here: 0.004 s at a step of 0.001
    // s gives four predictions. Rounding absorbs small clock deviations.
    const double n = step > 0.0 ? std::round(since / step) : 0.0;
    // A stalled clock must not spin here: at most a second of cycles.
    const int64_t steps = n > 0.0 ? static_cast<int64_t>(std::fmin(n, 1e6)) : 0;
    for (int64_t i = 0; i < steps; ++i) filter.Predict();
    // Must run before the next line, because it needs the raw reading and not the filter's own
    // estimate.
    filter.Correct(masterState.position, masterState.velocity);
    // Nothing here clears jumpDetected, so later cycles keep using the estimate. The filter holds
    // position first, while the state starts with velocity.
    if (jumpDetected) masterState = {filter.x(1, 0), filter.x(2, 0), filter.x(0, 0), 0};
    return S_OK_;
}

// Plans a stop from the last setpoint within the stop limits and ends the mode with a single point
// of it, given in space 0. The caller has already completed the command with the generator's
// error.
ModeEvaluation GearInPosMode::FallbackStop(int64_t t) {
    const CaSpaceConversion c = proxy->ConvertToSpace(StateOf(last), 0);
    if (Failed(c.result)) {
        CompleteWith(c.result);
        return ModeEvaluation::Failed(c.result);
    }
    ThreePhaseProfile stop;
    const MotionState1D from{c.state.velocity, c.state.acceleration, c.state.position};
    if (!PlanStopIntoProfile(from, BoxFromLimits(stopLimits).Box(), stop))
        return ModeEvaluation::Failed(kHrModeNoTransition);
    const double tau = SinceLast(t);
    // The end state is the default: if the stop takes 0.002 s and 0.004 s have passed, the profile
    // has no point for that time.
    MotionState1D s = stop.GetEndState();
    double p, v, a, j;
    if (tau < stop.GetEndTime() && stop.EvaluateAtTime(tau, p, v, a, j)) s = {v, a, p};
    last = {s.velocity, s.acceleration, s.position, 0, t};
    lastOffset = 0.0;
    return ModeEvaluation::Ended(last, 0.0);
}

// Replaces c by the transition's point at time t. Once the transition is over, c keeps the value
// the caller passed.
HRESULT GearInPosMode::FollowTransition(int64_t t, MotionState1D& c) {
    const double tau = SinceLast(t);
    if (tau > transition.GetEndTime()) return S_OK_;
    double p, v, a, j;
    if (!transition.EvaluateAtTime(tau, p, v, a, j)) return kHrModeTransitionLost;
    c = {v, a, p};
    MotionState1D clamped = c;
    // The clamp works on a copy, as just its answer matters: if it reports false, the point is
    // discarded and a velocity transition towards it is planned instead.
    if (!ClampStateIntoLimits(couplingBox.Box(), clamped, true)) {
        ThreePhaseProfile vt;
        if (!PlanVelocityTransition(vt.BeginWrite(), MotionOf(last), c, couplingBox.Box(), false))
            return kHrModeNoTransition;
        vt.Commit();
        MotionState1D s;
        if (tau >= vt.GetEndTime()) {
            const MotionState1D e = vt.GetEndState();
            // Past the end the velocity is held. With an end at 0.002 s, position 0.015 and
            // velocity 10, time 0.004 gives 0.015 + 10 * 0.002 = 0.035.
            s = {e.velocity, 0.0, e.position + e.velocity * (tau - vt.GetEndTime())};
        } else {
            vt.EvaluateAtTime(tau, p, v, a, j);
            s = {v, a, p};
        }
        // The velocity profile's position is taken as a distance covered since last, so the start
        // position is added.
        c = {s.velocity, s.acceleration, s.position + last.position};
    }
    return S_OK_;
}

int32_t GearInPosMode::MotionDirection() const {
    const double lp = last.position;
    if (parameters.publishDirection) {
        if (Above(previous.value, lp)) return kCaDirectionForward;
        if (Above(lp, previous.value)) return kCaDirectionBackward;
        if (Above(last.velocity, 0.0)) return kCaDirectionForward;
        if (Above(0.0, last.velocity)) return kCaDirectionBackward;
        return kCaDirectionNone;
    }
    // Without direction publishing, the direction is that of the final approach to the generator's
    // standstill position g, found by comparing g with B, where braking from now would end.
    const double tau = StampDifferenceSeconds(last.time, lastOffset, startTime, startOffset);
    MotionState1D rest{};
    // Written as a negated <= so that a NaN velocity also counts as not at rest.
    if (!generator || !generator->GetStandstill(tau, rest) || !(std::fabs(rest.velocity) <= kRestVelocity))
        return kDirectionUnknown;
    const double g = rest.position;
    ThreePhaseProfile brake;
    if (!PlanVelocityTransition(brake.BeginWrite(), MotionOf(last), {0.0, 0.0, 0.0}, activeBox.Box(), false))
        return kDirectionUnknown;
    brake.Commit();
    const double B = lp + brake.FindStandstill(0.0, -1e306, 1e306).position;
    // From 10 towards g = 6, a braking end at 4 overshoots, so the axis must come back forward; an
    // end at 8 falls short and the way stays backward. The next line mirrors this.
    if (Above(lp, g)) return Above(g, B) ? kCaDirectionForward : kCaDirectionBackward;
    if (Above(g, lp)) return Above(B, g) ? kCaDirectionBackward : kCaDirectionForward;
    return kDirectionUnknown;
}

// Maintains two flags, in sync and coupling. A disturbed cycle reports coupling even if the
// generator is synchronised, and the next undisturbed one restores in sync. Other generator states
// leave both flags as they were.
void GearInPosMode::UpdateSyncOutputs(bool disturbed) {
    if (!outputs) return;
    auto* s = static_cast<CouplingStatus*>(outputs.Get());
    uint8_t* flags = reinterpret_cast<uint8_t*>(&s->RecordData().output);
    const int32_t state = GeneratorState();
    uint8_t inSync = flags[0];
    uint8_t couplingFlag = flags[1];
    if (state == kSyncFinalApproach || state == kSyncUnderLimits || disturbed) {
        couplingFlag = 1;
        inSync = 0;
    } else if (state == kSyncSynchronised) {
        couplingFlag = 0;
        inSync = 1;
    }
    // Returning here limits the notification to real changes, although the method runs in each
    // completed cycle.
    if (inSync == flags[0] && couplingFlag == flags[1]) return;
    flags[0] = inSync;
    flags[1] = couplingFlag;
    if (s->NotifyHook()) s->OnInfoChanged();
}

ModeEvaluation GearInPosMode::ComputeSetpoint(int64_t t) {
    // Saved before last is overwritten below; MotionDirection compares the two.
    previous = {last.position, last.spaceId};
    if (Failed(ReadMaster(t))) {
        CompleteWith(kHrModeMasterLost);
        return ModeEvaluation::Failed(kHrModeMasterLost);
    }
    ApplyGapOverride(signal, settings);

    // Taken before Update and compared with s1 after it, which reveals the cycle in which
    // synchronism begins.
    const bool s0 = GeneratorState() == kSyncSynchronised || GeneratorState() == kSyncUnderLimits;
    const double tau = StampDifferenceSeconds(t, 0.0, startTime, startOffset);
    const double since = SinceLast(t);
    MotionState1D C = MotionOf(last);
    int32_t r = 0;
    generator->Update(r, tau, {masterState.velocity, masterState.acceleration, masterState.position}, MotionOf(last),
                      since);
    if (r >= 0) generator->GetSetpoint(r, tau, C);
    // Catches a failure of Update as well as one of GetSetpoint, since both report through r.
    if (r < 0) {
        CompleteWith(r);
        return FallbackStop(t);
    }

    const bool s1 = GeneratorState() == kSyncSynchronised || GeneratorState() == kSyncUnderLimits;
    // On entry into synchronism the sync limits take over in the generator and in both boxes. The
    // flag makes the proxy receive them in this same cycle.
    if (!s0 && s1) {
        generator->SetOuterLimits(syncBox.Box());
        activeBox = syncBox;
        couplingBox = syncBox;
        limitsChanged = true;
    } else if (!s1 && parameters.publishDirection) {
        // During the approach the active box follows the generator's tracking limits, but the
        // coupling box just widens: a maximum of 100 becomes 120 for a tracking limit of 120 and
        // stays 100 for one of 80.
        activeBox = WithSpace(generator->GetTrackingLimits(), activeBox.spaceId);
        couplingBox.velocityMin = std::fmin(couplingBox.velocityMin, activeBox.velocityMin);
        couplingBox.velocityMax = std::fmax(couplingBox.velocityMax, activeBox.velocityMax);
        couplingBox.accelerationMin = std::fmin(couplingBox.accelerationMin, activeBox.accelerationMin);
        couplingBox.accelerationMax = std::fmax(couplingBox.accelerationMax, activeBox.accelerationMax);
        limitsChanged = true;
    }

    HRESULT hr = proxy->JoinCollisionMember(settings, couplingBox.spaceId);
    if (Failed(hr)) {
        CompleteWith(hr);
        return ModeEvaluation::Failed(hr);
    }
    const int32_t direction = MotionDirection();
    TaggedState candidate{C.velocity, C.acceleration, C.position, couplingBox.spaceId};
    const bool changed =
        proxy->ComputeGuardedSetpoint(StateOf(last), candidate, limitsChanged ? &couplingBox : nullptr, direction);
    // The box has been handed over; cycles without a new change pass null instead.
    limitsChanged = false;
    C = {candidate.velocity, candidate.acceleration, candidate.position};
    if (changed) {
        // The proxy altered the candidate, so a transition is planned to a moving target. The
        // target is moved back to the start of the cycle: position 100 at velocity 50 after 0.002
        // s starts at 99.9 and passes through the candidate at time t.
        MotionState1D W{C.velocity, C.acceleration, C.position - since * C.velocity};
        const LimitBox box = couplingBox.Box();
        ClampStateIntoLimits(box, W, true);
        // Keeps the target velocity strictly inside the box: for limits of -100 and 100 it stays
        // about 1e-12 away from either.
        W.velocity = std::fmin(std::fmax(W.velocity, box.vmin * kVelocityShrink + kVelocityMargin),
                               box.vmax * kVelocityShrink - kVelocityMargin);
        hr = PlanMoveInTargetFrameIntoProfile(MotionOf(last), W, box, transition) ? FollowTransition(t, C)
                                                                                  : kHrModeNotPlanned;
        if (Failed(hr)) {
            CompleteWith(hr);
            return ModeEvaluation::Failed(hr);
        }
    }
    // The handle may be empty, so each use tests it; if set, it keeps the member alive through the
    // guard and the publications.
    const RtSharedPtr<CaMember> member = proxy->LockMember();
    if (member && parameters.publishDirection) {
        if (direction == kCaDirectionForward) PublishMemberState(*member, kPublishForward);
        if (direction == kCaDirectionBackward) PublishMemberState(*member, kPublishBackward);
    }
    const GuardedSetpoint g = GuardSetpoint(*proxy, {C.velocity, C.acceleration, C.position, candidate.spaceId, t}, t);
    // Either intervention, the proxy's or the guard's, counts as a disturbance of the coupling.
    UpdateSyncOutputs(changed || g.limited);
    if (member) {
        bool request;
        {
            // The request is read under one lock and answered under another. The inner scope
            // releases the first before the second is taken, so the two are not nested.
            CaMemberInput& cur = *member->current;
            RtSpinLockGuard hold(cur.lock);
            request = cur.transitionRequest != 0;
        }
        if (request) {
            CaMemberInput& in = *member->input;
            RtSpinLockGuard hold(in.lock);
            in.transitionRequest = 0;
            in.changed = 1;
        }
        if (parameters.publishDirection) PublishMemberState(*member, kPublishBoth);
    }
    TimedAxisState out = g.setpoint;
    // Stored before OutputStage, which may move out into the axis's own space; the next cycle
    // needs the guarded setpoint as it was. The time is t, so elapsed time is counted from this
    // cycle.
    last = {out.velocity, out.acceleration, out.position, out.spaceId, t};
    lastOffset = 0.0;
    hr = OutputStage(*proxy, out);
    if (Failed(hr)) {
        CompleteWith(hr);
        return ModeEvaluation::Failed(hr);
    }
    // A requested finish waits for synchronism; until then the mode keeps running.
    if (finish && GeneratorState() == kSyncSynchronised) return ModeEvaluation::Ended(out, 0.0);
    return ModeEvaluation::Running(out);
}
