#include "planar/environment/component/environment_data.h"

#include <cstring>

namespace {

template <class T>
int32_t PutRecords(uint32_t& length, void* buffer, const RtVector<T>& records) {
    const uint64_t need = records.Count() * sizeof(T);
    if (need > UINT32_MAX) return int32_t(0x98110705u);
    if (length < need || (need > 0 && !buffer)) {
        length = uint32_t(need);
        return int32_t(0x98110705u);
    }
    if (need > 0) std::memcpy(buffer, records.Data(), size_t(need));
    length = uint32_t(need);
    return 0;
}

}  // namespace

PlanarEnvironmentData::PlanarEnvironmentData(RtSharedPtr<IPartEnvironment> model, McLogger* logger)
    : manager_(MakeSharedInPlace<NeighborSystemManager>(static_cast<RtSharedPtr<IPartEnvironment>&&>(model), logger)) {
    InitializeSpinLock(lock_);
    stators_.Reserve(10);
}

int32_t PlanarEnvironmentData::GetParameter(uint32_t id, uint32_t& length, void* buffer) {
    RtSpinLockGuard guard(lock_);
    if (id == kParamMoverRecords) return PutRecords(length, buffer, movers_);
    if (id == kParamStatorRecords) return PutRecords(length, buffer, stators_);
    return int32_t(0x98110703u);
}

int32_t PlanarEnvironmentData::IsNeighborSystemReady(const NuxAddress& address, uint8_t& out) {
    out = 0;
    RtSharedPtr<NeighborSystem> s = manager_->Find(address);
    if (!s) return kHrNeighborAddressUnknown;
    out = s->IsInitialized() ? 1 : 0;
    return 0;
}
