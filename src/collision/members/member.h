// A collision-avoidance member: what an axis or mover publishes for the
// avoidance (gap, limits, gap mode, geometry, state code) and the blocks its
// domain entry and guard read. Every publishing operation compares under the
// record's lock and writes (setting `changed`) only on a real change, so
// that the guard can tell from one flag whether anything is new.
#pragma once

#include <cstdint>

#include "collision/guard/guard_core.h"
#include "collision/members/member_records.h"

inline constexpr int32_t kCaMemberTypeAxis = 1;
inline constexpr int32_t kCaMemberTypeMover = 2;

// Collision state codes a member publishes.
inline constexpr int32_t kCaStateBothDirections = 2;

using CaTimeFilter = RtOptional<int64_t> (*)(int64_t ns);
using CaPositionOrder = bool (*)(double a, double b);

// The behaviour that differs between axis and mover members.
struct CaMemberFunctors {
    CaTimeFilter timeFilter;
    CaPositionOrder positionBefore;
};
const CaMemberFunctors& MemberFunctorsOf(int32_t memberType);

class CaMember {
public:
    // type 0: axis member; 1 and 2: mover member; else raises 0xE8910006.
    CaMember(int32_t type, uint64_t tag);
    // The same in the given blocks (freshly constructed, held by no one else).
    CaMember(int32_t type, uint64_t tag, const RtSharedPtr<CaMemberInput>& input,
             const RtSharedPtr<CaMemberSnapshots>& snapshots, const RtSharedPtr<CaMemberExchange>& exchange);
    CaMember(const CaMember&) = delete;
    CaMember& operator=(const CaMember&) = delete;

    RtSharedPtr<CaMemberInput> input;
    RtSharedPtr<CaMemberInput> current;
    RtSharedPtr<CaMemberExchange> exchange;
    CaMemberGuard guard;
    const CaMemberFunctors* functors;

private:
    void Init(int32_t memberType, uint64_t tag, const RtSharedPtr<CaMemberInput>& input,
              const RtSharedPtr<CaMemberSnapshots>& snapshots, const RtSharedPtr<CaMemberExchange>& exchange);
};

// gap and limits published at once; tag = the owner's cycle time in ns.
// Allocation failure raises 0xE8910102, an unknown type 0xE8910006.
RtSharedPtr<CaMember> CreateCollisionMember(double gap, const CaDynamicLimits& limits, int32_t type,
                                            uint64_t cycleTime);

// What CreateCollisionMember makes, built again in the member's own blocks
// when nothing but the handle holds the member and its blocks (no queue, no
// neighbour's view); false, nothing changed, otherwise. Allocates nothing.
bool RenewCollisionMember(RtSharedPtr<CaMember>& member, double gap, const CaDynamicLimits& limits, int32_t type,
                          uint64_t cycleTime);

void PublishMemberValue(CaMember& member, const TaggedValue& gap);
void PublishMemberLimits(CaMember& member, const CaDynamicLimits& limits);
void PublishMemberState(CaMember& member, int32_t code);
void PublishMemberGapMode(CaMember& member, const CaGapCalculator& mode);
void ResetMemberGapMode(CaMember& member);
void PublishMemberGeometry(CaMember& member, const RtWeakPtr<ICaTrackPath>& path,
                           const RtWeakPtr<CGeometry2D>& shape);
void PublishMemberActive(CaMember& member, bool active);

// A copy of the member's published configuration, taken under its lock.
CaMemberConfig CopyMemberConfig(CaMember& member);
TaggedValue ReadMemberGap(CaMember& member);
bool ReadMemberActive(CaMember& member);
