// The track network: linking and routing cases, the route search against an
// all-pairs relaxation on seeded networks, junctions across part passages,
// absorbing networks and the tracks sharing an end.
#include "planar/environment/tracks/track_network.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ortelia/ortelia.h"
#include "planar/environment/tracks/tracks_test_support.h"

namespace {
namespace track_network_test {

using namespace tracks_test;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Holds strong references to its tracks, so the weak pointers handed to the route queries stay
// alive for the whole test.
struct Net {
    RtSharedPtr<TrackNetwork> network = TrackNetwork::Make();
    std::vector<RtSharedPtr<FakeTrack>> tracks;

    RtSharedPtr<FakeTrack> Add(double cost) {
        RtSharedPtr<FakeTrack> t = MakeTrack(cost);
        network->AddTrack(Core(t));
        tracks.push_back(t);
        return t;
    }
    // Joins the end of a to the start of b. The order matters, because routes run only from start
    // to end.
    void Link(const RtSharedPtr<FakeTrack>& a, const RtSharedPtr<FakeTrack>& b) { network->LinkTracks(Core(a), Core(b)); }
};

// Compares the blocks behind the pointers instead of the objects, so no lock is needed and the two
// pointer types may differ.
bool Same(const RtWeakPtr<ITrackCore>& w, const RtSharedPtr<FakeTrack>& t) { return w.Block() == t.Block(); }

TEST(TrackNetworkRouting, LinkedDisabledSameAndClosedChains) {
    Net n;
    RtSharedPtr<FakeTrack> A = n.Add(100), B = n.Add(200);
    n.Link(A, B);
    // Two separate tracks have four end points. The link merges A's end with B's start, which
    // leaves three.
    EXPECT_EQ(n.network->graph.VertexCount(), 3u);
    EXPECT_EQ(B->startToken, A->endToken);
    TrackRouteList route;
    ASSERT_TRUE(n.network->RouteBetweenTracks(Weak(A), Weak(B), route, false));
    // A route leaves out the track it starts from and includes the target, so going from A to its
    // direct successor lists B alone.
    ASSERT_EQ(route.Count(), 1u);
    EXPECT_TRUE(Same(route[0], B));
    EXPECT_FALSE(n.network->RouteBetweenTracks(Weak(B), Weak(A), route, false));
    // A disabled C is the only way from A to D.
    RtSharedPtr<FakeTrack> C = n.Add(kInf), D = n.Add(50);
    n.Link(A, C);
    n.Link(C, D);
    // C is linked on both sides, but its infinite cost keeps the search from passing through it.
    EXPECT_FALSE(n.network->RouteBetweenTracks(Weak(A), Weak(D), route, false));
    // A finite cost set through the network opens the way without linking C again.
    n.network->SetTrackCost(Core(C), 300);
    ASSERT_TRUE(n.network->RouteBetweenTracks(Weak(A), Weak(D), route, false));
    ASSERT_EQ(route.Count(), 2u);
    EXPECT_TRUE(Same(route[0], C));
    EXPECT_TRUE(Same(route[1], D));
    // To itself: empty when allowed; around a closed chain otherwise.
    ASSERT_TRUE(n.network->RouteBetweenTracks(Weak(A), Weak(A), route, true));
    EXPECT_TRUE(route.Empty());
    // A leads to B and through C to D, and neither chain comes back, so no closed way exists.
    EXPECT_FALSE(n.network->RouteBetweenTracks(Weak(A), Weak(A), route, false));
    Net loop;
    RtSharedPtr<FakeTrack> P = loop.Add(10), Q = loop.Add(20);
    loop.Link(P, Q);
    loop.Link(Q, P);
    ASSERT_TRUE(loop.network->RouteBetweenTracks(Weak(P), Weak(P), route, false));
    // The way leaves P at its end, runs through Q and finishes with P as the target, hence two
    // entries.
    ASSERT_EQ(route.Count(), 2u);
    EXPECT_TRUE(Same(route[0], Q));
    EXPECT_TRUE(Same(route[1], P));
    // An expired end: false.
    RtWeakPtr<ITrackCore> gone;
    {
        // This is the only strong reference and the track never joins a network, so the weak
        // pointer expires at the closing brace.
        RtSharedPtr<FakeTrack> t = MakeTrack();
        gone = Weak(t);
    }
    EXPECT_FALSE(n.network->RouteBetweenTracks(Weak(A), gone, route, true));
}

TEST(TrackNetworkRouting, EqualCostsTakeTheEarlierSettledVertex) {
    // A -> {X, Y} -> B, both ways of cost 10 + 10.
    Net n;
    RtSharedPtr<FakeTrack> A = n.Add(1), X = n.Add(10), Y = n.Add(10), X2 = n.Add(10), Y2 = n.Add(10), B = n.Add(1);
    for (auto& t : {X, Y}) n.Link(A, t);
    n.Link(X, X2);
    n.Link(Y, Y2);
    n.Link(X2, B);
    n.Link(Y2, B);
    TrackRouteList route;
    ASSERT_TRUE(n.network->RouteBetweenTracks(Weak(A), Weak(B), route, false));
    ASSERT_EQ(route.Count(), 3u);
    // Both ways cost 20, so cost cannot decide. X was added and linked before Y and has to win,
    // which keeps the choice between equal routes repeatable.
    EXPECT_TRUE(Same(route[0], X));
}

// Seeded networks: V points, tracks between random points (some disabled,
// some loops), a few connections; every route query is compared with an
// all-pairs relaxation written here.
TEST(TrackNetworkRouting, ShortestPathsAgreeWithAllPairsRelaxation) {
    // The fixed seed gives the same networks on every run, so a failure traced to a round can be
    // reproduced.
    std::mt19937 rng(211);
    for (int round = 0; round < 40; ++round) {
        const uint32_t V = 2 + uint32_t(rng() % 39);
        std::vector<RtSharedPtr<IJunctionToken>> points;
        for (uint32_t i = 0; i < V; ++i) points.push_back(MakeJunctionToken());
        RtSharedPtr<TrackNetwork> network = TrackNetwork::Make();
        struct T {
            RtSharedPtr<FakeTrack> track;
            uint32_t from, to;
        };
        std::vector<T> tracks;
        // Between V and 4V - 1 tracks: with V = 10 that is 10 to 39, enough for parallel tracks
        // and closed chains to turn up.
        const uint32_t E = V + uint32_t(rng() % (3 * V));
        for (uint32_t k = 0; k < E; ++k) {
            const uint32_t a = uint32_t(rng() % V), b = uint32_t(rng() % V);
            // About one track in four is disabled. The factor 0.37 makes many costs inexact in
            // binary, so sums added in different orders can differ in their last bits.
            const double cost = rng() % 4 == 0 ? kInf : double(1 + rng() % 20) * (rng() % 2 ? 1.0 : 0.37);
            RtSharedPtr<FakeTrack> t = MakeTrack(cost);
            // The tokens are set before AddTrack so that tracks meeting at a point share one
            // vertex. A track added without tokens gets two new points of its own.
            t->startToken = points[a];
            t->endToken = points[b];
            network->AddTrack(Core(t));
            tracks.push_back({t, a, b});
        }
        std::vector<RtSharedPtr<TrackConnectionPoint>> connections;
        for (uint32_t k = 0; k < 3; ++k) {
            RtSharedPtr<TrackConnectionPoint> c = MakeSharedInPlace<TrackConnectionPoint>();
            c->token = points[rng() % V];
            network->AddTrackConnection(c);
            connections.push_back(c);
        }
        // At most V, not exactly V: a random point that no track or connection uses never reaches
        // the graph.
        ASSERT_LE(network->graph.VertexCount(), V);
        std::vector<std::vector<double>> d(V, std::vector<double>(V, kInf));
        for (uint32_t i = 0; i < V; ++i) d[i][i] = 0;
        // Of several parallel tracks the cheapest counts. A track that starts and ends at one
        // point leaves the diagonal at 0.
        for (const T& t : tracks) d[t.from][t.to] = std::fmin(d[t.from][t.to], t.track->cost);
        // The intermediate point k must be the outermost loop: after each pass, d[i][j] is the
        // best cost using only points 0 to k in between. Infinity plus a cost stays infinite, so
        // unreachable pairs need no special case.
        for (uint32_t k = 0; k < V; ++k)
            for (uint32_t i = 0; i < V; ++i)
                for (uint32_t j = 0; j < V; ++j) d[i][j] = std::fmin(d[i][j], d[i][k] + d[k][j]);
        // Gives V, which is no valid index, for a token that is none of the points.
        auto pointOf = [&](const RtSharedPtr<IJunctionToken>& tok) {
            for (uint32_t i = 0; i < V; ++i)
                if (points[i] == tok) return i;
            return V;
        };
        // A chain of tracks from point p; its cost (the last entry's own
        // cost excluded when it is the appended target).
        auto walk = [&](const TrackRouteList& route, uint32_t p, bool lastIsTarget, double& cost) {
            cost = 0;
            for (uint64_t i = 0; i < route.Count(); ++i) {
                RtSharedPtr<ITrackCore> t = route[i].Lock();
                // Each entry must be alive and begin where the one before it ended; otherwise the
                // list is no connected chain.
                if (!t || pointOf(t->startToken) != p) return false;
                // The target is accepted before its cost is looked at, so a disabled track may be
                // the goal of a route but not a step on the way.
                if (lastIsTarget && i + 1 == route.Count()) return true;
                if (!std::isfinite(t->RoutingCost())) return false;
                cost += t->RoutingCost();
                p = pointOf(t->endToken);
            }
            return true;
        };
        SCOPED_TRACE(round);
        TrackRouteList route;
        for (int q = 0; q < 30; ++q) {
            const T& x = tracks[rng() % tracks.size()];
            const T& y = tracks[rng() % tracks.size()];
            const int64_t before = OrteliaGetMemStats().allocations;
            const bool found = network->RouteBetweenTracks(Weak(x.track), Weak(y.track), route, false);
            // With up to 20 points a query must not allocate at all. The counter is read right
            // before and after the call so that nothing else is counted.
            if (V <= 20) {
                EXPECT_EQ(OrteliaGetMemStats().allocations, before);
            }
            // Measured from the end of x to the start of y, so neither track's own cost is
            // included. If x runs from point 0 to 1 and y from 1 to 2, this is d[1][1] = 0 and the
            // route is y alone.
            const double truth = d[x.to][y.from];
            ASSERT_EQ(found, std::isfinite(truth));
            if (!found) continue;
            double cost;
            ASSERT_TRUE(walk(route, x.to, true, cost));
            ASSERT_TRUE(Same(route[route.Count() - 1], y.track));
            // Costs are compared instead of tracks, since several routes may be equally short. The
            // tolerance grows with the cost but does not drop below 1e-12.
            EXPECT_NEAR(cost, truth, 1e-12 * std::fmax(1.0, truth));
        }
        for (const auto& c : connections) {
            const T& x = tracks[rng() % tracks.size()];
            const uint32_t cp = pointOf(c->token);
            double cost;
            const RtWeakPtr<TrackConnectionPoint> cw(c);
            // A connection is a point and not a track, so no target is appended and every entry
            // must be enabled. If x already ends at the connection, the route is found with cost
            // 0.
            ASSERT_EQ(network->RouteTrackToConnection(Weak(x.track), cw, route), std::isfinite(d[x.to][cp]));
            if (std::isfinite(d[x.to][cp])) {
                ASSERT_TRUE(walk(route, x.to, false, cost));
                EXPECT_NEAR(cost, d[x.to][cp], 1e-12 * std::fmax(1.0, cost));
            }
            ASSERT_EQ(network->RouteConnectionToTrack(cw, Weak(x.track), route), std::isfinite(d[cp][x.from]));
            if (std::isfinite(d[cp][x.from])) {
                ASSERT_TRUE(walk(route, cp, true, cost));
                EXPECT_NEAR(cost, d[cp][x.from], 1e-12 * std::fmax(1.0, cost));
            }
            // The first pass compares connections[0] with itself: d[cp][cp] is 0, so a route must
            // be found and must cost nothing.
            const uint32_t op = pointOf(connections[0]->token);
            const bool between =
                network->RouteBetweenConnections(cw, RtWeakPtr<TrackConnectionPoint>(connections[0]), route);
            ASSERT_EQ(between, std::isfinite(d[cp][op]));
            if (between) {
                ASSERT_TRUE(walk(route, cp, false, cost));
                EXPECT_NEAR(cost, d[cp][op], 1e-12 * std::fmax(1.0, cost));
            }
        }
    }
}

TEST(TrackNetworkLinks, RemoveAbsorbAndSharedEnds) {
    Net a, b;
    RtSharedPtr<FakeTrack> A = a.Add(10), B = a.Add(10), C = a.Add(10);
    a.Link(A, B);
    a.Link(A, C);
    // Tracks that start where B starts, and that end where A ends.
    TrackList list;
    a.network->GetTracksStartingAt(B->startToken.Get(), list);
    // A's end, B's start and C's start are now one point, so both successors are listed, in the
    // order they were added.
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].Block(), B.Block());
    EXPECT_EQ(list[1].Block(), C.Block());
    list.Clear();
    a.network->GetTracksEndingAt(A->endToken.Get(), list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0].Block(), A.Block());
    RtSharedPtr<IJunctionToken> stranger = MakeJunctionToken();
    list.Clear();
    a.network->GetTracksStartingAt(stranger.Get(), list);
    a.network->GetTracksEndingAt(stranger.Get(), list);
    EXPECT_TRUE(list.Empty());
    // Another network absorbed, then linked across the former border.
    RtSharedPtr<FakeTrack> D = b.Add(5), E = b.Add(5);
    b.Link(D, E);
    const uint32_t before = a.network->graph.VertexCount();
    a.network->Absorb(*b.network);
    EXPECT_EQ(b.network->graph.VertexCount(), 0u);
    EXPECT_EQ(b.network->TrackCount(), 0u);
    EXPECT_EQ(a.network->TrackCount(), 5u);
    // D and E bring four ends, of which their link merged two, so three points move over.
    EXPECT_EQ(a.network->graph.VertexCount(), before + 3);
    // Edges name their points by index, and those indices are only valid within one graph. After
    // the move each edge must lead to the vertices that hold its own track's tokens; an index kept
    // from the old network would point at a stranger's point.
    for (TrackEdge* e = a.network->graph.first; e; e = e->next) {
        ASSERT_LT(e->from, a.network->graph.VertexCount());
        ASSERT_LT(e->to, a.network->graph.VertexCount());
        RtSharedPtr<TrackLinkNode> node = e->element.Lock();
        EXPECT_EQ(a.network->graph.vertices[e->from].token, node->startToken);
        EXPECT_EQ(a.network->graph.vertices[e->to].token, node->endToken);
    }
    a.Link(B, D);
    TrackRouteList route;
    ASSERT_TRUE(a.network->RouteBetweenTracks(Weak(A), Weak(E), route, false));
    // The way is B, D, E: it crosses the former border at the new link from B to D.
    ASSERT_EQ(route.Count(), 3u);
    EXPECT_TRUE(Same(route[1], D));
    // Removing a track leaves its points; a new add makes new ones.
    const uint32_t vertices = a.network->graph.VertexCount();
    a.network->RemoveTrack(Core(D));
    EXPECT_FALSE(D->startToken);
    EXPECT_EQ(a.network->graph.VertexCount(), vertices);
    EXPECT_FALSE(a.network->RouteBetweenTracks(Weak(A), Weak(E), route, false));
    a.network->AddTrack(Core(D));
    // The points left behind are not taken up again. D comes back with two new ones, shared with
    // neither B nor E, so its old links do not return.
    EXPECT_EQ(a.network->graph.VertexCount(), vertices + 2);
}

TEST(TrackNetworkLinks, ConnectionsJoinTrackEnds) {
    Net n;
    RtSharedPtr<FakeTrack> A = n.Add(10), B = n.Add(20);
    RtSharedPtr<TrackConnectionPoint> in = MakeSharedInPlace<TrackConnectionPoint>();
    RtSharedPtr<TrackConnectionPoint> out = MakeSharedInPlace<TrackConnectionPoint>();
    in->token = MakeJunctionToken();
    out->token = MakeJunctionToken();
    n.network->AddTrackConnection(in);
    n.network->AddTrackConnection(in);
    n.network->AddTrackConnection(out);
    // Adding the same connection twice counts once.
    EXPECT_EQ(n.network->ConnectionCount(), 2u);
    n.network->ConnectConnectionToTrackStart(in, Core(A));
    n.Link(A, B);
    n.network->ConnectTrackEndToConnection(Core(B), out);
    EXPECT_EQ(A->startToken, in->token);
    EXPECT_EQ(B->endToken, out->token);
    // The connections bring their own tokens, and the track ends take these over. What remains is
    // the entry, the joint between A and B, and the exit.
    EXPECT_EQ(n.network->graph.VertexCount(), 3u);
    TrackRouteList route;
    const RtWeakPtr<TrackConnectionPoint> wi(in), wo(out);
    ASSERT_TRUE(n.network->RouteConnectionToTrack(wi, Weak(B), route));
    // Starting from a connection there is no first track to leave out, so A is listed too. The
    // query from A below lists B alone.
    ASSERT_EQ(route.Count(), 2u);
    EXPECT_TRUE(Same(route[0], A));
    ASSERT_TRUE(n.network->RouteTrackToConnection(Weak(A), wo, route));
    ASSERT_EQ(route.Count(), 1u);
    EXPECT_TRUE(Same(route[0], B));
    ASSERT_TRUE(n.network->RouteBetweenConnections(wi, wo, route));
    EXPECT_EQ(route.Count(), 2u);
    EXPECT_FALSE(n.network->RouteBetweenConnections(wo, wi, route));
}

TEST(TrackNetworkLinks, JunctionAcrossAPartPassageRoutesOnlyWhileOpen) {
    Net n;
    RtSharedPtr<FakeTrack> A = n.Add(10), B = n.Add(10);
    RtSharedPtr<PartPositionPair> pair = MakePair(1, 2, {100, 0});
    n.network->LinkTracksAtPartPositions(Core(A), Core(B), *pair);
    ASSERT_EQ(pair->junctions.Count(), 1u);
    TrackRouteList route;
    // The junction exists but the pair is still closed. IsContinuedBy is true all the same,
    // because it tells how the tracks are linked and not whether the way is open now.
    EXPECT_FALSE(n.network->RouteBetweenTracks(Weak(A), Weak(B), route, false));
    EXPECT_TRUE(A->IsContinuedBy(*B));
    ASSERT_TRUE(OpenPairSide(*pair, 1));
    ASSERT_TRUE(OpenPairSide(*pair, 2));
    ASSERT_TRUE(n.network->RouteBetweenTracks(Weak(A), Weak(B), route, false));
    // The junction between the two points is crossed but not listed; a route names tracks only.
    ASSERT_EQ(route.Count(), 1u);
    EXPECT_TRUE(Same(route[0], B));
    // Unlike a direct link, a junction keeps the two points apart. While it is active, each track
    // is handed the token on the far side.
    EXPECT_EQ(B->ActivePredecessorToken(), A->endToken);
    EXPECT_EQ(A->ActiveSuccessorToken(), B->startToken);
    // A second track into the same point reuses the junction.
    RtSharedPtr<FakeTrack> C = n.Add(10);
    n.network->LinkTracksAtPartPositions(Core(C), Core(B), *pair);
    EXPECT_EQ(pair->junctions.Count(), 1u);
    EXPECT_EQ(C->endToken, A->endToken);
    // The reused junction names the merged points: it continues both tracks.
    EXPECT_EQ(pair->junctions[0]->StartToken(), C->endToken);
    EXPECT_TRUE(C->IsContinuedBy(*B));
    EXPECT_TRUE(A->IsContinuedBy(*B));
    ASSERT_TRUE(n.network->RouteBetweenTracks(Weak(C), Weak(B), route, false));
    // Closing one side is enough to block the way, although side 1 is still open.
    ASSERT_TRUE(ClosePairSide(*pair, 2));
    EXPECT_FALSE(n.network->RouteBetweenTracks(Weak(A), Weak(B), route, false));
    EXPECT_FALSE(B->ActivePredecessorToken());
    // Absorbed into another network, the pair still switches the edge.
    Net other;
    // Gives the absorbing network points of its own. If it were empty, the absorbed vertex numbers
    // could stay as they were and a wrong renumbering would go unseen.
    other.Add(1);
    other.network->Absorb(*n.network);
    // Side 1 was never closed, so opening side 2 alone restores the way.
    ASSERT_TRUE(OpenPairSide(*pair, 2));
    EXPECT_TRUE(other.network->RouteBetweenTracks(Weak(A), Weak(B), route, false));
}

TEST(TrackNetworkLinks, AJunctionThePairRefusesStaysClosed) {
    Net n;
    RtSharedPtr<FakeTrack> A = n.Add(10), B = n.Add(10);
    RtSharedPtr<PartPositionPair> pair = MakePair(1, 2, {100, 0});
    // Both sides are opened before linking, so the missing route at the end cannot be due to a
    // closed pair.
    ASSERT_TRUE(OpenPairSide(*pair, 1));
    ASSERT_TRUE(OpenPairSide(*pair, 2));
    // A junction of the pair that leaves from B's start point.
    RtSharedPtr<TrackJunction> crossed = MakeJunction();
    RtSharedPtr<IJunctionToken> elsewhere = MakeJunctionToken();
    // The link needs a junction that arrives at B's start, while this one departs from it.
    crossed->startToken = B->startToken;
    crossed->endToken = elsewhere;
    pair->junctions.PushBack(RtSharedPtr<IPassageJunction>(crossed));
    n.network->LinkTracksAtPartPositions(Core(A), Core(B), *pair);
    // Only the crossed junction is left in the pair: the link added none of its own, and A gets no
    // route to B.
    EXPECT_EQ(pair->junctions.Count(), 1u);
    TrackRouteList route;
    EXPECT_FALSE(n.network->RouteBetweenTracks(Weak(A), Weak(B), route, false));
}

}  // namespace track_network_test
}  // namespace
