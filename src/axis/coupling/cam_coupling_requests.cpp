// The manager's side of MC_CamIn, MC_CamAdd and MC_CamExchange: the new
// coupling on its master source, its activation check and the admission.
#include "axis/coupling/cam_coupling_manager.h"
#include "runtime/module/mc_logger.h"

namespace {
namespace cam_requests_detail {

// Joins command name and text into one format string on the stack; the code goes along as the
// argument for its %08x. Both loops stop one short of the buffer size, so an overlong text is cut
// and the terminator still fits.
void LogCamRequest(McLogger* logger, uint32_t kind, const char* text, HRESULT code) {
    if (!logger) return;
    char format[128];
    const char* name = CamActivationName(kind);
    uint32_t n = 0;
    for (const char* p = name; *p && n + 1 < sizeof format; ++p) format[n++] = *p;
    for (const char* p = text; *p && n + 1 < sizeof format; ++p) format[n++] = *p;
    format[n] = 0;
    logger->Log(kLogTypeWarning, format, uint32_t(code));
}

}  // namespace cam_requests_detail
}  // namespace

HRESULT CamCouplingManager::AddCamIn(const CamCouplingRequest& request, CouplingResult&& edge) {
    return AddCoupling(kCamActivationIn, request, std::move(edge));
}

HRESULT CamCouplingManager::AddCamAdd(const CamCouplingRequest& request, CouplingResult&& edge) {
    return AddCoupling(kCamActivationAdd, request, std::move(edge));
}

HRESULT CamCouplingManager::AddCamExchange(const CamCouplingRequest& request, CouplingResult&& edge) {
    return AddCoupling(kCamActivationExchange, request, std::move(edge));
}

// Refuses a bad master, table or scaling, in that order, before anything is built. Then the
// coupling is made, checked by the rules of its kind and admitted.
HRESULT CamCouplingManager::AddCoupling(uint32_t kind, const CamCouplingRequest& request, CouplingResult&& edge) {
    using cam_requests_detail::LogCamRequest;
    // The edge goes into the new coupling or with this frame.
    CouplingResult held = std::move(edge);
    const CamCommandData& data = request.data;
    if (!request.master || request.masterId == 0) {
        LogCamRequest(logger_, kind, " failed. Invalid master axis (error ID: 0x%08x).", kHrNoActiveCoupling);
        return kHrNoActiveCoupling;
    }
    // A served cam table object hands out its table interface under the id.
    ICamTable* table = static_cast<ICamTable*>(data.camTable.object);
    double first = 0, last = 0;
    // Only the success of the range call matters here; the two values are not used further. The
    // null test has to come first.
    if (!table || Failed(table->GetMasterRange(&first, &last))) {
        LogCamRequest(logger_, kind, " failed. Cam table to be added is not valid (error ID: 0x%08x).", kHrCamTableInvalid);
        return kHrCamTableInvalid;
    }
    const CamScalingData& sc = data.scaling;
    if (!IsValidOffsetScaling(sc.masterOffsetMode, sc.masterOffset, sc.masterScaling) ||
        !IsValidOffsetScaling(sc.slaveOffsetMode, sc.slaveOffset, sc.slaveScaling)) {
        LogCamRequest(logger_, kind, " failed. Invalid scaling data (error ID: 0x%08x).", kHrCamScalingInvalid);
        return kHrCamScalingInvalid;
    }
    // A further cam on the same master shares the source and with it the phase shift. Id 0 was
    // refused above, since Find has no entry for it.
    RtSharedPtr<CamMasterSource> source = sources_.Find(request.masterId);
    const bool madeSource = !source;
    if (madeSource) source = MakeCamMasterSource(request.master, request.masterId);
    // Adopt takes over a reference without adding one, so it is added here; otherwise the coupling
    // would later release a reference it never took.
    table->AddRef();
    RtSharedPtr<CamCoupling> coupling =
        MakeCamCoupling(source, InterfaceRef<ICamTable>::Adopt(table), data.camTable.oid, data.status,
                        std::move(held.subscription), std::move(held.link), sc);
    CamCheckResult check{S_OK_, CamActivationHandle()};
    if (kind == kCamActivationIn) {
        check = CheckCamIn(data, std::move(coupling));
    } else if (kind == kCamActivationAdd) {
        check = CheckCamAdd(data, std::move(coupling));
    } else {
        check = CheckCamExchange(data, std::move(coupling));
    }
    // Has to be read before Admit, which consumes the check.
    const bool recorded = !Failed(check.result) && check.record;
    const HRESULT hr = Admit(std::move(check), data.status.Get());
    // A new source is listed only when a record came out of the check. After a refusal it stays
    // out, and a later request for this master makes its own.
    if (recorded && madeSource) sources_.Add(RtWeakPtr<CamMasterSource>(source));
    return hr;
}

// Both are set together because a successful RunCycle replaces the summed output by the list's
// sums; a start state in summed_ alone would be lost there.
void CamCouplingManager::StartFrom(const CamSlaveState& state) {
    summed_ = state;
    summedTime_ = 0;
    couplings_.ResetSums(state, 0);
}
