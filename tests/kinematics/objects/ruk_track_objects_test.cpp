// The linear-mover track objects and the mover blueprint: the standard
// track's geometry at SAFEOP to OP and its refusals, the custom track, the
// parameters of both, the movers' registration by key (automatic keys for
// id 0, repeated and refused registrations), and the blueprint's own
// parameters, its registration with its parent and its conversions.
#include "kinematics/objects/ruk_track_objects.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kinematics/objects/node_connectors.h"
#include "kinematics/objects/objects_test_support.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

namespace {
namespace ruk_track_objects_test_detail {

// Returned by AddMover both for a null argument and for a real object of another class.
constexpr HRESULT kNotAMover = Hr(0x98118165u);
// One code for two refusals: a standard track whose rail is too short, and a mover whose lateral
// offset is negative.
constexpr HRESULT kInvalid = Hr(0x98118156u);
// The answer of the position conversions as long as the blueprint has no mover line, whether it is
// unregistered, waiting for the track's elements or on a track without any.
constexpr HRESULT kNoTable = Hr(0x98118F76u);
constexpr uint32_t kTrackOid = 0x05010700;

// Creates an object and hands it over with one reference, which the test gives back with Release.
// The ids are set before any state change because the walk to SAFEOP is where a blueprint looks
// for its parent.
template <class T>
T* New(IComponentBase* (*create)(), uint32_t oid, uint32_t parent = 0) {
    IComponentBase* made = create();
    if (made == nullptr) return nullptr;
    // Both casts are unchecked, so T must be the very class that `create` builds.
    auto* object = static_cast<T*>(static_cast<IServedObject*>(made));
    object->AddRef();
    object->SetObjectId(oid);
    object->SetParentId(parent);
    return object;
}

KyRukStandard* NewStandard(double rail, uint32_t oid = kTrackOid) {
    auto* t = New<KyRukStandard>(&CreateRukStandard, oid);
    // EXPECT rather than ASSERT: a fatal assertion returns from a void function and cannot be used
    // in a helper that returns a value.
    EXPECT_EQ(t->SetObjPara(kPidRukTotalRailLength, sizeof rail, &rail, 0), S_OK_);
    return t;
}

// The lateral offset goes in as the single double 0x05010024, which is also the middle value of
// the triple 0x05010020. With parent 0 the mover is meant to be registered by hand through
// AddMover.
KyRukMoverBlueprint* NewMover(uint32_t oid, double lateral, uint32_t parent = 0) {
    auto* m = New<KyRukMoverBlueprint>(&CreateRukMoverBlueprint, oid, parent);
    EXPECT_EQ(m->SetObjPara(0x05010024, sizeof lateral, &lateral, 0), S_OK_);
    return m;
}

// Sends one track position through both conversions, so that `back` should equal `track`. The
// first failing result is returned; if the interface itself is refused, `mover` and `back` stay as
// the caller set them.
HRESULT ToMoverAndBack(KyRukMoverBlueprint& m, double track, double& mover, double& back) {
    ILegacyNcPosition* nc = nullptr;
    HRESULT hr = m.QueryInterface(kIidLegacyNcPosition, reinterpret_cast<void**>(&nc));
    if (hr < 0) return hr;
    const NcPositionRecord in = {42, track, 100.0, 0.0};
    NcPositionRecord out{}, again{};
    hr = nc->TrackToMover(&in, &out);
    // The whole output record is the input of the way back, not just its position, so anything
    // else the first conversion stores in it takes part in the round trip.
    if (hr >= 0) hr = nc->MoverToTrack(&out, &again);
    mover = out.position;
    back = again.position;
    nc->Release();
    return hr;
}

}  // namespace ruk_track_objects_test_detail

namespace rto = ruk_track_objects_test_detail;

// The framework builds a new fixture for each test, so each one starts with its own server and
// object ids can be used again from test to test.
class RukObjectsTest : public ::testing::Test {
protected:
    objects_test::IndexedServer server;
};

}  // namespace

TEST_F(RukObjectsTest, StandardTrackBuildsItsGeometryAtOp) {
    struct Case {
        double rail;
        HRESULT op;
        uint32_t elements;
    };
    // The two curves use up 1000 of the rail and the rest is split over two lines. 2000 leaves
    // (2000 - 1000) / 2 = 500 for each line; 1000 leaves 0, so the lines drop out and two curves
    // remain. 999.9 is refused like 999, so the length is not rounded before the check.
    const Case cases[] = {{2000, S_OK_, 4}, {1000, S_OK_, 2}, {999, Hr(0x98118FC8u), 0}, {999.9, Hr(0x98118FC8u), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rail);
        KyRukStandard* t = rto::NewStandard(c.rail);
        EXPECT_EQ(objects_test::WalkTo(t, kObjStateOp, &server), c.op);
        // A refused OP step leaves the track in SAFEOP, and the element count below shows that no
        // partial geometry stays behind.
        EXPECT_EQ(objects_test::StateOf(t), c.op == S_OK_ ? kObjStateOp : kObjStateSafeop);
        const RukTrack& track = t->TrackCore().Track();
        ASSERT_EQ(track.ElementCount(), c.elements);
        if (c.elements == 4) {
            const double expected[4] = {500, 500, 500, 500};
            for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(track.Lengths()[i], expected[i], 1e-4) << i;
            // Four elements with a tolerance of 1e-4 each add up to 4e-4 for the total.
            EXPECT_NEAR(track.Total(), 2000.0, 4e-4);
            EXPECT_EQ(track.Elements()[0]->Kind(), TrackElementKind::kLine);
            EXPECT_EQ(track.Elements()[1]->Kind(), TrackElementKind::kStandardCurve);
        }
        if (c.elements == 2) {
            for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(track.Elements()[i]->Kind(), TrackElementKind::kStandardCurve);
        }
        // Every round uses the same object id, so the track is taken back to INIT and released
        // before the next one is made. This holds for the refused tracks too.
        ASSERT_EQ(objects_test::WalkTo(t, kObjStateInit, &server), S_OK_);
        t->Release();
    }
}

TEST_F(RukObjectsTest, StandardTrackModelCheck) {
    struct Case {
        double rail;
        bool passes;
    };
    // Every comparison with NaN is false, so a check written only as "less than 1000" would let it
    // through; this case pins that NaN is refused.
    const Case cases[] = {{1000, true}, {2500, true}, {999.999, false}, {std::nan(""), false}};
    for (const auto& c : cases) {
        CRukTrackModel m(true);
        m.totalRailLength = c.rail;
        const char* message = nullptr;
        EXPECT_EQ(m.ParameterCheck(&message), c.passes ? 0 : rto::kInvalid) << c.rail;
        if (c.passes) {
            EXPECT_EQ(message, nullptr);
            m.DerivedValues();
            // For 2500 this is 750. The inputs are small whole numbers, so the exact comparison
            // holds in floating point.
            EXPECT_EQ(m.straightLength, (c.rail - 1000) / 2);
        } else {
            // The text is the unfilled format string: the model knows no object id, and the
            // placeholder is left for the caller to fill.
            EXPECT_STREQ(message, "Invalid parameter in RukStandard (OID: 0x%08x)! Total rail length must be > 1000!");
        }
    }
    // A model constructed with false does not look at the rail length, so -5 passes, and a null
    // message pointer is accepted here.
    CRukTrackModel custom(false);
    custom.totalRailLength = -5;
    EXPECT_EQ(custom.ParameterCheck(nullptr), 0);
}

TEST_F(RukObjectsTest, TrackParametersInEveryState) {
    KyRukStandard* standard = rto::NewStandard(2000);
    auto* custom = rto::New<KyRukCustom>(&CreateRukCustom, rto::kTrackOid + 1);
    // A parent node id is kept and reported: the track is no node to connect.
    const int32_t parentNode = 0x05010400;
    ASSERT_EQ(standard->SetObjPara(kPidMountNode, sizeof parentNode, &parentNode, 0), S_OK_);
    ASSERT_EQ(objects_test::WalkTo(standard, kObjStateOp, &server), S_OK_);
    int32_t node = 0;
    uint32_t nodeLength = sizeof node;
    ASSERT_EQ(standard->GetObjPara(kPidMountNode, &nodeLength, &node, 0), S_OK_);
    EXPECT_EQ(node, parentNode);
    EXPECT_EQ(standard->TrackCore().Track().ElementCount(), 4u);
    ASSERT_EQ(objects_test::WalkTo(custom, kObjStateOp, &server), S_OK_);
    EXPECT_EQ(custom->TrackCore().Track().ElementCount(), 0u);

    // A four-byte value where the parameter is an eight-byte double: it is refused by size, and
    // the later read still gives 2000.
    const uint32_t four = 7;
    EXPECT_EQ(standard->SetObjPara(kPidRukTotalRailLength, sizeof four, &four, 0), kHrWrongSize);
    double value = 1500.0;
    // The rail length belongs to the standard track alone; the custom track does not know the id,
    // while both share the track origin.
    EXPECT_EQ(custom->SetObjPara(kPidRukTotalRailLength, sizeof value, &value, 0), kHrUnknownParameter);
    uint32_t length = sizeof value;
    ASSERT_EQ(standard->GetObjPara(kPidRukTotalRailLength, &length, &value, 0), S_OK_);
    EXPECT_EQ(value, 2000.0);
    EXPECT_EQ(standard->GetObjPara(0x0501FFF0, &length, &value, 0), kHrUnknownParameter);
    // Written in OP, whatever the locks say.
    for (CKyRukTrack* t : {static_cast<CKyRukTrack*>(standard), static_cast<CKyRukTrack*>(custom)}) {
        const double origin = 12.5;
        EXPECT_EQ(t->SetObjPara(kPidRukTrackOrigin, sizeof origin, &origin, 0), S_OK_);
        ASSERT_EQ(t->GetObjPara(kPidRukTrackOrigin, &length, &value, 0), S_OK_);
        EXPECT_EQ(value, 12.5);
        // The write reaches the core's model at once, without another pass through the states.
        EXPECT_EQ(t->TrackCore().Model().trackOrigin, 12.5);
        ASSERT_EQ(objects_test::WalkTo(t, kObjStateInit, &server), S_OK_);
        t->Release();
    }
}

TEST_F(RukObjectsTest, MoversByKey) {
    KyRukStandard* track = rto::NewStandard(2000);
    ASSERT_EQ(objects_test::WalkTo(track, kObjStateOp, &server), S_OK_);
    EXPECT_EQ(track->AddMover(nullptr), rto::kNotAMover);
    // A valid object that is no mover, to show that AddMover checks what it is given and not just
    // for null.
    auto* stranger = rto::New<KyToolRepository>(&CreateToolRepository, 0x05010790);
    EXPECT_EQ(track->AddMover(stranger), rto::kNotAMover);
    stranger->Release();

    // Two id-0 movers take 16 and 17 and both go again by their keys.
    KyRukMoverBlueprint* a = rto::NewMover(0, 5.0);
    KyRukMoverBlueprint* b = rto::NewMover(0, 5.0);
    EXPECT_EQ(track->AddMover(a), S_OK_);
    EXPECT_EQ(track->AddMover(b), S_OK_);
    EXPECT_EQ(a->Body().moverKey, 16u);
    EXPECT_EQ(b->Body().moverKey, 17u);
    // Registered again: nothing changes, also for id 0.
    EXPECT_EQ(track->AddMover(a), S_OK_);
    // Two counts are kept in step: the core's movers and the blueprints the track object holds. A
    // second key for `a` would make either of them 3.
    EXPECT_EQ(track->TrackCore().MoverCount(), 2u);
    EXPECT_EQ(track->HeldMoverCount(), 2u);
    double mover = 0.0, back = 0.0;
    EXPECT_EQ(rto::ToMoverAndBack(*a, 250.0, mover, back), S_OK_);
    EXPECT_NEAR(back, 250.0, 1e-9);
    EXPECT_EQ(track->RemoveMover(0x05010799), S_OK_);  // unknown: nothing
    EXPECT_EQ(track->TrackCore().MoverCount(), 2u);
    EXPECT_EQ(track->RemoveMover(16), S_OK_);
    EXPECT_EQ(track->RemoveMover(17), S_OK_);
    EXPECT_EQ(track->TrackCore().MoverCount(), 0u);
    EXPECT_EQ(track->HeldMoverCount(), 0u);

    // A mover with an id: the same blueprint twice is one entry in each map.
    KyRukMoverBlueprint* c = rto::NewMover(0x05010701, 0.0);
    EXPECT_EQ(track->AddMover(c), S_OK_);
    EXPECT_EQ(track->AddMover(c), S_OK_);
    EXPECT_EQ(track->TrackCore().MoverCount(), 1u);
    EXPECT_EQ(track->HeldMoverCount(), 1u);
    EXPECT_EQ(c->Body().moverKey, 0x05010701u);
    EXPECT_EQ(track->RemoveMover(0x05010701), S_OK_);

    // A negative lateral offset cannot make a mover line: not registered.
    KyRukMoverBlueprint* bad = rto::NewMover(0x05010702, -1.0);
    EXPECT_EQ(track->AddMover(bad), rto::kInvalid);
    EXPECT_EQ(track->TrackCore().MoverCount(), 0u);
    // The refusal must leave neither count raised; a blueprint held without its core entry would
    // break the pairing of the two.
    EXPECT_EQ(track->HeldMoverCount(), 0u);
    EXPECT_EQ(rto::ToMoverAndBack(*bad, 10.0, mover, back), rto::kNoTable);

    // The custom track never has elements: its movers get no table.
    auto* custom = rto::New<KyRukCustom>(&CreateRukCustom, rto::kTrackOid + 1);
    ASSERT_EQ(objects_test::WalkTo(custom, kObjStateOp, &server), S_OK_);
    KyRukMoverBlueprint* d = rto::NewMover(0x05010703, 0.0);
    EXPECT_EQ(custom->AddMover(d), S_OK_);
    EXPECT_EQ(custom->TrackCore().MoverCount(), 1u);
    EXPECT_EQ(rto::ToMoverAndBack(*d, 10.0, mover, back), rto::kNoTable);
    EXPECT_EQ(custom->RemoveMover(0x05010703), S_OK_);

    // These are the test's own references. By now each registered mover has been removed from its
    // track, and `bad` was never on one.
    for (KyRukMoverBlueprint* m : {a, b, c, bad, d}) m->Release();
    ASSERT_EQ(objects_test::WalkTo(custom, kObjStateInit, &server), S_OK_);
    ASSERT_EQ(objects_test::WalkTo(track, kObjStateInit, &server), S_OK_);
    custom->Release();
    track->Release();
}

TEST_F(RukObjectsTest, BlueprintParameters) {
    KyRukMoverBlueprint* m = rto::NewMover(0x05010701, 0.0);
    const double g[3] = {1.5, 2.5, 3.5};
    ASSERT_EQ(m->SetObjPara(0x05010020, sizeof g, g, 0), S_OK_);
    double out[4] = {};
    // Room for two doubles of three: the read fails but still writes the needed 24 bytes into
    // `length`. The larger buffer of 32 further down is accepted, and `length` shrinks to the 24
    // actually used.
    uint32_t length = 16;
    EXPECT_EQ(m->GetObjPara(0x05010020, &length, out, 0), kHrWrongSize);
    EXPECT_EQ(length, 24u);
    length = 32;
    ASSERT_EQ(m->GetObjPara(0x05010020, &length, out, 0), S_OK_);
    EXPECT_EQ(length, 24u);
    EXPECT_EQ(out[1], 2.5);
    const double lateral = 7.0;
    // The single parameter overwrites the middle of the triple, 2.5 becoming 7, and leaves its
    // neighbours alone: the third value, read through 0x05010025, is still 3.5.
    ASSERT_EQ(m->SetObjPara(0x05010024, sizeof lateral, &lateral, 0), S_OK_);
    ASSERT_EQ(m->GetObjPara(0x05010020, &length, out, 0), S_OK_);
    EXPECT_EQ(out[1], 7.0);
    EXPECT_EQ(m->Body().LateralOffset(), 7.0);
    length = 8;
    ASSERT_EQ(m->GetObjPara(0x05010025, &length, out, 0), S_OK_);
    EXPECT_EQ(out[0], 3.5);
    struct Case {
        uint32_t pid, size, context;
        HRESULT result;
    };
    // The size is checked for each parameter: 0x05010022 takes 24 bytes and refuses 8. The result
    // 1 for 0x05018001 is a success code other than S_OK, so it must be compared by value. The
    // last row has the right size and fails only on its nonzero context.
    const Case cases[] = {
        {0x05010024, 4, 0, kHrWrongSize},   {0x05010022, 8, 0, kHrWrongSize},     {0x05010022, 24, 0, S_OK_},
        {0x05010040, 8, 0, S_OK_},          {0x05018001, 3, 0, 1},               {0x05010001, 8, 0, kHrUnknownParameter},
        {0x05010024, 8, 1, kHrFlagsNotZero},
    };
    const double data[3] = {9, 9, 9};
    for (const auto& c : cases) EXPECT_EQ(m->SetObjPara(c.pid, c.size, data, c.context), c.result) << c.pid;
    length = 8;
    EXPECT_EQ(m->GetObjPara(0x05010024, &length, out, 1), kHrFlagsNotZero);
    EXPECT_EQ(m->GetObjPara(0x05010001, &length, out, 0), kHrUnknownParameter);
    // Both writes of 9 to the lateral offset were refused, one by size and one by context, so the
    // 7 must have survived.
    EXPECT_EQ(m->Body().LateralOffset(), 7.0);
    m->Release();
}

TEST_F(RukObjectsTest, BlueprintRegistersWithItsParent) {
    KyRukStandard* track = rto::NewStandard(2000);
    ASSERT_EQ(objects_test::WalkTo(track, kObjStateSafeop, &server), S_OK_);
    // Registered before the track has elements: the line comes with the track's OP.
    KyRukMoverBlueprint* early = rto::NewMover(0x05010701, 10.0, rto::kTrackOid);
    ASSERT_EQ(objects_test::WalkTo(early, kObjStateSafeop, &server), S_OK_);
    EXPECT_TRUE(early->IsRegistered());
    double mover = 0.0, back = 0.0;
    EXPECT_EQ(rto::ToMoverAndBack(*early, 10.0, mover, back), rto::kNoTable);
    // The origin changes after the mover has registered; going to OP must hand the new value on to
    // movers already there, not only to later ones.
    const double origin = 30.0;
    ASSERT_EQ(track->SetObjPara(kPidRukTrackOrigin, sizeof origin, &origin, 0), S_OK_);
    ASSERT_EQ(objects_test::WalkTo(track, kObjStateOp, &server), S_OK_);
    EXPECT_EQ(early->Body().trackOrigin, 30.0);
    ASSERT_EQ(rto::ToMoverAndBack(*early, 1200.0, mover, back), S_OK_);
    EXPECT_NEAR(back, 1200.0, 1e-9);

    // A refused line fails the blueprint's step; it stays in PREOP.
    KyRukMoverBlueprint* bad = rto::NewMover(0x05010702, -1.0, rto::kTrackOid);
    EXPECT_EQ(objects_test::WalkTo(bad, kObjStateSafeop, &server), rto::kInvalid);
    // The walk passes through PREOP and stops there when the registration in the next step is
    // refused.
    EXPECT_EQ(objects_test::StateOf(bad), kObjStatePreop);
    EXPECT_FALSE(bad->IsRegistered());
    // A parent that is no track: SAFEOP, unregistered, no conversions.
    KyRukMoverBlueprint* orphan = rto::NewMover(0x05010703, 0.0, 0x05010799);
    EXPECT_EQ(objects_test::WalkTo(orphan, kObjStateSafeop, &server), S_OK_);
    EXPECT_FALSE(orphan->IsRegistered());
    EXPECT_EQ(rto::ToMoverAndBack(*orphan, 10.0, mover, back), rto::kNoTable);

    EXPECT_EQ(track->TrackCore().MoverCount(), 1u);
    // Stepping back below SAFEOP undoes the registration, so both of the track's counts return to
    // 0 without a call to RemoveMover here.
    ASSERT_EQ(objects_test::WalkTo(early, kObjStatePreop, &server), S_OK_);
    EXPECT_FALSE(early->IsRegistered());
    EXPECT_EQ(track->TrackCore().MoverCount(), 0u);
    EXPECT_EQ(track->HeldMoverCount(), 0u);
    // The movers go down to INIT while the track still exists; the track follows last.
    for (KyRukMoverBlueprint* m : {early, bad, orphan}) {
        ASSERT_EQ(objects_test::WalkTo(m, kObjStateInit, &server), S_OK_);
        m->Release();
    }
    ASSERT_EQ(objects_test::WalkTo(track, kObjStateInit, &server), S_OK_);
    track->Release();
}

TEST_F(RukObjectsTest, InterfacesAnswered) {
    KyRukStandard* track = rto::NewStandard(2000);
    KyRukMoverBlueprint* m = rto::NewMover(0, 0.0);
    // Each successful query adds a reference, which the loop gives back through the pointer it
    // received.
    const Guid trackIids[] = {kIidRukMover, kIidPexReadWrite};
    for (const Guid& iid : trackIids) {
        IComponentBase* face = nullptr;
        ASSERT_EQ(track->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK_);
        face->Release();
    }
    const Guid moverIids[] = {kIidRukMoverBlueprint, kIidLegacyNcPosition, kIidPexReadWrite};
    for (const Guid& iid : moverIids) {
        IComponentBase* face = nullptr;
        ASSERT_EQ(m->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK_);
        face->Release();
    }
    // Starts as a non-null value so that the null afterwards proves that the failing query cleared
    // the output. It is set again before the second query for the same reason.
    void* none = &none;
    EXPECT_EQ(track->QueryInterface(kIidLegacyNcPosition, &none), kHrInterfaceMissing);
    EXPECT_EQ(none, nullptr);
    none = &none;
    EXPECT_EQ(m->QueryInterface(kIidRukMover, &none), kHrInterfaceMissing);
    EXPECT_EQ(none, nullptr);
    ILegacyNcPosition* nc = nullptr;
    ASSERT_EQ(m->QueryInterface(kIidLegacyNcPosition, reinterpret_cast<void**>(&nc)), S_OK_);
    // This mover has no line either, yet the answer is the pointer error and not kNoTable:
    // arguments are checked first.
    EXPECT_EQ(nc->TrackToMover(nullptr, nullptr), E_POINTER_);
    double d = 0.0;
    // One null among otherwise valid pointers is enough for the refusal.
    EXPECT_EQ(nc->TrackToMoverDistance(&d, nullptr, &d), E_POINTER_);
    nc->Release();
    m->Release();
    track->Release();
}

// Every allocation of a creation failing in turn: no object for the
// object's own memory, a raise for a member's, and nothing left behind.
TEST(RukObjectsAllocation, ShortMemoryFailsCleanly) {
    IComponentBase* (*const creators[])() = {&CreateRukStandard, &CreateRukCustom, &CreateRukMoverBlueprint};
    for (auto create : creators) {
        // The baseline is taken anew for each creator and compared after every attempt, whether it
        // gave an object, null or a raise.
        const int64_t before = OrteliaGetMemStats().liveBlocks;
        bool made = false;
        // `skip` is the number of allocations let through before one fails, so each round fails
        // one step later. The loop ends once creation needs no more than `skip` allocations and
        // succeeds; 64 only bounds it.
        for (int64_t skip = 0; skip < 64 && !made; ++skip) {
            OrteliaInjectAllocFailure(skip, 1);
            try {
                IComponentBase* object = create();
                // Disarmed right after the creation, and likewise in the handler, so that a
                // failure still pending cannot hit a later allocation.
                OrteliaInjectAllocFailure(0, 0);
                if (skip == 0) {
                    EXPECT_EQ(object, nullptr);
                } else if (object != nullptr) {
                    made = true;
                    // The creator's result carries no reference for the caller to drop, so one is
                    // taken and released to destroy the object before the block count is compared.
                    object->AddRef();
                    object->Release();
                }
            } catch (const KyRaised& r) {
                OrteliaInjectAllocFailure(0, 0);
                EXPECT_EQ(r.code, 0xE8910102u) << skip;
            }
            EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before) << skip;
        }
        // Without this, a creator that failed in all 64 rounds would pass unnoticed.
        EXPECT_TRUE(made);
    }
}
