/*
 * Links tracks to each other and to connection ends, then checks the neighbour lists, the shared
 * network and the routes that follow from it. StartFromTrack and EndAtTrack write both sides of a
 * link, so the tests read the predecessor ids of one track against the successor ids of the other.
 * Linking happens while the tracks are disabled, and routes are searched once they are enabled.
 * The last test feeds a connection from a stack-allocated source that answers with fixed pose and
 * neighbour data.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "planar/common/track_connection.h"
#include "planar/support/counting_status.h"
#include "planar/track/track_object.h"

namespace {
namespace track_linking_test {

// The link calls answer with this code when the neighbour is null or is the track itself.
constexpr int32_t kMissing = int32_t(0x98118148u);
constexpr int32_t kMismatch = int32_t(0x98118187u);
// Answer when the neighbour has no path elements to link to.
constexpr int32_t kNoLength = int32_t(0x98118150u);
// Answer to appending a line after another track has started at this track's end.
constexpr int32_t kEnded = int32_t(0x9811818Au);

TrackPosition At(double x, double y, double c = 0.0) { return {x, y, c, 0}; }

RtSharedPtr<TrackObject> Line(int32_t id, double x0, double x1) {
    RtSharedPtr<TrackObject> t = MakeTrackObject(id);
    EXPECT_EQ(t->AppendLine(At(x0, 0), At(x1, 0)), 0);
    return t;
}

// Copies into a std::vector so that a whole id list can be compared, order included, in one
// expectation.
std::vector<int32_t> Ids(const RtVector<int32_t>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

std::vector<int32_t> RouteIds(const RtVector<RtSharedPtr<TrackObject>>& route) {
    std::vector<int32_t> out;
    for (const auto& t : route) out.push_back(t->TrackId());
    return out;
}

TEST(TrackLinking, PrechecksOfTheLink) {
    RtSharedPtr<TrackObject> a = MakeTrackObject(1), empty = MakeTrackObject(2);
    RtSharedPtr<TrackObject> b = Line(3, 0, 100);
    EXPECT_EQ(a->StartFromTrack(a, 0, 0, false), kMissing);
    EXPECT_EQ(a->StartFromTrack(nullptr, 0, 0, false), kMissing);
    EXPECT_EQ(a->StartFromTrack(empty, 0, 0, false), kNoLength);
    EXPECT_EQ(MakeTrackObject(-1)->StartFromTrack(b, 0, 0, false), kErrTrackWithoutId);
    // A track with a point of its own links at a start only across parts.
    RtSharedPtr<TrackObject> c = Line(4, 100, 200);
    // Refused although c has a path that could follow b in space: b ends at x 100, exactly where c
    // begins.
    EXPECT_EQ(c->StartFromTrack(b, 0, 0, false), kMismatch);
    // Nothing to end yet.
    EXPECT_EQ(a->EndAtTrack(b, 0, 0, false), kMismatch);
    // Two straights of 100 joined by two half circles of radius 50 come back to (0, 0), so
    // CloseLoop succeeds. A closed track has no free end for another one to start from.
    RtSharedPtr<TrackObject> loop = MakeTrackObject(5);
    ASSERT_EQ(loop->AppendLine(At(0, 0), At(100, 0)), 0);
    ASSERT_EQ(loop->AppendCircle(At(100, 0), At(100, 100), At(100, 50), false), 0);
    ASSERT_EQ(loop->AppendLine(At(100, 100), At(0, 100)), 0);
    ASSERT_EQ(loop->AppendCircle(At(0, 100), At(0, 0), At(0, 50), false), 0);
    ASSERT_EQ(loop->CloseLoop(), 0);
    EXPECT_EQ(a->StartFromTrack(loop, 0, 0, false), kMismatch);
    ASSERT_EQ(b->Enable(1e-4), 0);
    EXPECT_EQ(b->StartFromTrack(c, 0, 0, false), kErrTrackNotEditable);
}

TEST(TrackLinking, ListsRoutesAndClearing) {
    RtSharedPtr<TrackObject> a = Line(1, 0, 100), b = MakeTrackObject(2), c = Line(3, 300, 400);
    // B starts where A ends and runs on; A is then fixed at its end.
    ASSERT_EQ(b->StartFromTrack(a, 0, 0, false), 0);
    ASSERT_EQ(b->AppendLine(At(100, 0), At(300, 0)), 0);
    EXPECT_EQ(a->AppendLine(At(100, 0), At(150, 0)), kEnded);
    EXPECT_EQ(Ids(b->predecessorIds), std::vector<int32_t>({1}));
    EXPECT_EQ(Ids(a->successorIds), std::vector<int32_t>({2}));
    // A track that already starts at a neighbour cannot be closed onto itself.
    EXPECT_EQ(b->CloseLoop(), kMismatch);
    // A second network (C alone) merges in when B ends at C.
    ASSERT_EQ(c->EndAtTrack(c, 0, 0, false), kMissing);
    RtSharedPtr<TrackObject> d = Line(4, 400, 500);
    // Linking c to d first gives c a network of its own, so the next link has to join two existing
    // networks and not just add a track to one.
    ASSERT_EQ(c->EndAtTrack(d, 0, 0, false), 0);
    RtSharedPtr<TrackNetwork> first = a->network, second = c->network;
    ASSERT_TRUE(first && second && first.Get() != second.Get());
    // The tracks of b's network move over to c's: the first network drops to 0 tracks and the
    // second grows from 2 to 4. A pointer to the first network taken before the link therefore no
    // longer leads to these tracks.
    ASSERT_EQ(b->EndAtTrack(c, 0, 0, false), 0);
    for (const auto& t : {a, b, c, d}) EXPECT_EQ(t->network.Get(), second.Get());
    EXPECT_EQ(first->TrackCount(), 0u);
    EXPECT_EQ(second->TrackCount(), 4u);
    EXPECT_EQ(Ids(c->predecessorIds), std::vector<int32_t>({2}));
    EXPECT_EQ(Ids(b->successorIds), std::vector<int32_t>({3}));

    for (const auto& t : {a, b, c, d}) ASSERT_EQ(t->Enable(1e-4), 0) << t->TrackId();
    RtVector<RtSharedPtr<TrackObject>> route;
    // The route leaves out the track it starts on and includes the target, so a to d gives 2, 3,
    // 4.
    ASSERT_TRUE(a->FindRoute(d, route, true));
    EXPECT_EQ(RouteIds(route), std::vector<int32_t>({2, 3, 4}));
    // The search follows the direction of the links; d has no successor, so nothing leads back to
    // a.
    EXPECT_FALSE(d->FindRoute(a, route, true));
    // Closing a moving track marks the network's first track of its start.
    RtSharedPtr<ITrackMember> mover = MakeSharedInPlace<ITrackMember>();
    ASSERT_EQ(c->AcquireForMover(RtWeakPtr<ITrackMember>(mover)).accepted, 1);
    c->AbortMovingMovers();
    EXPECT_EQ(c->haltMarker, 1);
    EXPECT_EQ(a->haltMarker + b->haltMarker + d->haltMarker, 0);
    ASSERT_TRUE(c->ReleaseMovingMover(RtWeakPtr<ITrackMember>(mover)));
    // A disabled track is no way through.
    ASSERT_EQ(b->Disable(), 0);
    EXPECT_FALSE(a->FindRoute(d, route, true));

    // Clearing removes b from the lists on both neighbours as well as its own, and takes it out of
    // the network, which keeps a, c and d.
    ASSERT_EQ(b->Clear(), 0);
    EXPECT_TRUE(a->successorIds.Count() == 0);
    EXPECT_TRUE(c->predecessorIds.Count() == 0);
    EXPECT_TRUE(b->predecessorIds.Count() == 0 && b->successorIds.Count() == 0);
    EXPECT_FALSE(b->network);
    EXPECT_EQ(second->TrackCount(), 3u);
}

TEST(TrackLinking, OverlapFlagOfATwoTrackRing) {
    RtSharedPtr<TrackObject> a = Line(1, 0, 100), b = MakeTrackObject(2);
    ASSERT_EQ(b->StartFromTrack(a, 0, 0, false), 0);
    // A half circle from (100, 0) to (100, 100), a straight back to (0, 100) and a second half
    // circle down to (0, 0) bring b's end to the point where a starts.
    ASSERT_EQ(b->AppendCircle(At(100, 0), At(100, 100), At(100, 50), false), 0);
    ASSERT_EQ(b->AppendLine(At(100, 100), At(0, 100)), 0);
    ASSERT_EQ(b->AppendCircle(At(0, 100), At(0, 0), At(0, 50), false), 0);
    // The geometry alone does not set the flag: b already ends at a's start here, but the link
    // that makes a its successor is still to come.
    EXPECT_EQ(b->Overlap(), 0);
    // Back to A's start: A is both B's predecessor and successor.
    ASSERT_EQ(b->EndAtTrack(a, 0, 0, false), 0);
    EXPECT_EQ(Ids(b->successorIds), std::vector<int32_t>({1}));
    EXPECT_EQ(b->Overlap(), 1);
    EXPECT_EQ(a->Overlap(), 1);
}

// A connection end at (10, 20) heading along +x.
RtSharedPtr<TrackConnection> ConnectionAt(double x, double y) {
    RtSharedPtr<TrackConnection> c = MakeSharedInPlace<TrackConnection>();
    // Pose and tangent must be set before PlaceEnd, which refuses a connection whose tangent was
    // left at its defaults.
    c->poseX = x;
    c->poseY = y;
    c->tangentX = 1;
    EXPECT_EQ(c->PlaceEnd(), 0);
    return c;
}

TEST(TrackLinking, ConnectionsAtBothEnds) {
    RtSharedPtr<TrackConnection> in = ConnectionAt(10, 20), other = ConnectionAt(10, 25), out = ConnectionAt(110, 20);
    RtSharedPtr<TrackObject> t = MakeTrackObject(1);
    // A connection end that was never placed is refused as a start.
    EXPECT_EQ(t->StartAtConnectionIn(MakeSharedInPlace<ConnectionEnd>()), kMismatch);
    ASSERT_EQ(t->StartAtConnectionIn(in->end), 0);
    EXPECT_TRUE(t->Path().geometry->HasStartState());
    EXPECT_EQ(t->StartAtConnectionIn(other->end), kMismatch);
    // Repeating the call with the same end succeeds, while a different end is refused once the
    // start is taken.
    EXPECT_EQ(t->StartAtConnectionIn(in->end), 0);
    ASSERT_EQ(t->EndAtConnectionOut(out->end), 0);
    // No line was appended: ending at the connection itself produced the straight piece from x 10
    // to x 110.
    EXPECT_NEAR(t->Path().geometry->GetLinearLength(), 100, 1e-9);
    EXPECT_EQ(t->EndAtConnectionOut(other->end), kMismatch);
    EXPECT_EQ(t->network.Get(), in->end->network.Get());
    EXPECT_EQ(t->network.Get(), out->end->network.Get());
    ASSERT_EQ(t->Enable(1e-4), 0);
    RtVector<RtSharedPtr<TrackObject>> route;
    // The connection sits at this track's own end, so the search succeeds with an empty route: no
    // further track has to be passed.
    EXPECT_TRUE(t->FindRouteToConnection(RtSharedPtr<TrackConnectionPoint>(out->end), route));
    EXPECT_EQ(route.Count(), 0u);

    // A track of an empty path that ends at a connection takes it as start.
    RtSharedPtr<TrackObject> u = MakeTrackObject(2);
    ASSERT_EQ(u->EndAtConnectionOut(other->end), 0);
    EXPECT_TRUE(u->Path().geometry->HasStartState());
    EXPECT_EQ(u->Path().geometry->SegmentCount(), 0u);

    // Refused tangent: the end stays as it was.
    RtSharedPtr<TrackConnection> flat = MakeSharedInPlace<TrackConnection>();
    EXPECT_EQ(flat->PlaceEnd(), kMismatch);
    EXPECT_EQ(flat->end->valid, 0);
}

}  // namespace track_linking_test
}  // namespace

namespace {
namespace track_connection_source_test {

// A source as the host's connection object answers it.
class Source final : public ITrackConnectionSource {
public:
    // The count is kept but never deletes the object, because the source lives on the test's
    // stack. It starts at 1 for that owner.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE_; }
    HRESULT GetConfiguredPose(double* v) override {
        for (int i = 0; i < 6; ++i) v[i] = pose[i];
        return S_OK_;
    }
    HRESULT ReadInConnectionData(uint8_t* d) override {
        std::memcpy(d, in, 16);
        return S_OK_;
    }
    uint8_t IsOutConnectionReady() override { return out; }
    HRESULT SetHolder(IComponentBase* h) override {
        // The new holder gains its reference before the old one loses its own. Setting the same
        // holder twice therefore cannot drop its last reference in between.
        if (h) h->AddRef();
        if (holder) holder->Release();
        holder = h;
        return S_OK_;
    }
    IComponentBase* GetHolder() override {
        // The caller receives a reference of its own and has to release it.
        if (holder) holder->AddRef();
        return holder;
    }
    ~Source() { SetHolder(nullptr); }

    uint32_t refs = 1;
    double pose[6] = {10, 20, 0, 1, 0, 0};
    uint8_t in[16] = {};
    uint8_t out = 0;
    IComponentBase* holder = nullptr;
};

TEST(TrackConnectionSource, OneConnectionPerSourceFedFromIt) {
    // Declared before a and b, so it is destroyed after them.
    Source source;
    RtSharedPtr<TrackConnection> a = ConnectionOfSource(source, 0x0700);
    RtSharedPtr<TrackConnection> b = ConnectionOfSource(source, 0x0700);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->id, 0x0700u);
    EXPECT_EQ(a->poseY, 20);
    CountedCommand refused, taken;
    // The source still reports that its out connection is not ready, so the reservation fails and
    // the command carries the code checked next.
    EXPECT_FALSE(a->ReserveLeave(5, 0, refused.Ref(), false));
    EXPECT_EQ(uint32_t(refused.Error()), 0x9811813Eu);
    // The neighbour's data arrives through the source.
    source.out = 1;
    const uint16_t confirmed = 4;
    const uint32_t mover = 5, free = 1;
    // Lays out the 16-byte block by hand: bytes 0 to 1 hold 4, bytes 4 to 7 hold mover 5 and bytes
    // 12 to 15 hold 1. The mover matches the 5 passed to ReserveLeave. Copying with memcpy avoids
    // alignment trouble in the byte array.
    std::memcpy(source.in, &confirmed, 2);
    std::memcpy(source.in + 4, &mover, 4);
    std::memcpy(source.in + 12, &free, 4);
    EXPECT_TRUE(a->ReserveLeave(5, 0, taken.Ref(), false));
    EXPECT_TRUE(a->IsLeaveConfirmed(5));
    // The source gone, the connection lives on without it.
    source.SetHolder(nullptr);
    EXPECT_EQ(a->source, nullptr);
    EXPECT_FALSE(a->IsLeaveConfirmed(6));
}

}  // namespace track_connection_source_test
}  // namespace
