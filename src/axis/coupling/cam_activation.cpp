/*
 * Determines when a requested cam operation takes effect and fits the new coupling to the motion
 * at that moment. Poll samples the reference master and looks for a crossing between the previous
 * and the current sample; Trigger then interpolates the time within that step. The two offset
 * methods work at that trigger time, so they need a triggered record. Reference and target are
 * held weakly and may vanish while a record waits, which makes the activation fail. Lists and
 * handles own records through raw pointers, and Take and Release pass that ownership on.
 */
#include "axis/coupling/cam_activation.h"

#include <cmath>
#include <limits>

#include "runtime/module/mc_logger.h"
#include "runtime/services/memory.h"

namespace {
namespace cam_activation_detail {

// Widens both ends of a step, so that a sample landing on the sought position is not missed
// through rounding.
constexpr double kTol = 1e-12;

// A coordinate moved into the table's range, with the number of whole periods taken off.
struct Folded {
    double value;
    double period;
};

// For a range starting at 0 with length 360, 370 gives value 10 in period 1 and -10 gives 350 in
// period -1. The small addend puts a coordinate a rounding error short of the boundary into the
// next period. The length must be positive, which callers check first.
Folded Fold(double x, double lo, double length) {
    const double k = std::floor((x - lo) / length + 1e-12);
    return {x - k * length, k};
}

// The reference table's range, the reference itself locked: 0x9811814e when
// either is missing.
struct ReferenceRange {
    HRESULT result;
    RtSharedPtr<CamCoupling> coupling;
    double lo;
    double hi;
    bool periodic;
};

ReferenceRange LockReferenceRange(const RtWeakPtr<CamCoupling>& reference) {
    // Starts out as a failure and turns to success only when the range has been read. The locked
    // pointer in the result keeps the coupling alive while the caller uses its offset and scaling.
    ReferenceRange r{kHrCamActivationFailed, reference.Lock(), 0, 0, false};
    if (!r.coupling || !r.coupling->Table()) return r;
    if (Failed(r.coupling->Table()->GetMasterRange(&r.lo, &r.hi))) return r;
    r.periodic = r.coupling->Table()->IsPeriodic();
    r.result = S_OK_;
    return r;
}

}  // namespace cam_activation_detail
}  // namespace

// The names end in a space because the log formats put the next word directly after them.
const char* CamActivationName(uint32_t kind) {
    switch (kind) {
        case kCamActivationIn: return "MC_CamIn ";
        case kCamActivationAdd: return "MC_CamAdd ";
        case kCamActivationExchange: return "MC_CamExchange ";
        case kCamActivationScaling: return "MC_CamScaling ";
        case kCamActivationRemove: return "MC_CamRemove ";
        default: return "";
    }
}

// A scaling near zero is refused because the detection divides by the master scaling. The
// automatic mode does not check the offset, since it is computed at activation and overwrites the
// given one.
bool IsValidOffsetScaling(int16_t mode, double offset, double scaling) {
    const bool scalingOk = std::isfinite(scaling) && std::fabs(scaling) > 1e-12;
    if (mode == kCamOffsetAbsolute || mode == kCamOffsetRelative) return std::isfinite(offset) && scalingOk;
    if (mode == kCamOffsetAuto) return scalingOk;
    return true;
}

// Modes that wait for a master need a reference; the immediate mode does not.
bool CheckActivationParameters(int16_t mode, double x, const CamCoupling* r) {
    switch (mode) {
        case kCamImmediate: return true;
        case kCamAtCycleEnd: return r != nullptr;
        case kCamAtCamMasterPosition: {
            if (!std::isfinite(x) || !r || !r->Table()) return false;
            double lo = 0, hi = 0;
            if (Failed(r->Table()->GetMasterRange(&lo, &hi))) lo = hi = 0;
            return std::isfinite(lo) && std::isfinite(hi) && lo <= x + 1e-12 && hi >= x - 1e-12;
        }
        case kCamAtMasterPosition:
        case kCamAtMasterPositionPositive:
        case kCamAtMasterPositionNegative: return std::isfinite(x) && r != nullptr;
        default: return false;
    }
}

// Assumes constant speed within the step. From 358 at 0 ns to 362 at 4,000,000 ns, position 360 is
// reached at 2,000,000 ns. Nearly equal positions return the start time, which avoids dividing by
// almost zero.
int64_t InterpolateTriggerTime(int64_t t0, int64_t t1, double e, double u, double c) {
    if (t1 < t0) return kCamNoTime;
    if (std::fabs(u - e) <= 1e-10) return t0;
    const double seconds = double(t1 - t0) / 1e9 * (c - e) / (u - e);
    return t0 + std::llround(seconds * 1e9);
}

// NaN positions mark that no sample has been taken yet; SampleReference checks for this.
CamActivation::CamActivation(McLogger* log, uint32_t k, const CamScalingData& s, int16_t m, double p,
                             RtSharedPtr<CommandStatus> st, RtWeakPtr<CamCoupling> ref, RtWeakPtr<CamCoupling> tgt,
                             RtSharedPtr<CamCoupling> fresh)
    : previousPosition(std::numeric_limits<double>::quiet_NaN()),
      currentPosition(std::numeric_limits<double>::quiet_NaN()), logger(log), kind(k), scaling(s), mode(m),
      position(p), status(std::move(st)), reference(std::move(ref)), target(std::move(tgt)),
      newCoupling(std::move(fresh)) {}

// Returns the error code even without a logger, so callers can log and return in one statement.
HRESULT CamActivation::LogFailure(const char* format) const {
    if (logger) logger->Log(kLogTypeWarning, format, CamActivationName(kind), uint32_t(kHrCamActivationFailed));
    return kHrCamActivationFailed;
}

void CamActivation::Trigger(int64_t t0, int64_t t1, double e, double u, double c) {
    triggerTime = InterpolateTriggerTime(t0, t1, e, u, c);
    triggered = 1;
}

HRESULT CamActivation::Poll(int64_t time) {
    // Once triggered, later polls change nothing, so the trigger time stays fixed until the record
    // is used.
    if (triggered) return S_OK_;
    if (mode == kCamImmediate) {
        triggerTime = time;
        triggered = 1;
        return S_OK_;
    }
    HRESULT hr = S_OK_;
    // These kinds act on an existing coupling, so losing it ends the wait. The other kinds do not
    // depend on the target here.
    if ((kind == kCamActivationExchange || kind == kCamActivationScaling || kind == kCamActivationRemove) &&
        target.Expired()) {
        hr = LogFailure(kind == kCamActivationScaling
                            ? "%sfailed during activation. Cam table is no longer in use (error ID: 0x%08x)."
                            : "%sfailed during activation. Cam table to be removed is no longer in use (error ID: 0x%08x).");
    } else {
        hr = SampleReference(time);
        if (!Failed(hr)) {
            switch (mode) {
                case kCamAtCycleEnd: hr = DetectCycleEnd(); break;
                case kCamAtCamMasterPosition: hr = DetectCamPosition(); break;
                case kCamAtMasterPosition:
                case kCamAtMasterPositionPositive:
                case kCamAtMasterPositionNegative: hr = DetectMasterPosition(); break;
                default: hr = kHrCamActivationFailed; break;
            }
        }
    }
    // The failure goes to the command's status as well as to the caller.
    if (Failed(hr)) Fail(hr);
    return hr;
}

HRESULT CamActivation::SampleReference(int64_t time) {
    RtSharedPtr<CamCoupling> ref = reference.Lock();
    if (!ref || !ref->Source()) {
        if (kind < kCamActivationIn || kind > kCamActivationRemove) return kHrCamActivationFailed;
        return LogFailure(
            "%sfailed during activation. Cam table on which activation depended is no longer in use (error ID: 0x%08x).");
    }
    const double p = ref->Source()->Current().position;
    // The first sample serves as both ends of the step. Such a step has no length, so it can
    // trigger only where the master already stands on the sought position.
    if (currentTime == kCamNoTime || !std::isfinite(currentPosition)) {
        previousTime = time;
        previousPosition = p;
    } else {
        previousTime = currentTime;
        previousPosition = currentPosition;
    }
    currentTime = time;
    currentPosition = p;
    return S_OK_;
}

// Compares raw master positions, without the coupling's offset, scaling or period.
HRESULT CamActivation::DetectMasterPosition() {
    using cam_activation_detail::kTol;
    const double P = previousPosition, C = currentPosition, c = position;
    const bool forward = P <= c + kTol && C >= c - kTol;
    const bool backward = C <= c + kTol && P >= c - kTol;
    bool hit = false;
    // The directional modes need real movement, so a master resting on the position does not
    // trigger them, whereas the undirected mode accepts it.
    if (mode == kCamAtMasterPositionPositive) hit = forward && C > P;
    else if (mode == kCamAtMasterPositionNegative) hit = backward && C < P;
    else hit = forward || backward;
    if (hit) Trigger(previousTime, currentTime, P, C, c);
    return S_OK_;
}

HRESULT CamActivation::DetectCycleEnd() {
    using namespace cam_activation_detail;
    const ReferenceRange r = LockReferenceRange(reference);
    if (Failed(r.result)) return r.result;
    const double P = previousPosition, C = currentPosition;
    // Undoes the coupling's offset and scaling to get table coordinates: with offset 100 and
    // scaling 2, master position 300 becomes 100.
    double e = (P - r.coupling->masterOffset) / r.coupling->masterScaling;
    double u = (C - r.coupling->masterOffset) / r.coupling->masterScaling;
    const double length = r.hi - r.lo;
    if (r.periodic && length > 0) {
        const Folded fe = Fold(e, r.lo, length), fu = Fold(u, r.lo, length);
        e = fe.value;
        u = fu.value;
        // Restores the distance between the samples after folding. For a range of 0 to 360, a step
        // from 359 to 361 folds to 359 and 1, and the second becomes 361 again, so the end at 360
        // lies halfway.
        if (fe.period != fu.period) u += (fu.period - fe.period) * length;
    }
    // A rising master is tested against the upper end, any other against the lower. Going back
    // from 361 to 359 gives 1 and -1, which passes 0.
    if (C > P) {
        if (e <= r.hi + kTol && u >= r.hi - kTol) Trigger(previousTime, currentTime, e, u, r.hi);
    } else if (u <= r.lo + kTol && e >= r.lo - kTol) {
        Trigger(previousTime, currentTime, e, u, r.lo);
    }
    return S_OK_;
}

HRESULT CamActivation::DetectCamPosition() {
    using namespace cam_activation_detail;
    const ReferenceRange r = LockReferenceRange(reference);
    if (Failed(r.result)) return r.result;
    const double c = position;
    // Written as a negation so that NaN is refused too.
    if (!(c >= r.lo && c <= r.hi)) return kHrCamActivationFailed;
    const double P = previousPosition, C = currentPosition;
    double e = (P - r.coupling->masterOffset) / r.coupling->masterScaling;
    double u = (C - r.coupling->masterOffset) / r.coupling->masterScaling;
    double ke = 0, ku = 0;
    const double length = r.hi - r.lo;
    if (r.periodic && length > 0) {
        const Folded fe = Fold(e, r.lo, length), fu = Fold(u, r.lo, length);
        e = fe.value;
        u = fu.value;
        ke = fe.period;
        ku = fu.period;
    }
    const bool forward = C > P;
    auto test = [&](double first, double second) {
        const bool hit = forward ? (first <= c + kTol && second >= c - kTol)
                                 : (second <= c + kTol && first >= c - kTol);
        if (hit) Trigger(previousTime, currentTime, first, second, c);
    };
    // Both samples lie in the same period, so a single comparison is enough.
    if (ke == ku) {
        test(e, u);
    } else {
        // The step crosses a period boundary, and the position may lie on either side of it. For
        // 350 to 370 in a range of 0 to 360, the first test covers 350 to 370 and finds 355; the
        // second covers -10 to 10 and finds 5.
        const double D = (ku - ke) * length;
        test(e, u + D);
        test(e - D, u);
    }
    return S_OK_;
}

// Absolute offsets are left as given; the relative and automatic modes rewrite the new coupling's
// offset.
HRESULT CamActivation::ApplyMasterOffsetMode() {
    if (!newCoupling) return kHrCamActivationFailed;
    if (scaling.masterOffsetMode == kCamOffsetRelative) {
        // Here the trigger position is the requested one, so it is used directly instead of
        // sampling the master at an interpolated time.
        if (mode == kCamAtMasterPosition) {
            newCoupling->masterOffset += position;
            return S_OK_;
        }
        const MasterSampleResult m = newCoupling->Source()->SampleAt(triggerTime);
        if (Failed(m.result)) return m.result;
        // Makes the offset count from the master's position at the trigger: offset 10 at position
        // 250 becomes 260.
        newCoupling->masterOffset += m.sample.position;
        return S_OK_;
    }
    if (scaling.masterOffsetMode != kCamOffsetAuto) return S_OK_;
    RtSharedPtr<CamCoupling> old = target.Lock();
    if (!old || !old->Table() || !newCoupling->Table()) return kHrCamActivationFailed;
    double c0 = 0, c1 = 0, e0 = 0, e1 = 0;
    if (Failed(old->Table()->GetMasterRange(&c0, &c1)) || Failed(newCoupling->Table()->GetMasterRange(&e0, &e1)))
        return kHrCamActivationFailed;
    const MasterSampleResult oldMaster = old->Source()->SampleAt(triggerTime);
    if (Failed(oldMaster.result)) return oldMaster.result;
    const MasterSampleResult newMaster = newCoupling->Source()->SampleAt(triggerTime);
    if (Failed(newMaster.result)) return newMaster.result;
    const double d = old->MasterCoordinate(oldMaster.sample.position);
    const double m = newMaster.sample.position;
    // Starts the new cam at the same fraction of its range as the old one. Old range 0 to 360 at
    // 90 is a quarter, so a new range of 0 to 100 starts at 25. With scaling 2 and the master at
    // 500 the offset is 450, and (500 - 450) / 2 gives 25 again.
    newCoupling->masterOffset = m - (e0 + (d - c0) / (c1 - c0) * (e1 - e0)) * newCoupling->masterScaling;
    return S_OK_;
}

HRESULT CamActivation::ApplySlaveOffsetMode(double x, bool addOntoExisting) {
    if (!newCoupling) return kHrCamActivationFailed;
    if (scaling.slaveOffsetMode == kCamOffsetRelative) {
        newCoupling->slaveOffset += x;
        return S_OK_;
    }
    if (scaling.slaveOffsetMode != kCamOffsetAuto) return S_OK_;
    const CamEvaluation y = newCoupling->EvaluateAt(triggerTime);
    if (Failed(y.result)) return y.result;
    if (kind == kCamActivationAdd && addOntoExisting) {
        // Cancels the added cam's value at the trigger, so that it does not introduce a jump.
        newCoupling->slaveOffset = -y.state.position;
    } else if (kind == kCamActivationExchange || kind == kCamActivationScaling) {
        RtSharedPtr<CamCoupling> old = target.Lock();
        if (!old) return kHrCamActivationFailed;
        const CamEvaluation y0 = old->EvaluateAt(triggerTime);
        if (Failed(y0.result)) return y0.result;
        // Bridges the gap between the two cams at the trigger: old value 30 and new value 12 give
        // an offset of 18.
        newCoupling->slaveOffset = y0.state.position - y.state.position;
    } else {
        // Makes the new cam begin at x: with x = 20 and a cam value of 5 the offset is 15.
        newCoupling->slaveOffset = x - y.state.position;
    }
    return S_OK_;
}

void CamActivation::Fail(HRESULT result) {
    if (!status) return;
    WriteInSync(status.Get(), 0);
    // Results that are not failures end the command as aborted, the others as an error.
    if (result >= 0) status->SetState(kCommandAborted, 0, 0);
    else status->Complete(result, 0);
}

void CamActivation::Describe(CamActivationInfo& out) const {
    const CamCoupling* described = nullptr;
    // Keeps a locked target alive for as long as the raw pointer to it is read below. A removal is
    // described by its target, the other kinds by their new coupling; a coupling that is gone
    // yields ids of 0.
    RtSharedPtr<CamCoupling> held;
    if (kind == kCamActivationRemove) {
        held = target.Lock();
        described = held.Get();
    } else {
        described = newCoupling.Get();
    }
    out.masterId = described && described->Source() ? described->Source()->MasterId() : 0;
    out.camId = described ? described->CamId() : 0;
    out.kind = kind;
    out.scaling = scaling;
    out.mode = mode;
    RtSharedPtr<CamCoupling> ref = reference.Lock();
    out.referenceCamId = ref ? ref->CamId() : 0;
    out.position = position;
}

CamActivationList::~CamActivationList() {
    // The list owns its records, so whatever was not taken out is freed here.
    for (CamActivation* r : records_) MemDelete(r);
}

void CamActivationList::Append(CamActivation* record) {
    if (record) records_.PushBack(record);
}

void CamActivationList::Erase(uint64_t index) { MemDelete(Take(index)); }

// Hands the record to the caller, who must free it or pass it on. The index is not checked and
// must be below Count().
CamActivation* CamActivationList::Take(uint64_t index) {
    CamActivation* r = records_[index];
    records_.Erase(records_.begin() + index);
    return r;
}

namespace {
namespace cam_activation_detail {

// Visits the immediate records of the pending list, then those of the ready list. A callback
// answering false ends the whole search, not just the current list.
template <class F>
void ForEachImmediate(const CamActivationList& pending, const CamActivationList& ready, F&& f) {
    for (const CamActivationList* list : {&pending, &ready})
        for (uint64_t i = 0; i < list->Count(); ++i)
            if ((*list)[i]->mode == kCamImmediate && !f(*(*list)[i])) return;
}

}  // namespace cam_activation_detail
}  // namespace

RtSharedPtr<CamCoupling> FindPending(const CamActivationList& pending, const CamActivationList& ready,
                                     uint32_t camId) {
    // The first match wins, so a pending record comes before a ready one with the same cam id.
    RtSharedPtr<CamCoupling> found;
    cam_activation_detail::ForEachImmediate(pending, ready, [&](const CamActivation& r) {
        if (r.newCoupling && r.newCoupling->CamId() == camId) {
            found = r.newCoupling;
            return false;
        }
        return true;
    });
    return found;
}

RtSharedPtr<CamCoupling> FindDefaultReference(const CamActivationList& pending, const CamActivationList& ready) {
    RtSharedPtr<CamCoupling> only;
    uint32_t count = 0;
    cam_activation_detail::ForEachImmediate(pending, ready, [&](const CamActivation& r) {
        // Counts records without a new coupling too, so one activation plus one immediate removal
        // makes two and yields no default reference.
        ++count;
        only = r.newCoupling;
        return true;
    });
    return count == 1 ? only : RtSharedPtr<CamCoupling>();
}

CamActivationHandle& CamActivationHandle::operator=(CamActivationHandle&& o) noexcept {
    // Without this check a self-move would free the record it is meant to keep.
    if (&o != this) {
        MemDelete(record_);
        record_ = o.record_;
        o.record_ = nullptr;
    }
    return *this;
}

CamActivationHandle::~CamActivationHandle() { MemDelete(record_); }

// Clears the handle so that its destructor does not free a record the caller now owns.
CamActivation* CamActivationHandle::Release() {
    CamActivation* r = record_;
    record_ = nullptr;
    return r;
}
