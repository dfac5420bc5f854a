// A collision-avoidance domain: one rail or track, its members' entries in
// one list ordered by descending position (a new entry goes before entries
// at its position). Nodes come from chunks of 50 with a LIFO free stack, so
// joining and leaving rarely allocate. Every call runs under the domain's
// spin lock, taken by the caller.
#pragma once

#include <cstdint>

#include "collision/domains/domain_entry.h"
#include "collision/domains/free_limits.h"

struct CaNodeChunk;

struct CaListNode {
    CaNodeChunk* chunk = nullptr;
    uint64_t slot = 0;
    CaListNode* previous = nullptr;
    CaListNode* next = nullptr;
    RtOptional<CaEntryVariant> entry;

    CaDomainEntry& Entry();
};

inline constexpr uint64_t kCaChunkNodes = 50;

struct CaNodeChunk {
    CaListNode nodes[kCaChunkNodes];
    uint64_t freeSlots[kCaChunkNodes];
    uint64_t freeCount;
    CCaDomain* owner;
};

class CCaDomain {
public:
    CCaDomain(bool gapControl, bool isLoop, double period, uint32_t domainId, double origin);
    ~CCaDomain();
    CCaDomain(const CCaDomain&) = delete;
    CCaDomain& operator=(const CCaDomain&) = delete;

    bool AddAxisMember(const RtSharedPtr<CaMember>& member, const TimedMotionState& start,
                       const RtSharedPtr<CaEntryStatus>& status, RtSharedPtr<CSpaceGraph> graph, uint32_t entryId);
    // kind 1 (axes, with their status) or 2 (movers, with their position).
    bool InsertMember(const RtSharedPtr<CaMember>& member, const RtSharedPtr<CaEntryStatus>& status,
                      const TimedMotionState& start, uint32_t entryId, double trackPosition, uint32_t kind,
                      const RtSharedPtr<CSpaceGraph>& graph);
    bool InsertAfterTransfer(const RtSharedPtr<CaMember>& member, const TimedMotionState& start, uint32_t entryId,
                             double trackPosition, CCaDomain& previousDomain, const RtSharedPtr<CSpaceGraph>& graph);
    bool InsertBeforeTransfer(const RtSharedPtr<CaMember>& member, const TimedMotionState& start, uint32_t entryId,
                              double trackPosition, CCaDomain& previousDomain, const RtSharedPtr<CSpaceGraph>& graph);
    bool CanJoin(const CaMember& member, uint32_t kind, uint64_t tag);
    bool HasMoverId(uint32_t entryId);
    TimedMotionState MapIntoDomainSpace(const TimedMotionState& state, const CSpaceGraph* graph) const;
    CaListNode* FindInsertPosition(const TimedMotionState& state);
    bool AttachMember(CaMember& member, const TimedMotionState& start);
    void LinkEntry(CaListNode* node);
    // Moves the member's entry out of the list; code 1 (empty domain) or 2
    // when it is not there.
    bool TakeMemberEntry(const CaMember& member, RtOptional<CaEntryVariant>& out, int32_t& code);
    // Removes the member's entry (refreshing its neighbours); false when absent.
    bool RemoveMemberEntry(const CaMember& member);
    void ResortMember(const CaMember& member, const TimedMotionState& state);
    void SetTrackPosition(const CaMember& member, double value);
    // Ids of the entries before and after the member's; -1 at the ends.
    void GetNeighbourIds(const CaMember& member, int64_t& previous, int64_t& next);
    double UnwrapModuloPosition(double p) const;

    CaListNode* FindNode(const CaMember& member);
    CaListNode* FindEntryId(uint32_t entryId);
    CaListNode* First() const { return count_ ? beforeBegin_.next : nullptr; }
    CaListNode* Last() const { return count_ ? end_.previous : nullptr; }
    bool IsEnd(const CaListNode* n) const { return n == &end_; }
    bool IsBeforeBegin(const CaListNode* n) const { return n == &beforeBegin_; }
    uint64_t Count() const { return count_; }
    uint64_t ChunkCount() const { return chunks_.Count(); }
    uint64_t ChunksWithFreeSlot() const { return chunksWithFreeSlot_.Count(); }
    uint64_t FreeNodes() const;

    bool isLoop;
    double period;
    double origin;
    uint32_t domainId;
    uint8_t gapControl;
    CaStandstillList standstillList;
    CaFreeLimitPass freeLimitPass;
    uint64_t memberTag = 0;

private:
    CaListNode* TakeNode();
    void ReturnNode(CaListNode* node);
    void AddChunk();
    void InsertBefore(CaListNode* position, CaListNode* node);
    void Unlink(CaListNode* node);
    bool CheckTransferStart(const RtSharedPtr<CaMember>& member, const TimedMotionState& start, uint32_t entryId);
    void InsertMoverAt(CaListNode* position, const RtSharedPtr<CaMember>& member, const TimedMotionState& start,
                       uint32_t entryId, double trackPosition, const RtSharedPtr<CSpaceGraph>& graph);

    uint64_t count_ = 0;
    mutable CaListNode beforeBegin_;
    mutable CaListNode end_;
    RtInlineVector<CaNodeChunk*, 50> chunks_;
    RtInlineVector<CaNodeChunk*, 50> chunksWithFreeSlot_;
};

// A domain and its lock in one shared block.
struct CaDomainBlock {
    CaDomainBlock(bool gapControl, bool isLoop, double period, uint32_t domainId, double origin)
        : domain(gapControl, isLoop, period, domainId, origin) {
        InitializeSpinLock(lock);
    }
    ~CaDomainBlock() { DeleteSpinLock(lock); }

    CCaDomain domain;
    RtSpinLock lock{};
};

