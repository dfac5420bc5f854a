// The tracks and track connections joined by links: a directed graph whose
// vertices are the points where tracks meet (junction tokens) and whose
// edges are the tracks (cost = routing cost) and the part-position
// junctions (0 while their pair is open, +infinity otherwise). It answers
// the route queries and tells a track which tracks share its ends.
#pragma once

#include <cstdint>

#include "planar/environment/parts/part_position_pair.h"
#include "planar/environment/tracks/track_core.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_vector.h"

inline constexpr uint32_t kNoVertex = 0xFFFFFFFFu;

// An entry or exit point of the track system as the network sees it.
class TrackNetwork;
class TrackConnectionPoint {
public:
    virtual ~TrackConnectionPoint() = default;
    RtSharedPtr<IJunctionToken> token;
    // The network the point belongs to; empty until a track uses it.
    RtSharedPtr<TrackNetwork> network;
};

struct TrackEdge {
    uint32_t from;
    uint32_t to;
    double cost;
    // A track's link node or a junction.
    RtWeakPtr<TrackLinkNode> element;
    TrackEdge* previous;
    TrackEdge* next;
};

struct TrackVertex {
    RtSharedPtr<IJunctionToken> token;
    RtVector<TrackEdge*> outEdges;
};

// Routes collect into inline room for 20 entries.
using RouteElementList = RtInlineVector<RtWeakPtr<TrackLinkNode>, 20>;
using TrackRouteList = RtInlineVector<RtWeakPtr<ITrackCore>, 20>;
using TrackList = RtInlineVector<RtSharedPtr<ITrackCore>, 5>;

class TrackGraph {
public:
    TrackGraph() = default;
    TrackGraph(const TrackGraph&) = delete;
    TrackGraph& operator=(const TrackGraph&) = delete;
    ~TrackGraph();

    uint32_t VertexCount() const { return uint32_t(vertices.Count()); }
    // The vertex holding this very token; kNoVertex when none.
    uint32_t FindVertex(const IJunctionToken* token) const;
    uint32_t AddVertex(RtSharedPtr<IJunctionToken> token);
    // Nothing (the element released) unless both indices are vertices.
    void AddEdge(uint32_t from, uint32_t to, double cost, RtWeakPtr<TrackLinkNode> element);
    // drop's edges go to keep, then drop is removed.
    void MergeVertices(uint32_t keep, uint32_t drop);
    // The last vertex takes the freed index; edges into the removed vertex go.
    void RemoveVertex(uint32_t index);
    // Moves other's vertices and edges behind this graph's; other is left empty.
    void Append(TrackGraph& other);
    // Dijkstra, O(V^2); no allocation up to 20 vertices. elements: the edge
    // elements in travel order.
    bool ShortestPath(uint32_t from, uint32_t to, RouteElementList& elements) const;
    // Takes the edge out of its from-vertex's out-edges and the list, frees it.
    void RemoveEdge(TrackEdge* edge);

    RtVector<TrackVertex> vertices;
    TrackEdge* first = nullptr;
    TrackEdge* last = nullptr;

private:
    void Unlink(TrackEdge* edge);
    void DeleteEdge(TrackEdge* edge);
};

class TrackNetwork final : public IJunctionGraph {
public:
    TrackNetwork() = default;
    // With its weak self reference set.
    static RtSharedPtr<TrackNetwork> Make();
    ~TrackNetwork() override;

    void AddTrack(const RtSharedPtr<ITrackCore>& track);
    void AddTrackConnection(const RtSharedPtr<TrackConnectionPoint>& connection);
    void RemoveTrack(const RtSharedPtr<ITrackCore>& track);
    void SetTrackCost(const RtSharedPtr<ITrackCore>& track, double cost);
    // from's end continues into to's start.
    void LinkTracks(const RtSharedPtr<ITrackCore>& from, const RtSharedPtr<ITrackCore>& to);
    // The same, only while the pair's two positions are in place.
    void LinkTracksAtPartPositions(const RtSharedPtr<ITrackCore>& from, const RtSharedPtr<ITrackCore>& to,
                                   PartPositionPair& pair);
    void ConnectConnectionToTrackStart(const RtSharedPtr<TrackConnectionPoint>& connection,
                                       const RtSharedPtr<ITrackCore>& track);
    void ConnectTrackEndToConnection(const RtSharedPtr<ITrackCore>& track,
                                     const RtSharedPtr<TrackConnectionPoint>& connection);
    // Takes over every vertex, edge, track and connection of other.
    void Absorb(TrackNetwork& other);

    // The tracks after from up to and including to.
    bool RouteBetweenTracks(const RtWeakPtr<ITrackCore>& from, const RtWeakPtr<ITrackCore>& to, TrackRouteList& route,
                            bool allowSame);
    bool RouteTrackToConnection(const RtWeakPtr<ITrackCore>& from, const RtWeakPtr<TrackConnectionPoint>& connection,
                                TrackRouteList& route);
    bool RouteConnectionToTrack(const RtWeakPtr<TrackConnectionPoint>& connection, const RtWeakPtr<ITrackCore>& to,
                                TrackRouteList& route);
    bool RouteBetweenConnections(const RtWeakPtr<TrackConnectionPoint>& from,
                                 const RtWeakPtr<TrackConnectionPoint>& to, TrackRouteList& route);
    // On failure route is left unchanged.
    bool FindRoute(uint32_t fromVertex, uint32_t toVertex, TrackRouteList& route);
    // Append; a token that is no vertex appends nothing.
    void GetTracksStartingAt(const IJunctionToken* token, TrackList& list);
    void GetTracksEndingAt(const IJunctionToken* token, TrackList& list);

    void SetJunctionEdgeWeight(IPassageJunction& junction, double weight) override;

    bool HasTrack(const ITrackCore& track) const;
    const RtVector<RtWeakPtr<ITrackCore>>& Tracks() const { return tracks_; }
    const RtVector<RtWeakPtr<TrackConnectionPoint>>& Connections() const { return connections_; }
    uint64_t TrackCount() const { return tracks_.Count(); }
    uint64_t ConnectionCount() const { return connections_.Count(); }

    TrackGraph graph;

private:
    void RebindVertexTokens(uint32_t vertex, const RtSharedPtr<IJunctionToken>& token);
    uint32_t VertexOf(RtSharedPtr<IJunctionToken>& token);
    void MergeInto(const RtSharedPtr<IJunctionToken>& keepToken, const RtSharedPtr<IJunctionToken>& dropToken);
    // The drop point becomes the keep point: its edges' tokens, then its vertex.
    void JoinPoints(const RtSharedPtr<IJunctionToken>& keepToken, const IJunctionToken* dropToken);

    RtWeakPtr<TrackNetwork> self_;
    // Ordered by control-block address.
    RtVector<RtWeakPtr<ITrackCore>> tracks_;
    RtVector<RtWeakPtr<TrackConnectionPoint>> connections_;
};
