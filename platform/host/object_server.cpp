#include "host/object_server.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "host/cycle_gate.h"
#include "host/host_codes.h"
#include "host/tasks.h"
#include "ortelia/ortelia.h"

namespace {

template <class T>
HRESULT Hand(T* interface, void** out) {
    interface->AddRef();
    *out = interface;
    return S_OK_;
}

bool SameId(const FunctionId& a, const FunctionId& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

}  // namespace

std::string GuidText(const Guid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

std::string FunctionIdText(const FunctionId& id) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : id.bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

ObjectServer::ObjectServer(TraceService& trace) : trace_(trace) {
    runtime_.Packets().SetTrace(&trace_);
    objects_[kOidRuntimeSystem] = {runtime_.AsComponent(), nullptr, true};
    objects_[kOidRtContext] = {context_.AsComponent(), nullptr, true};
    objects_[kOidMessageService] = {messages_.AsComponent(), nullptr, true};
}

ObjectServer::~ObjectServer() {
    // Whatever is still registered belongs to nobody the loader knows; the
    // loader has dropped its modules' entries before unloading them.
    for (auto& [oid, e] : objects_)
        if (!e.builtIn) e.object->Release();
    for (auto& e : classFactories_) e.provider->Release();
    for (auto& e : functions_) e.provider->Release();
    for (auto& e : moduleInfos_) e.info->Release();
}

HRESULT ObjectServer::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidObjectServer) return Hand(static_cast<IObjectServer*>(this), out);
    if (iid == kIidObjectServerEx) return Hand(static_cast<IObjectServerEx*>(this), out);
    if (iid == kIidPlcFunctionRegistry) return Hand(static_cast<IPlcFunctionRegistry*>(this), out);
    if (iid == kIidPlcFunctionProvider) return Hand(static_cast<IPlcFunctionProvider*>(this), out);
    if (iid == kIidModuleInfoRegistry) return Hand(static_cast<IModuleInfoRegistry*>(this), out);
    if (iid == kIidExceptionServices) return Hand(static_cast<IExceptionServices*>(this), out);
    if (iid == kIidExceptionFrames) return Hand(static_cast<IExceptionFrames*>(this), out);
    if (iid == kIidObjectCategoryIndex) return Hand(static_cast<IObjectCategoryIndex*>(&categories_), out);
    return E_NOINTERFACE_;
}

namespace {

class HostIdEnumerator final : public IObjectIdEnumerator {
public:
    explicit HostIdEnumerator(std::vector<uint32_t> ids) : ids_(std::move(ids)) {}
    uint32_t AddRef() override { return refs_.Add(); }
    HRESULT QueryInterface(const Guid&, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE_;
    }
    uint32_t Release() override {
        const uint32_t left = refs_.Drop();
        if (left == 0) delete this;
        return left;
    }
    HRESULT Next(uint32_t count, uint32_t* ids, uint32_t* fetched) override {
        if (!fetched || (!ids && count != 0)) return E_POINTER_;
        uint32_t n = 0;
        while (n < count && at_ < ids_.size()) ids[n++] = ids_[at_++];
        *fetched = n;
        return n == count ? S_OK_ : 1;
    }

private:
    HostRefCount refs_;
    std::vector<uint32_t> ids_;
    size_t at_ = 0;
};

}  // namespace

uint32_t HostCategoryIndex::AddRef() { return server_.AddRef(); }
HRESULT HostCategoryIndex::QueryInterface(const Guid& iid, void** out) { return server_.QueryInterface(iid, out); }
uint32_t HostCategoryIndex::Release() { return server_.Release(); }

HRESULT HostCategoryIndex::EnumerateCategory(uint32_t category, IObjectIdEnumerator** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    std::vector<uint32_t> ids;
    for (auto& [oid, object] : server_.AddedObjects()) {
        IIdEnumeration* names = nullptr;
        if (Succeeded(object->QueryInterface(kIidIdEnumeration, reinterpret_cast<void**>(&names))) && names) {
            uint32_t index = 0, id = 0;
            // An object names a handful of categories; the bound keeps a
            // faulty enumeration from running on.
            for (int i = 0; i < 64 && names->NextId(&index, &id) == S_OK_; ++i) {
                if (id == category) {
                    ids.push_back(oid);
                    break;
                }
            }
            names->Release();
        }
        object->Release();
    }
    auto* e = new HostIdEnumerator(std::move(ids));
    e->AddRef();
    *out = e;
    return S_OK_;
}

std::vector<std::pair<uint32_t, IComponentBase*>> ObjectServer::AddedObjects() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<uint32_t, IComponentBase*>> out;
    for (auto& [oid, entry] : objects_) {
        if (entry.builtIn) continue;
        entry.object->AddRef();
        out.emplace_back(oid, entry.object);
    }
    return out;
}

void ObjectServer::SetOwner(RegistrationOwner owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = owner;
}

// ---- objects by id ---------------------------------------------------------

HRESULT ObjectServer::AddObject(uint32_t oid, IComponentBase* object) {
    if (!object) return E_POINTER_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (objects_.count(oid)) return kHostHrAlreadyRegistered;
    object->AddRef();
    objects_[oid] = {object, owner_, false};
    return S_OK_;
}

HRESULT ObjectServer::AddHostObject(uint32_t oid, IComponentBase* object) {
    if (!object) return E_POINTER_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (objects_.count(oid)) return kHostHrAlreadyRegistered;
    objects_[oid] = {object, nullptr, true};
    return S_OK_;
}

HRESULT ObjectServer::RemoveHostObject(uint32_t oid) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(oid);
    if (it == objects_.end()) return kHrNotFound;
    if (!it->second.builtIn || oid == kOidRuntimeSystem || oid == kOidRtContext || oid == kOidMessageService)
        return kHostHrBuiltInObject;
    objects_.erase(it);
    return S_OK_;
}

HRESULT ObjectServer::RemoveObject(uint32_t oid) {
    IComponentBase* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(oid);
        if (it == objects_.end()) return kHrNotFound;
        if (it->second.builtIn) return kHostHrBuiltInObject;
        object = it->second.object;
        objects_.erase(it);
    }
    object->Release();
    return S_OK_;
}

HRESULT ObjectServer::GetObjectByOid(uint32_t oid, const Guid& iid, void** out) {
    // The object port's requests reach objects' data only in a gap of the cycles.
    HostGateAtLookup(oid);
    if (!out) return E_POINTER_;
    *out = nullptr;
    IComponentBase* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(oid);
        if (it == objects_.end()) return kHrNotFound;
        object = it->second.object;
        object->AddRef();  // keeps it alive across the query outside the lock
    }
    HRESULT hr = object->QueryInterface(iid, out);
    // The plain tasks are handed out uncounted: their users never give the
    // reference back.
    if (IsPlainTask(oid) && Succeeded(hr) && *out) object->Release();
    object->Release();
    return hr;
}

size_t ObjectServer::AddedObjectCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& [oid, e] : objects_)
        if (!e.builtIn) ++n;
    return n;
}

// ---- class factories -------------------------------------------------------

HRESULT ObjectServer::RegisterClassFactory(const Guid& classId, IClassFactoryProvider* provider) {
    if (!provider) return E_POINTER_;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : classFactories_)
        if (e.classId == classId) return kHostHrAlreadyRegistered;
    provider->AddRef();
    classFactories_.push_back({classId, provider, owner_});
    return S_OK_;
}

HRESULT ObjectServer::UnregisterClassFactory(const Guid& classId) {
    IClassFactoryProvider* provider = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = classFactories_.begin(); it != classFactories_.end(); ++it) {
            if (it->classId == classId && OwnedByCaller(it->owner)) {
                provider = it->provider;
                classFactories_.erase(it);
                break;
            }
        }
    }
    if (!provider) return kHrNotFound;
    provider->Release();
    return S_OK_;
}

HRESULT ObjectServer::QueryServedClass(const Guid& classId, const Guid&, void** out) {
    if (out) *out = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : classFactories_) {
        if (e.classId == classId) {
            if (out) Hand(static_cast<IComponentBase*>(e.provider), out);
            return S_OK_;
        }
    }
    return kHrNotFound;
}

HRESULT ObjectServer::CreateInstance(const Guid& classId, const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    IClassFactoryProvider* provider = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : classFactories_) {
            if (e.classId == classId) {
                provider = e.provider;
                provider->AddRef();
                break;
            }
        }
    }
    if (!provider) return kHrNotFound;
    HRESULT hr = provider->CreateInstance(classId, iid, out);
    provider->Release();
    return hr;
}

std::vector<ObjectServer::ClassFactoryEntry> ObjectServer::ClassFactories() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return classFactories_;
}

// ---- PLC functions ---------------------------------------------------------

HRESULT ObjectServer::RegisterFunction(const FunctionId& id, IPlcFunctionProvider* provider) {
    if (!provider) return E_POINTER_;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : functions_)
        if (SameId(e.id, id)) return kHostHrAlreadyRegistered;
    provider->AddRef();
    functions_.push_back({id, provider, owner_});
    return S_OK_;
}

HRESULT ObjectServer::UnregisterFunction(const FunctionId& id) {
    IPlcFunctionProvider* provider = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = functions_.begin(); it != functions_.end(); ++it) {
            if (SameId(it->id, id) && OwnedByCaller(it->owner)) {
                provider = it->provider;
                functions_.erase(it);
                break;
            }
        }
    }
    if (!provider) return kHrNotFound;
    provider->Release();
    return S_OK_;
}

IPlcFunctionProvider* ObjectServer::FindFunctionProvider(const FunctionId& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : functions_) {
        if (SameId(e.id, id)) {
            e.provider->AddRef();
            return e.provider;
        }
    }
    return nullptr;
}

HRESULT ObjectServer::GetFunction(const FunctionId& id, void** function, uint32_t* property1, uint32_t* property2) {
    if (!function) return E_POINTER_;
    *function = nullptr;
    IPlcFunctionProvider* provider = FindFunctionProvider(id);
    if (!provider) return kHrNotFound;
    HRESULT hr = provider->GetFunction(id, function, property1, property2);
    provider->Release();
    return hr;
}

HRESULT ObjectServer::ReleaseFunction(const FunctionId& id) {
    IPlcFunctionProvider* provider = FindFunctionProvider(id);
    if (!provider) return kHrNotFound;
    HRESULT hr = provider->ReleaseFunction(id);
    provider->Release();
    return hr;
}

HRESULT ObjectServer::GetExportName(const FunctionId& id, const char** exportName) {
    if (!exportName) return E_POINTER_;
    *exportName = nullptr;
    IPlcFunctionProvider* provider = FindFunctionProvider(id);
    if (!provider) return kHrNotFound;
    HRESULT hr = provider->GetExportName(id, exportName);
    provider->Release();
    return hr;
}

std::vector<ObjectServer::FunctionEntry> ObjectServer::Functions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return functions_;
}

// ---- module information ----------------------------------------------------

HRESULT ObjectServer::Register(IModuleInfo* info) {
    if (!info) return E_POINTER_;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : moduleInfos_)
        if (e.info == info) return kHostHrAlreadyRegistered;
    info->AddRef();
    moduleInfos_.push_back({info, owner_});
    return S_OK_;
}

HRESULT ObjectServer::Unregister(IModuleInfo* info) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = moduleInfos_.begin();
        while (it != moduleInfos_.end() && it->info != info) ++it;
        if (it == moduleInfos_.end()) return kHrNotFound;
        moduleInfos_.erase(it);
    }
    info->Release();
    return S_OK_;
}

std::vector<ObjectServer::ModuleInfoEntry> ObjectServer::ModuleInfos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return moduleInfos_;
}

// ---- trace -----------------------------------------------------------------

HRESULT ObjectServer::ServerLog(uint32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT hr = trace_.Write(code, format, args);
    va_end(args);
    return hr;
}

HRESULT ObjectServer::ServerLogV(uint32_t code, const char* format, va_list args) {
    return trace_.Write(code, format, args);
}

// ---- exception services ----------------------------------------------------

HRESULT ObjectServer::LookupFunctionEntry(const void* codeAddress, const void** unwindInfo) {
    if (!unwindInfo) return E_POINTER_;
    *unwindInfo = nullptr;
    Dl_info info;
    if (!codeAddress || !dladdr(codeAddress, &info)) return kHrNotFound;
    *unwindInfo = codeAddress;
    return S_OK_;
}

HRESULT ObjectServer::DispatchRaise(KyRaiseRecord* record, KyRaiseContext*) {
    if (!record) return E_POINTER_;
    RaiseRecordCopy copy{record->code, record->flags, record->argCount, {}, record->address};
    uint32_t count = record->argCount < 15 ? record->argCount : 15;
    std::memcpy(copy.args, record->args, count * sizeof(uint64_t));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        raises_.push_back(copy);
    }
    bool fatal = record->flags & 1u;
    trace_.Note("%s raise 0x%08X with %u argument(s) at %p", fatal ? "non-continuable" : "continuable",
                record->code, record->argCount, record->address);
    if (fatal) throw KyRaised(record->code, record->flags, count, record->args);
    return S_OK_;
}

std::vector<RaiseRecordCopy> ObjectServer::Raises() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return raises_;
}

// ---- the loader's side -----------------------------------------------------

size_t ObjectServer::DropRegistrationsOf(RegistrationOwner owner) {
    std::vector<IComponentBase*> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = objects_.begin(); it != objects_.end();) {
            if (!it->second.builtIn && it->second.owner == owner) {
                released.push_back(it->second.object);
                it = objects_.erase(it);
            } else {
                ++it;
            }
        }
        auto drop = [&](auto& entries, auto interfaceOf) {
            for (auto it = entries.begin(); it != entries.end();) {
                if (it->owner == owner) {
                    released.push_back(interfaceOf(*it));
                    it = entries.erase(it);
                } else {
                    ++it;
                }
            }
        };
        drop(classFactories_, [](const ClassFactoryEntry& e) -> IComponentBase* { return e.provider; });
        drop(functions_, [](const FunctionEntry& e) -> IComponentBase* { return e.provider; });
        drop(moduleInfos_, [](const ModuleInfoEntry& e) -> IComponentBase* { return e.info; });
    }
    for (IComponentBase* p : released) p->Release();
    return released.size();
}

int64_t ObjectServer::OutstandingReferences() const {
    return refs_.Outstanding() + runtime_.OutstandingReferences() + context_.OutstandingReferences() +
           messages_.OutstandingReferences() + messages_.LiveMessages();
}
