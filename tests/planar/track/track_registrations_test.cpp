/*
 * Follows movers through a track's separate records of them: registrations, moving members, users
 * and the movers its planning object knows. These records decide the operation mode and whether
 * Disable is allowed, so the tests change one at a time and check both. The Mover class plays the
 * other side, answering with a position the test sets and recording what the track tells it. The
 * track receives movers as weak references, so a test must hold a mover for as long as it should
 * count. Routes without a network and the nearest-position search close the file.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "planar/track/track_object.h"

namespace {
namespace track_registrations_test {

// The code that closing a track passes to each moving mover's AbortMovementJob.
constexpr int32_t kClosedCode = int32_t(0x981142A0u);

TrackPosition At(double x, double y) { return {x, y, 0.0, 0}; }

RtSharedPtr<TrackObject> EnabledLine(int32_t id, double length) {
    RtSharedPtr<TrackObject> t = MakeTrackObject(id);
    EXPECT_EQ(t->AppendLine(At(0, 0), At(length, 0)), 0);
    EXPECT_EQ(t->Enable(1e-4), 0);
    return t;
}

// A mover as the track sees it: its published record and what it was told.
class Mover final : public ITrackMember {
public:
    explicit Mover(uint32_t id = 0) : id_(id) {}
    uint32_t MoverId() const override { return id_; }
    bool ReadTrackRecord(PublishedTrackPosition& out) const override {
        // Until the test publishes a record, the read fails and leaves out untouched, which is how
        // a mover without a position looks to the track.
        if (!published) return false;
        out = record;
        return true;
    }
    // Keeps the whole sequence of calls, so a notification sent twice would show up as well as a
    // missing one.
    void OnTrackMoving(bool moving) override { told.push_back(moving); }
    void AbortMovementJob(int32_t code) override { aborted = code; }

    bool published = false;
    PublishedTrackPosition record;
    std::vector<bool> told;
    int32_t aborted = 0;

private:
    uint32_t id_;
};

RtSharedPtr<Mover> NewMover(uint32_t id = 0) { return MakeSharedInPlace<Mover>(id); }
// The strong pointer to the interface is a temporary, so the result does not keep the mover alive.
RtWeakPtr<ITrackMember> Weak(const RtSharedPtr<Mover>& m) {
    return RtWeakPtr<ITrackMember>(RtSharedPtr<ITrackMember>(m));
}

TEST(TrackRegistrations, BoundedListReusesExpiredEntries) {
    RtSharedPtr<TrackObject> t = EnabledLine(1, 100);
    std::vector<RtSharedPtr<Mover>> movers;
    // Fills the list to its limit of 80, so that the next registration is refused.
    for (int i = 0; i < 80; ++i) {
        movers.push_back(NewMover());
        ASSERT_TRUE(t->RegisterMover(Weak(movers.back())));
    }
    RtSharedPtr<Mover> extra = NewMover();
    EXPECT_FALSE(t->RegisterMover(Weak(extra)));
    EXPECT_EQ(t->RegisteredMoverCount(), 80);
    // Drops the last strong reference without unregistering. The entry expires, the count falls to
    // 79 and its place can be taken by the extra mover.
    movers[17].Reset();
    EXPECT_EQ(t->RegisteredMoverCount(), 79);
    EXPECT_TRUE(t->RegisterMover(Weak(extra)));
    EXPECT_EQ(t->RegisteredMoverCount(), 80);
    EXPECT_TRUE(t->UnregisterMover(Weak(extra)));
    EXPECT_FALSE(t->UnregisterMover(Weak(extra)));
    // A mover gone without unregistering does not keep the track enabled.
    for (auto& m : movers) m.Reset();
    EXPECT_EQ(t->Disable(), 0);
}

TEST(TrackRegistrations, TransferMovesTheRegistration) {
    RtSharedPtr<TrackObject> a = EnabledLine(1, 100), b = EnabledLine(2, 100);
    RtSharedPtr<Mover> m = NewMover();
    // A transfer needs an existing registration on the source track; without one it fails.
    EXPECT_FALSE(a->TransferRegistration(*b, Weak(m)));
    ASSERT_TRUE(a->RegisterMover(Weak(m)));
    EXPECT_TRUE(a->TransferRegistration(*b, Weak(m)));
    EXPECT_EQ(a->RegisteredMoverCount(), 0);
    EXPECT_EQ(b->RegisteredMoverCount(), 1);
    EXPECT_TRUE(b->IsRegistered(*m));
}

TEST(TrackRegistrations, ModesFollowUsersAndMembers) {
    RtSharedPtr<TrackObject> off = MakeTrackObject(3);
    RtSharedPtr<Mover> m1 = NewMover(), m2 = NewMover(), watcher = NewMover();
    TrackAcquisition a = off->AcquireForMover(Weak(m1));
    EXPECT_EQ(a.accepted, 0);
    EXPECT_EQ(a.error, kErrTrackNotEditable);
    EXPECT_EQ(off->ReserveUse(), kErrTrackNotEditable);
    // Without an id the track reports that first, although it is disabled as well.
    EXPECT_EQ(MakeTrackObject(-1)->AcquireForMover(Weak(m1)).error, kErrTrackWithoutId);
    EXPECT_EQ(MakeTrackObject(-1)->ReserveUse(), kErrTrackWithoutId);

    RtSharedPtr<TrackObject> t = EnabledLine(4, 100);
    // The watcher is registered but never joins, so it hears about changes of movement without
    // causing them.
    ASSERT_TRUE(t->RegisterMover(Weak(watcher)));
    // One reserved use lifts the track from standing to configuring, and that alone refuses
    // Disable.
    EXPECT_EQ(t->ReserveUse(), 0);
    EXPECT_EQ(t->OperationMode(), kTrackConfiguring);
    EXPECT_EQ(t->Disable(), kErrTrackNotEditable);
    // A join needs 203, a second mover joins a track in 204.
    a = t->AcquireForMover(Weak(m1));
    EXPECT_EQ(a.accepted, 1);
    EXPECT_EQ(a.error, 0);
    EXPECT_EQ(t->OperationMode(), kTrackMoving);
    EXPECT_EQ(t->MovingMoverCount(), 1);
    EXPECT_EQ(t->AcquireForMover(Weak(m2)).accepted, 1);
    EXPECT_EQ(t->MovingMoverCount(), 2);
    // A second use is accepted while movers are moving. Both uses are given back at the end of the
    // test.
    EXPECT_EQ(t->ReserveUse(), 0);
    // The second mover's join sent no further notice: the watcher is told when movement begins,
    // not once per mover.
    EXPECT_EQ(watcher->told, std::vector<bool>({true}));

    // Leaving works once per membership, so the repeated call returns false. The track keeps
    // moving because m2 is still a member.
    EXPECT_TRUE(t->RemoveMember(RtSharedPtr<ITrackMember>(m1)));
    EXPECT_FALSE(t->RemoveMember(RtSharedPtr<ITrackMember>(m1)));
    EXPECT_EQ(t->OperationMode(), kTrackMoving);
    EXPECT_TRUE(t->ReleaseMovingMover(Weak(m2)));
    // The last mover has left but two uses remain, so the track falls back to configuring and not
    // to standing.
    EXPECT_EQ(t->OperationMode(), kTrackConfiguring);
    EXPECT_EQ(watcher->told, std::vector<bool>({true, false}));
    t->ReleaseUse();
    t->ReleaseUse();
    EXPECT_EQ(t->OperationMode(), kTrackStanding);
    EXPECT_EQ(t->UserCount(), 0);
}

TEST(TrackRegistrations, ClosingAbortsTheMovingMoversAndRefusesNewOnes) {
    RtSharedPtr<TrackObject> t = EnabledLine(5, 100);
    RtSharedPtr<Mover> m1 = NewMover(), m2 = NewMover(), late = NewMover();
    // With no moving movers there is nothing to abort, and the track stays open.
    t->AbortMovingMovers();
    EXPECT_FALSE(t->Closed());
    ASSERT_EQ(t->AcquireForMover(Weak(m1)).accepted, 1);
    ASSERT_EQ(t->AcquireForMover(Weak(m2)).accepted, 1);
    t->AbortMovingMovers();
    EXPECT_TRUE(t->Closed());
    // Without a network there is no track to mark.
    EXPECT_EQ(t->haltMarker, 0);
    EXPECT_EQ(m1->aborted, kClosedCode);
    EXPECT_EQ(m2->aborted, kClosedCode);
    // While closed, the track turns away new movers and new users alike, so the movers that were
    // aborted can drain off.
    EXPECT_EQ(t->AcquireForMover(Weak(late)).error, kErrTrackNotEditable);
    EXPECT_EQ(t->ReserveUse(), kErrTrackNotEditable);
    EXPECT_TRUE(t->ReleaseMovingMover(Weak(m1)));
    EXPECT_TRUE(t->ReleaseMovingMover(Weak(m2)));
    // The last one leaving reopens the track.
    EXPECT_FALSE(t->Closed());
    EXPECT_EQ(t->AcquireForMover(Weak(late)).accepted, 1);
}

TEST(TrackRegistrations, PositionOnTrackAndTheMoverIds) {
    RtSharedPtr<TrackObject> t = EnabledLine(6, 100);
    RtSharedPtr<Mover> silent = NewMover(11), inside = NewMover(12), atEnd = NewMover(13), elsewhere = NewMover(14);
    // NaN stands for no position on this track: the mover has published nothing, or, as with track
    // 7 below, its record names another track.
    EXPECT_TRUE(std::isnan(PositionOnTrack(*silent, 6)));
    inside->published = true;
    inside->record.trackId = 6;
    inside->record.position = 40;
    EXPECT_EQ(PositionOnTrack(*inside, 6), 40);
    EXPECT_TRUE(std::isnan(PositionOnTrack(*inside, 7)));
    atEnd->published = true;
    atEnd->record.trackId = 6;
    // Exactly the path's end, a border position that on its own does not get the mover listed.
    atEnd->record.position = t->Path().geometry->GetLinearLength();
    elsewhere->published = true;
    elsewhere->record.trackId = 9;
    elsewhere->record.position = 50;

    const RtSharedPtr<TrackPlanningObject>& planning = t->PlanningObject();
    ASSERT_TRUE(planning);
    for (auto* m : {&silent, &inside, &atEnd, &elsewhere}) ASSERT_TRUE(planning->AddMover(Weak(*m)));
    uint32_t ids[4] = {};
    uint32_t size = sizeof ids;
    ASSERT_EQ(t->ReadParameter(0x05030149, ids, size), 0);
    // Four bytes are one id. The silent mover has no position, one is on track 9, and the one at
    // the end is not registered, which leaves mover 12.
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(ids[0], 12u);
    // At the end only when registered here.
    ASSERT_TRUE(t->RegisterMover(Weak(atEnd)));
    size = sizeof ids;
    ASSERT_EQ(t->ReadParameter(0x05030149, ids, size), 0);
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(ids[1], 13u);
    size = 4;
    // Two ids need 8 bytes; a 4-byte buffer is refused and the size returned says how much is
    // needed.
    EXPECT_EQ(t->ReadParameter(0x05030149, ids, size), kErrTrackParamSize);
    EXPECT_EQ(size, 8u);
    // Movers the planning object knows keep the track enabled.
    ASSERT_TRUE(t->UnregisterMover(Weak(atEnd)));
    EXPECT_EQ(t->Disable(), kErrTrackNotEditable);
    for (auto* m : {&silent, &inside, &atEnd, &elsewhere}) planning->RemoveMover(Weak(*m));
    EXPECT_EQ(t->Disable(), 0);
    size = sizeof ids;
    ASSERT_EQ(t->ReadParameter(0x05030149, ids, size), 0);
    EXPECT_EQ(size, 0u);
}

// The mover ids follow the memberships: a granted join lists the mover, its
// leave takes it out, a refused join lists nothing; a disable starts the
// next enable with an empty list.
TEST(TrackRegistrations, MoverIdsFollowTheMemberships) {
    RtSharedPtr<TrackObject> t = EnabledLine(10, 100);
    RtSharedPtr<Mover> a = NewMover(21), b = NewMover(22);
    for (auto* m : {&a, &b}) {
        (*m)->published = true;
        (*m)->record.trackId = 10;
        (*m)->record.position = 30;
    }
    // The size returned is in bytes, so dividing by 4 gives the number of ids; the buffer holds up
    // to four.
    auto ids = [&] {
        uint32_t out[4] = {};
        uint32_t size = sizeof out;
        EXPECT_EQ(t->ReadParameter(0x05030149, out, size), 0);
        return std::vector<uint32_t>(out, out + size / 4);
    };
    EXPECT_TRUE(ids().empty());
    ASSERT_TRUE(t->JoinMember(Weak(a)).success);
    EXPECT_EQ(ids(), std::vector<uint32_t>({21}));
    ASSERT_TRUE(t->JoinMember(Weak(b)).success);
    EXPECT_EQ(ids(), std::vector<uint32_t>({21, 22}));
    EXPECT_EQ(t->Disable(), kErrTrackNotEditable);
    // A route that follows on the same track joins before the last one
    // leaves: the mover stays listed until its last membership leaves.
    ASSERT_TRUE(t->JoinMember(Weak(a)).success);
    // The mover holds two memberships here but its id appears once. The first removal uses up one
    // membership and the id stays; the second takes it off the list.
    EXPECT_TRUE(t->RemoveMember(RtSharedPtr<ITrackMember>(a)));
    EXPECT_EQ(ids(), std::vector<uint32_t>({21, 22}));
    EXPECT_TRUE(t->RemoveMember(RtSharedPtr<ITrackMember>(a)));
    EXPECT_EQ(ids(), std::vector<uint32_t>({22}));
    EXPECT_TRUE(t->RemoveMember(RtSharedPtr<ITrackMember>(b)));
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(t->Disable(), 0);
    // A join needs an enabled track, and the refused one must leave no trace for the next enable.
    EXPECT_FALSE(t->JoinMember(Weak(a)).success);
    ASSERT_EQ(t->Enable(1e-4), 0);
    // Both movers still publish position 30 on track 10, yet the list is empty: a published
    // position alone does not list a mover.
    EXPECT_TRUE(ids().empty());
}

TEST(TrackRegistrations, TheDomainLivesWhileEnabled) {
    RtSharedPtr<TrackObject> t = MakeTrackObject(9);
    // Code that uses the domain has to check for null, as it exists neither before the first
    // enable nor after a disable.
    EXPECT_FALSE(t->CaDomain());
    ASSERT_EQ(t->AppendLine(At(0, 0), At(100, 0)), 0);
    ASSERT_EQ(t->Enable(1e-4), 0);
    ASSERT_TRUE(t->CaDomain());
    EXPECT_EQ(t->CaDomain()->domain.Count(), 0u);
    ASSERT_EQ(t->Disable(), 0);
    EXPECT_FALSE(t->CaDomain());
}

TEST(TrackRegistrations, RoutesWithoutNetwork) {
    RtSharedPtr<TrackObject> t = EnabledLine(7, 100), other = EnabledLine(8, 100);
    RtVector<RtSharedPtr<TrackObject>> route;
    // Filled beforehand to show that FindRoute empties the list even when the track is its own
    // target.
    route.PushBack(other);
    EXPECT_TRUE(t->FindRoute(t, route, true));
    EXPECT_EQ(route.Count(), 0u);
    // A null target counts as reached.
    EXPECT_TRUE(t->FindRoute(nullptr, route, true));
    // With the last argument false, being on the target already is not enough; a way back to it
    // would be needed, and this track has no links.
    EXPECT_FALSE(t->FindRoute(t, route, false));
    EXPECT_FALSE(t->FindRoute(other, route, true));
}

}  // namespace track_registrations_test
}  // namespace

namespace {
namespace track_nearest_test {

TrackPosition P(double x, double y) { return {x, y, 0.0, 0}; }

// Against a brute-force minimum over 20001 samples of the path.
TEST(TrackNearestPosition, MatchesTheSampledMinimumOnAStadium) {
    RtSharedPtr<TrackObject> t = MakeTrackObject(3);
    // Minus 1 means no answer. It comes back for an empty track and, further down, for one that
    // has its path but is not enabled yet.
    EXPECT_EQ(t->GetNearestPosition(0, 0, 0), -1);
    ASSERT_EQ(t->AppendLine(P(0, 0), P(200, 0)), 0);
    ASSERT_EQ(t->AppendCircle(P(200, 0), P(200, 100), P(200, 50), false), 0);
    ASSERT_EQ(t->AppendLine(P(200, 100), P(0, 100)), 0);
    ASSERT_EQ(t->AppendCircle(P(0, 100), P(0, 0), P(0, 50), false), 0);
    EXPECT_EQ(t->GetNearestPosition(10, 10, 0), -1);
    ASSERT_EQ(t->Enable(1e-4), 0);
    const double L = t->Path().geometry->GetLinearLength();
    // A fixed seed gives the same 25 points on each run, so a failure can be repeated. The
    // multiplication wraps at 32 bits, which is well defined for unsigned values.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // Keeps the upper 24 bits and divides by 2 to the 24th, which gives a value from 0 up to
        // but not including 1.
        return double(seed >> 8) / double(1u << 24);
    };
    for (int k = 0; k < 25; ++k) {
        // The points range over x from -80 to 280 and y from -80 to 180, while the path spans -50
        // to 250 and 0 to 100. They can therefore fall inside the stadium as well as outside it.
        const double x = -80 + 360 * next(), y = -80 + 260 * next();
        const double s = t->GetNearestPosition(x, y, 0);
        ASSERT_GE(s, 0);
        ASSERT_LE(s, L + 1e-9);
        auto dist = [&](double at) {
            const Pose2D p = t->GetPoseAtPosition(at);
            return std::hypot(p.x - x, p.y - y);
        };
        double best = 1e300;
        // The path is about 714.16 long, so the samples lie roughly 0.036 apart.
        for (int i = 0; i <= 20000; ++i) best = std::min(best, dist(L * i / 20000));
        // Distances are compared, not positions, since two places on the path can be equally near.
        // The check is one-sided because the exact answer may be closer than the best sample.
        EXPECT_LE(dist(s), best + 1e-6) << x << " " << y;
    }
}

}  // namespace track_nearest_test
}  // namespace
