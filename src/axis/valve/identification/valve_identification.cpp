/*
 * Runs a valve characterisation cycle by cycle: Step plans an output, lets the axis settle at the
 * resulting velocity, averages the motion and hands accepted points to the stepper. The stages of
 * one call depend on their order, since later ones read what earlier ones left in measurement_,
 * resultHeld_, startPending_ and the two timers. A run keeps its direction until a point is
 * planned from rest again, when the position chooses a new one. Failures and aborts meet in
 * error_: once it is negative, Step reports only stopping or error steps.
 */
#include "axis/valve/identification/valve_identification.h"

#include <cmath>

#include "runtime/util/no_value.h"
#include "runtime/util/time_units.h"

namespace {
namespace valve_identification_detail {

constexpr uint32_t kVerbose = 0;
constexpr uint32_t kInfo = 1;
constexpr uint32_t kWarning = 2;

}  // namespace valve_identification_detail
}  // namespace

ValveIdentification::ValveIdentification(const ValveIdentificationSetup& setup, const ValveIdentificationParts& parts,
                                         bool startWithRecoveryWait)
    : setup_(setup),
      parts_(parts),
      provisional_(parts.curve, parts.adjuster),
      settlingTime_(DurationSecondsToNs(setup.settlingTime)),
      recoveryTime_(DurationSecondsToNs(setup.recoveryTime)) {
    // Room for the fullest curve, so a flattening in a cycle never allocates.
    flattened_.Reserve(2 * kValveCurveSideCapacity + 1);
    // Only duration and active are set while start stays kValveNoTime, so the wait is counted from
    // the first Step and not from construction.
    if (startWithRecoveryWait && recoveryTime_ != 0) {
        recovery_.duration = recoveryTime_;
        recovery_.active = true;
    }
}

// Points the axis towards the farther limit. With limits -100 and 300 the middle is 400 * 0.5 -
// 100 = 100, so position 99 gives 1 (positive) and 100 already gives 2 (negative).
uint32_t ValveIdentification::DirectionFrom(double position) const {
    const double middle = (setup_.positionLimitPositive - setup_.positionLimitNegative) * 0.5 + setup_.positionLimitNegative;
    return middle <= position ? 2u : 1u;
}

// Asked again at each use and not kept, because a MarkComplete during the same Step can change the
// answer.
bool ValveIdentification::BothSidesComplete() {
    return parts_.stepper->Complete(2).complete && parts_.stepper->Complete(1).complete;
}

void ValveIdentification::BeginRun(double position) {
    parts_.stepper->ResetRunCounter();
    direction_ = DirectionFrom(position);
    if (parts_.sink) parts_.sink->NewRun(direction_);
}

// The target returned by the generator shows whether the stop took effect: anything beyond 1e-12
// sets stopFailed_, and Step then reports kStepError without waiting for a standstill.
void ValveIdentification::Fail() {
    // A changed guarded setting stays the reason even when stopping fails.
    if (error_ != kHrValveParameterChanged) error_ = kHrValveCharacterizationFailed;
    const double applied = parts_.generator->SetTarget(0.0, true);
    if (std::fabs(applied) > 1e-12) stopFailed_ = true;
}

// Motion is not touched here: CanPause admits only the two waiting steps, and paused_ then keeps
// Step from planning the next point.
bool ValveIdentification::Pause() {
    if (!CanPause()) return false;
    if (parts_.logger) parts_.logger->Log(valve_identification_detail::kInfo, "MC_ValveCharacterization: Pausing characterization.");
    paused_ = true;
    return true;
}

bool ValveIdentification::Continue() {
    if (!paused_) return false;
    if (parts_.logger)
        parts_.logger->Log(valve_identification_detail::kInfo, "MC_ValveCharacterization: Continuing characterization.");
    paused_ = false;
    return true;
}

// Leaves step_ alone; the next Step sees the negative error_ and handles the stop. A second abort,
// or one after the job has ended, changes nothing. An unlisted reason code still aborts, with the
// general failure code and no log line.
void ValveIdentification::Abort(AbortReason reason) {
    if (aborted_ || step_ == kStepDone || step_ == kStepError) return;
    const char* text = nullptr;
    int32_t code = kHrValveCharacterizationFailed;
    if (!reason.present) {
        text = "MC_ValveCharacterization: Aborting characterization.";
    } else if (reason.code == 1) {
        text = "MC_ValveCharacterization: Aborting characterization (reason: unexpected actpoint).";
    } else if (reason.code == 2) {
        text = "MC_ValveCharacterization: Aborting characterization (reason: unexpected change of a KyCom parameter).";
        code = kHrValveParameterChanged;
    } else if (reason.code == 3) {
        text = "MC_ValveCharacterization: Aborting characterization (reason: client error).";
    }
    if (text && parts_.logger) parts_.logger->Log(valve_identification_detail::kInfo, "%s", text);
    error_ = code;
    const double applied = parts_.generator->SetTarget(0.0, false);
    if (std::fabs(applied) > 1e-12) stopFailed_ = true;
    aborted_ = true;
}

bool ValveIdentification::StopMeasurement(double position, const ValveMeasurementResult& m) {
    const OutputStepAdd added = parts_.stepper->Add(direction_, m);
    if (!added.ok) {
        if (parts_.logger)
            parts_.logger->Log(valve_identification_detail::kVerbose,
                               "MC_ValveCharacterization: Discard measurement (position: %.3f, target velocity: %.3f, "
                               "measurement in current cylinder run: %hu).",
                               position, currentTarget_, parts_.stepper->RunCounter());
        // Reason 2 drops the point without failing the job; after any other refusal the callers
        // call Fail. Leaving here also means a refused point never marks its direction complete.
        return added.reason == 2;
    }
    const double limit =
        std::fabs(direction_ == 1 ? setup_.actualVelocityLimitPositive : setup_.actualVelocityLimitNegative);
    const double speed = std::fabs(m.averageVelocity);
    // Magnitudes are compared because direction 2 moves with negative velocity: an average of -250
    // against a limit of 250 completes it. The tolerance accepts an average that is a rounding
    // error below the limit.
    if (speed >= limit - 1e-12 || ValveValuesClose(speed, limit)) parts_.stepper->MarkComplete(direction_);
    if (parts_.logger)
        parts_.logger->Log(valve_identification_detail::kVerbose,
                           "MC_ValveCharacterization: Stop measurement (position: %.3f, target velocity: %.3f, average "
                           "velocity: %.3f).",
                           position, currentTarget_, m.averageVelocity);
    if (parts_.sink) parts_.sink->MeasurementAccepted();
    return true;
}

// Clearing resultHeld_ marks lastResult_ as stale, so the next measurement cannot be stopped or
// braked on its predecessor's average.
void ValveIdentification::FinishMeasurement() {
    measurement_ = nullptr;
    resultHeld_ = false;
    if (parts_.sink) parts_.sink->MeasurementFinished();
}

// A missing guard skips the copy and a refused copy is only logged; neither touches error_, so the
// identification goes on.
void ValveIdentification::CopyCurveToObject() {
    CollectValveCurvePoints(*parts_.curve, flattened_);
    ValveLinearizationGuard* guard = parts_.guards ? parts_.guards->Linearization() : nullptr;
    if (guard) {
        const ValveGuardCopyResult r = guard->CopyData(flattened_.Data(), static_cast<uint32_t>(flattened_.Count()));
        if (!r.ok && parts_.logger)
            parts_.logger->Log(valve_identification_detail::kWarning, "%s (error: %s)",
                               "ValveIdentification: Cannot copy identified data to KyCom Valve Characteristic Curve "
                               "object",
                               ValveCopyRefusalText(r.reason));
    }
    if (parts_.sink) parts_.sink->CurveCopied();
}

CharacterizationStepResult ValveIdentification::Step(int64_t t, const ValveActualState& st) {
    CharacterizationMotionGenerator& gen = *parts_.generator;
    OutputStepper& stepper = *parts_.stepper;
    const double refV = setup_.referenceVelocity;

    // 1. Plan the next point.
    bool planned = false;
    OutputStepNext plan{false, 0, 0.0, 0, 0};
    const bool waiting = paused_ || (recovery_.active && (recovery_.start == kValveNoTime ||
                                                          t - recovery_.start < recovery_.duration));
    if (!waiting) {
        const bool atRest = gen.TargetVelocity() == 0.0 && gen.AtStandstill();
        bool proceed = true;
        // A point is planned in two situations only: from rest, which begins a new run, or right
        // after a completed measurement, when a moving axis continues its run with the next
        // output. Otherwise the axis is still on its way and the old plan stands.
        if (!measurementJustStopped_) {
            if (atRest) {
                BeginRun(st.position);
            } else {
                proceed = false;
            }
        } else if (atRest) {
            BeginRun(st.position);
        }
        if (proceed) {
            measurementJustStopped_ = false;
            plan = stepper.Next(direction_);
            // An output whose velocity the limit set refuses ends this direction; reason 1 then
            // selects the idle branch of stage 3.
            if (plan.ok && !IsStateAllowedByLimitSet(setup_.limits, plan.output * refV, 0.0)) {
                stepper.MarkComplete(direction_);
                plan.ok = false;
                plan.reason = 1;
            }
            startPending_ = plan.ok;
            nextPoint_ = plan;
            planned = true;
        }
    }

    // 2. Brake in time with the running measurement's point in the curve.
    if (measurement_ && resultHeld_ && lastResult_.met) {
        uint32_t reason = 0;
        // The running average is not yet in the curve, so it is inserted for this one query. It
        // must be out again before StopMeasurement, which adds the same average through the
        // stepper.
        const bool inserted =
            provisional_.Insert({lastResult_.averageVelocity, gen.CurrentState().velocity / refV}, false, &reason);
        const BrakeDecision d = gen.MustBrakeNow(t, st);
        if (inserted) provisional_.Remove();
        if (d.valid && d.brake) {
            if (!StopMeasurement(st.position, lastResult_)) {
                Fail();
            } else {
                FinishMeasurement();
            }
        }
    }

    // 3. Apply the planned output.
    if (planned) {
        bool idle = !plan.ok && (plan.reason == 1 || plan.reason == 2);
        if (plan.ok) {
            const double target = refV * plan.output;
            if (IsStateAllowedByLimitSet(setup_.limits, target, 0.0)) {
                currentTarget_ = target;
                currentTargetSet_ = true;
                gen.SetTarget(target, true);
            } else {
                idle = true;
            }
        }
        if (idle) {
            if (BothSidesComplete()) {
                gen.SetTarget(0.0, true);
            } else {
                const ValveCurvePoint last =
                    GetValveCurveBoundary(*parts_.curve, direction_ == 1 ? kValveCurvePositive : kValveCurveNegative);
                // At least 0.3 of the reference is used, so a curve boundary near zero does not
                // leave the axis crawling. With a reference of 400, a boundary of 0.5 gives 200 in
                // direction 1, and one of -0.1 gives -120 in direction 2.
                const double v = (direction_ == 1 ? 1.0 : -1.0) * std::fmax(std::fabs(last.linear), 0.3) * refV;
                gen.SetTarget(v, true);
                if (parts_.logger)
                    parts_.logger->Log(valve_identification_detail::kVerbose,
                                       "MC_ValveCharacterization: Idle move to position limit (velocity: %.3f)", v);
            }
        }
    }

    // 4. The setpoint; the settling wait follows each reached velocity.
    CharacterizationSetpoint sp{0.0, 0.0, 0.0, kValveNoTime, 0, 0};
    const bool haveSetpoint = gen.Setpoint(t, st, &sp);
    if (!haveSetpoint) {
        Fail();
    } else if (settlingTime_ != 0) {
        // Armed at 1.000 s with a settling time of 0.05 s, the wait ends in the first cycle at or
        // after 1.050 s. A change of motion code cancels it early.
        if (settling_.active) {
            if (settling_.start == kValveNoTime) settling_.start = t;
            settling_.last = t;
            if (t - settling_.start >= settling_.duration) settling_.active = false;
        }
        if (sp.code != sp.previousCode) {
            settling_.active = false;
            if (sp.code == kMotionConstantVelocity) settling_.Arm(settlingTime_, t);
        }
    }

    // 5. Start or stop a measurement.
    bool resultTaken = false;
    if (haveSetpoint && sp.code == kMotionConstantVelocity && !settling_.active) {
        // A successful plan sets startPending_ and it is cleared here, so one planned output
        // starts one measurement. After a failed plan it is false, and the idle move goes
        // unmeasured.
        if (startPending_ && !measurement_) {
            slot_ = parts_.measurements->Create(st);
            measurement_ = &slot_;
            {
                if (parts_.logger)
                    parts_.logger->Log(valve_identification_detail::kVerbose,
                                       "MC_ValveCharacterization: Start measurement (position: %.3f, target velocity: "
                                       "%.3f, spool pos: %.3f, attempt: %hu/%hu)",
                                       st.position, gen.TargetVelocity(),
                                       nextPoint_.ok ? nextPoint_.output : kInvalidMarker, nextPoint_.attempt,
                                       static_cast<uint16_t>(3));
                startPending_ = false;
                nextPoint_ = {false, 0, 0.0, 0, 0};
                if (parts_.sink) parts_.sink->MeasurementStarted();
            }
        }
    } else if (measurement_) {
        // The constant velocity ended while a measurement was running. What it has is offered to
        // the stepper; without a held result there is nothing to judge, and that is no failure.
        const bool accepted = resultHeld_ ? StopMeasurement(st.position, lastResult_) : true;
        FinishMeasurement();
        if (!accepted) Fail();
    }
    if (measurement_) {
        ValveMeasurementResult r{};
        if (!measurement_->Update(st, &r)) {
            Fail();
        } else {
            lastResult_ = r;
            resultHeld_ = true;
            resultTaken = true;
        }
    }

    // 6. The step number.
    const uint32_t previous = step_;
    const uint32_t requested = haveSetpoint ? sp.code : previous;
    if (recoveryTime_ != 0) {
        if (recovery_.active) {
            if (recovery_.start == kValveNoTime) recovery_.start = t;
            // This also advances during a pause, so paused time counts towards the wait: a 2 s
            // wait paused for 5 s ends in the first cycle after Continue.
            recovery_.last = t;
        }
        if (gen.AtStandstill() && gen.TargetVelocity() == 0.0 && !BothSidesComplete() && !recovery_.active &&
            !paused_)
            recovery_.Arm(recoveryTime_, t);
        // A pause holds the wait until it is continued.
        if (recovery_.active && !paused_ && recovery_.last - recovery_.start >= recovery_.duration)
            recovery_.active = false;
    } else {
        recovery_.active = false;
    }
    // The order ranks the reasons: an error outranks the waits, and the waits outrank kStepDone.
    // Codes without a case here pass through as step numbers, so the generator's codes and
    // CharacterizationStep have to agree.
    uint32_t s;
    if (error_ < 0) {
        s = (!gen.AtStandstill() && !stopFailed_) ? kStepStopOnError : kStepError;
    } else if (settling_.active) {
        s = kStepWaitAfterDynamicsChange;
    } else if (recovery_.active) {
        s = kStepWaitAfterStop;
    } else if (gen.AtStandstill() && BothSidesComplete()) {
        s = kStepDone;
    } else if (requested == kMotionConstantVelocity) {
        s = measurement_ ? kStepMeasure : kStepMoveToPositionLimit;
    } else {
        s = requested;
    }
    if (s != previous && parts_.logger)
        parts_.logger->Log(valve_identification_detail::kVerbose, "MC_ValveCharacterization:   New step: %d",
                           static_cast<int>(s));

    // 7. Entering a stop brakes with the curve identified so far.
    if ((s == kStepStop || s == kStepDone) && previous != s) CopyCurveToObject();
    ValveLinearizationGuard* linearization = parts_.guards ? parts_.guards->Linearization() : nullptr;
    if (s == kStepStop && previous != kStepStop) {
        if (linearization) linearization->Enable();
        if (parts_.sink) parts_.sink->LinearizationEnabled();
    } else if (previous == kStepStop && s != kStepStop) {
        if (linearization) linearization->Disable();
        if (parts_.sink) parts_.sink->LinearizationDisabled();
    }

    // 8. A complete measurement ends.
    if (measurement_ && measurement_->Complete()) {
        if (resultTaken && StopMeasurement(st.position, lastResult_)) {
            FinishMeasurement();
            measurementJustStopped_ = true;
        } else {
            Fail();
        }
    }

    // 9. The result.
    step_ = s;
    CharacterizationStepResult out{};
    out.velocity = sp.velocity;
    out.acceleration = sp.acceleration;
    out.position = sp.position;
    out.time = haveSetpoint ? sp.time : kValveNoTime;
    // With this strategy the output is held at zero motion for the whole wait and also in the
    // cycle that leaves it.
    if (gen.StopStrategyKind() == 1 && (s == kStepWaitAfterStop || previous == kStepWaitAfterStop)) {
        out.velocity = 0.0;
        out.acceleration = 0.0;
    }
    out.success = error_ >= 0;
    out.errorCode = error_;
    out.finished = (s == kStepDone || s == kStepError) ? 1u : 0u;
    if (BothSidesComplete()) {
        out.directionValid = false;
        out.direction = 0;
    } else {
        out.directionValid = true;
        // While waiting, direction_ still belongs to the last run, so the direction of the coming
        // run is worked out from the position.
        out.direction = (s == kStepWait || s == kStepWaitAfterStop) ? DirectionFrom(st.position) : direction_;
    }
    return out;
}
