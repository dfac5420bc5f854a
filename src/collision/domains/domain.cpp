/*
 * Keeps a collision domain's members in a doubly linked list between two fixed end nodes, sorted
 * by falling position in the domain's space. A join is checked, mapped into that space and given
 * its place, and only then are the member's guard reset, a node taken and the entry linked.
 * Linking or taking out an entry also refreshes its neighbours, whose view of the list has
 * changed. Nodes come from chunks that stay allocated until the domain is destroyed, so a returned
 * node is reused. Movers that change domain are placed by the neighbours both domains share
 * instead of by position.
 */
#include "collision/domains/domain.h"

#include <cmath>
#include <new>

#include "math/nearly_equal.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

CaDomainEntry& CaListNode::Entry() {
    if (!entry.Engaged()) TrapUnreachable();
    return EntryOf(entry.Value());
}

namespace {

bool IsUsableState(const TimedMotionState& s) {
    return s.state.time != kCaNoTimeNs && std::isfinite(s.state.velocity) && std::isfinite(s.state.acceleration) &&
           std::isfinite(s.state.position) && s.state.spaceId != kNoSpaceId;
}

// The answer for a state that cannot be mapped; InsertMember and ResortMember test for it with
// IsUsableState and then change nothing in the list.
TimedMotionState NoState() {
    TimedMotionState s = kNoTimedMotionState;
    s.offset = 0.0;
    return s;
}

}  // namespace

// The two end nodes never hold an entry and point at each other while the list is empty. The first
// chunk is allocated here, so early joins find a node without allocating.
CCaDomain::CCaDomain(bool gap, bool loop, double p, uint32_t id, double o)
    : isLoop(loop), period(p), origin(o), domainId(id), gapControl(gap ? 1 : 0) {
    beforeBegin_.next = &end_;
    end_.previous = &beforeBegin_;
    freeLimitPass.domain = this;
    AddChunk();
}

// Only linked nodes still hold entries, as ReturnNode empties the others. The chunks were built by
// placement new in raw memory, so each needs its destructor called by hand before the memory is
// freed.
CCaDomain::~CCaDomain() {
    CaListNode* n = beforeBegin_.next;
    while (n != &end_) {
        CaListNode* following = n->next;
        n->entry.Reset();
        n = following;
    }
    for (CaNodeChunk* c : chunks_) {
        c->~CaNodeChunk();
        MemFree(c);
    }
}

// freeSlots works as a stack of slot numbers whose top is freeCount; a new chunk therefore hands
// out its highest slot first.
void CCaDomain::AddChunk() {
    auto* c = ::new (MemAllocOrRaise(sizeof(CaNodeChunk))) CaNodeChunk;
    for (uint64_t i = 0; i < kCaChunkNodes; ++i) {
        c->nodes[i].chunk = c;
        c->nodes[i].slot = i;
        c->freeSlots[i] = i;
    }
    c->freeCount = kCaChunkNodes;
    c->owner = this;
    chunks_.PushBack(c);
    chunksWithFreeSlot_.PushBack(c);
}

// chunksWithFreeSlot_ holds just the chunks with freeCount above 0. The node is taken from the
// last of them, so when that chunk runs full, cutting off the list's end removes the right one.
// The node comes back without an entry and unlinked.
CaListNode* CCaDomain::TakeNode() {
    if (chunksWithFreeSlot_.Count() == 0) AddChunk();
    CaNodeChunk* c = chunksWithFreeSlot_[chunksWithFreeSlot_.Count() - 1];
    CaListNode* n = &c->nodes[c->freeSlots[--c->freeCount]];
    if (c->freeCount == 0) chunksWithFreeSlot_.Truncate(chunksWithFreeSlot_.Count() - 1);
    return n;
}

// Unlink must come first, because the node's links are cleared here.
void CCaDomain::ReturnNode(CaListNode* n) {
    n->entry.Reset();
    n->previous = n->next = nullptr;
    CaNodeChunk* c = n->chunk;
    c->freeSlots[c->freeCount++] = n->slot;
    // A count of 1 means the chunk was full and so not in the list; adding it only then keeps it
    // from being listed twice.
    if (c->freeCount == 1) chunksWithFreeSlot_.PushBack(c);
}

uint64_t CCaDomain::FreeNodes() const {
    uint64_t n = 0;
    for (const CaNodeChunk* c : chunks_) n += c->freeCount;
    return n;
}

// The end nodes spare special cases: passing &end_ appends, and passing the first node puts n at
// the front.
void CCaDomain::InsertBefore(CaListNode* position, CaListNode* n) {
    n->next = position;
    n->previous = position->previous;
    position->previous->next = n;
    position->previous = n;
    ++count_;
}

void CCaDomain::Unlink(CaListNode* n) {
    n->previous->next = n->next;
    n->next->previous = n->previous;
    --count_;
}

bool CCaDomain::AddAxisMember(const RtSharedPtr<CaMember>& member, const TimedMotionState& start,
                              const RtSharedPtr<CaEntryStatus>& status, RtSharedPtr<CSpaceGraph> graph,
                              uint32_t entryId) {
    if (!member || !IsUsableState(start)) return false;
    return InsertMember(member, status, start, entryId, 0.0, 1, graph);
}

bool CCaDomain::InsertMember(const RtSharedPtr<CaMember>& member, const RtSharedPtr<CaEntryStatus>& status,
                             const TimedMotionState& start, uint32_t entryId, double trackPosition, uint32_t kind,
                             const RtSharedPtr<CSpaceGraph>& graph) {
    // The checks run before the list or the guard is touched, so a refused join leaves both as
    // they were. The insert position found on the way stays valid, since nothing changes the list
    // until InsertBefore.
    if (!member || !member->exchange) return false;
    if (!CanJoin(*member, kind, member->exchange->tag)) return false;
    const TimedMotionState mapped = MapIntoDomainSpace(start, graph.Get());
    if (!IsUsableState(mapped)) return false;
    CaListNode* at = FindInsertPosition(mapped);
    if (HasMoverId(entryId)) return false;
    if (!AttachMember(*member, start)) return false;
    CaListNode* n = TakeNode();
    if (kind == 1) {
        n->entry.Emplace(std::in_place_type<CaAxisEntry>, member, this, graph, entryId, status, start);
    } else {
        n->entry.Emplace(std::in_place_type<CaMoverEntry>, member, this, graph, entryId, trackPosition, start);
    }
    InsertBefore(at, n);
    LinkEntry(n);
    return true;
}

// The first member of an empty domain sets the tag; later ones must bring the same tag and the
// same kind, and a member already present is refused. If that first join fails further on, the tag
// left behind does no harm, as the next join to the empty domain overwrites it.
bool CCaDomain::CanJoin(const CaMember& member, uint32_t kind, uint64_t tag) {
    if (count_ == 0) {
        memberTag = tag;
        return true;
    }
    if (tag != memberTag || First()->Entry().GetKind() != kind) return false;
    return FindNode(member) == nullptr;
}

// Ids must be unique among movers only; with axis entries (kind 1) in the list, or an empty list,
// the answer is false.
bool CCaDomain::HasMoverId(uint32_t entryId) {
    if (count_ == 0 || First()->Entry().GetKind() != 2) return false;
    return FindEntryId(entryId) != nullptr;
}

TimedMotionState CCaDomain::MapIntoDomainSpace(const TimedMotionState& s, const CSpaceGraph* graph) const {
    if (static_cast<uint32_t>(s.state.spaceId) == domainId) return s;
    if (graph) {
        const RtOptional<TaggedState> c = graph->ConvertState(
            {s.state.velocity, s.state.acceleration, s.state.position, s.state.spaceId}, static_cast<int32_t>(domainId));
        if (c.Engaged()) {
            const TaggedState& t = c.Value();
            return {{t.velocity, t.acceleration, t.position, t.spaceId, s.state.time}, s.offset};
        }
    }
    return NoState();
}

// Finds the first entry whose position is not greater than that of s. With 30, 20, 10 in the list
// and s at 20, the middle entry fails the test, then 30 passes it, and the result is the node at
// 20: a newcomer goes in front of its equals. The halving saves position lookups, not steps along
// the links. A NaN position compares false, so the search goes on in the part before it.
CaListNode* CCaDomain::FindInsertPosition(const TimedMotionState& s) {
    if (static_cast<uint32_t>(s.state.spaceId) != domainId) return beforeBegin_.next;
    CaListNode* first = beforeBegin_.next;
    uint64_t n = count_;
    while (n > 0) {
        const uint64_t half = n / 2;
        CaListNode* mid = first;
        for (uint64_t i = 0; i < half; ++i) mid = mid->next;
        if (mid->Entry().PositionOrNaN(domainId) > s.state.position) {
            first = mid->next;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return first;
}

// Publishes the start in its own space, not mapped into the domain's, and restarts the guard with
// the domain's period and space.
bool CCaDomain::AttachMember(CaMember& member, const TimedMotionState& start) {
    if (!member.exchange) return false;
    {
        RtSpinLockGuard hold(member.exchange->positionLock);
        member.exchange->position = {start.state.position, static_cast<uint32_t>(start.state.spaceId)};
    }
    member.guard.core.ResetGuard(start, {period, domainId});
    return true;
}

// Needs n already in the list, as the neighbours are looked up from it. An entry moved here from
// another node still carries that node's address, so node is set before the refreshes.
void CCaDomain::LinkEntry(CaListNode* n) {
    CaDomainEntry& e = n->Entry();
    e.node = n;
    e.domain = this;
    e.exchange = e.member->exchange;
    e.Refresh();
    if (CaDomainEntry* p = e.GetPrevious()) p->Refresh();
    if (CaDomainEntry* x = e.GetNext()) x->Refresh();
}

CaListNode* CCaDomain::FindNode(const CaMember& member) {
    for (CaListNode* n = beforeBegin_.next; n != &end_; n = n->next) {
        if (n->Entry().member.Get() == &member) return n;
    }
    return nullptr;
}

// Sets code to 0 when taken, 1 when the domain is empty and 2 when the member is not in it.
bool CCaDomain::TakeMemberEntry(const CaMember& member, RtOptional<CaEntryVariant>& out, int32_t& code) {
    CaListNode* n = FindNode(member);
    if (!n) {
        code = count_ == 0 ? 1 : 2;
        return false;
    }
    // The neighbours are read while the entry is still linked and refreshed once it is gone. Both
    // can be the same entry, which is then refreshed once.
    CaDomainEntry* p = n->Entry().GetPrevious();
    CaDomainEntry* x = n->Entry().GetNext();
    out.Emplace(static_cast<CaEntryVariant&&>(n->entry.Value()));
    Unlink(n);
    ReturnNode(n);
    if (p) p->Refresh();
    if (x && x != p) x->Refresh();
    code = 0;
    return true;
}

bool CCaDomain::RemoveMemberEntry(const CaMember& member) {
    // The entry lives in this local until the return, so it is destroyed after its former
    // neighbours have been refreshed.
    RtOptional<CaEntryVariant> taken;
    int32_t code = 0;
    return TakeMemberEntry(member, taken, code);
}

void CCaDomain::ResortMember(const CaMember& member, const TimedMotionState& state) {
    if (count_ == 1) return;
    CaListNode* n = FindNode(member);
    if (!n) return;
    CaDomainEntry& e = n->Entry();
    const TimedMotionState mapped = MapIntoDomainSpace(state, e.spaceGraph.Get());
    if (!IsUsableState(mapped)) return;
    const double pos = mapped.state.position;
    CaDomainEntry* p = e.GetPrevious();
    CaDomainEntry* x = e.GetNext();
    // The entry before must not lie lower and the one after must not lie higher. A previous entry
    // that is the list's last, or a next one that is its first, is reached round the loop and says
    // nothing about order, so it is left out. In 30, 20, 10, a middle member now at 31 is taken
    // out and put in front of 30; equal positions cause no move.
    const bool outOfOrder = (p && p->node != Last() && pos > p->PositionOrNaN(domainId)) ||
                            (x && x->node != First() && pos < x->PositionOrNaN(domainId));
    if (!outOfOrder) return;
    RtOptional<CaEntryVariant> taken;
    int32_t code = 0;
    if (!TakeMemberEntry(member, taken, code)) return;
    // Searched again only after the entry is out, since its old node is already back in its chunk.
    // That returned node also means TakeNode needs no new chunk. Unlike a join, the move leaves
    // the member's guard running.
    CaListNode* at = FindInsertPosition(mapped);
    CaListNode* fresh = TakeNode();
    fresh->entry.Emplace(static_cast<CaEntryVariant&&>(taken.Value()));
    InsertBefore(at, fresh);
    LinkEntry(fresh);
}

void CCaDomain::SetTrackPosition(const CaMember& member, double value) {
    CaListNode* n = FindNode(member);
    if (!n || !n->entry.Engaged()) return;
    // Axis entries have no track position and are left alone; the list is not sorted again.
    if (auto* mover = std::get_if<CaMoverEntry>(&n->entry.Value())) mover->trackPosition = value;
}

// Follows the plain links, so the first and last entries report -1 on their open side even in a
// loop domain.
void CCaDomain::GetNeighbourIds(const CaMember& member, int64_t& previous, int64_t& next) {
    previous = next = -1;
    CaListNode* n = FindNode(member);
    if (!n) return;
    if (n->previous != &beforeBegin_) previous = n->previous->Entry().memberId;
    if (n->next != &end_) next = n->next->Entry().memberId;
}

// Moves a position within one period to the turn where the list's entries are. With origin 0,
// period 10, first entry at 23 and last at 17, p = 8 first becomes 28; that is not below 17 + 10,
// so one period comes off and the result is 18. For p = 5 the 25 stays.
double CCaDomain::UnwrapModuloPosition(double p) const {
    if (!isLoop || count_ == 0) return p;
    const double b = First()->Entry().PositionOrNaN(domainId);
    const double c = Last()->Entry().PositionOrNaN(domainId);
    double n, f;
    // A period this close to 0 cannot be divided by; when it is exactly 0 the turns add nothing
    // and p comes back, up to rounding.
    if (std::fabs(period) <= 1e-12) {
        n = 2147483647.0;
        f = p - origin;
    } else {
        n = std::trunc((b - origin) / period);
        if (!(b - origin >= 0.0)) n -= 1.0;
        f = FmodPositive(p - origin, period);
    }
    double g = n * period + f;
    if (!(c + period > g)) g -= period;
    return g + origin;
}

// Position value of an entry in a transfer: its track position (kind 2) or
// its position in the domain's space.
namespace {
double TransferPosition(CaDomainEntry& e, uint32_t domainId) {
    if (e.GetKind() == 2) return static_cast<CaMoverEntry&>(e).trackPosition;
    return e.PositionOrNaN(domainId);
}
bool SameOffset(double a, double b) { return IsNearlyEqual(a, b, 1e-12, 1e-12); }
}  // namespace

CaListNode* CCaDomain::FindEntryId(uint32_t entryId) {
    for (CaListNode* n = beforeBegin_.next; n != &end_; n = n->next) {
        if (n->Entry().memberId == entryId) return n;
    }
    return nullptr;
}

// Success has already reset the member's guard and published its start, so the caller must go on
// to insert it.
bool CCaDomain::CheckTransferStart(const RtSharedPtr<CaMember>& member, const TimedMotionState& start,
                                   uint32_t entryId) {
    if (!member || !member->exchange) return false;
    if (!CanJoin(*member, 2, member->exchange->tag)) return false;
    if (HasMoverId(entryId)) return false;
    return AttachMember(*member, start);
}

void CCaDomain::InsertMoverAt(CaListNode* at, const RtSharedPtr<CaMember>& member, const TimedMotionState& start,
                              uint32_t entryId, double trackPosition, const RtSharedPtr<CSpaceGraph>& graph) {
    CaListNode* n = TakeNode();
    n->entry.Emplace(std::in_place_type<CaMoverEntry>, member, this, graph, entryId, trackPosition, start);
    InsertBefore(at, n);
    LinkEntry(n);
}

// Looks for a neighbour that followed the mover in the previous domain and shifted by the same
// amount between the two domains. If the mover goes from 50 to 10 and a neighbour from 45 to 5,
// both shift by -40 and the mover goes in front of it; a neighbour now at 25 shifted by -20 and is
// passed over.
bool CCaDomain::InsertAfterTransfer(const RtSharedPtr<CaMember>& member, const TimedMotionState& start,
                                    uint32_t entryId, double trackPosition, CCaDomain& previousDomain,
                                    const RtSharedPtr<CSpaceGraph>& graph) {
    if (!CheckTransferStart(member, start, entryId)) return false;
    // The mover must still be listed in the previous domain here; without it, or without a match,
    // it goes to the end of the list.
    CaListNode* own = previousDomain.FindEntryId(entryId);
    CaListNode* at = &end_;
    if (own) {
        const double d = TransferPosition(own->Entry(), previousDomain.domainId);
        for (CaListNode* e = beforeBegin_.next; e != &end_ && at == &end_; e = e->next) {
            for (CaListNode* q = own->next; q != &previousDomain.end_; q = q->next) {
                if (q->Entry().memberId != e->Entry().memberId) continue;
                const double here = TransferPosition(e->Entry(), domainId);
                const double there = TransferPosition(q->Entry(), previousDomain.domainId);
                if (SameOffset(trackPosition - d, here - there)) at = e;
                break;
            }
        }
    }
    InsertMoverAt(at, member, start, entryId, trackPosition, graph);
    return true;
}

// The mirror case: walks from the back for a neighbour that preceded the mover and shifted
// equally, and inserts right behind it. Without a match the mover goes to the front.
bool CCaDomain::InsertBeforeTransfer(const RtSharedPtr<CaMember>& member, const TimedMotionState& start,
                                     uint32_t entryId, double trackPosition, CCaDomain& previousDomain,
                                     const RtSharedPtr<CSpaceGraph>& graph) {
    if (!CheckTransferStart(member, start, entryId)) return false;
    CaListNode* own = previousDomain.FindEntryId(entryId);
    CaListNode* at = beforeBegin_.next;
    if (own) {
        const double d = TransferPosition(own->Entry(), previousDomain.domainId);
        bool found = false;
        for (CaListNode* e = end_.previous; e != &beforeBegin_ && !found; e = e->previous) {
            for (CaListNode* q = own->previous; q != &previousDomain.beforeBegin_; q = q->previous) {
                if (q->Entry().memberId != e->Entry().memberId) continue;
                const double here = TransferPosition(e->Entry(), domainId);
                const double there = TransferPosition(q->Entry(), previousDomain.domainId);
                if (SameOffset(trackPosition - d, here - there)) {
                    at = e->next;
                    found = true;
                }
                break;
            }
        }
    }
    InsertMoverAt(at, member, start, entryId, trackPosition, graph);
    return true;
}
