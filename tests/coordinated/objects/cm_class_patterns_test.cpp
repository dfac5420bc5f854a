/*
 * Creates objects through a local class factory table and checks the ways a class can be put
 * together: a shared class under its own id, aliases of it with or without their own defaults, a
 * bare class whose creator fills the table, and the position container. CreateByClass is the
 * common way in, and each object obtained from it must be released by the test. Defaults are
 * checked after the move to the Preop state, by comparing the logged parameter writes and the
 * stored values. Further tests make allocations fail one at a time and look for leaked blocks, and
 * the last builds a group shell directly, without the table.
 */
#include "runtime/component/cm_class_patterns.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "runtime/cm_test_support.h"
#include "coordinated/objects/position_container.h"
#include "ortelia/ortelia.h"

namespace {

// A class whose parameters all live in its table (as the transformation
// classes' do): a chart type and two doubles.
class PatternShared : public CCmObjectBase {
public:
    // The two doubles must stay adjacent and in this order, because b is registered as the element
    // after a.
    struct Block {
        uint32_t chart = 0;
        uint32_t pad = 0;
        double a = 0, b = 0;
    };
    static constexpr uint32_t kPidChart = 0x0501007F;
    static constexpr uint32_t kPidA = 0x05010180;
    static constexpr uint32_t kPidB = 0x05010181;

    // The table is filled completely before it is installed in the object.
    PatternShared() : CCmObjectBase(ClassIdFrom(0x05FF0130)) {
        CmOwnedTable fresh;
        RegisterParam4(*fresh.table, kPidChart, offsetof(Block, chart));
        RegisterArrayParam8(*fresh.table, kPidA, offsetof(Block, a), 0);
        // Uses the offset of a with index 1, which is where b lies, instead of b's own offset.
        RegisterArrayParam8(*fresh.table, kPidB, offsetof(Block, a), 1);
        SwapParameterTable(fresh.table);
    }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        return ReadParamById(ParameterTable(), &block, pid, *length, data);
    }
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) override {
        // Logged before the write is attempted, so a refused id appears in the list as well. The
        // alias test relies on this to see where the walk stopped.
        order.push_back(pid);
        return WriteParamById(ParameterTable(), &block, pid, length, data);
    }

    Block block;
    std::vector<uint32_t> order;

protected:
    // Goes through SetObjPara so that the write is logged. The value 1 differs from the block's
    // initial 0, which shows whether this ran.
    HRESULT SetDefaultParameters() override {
        const uint32_t chart = 1;
        return SetObjPara(kPidChart, 4, &chart, 0);
    }
};

// These defaults take the place of the shared class's own: the expected log holds a single chart
// write, with 770, and not a write of 1 followed by one of 770.
struct ScaraLike {
    static constexpr uint32_t kClassId = 0x05FF0144;
    static constexpr CmDefault kDefaults[] = {CmDefault::U32(PatternShared::kPidChart, 770)};
};
struct FullLike {
    static constexpr uint32_t kClassId = 0x05FF0145;
    // The third is unknown to the class: the walk stops there.
    static constexpr CmDefault kDefaults[] = {CmDefault::U32(PatternShared::kPidChart, 770),
                                              CmDefault::F64(PatternShared::kPidA, -2.0),
                                              CmDefault::F64(0x05010999, 5.0),
                                              CmDefault::F64(PatternShared::kPidB, 2.0)};
};
// Declares no kDefaults, so objects under this id keep the defaults of the shared class.
struct SecondName {
    static constexpr uint32_t kClassId = 0x05FF0146;
};

// Pattern 3: a bare base whose creator registers the members.
class PatternBare : public CCmObjectBase {
public:
    PatternBare() : CCmObjectBase(ClassIdFrom(0x05FF0163)) {}
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        return ReadParamById(ParameterTable(), &members, pid, *length, data);
    }
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) override {
        return WriteParamById(ParameterTable(), &members, pid, length, data);
    }
    struct Members {
        uint32_t index = 0;
        // A recognisable nonzero value, so a read that reached wide instead would not match.
        uint32_t number = 0x11223344;
        uint64_t wide = 0;
    } members;
};

// The one-based parameter shifts by one in both directions: a stored 0 reads as 1, and writing 3
// stores 2.
void RegisterBare(FieldTable& t) {
    RegisterOneBasedIndexParam(t, 0x05010160, offsetof(PatternBare::Members, index));
    RegisterParam4(t, 0x05010161, offsetof(PatternBare::Members, number));
    // The first registration of an id wins.
    RegisterArrayParam8(t, 0x05010161, offsetof(PatternBare::Members, wide), 0);
}

const ClassFactoryEntry kPatternEntries[] = {
    {ClassIdFrom(0x05FF0130), 0, kCreatorOf<&CreateCmObject<PatternShared>>, "Test!Shared", 0},
    {ClassIdFrom(0x05FF0144), 0, kCreatorOf<&CreateCmObject<CmAlias<PatternShared, ScaraLike>>>, "Test!Scara", 0},
    {ClassIdFrom(0x05FF0145), 0, kCreatorOf<&CreateCmObject<CmAlias<PatternShared, FullLike>>>, "Test!Full", 0},
    {ClassIdFrom(0x05FF0146), 0, kCreatorOf<&CreateCmObject<CmAlias<PatternShared, SecondName>>>, "Test!Two", 0},
    {ClassIdFrom(0x05FF0163), 0, kCreatorOf<&CreateCmObjectWithTable<PatternBare, &RegisterBare>>, "Test!Bare", 0},
    {ClassIdFrom(kPositionContainerClass), 0, kCreatorOf<&CreatePositionContainer>, "Test!Container", 0},
};
constexpr size_t kPatternCount = sizeof kPatternEntries / sizeof kPatternEntries[0];

// The object pointer starts as null and is handed on whatever the result, so a plain failure
// leaves null in out. If creation raises instead, out is not touched and keeps its former value.
HRESULT CreateByClass(const Guid& id, IServedObject** out) {
    Guid classId = id;
    void* object = nullptr;
    const HRESULT hr = ClassFactoryTableQuery(kPatternEntries, kPatternCount, kClassQueryCreate, 0, &classId,
                                              &kIidServedObject, &object, nullptr);
    *out = static_cast<IServedObject*>(object);
    return hr;
}

TEST(CmClassPatterns, EveryObjectAnswersTheIdOfItsEntry) {
    for (const ClassFactoryEntry& e : kPatternEntries) {
        IServedObject* o = nullptr;
        ASSERT_EQ(CreateByClass(e.classId, &o), S_OK_) << e.name;
        Guid id{};
        EXPECT_EQ(o->GetClassId(&id), S_OK_);
        // For the aliases this must be the id of the entry, not 0x05FF0130, which the
        // PatternShared constructor passes to its base.
        EXPECT_EQ(id, e.classId) << e.name;
        uint32_t state = 0;
        o->GetObjState(&state);
        EXPECT_EQ(state, kObjStateInit);
        // Creation hands out exactly one reference, so a single Release brings the count to zero.
        EXPECT_EQ(o->Release(), 0u);
    }
}

TEST(CmClassPatterns, AliasesWriteTheirDefaultsInOrderUpToTheFirstRefused) {
    RecordingServer server;
    struct Case {
        uint32_t id;
        std::vector<uint32_t> order;
        uint32_t chart;
        double a, b;
    } cases[] = {
        {0x05FF0130, {PatternShared::kPidChart}, 1, 0, 0},
        {0x05FF0144, {PatternShared::kPidChart}, 770, 0, 0},
        {0x05FF0145, {PatternShared::kPidChart, PatternShared::kPidA, 0x05010999}, 770, -2.0, 0},
        {0x05FF0146, {PatternShared::kPidChart}, 1, 0, 0},  // the shared class's defaults
    };
    for (const Case& c : cases) {
        IServedObject* o = nullptr;
        ASSERT_EQ(CreateByClass(ClassIdFrom(c.id), &o), S_OK_);
        // The downcast holds only because each id listed in the cases builds PatternShared or an
        // alias of it. An id of another class must not be added here.
        auto* shared = static_cast<PatternShared*>(o);
        // The move succeeds even for 0x05FF0145, whose third default is refused. Its b stays 0
        // although kPidB is a known id, because it comes after the refused one.
        ASSERT_EQ(o->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
        EXPECT_EQ(shared->order, c.order) << std::hex << c.id;
        EXPECT_EQ(shared->block.chart, c.chart);
        EXPECT_EQ(shared->block.a, c.a);
        EXPECT_EQ(shared->block.b, c.b);
        o->SetObjState(kObjStateInit, &server, nullptr);
        o->Release();
    }
}

TEST(CmClassPatterns, ACreatorBuiltTableKeepsTheFirstRegistration) {
    IServedObject* o = nullptr;
    ASSERT_EQ(CreateByClass(ClassIdFrom(0x05FF0163), &o), S_OK_);
    uint32_t v = 0, size = 4;
    ASSERT_EQ(o->GetObjPara(0x05010160, &size, &v, 0), S_OK_);
    EXPECT_EQ(v, 1u);  // member 0, shown one-based
    ASSERT_EQ(o->GetObjPara(0x05010161, &size, &v, 0), S_OK_);
    EXPECT_EQ(v, 0x11223344u);
    uint64_t wide = 0;
    // Asking with the size of the second registration is refused, which shows that the 4-byte
    // entry is the one in force.
    size = 8;
    EXPECT_EQ(o->GetObjPara(0x05010161, &size, &wide, 0), kHrWrongSize);
    v = 3;
    ASSERT_EQ(o->SetObjPara(0x05010160, 4, &v, 0), S_OK_);
    EXPECT_EQ(static_cast<PatternBare*>(o)->members.index, 2u);
    o->Release();
}

TEST(CmClassPatterns, AllocationFailuresGiveNullOrARaiseAndLeakNothing) {
    for (const ClassFactoryEntry& e : kPatternEntries) {
        const int64_t live = OrteliaGetMemStats().liveBlocks;
        // Lets no allocation pass and fails the next one. This case must end in an error code and
        // a null pointer, not in a raise.
        OrteliaInjectAllocFailure(0, 1);
        IServedObject* o = nullptr;
        EXPECT_EQ(CreateByClass(e.classId, &o), kHrCreationFailed) << e.name;
        OrteliaInjectAllocFailure(0, 0);
        EXPECT_EQ(o, nullptr);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);

        // Each later allocation in turn: the name may be given up, the table
        // may not.
        int raised = 0;
        // Skips that many allocations and then fails one. Once skip exceeds what a creation needs,
        // nothing fails and the object is simply built and released.
        for (int64_t skip = 1; skip < 8; ++skip) {
            OrteliaInjectAllocFailure(skip, 1);
            uint32_t code = 0;
            HRESULT hr = S_OK_;
            try {
                hr = CreateByClass(e.classId, &o);
            } catch (const KyRaised& r) {
                code = r.code;
            }
            // Switched off straight after the attempt, since a failure that was not used up would
            // otherwise hit some later allocation.
            OrteliaInjectAllocFailure(0, 0);
            // After a raise the pointer still holds the value from an earlier round, so it must
            // not be released on this path.
            if (code != 0) {
                ++raised;
                EXPECT_EQ(code, 0xE8910102u) << e.name << " " << skip;
            } else if (Succeeded(hr)) {
                o->Release();
            }
            EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live) << e.name << " " << skip;
        }
        // Without at least one raise the loop could pass without having reached the table's
        // allocation.
        EXPECT_GT(raised, 0) << e.name;
    }
}

struct TestGroupCore {
    int built = 1;
};

TEST(CmClassPatterns, TheGroupShellStandsOnTheMotionObjectBase) {
    // Unlike the table's creators, this returns an object with no reference counted yet: after one
    // AddRef, one Release already gives zero.
    auto* g = NewComObject<CmGroupShell<TestGroupCore>>(ClassIdFrom(0x050300C3));
    ASSERT_NE(g, nullptr);
    g->AddRef();
    EXPECT_EQ(g->GroupFlag(), 1);
    EXPECT_EQ(g->GroupCore().built, 1);
    Guid id{};
    g->GetClassId(&id);
    EXPECT_EQ(id, ClassIdFrom(0x050300C3));
    EXPECT_EQ(g->Release(), 0u);
}

}  // namespace
