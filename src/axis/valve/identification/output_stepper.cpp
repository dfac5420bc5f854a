/*
 * Chooses the next valve output to try and turns accepted measurements into curve points. Next
 * derives an output from the outermost point of a side and keeps it as pending; Add pairs the
 * measured velocity with that pending output and inserts it, which moves the boundary that the
 * following Next starts from. The mirrored stepper delegates measuring to an inner default stepper
 * and fills the opposite side itself. ProvisionalPointHolder works on the same curve table but
 * holds one temporary point, which it removes by id.
 */
#include "axis/valve/identification/output_stepper.h"

#include <cmath>

#include "runtime/services/memory.h"

namespace {
namespace output_stepper_detail {

// Must pass before d - 1 is used as an index into the two sides.
bool IsDirection(uint32_t d) { return d == 1 || d == 2; }

// |a| reaches |b|: at or beyond it within the tolerance.
bool MagnitudeReaches(double a, double b) {
    double x = std::fabs(a), y = std::fabs(b);
    return x >= y || ValveValuesClose(x, y);
}

}  // namespace output_stepper_detail
}  // namespace

bool InsertValvePointWithAdjustment(ValveCurveTable& curve, const MonotonicPointAdjuster& adjuster,
                                    const ValveCurvePair& point, OutputStepAdd* out) {
    ValveCurveInsertByIdResult r = InsertValveCurvePointById(curve, point);
    ValveCurvePair inserted = point;
    // Only this refusal gets a second try; any other error goes straight to reason 3. Refusals
    // report the original point, success the one really inserted.
    if (!r.ok && r.error == kValveCurveLinearNotMonotonic) {
        if (!adjuster.Adjust(point, curve, &inserted)) {
            *out = {false, 4, point};
            return false;
        }
        r = InsertValveCurvePointById(curve, inserted);
    }
    if (!r.ok) {
        *out = {false, 3, point};
        return false;
    }
    *out = {true, 0, inserted};
    return true;
}

bool MonotonicPointAdjuster::Adjust(const ValveCurvePair& point, ValveCurveTable& curve,
                                    ValveCurvePair* adjusted) const {
    const int32_t side = point.linear < 0.0 ? kValveCurveNegative : kValveCurvePositive;
    const ValveCurvePoint last = GetValveCurveBoundary(curve, side);
    if (!output_stepper_detail::MagnitudeReaches(point.linear, last.linear)) return false;
    // The key stays as it is and only the velocity is moved. With the last point at (0.2, 0.5) and
    // a step of 1e-6, the point (0.15, 0.55) becomes (0.200001, 0.55); on the negative side the
    // value is pushed below the last one instead.
    double value = point.nonlinear;
    if (side == kValveCurvePositive) {
        value = std::fmax(last.nonlinear + step, value);
    } else {
        value = std::fmin(last.nonlinear - step, value);
    }
    *adjusted = {value, point.linear};
    return true;
}

DefaultOutputStepper::DefaultOutputStepper(McLogger* logger, ValveCurveTable* curve,
                                           const MonotonicPointAdjuster* adjuster, double stepsize)
    : logger_(logger), curve_(curve), adjuster_(adjuster), stepsize_(stepsize) {}

bool DefaultOutputStepper::SideReachedEnd(uint32_t d) const {
    const ValveCurvePoint last = GetValveCurveBoundary(*curve_, d == 1 ? kValveCurvePositive : kValveCurveNegative);
    return d == 1 ? last.linear >= 1.0 : last.linear <= -1.0;
}

OutputStepNext DefaultOutputStepper::Next(uint32_t d) {
    if (!output_stepper_detail::IsDirection(d)) return {false, 0, 0.0, d, 0};
    Side& side = sides_[d - 1];
    // Exhaustion is final for a side: attempts is reset only further down, and this return comes
    // first.
    if (side.attempts > 2) return {false, 2, 0.0, d, 0};
    if (side.complete || SideReachedEnd(d)) return {false, 1, 0.0, d, 0};
    const ValveCurvePoint last = GetValveCurveBoundary(*curve_, d == 1 ? kValveCurvePositive : kValveCurveNegative);
    const double output = d == 1 ? std::fmin(last.linear + stepsize_, 1.0) : std::fmax(last.linear - stepsize_, -1.0);
    // An unchanged output means no point was accepted since the last call, as the boundary did not
    // move; equal inputs give the same double, so exact comparison works. With the boundary at 0.5
    // and a step of 0.1, 0.6 is offered as attempts 1, 2 and 3, and the fourth call is refused
    // with reason 2.
    if (!side.pendingSet || side.pending != output) {
        side.attempts = 0;
    } else {
        ++side.attempts;
        if (side.attempts >= 3) return {false, 2, 0.0, d, 0};
    }
    side.pending = output;
    side.pendingSet = true;
    ++runCounter_;
    pointPending_ = true;
    return {true, 0, output, d, static_cast<uint16_t>(side.attempts + 1)};
}

OutputStepAdd DefaultOutputStepper::Add(uint32_t d, const ValveMeasurementResult& m) {
    const ValveCurvePair none{0.0, 0.0};
    if (!output_stepper_detail::IsDirection(d)) return {false, 0, none};
    const Side& side = sides_[d - 1];
    if (!pointPending_ || !side.pendingSet) return {false, 1, none};
    // A stretch cut short before 1 s only counts as a run's first measurement.
    if (!m.met || !(m.code == 2 || runCounter_ < 2)) return {false, 2, none};
    OutputStepAdd out;
    if (!InsertValvePointWithAdjustment(*curve_, *adjuster_, {m.averageVelocity, side.pending}, &out))
        return out;
    // Cleared only after a successful insertion. A rejected measurement leaves the output pending,
    // so Add may be called again without another Next, while an accepted one cannot be added
    // twice.
    pointPending_ = false;
    return out;
}

OutputStepComplete DefaultOutputStepper::Complete(uint32_t d) {
    if (!output_stepper_detail::IsDirection(d)) return {false, false};
    const Side& side = sides_[d - 1];
    // attempts is 2 as soon as the third attempt has been handed out, so completion is reported
    // from then on, before Next itself refuses.
    if (side.attempts >= 2 || side.complete) return {true, true};
    return {SideReachedEnd(d), true};
}

void DefaultOutputStepper::MarkComplete(uint32_t d) { sides_[d == 1 ? 0 : 1].complete = true; }

MirroredOutputStepper::MirroredOutputStepper(McLogger* logger, ValveCurveTable* curve,
                                             const MonotonicPointAdjuster* adjuster, double stepsize,
                                             uint32_t ownDirection, bool linear, double referenceVelocity)
    : inner_(logger, curve, adjuster, stepsize),
      curve_(curve),
      own_(ownDirection),
      linear_(linear),
      factor_(referenceVelocity) {}

OutputStepNext MirroredOutputStepper::Next(uint32_t d) {
    if (!output_stepper_detail::IsDirection(d)) return {false, 0, 0.0, d, 0};
    // The derived side is reported as complete, so a caller finds nothing to measure there.
    if (d != own_) return {false, 1, 0.0, d, 0};
    return inner_.Next(own_);
}

OutputStepAdd MirroredOutputStepper::Add(uint32_t d, const ValveMeasurementResult& m) {
    if (d != own_) return {false, 0, {0.0, 0.0}};
    OutputStepAdd out = inner_.Add(own_, m);
    if (!out.ok) return out;
    const double key = -out.point.linear;
    // For a measured point (-0.3, -0.4) the key is 0.4: a copy gives (0.3, 0.4), and the linear
    // form with a reference velocity of 2.0 gives (0.8, 0.4).
    const ValveCurvePair counterpart{linear_ ? key * factor_ : -out.point.nonlinear, key};
    if (!InsertValveCurvePointById(*curve_, counterpart).ok) return {false, 3, out.point};
    return out;
}

OutputStepComplete MirroredOutputStepper::Complete(uint32_t) { return inner_.Complete(own_); }

OutputStepper* MakeOutputStepper(uint16_t option, McLogger* logger, ValveCurveTable* curve,
                                 const MonotonicPointAdjuster* adjuster, double stepsize, double referenceVelocity) {
    switch (option) {
        case kValveOptionDefault:
            return MemNew<DefaultOutputStepper>(logger, curve, adjuster, stepsize);
        // The option names the side that is filled in, so the measured direction is the opposite
        // one: 2 here, 1 for the negative target.
        case kValveOptionCopyToPositive:
            return MemNew<MirroredOutputStepper>(logger, curve, adjuster, stepsize, 2u, false, referenceVelocity);
        case kValveOptionCopyToNegative:
            return MemNew<MirroredOutputStepper>(logger, curve, adjuster, stepsize, 1u, false, referenceVelocity);
        case kValveOptionLinearPositive:
            return MemNew<MirroredOutputStepper>(logger, curve, adjuster, stepsize, 2u, true, referenceVelocity);
        case kValveOptionLinearNegative:
            return MemNew<MirroredOutputStepper>(logger, curve, adjuster, stepsize, 1u, true, referenceVelocity);
        default:
            return nullptr;
    }
}

void FreeOutputStepper(OutputStepper* stepper) { MemDelete(stepper); }

bool ProvisionalPointHolder::Insert(const ValveCurvePair& point, bool retry, uint32_t* reason) {
    if (held_) {
        *reason = 0;
        return false;
    }
    if (std::fabs(point.linear) <= 1e-6) {
        *reason = 1;
        return false;
    }
    const bool positive = point.linear > 0.0;
    ValveCurveSideData& side = positive ? curve_->positive : curve_->negative;
    bool beyond = true;
    {
        RtSpinLockGuard guard(side.lock);
        if (side.count > 0) {
            // The last entry is taken as the outermost one; an empty side skips this test and
            // accepts the point as beyond.
            const double last = side.entries[side.count - 1].linear;
            const double gap = positive ? point.linear - last : last - point.linear;
            // gap is positive when the point lies further out, on either side. With the last key
            // at 0.5, 0.5000004 is too close (4e-7 against about 5e-7), while 0.500001 passes.
            beyond = gap > 1e-12 && gap > 5e-7 * std::fabs(point.linear + last);
        }
    }
    if (!beyond) {
        *reason = 1;
        return false;
    }
    const ValveCurveInsertByIdResult r = InsertValveCurvePointById(*curve_, point);
    if (r.ok) {
        id_ = r.id;
        held_ = true;
        return true;
    }
    ValveCurvePair adjusted;
    // retry limits the recursion to one adjusted attempt. Adjust keeps the key, so the second pass
    // meets the same distance test with only the velocity changed.
    if (r.error == kValveCurveLinearNotMonotonic && !retry && adjuster_->Adjust(point, *curve_, &adjusted))
        return Insert(adjusted, true, reason);
    *reason = 2;
    return false;
}

void ProvisionalPointHolder::Remove() {
    // Makes a call without a held point harmless, so id_ is used only while it belongs to an
    // inserted point.
    if (!held_) return;
    RemoveValveCurvePointById(*curve_, id_);
    held_ = false;
}
