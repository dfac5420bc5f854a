// The host's neighbour peer against the environment's neighbour faces: a
// neighbour system served by it, this side's hand-over records and the
// partner's answers, and a host track connection whose saved messages it
// records and whose in-connection data it writes.
#include "planar/host_neighbor_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/init_param_builder.h"
#include "host/object_server.h"
#include "host/trace_service.h"
#include "planar/common/track_connection.h"
#include "planar/environment/devices/neighbor_peer.h"
#include "planar/support/counting_status.h"
#include "runtime/platform_fakes.h"

namespace {

constexpr uint32_t kPeerOid = 0x05FF0710;
constexpr uint32_t kConnectionOid = 0x05FF0700;
const NuxAddress kAddress{{5, 1, 2, 3, 1, 1}, 851};

// A peer at INIT and the server it walks with; the connection is served
// when `withConnection`.
struct PeerFixture {
    PeerFixture() {
        peer->SetObjectId(kPeerOid);
        connection->SetObjectId(kConnectionOid);
        server.objects.push_back({kConnectionOid, kIidHostTrackConnection, static_cast<void*>(connection),
                                  static_cast<IServedObject*>(connection)});
    }
    ~PeerFixture() {
        peer->SetObjState(2, &server, nullptr);
        peer->SetObjState(1, &server, nullptr);
        peer->Release();
        connection->Release();
    }
    InitParamListBuilder Config() {
        InitParamListBuilder list;
        list.AddBytes(kPidHostPeerAddress, &kAddress, 8);
        list.Add(kPidHostPeerConnection, kConnectionOid);
        return list;
    }
    bool Start(InitParamListBuilder list) {
        return peer->SetObjState(2, &server, list.List()) == S_OK_ && peer->SetObjState(4, &server, nullptr) == S_OK_;
    }
    FakeObjectServer server;
    HostNeighborPeer* peer = new HostNeighborPeer;
    HostTrackConnection* connection = new HostTrackConnection;
};

// A neighbour system of the peer's address served through the peer.
struct SystemFixture {
    explicit SystemFixture(HostNeighborPeer* peer) {
        service->AddPeer(peer);
        system = MakeSharedInPlace<NeighborSystem>(kAddress, RtSharedPtr<IPartEnvironment>(),
                                                   RtSharedPtr<INeighborLinkService>(service), nullptr, nullptr);
    }
    // One of this side's records: mover id, transition state, set-state x
    // and part id.
    void Publish(uint32_t mover, uint16_t state, double x = 12.5, uint32_t part = 0x05030110) {
        MoverTransitionRecord r;
        r.moverId = mover;
        r.hardwareId = 0x0303A000;
        r.set.position[0] = x;
        r.set.partId = part;
        r.transitionState = state;
        system->PublishMoverRecord(r);
    }
    // The partner's answer for a mover, taken out; state 0 when none.
    uint16_t Take(uint32_t mover, uint32_t* part = nullptr, double* x = nullptr) {
        MoverTransitionRecord r;
        if (!system->TakeMoverRecord(mover, r)) return 0;
        EXPECT_EQ(r.noValue, 0xFFFF);
        EXPECT_EQ(r.moverId, mover);
        EXPECT_EQ(r.hardwareId, 0x0303A000u);
        if (part) *part = r.set.partId;
        if (x) *x = r.set.position[0];
        return r.transitionState;
    }
    RtSharedPtr<PeerLinkService> service = MakeSharedInPlace<PeerLinkService>();
    RtSharedPtr<NeighborSystem> system;
};

TEST(HostNeighborPeer, RefusesABadConfigurationWithItsReason) {
    const NuxAddress zero{{0, 0, 0, 0, 0, 0}, 851};
    const HostPeerAnswer badState[] = {{4, 0, 2}, {3, 0, 0}};
    const uint8_t odd[7] = {};
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> params;
        const char* reason;
    };
    auto bytes = [](const void* p, size_t n) {
        return std::vector<uint8_t>(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const Case cases[] = {
        {"no address", {}, "its Nux address (0x05FF00B0) is not given"},
        {"zero net id", {{kPidHostPeerAddress, bytes(&zero, 8)}}, "zero net id"},
        {"short address", {{kPidHostPeerAddress, bytes(&kAddress, 6)}}, "takes 8 bytes"},
        {"script state 3",
         {{kPidHostPeerAddress, bytes(&kAddress, 8)}, {kPidHostPeerScript, bytes(badState, sizeof badState)}},
         "answer 1 has state 3"},
        {"script size", {{kPidHostPeerAddress, bytes(&kAddress, 8)}, {kPidHostPeerScript, bytes(odd, 7)}},
         "1 to 64 answers of 8 bytes"},
        {"unknown", {{kPidHostPeerAddress, bytes(&kAddress, 8)}, {0x05FF00BF, bytes(odd, 4)}},
         "parameter 0x05FF00BF is not one of its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerFixture f;
        InitParamListBuilder list;
        for (const auto& p : c.params) list.AddBytes(p.first, p.second.data(), uint32_t(p.second.size()));
        EXPECT_TRUE(Failed(f.peer->SetObjState(2, &f.server, list.List())));
        EXPECT_NE(f.peer->ConfigError().find(c.reason), std::string::npos) << f.peer->ConfigError();
        uint32_t state = 0;
        f.peer->GetObjState(&state);
        EXPECT_EQ(state, 1u);
    }
    // A connection that is not served is refused when the peer looks for it.
    PeerFixture f;
    f.server.objects.clear();
    ASSERT_EQ(f.peer->SetObjState(2, &f.server, f.Config().List()), S_OK_);
    EXPECT_EQ(f.peer->SetObjState(4, &f.server, nullptr), kHrNullObject);
    EXPECT_NE(f.peer->ConfigError().find("0x05FF0700 (0x05FF00B1) is no HostTrackConnection"), std::string::npos);
}

// An environment finds the peers among the objects the server holds by
// their category; no peer, no link service.
TEST(HostNeighborPeer, FoundByItsCategory) {
    TraceService trace;
    ObjectServer server{trace};
    EXPECT_FALSE(FindNeighborPeers(&server));
    auto* peer = new HostNeighborPeer;
    peer->SetObjectId(kPeerOid);
    InitParamListBuilder list;
    list.AddBytes(kPidHostPeerAddress, &kAddress, 8);
    ASSERT_EQ(peer->SetObjState(2, &server, list.List()), S_OK_);
    {
        RtSharedPtr<PeerLinkService> found = FindNeighborPeers(&server);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->PeerCount(), 1u);
    }
    ASSERT_EQ(peer->SetObjState(1, &server, nullptr), S_OK_);
    EXPECT_FALSE(FindNeighborPeers(&server));
    EXPECT_EQ(peer->Release(), 0u);
}

TEST(HostNeighborPeer, LinksAndEnablesItsNeighbourSystemAndReportsItsState) {
    PeerFixture f;
    ASSERT_TRUE(f.Start(f.Config()));
    SystemFixture s(f.peer);
    CountedCommand init, enable;
    s.system->InitializeNeighborSystem(init.Ref());
    EXPECT_EQ(init.State(), kCommandDone);
    EXPECT_EQ(init.Error(), 0);
    EXPECT_TRUE(s.system->IsInitialized());
    s.system->EnableNeighborSystem(enable.Ref());
    for (int i = 0; i < 5; ++i) s.system->CyclicStep(i);
    EXPECT_EQ(enable.State(), kCommandDone);
    EXPECT_EQ(s.system->Node().State(), kPlanarEnabled);
    // A link state written at run time is what the system reads next.
    const uint16_t down = kPlanarDisabled;
    ASSERT_EQ(f.peer->SetObjPara(kPidHostPeerLinkState, 2, &down, 0), S_OK_);
    EXPECT_FALSE(s.system->IsInitialized());

    // A link the peer fails: the initialisation fails with its code.
    PeerFixture g;
    InitParamListBuilder list = g.Config();
    list.Add(kPidHostPeerLinkCode, int32_t(0x98110042u));
    ASSERT_TRUE(g.Start(list));
    SystemFixture t(g.peer);
    CountedCommand failing;
    t.system->InitializeNeighborSystem(failing.Ref());
    EXPECT_EQ(uint32_t(failing.Error()), 0x98110042u);
    EXPECT_FALSE(t.system->IsInitialized());
}

TEST(HostNeighborPeer, AnswersThisSidesRecordsByDefaultAndAsScripted) {
    PeerFixture f;
    ASSERT_TRUE(f.Start(f.Config()));
    SystemFixture s(f.peer);
    // This side's state, the partner's answer (0: none).
    const uint16_t answers[][2] = {{2, 4}, {6, 4}, {5, 4}, {4, 6}, {7, 7}, {9, 9}, {8, 0}, {1, 0}, {0, 0}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a[0]);
        s.Publish(0x05030300, a[0], 140.25);
        s.system->CyclicStep(0);
        EXPECT_TRUE(s.system->OutgoingMoverRecords().Empty());
        double x = 0;
        uint32_t part = 0;
        EXPECT_EQ(s.Take(0x05030300, &part, &x), a[1]);
        if (a[1] != 0) {
            EXPECT_EQ(x, 140.25);
            EXPECT_EQ(part, 0x05030110u);
        }
    }
    // Two movers at once: each answered under its own key; a later answer
    // of a key replaces one not yet taken.
    s.Publish(1, 2);
    s.Publish(2, 7);
    s.system->CyclicStep(0);
    s.Publish(1, 6);
    s.system->CyclicStep(0);
    EXPECT_EQ(s.system->IncomingMoverRecords().Count(), 2u);
    EXPECT_EQ(s.Take(2), 7);
    EXPECT_EQ(s.Take(1), 4);

    PeerFixture g;
    const HostPeerAnswer script[] = {{4, 0, 2}, {7, 1, 1}, {9, 0, 0}};
    InitParamListBuilder list = g.Config();
    list.AddBytes(kPidHostPeerScript, script, sizeof script);
    ASSERT_TRUE(g.Start(list));
    SystemFixture t(g.peer);
    const uint16_t expected[] = {4, 4, 7, 9, 9};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        t.Publish(9, 1);
        t.system->CyclicStep(0);
        uint32_t part = 1;
        EXPECT_EQ(t.Take(9, &part), expected[i]);
        EXPECT_EQ(part, i == 2 ? 0u : 0x05030110u);
    }
}

// The host connection as the planar side's connection sees it.
struct ConnectionFixture {
    explicit ConnectionFixture(PeerFixture& f) : peer(f) {
        const uint8_t ready = 1;
        f.connection->SetObjPara(kPidHostConnectionOutReady, 1, &ready, 0);
        planar = MakeSharedInPlace<TrackConnection>();
        planar->source = f.connection;
    }
    uint16_t InState(uint32_t* mover = nullptr) {
        uint8_t in[16];
        peer.connection->ReadInConnectionData(in);
        uint16_t state;
        std::memcpy(&state, in, 2);
        if (mover) std::memcpy(mover, in + 4, 4);
        return state;
    }
    PeerFixture& peer;
    RtSharedPtr<TrackConnection> planar;
};

TEST(HostNeighborPeer, RecordsSavedMessagesAndConfirmsOrHaltsALeave) {
    PeerFixture f;
    InitParamListBuilder list = f.Config();
    list.Add(kPidHostPeerConfirmCycles, uint32_t(3));
    ASSERT_TRUE(f.Start(list));
    SystemFixture s(f.peer);
    ConnectionFixture c(f);
    // No data before the link stands: a leave is refused.
    CountedCommand early;
    EXPECT_FALSE(c.planar->ReserveLeave(7, 0, early.Ref(), false));
    EXPECT_EQ(uint32_t(early.Error()), 0x98118145u);
    CountedCommand init;
    s.system->InitializeNeighborSystem(init.Ref());
    uint32_t mover = 1;
    EXPECT_EQ(c.InState(&mover), 3);
    EXPECT_EQ(mover, 0u);

    CountedCommand leave;
    ASSERT_TRUE(c.planar->ReserveLeave(7, 0, leave.Ref(), false));
    const uint16_t types[] = {6, 2, 3, 4, 5, 7, 8};
    for (uint16_t t : types) c.planar->SaveMessage({uint64_t(t) * 100, t, 0, 7});
    // Sent with the connection's next exchange, in order.
    EXPECT_TRUE(f.peer->SavedMessages().empty());
    EXPECT_FALSE(c.planar->IsLeaveConfirmed(7));
    const std::vector<HostSavedMessage> got = f.peer->SavedMessages();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].type, 1);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sequence, i + 1);
        EXPECT_EQ(got[i].sendingMover, 7u);
        if (i > 0) {
            EXPECT_EQ(got[i].type, types[i - 1]);
            EXPECT_EQ(got[i].value, uint64_t(types[i - 1]) * 100);
        }
    }
    EXPECT_EQ(c.planar->Messages().Count(), 0u);
    // Confirmed after three of the peer's cycles.
    for (int i = 0; i < 2; ++i) s.system->CyclicStep(i);
    EXPECT_FALSE(c.planar->IsLeaveConfirmed(7));
    s.system->CyclicStep(2);
    EXPECT_TRUE(c.planar->IsLeaveConfirmed(7));
    EXPECT_EQ(c.InState(&mover), 4);
    EXPECT_EQ(mover, 7u);
    // The leaving mover's records go unanswered; another mover's do not.
    s.Publish(7, 2);
    s.Publish(8, 2);
    s.system->CyclicStep(3);
    EXPECT_EQ(s.Take(7), 0);
    EXPECT_EQ(s.Take(8), 4);

    // Told to halt a leaving mover: state 3 with its id, never confirmed.
    PeerFixture g;
    InitParamListBuilder halting = g.Config();
    halting.Add(kPidHostPeerHaltLeave, uint8_t(1));
    ASSERT_TRUE(g.Start(halting));
    SystemFixture t(g.peer);
    ConnectionFixture d(g);
    CountedCommand init2, leave2;
    t.system->InitializeNeighborSystem(init2.Ref());
    ASSERT_TRUE(d.planar->ReserveLeave(9, 0, leave2.Ref(), false));
    EXPECT_FALSE(d.planar->IsLeaveConfirmed(9));
    for (int i = 0; i < 20; ++i) t.system->CyclicStep(i);
    EXPECT_FALSE(d.planar->IsLeaveConfirmed(9));
    EXPECT_EQ(d.InState(&mover), 3);
    EXPECT_EQ(mover, 9u);
}

}  // namespace
