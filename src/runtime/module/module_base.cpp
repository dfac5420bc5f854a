/*
 * Connects a module to the runtime: it obtains the object server from the loader, registers class
 * factories and PLC functions there, and takes all of it back on stop. ModuleStart must have found
 * a server before AttachRtContext can fetch a context. The base answers class and function queries
 * as a module that offers none, and the public calls and registration loops all run through these
 * two queries. Free functions for memory and time go through the first module object. Client
 * counting and static-object checks act only on the first and last use.
 */
#include "runtime/module/module_base.h"

#include <strings.h>

#include <cstring>

#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"
#include "runtime/module/function_table.h"
#include "runtime/services/rt_context.h"
#include "runtime/services/runtime_services.h"
#include "runtime/services/static_objects.h"

namespace {

// Module-wide: the module objects of this deliverable (changed only by the
// loader's construction and destruction) and the start counter of the
// static-object checks.
uint32_t g_moduleInstances = 0;
// Not counted as a reference; the destructor clears it.
ModuleBase* g_firstModule = nullptr;
std::atomic<int32_t> g_staticStarts{0};

constexpr char kModuleFileSuffix[] = ".kmx";

bool EndsWithModuleSuffix(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    const size_t k = sizeof(kModuleFileSuffix) - 1;
    // The length test comes first, so the pointer never moves before the start of a short name.
    // "axis.KMX" matches, since case is ignored.
    return n >= k && strcasecmp(name + n - k, kModuleFileSuffix) == 0;
}

template <class T>
void Drop(T*& ref) {
    if (T* p = ref) {
        // Cleared before the release, so code that runs during Release no longer finds the old
        // pointer.
        ref = nullptr;
        p->Release();
    }
}

}  // namespace

// The returned pointer carries the reference taken by QueryInterface, which the caller must
// release. Each missing link in the loader's chain ends in null.
IObjectServer* ObjectServerFromLoader(LoaderContext* context) {
    if (!context || !context->query) return nullptr;
    LoaderDescriptor* descriptor = context->query(context->userData, kLoaderQueryObjectServer);
    if (!descriptor || !descriptor->interfaceMember) return nullptr;
    void* p = nullptr;
    if (Failed(descriptor->interfaceMember->QueryInterface(kIidObjectServer, &p))) return nullptr;
    return static_cast<IObjectServer*>(p);
}

ModuleBase* FirstModuleInstance() { return g_firstModule; }

// Without a module the answer is null, so callers must be ready for that as for a failed
// allocation.
void* ModuleAllocate(size_t size) { return g_firstModule ? g_firstModule->RuntimeAllocate(size) : nullptr; }

void ModuleFree(void* block) {
    if (g_firstModule) g_firstModule->RuntimeFree(block);
}

uint64_t ModuleQueryTime() {
    // Falls back to the system time, so a time is available even before the first module exists.
    if (g_firstModule) return g_firstModule->QueryTime();
    uint64_t time = 0;
    OsQuerySystemTime(&time);
    return time;
}

ModuleBase::ModuleBase() {
    // Only an object constructed while none exists becomes the first. If it goes while a second
    // lives, the second does not take its place.
    if (g_moduleInstances++ == 0) g_firstModule = this;
}

ModuleBase::~ModuleBase() {
    if (g_moduleInstances > 0 && --g_moduleInstances == 0) g_firstModule = nullptr;
    // The first instance may go before a later one: the module-wide calls
    // must then find no module rather than a destroyed one.
    if (g_firstModule == this) g_firstModule = nullptr;
    ReleaseReferences();
}

// The stack window is reset while the context is still held, and the server goes last. Cleared
// pointers and `attached_` make a repeated call harmless.
void ModuleBase::ReleaseReferences() {
    if (attached_) {
        InitRtStackInfo(nullptr);
        attached_ = 0;
    }
    Drop(context_);
    Drop(runtime_);
    Drop(server_);
}

// ---- shared IComponentBase --------------------------------------------------

uint32_t ModuleBase::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

// Reaching 0 does not delete the object; its lifetime is not governed by this count.
uint32_t ModuleBase::Release() { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

HRESULT ModuleBase::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidClassFactoryProvider) {
        *out = static_cast<IClassFactoryProvider*>(this);
    } else if (iid == kIidClassCreator) {
        *out = static_cast<IClassCreator*>(this);
    } else if (iid == kIidPlcFunctionProvider) {
        *out = static_cast<IPlcFunctionProvider*>(this);
    } else if (iid == kIidClientRegistration) {
        *out = static_cast<IClientRegistration*>(this);
    } else if (iid == kIidModuleIdentity) {
        // Counted on the module information.
        info_.AddRef();
        *out = info_.Identity();
        // Leaves early to skip the AddRef below, because this reference was counted on the module
        // information instead.
        return S_OK_;
    } else {
        return kHrInterfaceMissing;
    }
    AddRef();
    return S_OK_;
}

// ---- the server's view -------------------------------------------------------

HRESULT ModuleBase::CreateInstance(const Guid& classId, const Guid& iid, void** out) {
    // The query takes a non-const id, so it works on a copy and the caller's id stays unchanged.
    Guid id = classId;
    return ClassFactoryQuery(1, 0, &id, &iid, out, nullptr);
}

HRESULT ModuleBase::EnumClassIds(int32_t* index, Guid* classId) {
    if (!index) return E_POINTER_;
    HRESULT hr = ClassFactoryQuery(0, *index, classId, nullptr, nullptr, nullptr);
    // The index moves only after a hit, so a caller can loop until the result is no longer S_OK_.
    if (hr == S_OK_) ++*index;
    return hr;
}

HRESULT ModuleBase::GetClassName(const Guid& classId, const char** name) {
    Guid id = classId;
    return ClassFactoryQuery(2, 0, &id, nullptr, nullptr, name);
}

HRESULT ModuleBase::GuardedCreateInstance(const Guid& classId, const Guid& iid, void** out) {
    // Without runtime memory services the class query is not even tried.
    if (!GetRuntimeMemoryServices()) return kHrCreationFailed;
    Guid id = classId;
    // Query type 3 goes ahead of the actual creation (type 1); if it fails, nothing is created and
    // its error is returned.
    HRESULT hr = ClassFactoryQuery(3, 0, &id, &iid, out, nullptr);
    if (Failed(hr)) return hr;
    return ClassFactoryQuery(1, 0, &id, &iid, out, nullptr);
}

HRESULT ModuleBase::GetFunction(const FunctionId& id, void** function, uint32_t* property1, uint32_t* property2) {
    // The query takes a non-const id, hence the copy. The property pointers may be null, since
    // type 1 does not require them.
    FunctionId copy = id;
    return PlcFunctionQuery(1, 0, &copy, function, nullptr, nullptr, property1, property2);
}

// Functions are not counted per caller, so there is nothing to give back.
HRESULT ModuleBase::ReleaseFunction(const FunctionId&) { return S_OK_; }

HRESULT ModuleBase::GetExportName(const FunctionId& id, const char** exportName) {
    FunctionId copy = id;
    return PlcFunctionQuery(3, 0, &copy, nullptr, nullptr, exportName, nullptr, nullptr);
}

HRESULT ModuleBase::AddClient(IComponentBase* client) {
    void* token = ClientToken(client);
    if (!token) return S_NOTHING_DONE;
    // Only the step from 0 to 1 locks; further clients just raise the count.
    if (clients_.fetch_add(1, std::memory_order_acq_rel) == 0 && server_) {
        void* p = nullptr;
        if (Succeeded(server_->QueryInterface(kIidModuleLockNotify, &p)) && p) {
            auto* notify = static_cast<IModuleLockNotify*>(p);
            (void)notify->Lock(token);
            notify->Release();
        }
    }
    return S_OK_;
}

HRESULT ModuleBase::RemoveClient(IComponentBase* client) {
    void* token = ClientToken(client);
    if (!token) return S_NOTHING_DONE;
    // Never below 0: a surplus removal must not wrap the count.
    uint32_t count = clients_.load(std::memory_order_relaxed);
    // A failed exchange reloads `count`, so the test for 0 is repeated with the current value
    // before each try.
    do {
        if (count == 0) return S_OK_;
    } while (!clients_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    // `count` still holds the value before the decrement, so 1 means the last client has just
    // left. A surplus removal returned earlier and cannot unlock a second time.
    if (count == 1 && server_) {
        void* p = nullptr;
        if (Succeeded(server_->QueryInterface(kIidModuleLockNotify, &p)) && p) {
            auto* notify = static_cast<IModuleLockNotify*>(p);
            (void)notify->Unlock(token);
            notify->Release();
        }
    }
    return S_OK_;
}

// ---- module operations ---------------------------------------------------------

void* ModuleBase::RuntimeAllocate(size_t size) { return runtime_ ? runtime_->Allocate(size) : nullptr; }

// Without a runtime system this operation counts as done, as do the two others like it.
HRESULT ModuleBase::RuntimeOperation15() { return runtime_ ? runtime_->Reserved15() : S_OK_; }

void ModuleBase::RuntimeFree(void* block) {
    if (runtime_) runtime_->Free(block);
}

HRESULT ModuleBase::RuntimeOperation18() { return runtime_ ? runtime_->Reserved18() : S_OK_; }

HRESULT ModuleBase::RuntimeOperation10() { return runtime_ ? runtime_->Reserved10() : S_OK_; }

uint32_t ModuleBase::QueryRtValue() {
    // The answer when there is no context.
    uint32_t value = 1;
    if (context_) (void)context_->QueryRtValue(&value);
    return value;
}

uint64_t ModuleBase::QueryTime() {
    uint64_t time = 0;
    // The context's clock takes precedence; system time serves only while no context is attached.
    if (context_) {
        (void)context_->QueryTime(&time);
    } else {
        OsQuerySystemTime(&time);
    }
    return time;
}

HRESULT ModuleBase::GetModuleVersion(ModuleVersionRecord* out) {
    if (!out) return E_POINTER_;
    *out = info_.Version();
    return S_OK_;
}

HRESULT ModuleBase::GetVersion(uint32_t, uint32_t* version) {
    if (!version) return E_POINTER_;
    *version = kModuleVersionWord;
    return S_OK_;
}

void ModuleBase::Start(LoaderContext* context) { ModuleStart(context); }

void ModuleBase::Stop() { ModuleStop(); }

void ModuleBase::SetValue(uint32_t value) { value_ = value; }

// Empty hook, called once the context is held and the stack window is set.
void ModuleBase::OnRtContextAttached() {}

// Empty hook, called before the stack window and the context are given up.
void ModuleBase::OnRtContextDetaching() {}

// Behaves like an empty class table: enumeration (type 0) ends at once, and every other type finds
// nothing. Pointers the type needs are checked first.
HRESULT ModuleBase::ClassFactoryQuery(uint32_t type, int32_t, Guid* classId, const Guid* iid, void**,
                                      const char** name) {
    if (!classId || (type == 1 && !iid) || (type == 2 && !name)) return E_POINTER_;
    return type == 0 ? S_NOTHING_DONE : kHrNotFound;
}

// The counterpart for an empty function table, with the output pointer checked for types 2 to 5.
HRESULT ModuleBase::PlcFunctionQuery(uint32_t type, int32_t, FunctionId* id, void**, const char** name,
                                     const char** exportName, uint32_t* property1, uint32_t* property2) {
    if (!id) return E_POINTER_;
    if ((type == 2 && !name) || (type == 3 && !exportName) || (type == 4 && !property1) ||
        (type == 5 && !property2))
        return E_POINTER_;
    return type == 0 ? S_NOTHING_DONE : kHrNotFound;
}

bool ModuleBase::PlcFunctionEnum(int32_t* counter, FunctionId* id, const char** name) {
    if (!counter) return false;
    // Anything but S_OK_ ends the enumeration, so a failure looks the same to the caller as the
    // end of the table.
    if (PlcFunctionQuery(0, *counter, id, nullptr, name, nullptr, nullptr, nullptr) != S_OK_) return false;
    ++*counter;
    return true;
}

// A null token turns AddClient and RemoveClient into calls without effect, and it leaves the
// decision in ModuleStop to the file suffix.
void* ModuleBase::ClientToken(IComponentBase*) { return nullptr; }

void ModuleBase::CheckStaticsOnStart() {
    // The value before the increment is tested, so only the first start goes on.
    if (g_staticStarts.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    MarkStaticsStarted();
    const int32_t overflow = GetStaticOverflowCount();
    if (overflow > 0 && server_)
        server_->ServerLog(kTraceStaticOverflow,
                           "Too many static objects detected on startup of class factory %s. Max Number of static "
                           "objects exceeded by %i item(s). This may result in a memory leak.",
                           info_.Name() ? info_.Name() : "", overflow);
}

void ModuleBase::CheckStaticsOnStop() {
    // fetch_sub returns the old value: of two starts, the first stop sees 2 - 1 = 1 and returns,
    // the second sees 0 and checks.
    if (g_staticStarts.fetch_sub(1, std::memory_order_acq_rel) - 1 > 0) return;
    const int32_t overflow = GetStaticOverflowCount();
    if (overflow > 0 && server_)
        server_->ServerLog(kTraceStaticOverflow,
                           "Too many static objects detected on shutdown of class factory %s. Max Number of static "
                           "objects exceeded by %i item(s). This may result in a memory leak.",
                           info_.Name() ? info_.Name() : "", overflow);
}

// ---- start and stop ------------------------------------------------------------

IPlcFunctionRegistry* ModuleBase::FunctionRegistry() {
    if (!server_) return nullptr;
    IObjectServer* server = server_;
    // Holds the server for the length of the query. The registry returned has its own reference,
    // which the caller releases.
    server->AddRef();
    void* p = nullptr;
    if (Failed(server->QueryInterface(kIidPlcFunctionRegistry, &p))) p = nullptr;
    server->Release();
    return static_cast<IPlcFunctionRegistry*>(p);
}

void ModuleBase::RegisterClassFactories() {
    void* p = nullptr;
    // The registry must be given the provider interface, so the module asks itself for it; that
    // reference is released after the loop.
    if (Failed(QueryInterface(kIidClassFactoryProvider, &p)) || !p) return;
    auto* provider = static_cast<IClassFactoryProvider*>(p);
    int32_t index = 0;
    Guid classId{};
    while (provider->EnumClassIds(&index, &classId) == S_OK_) (void)server_->RegisterClassFactory(classId, provider);
    provider->Release();
}

void ModuleBase::UnregisterClassFactories() {
    int32_t index = 0;
    Guid classId{};
    while (EnumClassIds(&index, &classId) == S_OK_) (void)server_->UnregisterClassFactory(classId);
}

// Registering and unregistering share this loop so that both produce the same ids from the same
// enumeration.
void ModuleBase::ForEachFunction(IPlcFunctionRegistry* registry, bool registering) {
    void* p = nullptr;
    if (Failed(QueryInterface(kIidPlcFunctionProvider, &p)) || !p) return;
    auto* provider = static_cast<IPlcFunctionProvider*>(p);
    FunctionId id{};
    int32_t counter = 0;
    const char* name = nullptr;
    while (PlcFunctionEnum(&counter, &id, &name)) {
        // A block enumerates its main id with a name such as "FB_INIT"; only the folded id is
        // unique to that function. Unnamed functions keep their id.
        FoldFunctionName(id, name);
        if (registering) {
            (void)registry->RegisterFunction(id, provider);
        } else {
            (void)registry->UnregisterFunction(id);
        }
        // A query that writes no name would otherwise leave the previous one to be folded into the
        // next id.
        name = nullptr;
    }
    provider->Release();
}

void ModuleBase::ModuleStart(LoaderContext* context) {
    // A repeated start must not lose the reference from the one before.
    Drop(server_);
    server_ = ObjectServerFromLoader(context);
    if (!server_) return;

    runtimeOid_ = kOidRuntimeSystem;
    Drop(runtime_);
    void* p = nullptr;
    // Without the runtime system nothing is registered, yet the services and the static check
    // below still run.
    if (Succeeded(server_->GetObjectByOid(runtimeOid_, kIidRuntimeSystem, &p)) && p) {
        runtime_ = static_cast<IRuntimeSystem*>(p);
        RegisterClassFactories();
        IPlcFunctionRegistry* registry = FunctionRegistry();
        if (registry) ForEachFunction(registry, true);
        info_.Register(server_);
        // The registry is needed only during registration, so it is not kept.
        if (registry) registry->Release();
    }
    (void)AcquireRuntimeServices(server_, nullptr, false);
    AcquireExceptionServices(server_);
    CheckStaticsOnStart();
}

void ModuleBase::ModuleStop() {
    bool unlisted = false;
    // When the flag cannot be read, the module counts as listed.
    if (Failed(info_.HasFlags(kModuleFlagUnlisted, &unlisted))) unlisted = false;
    // `keep` needs a listed module that either has a client token or carries a name ending in
    // ".kmx". An unlisted module never keeps, whatever its name.
    const bool keep = !unlisted && (ClientToken(nullptr) != nullptr || EndsWithModuleSuffix(info_.Name()));
    (void)AcquireRuntimeServices(nullptr, &RunLateStaticDestructors, keep);

    if (server_) {
        // Runs while the server is still held, because its message is traced through it. A stop
        // without a server skips it, just as a start without one never counted.
        CheckStaticsOnStop();
        UnregisterClassFactories();
        // Fetched anew, as ModuleStart released its own reference.
        IPlcFunctionRegistry* registry = FunctionRegistry();
        if (registry) ForEachFunction(registry, false);
        ReleaseExceptionServices();
        info_.Unregister(server_);
        if (registry) registry->Release();
        // Comes last, since every step above still goes through the server.
        Drop(server_);
    }
    Drop(runtime_);
}

HRESULT ModuleBase::AttachRtContext(void*, uint32_t* status) {
    if (server_) {
        // A second attach first undoes the first, so that the stack window's
        // users stay balanced with the one detach that follows.
        if (attached_) {
            InitRtStackInfo(nullptr);
            attached_ = 0;
        }
        // The old context is dropped before the lookup, so a failed lookup leaves none rather than
        // a stale one.
        Drop(context_);
        void* p = nullptr;
        if (Succeeded(server_->GetObjectByOid(contextOid_, kIidRtContext, &p)) && p)
            context_ = static_cast<IRtContext*>(p);
    }
    // Reached without a context when the lookup failed or when no server was there and none was
    // held before. The same code goes into `status` and the result.
    if (!context_) {
        if (status) *status = kRtNotAttached;
        return static_cast<HRESULT>(kRtNotAttached);
    }
    // Without a server an earlier attachment is still in force here, and its stack window must not
    // be set twice.
    if (!attached_) {
        InitRtStackInfo(context_);
        attached_ = 1;
    }
    OnRtContextAttached();
    if (status) *status = kRtAttached;
    return S_OK_;
}

HRESULT ModuleBase::DetachRtContext() {
    // Runs first, so an override still finds the context in place. It is called even if nothing
    // was attached.
    OnRtContextDetaching();
    if (attached_) {
        InitRtStackInfo(nullptr);
        attached_ = 0;
    }
    Drop(context_);
    return S_OK_;
}
