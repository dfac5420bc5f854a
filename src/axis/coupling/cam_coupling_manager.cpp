/*
 * Runs a slave's cam couplings each cycle: master sources are updated, waiting activation records
 * are polled, due ones change the coupling list, and the list is then evaluated into summed_. A
 * record admitted by Admit waits in activations_, moves to ready_ once triggered and is destroyed
 * after Activate. This order lets a change take effect in the cycle that triggers it. If a stage
 * returns a failure, the cycle stops there and summed_ keeps its previous value.
 */
#include "axis/coupling/cam_coupling_manager.h"

#include <cmath>
#include <limits>

#include "runtime/module/mc_logger.h"
#include "runtime/services/memory.h"

CamCouplingManager::CamCouplingManager(McLogger* logger) : logger_(logger) {}

HRESULT CamCouplingManager::RunCycle(int64_t time) {
    HRESULT hr = sources_.UpdateAll(time);
    if (Failed(hr)) return hr;
    hr = ProcessActivations(time);
    if (Failed(hr)) return hr;
    hr = couplings_.Update(time);
    if (Failed(hr)) return hr;
    summed_ = couplings_.Sums();
    summedTime_ = couplings_.UpdateTime();
    return S_OK_;
}

HRESULT CamCouplingManager::ProcessActivations(int64_t time) {
    uint64_t i = 0;
    // The index stays put when a record leaves the list, because the next one moves into its
    // place.
    while (i < activations_.Count()) {
        CamActivation* r = activations_[i];
        const HRESULT hr = r->Poll(time);
        if (Failed(hr)) {
            activations_.Erase(i);
        } else if (r->triggered) {
            ready_.Append(activations_.Take(i));
        } else {
            ++i;
        }
    }
    // Activations run by trigger time, since Activate may update the couplings to that time and
    // the list refuses to go back. Times 500, 300, 300 run as second, third, first: the strict
    // comparison keeps submission order on a tie.
    while (!ready_.Empty()) {
        uint64_t first = 0;
        for (uint64_t k = 1; k < ready_.Count(); ++k)
            if (ready_[k]->triggerTime < ready_[first]->triggerTime) first = k;
        CamActivation* r = ready_[first];
        const HRESULT hr = Activate(*r);
        // A failed activation ends its own command but does not stop the others or the cycle.
        // MC_CamScaling and MC_CamRemove are done once applied, while for the other kinds Add sets
        // the new coupling's command active.
        if (Failed(hr)) r->Fail(hr);
        else if ((r->kind == kCamActivationScaling || r->kind == kCamActivationRemove) && r->status)
            r->status->SetState(kCommandDone, 0, 0);
        ready_.Erase(first);
    }
    return S_OK_;
}

HRESULT CamCouplingManager::Activate(CamActivation& r) {
    double x = std::numeric_limits<double>::quiet_NaN();
    const bool relativeSlave = r.scaling.slaveOffsetMode == kCamOffsetRelative ||
                               r.scaling.slaveOffsetMode == kCamOffsetAuto;
    // Brings the couplings to the trigger time, so that a relative or automatic slave offset
    // starts from the summed position at that instant. Removal needs the update but not the
    // position.
    if (r.kind == kCamActivationRemove || relativeSlave) {
        if (Failed(couplings_.Update(r.triggerTime))) return kHrCamActivationFailed;
        if (r.kind != kCamActivationRemove) x = couplings_.Sums().position;
    }
    if (!r.triggered) return kHrCamActivationFailed;
    if (r.kind >= kCamActivationIn && r.kind <= kCamActivationScaling) {
        // x is still NaN if it was never read, and a sum that is not finite cannot anchor an
        // offset.
        if (relativeSlave && !std::isfinite(x)) return kHrCamActivationFailed;
        // The master offset is settled first, because the position a coupling yields in Evaluate
        // depends on it.
        HRESULT hr = r.ApplyMasterOffsetMode();
        if (Failed(hr)) return hr;
        hr = r.ApplySlaveOffsetMode(x, r.kind == kCamActivationAdd && !couplings_.Empty());
        if (Failed(hr)) return hr;
    }
    RtSharedPtr<CamCoupling> fresh = std::move(r.newCoupling);
    RtSharedPtr<CamCoupling> target = r.target.Lock();
    // A refused coupling goes back to its record, so the command ends with
    // the failure before the coupling is released.
    auto refuse = [&](const char* format) {
        if (fresh) r.newCoupling = std::move(fresh);
        return r.LogFailure(format);
    };
    static constexpr char kMessageA[] =
        "%sfailed during activation. Cam table to be added is already in use (error ID: 0x%08x).";
    static constexpr char kMessageB[] =
        "%sfailed during activation. Cam table to be removed is no longer in use (error ID: 0x%08x).";
    static constexpr char kMessageC[] =
        "%sfailed during activation. Cam table is no longer in use (error ID: 0x%08x).";
    switch (r.kind) {
        case kCamActivationIn:
            // Clearing first means the duplicate test below sees an empty list, so MC_CamIn can
            // restart a table that was just running.
            couplings_.Clear();
            [[fallthrough]];
        case kCamActivationAdd:
            if (!fresh || (fresh->CamId() != 0 && couplings_.ContainsCamId(fresh->CamId()))) return refuse(kMessageA);
            couplings_.Add(std::move(fresh));
            return S_OK_;
        case kCamActivationExchange:
            if (!fresh || couplings_.ContainsCamId(fresh->CamId())) return refuse(kMessageA);
            // The target may have ended since the check, so it must still be listed. It is removed
            // before the new coupling is added, and a refusal leaves the list unchanged.
            if (target && !couplings_.Empty() && target->CamId() != 0 && couplings_.ContainsCamId(target->CamId())) {
                couplings_.Remove(target->Table());
                couplings_.Add(std::move(fresh));
                return S_OK_;
            }
            return refuse(kMessageB);
        case kCamActivationScaling:
            if (fresh && target && couplings_.ContainsCamId(target->CamId())) {
                // Only the four numbers are copied. The target keeps its source, table and
                // command, which therefore stays active.
                target->masterScaling = fresh->masterScaling;
                target->slaveScaling = fresh->slaveScaling;
                target->masterOffset = fresh->masterOffset;
                target->slaveOffset = fresh->slaveOffset;
                return S_OK_;
            }
            return refuse(kMessageC);
        case kCamActivationRemove:
            if (target && couplings_.Remove(target->Table())) return S_OK_;
            return refuse(kMessageB);
        default:
            if (fresh) r.newCoupling = std::move(fresh);
            return kHrCamActivationFailed;
    }
}

// Ends the commands but leaves records and couplings in their lists. ready_ is not visited because
// ProcessActivations drains it before returning.
void CamCouplingManager::Abort(HRESULT result) {
    for (auto& weak : sources_.Entries()) {
        RtSharedPtr<CamMasterSource> s = weak.Lock();
        if (s && s->PhasingActive()) s->AbortPhasingCommand();
    }
    for (uint64_t i = 0; i < activations_.Count(); ++i) activations_[i]->Fail(result);
    for (uint64_t i = 0; i < couplings_.Count(); ++i) couplings_[i]->Finish(result);
}

HRESULT CamCouplingManager::StartPhasing(const PhasingCommandData& c) {
    RtSharedPtr<CamMasterSource> source = sources_.Find(c.masterId);
    if (!source) {
        if (logger_)
            logger_->Log(kLogTypeWarning,
                         "%s failed. No active coupling between the given master and slave axes (error ID: 0x%08x).",
                         PhasingCommandName(c.kind), uint32_t(kHrNoActiveCoupling));
        return kHrNoActiveCoupling;
    }
    return source->StartPhasing(c.kind, c.phaseShift, c.velocity, c.acceleration, c.deceleration, c.jerk, c.status,
                                c.slot);
}

// An active coupling wins over a pending one with the same id.
RtSharedPtr<CamCoupling> CamCouplingManager::FindCoupling(uint32_t camId) const {
    RtSharedPtr<CamCoupling> live = couplings_.FindByCamId(camId).Lock();
    if (live) return live;
    return FindPending(activations_, ready_, camId);
}

// Ownership passes to activations_ only on success; otherwise the handle destroys its record. A
// successful result with an empty handle is also treated as a failure.
HRESULT CamCouplingManager::Admit(CamCheckResult&& check, CommandStatus* status) {
    if (Failed(check.result) || !check.record) {
        const HRESULT hr = Failed(check.result) ? check.result : kHrCamInvalidSample;
        if (status) status->Complete(hr, 0);
        return hr;
    }
    if (status) status->SetState(kCommandReady, 0, 0);
    activations_.Append(check.record.Release());
    return S_OK_;
}
