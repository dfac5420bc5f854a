// The object server every module reaches through the loader context: object
// registry by object id, class-factory registry with creation by class id,
// PLC function registry and the server's own function provider over all
// modules, module-information registry, exception services, and the trace
// operations. Registrations are tagged with the module the loader is calling
// at the time, so one module's stop cannot withdraw another's entries and
// the loader can clear what a module left behind before it is unloaded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host_object.h"
#include "host/message_service.h"
#include "host/runtime_objects.h"
#include "host/trace_service.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/module_interfaces.h"

// Who made a registration: the loader's module record, or null outside any
// call of the loader into a module.
using RegistrationOwner = const void*;

// A raise the exception dispatch received.
struct RaiseRecordCopy {
    uint32_t code;
    uint32_t flags;
    uint32_t argCount;
    uint64_t args[15];
    const void* address;
};

class ObjectServer;

// {0000003A}: the added objects whose IIdEnumeration names a category.
class HostCategoryIndex final : public IObjectCategoryIndex {
public:
    explicit HostCategoryIndex(ObjectServer& server) : server_(server) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    // The ids in id order, fixed when the enumerator is made.
    HRESULT EnumerateCategory(uint32_t category, IObjectIdEnumerator** out) override;

private:
    ObjectServer& server_;
};

class ObjectServer final : public IObjectServer,
                           public IObjectServerEx,
                           public IPlcFunctionRegistry,
                           public IPlcFunctionProvider,
                           public IModuleInfoRegistry,
                           public IExceptionServices,
                           public IExceptionFrames {
public:
    explicit ObjectServer(TraceService& trace);
    ~ObjectServer();
    ObjectServer(const ObjectServer&) = delete;
    ObjectServer& operator=(const ObjectServer&) = delete;

    // IComponentBase
    uint32_t AddRef() override { return refs_.Add(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override { return refs_.Drop(); }

    // IObjectServer
    HRESULT RegisterClassFactory(const Guid& classId, IClassFactoryProvider* provider) override;
    HRESULT AddObject(uint32_t oid, IComponentBase* object) override;
    // 0 with the serving factory (counted) when the class is registered;
    // kHrNotFound otherwise.
    HRESULT QueryServedClass(const Guid& classId, const Guid& iid, void** out) override;
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override;
    HRESULT UnregisterClassFactory(const Guid& classId) override;
    HRESULT RemoveObject(uint32_t oid) override;
    HRESULT ServerLog(uint32_t code, const char* format, ...) override;
    HRESULT ServerLogV(uint32_t code, const char* format, va_list args) override;

    // IPlcFunctionRegistry
    HRESULT RegisterFunction(const FunctionId& id, IPlcFunctionProvider* provider) override;
    HRESULT UnregisterFunction(const FunctionId& id) override;

    // IPlcFunctionProvider over every registered module.
    HRESULT GetFunction(const FunctionId& id, void** function, uint32_t* property1, uint32_t* property2) override;
    HRESULT ReleaseFunction(const FunctionId& id) override;
    HRESULT GetExportName(const FunctionId& id, const char** exportName) override;

    // IModuleInfoRegistry
    HRESULT Register(IModuleInfo* info) override;
    HRESULT Unregister(IModuleInfo* info) override;

    // IExceptionServices: every address inside a loaded image can be unwound.
    HRESULT LookupFunctionEntry(const void* codeAddress, const void** unwindInfo) override;
    // IExceptionFrames: records the raise; a non-continuable one leaves as
    // KyRaised, a continuable one returns 0.
    HRESULT DispatchRaise(KyRaiseRecord* record, KyRaiseContext* context) override;

    // ---- host side ---------------------------------------------------------
    // The loader descriptor's interface member.
    IComponentBase* AsComponent() { return static_cast<IObjectServer*>(this); }
    TraceService& Trace() { return trace_; }
    RuntimeSystem& Runtime() { return runtime_; }
    const RuntimeSystem& Runtime() const { return runtime_; }
    RtContext& Context() { return context_; }
    HostMessageService& Messages() { return messages_; }

    // The host's own objects beyond the runtime objects (its tasks): served
    // like any other, not counted as added, never removed by RemoveObject.
    // The caller keeps the object alive until it takes it away again.
    HRESULT AddHostObject(uint32_t oid, IComponentBase* object);
    HRESULT RemoveHostObject(uint32_t oid);

    // Set by the loader around each call into a module.
    void SetOwner(RegistrationOwner owner);

    // Creation by class id through the registered factory.
    HRESULT CreateInstance(const Guid& classId, const Guid& iid, void** out);

    struct ClassFactoryEntry {
        Guid classId;
        IClassFactoryProvider* provider;
        RegistrationOwner owner;
    };
    struct FunctionEntry {
        FunctionId id;
        IPlcFunctionProvider* provider;
        RegistrationOwner owner;
    };
    struct ModuleInfoEntry {
        IModuleInfo* info;
        RegistrationOwner owner;
    };
    // Snapshots in registration order.
    std::vector<ClassFactoryEntry> ClassFactories() const;
    std::vector<FunctionEntry> Functions() const;
    std::vector<ModuleInfoEntry> ModuleInfos() const;
    std::vector<RaiseRecordCopy> Raises() const;
    // Objects added by AddObject and not removed (the host's own excluded).
    size_t AddedObjectCount() const;
    // Those objects, each counted for the caller.
    std::vector<std::pair<uint32_t, IComponentBase*>> AddedObjects() const;

    // Releases and drops every registration of `owner`; returns how many
    // there were.
    size_t DropRegistrationsOf(RegistrationOwner owner);

    // References to the server and its runtime objects still held by others.
    int64_t OutstandingReferences() const;

private:
    struct ObjectEntry {
        IComponentBase* object;
        RegistrationOwner owner;
        bool builtIn;
    };

    bool OwnedByCaller(RegistrationOwner owner) const { return !owner_ || owner == owner_; }
    IPlcFunctionProvider* FindFunctionProvider(const FunctionId& id);  // counted, or null

    TraceService& trace_;
    HostRefCount refs_;
    RuntimeSystem runtime_;
    RtContext context_;
    HostMessageService messages_;
    HostCategoryIndex categories_{*this};

    mutable std::mutex mutex_;
    RegistrationOwner owner_ = nullptr;
    std::map<uint32_t, ObjectEntry> objects_;
    std::vector<ClassFactoryEntry> classFactories_;
    std::vector<FunctionEntry> functions_;
    std::vector<ModuleInfoEntry> moduleInfos_;
    std::vector<RaiseRecordCopy> raises_;
};

// "{05030084-0000-0000-F000-000000000064}"
std::string GuidText(const Guid& g);
// 32 hex digits, byte 0 first.
std::string FunctionIdText(const FunctionId& id);
