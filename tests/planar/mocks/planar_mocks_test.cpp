// The three configuration mocks: registration by parent id, the lists the
// parents serve, and the parameters each answers.
#include "planar/mocks/planar_mocks.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/platform_fakes.h"

namespace {
namespace planar_mocks_test {

constexpr uint32_t kUnit = 0x03170100, kPartA = 0x03170101, kPartB = 0x03170102, kTile = 0x03170201;

// Creates a mock, takes the reference that the caller must later release, and sets both ids before
// any state change, because registration finds the parent through its id. Serving the object lets
// children look it up as their parent.
IServedObject* Make(IComponentBase* (*create)(), uint32_t oid, uint32_t parent, FakeObjectServer& server) {
    IServedObject* o = static_cast<IServedObject*>(create());
    o->AddRef();
    o->SetObjectId(oid);
    o->SetParentId(parent);
    server.Serve(oid, kIidServedObject, o);
    return o;
}

// A processing unit with two parts, all in SAFEOP and so registered. The server is declared first
// because the other initialisers use it, and it outlives the destructor body that still passes it
// to SetObjState.
struct Tree {
    FakeObjectServer server;
    IServedObject* unit = Make(&CreateProcessingUnitMock, kUnit, 0, server);
    IServedObject* a = Make(&CreatePartMock, kPartA, kUnit, server);
    IServedObject* b = Make(&CreatePartMock, kPartB, kUnit, server);
    std::vector<IServedObject*> all{unit, a, b};

    Tree() {
        for (IServedObject* o : all) EXPECT_EQ(To(o, kObjStateSafeop), S_OK_);
    }
    ~Tree() {
        // All objects go to INIT before the first is released, so each one leaves its parent's
        // list while that parent still exists.
        for (IServedObject* o : all) To(o, kObjStateInit);
        // Each fake-server entry took no reference: the objects go with their last release.
        for (IServedObject* o : all) EXPECT_EQ(o->Release(), 0u);
    }
    HRESULT To(IServedObject* o, uint32_t s) { return o->SetObjState(s, &server, nullptr); }
};

// The length is passed by reference because the call rewrites it with the needed or delivered
// size. That is why the tests set it again before most reads.
HRESULT Read(IServedObject* o, uint32_t pid, uint32_t& length, void* data) { return o->GetObjPara(pid, &length, data, 0); }

TEST(PlanarMocks, AProcessingUnitListsItsRegisteredParts) {
    Tree t;
    uint32_t n = 0, len = 4;
    EXPECT_EQ(Read(t.unit, kPidUnitPartCount, len, &n), S_OK_);
    EXPECT_EQ(n, 2u);
    uint32_t ids[2] = {0, 0};
    len = 4;
    EXPECT_EQ(Read(t.unit, kPidUnitPartIds, len, ids), kHrWrongSize);
    // Two ids of 4 bytes need 8, and the refused read reports that.
    EXPECT_EQ(len, 8u);
    len = 8;
    EXPECT_EQ(Read(t.unit, kPidUnitPartIds, len, ids), S_OK_);
    EXPECT_EQ(ids[0], kPartA);
    EXPECT_EQ(ids[1], kPartB);

    // One part back in PREOP: one id left, the cache rebuilt on the next read.
    EXPECT_EQ(t.To(t.a, kObjStatePreop), S_OK_);
    len = 4;
    EXPECT_EQ(Read(t.unit, kPidUnitPartCount, len, &n), S_OK_);
    EXPECT_EQ(n, 1u);
    // A buffer larger than needed is accepted, and the length shrinks to the 4 bytes actually
    // delivered.
    len = 8;
    EXPECT_EQ(Read(t.unit, kPidUnitPartIds, len, ids), S_OK_);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(ids[0], kPartB);
    EXPECT_EQ(uint32_t(Read(t.unit, 0x03170021, len, ids)), 0x98110703u);
}

TEST(PlanarMocks, PartParameters) {
    Tree t;
    const MockPartPosition two[2] = {{0x0A000001, 10, -20}, {0x0A000001, 30, 40}};
    EXPECT_EQ(t.a->SetObjPara(kPidPartPositions, 24, two, 0), S_OK_);
    // A position takes 12 bytes, so 24 is two of them and 20 is no whole number. The refused write
    // leaves the stored pair intact, as the reads below show.
    EXPECT_EQ(t.a->SetObjPara(kPidPartPositions, 20, two, 0), kHrWrongSize);
    MockPartPosition back[2] = {};
    uint32_t len = 12;
    EXPECT_EQ(Read(t.a, kPidPartPositions, len, back), kHrWrongSize);
    EXPECT_EQ(len, 24u);
    // No new length is set here: the refused read left 24 in len, so the retry fits.
    EXPECT_EQ(Read(t.a, kPidPartPositions, len, back), S_OK_);
    EXPECT_EQ(back[1].y, 40);

    const uint8_t one = 1;
    // The fixed flag can be read but not written; the write gets the code that an unknown id gets.
    EXPECT_EQ(uint32_t(t.a->SetObjPara(kPidPartFixed, 1, &one, 0)), 0x98110703u);
    EXPECT_EQ(t.a->SetObjPara(0x03178006 | 0x8000, 2, &one, 0), 1);
    EXPECT_EQ(t.a->SetObjPara(0x1234C000, 2, &one, 0), 1);
    const uint16_t index = 3;
    // The index is exactly two bytes, so a longer write is refused as well.
    EXPECT_EQ(t.a->SetObjPara(kPidPartActiveIndex, 4, &index, 0), kHrWrongSize);
    EXPECT_EQ(t.a->SetObjPara(kPidPartActiveIndex, 2, &index, 0), S_OK_);
    uint16_t got = 0;
    len = 2;
    EXPECT_EQ(Read(t.a, kPidPartActiveIndex, len, &got), S_OK_);
    EXPECT_EQ(got, 3u);
    uint8_t fixed = 9;
    len = 1;
    EXPECT_EQ(Read(t.a, kPidPartFixed, len, &fixed), S_OK_);
    EXPECT_EQ(fixed, 0u);
    EXPECT_EQ(uint32_t(Read(t.a, 0x03178007, len, &fixed)), 0x98110703u);
    EXPECT_EQ(uint32_t(t.a->GetObjPara(kPidPartFixed, &len, &fixed, 1)), 0x98110702u);
}

TEST(PlanarMocks, TilesRegisterWithTheirPartAndNeedIt) {
    Tree t;
    // The tile is not in Tree's list, so this test has to bring it back to INIT and release it
    // itself.
    IServedObject* tile = Make(&CreateTileMock, kTile, kPartA, t.server);
    EXPECT_EQ(t.To(tile, kObjStateSafeop), S_OK_);
    uint32_t ids[1] = {0}, len = 4;
    EXPECT_EQ(Read(t.a, kPidPartTileIds, len, ids), S_OK_);
    EXPECT_EQ(ids[0], kTile);
    const int32_t at[2] = {240, -480};
    EXPECT_EQ(tile->SetObjPara(kPidTilePosition, 8, at, 0), S_OK_);
    EXPECT_EQ(tile->SetObjPara(kPidTilePosition, 4, at, 0), kHrWrongSize);
    int32_t back[2] = {};
    len = 8;
    EXPECT_EQ(Read(tile, kPidTilePosition, len, back), S_OK_);
    EXPECT_EQ(back[1], -480);
    EXPECT_EQ(t.To(tile, kObjStateInit), S_OK_);
    len = 4;
    // ids now serves as the buffer for the count. It held kTile before, so the 0 was written by
    // this read.
    EXPECT_EQ(Read(t.a, kPidPartTileCount, len, ids), S_OK_);
    EXPECT_EQ(ids[0], 0u);

    // A parent id that names no object; a parent without a client list.
    EXPECT_EQ(tile->SetParentId(0x03179999), S_OK_);
    EXPECT_EQ(uint32_t(t.To(tile, kObjStateSafeop)), 0x9811070Cu);
    EXPECT_EQ(t.To(tile, kObjStateInit), S_OK_);
    // A tile can be found as a parent but keeps no clients, hence a different code from the one
    // for an unknown parent. Being served is enough; it never leaves INIT.
    IServedObject* orphanParent = Make(&CreateTileMock, 0x03170300, 0, t.server);
    EXPECT_EQ(tile->SetParentId(0x03170300), S_OK_);
    EXPECT_EQ(uint32_t(t.To(tile, kObjStateSafeop)), 0x9811070Eu);
    EXPECT_EQ(t.To(tile, kObjStateInit), S_OK_);
    // A count of 0 shows that the failed registrations left no reference behind.
    EXPECT_EQ(tile->Release(), 0u);
    EXPECT_EQ(orphanParent->Release(), 0u);
}

TEST(PlanarMocks, RemovingAClientByAnotherFaceOfTheSameObject) {
    ClientRegistrationList list;
    Tree t;
    list.AddClient(t.a);
    list.AddClient(t.b);
    // The same part is added twice, yet the one removal below leaves nothing of it.
    list.AddClient(t.a);
    void* face = nullptr;
    ASSERT_EQ(t.a->QueryInterface(kIidClientRegistration, &face), S_OK_);
    // The face may be a different pointer from t.a, so the list has to recognise the object behind
    // it.
    list.RemoveClient(static_cast<IClientRegistration*>(face));
    static_cast<IClientRegistration*>(face)->Release();
    EXPECT_EQ(list.Count(), 1u);
    RtVector<uint32_t> ids;
    list.RefreshIds(ids, true);
    ASSERT_EQ(ids.Count(), 1u);
    EXPECT_EQ(ids[0], kPartB);
    // Tree is destroyed before list, so the last client is taken out while its object still lives.
    list.RemoveClient(t.b);
}

}  // namespace planar_mocks_test
}  // namespace
