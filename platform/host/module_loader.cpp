#include "host/module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "host/host_codes.h"
#include "ortelia/ortelia.h"
#include "runtime/util/aes128.h"

namespace {

constexpr int kHandshakeBytes = 16;

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void RandomChallenge(uint8_t challenge[kHandshakeBytes]) {
    std::random_device device;
    for (int i = 0; i < kHandshakeBytes; i += 4) {
        uint32_t word = device();
        std::memcpy(challenge + i, &word, 4);
    }
}

// Maps every page of the module's loaded segments now, and once those of
// what it links (the maths library, the allocator). The platform loads a
// module into resident memory; here its pages would else be mapped a few at
// a time where the code first runs, in the first cycles that plan or take a
// command. Best effort: a kernel without the call maps them as before.
void MapLoadedPages(void* handle) {
    link_map* module = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0) module = nullptr;
    static std::mutex mutex;
    static std::set<std::pair<ElfW(Addr), std::string>> mapped;
    std::lock_guard<std::mutex> guard(mutex);
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const auto* own = static_cast<const link_map*>(data);
            const bool first = mapped.emplace(info->dlpi_addr, info->dlpi_name ? info->dlpi_name : "").second;
            if (!first && !(own && own->l_addr == info->dlpi_addr)) return 0;
            const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& p = info->dlpi_phdr[i];
                if (p.p_type != PT_LOAD || p.p_memsz == 0) continue;
                const uintptr_t from = (info->dlpi_addr + p.p_vaddr) & ~(page - 1);
                const uintptr_t to = info->dlpi_addr + p.p_vaddr + p.p_memsz;
                madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ);
            }
            return 0;
        },
        module);
}

}  // namespace

ModuleLoader::ModuleLoader(ObjectServer& server)
    : server_(server), trace_(server.Trace()), descriptor_{server.AsComponent()}, context_{&Query, this} {}

ModuleLoader::~ModuleLoader() { UnloadAll(); }

LoaderDescriptor* ModuleLoader::Query(void* userData, uint32_t selector) {
    auto* self = static_cast<ModuleLoader*>(userData);
    return selector == kLoaderQueryObjectServer ? &self->descriptor_ : nullptr;
}

template <class Call>
HRESULT ModuleLoader::CallModule(LoadedModule& module, const char* what, Call&& call) {
    server_.SetOwner(&module);
    HRESULT hr;
    try {
        hr = call();
    } catch (const KyRaised& raised) {
        trace_.Note("%s: %s raised 0x%08X", module.fileName.c_str(), what, raised.code);
        hr = kHostHrModuleRaised;
    } catch (...) {
        trace_.Note("%s: %s threw", module.fileName.c_str(), what);
        hr = kHostHrModuleRaised;
    }
    server_.SetOwner(nullptr);
    return hr;
}

HRESULT ModuleLoader::Load(const std::string& path, LoadedModule** out) {
    if (out) *out = nullptr;
    LoadedModule* module = nullptr;
    HRESULT hr = Open(path, &module);
    if (Failed(hr)) return hr;
    hr = Start(*module);
    if (Failed(hr)) return hr;
    if (out) *out = module;
    return S_OK_;
}

HRESULT ModuleLoader::Open(const std::string& path, LoadedModule** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    auto module = std::make_unique<LoadedModule>();
    module->path = path;
    module->fileName = BaseName(path);
    const char* name = module->fileName.c_str();

    module->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle) {
        const char* why = dlerror();
        trace_.Note("cannot load %s", why ? why : path.c_str());
        return kHostHrModuleNotFound;
    }
    MapLoadedPages(module->handle);
    module->dllMain = reinterpret_cast<DllMainFunction>(dlsym(module->handle, "DllMain"));
    module->getKyCtrl = reinterpret_cast<DllGetKyCtrlFunction>(dlsym(module->handle, "DllGetKyCtrl"));
    if (!module->dllMain || !module->getKyCtrl) {
        trace_.Note("%s exports no %s", name, module->dllMain ? "DllGetKyCtrl" : "DllMain");
        dlclose(module->handle);
        return kHostHrExportMissing;
    }

    HRESULT hr = CallModule(*module, "attach", [&] {
        return module->dllMain(module->handle, kDllProcessAttach, nullptr) ? S_OK_ : kHostHrModuleInitFailed;
    });
    if (Succeeded(hr)) {
        IModuleControl* control = nullptr;
        hr = CallModule(*module, "DllGetKyCtrl", [&] { return module->getKyCtrl(&control); });
        if (Succeeded(hr) && !control) hr = E_FAIL_;
        module->control = Succeeded(hr) ? control : nullptr;
    }
    if (Failed(hr)) {
        trace_.Note("%s failed to load (0x%08X)", name, static_cast<uint32_t>(hr));
        Close(*module);
        return hr;
    }
    modules_.push_back(std::move(module));
    *out = modules_.back().get();
    return S_OK_;
}

HRESULT ModuleLoader::Start(LoadedModule& module) {
    if (!module.control) return E_POINTER_;
    module.started = true;
    HRESULT hr = CallModule(module, "Start", [&] { return module.control->Start(&context_); });
    CountRegistrations(module);
    if (Succeeded(hr)) hr = CheckHandshake(module);
    if (Failed(hr)) {
        trace_.Note("%s refused (0x%08X); unloading it", module.fileName.c_str(), static_cast<uint32_t>(hr));
        Unload(module);
    }
    return hr;
}

void ModuleLoader::CountRegistrations(LoadedModule& module) {
    module.classFactories = 0;
    module.functions = 0;
    module.moduleInfos = 0;
    for (const auto& e : server_.ClassFactories()) module.classFactories += e.owner == &module;
    for (const auto& e : server_.Functions()) module.functions += e.owner == &module;
    for (const auto& e : server_.ModuleInfos()) module.moduleInfos += e.owner == &module;
}

// The module is reached through an interface it registered; only its module
// object answers the handshake. The loader never shows the block or the
// answer.
HRESULT ModuleLoader::CheckHandshake(LoadedModule& module) {
    IComponentBase* face = nullptr;
    for (const auto& e : server_.ClassFactories())
        if (!face && e.owner == &module) face = e.provider;
    for (const auto& e : server_.Functions())
        if (!face && e.owner == &module) face = e.provider;
    if (!face) {
        module.handshake = HandshakeResult::NotAsked;
        return S_OK_;
    }
    void* p = nullptr;
    HRESULT hr = CallModule(module, "handshake query", [&] { return face->QueryInterface(kIidModuleHandshake, &p); });
    if (Failed(hr) || !p) {
        module.handshake = HandshakeResult::NotOffered;
        if (module.classFactories == 0) return S_OK_;
        trace_.Note("%s serves class factories but does not answer the handshake", module.fileName.c_str());
        return kHostHrHandshakeRefused;
    }
    auto* handshake = static_cast<IModuleHandshake*>(p);
    uint8_t challenge[kHandshakeBytes];
    uint8_t answer[kHandshakeBytes] = {};
    uint8_t expected[kHandshakeBytes];
    RandomChallenge(challenge);
    hr = CallModule(module, "handshake", [&] {
        HRESULT r = handshake->Answer(0, challenge, answer);
        handshake->Release();
        return r;
    });
    Aes128Encrypt(challenge, kHandshakeBlock.bytes, expected);
    bool match = Succeeded(hr) && std::memcmp(answer, expected, sizeof expected) == 0;
    std::memset(expected, 0, sizeof expected);
    if (!match) {
        trace_.Note("%s gave a wrong handshake answer", module.fileName.c_str());
        return kHostHrHandshakeRefused;
    }
    module.handshake = HandshakeResult::Verified;
    return S_OK_;
}

HRESULT ModuleLoader::Attach(LoadedModule& module) {
    if (!module.control) return E_POINTER_;
    module.attached = true;
    return CallModule(module, "AttachRtContext", [&] { return module.control->AttachRtContext(nullptr); });
}

HRESULT ModuleLoader::Detach(LoadedModule& module) {
    if (!module.control) return E_POINTER_;
    module.attached = false;
    return CallModule(module, "DetachRtContext", [&] { return module.control->DetachRtContext(); });
}

HRESULT ModuleLoader::AttachAll() {
    HRESULT first = S_OK_;
    for (auto& m : modules_) {
        HRESULT hr = Attach(*m);
        if (hr != S_OK_ && first == S_OK_) first = hr;
    }
    return first;
}

void ModuleLoader::DetachAll() {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
        if ((*it)->attached) Detach(**it);
}

HRESULT ModuleLoader::Unload(LoadedModule& module) {
    HRESULT result = S_OK_;
    const char* name = module.fileName.c_str();
    if (module.attached) Detach(module);
    if (module.started) {
        module.started = false;
        result = CallModule(module, "Stop", [&] { return module.control->Stop(); });
    }
    if (size_t left = server_.DropRegistrationsOf(&module))
        trace_.Note("%s left %zu registration(s) behind after its stop; released them", name, left);
    if (module.control) {
        uint32_t count = 0;
        HRESULT hr = CallModule(module, "Release", [&] {
            count = module.control->Release();
            return S_OK_;
        });
        if (Succeeded(hr) && count != 0)
            trace_.Note("%s: its control object keeps %u reference(s) after the loader's release", name, count);
        if (Failed(hr) && Succeeded(result)) result = hr;
        module.control = nullptr;
    }
    Close(module);
    Forget(module);
    return result;
}

void ModuleLoader::Close(LoadedModule& module) {
    if (!module.handle) return;
    CallModule(module, "detach", [&] { return module.dllMain(module.handle, kDllProcessDetach, nullptr), S_OK_; });
    dlclose(module.handle);
    module.handle = nullptr;
}

void ModuleLoader::Forget(LoadedModule& module) {
    auto it = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.get() == &module; });
    if (it != modules_.end()) modules_.erase(it);
}

void ModuleLoader::UnloadAll() {
    while (!modules_.empty()) Unload(*modules_.back());
}

LoadedModule* ModuleLoader::Find(const std::string& fileName) const {
    for (const auto& m : modules_)
        if (m->fileName == fileName) return m.get();
    return nullptr;
}
