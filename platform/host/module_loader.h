// The module loader: opens a .kmx (dlopen, RTLD_LOCAL, so the deliverables
// never share a static), runs its attach, takes its control object, starts
// it with a loader context that leads to the object server, checks the
// handshake, attaches and detaches the real-time context, and at the end
// stops, releases and unloads it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/object_server.h"
#include "runtime/interfaces/module_interfaces.h"

enum class HandshakeResult {
    NotAsked,     // the module was not started, or registered nothing to ask
    NotOffered,   // the module does not answer the handshake interface
    Verified,     // the answer matched
};

struct LoadedModule {
    std::string path;
    std::string fileName;
    void* handle = nullptr;
    DllMainFunction dllMain = nullptr;
    DllGetKyCtrlFunction getKyCtrl = nullptr;
    IModuleControl* control = nullptr;
    bool started = false;
    bool attached = false;
    HandshakeResult handshake = HandshakeResult::NotAsked;
    // What the start registered with the server.
    size_t classFactories = 0;
    size_t functions = 0;
    size_t moduleInfos = 0;

    // A module that registered nothing at its start found no server or
    // refused to load its content.
    bool Empty() const { return classFactories == 0 && functions == 0 && moduleInfos == 0; }
};

class ModuleLoader {
public:
    explicit ModuleLoader(ObjectServer& server);
    ~ModuleLoader();  // unloads what is still loaded
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // Open and Start in one; on failure nothing of the module stays loaded.
    HRESULT Load(const std::string& path, LoadedModule** out = nullptr);

    // dlopen, DllMain (attach), DllGetKyCtrl. The module is not started.
    HRESULT Open(const std::string& path, LoadedModule** out);
    // Start with the loader context, then the handshake: a module that
    // serves class factories must answer it, one that answers it must
    // answer right. A refused module is unloaded (`module` is then gone).
    HRESULT Start(LoadedModule& module);
    // AttachRtContext: the module's answer (0 attached, 1 no context).
    HRESULT Attach(LoadedModule& module);
    HRESULT Detach(LoadedModule& module);
    // Detach when attached, Stop when started, drop what the module left
    // registered, Release, DllMain (detach), dlclose.
    HRESULT Unload(LoadedModule& module);

    HRESULT AttachAll();  // first failure, or 0
    void DetachAll();     // in reverse load order
    void UnloadAll();     // in reverse load order

    const std::vector<std::unique_ptr<LoadedModule>>& Modules() const { return modules_; }
    LoadedModule* Find(const std::string& fileName) const;

    // The loader context modules receive at start (for tests).
    LoaderContext* Context() { return &context_; }

private:
    static LoaderDescriptor* Query(void* userData, uint32_t selector);
    // Runs a call into the module with the server's owner tag set; a raise
    // out of the module becomes kHostHrModuleRaised.
    template <class Call>
    HRESULT CallModule(LoadedModule& module, const char* what, Call&& call);
    HRESULT CheckHandshake(LoadedModule& module);
    void CountRegistrations(LoadedModule& module);
    void Close(LoadedModule& module);
    void Forget(LoadedModule& module);

    ObjectServer& server_;
    TraceService& trace_;
    LoaderDescriptor descriptor_;
    LoaderContext context_;
    std::vector<std::unique_ptr<LoadedModule>> modules_;
};
