/*
 * Takes the track component through its object states, parameters and commands, and looks at
 * return codes, log lines and the track behind it. Other objects are found by id through the
 * object server, so a track, group or connection is served there before the start or command that
 * looks it up. Geometry is written as a parameter and built into the path on the way to OP.
 * Commands go in through ExecuteCommandMpt and finish during later CyclicUpdate calls, so their
 * outcome is read from the command afterwards.
 */
#include "planar/track/planar_track_component.h"

#include "planar/common/track_connection_source.h"
#include "planar/group/planar_group_component.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ortelia/ortelia.h"

#include "planar/environment/component/environment_test_support.h"  // IWYU pragma: keep

namespace {
namespace planar_track_component_test {

using namespace environment_test;

// kTrack is the id TrackBeside takes by default. Tests with two tracks give the world's own object
// kTrack + 1, so that the two ids differ on the server.
constexpr uint32_t kPartA = 0x03180100, kPartB = 0x03180200, kTrack = 0x05030700;

// A track beside the world's environment.
struct TrackBeside : Sibling<PlanarTrackComponent> {
    // The base class is constructed first, so object is already set when track copies it. The
    // constructor also serves the track interface under its id; the world's own object is not
    // served by it, and tests that link back to that object call Serve themselves.
    TrackBeside(LoggingObjectServer& s, uint32_t parent, uint32_t oid = kTrack)
        : Sibling(s, &CreatePlanarTrack, parent, oid, "Track"), track(object) {
        server.Serve(oid, kIidPlanarTrack, static_cast<IPlanarTrack*>(track));
    }
    // The id starts at 0xFFFFFFFF so that a read that stores nothing can't pass for 0, the answer
    // for no part.
    uint32_t PartId() {
        uint32_t id = 0xFFFFFFFF, len = 4;
        EXPECT_EQ(track->GetObjPara(0x050300E0, &len, &id, 0), S_OK_);
        return id;
    }
    PlanarTrackComponent* track;
};

// Neither world writes the track's part id. With one part in the configuration the start picks
// that part; with two there is no unique choice and the start fails.
TEST(PlanarTrackComponent, PartResolution) {
    std::vector<Position> none;
    {
        World w;
        w.Unit({kPartA});
        w.Part(kPartA, &none, {{0, 0}});
        ASSERT_EQ(w.ToOp(), S_OK_);
        EnvironmentIndex index(w);
        TrackBeside t(w.server, w.kInstance);
        // Both values hold before any transition: a track with an id is standing and disabled from
        // the beginning.
        EXPECT_EQ(t.track->Status().mode, kTrackStanding);
        EXPECT_EQ(t.track->Status().state, kPlanarDisabled);
        EXPECT_EQ(t.ToOp(), S_OK_);
        EXPECT_EQ(t.PartId(), kPartA);
    }
    {
        World w;
        w.Unit({kPartA, kPartB});
        w.Part(kPartA, &none, {{0, 0}});
        w.Part(kPartB, &none, {{480, 0}});
        ASSERT_EQ(w.ToOp(), S_OK_);
        EnvironmentIndex index(w);
        TrackBeside t(w.server, w.kInstance);
        EXPECT_EQ(uint32_t(t.ToOp()), 0x9811070Bu);
        EXPECT_TRUE(w.Logged("\"Track\" (OID: 0x05030700): No part configured for track and configuration has no "
                             "unique part to use instead."));
        // The failed transition leaves the object in the state it came from, not in OP.
        EXPECT_EQ(t.track->State(), kObjStateSafeop);
    }
}

// A part id without an environment does not stop the start. It is dropped with a warning and reads
// back as 0 afterwards.
TEST(PlanarTrackComponent, PartWithoutEnvironmentAndFaces) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack, "Track");
    const uint16_t shortId = 1;
    // The parameter takes exactly the four bytes of an object id; a two-byte value is refused by
    // its size.
    EXPECT_EQ(w.object->SetObjPara(0x050300E0, 2, &shortId, 0), kHrWrongSize);
    const uint32_t part = kPartA;
    ASSERT_EQ(w.object->SetObjPara(0x050300E0, 4, &part, 0), S_OK_);
    ASSERT_EQ(w.ToOp(), S_OK_);
    bool warned = false;
    // The whole log is searched because the warning need not be the last line written during the
    // start.
    for (const std::string& line : w.server.logs)
        warned |= line.find("\"Track\" (OID: 0x05030700): There is a part configured but there is no environment in "
                            "the configuration. The configured part will be ignored.") != std::string::npos;
    EXPECT_TRUE(warned);
    // Starts at 1 so that the 0 expected below must have been written by the read.
    uint32_t id = 1, len = 4;
    EXPECT_EQ(w.object->GetObjPara(0x050300E0, &len, &id, 0), S_OK_);
    EXPECT_EQ(id, 0u);
    double x, y, c, s;
    uint32_t pid;
    // The track has no geometry and was not enabled. Both queries answer with the code that writes
    // refused by state also return.
    EXPECT_EQ(uint32_t(w.object->GetPoseAtPosition(0, &x, &y, &c, &pid)), 0x98110712u);
    EXPECT_EQ(uint32_t(w.object->GetNearestPosition(0, 0, 0, &s)), 0x98110712u);
    // An object id 0 would have left the track without an id; this one has it.
    EXPECT_EQ(w.object->Track()->TrackId(), int32_t(kTrack));
    EXPECT_EQ(w.object->Status().trackId, kTrack);
}

TEST(PlanarTrackComponent, FoundByItsIdWithItsName) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack + 1, "A");
    TrackBeside b(w.server, w.kInstance);
    RtSharedPtr<TrackObject> core;
    // Filled beforehand, so that the comparison with "Track" fails if the lookup leaves the buffer
    // alone.
    char name[32] = "stale";
    EXPECT_EQ(FindTrackByOid(&w.server, kTrack, name, sizeof name, core), 0);
    EXPECT_EQ(core.Get(), b.track->Track().Get());
    EXPECT_STREQ(name, "Track");
    // The buffer holds no terminator. "Track" needs six bytes with its zero, so a length below 3
    // means the name was cut to at most two characters and ended inside the buffer.
    char tiny[3] = {'x', 'x', 'x'};
    EXPECT_EQ(FindTrackByOid(&w.server, kTrack, tiny, sizeof tiny, core), 0);
    EXPECT_LT(std::strlen(tiny), sizeof tiny);
    // The instance is no track; nothing has the other id; no server.
    for (IObjectServer* server : {static_cast<IObjectServer*>(&w.server), static_cast<IObjectServer*>(nullptr)}) {
        RtSharedPtr<TrackObject> none;
        // A null name with size 0 is accepted by the lookup; the failure comes from the id or the
        // server, and the output pointer stays empty.
        EXPECT_EQ(uint32_t(FindTrackByOid(server, w.kInstance, nullptr, 0, none)), 0x98118148u);
        EXPECT_EQ(uint32_t(FindTrackByOid(server, 0x1234, name, sizeof name, none)), 0x98118148u);
        EXPECT_FALSE(none);
    }
}

TEST(PlanarTrackComponent, BringsItsInstanceToOp) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack + 1, "A");
    ExpectInstanceBroughtToOp(w, [] {}, [&] { return w.object->Registered(); });
}

TEST(PlanarTrackComponent, TakesClientRegistrations) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack + 1, "A");
    TrackBeside b(w.server, w.kInstance);
    void* p = nullptr;
    ASSERT_EQ(w.object->QueryInterface(kIidClientRegistration, &p), S_OK_);
    auto* registration = static_cast<IClientRegistration*>(p);
    // The same object is added through two of its interfaces. The list keeps them as two entries,
    // hence the count of 2, while removal goes by the object behind the pointer.
    EXPECT_EQ(registration->AddClient(static_cast<IServedObject*>(b.track)), S_OK_);
    EXPECT_EQ(registration->AddClient(static_cast<IPlanarTrack*>(b.track)), S_OK_);
    EXPECT_EQ(w.object->Clients().Count(), 2u);
    // Another face of the same object takes both out (and their references).
    EXPECT_EQ(registration->RemoveClient(static_cast<IPlanarTrackAux*>(b.track)), S_OK_);
    EXPECT_EQ(w.object->Clients().Count(), 0u);
    // Gives back the reference that QueryInterface handed out.
    registration->Release();
}

TEST(PlanarTrackComponent, TracksNamingEachOtherAsStartLinkFailTheirStart) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack + 1, "A");
    // B can only follow its link to A if A is served, and the world does not do that for its own
    // object.
    w.server.Serve(kTrack + 1, kIidPlanarTrack, static_cast<IPlanarTrack*>(w.object));
    TrackBeside b(w.server, w.kInstance);
    const uint32_t a = kTrack + 1, other = kTrack;
    ASSERT_EQ(w.object->SetObjPara(0x050300D8, 4, &other, 0), S_OK_);
    ASSERT_EQ(b.track->SetObjPara(0x050300D8, 4, &a, 0), S_OK_);
    // B is taken to SAFEOP and no further, so A's start is the first to follow the links: A needs
    // B built, and B needs A. The start ends with an error instead of going round for ever.
    ASSERT_EQ(b.To(kObjStatePreop), S_OK_);
    ASSERT_EQ(b.To(kObjStateSafeop), S_OK_);
    EXPECT_EQ(uint32_t(w.ToOp()), 0x98110706u);
    EXPECT_EQ(w.object->State(), kObjStateSafeop);
}

// Written after INIT, the elements are built by the write's try; SAFEOP to
// OP builds them again from an empty path, every time.
// In preop with one 100 mm line as its parameter geometry.
void PreopWithLine(PlanarComponentWorld<PlanarTrackComponent>& w) {
    // A failed ASSERT in a helper only returns from the helper. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that the test stops too.
    ASSERT_EQ(w.To(w.object, kObjStatePreop), S_OK_);
    // One line record is a 16-byte tag followed by six doubles, the start x, y and angle and then
    // the same for the end: 16 + 48 = 64 bytes.
    std::vector<uint8_t> el(kTrackLineTag, kTrackLineTag + 16);
    const double line[6] = {0, 0, 0, 100, 0, 0};
    el.insert(el.end(), reinterpret_cast<const uint8_t*>(line), reinterpret_cast<const uint8_t*>(line) + 48);
    ASSERT_EQ(w.object->SetObjPara(0x050300D7, uint32_t(el.size()), el.data(), 0), S_OK_);
}

TEST(PlanarTrackComponent, ParameterGeometryIsBuiltOnceAtEveryStart) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack, "Track");
    ASSERT_NO_FATAL_FAILURE(PreopWithLine(w));
    auto length = [&] {
        // A length of -1 can't come from a path, so a read that stores nothing shows up.
        double L = -1;
        uint32_t len = 8;
        EXPECT_EQ(w.object->GetObjPara(0x05030060, &len, &L, 0), S_OK_);
        return L;
    };
    EXPECT_NEAR(length(), 100, 1e-9);
    // The second round is the one that matters. If a start appended to the path that is already
    // there, the length would be 200 and the segment count 2.
    for (int start = 0; start < 2; ++start) {
        ASSERT_EQ(w.ToOp(), S_OK_);
        EXPECT_NEAR(length(), 100, 1e-9);
        EXPECT_EQ(w.object->Track()->Path().geometry->SegmentCount(), 1u);
        // Back to SAFEOP, so that the next ToOp runs through the build again.
        ASSERT_EQ(w.To(w.object, kObjStateSafeop), S_OK_);
    }
}

// Writes refused by state: a read-only id silently, the part id stored by
// the component, a write that needs the track disabled logged once, with
// the track's name, while it is enabled.
TEST(PlanarTrackComponent, OnlyAWriteThatNeedsTheTrackDisabledSaysSo) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack, "Track");
    const uint32_t part = kPartA;
    ASSERT_EQ(w.object->SetObjPara(0x050300E0, 4, &part, 0), S_OK_);
    const uint8_t bytes[8] = {};
    // Every id is tried with four lengths, so whichever length it expects is among them. The
    // answer is the same for each, which shows that the refusal does not depend on the size.
    for (uint32_t id : {0x05030060u, 0x050300C4u, 0x050300C5u, 0x050300C6u, 0x050300D5u, 0x050300D6u, 0x05030149u,
                        0x050300E1u}) {
        for (uint32_t length : {1u, 2u, 4u, 8u})
            EXPECT_EQ(uint32_t(w.object->SetObjPara(id, length, bytes, 0)), 0x98110712u) << std::hex << id;
    }
    // Counts matching lines, as the test is about how often the message is written and not just
    // whether it appears.
    auto disabledLines = [&] {
        size_t n = 0;
        for (const std::string& line : w.server.logs)
            n += line.find("Writing parameter only possible in state disabled.") != std::string::npos;
        return n;
    };
    EXPECT_EQ(disabledLines(), 0u);
    ASSERT_NO_FATAL_FAILURE(PreopWithLine(w));
    ASSERT_EQ(w.ToOp(), S_OK_);
    // Type 0x1011 enables the track. The command is handed over first and takes effect in the
    // cycles that follow, so the state is checked only after three updates.
    PlanarTestCommand enable(0x1011, 16);
    int32_t result = -1;
    w.object->ExecuteCommandMpt(&result, McCommandRequest{&enable, 0}, 0);
    for (int i = 0; i < 3; ++i) w.object->CyclicUpdate(0);
    ASSERT_EQ(w.object->Status().state, kPlanarEnabled);
    EXPECT_EQ(disabledLines(), 0u);
    const double size = 100.0;
    // Both writes return the same code and only the log tells them apart. The first parameter is
    // writable while the track is disabled and logs the message; the second is read-only and logs
    // nothing, so the count ends at 1.
    EXPECT_EQ(uint32_t(w.object->SetObjPara(0x050300B2, 8, &size, 0)), 0x98110712u);
    EXPECT_EQ(uint32_t(w.object->SetObjPara(0x050300C4, 2, bytes, 0)), 0x98110712u);
    EXPECT_EQ(disabledLines(), 1u);
    bool named = false;
    // The search text begins at the dot before the name, so whatever the log puts in front of it
    // does not matter.
    for (const std::string& line : w.server.logs)
        named |= line.find(".Track (OID: 0x05030700)\": Writing parameter only possible in state disabled.") !=
                 std::string::npos;
    EXPECT_TRUE(named);
}

TEST(PlanarTrackComponent, CyclicUpdateAllocatesNothing) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack, "Track");
    ASSERT_NO_FATAL_FAILURE(PreopWithLine(w));
    ASSERT_EQ(w.ToOp(), S_OK_);
    int64_t now = 0;
    // A few cycles run before the counter is read, so that allocations made once in the first
    // cycles are not counted against the steady state.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(w.object->CyclicUpdate(now += 1000000), S_OK_);
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(w.object->CyclicUpdate(now += 1000000), S_OK_);
    // The counter is the one Ortelia keeps for its own allocator, and 1000 cycles must leave it
    // unchanged.
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    ASSERT_EQ(w.To(w.object, kObjStateSafeop), S_OK_);
}


// A component of object id 0 leaves its track without an id: no geometry
// can be given and Enable completes with 0x98118F59.
TEST(PlanarTrackComponent, WithoutAnIdEnableFails) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, 0, "Track");
    ASSERT_EQ(w.To(w.object, kObjStatePreop), S_OK_);
    std::vector<uint8_t> el(kTrackLineTag, kTrackLineTag + 16);
    const double line[6] = {0, 0, 0, 100, 0, 0};
    el.insert(el.end(), reinterpret_cast<const uint8_t*>(line), reinterpret_cast<const uint8_t*>(line) + 48);
    // The same record is accepted in PreopWithLine, where the component has an id. Here the write
    // fails with the error that Enable reports later.
    EXPECT_EQ(uint32_t(w.object->SetObjPara(0x050300D7, uint32_t(el.size()), el.data(), 0)), 0x98118F59u);
    // The missing id does not stop the start; it shows only when geometry or Enable is asked for.
    ASSERT_EQ(w.ToOp(), S_OK_);
    EXPECT_EQ(w.object->Track()->TrackId(), -1);
    PlanarTestCommand enable(0x1011, 16);
    int32_t result = -1;
    w.object->ExecuteCommandMpt(&result, McCommandRequest{&enable, 0}, 0);
    // A result of 0 only says that the command was taken. Its failure appears in LastError once
    // the cycles have run.
    EXPECT_EQ(result, 0);
    for (int i = 0; i < 3; ++i) w.object->CyclicUpdate(0);
    EXPECT_EQ(uint32_t(enable.LastError()), 0x98118F59u);
    EXPECT_NE(w.object->Status().state, kPlanarEnabled);
    // A track with an id is in standing mode even before its first start; without one it remains
    // uninitialized.
    EXPECT_EQ(w.object->Track()->OperationMode(), kTrackUninitialized);
}
}  // namespace planar_track_component_test
}  // namespace

namespace {
namespace planar_track_component_test {

// B starts where A ends; B's start builds A first, A's own start then finds
// it built and the lists name each other.
TEST(PlanarTrackComponent, StartLinkBuildsTheOtherTrackFirst) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack + 1, "A");
    // B's start finds A through this entry, so it has to exist before B goes to OP.
    w.server.Serve(kTrack + 1, kIidPlanarTrack, static_cast<IPlanarTrack*>(w.object));
    TrackBeside b(w.server, w.kInstance);
    // Builds one line record along the x axis, with both angles 0. A runs from 0 to 100 and B from
    // 100 to 250, so B's first point is A's last.
    auto line = [](double x0, double x1) {
        std::vector<uint8_t> el(kTrackLineTag, kTrackLineTag + 16);
        const double v[6] = {x0, 0, 0, x1, 0, 0};
        el.insert(el.end(), reinterpret_cast<const uint8_t*>(v), reinterpret_cast<const uint8_t*>(v) + 48);
        return el;
    };
    const std::vector<uint8_t> la = line(0, 100), lb = line(100, 250);
    const uint32_t a = kTrack + 1;
    ASSERT_EQ(w.object->SetObjPara(0x050300D7, uint32_t(la.size()), la.data(), 0), S_OK_);
    ASSERT_EQ(b.track->SetObjPara(0x050300D8, 4, &a, 0), S_OK_);
    ASSERT_EQ(b.track->SetObjPara(0x050300D7, uint32_t(lb.size()), lb.data(), 0), S_OK_);
    ASSERT_EQ(w.To(w.object, kObjStatePreop), S_OK_);
    // A waits in SAFEOP while B starts. Were A taken to OP first, it would be built by its own
    // start and the test would not show B's start building it.
    ASSERT_EQ(w.To(w.object, kObjStateSafeop), S_OK_);
    ASSERT_EQ(b.ToOp(), S_OK_);
    ASSERT_EQ(w.ToOp(), S_OK_);
    // GetObjPara takes the buffer size in len and leaves the number of bytes written there, so the
    // vector gets one element for each id returned.
    auto ids = [](PlanarTrackComponent* t, uint32_t pid) {
        uint32_t v[4] = {}, len = sizeof v;
        EXPECT_EQ(t->GetObjPara(pid, &len, v, 0), S_OK_);
        return std::vector<uint32_t>(v, v + len / 4);
    };
    // The link is seen from both sides: B lists A under one parameter, and A lists B under the
    // other although only B was configured with a link.
    EXPECT_EQ(ids(b.track, 0x050300D5), std::vector<uint32_t>({a}));
    EXPECT_EQ(ids(w.object, 0x050300D6), std::vector<uint32_t>({kTrack}));
    // A was reached twice, by B's start and by its own, and still has one segment.
    EXPECT_EQ(w.object->Track()->Path().geometry->SegmentCount(), 1u);
    // B's length covers its own line only, 250 - 100 = 150; A's 100 are not added to it.
    EXPECT_NEAR(b.track->Track()->Path().geometry->GetLinearLength(), 150, 1e-9);
    // Linking puts both tracks into one network object, so the pointers are equal.
    EXPECT_EQ(w.object->Track()->network.Get(), b.track->Track()->network.Get());
    uint32_t length = 0;
    const uint8_t* name = w.object->Blob().Get(4, &length);
    ASSERT_TRUE(name);
    // The expected string is two characters long, the letter and its terminating zero, because the
    // stored name includes the zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), length), std::string("A", 2));
    const uint8_t* oid = w.object->Blob().Get(1, &length);
    ASSERT_TRUE(oid && length == 4);
    EXPECT_EQ(std::memcmp(oid, &a, 4), 0);
}


// A connection source as the host's connection object answers it.
class PoseSource final : public ITrackConnectionSource {
public:
    // The count is kept but nothing is deleted at 0, since the source lives on the test's stack.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE_; }
    HRESULT GetConfiguredPose(double* v) override {
        // The first three values put the pose at (10, 20), which is where the line in the test
        // below begins.
        const double p[6] = {10, 20, 0, 1, 0, 0};
        std::memcpy(v, p, sizeof p);
        return S_OK_;
    }
    HRESULT ReadInConnectionData(uint8_t* d) override { return std::memset(d, 0, 16), S_OK_; }
    uint8_t IsOutConnectionReady() override { return 0; }
    HRESULT SetHolder(IComponentBase* h) override {
        // The new holder is referenced before the old one is released, so setting the same holder
        // again can't drop its count to 0 in between.
        if (h) h->AddRef();
        if (holder) holder->Release();
        holder = h;
        return S_OK_;
    }
    // The returned pointer carries a reference of its own, which the caller has to release.
    IComponentBase* GetHolder() override { return holder ? (holder->AddRef(), holder) : nullptr; }
    uint32_t refs = 1;
    IComponentBase* holder = nullptr;
};

// The track starts at a connection served as a source: the path starts at
// the configured pose and the line continues from there.
TEST(PlanarTrackComponent, StartsAtAConnectionOfASource) {
    // Declared outside the block so that it outlives the world, whose track refers to it.
    PoseSource source;
    {
        PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack, "Track");
        w.server.Serve(0x05FF0700, kIidTrackConnectionSource, static_cast<ITrackConnectionSource*>(&source));
        const uint32_t in = 0x05FF0700;
        std::vector<uint8_t> el(kTrackLineTag, kTrackLineTag + 16);
        // The line runs from the configured pose to x = 110, hence the length of 100. A start at
        // any other point would not join the pose.
        const double line[6] = {10, 20, 0, 110, 20, 0};
        el.insert(el.end(), reinterpret_cast<const uint8_t*>(line), reinterpret_cast<const uint8_t*>(line) + 48);
        ASSERT_EQ(w.object->SetObjPara(0x0503016A, 4, &in, 0), S_OK_);
        ASSERT_EQ(w.object->SetObjPara(0x050300D7, uint32_t(el.size()), el.data(), 0), S_OK_);
        ASSERT_EQ(w.ToOp(), S_OK_);
        EXPECT_NEAR(w.object->Track()->Path().geometry->GetLinearLength(), 100, 1e-9);
        EXPECT_TRUE(w.object->Track()->network);
        // The start registers a holder with the source, and the source keeps a reference to it.
        ASSERT_TRUE(source.holder);
        // Gives that reference back while the world still exists.
        source.SetHolder(nullptr);
    }
}

// The group object as the lookup finds it.
class GroupFace final : public IPlanarGroup {
public:
    // Fixed counts will do, as the object lives on the test's stack and is not freed through
    // Release.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE_; }
    // Hands out a shared pointer to the core, so the caller shares ownership with the test.
    HRESULT GetGroupCore(RtSharedPtr<PlanarGroupCore>* out) override {
        *out = core;
        return S_OK_;
    }
    RtSharedPtr<PlanarGroupCore> core;
};

// AddToGroup through the commands; disabling the node leaves the group.
TEST(PlanarTrackComponent, GroupMembershipThroughTheCommands) {
    PlanarComponentWorld<PlanarTrackComponent> w(&CreatePlanarTrack, kTrack, "Track");
    LineLogger groupLog;
    GroupFace group;
    group.core = PlanarGroupCore::Create(&groupLog);
    // The id is set before the group is served, and it is the same id that the commands name and
    // the status reports.
    group.core->SetGroupId(0x05060100);
    w.server.Serve(0x05060100, kIidPlanarGroup, static_cast<IPlanarGroup*>(&group));
    ASSERT_NO_FATAL_FAILURE(PreopWithLine(w));
    ASSERT_EQ(w.ToOp(), S_OK_);
    // Runs one command to its end: the group id goes to offset 0, the command is handed over, and
    // three cycles carry it out. It is returned to the caller, which keeps it alive and reads its
    // outcome from it.
    auto run = [&](uint32_t type, uint32_t groupId = 0) {
        auto* c = new PlanarTestCommand(type, 16);
        c->Put(0, groupId);
        int32_t result = -1;
        w.object->ExecuteCommandMpt(&result, McCommandRequest{c, 0}, 0);
        for (int i = 0; i < 3; ++i) w.object->CyclicUpdate(0);
        return std::unique_ptr<PlanarTestCommand>(c);
    };
    // The track is not enabled yet, so joining fails even though the group exists.
    auto refused = run(0x100B, 0x05060100);
    EXPECT_EQ(uint32_t(refused->LastError()), 0x98118188u);
    auto enabled = run(0x1011);
    ASSERT_EQ(w.object->Status().state, kPlanarEnabled);
    auto joined = run(0x100B, 0x05060100);
    EXPECT_EQ(joined->LastState(), kCommandDone);
    EXPECT_EQ(w.object->Status().groupId, 0x05060100u);
    EXPECT_EQ(group.core->MemberCount(), 1u);
    // No object has this id. The code is the one a lookup of an unknown track also gives.
    auto missing = run(0x100B, 0x05060200);
    EXPECT_EQ(uint32_t(missing->LastError()), 0x98118148u);
    auto disabled = run(0x1012);
    EXPECT_EQ(w.object->Status().state, kPlanarDisabled);
    // The membership ends on both sides: the track no longer names the group, and the group no
    // longer counts the track.
    EXPECT_EQ(w.object->Status().groupId, 0u);
    EXPECT_EQ(group.core->MemberCount(), 0u);
}
}  // namespace planar_track_component_test
}  // namespace
