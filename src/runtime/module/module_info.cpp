#include "runtime/module/module_info.h"

#include "ortelia/ortelia.h"
#include "runtime/services/memory.h"

ModuleInfo::ModuleInfo(const char* name, uint32_t flags) : flags_(flags) {
    if (name) SetName(name);
}

ModuleInfo::~ModuleInfo() { MemFree(path_); }

uint32_t ModuleInfo::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t ModuleInfo::Release() { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

HRESULT ModuleInfo::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidModuleInfo) {
        *out = static_cast<IModuleInfo*>(this);
    } else if (iid == kIidModuleCapabilities) {
        *out = static_cast<IModuleCapabilities*>(this);
    } else if (iid == kIidModuleIdentity) {
        *out = static_cast<IModuleIdentity*>(this);
    } else {
        return kHrInterfaceMissing;
    }
    AddRef();
    return S_OK_;
}

HRESULT ModuleInfo::IsValid() { return name_ ? S_OK_ : kHrNoParent; }

HRESULT ModuleInfo::GetName(const char** name) {
    if (!name) return E_POINTER_;
    if (!name_) return kHrNoParent;
    *name = name_;
    return S_OK_;
}

HRESULT ModuleInfo::GetImage(const char** name, void** base, uint32_t* size) {
    HRESULT hr = GetName(name);
    if (Failed(hr)) return hr;
    if (!base || !size) return E_POINTER_;
    *base = imageBase_;
    *size = imageSize_;
    return imageBase_ && imageSize_ ? S_OK_ : kHrNullObject;
}

HRESULT ModuleInfo::GetPath(char* buffer, uint32_t length) {
    if (!buffer || length == 0 || !path_ || path_[0] == '\0') return kHrNullObject;
    uint32_t i = 0;
    for (; i + 1 < length && path_[i] != '\0'; ++i) buffer[i] = path_[i];
    buffer[i] = '\0';
    return S_OK_;
}

HRESULT ModuleInfo::GetId(ModuleVersionRecord* out) {
    if (!out) return E_POINTER_;
    *out = version_;
    return S_OK_;
}

HRESULT ModuleInfo::HasFlags(uint32_t mask, bool* out) {
    if (!out) return E_POINTER_;
    *out = (mask & ~flags_) == 0;
    return S_OK_;
}

void ModuleInfo::SetName(const char* name) {
    name_ = name;
    if (!name) {
        imageBase_ = nullptr;
        imageSize_ = 0;
        // The path belonged to the module that was named.
        if (path_) path_[0] = '\0';
        return;
    }
    ReadImage();
}

void ModuleInfo::ReadImage() {
    if (!path_) {
        path_ = static_cast<char*>(MemAlloc(kModulePathCapacity));
        if (path_) path_[0] = '\0';
    }
    uint32_t size = 0;
    imageBase_ = OsGetModuleInfo(name_, &size, path_, path_ ? kModulePathCapacity : 0);
    imageSize_ = imageBase_ ? size : 0;
}

void ModuleInfo::SetVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision) {
    version_ = ModuleVersionRecord{major, minor, build, revision};
}

void ModuleInfo::WithRegistry(IObjectServer* server, bool registering) {
    if (!server || (flags_ & kModuleFlagUnlisted)) return;
    void* p = nullptr;
    if (Failed(server->QueryInterface(kIidModuleInfoRegistry, &p)) || !p) return;
    auto* registry = static_cast<IModuleInfoRegistry*>(p);
    p = nullptr;
    if (Succeeded(QueryInterface(kIidModuleInfo, &p)) && p) {
        auto* info = static_cast<IModuleInfo*>(p);
        if (registering) {
            (void)registry->Register(info);
        } else {
            (void)registry->Unregister(info);
        }
        info->Release();
    }
    registry->Release();
}

void ModuleInfo::Register(IObjectServer* server) { WithRegistry(server, true); }

void ModuleInfo::Unregister(IObjectServer* server) { WithRegistry(server, false); }
