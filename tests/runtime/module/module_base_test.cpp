#include "runtime/module/module_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/module/class_factory_table.h"
#include "runtime/module/function_table.h"
#include "runtime/module_fakes.h"
#include "runtime/services/rt_context.h"
#include "runtime/services/runtime_services.h"
#include "runtime/services/static_objects.h"

namespace {

// Enumerates three functions under one id with the given names.
struct NamedFunctions {
    FunctionId id;
    const char* names[3];
};

HRESULT NamedFunctionsQuery(const void* data, uint32_t type, int32_t index, int32_t* counter, FunctionId* id, void**,
                            const char** name, const char**, uint32_t*, uint32_t*) {
    const auto& f = *static_cast<const NamedFunctions*>(data);
    if (type != kFunctionQueryEnumerate) return kHrNotFound;
    const int32_t k = index - *counter;
    if (k < 0 || k >= 3) {
        *counter += 3;
        return S_NOTHING_DONE;
    }
    *counter += k;
    *id = f.id;
    if (name) *name = f.names[k];
    return S_OK_;
}

constexpr FunctionId kNamedId = {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                  0x0F, 0x10}};
constexpr char kTwentyCharacters[] = "ABCDEFGHIJKLMNOPQRST";
const NamedFunctions kNamed = {kNamedId, {"MAIN", "FB_INIT", kTwentyCharacters}};
const FunctionTableEntry kFunctions[] = {{&NamedFunctionsQuery, &kNamed}};

IComponentBase* CreateNothing(const void*) { return nullptr; }

const ClassFactoryEntry kClasses[] = {
    {ClassIdFrom(0x05030101u), 0, {&CreateNothing, nullptr}, "Test!Plain", 0},
    {ClassIdFrom(0x05030102u), 1, {&CreateNothing, nullptr}, "Test!Guarded", 0},
};

// A module with a small class table and three named functions.
class TableModule : public ModuleBase {
public:
    explicit TableModule(const char* name = "Table.kmx", bool withTables = true) : withTables_(withTables) {
        Info().SetName(name);
    }
    HRESULT ClassFactoryQuery(uint32_t type, int32_t index, Guid* classId, const Guid* iid, void** object,
                              const char** name) override {
        if (!withTables_) return ModuleBase::ClassFactoryQuery(type, index, classId, iid, object, name);
        return ClassFactoryTableQuery(kClasses, 2, type, index, classId, iid, object, name);
    }
    HRESULT PlcFunctionQuery(uint32_t type, int32_t index, FunctionId* id, void** function, const char** name,
                             const char** exportName, uint32_t* p1, uint32_t* p2) override {
        if (!withTables_) return ModuleBase::PlcFunctionQuery(type, index, id, function, name, exportName, p1, p2);
        return PlcFunctionTableQuery(kFunctions, 1, type, index, id, function, name, exportName, p1, p2);
    }

private:
    bool withTables_;
};

FunctionId Folded(FunctionId id, const char* name) {
    FoldFunctionName(id, name);
    return id;
}

class ModuleBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The module-wide runtime services are dropped between tests.
        AcquireRuntimeServices(nullptr, nullptr, false);
    }
    // A stop may keep them; they would point at this test's fakes.
    void TearDown() override { AcquireRuntimeServices(nullptr, nullptr, false); }
    ModuleServer server;
    FakeLoader loader{&server};
};

TEST_F(ModuleBaseTest, WithoutAServerTheModuleStaysEmpty) {
    FakeLoader none(nullptr);
    TableModule module;
    module.Start(none.Context());
    module.Start(nullptr);
    ASSERT_EQ(none.selectors.size(), 1u);
    EXPECT_EQ(none.selectors[0], kLoaderQueryObjectServer);
    EXPECT_EQ(module.Server(), nullptr);
    EXPECT_EQ(GetRuntimeMemoryServices(), nullptr);
    module.Stop();
    EXPECT_TRUE(server.registeredClasses.empty());
}

TEST_F(ModuleBaseTest, StartRegistersEverythingAndStopUndoesIt) {
    TableModule module;
    module.Start(loader.Context());
    EXPECT_EQ(module.Server(), &server);
    EXPECT_EQ(module.RuntimeSystem(), &server.runtime);
    ASSERT_EQ(server.registeredClasses.size(), 2u);
    EXPECT_EQ(server.registeredClasses[0], kClasses[0].classId);
    EXPECT_EQ(server.registeredClasses[1], kClasses[1].classId);
    EXPECT_EQ(server.classProviders[0], static_cast<IClassFactoryProvider*>(&module));

    // "MAIN" keeps its id, "FB_INIT" folds into bytes 0..6, the 20-character
    // name folds twice into bytes 0..3.
    const std::vector<FunctionId> expected = {kNamedId, Folded(kNamedId, "FB_INIT"), Folded(kNamedId, kTwentyCharacters)};
    ASSERT_EQ(server.functions.registered.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(server.functions.registered[i].id, expected[i]) << i;
        EXPECT_EQ(server.functions.registered[i].provider, static_cast<IPlcFunctionProvider*>(&module));
    }
    EXPECT_EQ(server.functions.registered[1].id.bytes[0], uint8_t(0x01 ^ 'F'));
    EXPECT_EQ(server.functions.registered[2].id.bytes[0], uint8_t(0x01 ^ 'A' ^ 'Q'));
    ASSERT_EQ(server.infos.registered.size(), 1u);
    EXPECT_NE(GetRuntimeMemoryServices(), nullptr);

    module.Stop();
    EXPECT_EQ(server.unregisteredClasses, server.registeredClasses);
    EXPECT_EQ(server.functions.unregistered, expected);
    EXPECT_EQ(server.infos.unregistered.size(), 1u);
    EXPECT_EQ(module.Server(), nullptr);
    EXPECT_EQ(module.RuntimeSystem(), nullptr);
    // Everything taken was given back.
    EXPECT_EQ(server.refs, 1);
    EXPECT_EQ(server.functions.refs, 1);
    EXPECT_EQ(server.infos.refs, 1);
    EXPECT_EQ(server.runtime.refs, 1);
    EXPECT_EQ(module.AddRef(), 1u);
    module.Release();
}

TEST_F(ModuleBaseTest, AModuleWithoutContentOnlyLooksUpTheRegistry) {
    TableModule module("Empty.kmx", false);
    module.Start(loader.Context());
    EXPECT_TRUE(server.registeredClasses.empty());
    EXPECT_TRUE(server.WasAsked(kIidPlcFunctionRegistry));
    EXPECT_TRUE(server.functions.registered.empty());
    module.Stop();
    EXPECT_TRUE(server.unregisteredClasses.empty());
    EXPECT_TRUE(server.functions.unregistered.empty());
}

TEST_F(ModuleBaseTest, WithoutTheRuntimeSystemNothingIsRegistered) {
    server.serveRuntime = false;
    TableModule module;
    module.Start(loader.Context());
    EXPECT_EQ(module.Server(), &server);
    EXPECT_TRUE(server.registeredClasses.empty());
    EXPECT_TRUE(server.functions.registered.empty());
    EXPECT_TRUE(server.infos.registered.empty());
    module.Stop();
    EXPECT_EQ(server.refs, 1);
}

TEST_F(ModuleBaseTest, RuntimeServicesAreKeptAcrossTheStopOfAModuleFile) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool kept;
    };
    const Case cases[] = {
        {"Table.kmx", 0, true}, {"TABLE.KMX", 0, true}, {"Table.so", 0, false}, {"Table.kmx", 2, false},
    };
    for (const Case& c : cases) {
        AcquireRuntimeServices(nullptr, nullptr, false);
        TableModule module(c.name);
        if (c.flags) {
            ModuleInfo& info = module.Info();
            // Rebuild the information with the flags.
            info.~ModuleInfo();
            ::new (&info) ModuleInfo(c.name, c.flags);
        }
        module.Start(loader.Context());
        ASSERT_NE(GetRuntimeMemoryServices(), nullptr) << c.name;
        module.Stop();
        EXPECT_EQ(GetRuntimeMemoryServices() != nullptr, c.kept) << c.name << " " << c.flags;
    }
}

TEST_F(ModuleBaseTest, GuardedCreationWaitsForTheRuntimeServices) {
    TableModule module;
    void* out = nullptr;
    EXPECT_EQ(module.GuardedCreateInstance(kClasses[1].classId, kIidComponentBase, &out), kHrCreationFailed);
    module.Start(loader.Context());
    EXPECT_EQ(module.GuardedCreateInstance(kClasses[0].classId, kIidComponentBase, &out), kHrNotGuarded);
    EXPECT_EQ(module.GuardedCreateInstance(ClassIdFrom(0x050301FFu), kIidComponentBase, &out), kHrNotFound);
    // A guarded class goes on to the creation itself (whose creator has no object).
    EXPECT_EQ(module.GuardedCreateInstance(kClasses[1].classId, kIidComponentBase, &out), kHrCreationFailed);
    module.Stop();
}

TEST_F(ModuleBaseTest, AttachesTheRealTimeContextOnlyWithAServer) {
    TableModule module;
    uint32_t status = 99;
    EXPECT_EQ(module.AttachRtContext(nullptr, &status), 2);
    EXPECT_EQ(status, kRtNotAttached);
    module.Start(loader.Context());
    EXPECT_EQ(module.AttachRtContext(nullptr, &status), S_OK_);
    EXPECT_EQ(status, kRtAttached);
    EXPECT_EQ(module.RtContext(), &server.context);
    EXPECT_NE(GetRuntimeMutexSource(), nullptr);
    // A second attach replaces the first; one detach ends both.
    EXPECT_EQ(module.AttachRtContext(nullptr, &status), S_OK_);
    EXPECT_EQ(module.QueryRtValue(), 1u);
    module.Stop();
    // The context stays attached across the stop.
    EXPECT_TRUE(module.Attached());
    EXPECT_EQ(module.DetachRtContext(), S_OK_);
    EXPECT_FALSE(module.Attached());
    EXPECT_EQ(GetRuntimeMutexSource(), nullptr);
    EXPECT_EQ(server.context.refs, 1);

    server.serveContext = false;
    module.Start(loader.Context());
    EXPECT_EQ(module.AttachRtContext(nullptr, &status), 2);
    EXPECT_EQ(status, kRtNotAttached);
    module.Stop();
}

TEST_F(ModuleBaseTest, AnswersItsInterfacesOnOneCount) {
    TableModule module;
    struct Case {
        Guid iid;
        void* expected;
    };
    const Case cases[] = {
        {kIidComponentBase, static_cast<IClassFactoryProvider*>(&module)},
        {kIidClassFactoryProvider, static_cast<IClassFactoryProvider*>(&module)},
        {kIidClassCreator, static_cast<IClassCreator*>(&module)},
        {kIidPlcFunctionProvider, static_cast<IPlcFunctionProvider*>(&module)},
        {kIidClientRegistration, static_cast<IClientRegistration*>(&module)},
    };
    for (const Case& c : cases) {
        void* out = nullptr;
        ASSERT_EQ(module.QueryInterface(c.iid, &out), S_OK_);
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(module.Release(), 4u);
    void* out = nullptr;
    ASSERT_EQ(module.QueryInterface(kIidModuleIdentity, &out), S_OK_);
    EXPECT_EQ(out, static_cast<IModuleIdentity*>(&module.Info()));
    EXPECT_EQ(module.Info().Release(), 0u);
    for (const Guid& iid : {kIidModuleHandshake, kIidObjectServer, kIidModuleInfo}) {
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(module.QueryInterface(iid, &out), kHrInterfaceMissing);
        EXPECT_EQ(out, nullptr);
    }
    for (int i = 4; i > 0; --i) module.Release();
}

TEST_F(ModuleBaseTest, TheBaseQueriesKnowNothing) {
    ModuleBase module;
    Guid id{};
    const char* name = nullptr;
    void* object = nullptr;
    EXPECT_EQ(module.ClassFactoryQuery(0, 0, &id, nullptr, nullptr, nullptr), S_NOTHING_DONE);
    EXPECT_EQ(module.ClassFactoryQuery(1, 0, &id, &kIidComponentBase, &object, nullptr), kHrNotFound);
    EXPECT_EQ(module.ClassFactoryQuery(5, 0, &id, nullptr, nullptr, nullptr), kHrNotFound);
    EXPECT_EQ(module.ClassFactoryQuery(0, 0, nullptr, nullptr, nullptr, nullptr), E_POINTER_);
    EXPECT_EQ(module.ClassFactoryQuery(1, 0, &id, nullptr, &object, nullptr), E_POINTER_);
    EXPECT_EQ(module.ClassFactoryQuery(2, 0, &id, nullptr, nullptr, nullptr), E_POINTER_);
    EXPECT_EQ(module.GetClassName(id, &name), kHrNotFound);

    FunctionId fid{};
    uint32_t p = 0;
    EXPECT_EQ(module.PlcFunctionQuery(0, 0, &fid, nullptr, nullptr, nullptr, nullptr, nullptr), S_NOTHING_DONE);
    EXPECT_EQ(module.PlcFunctionQuery(4, 0, &fid, nullptr, nullptr, nullptr, &p, nullptr), kHrNotFound);
    EXPECT_EQ(module.PlcFunctionQuery(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER_);
    for (uint32_t type = 2; type <= 5; ++type)
        EXPECT_EQ(module.PlcFunctionQuery(type, 0, &fid, nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER_);
    int32_t counter = 0;
    EXPECT_FALSE(module.PlcFunctionEnum(&counter, &fid, &name));
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(module.ReleaseFunction(fid), S_OK_);

    // No module-lock token in this system: clients are answered with 1.
    EXPECT_EQ(module.AddClient(nullptr), S_NOTHING_DONE);
    EXPECT_EQ(module.RemoveClient(nullptr), S_NOTHING_DONE);
    uint32_t version = 0;
    EXPECT_EQ(module.GetVersion(0, &version), S_OK_);
    EXPECT_EQ(version, kModuleVersionWord);
    module.SetValue(42);
    EXPECT_EQ(module.Value(), 42u);
}

TEST_F(ModuleBaseTest, ModuleWideCallsGoThroughTheFirstModule) {
    EXPECT_EQ(FirstModuleInstance(), nullptr);
    EXPECT_EQ(ModuleAllocate(16), nullptr);
    {
        TableModule first;
        TableModule second;
        EXPECT_EQ(FirstModuleInstance(), &first);
        first.Start(loader.Context());
        EXPECT_EQ(ModuleAllocate(24), server.runtime.block);
        ModuleFree(server.runtime.block);
        ASSERT_EQ(server.runtime.allocations.size(), 1u);
        EXPECT_EQ(server.runtime.allocations[0], 24u);
        EXPECT_EQ(server.runtime.frees.size(), 1u);
        first.Stop();
        EXPECT_EQ(ModuleAllocate(24), nullptr);
    }
    EXPECT_EQ(FirstModuleInstance(), nullptr);
}

void NoOp() {}

TEST_F(ModuleBaseTest, StaticOverflowIsReportedAtTheFirstStartAndTheLastStop) {
    DebugCapture capture;
    static constexpr StaticInitializer kNone[] = {nullptr};
    static constexpr StaticInitializerTable kStatics{kNone, 1, nullptr, 0};
    RunStaticInitializers(kStatics);
    for (int i = 0; i <= kMaxStaticDestructors; ++i) RegisterStaticDestructor(&NoOp);
    ASSERT_EQ(GetStaticOverflowCount(), 1);
    {
        TableModule a("A.kmx");
        TableModule b("B.kmx");
        a.Start(loader.Context());
        b.Start(loader.Context());
        const std::string start =
            "Too many static objects detected on startup of class factory A.kmx. Max Number of static objects "
            "exceeded by 1 item(s). This may result in a memory leak.";
        EXPECT_EQ(server.TextsWithCode(kTraceStaticOverflow), std::vector<std::string>{start});
        a.Stop();
        EXPECT_EQ(server.TextsWithCode(kTraceStaticOverflow).size(), 1u);
        b.Stop();
        const std::vector<std::string> texts = server.TextsWithCode(kTraceStaticOverflow);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1],
                  "Too many static objects detected on shutdown of class factory B.kmx. Max Number of static objects "
                  "exceeded by 1 item(s). This may result in a memory leak.");
    }
    RunStaticDestructors();
}

}  // namespace
