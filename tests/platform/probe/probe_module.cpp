// A small module for the loader's own paths: it registers one class factory,
// one PLC function block and its module information, answers the handshake, and
// can be told (ProbeSetMode, between the loader's Open and Start) to
// misbehave in the ways the loader must survive.
#include <cstring>
#include <new>

#include "ortelia/ortelia.h"
#include "probe/probe_modes.h"
#include "runtime/util/aes128.h"
#include "runtime/interfaces/module_interfaces.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

uint32_t g_mode = 0;

template <class T>
HRESULT Hand(T* p, void** out) {
    p->AddRef();
    *out = p;
    return S_OK_;
}

// The block's three functions, called with a record whose first field is
// the instance; init adds two bytes at 8 and 9, exit one at 8.
struct ProbeRecord {
    uint8_t* instance;
    uint8_t extra[2];
};

void Bump(uint8_t* instance, size_t offset) {
    uint32_t n;
    std::memcpy(&n, instance + offset, sizeof n);
    ++n;
    std::memcpy(instance + offset, &n, sizeof n);
}

void ProbeMain(void* p) { Bump(static_cast<ProbeRecord*>(p)->instance, kProbeBlockMainCalls); }
void ProbeInit(void* p) {
    auto* r = static_cast<ProbeRecord*>(p);
    r->instance[kProbeBlockInitRetains] = r->extra[0];
    r->instance[kProbeBlockOnlineCopy] = r->extra[1];
    Bump(r->instance, kProbeBlockInitCalls);
}
void ProbeExit(void* p) {
    auto* r = static_cast<ProbeRecord*>(p);
    r->instance[kProbeBlockExitInCopy] = r->extra[0];
    Bump(r->instance, kProbeBlockExitCalls);
}

struct ProbeFunctionEntry {
    const FunctionId* id;
    PlcFunction code;
    const char* exportName;
};
const ProbeFunctionEntry kProbeFunctions[kProbeFunctionCount] = {
    {&kProbeFunctionId, &ProbeMain, "Probe__main"},
    {&kProbeInitId, &ProbeInit, "Probe__FB_init"},
    {&kProbeExitId, &ProbeExit, "Probe__FB_exit"},
};

const ProbeFunctionEntry* FindProbeFunction(const FunctionId& id) {
    for (const auto& f : kProbeFunctions)
        if (id == *f.id) return &f;
    return nullptr;
}

class ProbeModule final : public IClassFactoryProvider,
                          public IPlcFunctionProvider,
                          public IModuleInfo,
                          public IModuleHandshake {
public:
    // The module's own count, separate from the control's.
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        *out = nullptr;
        if (iid == kIidComponentBase || iid == kIidClassFactoryProvider)
            return Hand(static_cast<IClassFactoryProvider*>(this), out);
        if (iid == kIidPlcFunctionProvider) return Hand(static_cast<IPlcFunctionProvider*>(this), out);
        if (iid == kIidModuleInfo) return Hand(static_cast<IModuleInfo*>(this), out);
        if (iid == kIidModuleHandshake && !(g_mode & kProbeNoHandshake))
            return Hand(static_cast<IModuleHandshake*>(this), out);
        return kHrInterfaceMissing;
    }

    // IClassFactoryProvider: one class whose creator is not built.
    static Guid ClassId() { return (g_mode & kProbeServeMcInstance) ? kMcInstanceClassId : kProbeClassId; }
    HRESULT CreateInstance(const Guid& classId, const Guid&, void** out) override {
        *out = nullptr;
        return classId == ClassId() ? kHrCreationFailed : kHrNotFound;
    }
    HRESULT EnumClassIds(int32_t* index, Guid* classId) override {
        if (*index != 0 || (g_mode & kProbeNoFactory)) return S_NOTHING_DONE;
        *classId = ClassId();
        ++*index;
        return S_OK_;
    }
    HRESULT GetClassName(const Guid& classId, const char** name) override {
        if (!(classId == ClassId())) return kHrNotFound;
        *name = "HostProbe!Probe::Class";
        return S_OK_;
    }

    // IPlcFunctionProvider: one function block.
    HRESULT GetFunction(const FunctionId& id, void** function, uint32_t*, uint32_t*) override {
        const ProbeFunctionEntry* f = FindProbeFunction(id);
        if (!f) return kHrNotFound;
        *function = reinterpret_cast<void*>(f->code);
        return S_OK_;
    }
    HRESULT ReleaseFunction(const FunctionId&) override { return S_OK_; }
    HRESULT GetExportName(const FunctionId& id, const char** name) override {
        const ProbeFunctionEntry* f = FindProbeFunction(id);
        if (!f) return kHrNotFound;
        *name = f->exportName;
        return S_OK_;
    }

    // IModuleInfo
    HRESULT IsValid() override { return S_OK_; }
    HRESULT GetName(const char** name) override { return *name = PROBE_FILE_NAME, S_OK_; }
    HRESULT GetImage(const char** name, void** base, uint32_t* size) override {
        *name = PROBE_FILE_NAME;
        *base = nullptr;
        *size = 0;
        return kHrNullObject;
    }
    HRESULT GetPath(char*, uint32_t) override { return kHrNullObject; }

    // IModuleHandshake
    HRESULT Answer(uint32_t, const uint8_t challenge[16], uint8_t answer[16]) override {
        HandshakeBlock block = kHandshakeBlock;
        if (g_mode & kProbeWrongHandshake) block.bytes[0] ^= 1;
        Aes128Encrypt(challenge, block.bytes, answer);
        return S_OK_;
    }

    void Start(LoaderContext* context) {
        LoaderDescriptor* d = context->query(context->userData, kLoaderQueryObjectServer);
        if (!d) return;
        void* p = nullptr;
        if (Failed(d->interfaceMember->QueryInterface(kIidObjectServer, &p))) return;
        server_ = static_cast<IObjectServer*>(p);
        server_->ServerLog(145, "%hs starting (%s, %ld)", PROBE_FILE_NAME, "probe", int32_t{7});
        if (g_mode & kProbeRaiseInStart) Raise();
        int32_t index = 0;
        Guid id;
        while (EnumClassIds(&index, &id) == S_OK_) server_->RegisterClassFactory(id, this);
        if (auto* registry = Get<IPlcFunctionRegistry>(kIidPlcFunctionRegistry)) {
            for (const auto& f : kProbeFunctions) registry->RegisterFunction(*f.id, this);
            registry->Release();
        }
        if (auto* infos = Get<IModuleInfoRegistry>(kIidModuleInfoRegistry)) {
            infos->Register(this);
            infos->Release();
        }
    }

    void Stop() {
        if (!server_) return;
        if (!(g_mode & kProbeKeepRegistrations)) {
            int32_t index = 0;
            Guid id;
            while (EnumClassIds(&index, &id) == S_OK_) server_->UnregisterClassFactory(id);
            if (auto* registry = Get<IPlcFunctionRegistry>(kIidPlcFunctionRegistry)) {
                for (const auto& f : kProbeFunctions) registry->UnregisterFunction(*f.id);
                registry->Release();
            }
            if (auto* infos = Get<IModuleInfoRegistry>(kIidModuleInfoRegistry)) {
                infos->Unregister(this);
                infos->Release();
            }
        }
        server_->ServerLog(145, "%hs stopped", PROBE_FILE_NAME);
        server_->Release();
        server_ = nullptr;
    }

    HRESULT Attach() {
        if (!server_) return 1;
        void* p = nullptr;
        if (Failed(server_->GetObjectByOid(kOidRtContext, kIidRtContext, &p)) || !p) return 1;
        context_ = static_cast<IRtContext*>(p);
        uint64_t now = 0;
        return Succeeded(context_->QueryTime(&now)) && now != 0 ? 0 : 1;
    }
    void Detach() {
        if (context_) context_->Release();
        context_ = nullptr;
    }

private:
    template <class T>
    T* Get(const Guid& iid) {
        void* p = nullptr;
        return Succeeded(server_->QueryInterface(iid, &p)) ? static_cast<T*>(p) : nullptr;
    }
    void Raise() {
        auto* frames = Get<IExceptionFrames>(kIidExceptionFrames);
        if (!frames) return;
        KyRaiseRecord record{kProbeRaiseCode, 1, nullptr, nullptr, 1, {42}};
        struct Holder {
            IExceptionFrames* f;
            ~Holder() { f->Release(); }
        } holder{frames};
        frames->DispatchRaise(&record, nullptr);
    }

    uint32_t refs_ = 0;
    IObjectServer* server_ = nullptr;
    IRtContext* context_ = nullptr;
};

class ProbeControl final : public IModuleControl {
public:
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE_; }
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override {
        if (--count_ != 0) return count_;
        this->~ProbeControl();
        KyMemFree(this);
        return 0;
    }
    HRESULT Start(LoaderContext* context) override { return module_.Start(context), S_OK_; }
    HRESULT Stop() override { return module_.Stop(), S_OK_; }
    HRESULT AttachRtContext(void*) override { return module_.Attach(); }
    HRESULT DetachRtContext() override { return module_.Detach(), S_OK_; }
    HRESULT Reserved7() override { return S_OK_; }
    HRESULT Reserved8() override { return S_OK_; }
    HRESULT Reserved9() override { return E_NOTIMPL_; }

private:
    uint32_t count_ = 0;
    ProbeModule module_;
};

}  // namespace

PROBE_EXPORT int32_t DllMain(void*, uint32_t reason, void*) {
    if (reason == kDllProcessAttach) g_mode = 0;
    return 1;
}

PROBE_EXPORT HRESULT DllGetKyCtrl(IModuleControl** out) {
    if (!out) return E_POINTER_;
    void* block = KyMemAllocate(sizeof(ProbeControl), nullptr, 0);
    if (!block) return E_OUTOFMEMORY_;
    auto* control = new (block) ProbeControl();
    control->AddRef();
    *out = control;
    return S_OK_;
}

PROBE_EXPORT void ProbeSetMode(uint32_t mode) { g_mode = mode; }
