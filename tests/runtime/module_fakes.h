// Stand-ins for what a module meets when it starts: the loader context, an
// object server that records registrations and trace lines (and can refuse
// long texts), its function and module-information registries, the runtime
// system object with memory services, and the real-time context.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/util/format.h"
#include "runtime/module/driver_identity.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/platform_fakes.h"

struct TraceLine {
    uint32_t code;
    std::string text;
};

// Both calls append to a vector and succeed, so a repeated registration or an unknown id shows up
// as an extra entry instead of an error. The provider is kept as a plain pointer, without a
// reference being added.
class FakeFunctionRegistry : public FakeObject<IPlcFunctionRegistry> {
public:
    struct Entry {
        FunctionId id;
        IPlcFunctionProvider* provider;
    };
    std::vector<Entry> registered;
    std::vector<FunctionId> unregistered;

    HRESULT RegisterFunction(const FunctionId& id, IPlcFunctionProvider* provider) override {
        registered.push_back({id, provider});
        return S_OK_;
    }
    HRESULT UnregisterFunction(const FunctionId& id) override {
        unregistered.push_back(id);
        return S_OK_;
    }
};

class FakeModuleInfoRegistry : public FakeObject<IModuleInfoRegistry> {
public:
    std::vector<IModuleInfo*> registered;
    std::vector<IModuleInfo*> unregistered;
    HRESULT Register(IModuleInfo* info) override {
        registered.push_back(info);
        return S_OK_;
    }
    HRESULT Unregister(IModuleInfo* info) override {
        unregistered.push_back(info);
        return S_OK_;
    }
};

class FakeMemoryServices : public IMemoryServices {
public:
    // Null for any size: a test that reaches these services gets a success from Activate but no
    // memory.
    void* Allocate(size_t) override { return nullptr; }
    void Free(void*) override {}
    HRESULT Activate() override { return S_OK_; }
};

class FakeRuntimeServices2 : public FakeObject<IRuntimeServices2> {
public:
    FakeMemoryServices memory;
    HRESULT GetMemoryServices(IMemoryServices** out) override {
        *out = &memory;
        return S_OK_;
    }
};

class FakeRuntimeSystem : public FakeObject<IRuntimeSystem> {
public:
    std::vector<size_t> allocations;
    std::vector<void*> frees;
    // Backs every Allocate call of this fake. Two allocations get the same address, and no more
    // than 64 bytes may be used, whatever size was recorded.
    char block[64] = {};
    void* Allocate(size_t size) override {
        allocations.push_back(size);
        return block;
    }
    void Free(void* p) override { frees.push_back(p); }
};

// A server that answers what a module start asks for and records it.
class ModuleServer : public FakeObject<IObjectServer> {
public:
    FakeFunctionRegistry functions;
    FakeModuleInfoRegistry infos;
    FakeRuntimeSystem runtime;
    FakeRuntimeServices2 services;
    FakeRtContext context;

    std::vector<Guid> registeredClasses;
    std::vector<IClassFactoryProvider*> classProviders;
    std::vector<Guid> unregisteredClasses;
    std::vector<TraceLine> lines;     // accepted trace lines
    std::vector<TraceLine> refused;   // refused ones
    // Measured on the formatted text, and the limit itself still passes: with 10, a text of 10
    // characters is accepted and one of 11 refused. The default refuses nothing.
    size_t refuseLongerThan = SIZE_MAX;
    HRESULT refusal = Hr(0x98110705u);
    HRESULT servedClassResult = E_FAIL_;  // operation 7
    std::vector<Guid> servedClassAsked;
    bool serveRuntime = true;
    bool serveContext = true;

    // The fakes are members, so the pointers handed to Answer stay good for the server's life. The
    // runtime system is reached by its object id and not by an interface query; from it a query
    // leads on to the services, and those hand out the memory fake.
    ModuleServer() {
        Answer(kIidObjectServer, static_cast<IObjectServer*>(this));
        Answer(kIidPlcFunctionRegistry, &functions);
        Answer(kIidModuleInfoRegistry, &infos);
        runtime.Answer(kIidRuntimeServices2, &services);
        context.Answer(kIidComponentBase, static_cast<IRtContext*>(&context));
    }

    HRESULT RegisterClassFactory(const Guid& classId, IClassFactoryProvider* provider) override {
        registeredClasses.push_back(classId);
        classProviders.push_back(provider);
        return S_OK_;
    }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    // The out pointer stays null even when a test sets servedClassResult to a success code.
    HRESULT QueryServedClass(const Guid& classId, const Guid&, void** out) override {
        servedClassAsked.push_back(classId);
        *out = nullptr;
        return servedClassResult;
    }
    // Id and interface must both match. The reference is added before the pointer goes out,
    // because the caller owns it; on a miss the caller finds null.
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        *out = nullptr;
        if (oid == kOidRuntimeSystem && iid == kIidRuntimeSystem && serveRuntime) {
            runtime.AddRef();
            *out = static_cast<IRuntimeSystem*>(&runtime);
            return S_OK_;
        }
        if (oid == kOidRtContext && iid == kIidRtContext && serveContext) {
            context.AddRef();
            *out = static_cast<IRtContext*>(&context);
            return S_OK_;
        }
        return kHrNotFound;
    }
    HRESULT UnregisterClassFactory(const Guid& classId) override {
        unregisteredClasses.push_back(classId);
        return S_OK_;
    }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t code, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        HRESULT hr = ServerLogV(code, format, args);
        va_end(args);
        return hr;
    }
    HRESULT ServerLogV(uint32_t code, const char* format, va_list args) override {
        char text[4096];
        FormatToBufferV(text, sizeof text, format, args);
        TraceLine line{code, text};
        // A refused text is still recorded, in its own list, so a test can see what was tried
        // before the caller reacted to the refusal.
        if (line.text.size() > refuseLongerThan) {
            refused.push_back(line);
            return refusal;
        }
        lines.push_back(line);
        return S_OK_;
    }

    // Lines with a given trace code.
    std::vector<std::string> TextsWithCode(uint32_t code) const {
        std::vector<std::string> texts;
        for (const TraceLine& l : lines)
            if (l.code == code) texts.push_back(l.text);
        return texts;
    }
};

// A server over another motion driver: its function provider answers the
// identity function with `other`, or nothing at all.
class DriverServer : public ModuleServer {
public:
    class Provider : public FakeObject<IPlcFunctionProvider> {
    public:
        // Independent of withFunction: a test can combine success with a null function, or a
        // failure code with a pointer that is set.
        HRESULT answer = S_OK_;
        bool withFunction = true;
        std::vector<FunctionId> released;
        HRESULT GetFunction(const FunctionId& id, void** function, uint32_t*, uint32_t*) override {
            *function = nullptr;
            if (!(id == kDriverIdentityFunctionId)) return kHrNotFound;
            if (withFunction) *function = reinterpret_cast<void*>(&Identity);
            return answer;
        }
        HRESULT ReleaseFunction(const FunctionId& id) override {
            released.push_back(id);
            return S_OK_;
        }
        HRESULT GetExportName(const FunctionId&, const char**) override { return kHrNotFound; }
    } provider;
    // Static because Identity is handed out as a plain function pointer and has no object to read
    // from. It is shared by all DriverServer objects, so a change made in one test lasts into the
    // next unless it is put back.
    static DriverIdentity other;  // what the other driver answers

    void OfferProvider() { Answer(kIidPlcFunctionProvider, &provider); }
    static DriverIdentity* Identity(DriverIdentity* out) {
        *out = other;
        return out;
    }
};
inline DriverIdentity DriverServer::other{"Movarin", 0};

// The loader's context record around a server (null: no descriptor).
class FakeLoader {
public:
    explicit FakeLoader(IComponentBase* member) : descriptor_{member} {}
    LoaderContext* Context() { return &context_; }
    std::vector<uint32_t> selectors;

private:
    // The user pointer is the loader itself. The selector is recorded before the null check, so a
    // query without a descriptor counts too.
    static LoaderDescriptor* Query(void* user, uint32_t selector) {
        auto* self = static_cast<FakeLoader*>(user);
        self->selectors.push_back(selector);
        return self->descriptor_.interfaceMember ? &self->descriptor_ : nullptr;
    }
    LoaderDescriptor descriptor_;
    // Holds this object's address, so a FakeLoader must stay where it was built: a copy's context
    // would still call back into the first one.
    LoaderContext context_{&Query, this};
};

// Bytes not given stay zero: {1, 2} sets bytes[0] and bytes[1]. The list must not be longer than
// the id's byte array, as the index is not checked.
inline FunctionId FunctionIdOf(std::initializer_list<uint8_t> bytes) {
    FunctionId id{};
    int i = 0;
    for (uint8_t b : bytes) id.bytes[i++] = b;
    return id;
}
