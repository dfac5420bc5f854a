/*
 * Answers, for one entry of a domain's list, where its member stands, which entries are its
 * neighbours and how far a gap reaches from a reference position. Neighbour lookups follow the
 * list node, so they yield nothing until the entry is linked. Gap lengths are converted into the
 * space of the reference and, for the first entry of a loop, reduced by the period. Refresh brings
 * these together: it builds views of both neighbours, stores them in the member's exchange block
 * under the neighbour lock, and passes the merged space graph to the entry's status record if it
 * has one.
 */
#include "collision/domains/domain_entry.h"

#include <cmath>

#include "collision/domains/domain.h"
#include "runtime/services/fatal.h"

RtSharedPtr<CaEntryStatus> CreateEntryStatus() {
    RtSharedPtr<CaEntryStatus> status = MakeSharedInPlace<CaEntryStatus>();
    // The slot is created with the record because both ends share it: the CaAxisEntry constructor
    // installs it in the member's input, and UpdateFreeLimits writes the limits through the
    // status.
    status->freeLimitsSlot = MakeSharedInPlace<CaFreeLimitsSlot>();
    return status;
}

CaDomainEntry& EntryOf(CaEntryVariant& v) {
    // Both alternatives derive from CaDomainEntry, so an upcast is enough. The reference points
    // into the variant and dies with the value held there.
    return std::visit([](auto& e) -> CaDomainEntry& { return e; }, v);
}

CaDomainEntry::CaDomainEntry(const RtSharedPtr<CaMember>& m, CCaDomain* d, const RtSharedPtr<CSpaceGraph>& graph,
                             uint32_t id)
    : member(m), domain(d), spaceGraph(graph), converter(graph), memberId(id) {}

double CaDomainEntry::PositionOrNaN(uint32_t spaceId) const {
    const RtOptional<double> p = GetPosition(spaceId);
    return p.Engaged() ? p.Value() : kNoValueMarker;
}

CaDomainEntry* CaDomainEntry::GetPrevious() const {
    // The count test matters on a loop, where a lone member would otherwise wrap round and become
    // its own neighbour.
    if (!node || domain->Count() <= 1) return nullptr;
    if (domain->IsBeforeBegin(node->previous)) return domain->isLoop ? &domain->Last()->Entry() : nullptr;
    return &node->previous->Entry();
}

CaDomainEntry* CaDomainEntry::GetNext() const {
    if (!node || domain->Count() <= 1) return nullptr;
    if (domain->IsEnd(node->next)) return domain->isLoop ? &domain->First()->Entry() : nullptr;
    return &node->next->Entry();
}

// The leader of a loop's first entry is the last entry, one period further on, so a gap across
// that seam loses the period. With period 1000, the first entry at 900, the last at 100 and a gap
// of 50, the result is 50 - 1000 = -950, and UpdateUpper gets 100 + 950 = 1050 as the first
// entry's limit.
TaggedValue CaDomainEntry::LoopCorrected(TaggedValue r, int32_t to) const {
    if (!domain->isLoop || !node || domain->First() != node) return r;
    TaggedValue length{domain->period, static_cast<int32_t>(domain->domainId)};
    if (length.spaceId != to) {
        const RtOptional<TaggedValue> c =
            converter.ConvertDisplacement(length, {0.0, static_cast<int32_t>(domain->domainId)}, to);
        if (!c.Engaged()) return kCaNoGap;
        length = c.Value();
    }
    // Values from different spaces cannot be subtracted, so a mismatch counts as a failed
    // conversion.
    if (r.spaceId != length.spaceId) return kCaNoGap;
    return {r.value - length.value, r.spaceId};
}

TaggedValue CaDomainEntry::GapForwardFrom(const TaggedValue& ref) const {
    const TaggedValue gap = ReadMemberGap(*member);
    const RtOptional<TaggedValue> r = converter.ConvertDisplacement(gap, ref, ref.spaceId);
    if (!r.Engaged()) return kCaNoGap;
    return LoopCorrected(r.Value(), ref.spaceId);
}

TaggedValue CaDomainEntry::GapBackwardFrom(const TaggedValue& ref) const {
    const TaggedValue gap = ReadMemberGap(*member);
    // The gap is converted as a negative displacement and its sign flipped back afterwards, before
    // the loop length comes off. The result can therefore still be negative for a loop's first
    // entry.
    const RtOptional<TaggedValue> r = converter.ConvertDisplacement({-gap.value, gap.spaceId}, ref, ref.spaceId);
    if (!r.Engaged()) return kCaNoGap;
    return LoopCorrected({-r.Value().value, r.Value().spaceId}, ref.spaceId);
}

namespace {

void FillView(RtOptional<CaNeighbourView>& view, const CaDomainEntry* neighbour, const CaDomainEntry& self) {
    view.Reset();
    if (!neighbour) return;
    CaNeighbourView& v = view.Emplace();
    v.memberId = neighbour->memberId;
    const CaSnapshotHeader& header = neighbour->member->exchange->snapshotHeader;
    v.header.snapshots = header.snapshots;
    v.header.initial = header.initial;
    v.header.config = CopyMemberConfig(*neighbour->member);
    // The selector names the domain and graph of the entry that receives the view, not those of
    // the neighbour.
    v.selector.domainId = self.domain->domainId;
    v.selector.graph = self.spaceGraph;
}

}  // namespace

void CaDomainEntry::Refresh() {
    const CaDomainEntry* p = GetPrevious();
    const CaDomainEntry* n = GetNext();
    // Code 2 stands for any place without a seam: all entries of a track and the inner ones of a
    // loop. A lone entry on a loop is both first and last and gets code 0, because First is tested
    // before Last.
    CaPositionRelation relation{2, 0.0, domain->domainId};
    if (domain->isLoop) {
        relation.period = domain->period;
        if (domain->First() == node) {
            relation.code = 0;
        } else if (domain->Last() == node) {
            relation.code = 1;
        }
    }
    RtSharedPtr<CSpaceGraph> graph = GetSpaceGraph();
    RtOptional<CaNeighbourView> previousView, nextView;
    FillView(previousView, p, *this);
    FillView(nextView, n, *this);
    CaMemberExchange& x = *member->exchange;
    {
        // Graph and views are built before the lock is taken, so only the assignments run under
        // it. All fields change in one hold, so a reader using the same lock never sees new
        // neighbours with an old relation.
        RtSpinLockGuard hold(x.neighbourLock);
        x.previousView = static_cast<RtOptional<CaNeighbourView>&&>(previousView);
        x.nextView = static_cast<RtOptional<CaNeighbourView>&&>(nextView);
        x.relation = relation;
        x.spaceGraph = graph;
        x.neighbourChanged = 1;
    }
    StoreSpaceGraph(static_cast<RtSharedPtr<CSpaceGraph>&&>(graph));
}

CaAxisEntry::CaAxisEntry(const RtSharedPtr<CaMember>& m, CCaDomain* d, const RtSharedPtr<CSpaceGraph>& graph,
                         uint32_t id, const RtSharedPtr<CaEntryStatus>& s, const TimedMotionState& start)
    : CaDomainEntry(m, d, graph, id),
      status(s),
      sourceExchange_(m->exchange),
      fallback_{start.state.position, static_cast<uint32_t>(start.state.spaceId)} {
    if (!status) return;
    const RtSharedPtr<CaFreeLimitsSlot> slot = status->freeLimitsSlot;
    CaMemberInput& in = *member->input;
    RtSpinLockGuard hold(in.lock);
    // The change flag is raised only for a different slot, so joining again with the same status
    // record does not signal a new input.
    if (in.freeLimits.Get() != slot.Get()) {
        in.freeLimits = slot;
        in.changed = 1;
    }
}

RtSharedPtr<CSpaceGraph> CaAxisEntry::GetSpaceGraph() const {
    const CaDomainEntry* p = GetPrevious();
    const CaDomainEntry* n = GetNext();
    if (!p && !n) return spaceGraph;
    // Merging goes into a fresh graph, which leaves the entries' own graphs untouched. Without
    // neighbours the entry's own graph is shared as it is, and it may be null.
    RtSharedPtr<CSpaceGraph> combined = MakeSharedInPlace<CSpaceGraph>(static_cast<int32_t>(domain->domainId));
    if (spaceGraph) combined->Merge(*spaceGraph);
    if (p && p->spaceGraph) combined->Merge(*p->spaceGraph);
    if (n && n->spaceGraph) combined->Merge(*n->spaceGraph);
    return combined;
}

void CaAxisEntry::StoreSpaceGraph(RtSharedPtr<CSpaceGraph> graph) {
    if (!status) return;
    RtSpinLockGuard hold(status->pendingLock);
    // A graph not yet picked up is replaced, so the newest one counts.
    status->pendingSpaceGraph = static_cast<RtSharedPtr<CSpaceGraph>&&>(graph);
    status->pendingFlag = 1;
}

RtOptional<double> CaAxisEntry::GetPosition(uint32_t spaceId) const {
    if (!sourceExchange_) return {};
    CaMemberPosition pair;
    {
        RtSpinLockGuard hold(sourceExchange_->positionLock);
        pair = sourceExchange_->position;
    }
    // Position and space are replaced as a pair, so a published position is never read in the
    // fallback's space or the other way round.
    if (!std::isfinite(pair.position) || pair.spaceId == kNoSpaceIdU32) pair = fallback_;
    if (pair.spaceId == spaceId) return Some(pair.position);
    const RtOptional<TaggedValue> c =
        converter.ConvertValue({pair.position, static_cast<int32_t>(pair.spaceId)}, static_cast<int32_t>(spaceId));
    if (!c.Engaged()) return {};
    return Some(c.Value().value);
}

CaMoverEntry::CaMoverEntry(const RtSharedPtr<CaMember>& m, CCaDomain* d, const RtSharedPtr<CSpaceGraph>& graph,
                           uint32_t id, double position, const TimedMotionState& start)
    : CaDomainEntry(m, d, graph, id), trackPosition(position), weakMember_(m), start_(start) {}

RtOptional<double> CaMoverEntry::GetPosition(uint32_t spaceId) const {
    const RtSharedPtr<CaMember> m = weakMember_.Lock();
    if (m) {
        const TimedMotionState& s = m->guard.setpoint;
        const bool timed = s.state.time != kCaNoTimeNs && std::isfinite(s.offset);
        const bool finite =
            std::isfinite(s.state.velocity) && std::isfinite(s.state.acceleration) && std::isfinite(s.state.position);
        if (timed && finite && s.state.spaceId != kNoSpaceId) {
            if (static_cast<uint32_t>(s.state.spaceId) == spaceId) return Some(s.state.position);
            // A valid setpoint in another space gives no position. Falling through to the start
            // state would report a place the mover may have left.
            return {};
        }
    }
    if (static_cast<uint32_t>(start_.state.spaceId) == spaceId) return Some(start_.state.position);
    return {};
}
