/*
 * Keeps the track network as a directed graph and finds the cheapest routes through it. Points are
 * vertices named by token identity; tracks and part-passage junctions are edges from start to end
 * point. TrackNetwork checks membership, translates tokens into vertex indexes and keeps the
 * nodes' tokens in step with the graph, while TrackGraph owns the edges and runs the search.
 * Joining two points merges their vertices, which can renumber others, so an index holds only
 * until the next merge. No lock is taken here, so changes and searches must not overlap.
 */
#include "planar/environment/tracks/track_network.h"

#include <cmath>
#include <limits>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {

constexpr double kNetworkInf = std::numeric_limits<double>::infinity();
constexpr uint32_t kRaiseListIntoItself = 0xE8910202u;
constexpr uint32_t kRoutingTableInline = 20;

struct RouteEntry {
    const TrackEdge* previous;
    double distance;
    bool visited;
};

// Sorted by control-block address.
template <class T>
uint64_t LowerBound(const RtVector<RtWeakPtr<T>>& set, const RtRefCountBlock* block) {
    // Gives the first position whose block address is not below the wanted one, or Count() when
    // there is none. With blocks 10, 30, 50, a search for 30 gives 1 and one for 40 gives 2.
    uint64_t lo = 0, hi = set.Count();
    while (lo < hi) {
        const uint64_t mid = (lo + hi) / 2;
        if (set[mid].Block() < block) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

template <class T>
bool Contains(const RtVector<RtWeakPtr<T>>& set, const RtRefCountBlock* block) {
    const uint64_t i = LowerBound(set, block);
    return i < set.Count() && set[i].Block() == block;
}

template <class T>
bool Insert(RtVector<RtWeakPtr<T>>& set, const RtWeakPtr<T>& element) {
    const uint64_t i = LowerBound(set, element.Block());
    if (i < set.Count() && set[i].Block() == element.Block()) return false;
    set.PushBack(element);
    // The new entry is swapped down from the end to keep the order LowerBound needs: 20 added to
    // 10, 30 gives 10, 30, 20 and then 10, 20, 30.
    for (uint64_t k = set.Count() - 1; k > i; --k) {
        RtWeakPtr<T> t = static_cast<RtWeakPtr<T>&&>(set[k - 1]);
        set[k - 1] = static_cast<RtWeakPtr<T>&&>(set[k]);
        set[k] = static_cast<RtWeakPtr<T>&&>(t);
    }
    return true;
}

template <class T>
bool Erase(RtVector<RtWeakPtr<T>>& set, const RtRefCountBlock* block) {
    const uint64_t i = LowerBound(set, block);
    if (i >= set.Count() || set[i].Block() != block) return false;
    set.Erase(set.begin() + i);
    return true;
}

// The conversions keep the track's control block, by which RemoveTrack and SetTrackCost recognise
// the track's edge.
RtWeakPtr<TrackLinkNode> NodeOf(const RtSharedPtr<ITrackCore>& track) {
    return RtWeakPtr<TrackLinkNode>(RtSharedPtr<TrackLinkNode>(track));
}

}  // namespace

// ---- TrackGraph ------------------------------------------------------------------------------

TrackGraph::~TrackGraph() {
    while (first) DeleteEdge(first);
}

uint32_t TrackGraph::FindVertex(const IJunctionToken* token) const {
    if (!token) return kNoVertex;
    for (uint64_t i = 0; i < vertices.Count(); ++i)
        if (vertices[i].token.Get() == token) return uint32_t(i);
    return kNoVertex;
}

uint32_t TrackGraph::AddVertex(RtSharedPtr<IJunctionToken> token) {
    const uint32_t index = VertexCount();
    vertices.PushBack(TrackVertex{static_cast<RtSharedPtr<IJunctionToken>&&>(token), {}});
    return index;
}

void TrackGraph::AddEdge(uint32_t from, uint32_t to, double cost, RtWeakPtr<TrackLinkNode> element) {
    if (from >= VertexCount() || to >= VertexCount()) return;
    TrackEdge* edge = MemNew<TrackEdge>(TrackEdge{from, to, cost, static_cast<RtWeakPtr<TrackLinkNode>&&>(element),
                                                  last, nullptr});
    if (last) last->next = edge;
    else first = edge;
    last = edge;
    vertices[from].outEdges.PushBack(edge);
}

void TrackGraph::Unlink(TrackEdge* edge) {
    if (edge->previous) edge->previous->next = edge->next;
    else first = edge->next;
    if (edge->next) edge->next->previous = edge->previous;
    else last = edge->previous;
}

// The edge list owns the edges and outEdges only points to them. This leaves any such pointer
// behind, so callers drop that entry themselves, as RemoveEdge and RemoveVertex do.
void TrackGraph::DeleteEdge(TrackEdge* edge) {
    Unlink(edge);
    MemDelete(edge);
}

void TrackGraph::RemoveEdge(TrackEdge* edge) {
    if (edge->from < VertexCount()) {
        RtVector<TrackEdge*>& out = vertices[edge->from].outEdges;
        for (uint64_t k = 0; k < out.Count(); ++k) {
            if (out[k] != edge) continue;
            out[k] = out[out.Count() - 1];
            out.Truncate(out.Count() - 1);
            break;
        }
    }
    DeleteEdge(edge);
}

// Edges between the two vertices survive as loops at keep. Out-of-range or equal indexes change
// nothing. RemoveVertex moves the last vertex into the gap, so keep itself can get a new index:
// with five vertices, keep 4 and drop 1, the merged vertex ends up at 1.
void TrackGraph::MergeVertices(uint32_t keep, uint32_t drop) {
    if (keep >= VertexCount() || drop >= VertexCount() || keep == drop) return;
    for (TrackEdge* e : vertices[drop].outEdges) {
        e->from = keep;
        vertices[keep].outEdges.PushBack(e);
    }
    vertices[drop].outEdges.Clear();
    // Must be done before RemoveVertex, which deletes each edge that still leads to the dropped
    // vertex.
    for (TrackEdge* e = first; e; e = e->next)
        if (e->to == drop) e->to = keep;
    RemoveVertex(drop);
}

void TrackGraph::RemoveVertex(uint32_t index) {
    if (index >= VertexCount()) return;
    for (TrackEdge* e : vertices[index].outEdges) DeleteEdge(e);
    vertices[index].outEdges.Clear();
    const uint32_t oldLast = VertexCount() - 1;
    // The last vertex takes the free index. Removing 1 from vertices 0 to 3 moves vertex 3 to 1,
    // and its outgoing edges start at 1 from here on.
    if (index != oldLast) {
        TrackVertex moved = static_cast<TrackVertex&&>(vertices[oldLast]);
        vertices[oldLast] = static_cast<TrackVertex&&>(vertices[index]);
        vertices[index] = static_cast<TrackVertex&&>(moved);
        for (TrackEdge* e : vertices[index].outEdges) e->from = index;
    }
    vertices.Truncate(oldLast);
    for (uint32_t v = 0; v < VertexCount(); ++v) {
        RtVector<TrackEdge*>& out = vertices[v].outEdges;
        for (uint64_t k = 0; k < out.Count();) {
            TrackEdge* e = out[k];
            // Targets still use the old numbering here: index means the removed vertex and oldLast
            // the moved one. Testing for deletion first and stepping on after renaming keeps a
            // renamed edge from being taken for a dead one.
            if (e->to == index) {
                out[k] = out[out.Count() - 1];
                out.Truncate(out.Count() - 1);
                DeleteEdge(e);
                continue;
            }
            if (index != oldLast && e->to == oldLast) e->to = index;
            ++k;
        }
    }
}

void TrackGraph::Append(TrackGraph& other) {
    if (&other == this) RaiseFatal(kRaiseListIntoItself);
    const uint32_t base = VertexCount();
    for (auto& v : other.vertices) vertices.PushBack(static_cast<TrackVertex&&>(v));
    other.vertices.Clear();
    // Shifts the indexes past the vertices already here: with three of them, an edge from 0 to 1
    // becomes one from 3 to 4. The edges stay at their addresses, so the moved outEdges remain
    // valid.
    for (TrackEdge* e = other.first; e; e = e->next) {
        e->from += base;
        e->to += base;
    }
    if (other.first) {
        other.first->previous = last;
        if (last) last->next = other.first;
        else first = other.first;
        last = other.last;
    }
    other.first = other.last = nullptr;
}

// Dijkstra's search with a linear scan for the next vertex. Equal valid indexes give true with an
// empty list; false leaves the list empty as well.
bool TrackGraph::ShortestPath(uint32_t from, uint32_t to, RouteElementList& elements) const {
    elements.Clear();
    const uint32_t n = VertexCount();
    if (from >= n || to >= n) return false;
    RouteEntry local[kRoutingTableInline];
    RtVector<RouteEntry> heap;
    RouteEntry* table = local;
    if (n > kRoutingTableInline) {
        heap.Resize(n);
        table = heap.Data();
    }
    for (uint32_t i = 0; i < n; ++i) table[i] = {nullptr, kNetworkInf, false};
    table[from].distance = 0.0;
    uint32_t current = from;
    while (current != to) {
        for (const TrackEdge* e : vertices[current].outEdges) {
            const double d = table[current].distance + e->cost;
            // An infinite cost never passes this test, as infinity is not greater than infinity,
            // so disabled tracks and closed junctions are not travelled. Among equal costs the way
            // found first stays.
            if (table[e->to].distance > d) {
                table[e->to].distance = d;
                table[e->to].previous = e;
            }
        }
        table[current].visited = true;
        uint32_t next = kNoVertex;
        double best = kNetworkInf;
        for (uint32_t i = 0; i < n; ++i) {
            if (table[i].visited || !(table[i].distance < best)) continue;
            best = table[i].distance;
            next = i;
        }
        if (next == kNoVertex) break;
        current = next;
    }
    if (!std::isfinite(table[to].distance)) return false;
    // A chain longer than the vertex count means costs that are not
    // lengths (a negative override); no route then.
    uint32_t steps = 0;
    for (uint32_t v = to; v != from; v = table[v].previous->from) {
        if (!table[v].previous || ++steps > n) {
            elements.Clear();
            return false;
        }
        elements.PushBack(table[v].previous->element);
    }
    for (uint64_t i = 0, j = elements.Count(); i + 1 < j; ++i, --j) {
        RtWeakPtr<TrackLinkNode> t = static_cast<RtWeakPtr<TrackLinkNode>&&>(elements[i]);
        elements[i] = static_cast<RtWeakPtr<TrackLinkNode>&&>(elements[j - 1]);
        elements[j - 1] = static_cast<RtWeakPtr<TrackLinkNode>&&>(t);
    }
    return true;
}

// ---- TrackNetwork ----------------------------------------------------------------------------

RtSharedPtr<TrackNetwork> TrackNetwork::Make() {
    RtSharedPtr<TrackNetwork> network = MakeSharedInPlace<TrackNetwork>();
    // A weak handle to itself, which LinkTracksAtPartPositions and Absorb give to junctions; a
    // network not made here would lack it.
    network->self_ = network;
    return network;
}

TrackNetwork::~TrackNetwork() = default;

bool TrackNetwork::HasTrack(const ITrackCore& track) const {
    // Only the object's address is known here, so the block order is of no use. The Expired test
    // keeps a dead entry from matching a new track at the same address.
    for (const auto& t : tracks_)
        if (t.UnsafeGet() == &track && !t.Expired()) return true;
    return false;
}

// A missing token is made and stored through the reference, so the caller's object and the vertex
// share one identity.
uint32_t TrackNetwork::VertexOf(RtSharedPtr<IJunctionToken>& token) {
    if (!token) token = MakeJunctionToken();
    const uint32_t v = graph.FindVertex(token.Get());
    return v != kNoVertex ? v : graph.AddVertex(token);
}

// Adding a track twice changes nothing. Tracks that already share a token meet at one vertex. The
// cost is read once; later changes come through SetTrackCost.
void TrackNetwork::AddTrack(const RtSharedPtr<ITrackCore>& track) {
    if (!track || !Insert(tracks_, RtWeakPtr<ITrackCore>(track))) return;
    const uint32_t s = VertexOf(track->startToken);
    const uint32_t e = VertexOf(track->endToken);
    graph.AddEdge(s, e, track->RoutingCost(), NodeOf(track));
}

void TrackNetwork::AddTrackConnection(const RtSharedPtr<TrackConnectionPoint>& connection) {
    if (!connection || !Insert(connections_, RtWeakPtr<TrackConnectionPoint>(connection))) return;
    (void)VertexOf(connection->token);
}

void TrackNetwork::RemoveTrack(const RtSharedPtr<ITrackCore>& track) {
    if (!track || !Erase(tracks_, track.Block())) return;
    for (TrackEdge* e = graph.first; e;) {
        TrackEdge* next = e->next;
        if (e->element.Block() == track.Block()) graph.RemoveEdge(e);
        e = next;
    }
    // The vertices remain for others that meet there. Added again without tokens, the track gets
    // fresh points and is unconnected until linked.
    track->startToken.Reset();
    track->endToken.Reset();
}

void TrackNetwork::SetTrackCost(const RtSharedPtr<ITrackCore>& track, double cost) {
    if (!track || !Contains(tracks_, track.Block())) return;
    for (TrackEdge* e = graph.first; e; e = e->next) {
        if (e->element.Block() != track.Block()) continue;
        e->cost = cost;
        return;
    }
}

// The edges tell which ends lie at the vertex, so this must run while the vertex still has its own
// index. A track looping at the vertex gets both ends changed.
void TrackNetwork::RebindVertexTokens(uint32_t vertex, const RtSharedPtr<IJunctionToken>& token) {
    for (TrackEdge* e = graph.first; e; e = e->next) {
        RtSharedPtr<TrackLinkNode> node = e->element.Lock();
        if (!node) continue;
        if (e->from == vertex) node->startToken = token;
        if (e->to == vertex) node->endToken = token;
    }
}

void TrackNetwork::MergeInto(const RtSharedPtr<IJunctionToken>& keepToken,
                             const RtSharedPtr<IJunctionToken>& dropToken) {
    graph.MergeVertices(graph.FindVertex(keepToken.Get()), graph.FindVertex(dropToken.Get()));
}

void TrackNetwork::JoinPoints(const RtSharedPtr<IJunctionToken>& keepToken, const IJunctionToken* dropToken) {
    const uint32_t keep = graph.FindVertex(keepToken.Get());
    const uint32_t drop = graph.FindVertex(dropToken);
    if (keep == drop || keep == kNoVertex || drop == kNoVertex) return;
    // A copy: rebinding may release the caller's handle to the token.
    const RtSharedPtr<IJunctionToken> token = keepToken;
    RebindVertexTokens(drop, token);
    graph.MergeVertices(keep, drop);
}

// The end token of from survives. With A from 0 to 1 and B from 2 to 3, vertex 2 is merged into 1,
// vertex 3 moves to 2, and B then runs from 1 to 2.
void TrackNetwork::LinkTracks(const RtSharedPtr<ITrackCore>& from, const RtSharedPtr<ITrackCore>& to) {
    if (!from || !to || !Contains(tracks_, from.Block()) || !Contains(tracks_, to.Block())) return;
    JoinPoints(from->endToken, to->startToken.Get());
}

void TrackNetwork::ConnectConnectionToTrackStart(const RtSharedPtr<TrackConnectionPoint>& connection,
                                                 const RtSharedPtr<ITrackCore>& track) {
    if (!connection || !track || !Contains(connections_, connection.Block()) || !Contains(tracks_, track.Block()))
        return;
    // The connection's token is the one kept, because RebindVertexTokens reaches only nodes with
    // edges and a connection has none.
    JoinPoints(connection->token, track->startToken.Get());
}

void TrackNetwork::ConnectTrackEndToConnection(const RtSharedPtr<ITrackCore>& track,
                                               const RtSharedPtr<TrackConnectionPoint>& connection) {
    if (!connection || !track || !Contains(connections_, connection.Block()) || !Contains(tracks_, track.Block()))
        return;
    JoinPoints(connection->token, track->endToken.Get());
}

// Links through a junction edge instead of merging the two points, so that the link can be closed
// by raising its cost. A junction the pair finds for the two tokens is reused; otherwise a new one
// is made at cost 0. Tracks already meeting at one vertex need none.
void TrackNetwork::LinkTracksAtPartPositions(const RtSharedPtr<ITrackCore>& from, const RtSharedPtr<ITrackCore>& to,
                                             PartPositionPair& pair) {
    if (!from || !to || !Contains(tracks_, from.Block()) || !Contains(tracks_, to.Block())) return;
    const RtSharedPtr<IJunctionToken> E = from->endToken, S = to->startToken;
    const uint32_t e = graph.FindVertex(E.Get()), s = graph.FindVertex(S.Get());
    if (e == s) return;
    PruneJunctions(pair);
    RtSharedPtr<IPassageJunction> found = FindJunctionSharingToken(pair, E.Get(), S.Get());
    RtSharedPtr<TrackJunction> J;
    if (auto* j = dynamic_cast<TrackJunction*>(found.Get())) J = RtSharedPtr<TrackJunction>(found, j);
    const RtWeakPtr<TrackLinkNode> fromNode = NodeOf(from), toNode = NodeOf(to);
    if (J) {
        J->AddPredecessor(fromNode);
        J->AddSuccessor(toNode);
    } else {
        RtSharedPtr<TrackNetwork> self = self_.LockOrRaise();
        J = MakeJunction();
        J->startToken = E;
        J->endToken = S;
        J->AddPredecessor(fromNode);
        J->AddSuccessor(toNode);
        RtSharedPtr<TrackLinkNode> node(J);
        // The edge is in place before the pair gets the junction, as switching its cost needs the
        // edge.
        graph.AddEdge(e, s, 0.0, RtWeakPtr<TrackLinkNode>(node));
        J->network = self;
        // Nobody switches a junction the pair refuses: closed for good
        // rather than open at cost 0 while the parts may stand elsewhere.
        if (!RegisterJunction(pair, RtSharedPtr<IPassageJunction>(J))) SetJunctionEdgeWeight(*J, kNetworkInf);
    }
    RtSharedPtr<TrackLinkNode> jn(J);
    from->AddSuccessor(RtWeakPtr<TrackLinkNode>(jn));
    to->AddPredecessor(RtWeakPtr<TrackLinkNode>(jn));
    // One vertex for every track that ends at the junction, one for every
    // track that leaves it.
    const RtSharedPtr<IJunctionToken> JS = J->startToken, JE = J->endToken;
    const uint32_t js = graph.FindVertex(JS.Get()), je = graph.FindVertex(JE.Get());
    // Differs only for a reused junction. If it led from A to B and C is now linked to B, A's end
    // token becomes C's, and the merge below makes A and C end at one vertex.
    if (JS != E) {
        for (TrackEdge* x = graph.first; x; x = x->next)
            if (x->to == js)
                if (RtSharedPtr<TrackLinkNode> n = x->element.Lock()) n->endToken = E;
    }
    if (JE != S) {
        for (TrackEdge* x = graph.first; x; x = x->next)
            if (x->from == je)
                if (RtSharedPtr<TrackLinkNode> n = x->element.Lock()) n->startToken = S;
    }
    // The junction names the merged points too, so that it keeps continuing
    // the tracks it joins.
    J->startToken = E;
    J->endToken = S;
    // Looked up by token, as the first merge may renumber the vertices of the second. For a new
    // junction both calls find equal vertices and do nothing.
    MergeInto(E, JS);
    MergeInto(S, JE);
}

void TrackNetwork::Absorb(TrackNetwork& other) {
    if (&other == this) RaiseFatal(kRaiseListIntoItself);
    // Junctions moving over answer to this network from now on.
    for (TrackEdge* e = other.graph.first; e; e = e->next) {
        RtSharedPtr<TrackLinkNode> node = e->element.Lock();
        if (auto* j = dynamic_cast<TrackJunction*>(node.Get())) j->network = self_;
    }
    // Takes the edges out of other, so the junction pass above has to come first.
    graph.Append(other.graph);
    for (const auto& t : other.tracks_) (void)Insert(tracks_, t);
    for (const auto& c : other.connections_) (void)Insert(connections_, c);
    other.tracks_.Clear();
    other.connections_.Clear();
}

// Junctions have no owner and drop out: A, junction, B gives A, B. On failure the route keeps its
// old content; equal vertices give an empty route and true.
bool TrackNetwork::FindRoute(uint32_t fromVertex, uint32_t toVertex, TrackRouteList& route) {
    RouteElementList elements;
    if (!graph.ShortestPath(fromVertex, toVertex, elements)) return false;
    route.Clear();
    for (const auto& element : elements) {
        RtSharedPtr<TrackLinkNode> node = element.Lock();
        if (!node || node->owner.Expired()) continue;
        route.PushBack(node->owner);
    }
    return true;
}

// Searches from the end of from to the start of to, then appends to; from is not listed and the
// cost of to is not considered. For adjoining tracks the route is just to. With the same track and
// allowSame off, it looks for a way round to the track's own start.
bool TrackNetwork::RouteBetweenTracks(const RtWeakPtr<ITrackCore>& from, const RtWeakPtr<ITrackCore>& to,
                                      TrackRouteList& route, bool allowSame) {
    RtSharedPtr<ITrackCore> a = from.Lock(), b = to.Lock();
    if (!a || !b) return false;
    if (a.Block() == b.Block() && allowSame) {
        route.Clear();
        return true;
    }
    const uint32_t fv = graph.FindVertex(a->endToken.Get()), tv = graph.FindVertex(b->startToken.Get());
    if (fv == kNoVertex || tv == kNoVertex || !FindRoute(fv, tv, route)) return false;
    route.PushBack(to);
    return true;
}

bool TrackNetwork::RouteTrackToConnection(const RtWeakPtr<ITrackCore>& from,
                                          const RtWeakPtr<TrackConnectionPoint>& connection, TrackRouteList& route) {
    RtSharedPtr<ITrackCore> a = from.Lock();
    RtSharedPtr<TrackConnectionPoint> c = connection.Lock();
    if (!a || !c) return false;
    const uint32_t fv = graph.FindVertex(a->endToken.Get()), tv = graph.FindVertex(c->token.Get());
    return fv != kNoVertex && tv != kNoVertex && FindRoute(fv, tv, route);
}

bool TrackNetwork::RouteConnectionToTrack(const RtWeakPtr<TrackConnectionPoint>& connection,
                                          const RtWeakPtr<ITrackCore>& to, TrackRouteList& route) {
    RtSharedPtr<TrackConnectionPoint> c = connection.Lock();
    RtSharedPtr<ITrackCore> b = to.Lock();
    if (!c || !b) return false;
    const uint32_t fv = graph.FindVertex(c->token.Get()), tv = graph.FindVertex(b->startToken.Get());
    if (fv == kNoVertex || tv == kNoVertex || !FindRoute(fv, tv, route)) return false;
    route.PushBack(to);
    return true;
}

bool TrackNetwork::RouteBetweenConnections(const RtWeakPtr<TrackConnectionPoint>& from,
                                           const RtWeakPtr<TrackConnectionPoint>& to, TrackRouteList& route) {
    RtSharedPtr<TrackConnectionPoint> a = from.Lock(), b = to.Lock();
    if (!a || !b) return false;
    const uint32_t fv = graph.FindVertex(a->token.Get()), tv = graph.FindVertex(b->token.Get());
    return fv != kNoVertex && tv != kNoVertex && FindRoute(fv, tv, route);
}

void TrackNetwork::GetTracksStartingAt(const IJunctionToken* token, TrackList& list) {
    const uint32_t v = graph.FindVertex(token);
    if (v == kNoVertex) return;
    for (const TrackEdge* e : graph.vertices[v].outEdges) {
        RtSharedPtr<TrackLinkNode> node = e->element.Lock();
        if (!node) continue;
        if (RtSharedPtr<ITrackCore> owner = node->owner.Lock()) list.PushBack(owner);
    }
}

// Vertices list only outgoing edges, so the tracks are scanned by end token; this relies on the
// joins having updated the tokens.
void TrackNetwork::GetTracksEndingAt(const IJunctionToken* token, TrackList& list) {
    if (!token) return;
    for (const auto& t : tracks_) {
        RtSharedPtr<ITrackCore> track = t.Lock();
        if (track && track->endToken.Get() == token) list.PushBack(track);
    }
}

void TrackNetwork::SetJunctionEdgeWeight(IPassageJunction& junction, double weight) {
    auto* j = dynamic_cast<TrackJunction*>(&junction);
    if (!j) return;
    // Converted first, as edges hold the TrackLinkNode base and addresses are compared.
    const TrackLinkNode* node = j;
    for (TrackEdge* e = graph.first; e; e = e->next) {
        if (e->element.UnsafeGet() != node || e->element.Expired()) continue;
        e->cost = weight;
        return;
    }
    // A pair keeps the network it first met; after that network was absorbed
    // the junction's edge lives in the absorbing one.
    RtSharedPtr<TrackNetwork> current = j->network.Lock();
    // Ends after one hop, as the junction's network is then the one being asked; if that one has
    // no such edge, nothing changes.
    if (current && current.Get() != this) current->SetJunctionEdgeWeight(junction, weight);
}
