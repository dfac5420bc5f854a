// The McInstance's data areas, its default motion objects and the message
// of a refused state request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/objects/mc_instance.h"
#include "runtime/server_fakes.h"
#include "runtime/task_fakes.h"

namespace {

constexpr uint32_t kMetOid = 0x03000021;
constexpr uint32_t kMptOid = 0x03000022;

// Sent to the instance as raw bytes, so its layout must stay at 2, 2 and 4 bytes, 8 in all. The
// second field has no effect on the outcome: the tests pass 0xFFFF and 0 alike.
struct AreaDef {
    uint16_t number;
    uint16_t unused;
    uint32_t size;
};

class McInstanceFixture : public ::testing::Test {
protected:
    // The query's reference is the one the fixture owns; the destructor checks that releasing it
    // ends the object. Both tasks are served by object id here, so that the ids set in ToSafeop
    // can be found.
    explicit McInstanceFixture(uint32_t oid = 0x05000200) {
        server.Answer(kIidObjectServerEx, &serverEx);
        IComponentBase* created = CreateMcInstance();
        created->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&object));
        instance = static_cast<McInstance*>(object);
        object->SetObjectId(oid);
        object->SetObjectName("Ctx");
        met.OfferB();
        server.Serve(kMetOid, kIidCyclicCaller, static_cast<ICyclicCaller*>(&met));
        server.Serve(kMptOid, kIidCyclicCaller, static_cast<ICyclicCaller*>(&mpt));
    }
    // Steps down one state at a time from wherever the test stopped; the results are ignored,
    // since a step may not apply. The count of 0 after Release fails a test that leaked a
    // reference to the instance.
    ~McInstanceFixture() override {
        object->SetObjState(kObjStateSafeop, &server, nullptr);
        object->SetObjState(kObjStateInit, &server, nullptr);
        EXPECT_EQ(object->Release(), 0u);
    }
    HRESULT Set(uint32_t pid, uint32_t value) { return object->SetObjPara(pid, 4, &value, 0); }
    HRESULT Define(const std::vector<AreaDef>& defs) {
        return object->SetObjPara(kPidDataAreaDefinitions, uint32_t(defs.size() * sizeof(AreaDef)), defs.data(), 0);
    }
    // The task ids are set in PREOP, between the two steps, so that they are in place for the one
    // to SAFEOP.
    HRESULT ToSafeop() {
        EXPECT_EQ(object->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
        Set(kPidExecutionTask, kMetOid);
        Set(kPidPreparationTask, kMptOid);
        return object->SetObjState(kObjStateSafeop, &server, nullptr);
    }
    uint32_t StateOf(IServedObject* o) {
        uint32_t s = 0;
        o->GetObjState(&s);
        return s;
    }

    RuntimeMutexScope mutexes;
    LoggingObjectServer server;
    FakeComponent serverEx;
    FakeCyclicTask met, mpt;
    IServedObject* object = nullptr;
    McInstance* instance = nullptr;
};

using McInstanceAreaTest = McInstanceFixture;

TEST_F(McInstanceAreaTest, DefinitionsAreCheckedRecordByRecord) {
    // Records take 8 bytes, so 12 is no whole number of them and is refused before an area is
    // defined.
    uint8_t twelve[12] = {};
    EXPECT_EQ(object->SetObjPara(kPidDataAreaDefinitions, sizeof twelve, twelve, 0), kHrWrongSize);
    EXPECT_EQ(instance->AreaCount(), 0u);
    // The first record stays defined when the second repeats its number.
    EXPECT_EQ(Define({{5, 0xFFFF, 16}, {5, 0, 8}}), kHrUnknownArea);
    EXPECT_EQ(instance->AreaCount(), 1u);
    // Area 6 is defined, 7 stops the list for its zero size and 8 is not reached. With area 5 from
    // before this makes two.
    EXPECT_EQ(Define({{6, 0, 4}, {7, 0, 0}, {8, 0, 4}}), kHrAreaSizeZero);
    EXPECT_EQ(instance->AreaCount(), 2u);
    uint32_t length = 8;
    uint8_t buffer[8];
    // The definitions can be written but not read back.
    EXPECT_EQ(object->GetObjPara(kPidDataAreaDefinitions, &length, buffer, 0), kHrUnknownParameter);
}

TEST_F(McInstanceAreaTest, ByteAndBitAccessThroughParameters) {
    ASSERT_EQ(Define({{2, 0, 32}}), S_OK_);
    // Byte 3 = 0b0010'0000: bit index 29 is bit 5 of byte 3.
    uint8_t byte = 0x20;
    ASSERT_EQ(object->SetObjPara(DataAreaBytePid(2, 3), 1, &byte, 0), S_OK_);

    struct Case {
        uint32_t pid;
        uint32_t length;
        HRESULT result;
        uint32_t lengthAfter;
        uint8_t first;
    };
    // Length goes in as the size wanted. A wrong size returns the bytes left from that offset in
    // the 32-byte area: 3 at offset 29, 0 at offset 40 and 32 at offset 0. An unknown area leaves
    // the length alone, and 0xEE in the last column means that the buffer was not written.
    const Case cases[] = {
        {DataAreaBitPid(2, 29), 1, S_OK_, 1, 1},
        {DataAreaBitPid(2, 28), 1, S_OK_, 1, 0},
        {DataAreaBitPid(2, 30), 1, S_OK_, 1, 0},
        {DataAreaBytePid(2, 29), 4, kHrWrongSize, 3, 0xEE},
        {DataAreaBytePid(2, 29), 3, S_OK_, 3, 0},
        {DataAreaBytePid(2, 3), 1, S_OK_, 1, 0x20},
        {DataAreaBytePid(2, 40), 1, kHrWrongSize, 0, 0xEE},
        {DataAreaBytePid(2, 0), 0, kHrWrongSize, 32, 0xEE},
        {DataAreaBytePid(3, 0), 1, kHrUnknownArea, 1, 0xEE},
    };
    for (const Case& c : cases) {
        uint8_t data[8];
        std::memset(data, 0xEE, sizeof data);
        uint32_t length = c.length;
        EXPECT_EQ(object->GetObjPara(c.pid, &length, data, 0), c.result) << std::hex << c.pid;
        EXPECT_EQ(length, c.lengthAfter) << std::hex << c.pid;
        EXPECT_EQ(data[0], c.first) << std::hex << c.pid;
    }

    // A bit write changes only its bit.
    const uint8_t one = 7, zero = 0;
    ASSERT_EQ(object->SetObjPara(DataAreaBitPid(2, 24), 1, &one, 0), S_OK_);
    ASSERT_EQ(object->SetObjPara(DataAreaBitPid(2, 29), 1, &zero, 0), S_OK_);
    uint32_t length = 1;
    object->GetObjPara(DataAreaBytePid(2, 3), &length, &byte, 0);
    EXPECT_EQ(byte, 0x01);
}

TEST_F(McInstanceAreaTest, TypedAccessPointsIntoTheArea) {
    ASSERT_EQ(Define({{2, 0, 32}, {9, 0, 4}}), S_OK_);
    IObjectParameters* params = nullptr;
    ASSERT_EQ(object->QueryInterface(kIidObjectParameters, reinterpret_cast<void**>(&params)), S_OK_);
    uint8_t* at4 = nullptr;
    uint8_t* at0 = nullptr;
    uint32_t length = 4;
    ASSERT_EQ(params->TypedAccess(DataAreaBytePid(2, 4), &length, &at4), S_OK_);
    ASSERT_EQ(params->TypedAccess(DataAreaBytePid(2, 0), &length, &at0), S_OK_);
    // Both pointers lie in the same storage, so their distance equals the difference of the
    // offsets and a write through one is seen by a parameter read.
    EXPECT_EQ(at4 - at0, 4);
    at4[0] = 0x77;
    uint8_t read = 0;
    length = 1;
    EXPECT_EQ(params->GetObjPara(DataAreaBytePid(2, 4), &length, &read), S_OK_);
    EXPECT_EQ(read, 0x77);
    length = 4;
    EXPECT_EQ(params->TypedAccess(kPidStoredValue, &length, &at4), kHrUnknownParameter);
    EXPECT_EQ(params->CheckParameterRange(DataAreaBytePid(9, 0), 4), S_OK_);
    // Offset 1 plus 4 bytes is 5, one more than area 9 has.
    EXPECT_EQ(params->CheckParameterRange(DataAreaBytePid(9, 1), 4), kHrWrongSize);
    EXPECT_EQ(params->CheckParameterRange(DataAreaBytePid(10, 0), 1), kHrUnknownArea);
    params->Release();
}

TEST_F(McInstanceAreaTest, QueryAndMapHoldTheInstanceInOpUntilUnmapped) {
    ASSERT_EQ(Define({{2, 0, 32}}), S_OK_);
    IDataArea* areas = nullptr;
    ASSERT_EQ(object->QueryInterface(kIidDataArea, reinterpret_cast<void**>(&areas)), S_OK_);
    uint32_t size = 0;
    EXPECT_EQ(areas->QueryArea(2, &size), S_OK_);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(areas->QueryArea(9, &size), kHrUnknownArea);
    EXPECT_EQ(areas->QueryArea(2, nullptr), E_POINTER_);

    ASSERT_EQ(ToSafeop(), S_OK_);
    uint8_t* p = nullptr;
    // Length, offset and area number: 28 + 4 = 32 just fits the area. Mapping also takes the
    // instance from SAFEOP to OP and adds a hold that keeps it there.
    ASSERT_EQ(areas->MapArea(4, 28, 2, &p), S_OK_);
    EXPECT_EQ(StateOf(object), kObjStateOp);
    p[0] = 0x5A;
    uint8_t read = 0;
    uint32_t length = 1;
    object->GetObjPara(DataAreaBytePid(2, 28), &length, &read, 0);
    EXPECT_EQ(read, 0x5A);
    // A range beyond the area gives the hold back at once.
    EXPECT_EQ(areas->MapArea(8, 28, 2, &p), kHrWrongSize);
    EXPECT_EQ(instance->HoldCount(), 2);

    // Leaving OP waits for the mapping.
    EXPECT_EQ(object->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(StateOf(object), kObjStateOp);
    EXPECT_FALSE(instance->Lists().Enabled());
    EXPECT_EQ(areas->UnmapArea(), S_OK_);
    EXPECT_EQ(StateOf(object), kObjStateSafeop);
    EXPECT_TRUE(met.registrations.empty());
    EXPECT_EQ(areas->UnmapArea(), kHrInvalidState);
    areas->Release();

    // The areas end with PREOP to INIT.
    object->SetObjState(kObjStateInit, &server, nullptr);
    EXPECT_EQ(instance->AreaCount(), 0u);
}

// A default motion object whose SO step answers a given code.
class DefaultObject : public KComObject, public IMcCyclicObject {
public:
    DefaultObject() : KComObject(Guid{}) {}
    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }
    HRESULT CyclicInput(int64_t) override { return S_OK_; }
    HRESULT CyclicCommands(int64_t) override { return S_OK_; }
    HRESULT CyclicUpdate(int64_t) override { return S_OK_; }
    HRESULT CyclicOutput(int64_t) override { return S_OK_; }
    HRESULT CyclicPrepare(int64_t) override { return S_OK_; }
    uint32_t McInstanceOid() override { return 0; }

    HRESULT soResult = S_OK_;
    std::vector<uint32_t>* journal = nullptr;

protected:
    // Adds the cyclic interface to those of the base class. This answer is what tells a default
    // object from a plain served one when the instance walks them.
    HRESULT QueryClassInterface(const Guid& iid, void** out) override {
        if (!(iid == kIidMcCyclicObject)) return KComObject::QueryClassInterface(iid, out);
        AddRef();
        *out = static_cast<IMcCyclicObject*>(this);
        return S_OK_;
    }
    // Leaves the object's id for a step up and, below, the id with 0x8000 set for a step down, so
    // one journal shows order and direction: 0x05010020 up, 0x05018020 down.
    HRESULT SetObjStateSO() override {
        if (journal) journal->push_back(ObjectId());
        return soResult;
    }
    HRESULT SetObjStateOS() override {
        if (journal) journal->push_back(ObjectId() | 0x8000);
        return S_OK_;
    }
};

class DefaultObjectsTest : public McInstanceFixture {
protected:
    DefaultObjectsTest() : McInstanceFixture(kOidDefaultMcInstance) {}
    // The journal is still alive in this body, which matters because stepping down from OP writes
    // to it.
    ~DefaultObjectsTest() override {
        for (DefaultObject* d : objects) {
            d->SetObjState(kObjStateSafeop, &server, nullptr);
            d->SetObjState(kObjStateInit, &server, nullptr);
            d->Release();
        }
    }
    // Default object n, brought to `state`, served by the server.
    DefaultObject* Add(uint32_t n, uint32_t state = kObjStateSafeop) {
        auto* d = NewComObject<DefaultObject>();
        d->AddRef();
        // Base 0x05010000 plus 0x10 for each number, as the expected journals show: n = 3 gives
        // 0x05010030.
        d->SetObjectId(kOidDefaultMcObjectBase + kDefaultMcObjectStride * n);
        d->SetObjectName(("Axis" + std::to_string(n)).c_str());
        d->journal = &journal;
        d->SetObjState(state, &server, nullptr);
        server.Serve(kOidDefaultMcObjectBase + kDefaultMcObjectStride * n, kIidServedObject,
                     static_cast<IServedObject*>(d));
        objects.push_back(d);
        return d;
    }
    std::vector<DefaultObject*> objects;
    std::vector<uint32_t> journal;
};

TEST_F(DefaultObjectsTest, AllGoToOpInOrderAndGapsAreSkipped) {
    DefaultObject* a = Add(1);
    DefaultObject* c = Add(3);
    // Number 2 is missing; a served object that is no cyclic object is left alone.
    FakeComponent plain;
    // FakeComponent is no IServedObject, so the instance may use it for nothing but the interface
    // query and reference counting.
    server.Serve(kOidDefaultMcObjectBase + 2 * kDefaultMcObjectStride, kIidServedObject,
                 reinterpret_cast<IServedObject*>(&plain));
    DefaultObject* zero = Add(0);  // n = 0 is not one of them
    ASSERT_EQ(ToSafeop(), S_OK_);
    ASSERT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), S_OK_);
    EXPECT_EQ(StateOf(a), kObjStateOp);
    EXPECT_EQ(StateOf(c), kObjStateOp);
    EXPECT_EQ(StateOf(zero), kObjStateSafeop);
    EXPECT_EQ(journal, (std::vector<uint32_t>{0x05010010, 0x05010030}));
    EXPECT_EQ(plain.refs, 1);
    EXPECT_EQ(met.registrations.size(), 4u);
}

TEST_F(DefaultObjectsTest, FirstFailureRollsBackTheOnesBeforeIt) {
    Add(1);
    Add(2);
    DefaultObject* bad = Add(3);
    DefaultObject* after = Add(4);
    // Still in PREOP, so it would refuse if asked; the walk ends at number 3 and does not get to
    // it.
    DefaultObject* low = Add(5, kObjStatePreop);
    (void)low;
    bad->soResult = Hr(0x98118F00u);
    ASSERT_EQ(ToSafeop(), S_OK_);
    EXPECT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), Hr(0x98118F00u));
    EXPECT_EQ(StateOf(object), kObjStateSafeop);
    // Index 4 is number 5, the one left in PREOP.
    for (DefaultObject* d : objects) EXPECT_EQ(StateOf(d), d == objects[4] ? kObjStatePreop : kObjStateSafeop);
    // Up 1, 2, the failing 3; then down 2, 1; 4 never asked.
    EXPECT_EQ(journal, (std::vector<uint32_t>{0x05010010, 0x05010020, 0x05010030, 0x05018020, 0x05018010}));
    EXPECT_EQ(StateOf(after), kObjStateSafeop);
    EXPECT_TRUE(met.registrations.empty());
    EXPECT_TRUE(mpt.registrations.empty());
    EXPECT_TRUE(server.Logged("\"Ctx\" (OID: 0x05000100): Failed to set \"Axis3\" (OID: 0x05010030) to OP "
                              "(error ID: 0x98118f00)."));
}

TEST_F(DefaultObjectsTest, ObjectBelowSafeopStopsTheWalkWithItsCode) {
    Add(1);
    // Number 2 cannot go from PREOP straight to OP, so it answers kHrInvalidState, 0x98110712 in
    // the message. Number 1 was already up and is taken back to SAFEOP.
    Add(2, kObjStatePreop);
    ASSERT_EQ(ToSafeop(), S_OK_);
    EXPECT_EQ(object->SetObjState(kObjStateOp, &server, nullptr), kHrInvalidState);
    EXPECT_EQ(StateOf(objects[0]), kObjStateSafeop);
    EXPECT_EQ(StateOf(objects[1]), kObjStatePreop);  // not walked up by the roll-back
    EXPECT_TRUE(server.Logged("\"Ctx\" (OID: 0x05000100): Failed to set \"Axis2\" (OID: 0x05010020) to OP "
                              "(error ID: 0x98110712)."));
}

TEST_F(McInstanceAreaTest, SetObjectStateLoggedNamesObjectAndState) {
    // Hands the server to the instance, which needs it for the message; SetObjectStateLogged is
    // given none.
    ASSERT_EQ(object->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    DefaultObject* other = NewComObject<DefaultObject>();
    other->AddRef();
    other->SetObjectId(0x05010440);
    // Longer than the 128 characters read.
    const std::string longName(140, 'n');
    other->SetObjectName(longName.c_str());
    // The other object has not been started, so the step to OP is refused. The instance returns
    // that code unchanged and logs the name cut to its first 128 of 140 characters.
    EXPECT_EQ(instance->SetObjectStateLogged(other, kObjStateOp), kHrInvalidState);
    EXPECT_TRUE(server.Logged("\"Ctx\" (OID: 0x05000200): Failed to set \"" + std::string(128, 'n') +
                              "\" (OID: 0x05010440) to OP (error ID: 0x98110712)."));
    // Cleared so that the success below can be seen to log nothing.
    server.logs.clear();
    EXPECT_EQ(instance->SetObjectStateLogged(other, kObjStatePreop), S_OK_);
    EXPECT_TRUE(server.logs.empty());
    other->SetObjState(kObjStateInit, &server, nullptr);
    other->Release();
}

}  // namespace
