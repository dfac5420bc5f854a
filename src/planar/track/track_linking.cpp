// Linking tracks to tracks and to connections, the networks they form and
// the predecessor and successor lists; clearing a track takes it out again.
#include <cmath>

#include "motion/states/state_conversion.h"
#include "planar/common/track_connection.h"
#include "planar/track/track_object.h"

namespace {

uint32_t PartIdOf(const TrackPath& p) { return p.part ? p.part->ObjectId() : 0u; }

bool HasPoint(const CPathSequence& g) { return g.SegmentCount() > 0 || g.HasStartState(); }

TrackObject* AsTrack(const RtSharedPtr<ITrackCore>& core) { return dynamic_cast<TrackObject*>(core.Get()); }

RtSharedPtr<ITrackCore> TrackCoreOf(const RtSharedPtr<TrackObject>& t) { return RtSharedPtr<ITrackCore>(t); }

void AddUnique(RtVector<int32_t>& ids, int32_t id) {
    for (int32_t x : ids)
        if (x == id) return;
    ids.PushBack(id);
}

// Compacts in place and keeps the order: removing 4 from {4, 7, 4, 9} writes 7 and 9 to the front
// and truncates to 2.
void RemoveId(RtVector<int32_t>& ids, int32_t id) {
    uint64_t kept = 0;
    for (uint64_t i = 0; i < ids.Count(); ++i)
        if (ids[i] != id) ids[kept++] = ids[i];
    ids.Truncate(kept);
}

// A track's link node has the track as its owner; a node whose owner is gone or was never set is
// taken for a junction between part positions.
bool IsJunction(const RtSharedPtr<TrackLinkNode>& node) { return node && node->owner.Expired(); }

// The tracks leaving the point, also across a part-position junction that
// starts there.
void TracksAfter(TrackNetwork& network, const IJunctionToken* token, TrackList& out) {
    const uint32_t v = network.graph.FindVertex(token);
    if (v == kNoVertex) return;
    for (const TrackEdge* e : network.graph.vertices[v].outEdges) {
        RtSharedPtr<TrackLinkNode> node = e->element.Lock();
        if (!node) continue;
        if (!IsJunction(node)) {
            if (RtSharedPtr<ITrackCore> t = node->owner.Lock()) out.PushBack(t);
            continue;
        }
        // Only one junction is crossed: a further junction edge leaving its far vertex is skipped,
        // not followed.
        for (const TrackEdge* f : network.graph.vertices[e->to].outEdges) {
            RtSharedPtr<TrackLinkNode> next = f->element.Lock();
            if (next && !IsJunction(next))
                if (RtSharedPtr<ITrackCore> t = next->owner.Lock()) out.PushBack(t);
        }
    }
}

// The tracks arriving at the point, also across a junction that ends there.
void TracksBefore(TrackNetwork& network, const IJunctionToken* token, TrackList& out) {
    const uint32_t v = network.graph.FindVertex(token);
    if (v == kNoVertex) return;
    // Arrivals are found by walking the network's edge list and comparing the vertex each edge
    // leads to; the inner walk does the same for the vertex the junction starts from.
    for (const TrackEdge* e = network.graph.first; e; e = e->next) {
        if (e->to != v) continue;
        RtSharedPtr<TrackLinkNode> node = e->element.Lock();
        if (!node) continue;
        if (!IsJunction(node)) {
            if (RtSharedPtr<ITrackCore> t = node->owner.Lock()) out.PushBack(t);
            continue;
        }
        for (const TrackEdge* f = network.graph.first; f; f = f->next) {
            if (f->to != e->from) continue;
            RtSharedPtr<TrackLinkNode> prev = f->element.Lock();
            if (prev && !IsJunction(prev))
                if (RtSharedPtr<ITrackCore> t = prev->owner.Lock()) out.PushBack(t);
        }
    }
}

// Every track and connection of drop moves into keep.
void MergeNetworks(const RtSharedPtr<TrackNetwork>& keep, RtSharedPtr<TrackNetwork> drop) {
    // drop is a copy of the pointer. The loops overwrite the network members through which its
    // tracks and connections hold it, and without the copy the object could be freed before Absorb
    // reads it.
    if (!keep || !drop || keep.Get() == drop.Get()) return;
    for (const auto& weak : drop->Tracks())
        if (RtSharedPtr<ITrackCore> t = weak.Lock())
            if (TrackObject* track = AsTrack(t)) track->network = keep;
    for (const auto& weak : drop->Connections())
        if (RtSharedPtr<TrackConnectionPoint> c = weak.Lock()) c->network = keep;
    keep->Absorb(*drop);
}

// Consecutive candidates of one part pair must name the same offset (the
// opposite one for the pair reversed).
int32_t CheckCandidates(const PairList& links) {
    if (links.Count() > 0 && !links[0]) return int32_t(0x98118F3Au);
    // Only neighbours in the list are compared. After a pair of parts 1 and 2 with offset (10, 0),
    // a pair of 2 and 1 must carry (-10, 0); a pair naming other parts passes unchecked. The
    // comparison is exact, without a tolerance.
    for (uint64_t i = 1; i < links.Count(); ++i) {
        const PartPositionPair* a = links[i - 1].Get();
        const PartPositionPair* b = links[i].Get();
        if (!a || !b) return kErrTrackJoinMismatch;
        if (a->sideAId == b->sideAId && a->sideBId == b->sideBId) {
            if (a->offset.x != b->offset.x || a->offset.y != b->offset.y) return kErrTrackJoinMismatch;
        } else if (a->sideAId == b->sideBId && a->sideBId == b->sideAId) {
            if (a->offset.x != -b->offset.x || a->offset.y != -b->offset.y) return kErrTrackJoinMismatch;
        }
    }
    return 0;
}

bool StatesMatch(const CMotionState& a, const CMotionState& b) {
    return IsNearlyEqualMotionState(a, b, 1, 1e-12, 1e-12) && IsNearlyEqualMotionState(b, a, 1, 1e-12, 1e-12);
}

}  // namespace

// Only the other track needs a length, since its end or start is the point to join; this one may
// still be empty. Writing the test as !(length > 1e-12) also refuses a NaN.
int32_t TrackObject::CheckLink(const RtSharedPtr<TrackObject>& other) const {
    if (const int32_t r = CheckEditable()) return r;
    if (!other || other.Get() == this) return kErrTrackBadValue;
    if (path_->geometry->closedLoop || other->path_->geometry->closedLoop) return kErrTrackJoinMismatch;
    if (!(other->path_->geometry->GetLinearLength() > 1e-12)) return kErrTrackWithoutLength;
    return 0;
}

// The tracks already starting at other's end (atStart) or ending at its
// start must be editable, unless their mode word (its copy) is set.
int32_t TrackObject::CheckTracksAtJoint(const TrackObject& other, bool atStart) const {
    const RtSharedPtr<IJunctionToken>& token = atStart ? other.endToken : other.startToken;
    if (!other.network || !token) return 0;
    TrackList tracks;
    if (atStart) other.network->GetTracksStartingAt(token.Get(), tracks);
    else other.network->GetTracksEndingAt(token.Get(), tracks);
    for (const auto& t : tracks) {
        const TrackObject* o = AsTrack(t);
        if (!o || o == this || (atStart ? o->modeWord_ : o->modeWordCopy_) != 0) continue;
        if (const int32_t r = o->CheckEditable()) return r;
    }
    return 0;
}

int32_t TrackObject::StartFromTrack(const RtSharedPtr<TrackObject>& other, uint32_t thisIndex, uint32_t otherIndex,
                                    bool linkOnly) {
    if (const int32_t r = CheckLink(other)) return r;
    const uint32_t mine = PartIdOf(*path_);
    // A track that already has a point can be linked at its start only across parts. With this
    // track on part 3 and the other on part 5 the check passes; with both on 3, or this one on no
    // part, it is a mismatch.
    if (HasPoint(*path_->geometry) && !(mine != 0 && PartIdOf(*other->path_) != mine)) return kErrTrackJoinMismatch;
    if (const int32_t r = CheckTracksAtJoint(*other, true)) return r;
    const TrackLinkSelection selected = path_->SelectStartLinks(*other->path_, thisIndex, otherIndex, linkOnly);
    if (!selected.Ok()) return selected.code;
    return Link(other, selected.links, true);
}

int32_t TrackObject::EndAtTrack(const RtSharedPtr<TrackObject>& other, uint32_t thisIndex, uint32_t otherIndex,
                                bool linkOnly) {
    if (const int32_t r = CheckLink(other)) return r;
    // Sharing the start token means both tracks leave from the same point, so ending at the
    // other's start would lead this track back to its own start.
    if (network && startToken && startToken.Get() == other->startToken.Get()) return kErrTrackBadValue;
    const CPathSequence& g = *path_->geometry;
    if (!HasPoint(g)) return kErrTrackJoinMismatch;
    const uint32_t mine = PartIdOf(*path_);
    if (g.completed && !(mine != 0 && PartIdOf(*other->path_) != mine)) return kErrTrackGeometryEnded;
    if (const int32_t r = CheckTracksAtJoint(*other, false)) return r;
    const TrackLinkSelection selected = path_->SelectEndLinks(*other->path_, thisIndex, otherIndex, linkOnly);
    if (!selected.Ok()) return selected.code;
    return Link(other, selected.links, false);
}

int32_t TrackObject::Link(const RtSharedPtr<TrackObject>& other, const PairList& links, bool atStart) {
    if (const int32_t r = CheckCandidates(links)) return r;
    // On one part no candidate may be given, across parts at least one.
    const bool samePart = PartIdOf(*path_) == PartIdOf(*other->path_);
    if (samePart == (links.Count() > 0)) return kErrTrackJoinMismatch;
    // Only the first candidate takes part in joining the geometry; the whole list is used later
    // for the network links.
    const PartPositionPair* first = links.Count() ? links[0].Get() : nullptr;
    const int32_t r = atStart ? path_->JoinStartToTrackEnd(*other->path_, first)
                              : path_->JoinEndToTrackStart(*other->path_, first);
    if (r) return r;
    // The track that ends at the joint goes first and the one that starts there second, whichever
    // of them the call was made on.
    if (atStart) LinkInNetwork(other, Self(), links);
    else LinkInNetwork(Self(), other, links);
    RefreshNeighbourIds(!atStart);
    return 0;
}

void TrackObject::JoinNetwork(const RtSharedPtr<TrackNetwork>& target) {
    if (network.Get() == target.Get()) return;
    if (!network) {
        network = target;
        network->AddTrack(TrackCoreOf(Self()));
        return;
    }
    // network is not assigned here. The merge repoints the living tracks listed in the old
    // network, and this one is among them because it was entered with AddTrack when it joined.
    MergeNetworks(target, network);
}

void TrackObject::LinkInNetwork(const RtSharedPtr<TrackObject>& first, const RtSharedPtr<TrackObject>& second,
                                const PairList& links) {
    if (!first || !second) return;
    // Each branch leaves both tracks in second's network, which the code below relies on. With
    // neither set, first gets a new network and second joins it; with only second's set,
    // JoinNetwork merely adds first.
    if (!first->network && !second->network) {
        first->JoinNetwork(TrackNetwork::Make());
        second->JoinNetwork(first->network);
    } else if (!second->network) {
        second->JoinNetwork(first->network);
    } else {
        // The first track's network moves into the second's.
        first->JoinNetwork(second->network);
    }
    TrackNetwork& n = *second->network;
    const ITrackPart* a = first->path_->part.Get();
    const ITrackPart* b = second->path_->part.Get();
    // One plain link is enough when there are no candidates or neither part moves between
    // positions. Otherwise each candidate is linked separately at its own pair of part positions.
    const bool plain = links.Count() == 0 || (a && b && !a->MovesBetweenPositions() && !b->MovesBetweenPositions());
    if (plain) {
        n.LinkTracks(TrackCoreOf(first), TrackCoreOf(second));
        return;
    }
    for (const auto& pair : links)
        if (pair) n.LinkTracksAtPartPositions(TrackCoreOf(first), TrackCoreOf(second), *pair);
}

// Sets the flag when some track is both before and after this one: predecessors {3, 5} with
// successors {5, 8} give 1. It has to run again after a change to either list.
void TrackObject::RefreshOverlap() {
    uint8_t overlap = 0;
    for (int32_t p : predecessorIds)
        for (int32_t s : successorIds) overlap = overlap || p == s;
    overlap_ = overlap;
}

// This track's own list is rebuilt from the network, while a neighbour only gains this id in its
// opposite list; ids are taken out of the neighbours in Clear. Several links between the same two
// tracks still give one id, because of AddUnique.
void TrackObject::RefreshNeighbourIds(bool after) {
    RtVector<int32_t>& own = after ? successorIds : predecessorIds;
    own.Clear();
    const RtSharedPtr<IJunctionToken>& token = after ? endToken : startToken;
    if (network && token) {
        TrackList tracks;
        if (after) TracksAfter(*network, token.Get(), tracks);
        else TracksBefore(*network, token.Get(), tracks);
        for (const auto& t : tracks) {
            TrackObject* o = AsTrack(t);
            if (!o) continue;
            AddUnique(own, o->trackId_);
            AddUnique(after ? o->predecessorIds : o->successorIds, trackId_);
            o->RefreshOverlap();
        }
    }
    RefreshOverlap();
}

int32_t TrackObject::Clear() {
    if (const int32_t r = CheckEditable()) return r;
    // A new sequence replaces the old one instead of emptying it, so a holder still sharing the
    // old geometry keeps it unchanged.
    path_->geometry = MakeSharedInPlace<CPathSequence>();
    if (network) {
        // Both neighbour lists are collected while the track is still in the graph; after
        // RemoveTrack and the token resets below they could no longer be found this way.
        TrackList before, after;
        TracksBefore(*network, startToken.Get(), before);
        TracksAfter(*network, endToken.Get(), after);
        for (const auto& t : before)
            if (TrackObject* o = AsTrack(t); o && o != this) {
                RemoveId(o->successorIds, trackId_);
                o->RefreshOverlap();
            }
        for (const auto& t : after)
            if (TrackObject* o = AsTrack(t); o && o != this) {
                RemoveId(o->predecessorIds, trackId_);
                o->RefreshOverlap();
            }
        network->RemoveTrack(TrackCoreOf(Self()));
        network.Reset();
    }
    predecessorIds.Clear();
    successorIds.Clear();
    overlap_ = 0;
    startToken.Reset();
    endToken.Reset();
    return 0;
}

// ---- Connections -----------------------------------------------------------------------------

int32_t TrackObject::ConnectionPoseInPartFrame(const ConnectionEnd& end, CMotionState& pose) const {
    pose = end.pose;
    const uint32_t endPart = end.part ? end.part->ObjectId() : 0u;
    const uint32_t mine = PartIdOf(*path_);
    if (endPart == mine) return 0;
    if (!path_->part) return kErrTrackJoinMismatch;
    if (pose.position.Count() < 2) return kErrTrackJoinMismatch;
    PlanarPosition converted;
    if (const int32_t r = path_->part->ConvertPositionToPartFrame({pose.position[0], pose.position[1], endPart},
                                                                  converted))
        return r;
    pose.position[0] = converted.x;
    pose.position[1] = converted.y;
    // Only x and y were overwritten. The state's frame is held separately and has to be recomputed
    // from them, or it would still describe the pose in the other part's frame.
    const HRESULT u = UpdateFrameStateFromCoordinates(pose, 2);
    return Failed(u) ? u : 0;
}

void TrackObject::JoinConnectionNetwork(const RtSharedPtr<ConnectionEnd>& end) {
    if (!end->network) {
        // An end without a network takes the track's, or a new one.
        end->network = network ? network : TrackNetwork::Make();
        end->network->AddTrackConnection(RtSharedPtr<TrackConnectionPoint>(end));
    }
    // If the end already had a network, the track joins it, and a track with a different network
    // brings that whole network along. If the end has just taken the track's, JoinNetwork finds
    // them equal and returns.
    JoinNetwork(end->network);
}

int32_t TrackObject::StartAtConnectionIn(const RtSharedPtr<ConnectionEnd>& end) {
    if (const int32_t r = CheckEditable()) return r;
    CPathSequence& g = *path_->geometry;
    if (!end || !end->valid || g.closedLoop) return kErrTrackJoinMismatch;
    CMotionState pose;
    if (const int32_t r = ConnectionPoseInPartFrame(*end, pose)) return r;
    HRESULT r = S_OK_;
    // An existing start is not moved: it must match the connection's pose. An empty geometry takes
    // the pose as its first state.
    if (HasPoint(g)) {
        CMotionState start;
        EvaluateAtLinearLength(g, r, 0.0, start, 2);
        if (Failed(r)) return r;
        if (!StatesMatch(start, pose)) return kErrTrackJoinMismatch;
    } else {
        if (g.completed) return kErrTrackGeometryEnded;
        g.AppendState(r, pose, 0);
        if (Failed(r)) return r;
    }
    // The network is changed only after the geometry has been accepted, so a refusal leaves the
    // links as they were.
    JoinConnectionNetwork(end);
    end->network->ConnectConnectionToTrackStart(RtSharedPtr<TrackConnectionPoint>(end), TrackCoreOf(Self()));
    RefreshPredecessors();
    return 0;
}

int32_t TrackObject::EndAtConnectionOut(const RtSharedPtr<ConnectionEnd>& end) {
    if (const int32_t r = CheckEditable()) return r;
    CPathSequence& g = *path_->geometry;
    if (!end || !end->valid || g.closedLoop) return kErrTrackJoinMismatch;
    CMotionState pose;
    if (const int32_t r = ConnectionPoseInPartFrame(*end, pose)) return r;
    HRESULT r = S_OK_;
    if (g.completed) {
        // A fixed end must already be where the connection is.
        CMotionState last;
        EvaluateAtLinearLength(g, r, g.GetLinearLength(), last, 2);
        if (Failed(r)) return r;
        if (!StatesMatch(last, pose)) return kErrTrackJoinMismatch;
    } else {
        // Read before the append, because the append itself gives an empty track its first point.
        // Only a track that had a point before is extended to the connection and thereby
        // completed.
        const bool extends = HasPoint(g);
        g.AppendState(r, pose, 0);
        if (Failed(r)) return r;
        if (extends) g.completed = 1;
    }
    JoinConnectionNetwork(end);
    end->network->ConnectTrackEndToConnection(TrackCoreOf(Self()), RtSharedPtr<TrackConnectionPoint>(end));
    RefreshSuccessors();
    return 0;
}
