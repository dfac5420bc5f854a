// The module object's base: connects a deliverable to the runtime. At start
// it finds the object server through the loader's context, registers the
// module's class factories and PLC functions, publishes the module
// information, takes the runtime and exception services and checks the
// static objects; at stop it undoes all of it in reverse. It also attaches
// the real-time context and answers the server's class and function queries
// through its four interfaces.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/module/module_info.h"
#include "runtime/interfaces/module_interfaces.h"


// Status written by AttachRtContext.
inline constexpr uint32_t kRtAttached = 0;
inline constexpr uint32_t kRtNotAttached = 2;

class ModuleBase : public IClassFactoryProvider,
                   public IClassCreator,
                   public IPlcFunctionProvider,
                   public IClientRegistration {
public:
    ModuleBase();
    virtual ~ModuleBase();
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;

    // One reference count for the four interfaces; reaching 0 destroys
    // nothing (the control block owns the module).
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;

    // IClassFactoryProvider
    HRESULT CreateInstance(const Guid& classId, const Guid& iid, void** out) override;
    HRESULT EnumClassIds(int32_t* index, Guid* classId) override;
    HRESULT GetClassName(const Guid& classId, const char** name) override;
    // IClassCreator
    HRESULT GuardedCreateInstance(const Guid& classId, const Guid& iid, void** out) override;
    // IPlcFunctionProvider
    HRESULT GetFunction(const FunctionId& id, void** function, uint32_t* property1, uint32_t* property2) override;
    HRESULT ReleaseFunction(const FunctionId& id) override;
    HRESULT GetExportName(const FunctionId& id, const char** exportName) override;
    // IClientRegistration
    HRESULT AddClient(IComponentBase* client) override;
    HRESULT RemoveClient(IComponentBase* client) override;

    // ---- module operations, in the order of the module's operation table.
    // The runtime system object's raw operations, 0 (or nothing) without it.
    virtual void* RuntimeAllocate(size_t size);  // 0 -> runtime 8
    virtual HRESULT RuntimeOperation15();        // 1
    virtual void RuntimeFree(void* block);       // 2 -> runtime 9
    virtual HRESULT RuntimeOperation18();        // 3
    virtual HRESULT RuntimeOperation10();        // 4
    // The real-time context's operations 21 and 22; 1 and the system time
    // without a context.
    virtual uint32_t QueryRtValue();                                  // 5
    virtual uint64_t QueryTime();                                     // 6
    virtual HRESULT GetModuleVersion(ModuleVersionRecord* out);       // 7
    virtual HRESULT GetVersion(uint32_t ignored, uint32_t* version);  // 9
    // The loader's start and stop: ModuleStart and ModuleStop here.
    virtual void Start(LoaderContext* context);  // 10
    virtual void Stop();                         // 11
    // Status kRtAttached (result 0) or kRtNotAttached (result 2).
    virtual HRESULT AttachRtContext(void* ignored, uint32_t* status);  // 12
    virtual HRESULT DetachRtContext();                                 // 13
    virtual void SetValue(uint32_t value);                             // 14
    virtual void OnRtContextAttached();                                // 15
    virtual void OnRtContextDetaching();                               // 16
    // Base: no classes (type 0 answers 1, other types 0x9811071C).
    virtual HRESULT ClassFactoryQuery(uint32_t type, int32_t index, Guid* classId, const Guid* iid, void** object,
                                      const char** name);  // 17
    // Base: no functions (type 0 answers 1, other types 0x9811071C).
    virtual HRESULT PlcFunctionQuery(uint32_t type, int32_t index, FunctionId* id, void** function,
                                     const char** name, const char** exportName, uint32_t* property1,
                                     uint32_t* property2);  // 18
    // Function `*counter`: true (and the counter advanced) while there is one.
    virtual bool PlcFunctionEnum(int32_t* counter, FunctionId* id, const char** name);  // 19
    // The token of the module-lock notification: none in this system.
    virtual void* ClientToken(IComponentBase* client);  // 20
    virtual void CheckStaticsOnStart();                 // 21
    virtual void CheckStaticsOnStop();                  // 22

    // The base start and stop that module classes build on.
    void ModuleStart(LoaderContext* context);
    void ModuleStop();

    ModuleInfo& Info() { return info_; }
    IObjectServer* Server() const { return server_; }
    // The server reference itself, for loggers and trace helpers that follow it.
    IObjectServer* const* ServerRef() const { return &server_; }
    IRuntimeSystem* RuntimeSystem() const { return runtime_; }
    IRtContext* RtContext() const { return context_; }
    bool Attached() const { return attached_ != 0; }
    uint32_t Value() const { return value_; }

private:
    // Registers (true) or unregisters the class factories and functions.
    void RegisterClassFactories();
    void UnregisterClassFactories();
    void ForEachFunction(IPlcFunctionRegistry* registry, bool registering);
    IPlcFunctionRegistry* FunctionRegistry();
    void ReleaseReferences();

    std::atomic<uint32_t> refs_{0};
    IObjectServer* server_ = nullptr;
    IRuntimeSystem* runtime_ = nullptr;
    uint32_t runtimeOid_ = 0;
    IRtContext* context_ = nullptr;
    uint32_t contextOid_ = kOidRtContext;
    uint32_t value_ = 0;
    std::atomic<uint32_t> clients_{0};
    ModuleInfo info_;
    uint32_t attached_ = 0;
};

// Asks the loader context for the object server: query(userData, 0xBF0B),
// then the descriptor's interface member for IObjectServer. Null when any of
// it is missing; counted otherwise.
IObjectServer* ObjectServerFromLoader(LoaderContext* context);

// The first module object of the deliverable (null when there is none).
ModuleBase* FirstModuleInstance();

// "Too many static objects ..." messages of the start and stop checks.
inline constexpr uint32_t kTraceStaticOverflow = 2;
