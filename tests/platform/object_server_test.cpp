#include "host/object_server.h"

#include <gtest/gtest.h>

#include "host/host_codes.h"
#include "ortelia/ortelia.h"
#include "runtime/platform_fakes.h"

namespace {

class FakeFactory : public FakeObject<IClassFactoryProvider> {
public:
    HRESULT CreateInstance(const Guid&, const Guid&, void** out) override {
        *out = nullptr;
        return kHrCreationFailed;
    }
    HRESULT EnumClassIds(int32_t*, Guid*) override { return S_NOTHING_DONE; }
    HRESULT GetClassName(const Guid&, const char** name) override { return *name = "Fake!Class", S_OK_; }
};

class FakeFunctions : public FakeObject<IPlcFunctionProvider> {
public:
    FunctionId served{};
    int released = 0;
    static void Body(void*) {}
    HRESULT GetFunction(const FunctionId& id, void** function, uint32_t*, uint32_t*) override {
        if (!(id == served)) return kHrNotFound;
        *function = reinterpret_cast<void*>(&Body);
        return S_OK_;
    }
    HRESULT ReleaseFunction(const FunctionId&) override { return ++released, S_OK_; }
    HRESULT GetExportName(const FunctionId&, const char** name) override { return *name = "Fake__main", S_OK_; }
};

class FakeInfo : public FakeObject<IModuleInfo> {
public:
    HRESULT IsValid() override { return S_OK_; }
    HRESULT GetName(const char** name) override { return *name = "Fake.kmx", S_OK_; }
    HRESULT GetImage(const char**, void**, uint32_t*) override { return kHrNullObject; }
    HRESULT GetPath(char*, uint32_t) override { return kHrNullObject; }
};

constexpr Guid kClassA = GuidFrom("05030084-0000-0000-F000-000000000064");
constexpr Guid kClassB = GuidFrom("05030085-0000-0000-F000-000000000064");

class ObjectServerTest : public ::testing::Test {
protected:
    ObjectServerTest() {
        trace.SetEcho(false);
        trace.SetCapture(true);
    }
    template <class T>
    T* Query(const Guid& iid) {
        void* p = nullptr;
        EXPECT_EQ(server.QueryInterface(iid, &p), S_OK_);
        return static_cast<T*>(p);
    }

    TraceService trace;
    ObjectServer server{trace};
};

TEST_F(ObjectServerTest, AnswersItsInterfacesCounted) {
    const Guid iids[] = {kIidComponentBase,       kIidObjectServer,       kIidObjectServerEx,
                         kIidPlcFunctionRegistry, kIidPlcFunctionProvider, kIidModuleInfoRegistry,
                         kIidExceptionServices,   kIidExceptionFrames};
    for (const Guid& iid : iids) {
        auto* p = Query<IComponentBase>(iid);
        ASSERT_NE(p, nullptr) << GuidText(iid);
        EXPECT_EQ(server.OutstandingReferences(), 1);
        p->Release();
    }
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(server.QueryInterface(kIidModuleLockNotify, &p), E_NOINTERFACE_);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(server.OutstandingReferences(), 0);
}

TEST_F(ObjectServerTest, RuntimeSystemHandsOutOrteliaMemory) {
    void* p = nullptr;
    ASSERT_EQ(server.GetObjectByOid(kOidRuntimeSystem, kIidRuntimeSystem, &p), S_OK_);
    auto* system = static_cast<IRuntimeSystem*>(p);
    ASSERT_EQ(system->QueryInterface(kIidRuntimeServices5, &p), S_OK_);
    auto* services = static_cast<IRuntimeServices5*>(p);
    IMemoryServices* memory = nullptr;
    ASSERT_EQ(services->GetMemoryServices(&memory), S_OK_);
    EXPECT_EQ(memory->Activate(), S_OK_);

    int64_t before = OrteliaGetMemStats().liveBlocks;
    void* a = memory->Allocate(40);
    void* b = system->Allocate(8);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before + 2);
    memory->Free(a);
    system->Free(b);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);

    EXPECT_EQ(system->QueryInterface(kIidRuntimeServices4, &p), E_NOINTERFACE_);
    services->Release();
    system->Release();
    EXPECT_EQ(server.OutstandingReferences(), 0);
}

TEST_F(ObjectServerTest, RealTimeContextTellsTheTimeOutsideAnyTask) {
    void* p = nullptr;
    ASSERT_EQ(server.GetObjectByOid(kOidRtContext, kIidRtContext, &p), S_OK_);
    auto* context = static_cast<IRtContext*>(p);
    uint64_t t = 0;
    EXPECT_EQ(context->QueryTime(&t), S_OK_);
    EXPECT_GT(t, 0u);
    uint32_t v = 0;
    EXPECT_EQ(context->QueryRtValue(&v), S_OK_);
    EXPECT_EQ(context->QueryCurrentTask(kIidTaskContext, &p), kHostHrNoCurrentTask);
    EXPECT_EQ(p, nullptr);
    // No stack information: task-local storage stays with Ortelia.
    EXPECT_EQ(context->QueryInterface(kIidRtStackRange, &p), E_NOINTERFACE_);
    EXPECT_EQ(context->QueryInterface(kIidRtStackInfo, &p), E_NOINTERFACE_);
    context->Release();
    EXPECT_EQ(server.GetObjectByOid(kOidRtContext, kIidRuntimeSystem, &p), E_NOINTERFACE_);
    EXPECT_EQ(server.OutstandingReferences(), 0);
}

TEST_F(ObjectServerTest, ObjectsByIdAreAddedCountedAndRemoved) {
    FakeComponent object;
    constexpr uint32_t kOid = 0x05030000u;
    void* p = nullptr;
    EXPECT_EQ(server.GetObjectByOid(kOid, kIidComponentBase, &p), kHrNotFound);
    EXPECT_EQ(server.AddObject(kOid, nullptr), E_POINTER_);
    EXPECT_EQ(server.AddObject(kOid, &object), S_OK_);
    EXPECT_EQ(object.refs, 2);
    EXPECT_EQ(server.AddObject(kOid, &object), kHostHrAlreadyRegistered);
    object.Answer(kIidComponentBase, &object);
    EXPECT_EQ(server.GetObjectByOid(kOid, kIidComponentBase, &p), S_OK_);
    EXPECT_EQ(p, static_cast<void*>(&object));
    EXPECT_EQ(object.refs, 3);
    object.Release();
    EXPECT_EQ(server.GetObjectByOid(kOid, kIidComponentBase, nullptr), E_POINTER_);
    EXPECT_EQ(server.AddedObjectCount(), 1u);
    EXPECT_EQ(server.RemoveObject(kOid), S_OK_);
    EXPECT_EQ(object.refs, 1);
    EXPECT_EQ(server.RemoveObject(kOid), kHrNotFound);
    EXPECT_EQ(server.RemoveObject(kOidRuntimeSystem), kHostHrBuiltInObject);
    EXPECT_EQ(server.AddObject(kOidRtContext, &object), kHostHrAlreadyRegistered);
}

TEST_F(ObjectServerTest, ClassFactoriesRegisterServeCreateAndUnregister) {
    FakeFactory factory;
    void* p = nullptr;
    EXPECT_EQ(server.QueryServedClass(kClassA, kIidServedObject, &p), kHrNotFound);
    EXPECT_EQ(server.RegisterClassFactory(kClassA, &factory), S_OK_);
    EXPECT_EQ(server.RegisterClassFactory(kClassA, &factory), kHostHrAlreadyRegistered);
    EXPECT_EQ(server.RegisterClassFactory(kClassB, nullptr), E_POINTER_);
    EXPECT_EQ(factory.refs, 2);

    EXPECT_EQ(server.QueryServedClass(kClassA, kIidServedObject, &p), S_OK_);
    ASSERT_NE(p, nullptr);
    static_cast<IComponentBase*>(p)->Release();
    EXPECT_EQ(server.CreateInstance(kClassA, kIidComponentBase, &p), kHrCreationFailed);
    EXPECT_EQ(server.CreateInstance(kClassB, kIidComponentBase, &p), kHrNotFound);
    ASSERT_EQ(server.ClassFactories().size(), 1u);

    EXPECT_EQ(server.UnregisterClassFactory(kClassB), kHrNotFound);
    EXPECT_EQ(server.UnregisterClassFactory(kClassA), S_OK_);
    EXPECT_EQ(factory.refs, 1);
    EXPECT_TRUE(server.ClassFactories().empty());
}

TEST_F(ObjectServerTest, OneOwnersUnregistrationLeavesAnothersEntry) {
    FakeFactory first, second;
    int ownerA = 0, ownerB = 0;
    server.SetOwner(&ownerA);
    EXPECT_EQ(server.RegisterClassFactory(kClassA, &first), S_OK_);
    server.SetOwner(&ownerB);
    EXPECT_EQ(server.RegisterClassFactory(kClassA, &second), kHostHrAlreadyRegistered);
    EXPECT_EQ(server.UnregisterClassFactory(kClassA), kHrNotFound);
    EXPECT_EQ(server.ClassFactories().size(), 1u);
    server.SetOwner(nullptr);
    EXPECT_EQ(server.DropRegistrationsOf(&ownerB), 0u);
    EXPECT_EQ(server.DropRegistrationsOf(&ownerA), 1u);
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(second.refs, 1);
}

TEST_F(ObjectServerTest, FunctionProviderForwardsToTheRegisteringModule) {
    FakeFunctions functions;
    functions.served.bytes[0] = 0x11;
    FunctionId other{};
    other.bytes[15] = 1;
    auto* registry = Query<IPlcFunctionRegistry>(kIidPlcFunctionRegistry);
    auto* provider = Query<IPlcFunctionProvider>(kIidPlcFunctionProvider);
    EXPECT_EQ(registry->RegisterFunction(functions.served, &functions), S_OK_);
    EXPECT_EQ(registry->RegisterFunction(functions.served, &functions), kHostHrAlreadyRegistered);

    void* fn = nullptr;
    EXPECT_EQ(provider->GetFunction(functions.served, &fn, nullptr, nullptr), S_OK_);
    EXPECT_EQ(fn, reinterpret_cast<void*>(&FakeFunctions::Body));
    EXPECT_EQ(provider->GetFunction(other, &fn, nullptr, nullptr), kHrNotFound);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(provider->ReleaseFunction(functions.served), S_OK_);
    EXPECT_EQ(functions.released, 1);
    const char* name = nullptr;
    EXPECT_EQ(provider->GetExportName(functions.served, &name), S_OK_);
    EXPECT_STREQ(name, "Fake__main");

    EXPECT_EQ(registry->UnregisterFunction(other), kHrNotFound);
    EXPECT_EQ(registry->UnregisterFunction(functions.served), S_OK_);
    EXPECT_EQ(functions.refs, 1);
    provider->Release();
    registry->Release();
    EXPECT_EQ(server.OutstandingReferences(), 0);
}

TEST_F(ObjectServerTest, ModuleInformationRegistry) {
    FakeInfo info;
    auto* registry = Query<IModuleInfoRegistry>(kIidModuleInfoRegistry);
    EXPECT_EQ(registry->Register(&info), S_OK_);
    EXPECT_EQ(registry->Register(&info), kHostHrAlreadyRegistered);
    EXPECT_EQ(registry->Register(nullptr), E_POINTER_);
    EXPECT_EQ(server.ModuleInfos().size(), 1u);
    EXPECT_EQ(info.refs, 2);
    EXPECT_EQ(registry->Unregister(&info), S_OK_);
    EXPECT_EQ(registry->Unregister(&info), kHrNotFound);
    EXPECT_EQ(info.refs, 1);
    registry->Release();
}

TEST_F(ObjectServerTest, DispatchThrowsNonContinuableAndReturnsForContinuable) {
    auto* frames = Query<IExceptionFrames>(kIidExceptionFrames);
    KyRaiseRecord leak{0xAFFE1051u, 0, nullptr, nullptr, 4, {1, 2, 3, 4}};
    EXPECT_EQ(frames->DispatchRaise(&leak, nullptr), S_OK_);
    KyRaiseRecord fatal{0xE8910102u, 1, nullptr, nullptr, 1, {9}};
    try {
        frames->DispatchRaise(&fatal, nullptr);
        ADD_FAILURE() << "a non-continuable raise came back";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, 0xE8910102u);
        EXPECT_EQ(r.flags, 1u);
        EXPECT_EQ(r.argCount, 1u);
        EXPECT_EQ(r.args[0], 9u);
    }
    auto raises = server.Raises();
    ASSERT_EQ(raises.size(), 2u);
    EXPECT_EQ(raises[0].code, 0xAFFE1051u);
    EXPECT_EQ(raises[0].args[3], 4u);
    EXPECT_EQ(raises[1].code, 0xE8910102u);
    frames->Release();
}

TEST_F(ObjectServerTest, ExceptionServicesKnowAddressesOfLoadedImages) {
    auto* services = Query<IExceptionServices>(kIidExceptionServices);
    const void* info = nullptr;
    EXPECT_EQ(services->LookupFunctionEntry(reinterpret_cast<const void*>(&KyMemAllocate), &info), S_OK_);
    EXPECT_NE(info, nullptr);
    int local = 0;
    EXPECT_EQ(services->LookupFunctionEntry(&local, &info), kHrNotFound);
    EXPECT_EQ(info, nullptr);
    services->Release();
}

TEST_F(ObjectServerTest, ServerLogFormatsThroughTheTraceService) {
    EXPECT_EQ(server.ServerLog(145, "Loading PLC-CLibrary: %hs", "Ky3 3.4.67.0"), S_OK_);
    trace.RefuseOver(4);
    EXPECT_EQ(server.ServerLog(148, "%s", "too long"), kHostHrTraceRefused);
    ASSERT_EQ(trace.Lines().size(), 1u);
    EXPECT_EQ(trace.Lines()[0].code, 145u);
    EXPECT_EQ(trace.Lines()[0].text, "Loading PLC-CLibrary: Ky3 3.4.67.0");
}

TEST(IdText, RegistryForm) {
    EXPECT_EQ(GuidText(kClassA), "{05030084-0000-0000-F000-000000000064}");
    FunctionId id{};
    id.bytes[0] = 0xAB;
    id.bytes[15] = 0x01;
    EXPECT_EQ(FunctionIdText(id), "AB000000000000000000000000000001");
}

}  // namespace

namespace {

// An added object that names categories through its IIdEnumeration.
class CategoryObject final : public FakeObject<IIdEnumeration> {
public:
    std::vector<uint32_t> categories;
    HRESULT NextId(uint32_t* index, uint32_t* id) override {
        if (*index >= categories.size()) return 1;
        *id = categories[(*index)++];
        return S_OK_;
    }
};

TEST_F(ObjectServerTest, CategoryIndexListsTheAddedObjectsOfACategory) {
    CategoryObject a, b, c;
    a.categories = {0x05010002};
    b.categories = {0x05010001, 0x05010002};
    c.categories = {0x05010001};
    for (CategoryObject* o : {&a, &b, &c}) o->Answer(kIidIdEnumeration, o);
    FakeComponent plain;
    ASSERT_EQ(server.AddObject(0x05010003, &c), S_OK_);
    ASSERT_EQ(server.AddObject(0x05010002, &b), S_OK_);
    ASSERT_EQ(server.AddObject(0x05010001, &a), S_OK_);
    ASSERT_EQ(server.AddObject(0x05010004, &plain), S_OK_);
    auto* index = Query<IObjectCategoryIndex>(kIidObjectCategoryIndex);
    ASSERT_NE(index, nullptr);
    IObjectIdEnumerator* ids = nullptr;
    ASSERT_EQ(index->EnumerateCategory(0x05010002, &ids), S_OK_);
    uint32_t got[3] = {}, fetched = 0;
    // Up to the count asked for; fewer left answers 1.
    EXPECT_EQ(ids->Next(1, got, &fetched), S_OK_);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], 0x05010001u);
    EXPECT_EQ(ids->Next(3, got, &fetched), 1);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], 0x05010002u);
    EXPECT_EQ(ids->Release(), 0u);
    ASSERT_EQ(index->EnumerateCategory(0x05019999, &ids), S_OK_);
    EXPECT_EQ(ids->Next(2, got, &fetched), 1);
    EXPECT_EQ(fetched, 0u);
    ids->Release();
    index->Release();
    // Every reference the enumeration took is back.
    EXPECT_EQ(a.refs, 2);
    EXPECT_EQ(b.refs, 2);
    for (uint32_t oid : {0x05010001u, 0x05010002u, 0x05010003u, 0x05010004u}) EXPECT_EQ(server.RemoveObject(oid), S_OK_);
}

}  // namespace
