/*
 * Finds domains and members by id, keeps the two in step as members join, leave or are reset, and
 * runs the per-cycle passes over the domains. A member is recorded only after its domain has
 * accepted it, and the recorded domain id later leads back to its entry. The domain block's spin
 * lock covers the work inside a domain, not the lookups in the maps.
 */
#include "collision/domains/registry.h"

RtSharedPtr<CaDomainBlock> CaRegistry::FindDomain(uint32_t domainId) {
    auto at = domains_.Find(domainId);
    if (at == domains_.End()) return {};
    return at->Value();
}

void CaRegistry::AddDomain(uint32_t domainId, bool gapControl, bool isLoop, double period, double origin) {
    // A repeated id leaves the existing domain as it is, including its loop and gap settings.
    if (domains_.Contains(domainId)) return;
    domains_.Insert(domainId, MakeSharedInPlace<CaDomainBlock>(gapControl, isLoop, period, domainId, origin));
}

int32_t CaRegistry::AddMember(uint32_t memberId, const RtSharedPtr<CaMember>& member, uint32_t domainId,
                              const TimedMotionState& start, RtSharedPtr<CaEntryStatus> status,
                              RtSharedPtr<CSpaceGraph> graph, uint32_t entryId) {
    // A null member is refused like an unknown domain. Both are checked before the member id, so a
    // known id with an unknown domain also gives kCaAddRefused.
    RtSharedPtr<CaDomainBlock> block = member ? FindDomain(domainId) : RtSharedPtr<CaDomainBlock>();
    if (!block) return kCaAddRefused;
    if (members_.Contains(memberId)) return kCaAddPresent;
    bool added;
    {
        RtSpinLockGuard hold(block->lock);
        added = block->domain.AddAxisMember(member, start, status, static_cast<RtSharedPtr<CSpaceGraph>&&>(graph),
                                            entryId);
    }
    if (!added) return kCaAddRefused;
    members_.Insert(memberId, CaMemberRecord{domainId, member});
    return kCaAddAdded;
}

void CaRegistry::RemoveMember(uint32_t memberId) {
    if (memberId == 0xFFFFFFFFu) return;
    auto at = members_.Find(memberId);
    if (at == members_.End()) return;
    // The copied record holds a reference to the member, which stays alive while its entry is
    // removed and the map node erased.
    const CaMemberRecord record = at->Value();
    if (RtSharedPtr<CaDomainBlock> block = FindDomain(record.domainId)) {
        RtSpinLockGuard hold(block->lock);
        block->domain.RemoveMemberEntry(*record.member);
    }
    members_.Erase(members_.Find(memberId));
}

bool CaRegistry::ContainsMember(uint32_t memberId) { return members_.Contains(memberId); }

void CaRegistry::ResetMember(uint32_t memberId, const TimedMotionState& state) {
    auto at = members_.Find(memberId);
    if (at == members_.End()) return;
    const CaMemberRecord record = at->Value();
    RtSharedPtr<CaDomainBlock> block = FindDomain(record.domainId);
    if (!block) return;
    CaMember& m = *record.member;
    RtSpinLockGuard hold(block->lock);
    {
        // This lock nests inside the domain's lock and is released before the entry is sorted
        // again, since CaAxisEntry::GetPosition takes the same one.
        RtSpinLockGuard position(m.exchange->positionLock);
        m.exchange->position = {state.state.position, static_cast<uint32_t>(state.state.spaceId)};
    }
    CaGuardCore& guard = m.guard.core;
    guard.ApplyConfiguration(nullptr, nullptr);
    guard.DropPendingState();
    guard.SetPublishedTime(kCaNoTimeNs);
    PublishSnapshot(guard.Holder(), PublishedStateOf(state));
    // Sorting comes last, when the exchange position and the snapshot already carry the new state.
    block->domain.ResortMember(m, state);
}

void RunDomainPasses(CaRegistry& registry) {
    for (auto& node : registry.Domains()) {
        CaDomainBlock& block = *node.Value();
        RtSpinLockGuard hold(block.lock);
        CCaDomain& d = block.domain;
        // Skipped domains keep the limits and corrections last written to their members' records.
        if (d.Count() == 0 || !d.gapControl) continue;
        UpdateFreeLimits(d);
        if (d.Count() != 0 && d.gapControl) ResolveStandstillGaps(d);
    }
}
