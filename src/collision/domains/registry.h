// The domains and members of one owner (the collision-avoidance group of
// legacy axes). Takes no lock of its own: the owner serialises every call
// with its mutex; the registry takes a domain's lock around the list work.
#pragma once

#include <cstdint>

#include "collision/domains/domain.h"
#include "runtime/containers/rt_hash_map.h"

struct CaMemberRecord {
    uint32_t domainId;
    RtSharedPtr<CaMember> member;
};

inline constexpr int32_t kCaAddRefused = 2;
inline constexpr int32_t kCaAddAdded = 1;
inline constexpr int32_t kCaAddPresent = 0;

class CaRegistry {
public:
    // Nothing when the id is present. Allocation failure raises 0xE8910102.
    void AddDomain(uint32_t domainId, bool gapControl, bool isLoop, double period, double origin);
    // 1 added, 0 member id already registered, 2 refused (empty member,
    // unknown domain, or the domain refused the member).
    int32_t AddMember(uint32_t memberId, const RtSharedPtr<CaMember>& member, uint32_t domainId,
                      const TimedMotionState& start, RtSharedPtr<CaEntryStatus> status,
                      RtSharedPtr<CSpaceGraph> graph, uint32_t entryId);
    void RemoveMember(uint32_t memberId);
    bool ContainsMember(uint32_t memberId);
    uint64_t MemberCount() const { return members_.Count(); }
    // Both maps emptied, members first.
    void Clear() {
        members_.Clear();
        domains_.Clear();
    }
    void ResetMember(uint32_t memberId, const TimedMotionState& state);

    // The domain's block, or empty.
    RtSharedPtr<CaDomainBlock> FindDomain(uint32_t domainId);
    RtHashMap<uint32_t, RtSharedPtr<CaDomainBlock>>& Domains() { return domains_; }

private:
    RtHashMap<uint32_t, RtSharedPtr<CaDomainBlock>> domains_;
    RtHashMap<uint32_t, CaMemberRecord> members_;
};

// One cycle of a group: both passes on every domain with gap control.
void RunDomainPasses(CaRegistry& registry);
