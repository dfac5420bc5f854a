/*
 * Links tracks and junctions and passes junction tokens between neighbours. While a node is
 * active, its successors hold its start token and its predecessors its end token, so a neighbour
 * knows the point at the node's far side. Activate and Deactivate push or clear these tokens over
 * both lists, and the Add methods bring a late neighbour up to date. The two active-token slots
 * have a spin lock each; the lists and the active flag are not covered by those locks.
 */
#include "planar/environment/tracks/track_link_node.h"

#include "planar/environment/tracks/track_network.h"

RtSharedPtr<IJunctionToken> MakeJunctionToken() {
    RtSharedPtr<JunctionToken> token = MakeSharedInPlace<JunctionToken>();
    // A point's queue: no gap control, not a loop, no period; its id comes
    // with the first lane that joins it.
    token->queue = MakeSharedInPlace<CaDomainBlock>(false, false, 0.0, 0xFFFFFFFFu, 0.0);
    return token;
}

// Every token of the track system comes from MakeJunctionToken.
RtSharedPtr<CaDomainBlock> JunctionQueueBlock(const RtSharedPtr<IJunctionToken>& token) {
    return token ? static_cast<JunctionToken*>(token.Get())->queue : RtSharedPtr<CaDomainBlock>();
}

CCaDomain* JunctionQueue(const RtSharedPtr<IJunctionToken>& token) {
    // The raw pointer borrows from the token, so it is valid only while something keeps the queue
    // block alive.
    CaDomainBlock* queue = token ? static_cast<JunctionToken*>(token.Get())->queue.Get() : nullptr;
    return queue ? &queue->domain : nullptr;
}

namespace {

bool HasLiveEntry(const RtVector<RtWeakPtr<TrackLinkNode>>& list, const RtWeakPtr<TrackLinkNode>& element) {
    // Compares control blocks, so a node counts once whatever handle names it. Expired entries
    // never match and stay in the list.
    for (const auto& e : list)
        if (!e.Expired() && e.Block() == element.Block()) return true;
    return false;
}

}  // namespace

void TrackLinkNode::Replace(RtSpinLock& lock, RtSharedPtr<IJunctionToken>& slot, RtSharedPtr<IJunctionToken>& token) {
    {
        RtSpinLockGuard guard(lock);
        RtSharedPtr<IJunctionToken> old = static_cast<RtSharedPtr<IJunctionToken>&&>(slot);
        slot = static_cast<RtSharedPtr<IJunctionToken>&&>(token);
        token = static_cast<RtSharedPtr<IJunctionToken>&&>(old);
    }
    // The previous token is released by the caller's handle, outside the lock.
}

RtSharedPtr<IJunctionToken> TrackLinkNode::Read(RtSpinLock& lock, const RtSharedPtr<IJunctionToken>& slot) {
    // The returned copy is made before the guard is released, so a concurrent Replace cannot free
    // the token between read and copy.
    RtSpinLockGuard guard(lock);
    return slot;
}

RtSharedPtr<IJunctionToken> TrackLinkNode::ActivePredecessorToken() const {
    return Read(predecessorLock_, activePredecessorToken_);
}

RtSharedPtr<IJunctionToken> TrackLinkNode::ActiveSuccessorToken() const {
    return Read(successorLock_, activeSuccessorToken_);
}

void TrackLinkNode::SetActivePredecessorToken(RtSharedPtr<IJunctionToken> token) {
    Replace(predecessorLock_, activePredecessorToken_, token);
}

void TrackLinkNode::SetActiveSuccessorToken(RtSharedPtr<IJunctionToken> token) {
    Replace(successorLock_, activeSuccessorToken_, token);
}

void TrackLinkNode::AddSuccessor(const RtWeakPtr<TrackLinkNode>& element) {
    if (HasLiveEntry(successors, element)) return;
    successors.PushBack(element);
    // An inactive node hands out nothing here; Activate reaches the new entry later through the
    // list.
    if (!active) return;
    if (RtSharedPtr<TrackLinkNode> node = element.Lock()) node->SetActivePredecessorToken(startToken);
}

void TrackLinkNode::AddPredecessor(const RtWeakPtr<TrackLinkNode>& element) {
    if (HasLiveEntry(predecessors, element)) return;
    predecessors.PushBack(element);
    if (!active) return;
    if (RtSharedPtr<TrackLinkNode> node = element.Lock()) node->SetActiveSuccessorToken(endToken);
}

bool TrackLinkNode::IsContinuedBy(const TrackLinkNode& other) const {
    if (!other.startToken) return false;
    if (endToken && endToken == other.startToken) return true;
    if (owner.Expired()) return false;
    // One step across a junction: if this track ends at P, a successor junction from P to Q
    // continues it into a track that starts at Q.
    for (const auto& s : successors) {
        RtSharedPtr<TrackLinkNode> node = s.Lock();
        if (node && node->endToken && node->endToken == other.startToken) return true;
    }
    return false;
}

void TrackLinkNode::Activate() {
    for (const auto& s : successors)
        if (RtSharedPtr<TrackLinkNode> node = s.Lock()) node->SetActivePredecessorToken(startToken);
    for (const auto& p : predecessors)
        if (RtSharedPtr<TrackLinkNode> node = p.Lock()) node->SetActiveSuccessorToken(endToken);
    active = 1;
}

void TrackLinkNode::Deactivate() {
    for (const auto& s : successors)
        if (RtSharedPtr<TrackLinkNode> node = s.Lock()) node->SetActivePredecessorToken({});
    for (const auto& p : predecessors)
        if (RtSharedPtr<TrackLinkNode> node = p.Lock()) node->SetActiveSuccessorToken({});
    active = 0;
}

// Null once the network is gone, as the junction holds it only weakly.
RtSharedPtr<IJunctionGraph> TrackJunction::Network() const { return RtSharedPtr<IJunctionGraph>(network.Lock()); }

RtSharedPtr<TrackJunction> MakeJunction() { return MakeSharedInPlace<TrackJunction>(); }
