/*
 * Turns the coupling and activation lists of a CamCouplingManager into plain records for a reader.
 * The lists are read at call time through the manager pointer, and no copy is kept between calls.
 * Where an entry is missing, the caller gets an empty record with no-value markers instead of an
 * error code.
 */
#include "axis/coupling/cam_coupling_query.h"

#include "runtime/util/no_value.h"

namespace {
namespace cam_query_detail {

CamCouplingInfo Describe(const CamCoupling& c) {
    CamCouplingInfo info;
    info.masterId = c.Source() ? static_cast<int32_t>(c.Source()->MasterId()) : 0;
    info.camId = static_cast<int32_t>(c.CamId());
    info.masterPosition = c.lastSample.position;
    // Inverts position = coordinate * scaling + offset: position 130 with offset 10 and scaling 2
    // gives (130 - 10) / 2 = 60. The slave side works the same way.
    info.masterCoordinate = (info.masterPosition - c.masterOffset) / c.masterScaling;
    info.masterOffset = c.masterOffset;
    info.masterScaling = c.masterScaling;
    info.slavePosition = c.last.position;
    info.slaveCoordinate = (info.slavePosition - c.slaveOffset) / c.slaveScaling;
    info.slaveOffset = c.slaveOffset;
    info.slaveScaling = c.slaveScaling;
    return info;
}

}  // namespace cam_query_detail
}  // namespace

CamCouplingInfo EmptyCamCouplingInfo() {
    const double n = kNoValueMarker;
    return CamCouplingInfo{0, 0, n, n, n, n, n, n, n, n};
}

CamActivationInfo EmptyCamActivationInfo() {
    CamActivationInfo info{};
    info.scaling = CamScalingData{0, 0.0, 1.0, 0, 0.0, 1.0};
    info.position = kNoValueMarker;
    return info;
}

uint64_t CamCouplingQuery::GetCouplingCount() const {
    return manager_->Couplings().Count();
}

uint64_t CamCouplingQuery::GetActivationCount() const {
    return manager_->Activations().Count();
}

bool CamCouplingQuery::HasCoupling(uint32_t camId) const {
    return camId != 0 && manager_->Couplings().ContainsCamId(camId);
}

CamCouplingInfo CamCouplingQuery::GetCouplingInfo(uint32_t camId) const {
    const RtSharedPtr<CamCoupling> c = manager_->Couplings().FindByCamId(camId).Lock();
    return c ? cam_query_detail::Describe(*c) : EmptyCamCouplingInfo();
}

uint64_t CamCouplingQuery::GetCouplingInfos(CamCouplingInfo* out, uint64_t n) const {
    const CamCouplingList& list = manager_->Couplings();
    const uint64_t count = list.Count();
    // Writes all n slots, so `out` needs room for n records even when fewer couplings exist: with
    // 2 couplings and n = 5, slots 2 to 4 become empty records and 2 is returned.
    for (uint64_t i = 0; i < n; ++i)
        out[i] = i < count && list[i] ? cam_query_detail::Describe(*list[i]) : EmptyCamCouplingInfo();
    return n < count ? n : count;
}

uint64_t CamCouplingQuery::GetActivationInfos(CamActivationInfo* out, uint64_t n) const {
    const CamActivationList& list = manager_->Activations();
    const uint64_t count = list.Count();
    for (uint64_t i = 0; i < n; ++i) {
        if (i < count && list[i]) {
            list[i]->Describe(out[i]);
        } else {
            out[i] = EmptyCamActivationInfo();
        }
    }
    // With 4 activations and n = 3 this gives 3, so a cut-off list shows only by comparison with
    // GetActivationCount().
    return n < count ? n : count;
}

RtSharedPtr<CamCouplingQuery> MakeCamQueryObject(CamCouplingManager* manager) {
    return MakeShared<CamCouplingQuery>(manager);
}
