/*
 * Keeps the neighbour systems of one environment and the movers those systems can see.
 * ConnectTransferAreas rebuilds the systems from the configured areas and hands each transfer to
 * the movers on its part. Commands and state reads then find their system by address, and
 * CyclicStep drives them all. The mover list is guarded by a spin lock, while the system list is
 * used without one, so the lock gives no protection against a rebuild.
 */
#include "planar/environment/devices/neighbor_manager.h"

#include <cmath>
#include <cfloat>

void AppendUniqueId(RtVector<uint32_t>& list, uint32_t id) {
    for (uint32_t v : list)
        if (v == id) return;
    list.PushBack(id);
}

namespace {

bool ZeroNetId(const NuxAddress& a) {
    for (uint8_t b : a.netId)
        if (b != 0) return false;
    return true;
}

}  // namespace

NeighborSystemManager::NeighborSystemManager(RtSharedPtr<IPartEnvironment> model, McLogger* logger)
    : model_(static_cast<RtSharedPtr<IPartEnvironment>&&>(model)), logger_(logger) {
    InitializeSpinLock(moverLock_);
}

void NeighborSystemManager::AttachMover(const RtSharedPtr<IEnvironmentMover>& mover) {
    // Null is ignored and a mover already in the list is not added twice, so a single DetachMover
    // is enough to remove it.
    if (!mover) return;
    RtSpinLockGuard guard(moverLock_);
    for (const auto& m : movers_)
        if (m.Get() == mover.Get()) return;
    movers_.PushBack(mover);
}

void NeighborSystemManager::DetachMover(const IEnvironmentMover* mover) {
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
    // free before a last reference can run the mover's destructor.
    RtSharedPtr<IEnvironmentMover> last;    // released outside the lock
    RtSpinLockGuard guard(moverLock_);
    for (uint64_t i = 0; i < movers_.Count(); ++i) {
        if (movers_[i].Get() != mover) continue;
        last = movers_[i];
        movers_.Erase(movers_.Data() + i);
        return;
    }
}

uint64_t NeighborSystemManager::MoverCount() const {
    RtSpinLockGuard guard(moverLock_);
    return movers_.Count();
}

// The list can shrink between MoverCount and this call, so an index past the end gives an empty
// view. The shared pointer is copied under the lock, and the mover is then queried without holding
// it.
NeighborMoverView NeighborSystemManager::MoverAt(uint64_t index) const {
    RtSharedPtr<IEnvironmentMover> mover;
    {
        RtSpinLockGuard guard(moverLock_);
        if (index >= movers_.Count()) return {};
        mover = movers_[index];
    }
    return {mover->Status().state, mover->System()};
}

RtSharedPtr<NeighborSystem> NeighborSystemManager::Find(const NuxAddress& address) const {
    for (const auto& s : systems_)
        if (NuxAddressEquals(s->Address(), address)) return s;
    return {};
}

void NeighborSystemManager::AddNeighborSystem(const NuxAddress& a) {
    if (ZeroNetId(a) || Find(a)) return;
    // The link service is passed in here, so setting linkService later does not reach systems that
    // already exist. The manager passes itself as the source of movers.
    systems_.PushBack(MakeSharedInPlace<NeighborSystem>(a, model_, linkService, this, logger_));
    if (logger_)
        logger_->Log(0, "Added neighbor system with NUX address %u.%u.%u.%u.%u.%u:%u", a.netId[0],
                     a.netId[1], a.netId[2], a.netId[3], a.netId[4], a.netId[5], a.port);
}

int32_t NeighborSystemManager::ConnectTransferAreas(const RtVector<RtSharedPtr<ITransferArea>>& areas) {
    // Every call starts from an empty list. Two areas with the same target then share one system
    // that holds two transfers.
    systems_.Clear();
    for (const auto& area : areas) {
        const NuxAddress target = area->GetTargetNuxAddress();
        AddNeighborSystem(target);
        RtSharedPtr<NeighborSystem> system = Find(target);
        // A target with a zero net id was not registered, so its area is skipped without an error.
        if (!system) continue;
        const uint32_t partId = area->GetOid();
        RtSharedPtr<NeighborTransfer> transfer;
        // A part listed again for the same system reuses its transfer instead of getting a second
        // one.
        for (const auto& t : system->TransferLinks())
            if (t->PartId() == partId) transfer = t;
        if (!transfer) {
            const EnvironmentPartLookup found = model_ ? model_->FindPartByOid(partId) : EnvironmentPartLookup{};
            // A lookup that reports success without a part still has to fail, hence the separate
            // code.
            if (found.code != 0 || !found.part) return found.code != 0 ? found.code : int32_t(0x98118192u);
            transfer = MakeSharedInPlace<NeighborTransfer>(partId, target);
            system->TransferLinks().PushBack(transfer);
        }
        for (const auto& m : transferMovers_)
            if (m && m->TransferPartId() == partId) m->SetTransfer(transfer);
    }
    return 0;
}

RtSharedPtr<NeighborSystem> NeighborSystemManager::FindForCommand(const NuxAddress& address,
                                                                  const CommandRef& command) {
    RtSharedPtr<NeighborSystem> s = Find(address);
    // The failure is reported on the command itself, so the five callers have nothing left to do
    // when they get null.
    if (!s) ReportCommandSlotState(command, kHrNeighborUnknown, FailedDetail());
    return s;
}

void NeighborSystemManager::Initialize(const NuxAddress& a, const CommandRef& c) {
    if (auto s = FindForCommand(a, c)) s->InitializeNeighborSystem(c);
}
void NeighborSystemManager::DetectMovers(const NuxAddress& a, const CommandRef& c) {
    if (auto s = FindForCommand(a, c)) s->DetectMoversNeighborSystem(c);
}
void NeighborSystemManager::Enable(const NuxAddress& a, const CommandRef& c) {
    if (auto s = FindForCommand(a, c)) s->EnableNeighborSystem(c);
}
void NeighborSystemManager::Disable(const NuxAddress& a, const CommandRef& c) {
    if (auto s = FindForCommand(a, c)) s->DisableNeighborSystem(c);
}
void NeighborSystemManager::Reset(const NuxAddress& a, const CommandRef& c) {
    if (auto s = FindForCommand(a, c)) s->ResetNeighborSystem(c);
}

int32_t NeighborSystemManager::GetNodeState(const NuxAddress& a, uint16_t& out) const {
    out = 0;
    RtSharedPtr<NeighborSystem> s = Find(a);
    if (!s) return kHrNeighborAddressUnknown;
    out = s->Node().State();
    return 0;
}

int32_t NeighborSystemManager::GetStateWord(const NuxAddress& a, uint16_t& out) const {
    // The system's second word follows its node here.
    return GetNodeState(a, out);
}

RtSharedPtr<NeighborTransfer> NeighborSystemManager::FindNearestTransfer(const PlanarPosition& p) const {
    if (systems_.Empty()) return {};
    // With one system there is nothing to compare, so its answer is returned without measuring a
    // distance.
    if (systems_.Count() == 1) return systems_[0]->FindNearestTransferLink(p);
    RtSharedPtr<NeighborTransfer> best;
    double bestDistance = DBL_MAX;
    for (const auto& s : systems_) {
        RtSharedPtr<NeighborTransfer> t = s->FindNearestTransferLink(p);
        if (!t || !model_) continue;
        const EnvironmentPartLookup found = model_->FindPartByOid(t->PartId());
        double d = 0.0;
        // NaN has to be rejected here: taken as the first best distance, it would make every later
        // comparison false and block nearer transfers.
        if (found.code != 0 || !found.part || !found.part->DistanceToPosition(p, d) || std::isnan(d)) continue;
        // The strict comparison keeps the earlier system on a tie: distances 3, 2 and 2 select the
        // second.
        if (!best || d < bestDistance) {
            bestDistance = d;
            best = t;
        }
    }
    return best;
}

HandoverRecord NeighborSystemManager::TakeTransferRecord(const NuxAddress& a, uint32_t key) {
    RtSharedPtr<NeighborSystem> s = Find(a);
    if (!s) return {};
    RtVector<HandoverRecord>& records = s->HandoverRecords();
    for (HandoverRecord& r : records) {
        if (r.key != key) continue;
        // Copied first, because r refers to an element of the list that the next call is asked to
        // take it from.
        const HandoverRecord out = r;
        s->TakeHandoverRecord(&r);
        return out;
    }
    return {};
}

MoverTransitionRecord NeighborSystemManager::TakeMoverRecord(const NuxAddress& a, uint32_t key) {
    // Remains the default record when no system has this address.
    MoverTransitionRecord r;
    if (RtSharedPtr<NeighborSystem> s = Find(a)) s->TakeMoverRecord(key, r);
    return r;
}

void NeighborSystemManager::CyclicStep(int64_t now) {
    for (const auto& s : systems_) s->CyclicStep(now);
}
