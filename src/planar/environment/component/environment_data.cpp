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

void PlanarEnvironmentData::SetOptionalList(const EnvironmentEntryList& list) {
    if (!optionalList_.Engaged()) optionalList_.Emplace();
    EnvironmentEntryList& mine = optionalList_.Value();
    const uint64_t kept = mine.Count() < list.Count() ? mine.Count() : list.Count();
    for (uint64_t i = 0; i < kept; ++i) mine[i] = list[i];
    mine.Truncate(kept);
    for (uint64_t i = kept; i < list.Count(); ++i) mine.PushBack(list[i]);
}

int32_t PlanarEnvironmentData::GetParameter(uint32_t id, uint32_t& length, void* buffer) {
    RtSpinLockGuard guard(lock_);
    if (id == kParamMoverRecords) return PutMoverRecords(length, buffer);
    if (id == kParamStatorRecords) return PutRecords(length, buffer, stators_);
    return int32_t(0x98110703u);
}

int32_t PlanarEnvironmentData::PutMoverRecords(uint32_t& length, void* buffer) {
    RtSpinLockGuard guard(manager_->MoverLock());
    const RtVector<RtSharedPtr<IEnvironmentMover>>& movers = manager_->Movers();
    const uint64_t need = movers.Count() * sizeof(MoverRecord);
    if (need > UINT32_MAX) return int32_t(0x98110705u);
    if (length < need || (need > 0 && !buffer)) {
        length = uint32_t(need);
        return int32_t(0x98110705u);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (const RtSharedPtr<IEnvironmentMover>& m : movers) {
        const EnvironmentMoverStatus s = m->Status();
        // Tools know one code for both track-following modes.
        const MoverRecord r{s.ownerId == -1 ? 0u : uint32_t(s.ownerId), s.state,
                            uint16_t(s.motionMode == 108 ? 107 : s.motionMode), uint8_t(s.moving ? 1 : 0),
                            s.standby, 0};
        std::memcpy(out, &r, sizeof r);
        out += sizeof r;
    }
    length = uint32_t(need);
    return 0;
}

int32_t PlanarEnvironmentData::IsNeighborSystemReady(const NuxAddress& address, uint8_t& out) {
    out = 0;
    RtSharedPtr<NeighborSystem> s = manager_->Find(address);
    if (!s) return kHrNeighborAddressUnknown;
    out = s->IsInitialized() ? 1 : 0;
    return 0;
}
