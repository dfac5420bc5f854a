// How a track is linked: the junction tokens at its two ends (the vertices
// of the track network), the junctions downstream and upstream of it and
// the tokens of the junctions active at the moment. Made on its own, the
// same class is the junction that links two tracks only while two parts
// stand in given positions.
#pragma once

#include <cstdint>

#include "collision/domains/domain.h"
#include "planar/environment/environment_faces.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"

class ITrackCore;
class TrackNetwork;

// Names one point where tracks meet by its identity; carries that point's
// collision-avoidance queue.
class JunctionToken final : public IJunctionToken {
public:
    RtSharedPtr<CaDomainBlock> queue;
};

// A token with a new, empty queue.
RtSharedPtr<IJunctionToken> MakeJunctionToken();
// The queue of a token made by MakeJunctionToken; null for an empty handle.
CCaDomain* JunctionQueue(const RtSharedPtr<IJunctionToken>& token);
// The same queue with its lock, as the track jobs join it.
RtSharedPtr<CaDomainBlock> JunctionQueueBlock(const RtSharedPtr<IJunctionToken>& token);

class TrackLinkNode {
public:
    TrackLinkNode() = default;
    TrackLinkNode(const TrackLinkNode&) = delete;
    TrackLinkNode& operator=(const TrackLinkNode&) = delete;
    virtual ~TrackLinkNode() = default;

    // Appended unless a live entry names the same node; while this node is
    // active the element takes this node's start (end) token as its active
    // predecessor (successor) token.
    void AddSuccessor(const RtWeakPtr<TrackLinkNode>& element);
    void AddPredecessor(const RtWeakPtr<TrackLinkNode>& element);
    // The end token is other's start token, or (while the owner lives) a
    // live successor's end token is.
    bool IsContinuedBy(const TrackLinkNode& other) const;
    void Activate();
    void Deactivate();

    RtSharedPtr<IJunctionToken> ActivePredecessorToken() const;
    RtSharedPtr<IJunctionToken> ActiveSuccessorToken() const;
    void SetActivePredecessorToken(RtSharedPtr<IJunctionToken> token);
    void SetActiveSuccessorToken(RtSharedPtr<IJunctionToken> token);

    RtSharedPtr<IJunctionToken> startToken;
    RtSharedPtr<IJunctionToken> endToken;
    // The track object for a track; empty for a junction.
    RtWeakPtr<ITrackCore> owner;
    uint8_t active = 0;
    RtVector<RtWeakPtr<TrackLinkNode>> successors;
    RtVector<RtWeakPtr<TrackLinkNode>> predecessors;

private:
    static void Replace(RtSpinLock& lock, RtSharedPtr<IJunctionToken>& slot, RtSharedPtr<IJunctionToken>& token);
    static RtSharedPtr<IJunctionToken> Read(RtSpinLock& lock, const RtSharedPtr<IJunctionToken>& slot);

    RtSharedPtr<IJunctionToken> activePredecessorToken_;
    mutable RtSpinLock predecessorLock_{};
    RtSharedPtr<IJunctionToken> activeSuccessorToken_;
    mutable RtSpinLock successorLock_{};
};

// A junction across a part passage: the pair that owns it switches it and
// the cost of its edge in the network.
class TrackJunction final : public TrackLinkNode, public IPassageJunction {
public:
    void SetActive(bool on) override {
        if (on) Activate();
        else Deactivate();
    }
    const RtSharedPtr<IJunctionToken>& StartToken() const override { return startToken; }
    const RtSharedPtr<IJunctionToken>& EndToken() const override { return endToken; }
    RtSharedPtr<IJunctionGraph> Network() const override;

    RtWeakPtr<TrackNetwork> network;
};

// A new junction in its own shared block, every field empty, inactive.
RtSharedPtr<TrackJunction> MakeJunction();
