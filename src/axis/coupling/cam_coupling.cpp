/*
 * Turns master samples into slave setpoint contributions through cam tables and adds them up. The
 * list's Update brings each coupling's source to the requested time, evaluates the coupling on
 * that sample and stores the sum once all have succeeded. Time must not run backwards, either for
 * the list or for a single coupling. A coupling also carries the status of the command that
 * started it: joining the list sets it active, and leaving the list or being destroyed ends it
 * through Finish.
 */
#include "axis/coupling/cam_coupling.h"

#include <cmath>

#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/util/no_value.h"

namespace {
namespace cam_coupling_detail {

// None and unknown modes ignore the given values: mode 0 with scaling 5 still yields offset 0 and
// scaling 1. AutoOffset keeps the scaling and starts from offset 0.
void ApplyScaling(int16_t mode, double offset, double scaling, double& outOffset, double& outScaling) {
    switch (mode) {
        case kCamOffsetAbsolute:
        case kCamOffsetRelative:
            outOffset = offset;
            outScaling = scaling;
            break;
        case kCamOffsetAuto:
            outOffset = 0;
            outScaling = scaling;
            break;
        default:
            outOffset = 0;
            outScaling = 1.0;
            break;
    }
}

}  // namespace cam_coupling_detail
}  // namespace

bool IsSameObject(IComponentBase* a, IComponentBase* b) { return SameObject(a, b); }

CamCoupling::CamCoupling(RtSharedPtr<CamMasterSource> source, InterfaceRef<ICamTable> table, uint32_t camId,
                         RtSharedPtr<CommandStatus> status, Subscription subscription, CouplingLink link,
                         const CamScalingData& scaling)
    : lastSample(InvalidMasterSample()), source_(std::move(source)), table_(std::move(table)), camId_(camId),
      status_(std::move(status)), subscription_(std::move(subscription)), link_(std::move(link)) {
    cam_coupling_detail::ApplyScaling(scaling.masterOffsetMode, scaling.masterOffset, scaling.masterScaling,
                                      masterOffset, masterScaling);
    cam_coupling_detail::ApplyScaling(scaling.slaveOffsetMode, scaling.slaveOffset, scaling.slaveScaling,
                                      slaveOffset, slaveScaling);
}

// Runs before the members are released, so Finish can still use status_ and source_.
CamCoupling::~CamCoupling() { Finish(S_OK_); }

CamEvaluation CamCoupling::Evaluate(const MasterSample& sample) const {
    if (sample.status != 0) return {kHrCamInvalidSample, {0, 0, 0}, sample.time};
    if (!table_) return {kHrCamInvalidSample, {0, 0, 0}, sample.time};
    // The table works in its own master units. With masterOffset 10 and masterScaling 2, master
    // position 30 reads the table at 10. masterScaling divides here and below, so it must not be
    // zero.
    const double x = (sample.position - masterOffset) / masterScaling;
    double y = 0, dy = 0, ddy = 0;
    const HRESULT hr = table_.Get()->Evaluate(x, &y, &dy, &ddy);
    if (Failed(hr)) return {hr, {0, 0, 0}, sample.time};
    // Chain rule: the table gives derivatives by x, and rate is dx/dt. Master velocity 4 with
    // masterScaling 2 gives rate 2; dy 3 then gives slave velocity 6 before slaveScaling.
    // slaveOffset shifts only the position.
    const double rate = sample.velocity / masterScaling;
    CamSlaveState s;
    s.velocity = dy * rate * slaveScaling;
    s.acceleration = (ddy * rate * rate + dy * (sample.acceleration / masterScaling)) * slaveScaling;
    s.position = y * slaveScaling + slaveOffset;
    return {S_OK_, s, sample.time};
}

CamEvaluation CamCoupling::EvaluateAt(int64_t time) const {
    if (!source_) return {kHrCamInvalidSample, {0, 0, 0}, time};
    const MasterSampleResult m = source_->SampleAt(time);
    if (Failed(m.result)) return {m.result, {0, 0, 0}, time};
    CamEvaluation e = Evaluate(m.sample);
    // Reports the requested time, even where the sample carries another. Nothing is stored in the
    // coupling, so Update's time check is unaffected.
    e.time = time;
    return e;
}

double CamCoupling::MasterCoordinate(double p) const {
    const double x = (p - masterOffset) / masterScaling;
    if (!table_ || !table_.Get()->IsPeriodic()) return x;
    double lo = 0, hi = 0;
    table_.Get()->GetMasterRange(&lo, &hi);
    const double length = hi - lo;
    if (!(length > 0)) return x;
    // Wraps x into one period: for a range of 0 to 360, 725 becomes 5 and -10 becomes 350. The
    // small term counts a value a rounding error below 360 as the start of the next period, so the
    // result can lie just under lo.
    const double k = std::floor((x - lo) / length + 1e-12);
    return x - k * length;
}

void CamCoupling::Finish(HRESULT result) {
    if (!status_) return;
    if (status_->PrimaryState() == kCommandDone) return;
    WriteInSync(status_.Get(), 0);
    WriteMasterHasError(status_.Get(), source_ && source_->MasterHasError() ? 1 : 0);
    if (result >= 0) status_->SetState(kCommandAborted, 0, 0);
    else status_->Complete(result, 0);
}

RtSharedPtr<CamCoupling> MakeCamCoupling(RtSharedPtr<CamMasterSource> source, InterfaceRef<ICamTable> table,
                                         uint32_t camId, RtSharedPtr<CommandStatus> status,
                                         Subscription subscription, CouplingLink link, const CamScalingData& scaling) {
    return MakeSharedInPlace<CamCoupling>(std::move(source), std::move(table), camId, std::move(status),
                                          std::move(subscription), std::move(link), scaling);
}

// The sums hold the no-value marker until an Update with at least one coupling, or ResetSums,
// replaces it.
CamCouplingList::CamCouplingList() : sums_{kNoValueMarker, kNoValueMarker, kNoValueMarker} {}

// An equal time is accepted, an earlier one refused. On failure, couplings already visited keep
// their new values while sums_ and updateTime_ stay as they were.
HRESULT CamCouplingList::Update(int64_t time) {
    if (updateTime_ != kCamNoTime && time < updateTime_) return kHrCamBadParameter;
    for (auto& c : couplings_) {
        if (c->lastTime != kCamNoTime && time < c->lastTime) return kHrCamBadParameter;
        const HRESULT hr = c->Source()->Update(time);
        if (Failed(hr)) return hr;
        c->lastSample = c->Source()->Current();
        const CamEvaluation e = c->Evaluate(c->lastSample);
        if (Failed(e.result)) return e.result;
        c->last = e.state;
        c->lastTime = time;
    }
    // An empty list keeps the last sums, and only its time advances.
    if (!couplings_.Empty()) {
        CamSlaveState s{0, 0, 0};
        for (const auto& c : couplings_) {
            s.velocity += c->last.velocity;
            s.acceleration += c->last.acceleration;
            s.position += c->last.position;
        }
        sums_ = s;
    }
    updateTime_ = time;
    return S_OK_;
}

bool CamCouplingList::Add(RtSharedPtr<CamCoupling> coupling) {
    if (!coupling) return false;
    if (coupling->CamId() != 0 && ContainsCamId(coupling->CamId())) return false;
    // The move below empties the parameter, so the pointer is taken first; the list's ownership
    // keeps it valid.
    CamCoupling* added = coupling.Get();
    couplings_.PushBack(std::move(coupling));
    if (CommandStatus* status = added->Status().Get()) {
        WriteInSync(status, 1);
        WriteMasterHasError(status, added->Source() && added->Source()->MasterHasError() ? 1 : 0);
        status->SetState(kCommandActive, 0, 0);
    }
    return true;
}

bool CamCouplingList::Remove(IComponentBase* table) {
    // IsSameObject treats two nulls as equal, so a null table would otherwise match a coupling
    // that has none.
    if (!table) return false;
    for (uint64_t i = 0; i < couplings_.Count(); ++i) {
        if (!IsSameObject(couplings_[i]->Table(), table)) continue;
        RtSharedPtr<CamCoupling> removed = couplings_[i];
        removed->Finish(S_OK_);
        couplings_.Erase(couplings_.begin() + i);
        return true;
    }
    return false;
}

RtWeakPtr<CamCoupling> CamCouplingList::FindByCamId(uint32_t camId) const {
    if (camId == 0) return {};
    for (const auto& c : couplings_)
        if (c->CamId() == camId) return RtWeakPtr<CamCoupling>(c);
    return {};
}

// Unlike FindByCamId this also matches id 0, so Add tests for 0 before calling it.
bool CamCouplingList::ContainsCamId(uint32_t camId) const {
    for (const auto& c : couplings_)
        if (c->CamId() == camId) return true;
    return false;
}

void CamCouplingList::Clear() {
    // Finished explicitly because another holder may keep a coupling alive past the list. The sums
    // and their time are left unchanged.
    for (auto& c : couplings_) c->Finish(S_OK_);
    couplings_.Clear();
}
