#include "runtime/module/class_factory_table.h"

#include <gtest/gtest.h>

#include "ortelia/ortelia.h"
#include "runtime/module_fakes.h"

namespace {

const Guid kIidWidget = GuidFrom("A1B2C3D4-0000-4000-8000-000000000001");
const Guid kIidOther = GuidFrom("A1B2C3D4-0000-4000-8000-000000000002");

int g_liveWidgets = 0;

// A component that lives in module memory, answers kIidWidget and destroys
// itself at its last Release.
class Widget final : public IComponentBase {
public:
    Widget() { ++g_liveWidgets; }
    ~Widget() { --g_liveWidgets; }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        if (--refs_ != 0) return refs_;
        this->~Widget();
        MemFree(this);
        return 0;
    }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        *out = nullptr;
        if (!(iid == kIidWidget) && !(iid == kIidComponentBase)) return kHrInterfaceMissing;
        AddRef();
        *out = this;
        return S_OK_;
    }
    uint32_t refs_ = 0;
};

IComponentBase* CreateWidget(const void*) {
    void* p = MemAlloc(sizeof(Widget));
    return p ? ::new (p) Widget() : nullptr;
}

IComponentBase* CreateWidgetPlain() { return CreateWidget(nullptr); }

const ClassFactoryEntry kEntries[] = {
    {ClassIdFrom(0x05030001u), 0, kCreatorOf<&CreateWidgetPlain>, "Lib!First", 0},
    {ClassIdFrom(0x05030002u), 1, {&CreateWidget, nullptr}, "Lib!Guarded", 0},
    {ClassIdFrom(0x05030003u), 0, {nullptr, nullptr}, "Lib!NotBuiltYet", 0},
    {ClassIdFrom(0x05030001u), 1, {nullptr, nullptr}, "Lib!Shadowed", 0},
};
constexpr uint64_t kCount = sizeof(kEntries) / sizeof(kEntries[0]);

HRESULT Query(uint32_t type, int32_t index, Guid* classId, const Guid* iid = nullptr, void** object = nullptr,
              const char** name = nullptr) {
    return ClassFactoryTableQuery(kEntries, kCount, type, index, classId, iid, object, name);
}

TEST(ClassFactoryTable, ClassIdsFollowTheSystemsPattern) {
    EXPECT_EQ(ClassIdFrom(0x05030084u), GuidFrom("05030084-0000-0000-F000-000000000064"));
}

TEST(ClassFactoryTable, EnumeratesInTableOrderAndEndsWithOne) {
    for (int32_t i = 0; i < int32_t(kCount); ++i) {
        Guid id{};
        ASSERT_EQ(Query(kClassQueryEnumerate, i, &id), S_OK_);
        EXPECT_EQ(id, kEntries[i].classId);
    }
    Guid id{};
    for (int32_t index : {int32_t(kCount), -1, INT32_MIN}) EXPECT_EQ(Query(kClassQueryEnumerate, index, &id), S_NOTHING_DONE);
    EXPECT_EQ(ClassFactoryTableQuery(nullptr, 0, kClassQueryEnumerate, 0, &id, nullptr, nullptr, nullptr), S_NOTHING_DONE);
}

TEST(ClassFactoryTable, NamesAndGuardedChecksGoByTheFirstEqualId) {
    Guid id = ClassIdFrom(0x05030001u);
    const char* name = nullptr;
    EXPECT_EQ(Query(kClassQueryName, 0, &id, nullptr, nullptr, &name), S_OK_);
    EXPECT_STREQ(name, "Lib!First");
    EXPECT_EQ(Query(kClassQueryGuarded, 0, &id), kHrNotGuarded);
    id = ClassIdFrom(0x05030002u);
    EXPECT_EQ(Query(kClassQueryGuarded, 0, &id), S_OK_);
    id = ClassIdFrom(0x050300FFu);
    EXPECT_EQ(Query(kClassQueryGuarded, 0, &id), kHrNotFound);
    EXPECT_EQ(Query(kClassQueryName, 0, &id, nullptr, nullptr, &name), kHrNotFound);
    EXPECT_EQ(Query(4, 0, &id), E_FAIL_);
}

TEST(ClassFactoryTable, CreatesThroughTheEntrysCreator) {
    Guid id = ClassIdFrom(0x05030001u);
    void* object = nullptr;
    ASSERT_EQ(Query(kClassQueryCreate, 0, &id, &kIidWidget, &object), S_OK_);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(g_liveWidgets, 1);
    // The query's reference is the only one.
    EXPECT_EQ(static_cast<IComponentBase*>(object)->Release(), 0u);
    EXPECT_EQ(g_liveWidgets, 0);
}

TEST(ClassFactoryTable, FailedCreationsLeaveNothingBehind) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    struct Case {
        uint32_t classFirst;
        const Guid* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {0x05030001u, &kIidOther, kHrInterfaceMissing},  // the object's own refusal, object destroyed
        {0x05030003u, &kIidWidget, kHrCreationFailed},   // no creator yet
        {0x050300FFu, &kIidWidget, kHrNotFound},
    };
    for (const Case& c : cases) {
        Guid id = ClassIdFrom(c.classFirst);
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(Query(kClassQueryCreate, 0, &id, c.iid, &object), c.expected);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(g_liveWidgets, 0);
    }
    // Memory exhausted: the creator answers null.
    Guid id = ClassIdFrom(0x05030001u);
    void* object = nullptr;
    OrteliaInjectAllocFailure(0, 1);
    EXPECT_EQ(Query(kClassQueryCreate, 0, &id, &kIidWidget, &object), kHrCreationFailed);
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST(ClassFactoryTable, RefusesMissingPointers) {
    Guid id = ClassIdFrom(0x05030001u);
    void* object = nullptr;
    EXPECT_EQ(Query(kClassQueryEnumerate, 0, nullptr), E_POINTER_);
    EXPECT_EQ(Query(kClassQueryCreate, 0, &id, nullptr, &object), E_POINTER_);
    EXPECT_EQ(Query(kClassQueryCreate, 0, &id, &kIidWidget, nullptr), E_POINTER_);
    EXPECT_EQ(Query(kClassQueryName, 0, &id), E_POINTER_);
}

TEST(ClassFactoryTable, AppendsCopiesOfStaticEntries) {
    ClassFactoryTable table;
    AppendClassFactoryEntries(table, kEntries, kCount);
    AppendClassFactoryEntries(table, kEntries, 1);
    ASSERT_EQ(table.Count(), kCount + 1);
    EXPECT_EQ(table[kCount].classId, kEntries[0].classId);
    EXPECT_STREQ(table[2].name, "Lib!NotBuiltYet");
}

}  // namespace
