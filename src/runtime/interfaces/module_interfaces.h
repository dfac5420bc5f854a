// The interfaces between a module and the loader, the object server and the
// PLC runtime, in vtable slot order. Shared by module code and host.
#pragma once

#include <cstdint>

#include "runtime/interfaces/interfaces.h"

// ---- loader-facing control object (QueryInterface first) -----------------

// Selector the module passes to the loader context's query function.
inline constexpr uint32_t kLoaderQueryObjectServer = 0xBF0Bu;

// What the loader's query answers: its interface member is asked for
// IObjectServer.
struct LoaderDescriptor {
    IComponentBase* interfaceMember;
};

// The record the loader hands to Start.
struct LoaderContext {
    LoaderDescriptor* (*query)(void* userData, uint32_t selector);
    void* userData;
};

class IModuleControl {
public:
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;  // 0
    virtual uint32_t AddRef() = 0;                                    // 1
    virtual uint32_t Release() = 0;                                   // 2
    virtual HRESULT Start(LoaderContext* context) = 0;                // 3
    virtual HRESULT Stop() = 0;                                       // 4
    virtual HRESULT AttachRtContext(void* argument) = 0;              // 5
    virtual HRESULT DetachRtContext() = 0;                            // 6
    virtual HRESULT Reserved7() = 0;                                  // 7
    virtual HRESULT Reserved8() = 0;                                  // 8
    virtual HRESULT Reserved9() = 0;                                  // 9

protected:
    ~IModuleControl() = default;
};

class IModuleVersion {
public:
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;  // 0
    virtual uint32_t AddRef() = 0;                                    // 1
    virtual uint32_t Release() = 0;                                   // 2
    virtual HRESULT GetVersion(uint32_t ignored, uint32_t* version) = 0;  // 3

protected:
    ~IModuleVersion() = default;
};

// The control object holds the two interface pointers first and second, so
// the version interface of a control stands one pointer further on.
inline IModuleVersion* ModuleVersionOf(IModuleControl* control) {
    return control ? reinterpret_cast<IModuleVersion*>(reinterpret_cast<void**>(control) + 1) : nullptr;
}

// The version word every deliverable reports.
inline constexpr uint32_t kModuleVersionWord = 0x000B0103u;

// Exports of every deliverable.
using DllMainFunction = int32_t (*)(void* module, uint32_t reason, void* reserved);
using DllGetKyCtrlFunction = HRESULT (*)(IModuleControl** out);
inline constexpr uint32_t kDllProcessDetach = 0;
inline constexpr uint32_t kDllProcessAttach = 1;

// ---- class factories -------------------------------------------------------

// {00000046} (also answered as {00000001}).
class IClassFactoryProvider : public IComponentBase {
public:
    virtual HRESULT CreateInstance(const Guid& classId, const Guid& iid, void** out) = 0;  // 3
    // 0: *classId written and *index incremented; 1: end.
    virtual HRESULT EnumClassIds(int32_t* index, Guid* classId) = 0;          // 4
    virtual HRESULT GetClassName(const Guid& classId, const char** name) = 0;  // 5

protected:
    ~IClassFactoryProvider() = default;
};

// {0000004F}.
class IClassCreator : public IComponentBase {
public:
    virtual HRESULT GuardedCreateInstance(const Guid& classId, const Guid& iid, void** out) = 0;  // 3

protected:
    ~IClassCreator() = default;
};

// ---- PLC functions ---------------------------------------------------------

// A 16-byte function id.
struct FunctionId {
    uint8_t bytes[16];
};
static_assert(sizeof(FunctionId) == 16);

inline bool operator==(const FunctionId& a, const FunctionId& b) {
    for (int i = 0; i < 16; ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
    return true;
}

// PLC function calling convention: one pointer to a parameter record whose
// first field is the instance pointer.
using PlcFunction = void (*)(void* parameters);

// {00000055}: offered by each module, and by the server over all modules.
class IPlcFunctionProvider : public IComponentBase {
public:
    virtual HRESULT GetFunction(const FunctionId& id, void** function, uint32_t* property1,
                                uint32_t* property2) = 0;                                     // 3
    virtual HRESULT ReleaseFunction(const FunctionId& id) = 0;                               // 4
    virtual HRESULT GetExportName(const FunctionId& id, const char** exportName) = 0;        // 5

protected:
    ~IPlcFunctionProvider() = default;
};

// {00000056}: the PLC runtime's function registry, asked from the server.
class IPlcFunctionRegistry : public IComponentBase {
public:
    virtual HRESULT RegisterFunction(const FunctionId& id, IPlcFunctionProvider* provider) = 0;  // 3
    virtual HRESULT UnregisterFunction(const FunctionId& id) = 0;                              // 4

protected:
    ~IPlcFunctionRegistry() = default;
};

// ---- module information ----------------------------------------------------

// {00000060}.
class IModuleInfo : public IComponentBase {
public:
    virtual HRESULT IsValid() = 0;                                                  // 3
    virtual HRESULT GetName(const char** name) = 0;                                 // 4
    virtual HRESULT GetImage(const char** name, void** base, uint32_t* size) = 0;   // 5
    virtual HRESULT GetPath(char* buffer, uint32_t length) = 0;                     // 6

protected:
    ~IModuleInfo() = default;
};

// Version as four numbers: major, minor, build, revision.
struct ModuleVersionRecord {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t revision;
};
static_assert(sizeof(ModuleVersionRecord) == 16);

// {00000060-0001}.
class IModuleIdentity : public IComponentBase {
public:
    virtual HRESULT GetId(ModuleVersionRecord* out) = 0;  // 3

protected:
    ~IModuleIdentity() = default;
};

// {4CDC89D5}.
class IModuleCapabilities : public IComponentBase {
public:
    virtual HRESULT HasFlags(uint32_t mask, bool* out) = 0;  // 3

protected:
    ~IModuleCapabilities() = default;
};

// {00000061}: the runtime's module-information registry.
class IModuleInfoRegistry : public IComponentBase {
public:
    virtual HRESULT Register(IModuleInfo* info) = 0;    // 3
    virtual HRESULT Unregister(IModuleInfo* info) = 0;  // 4

protected:
    ~IModuleInfoRegistry() = default;
};

// {FC7FAA09}.
class IModuleLockNotify : public IComponentBase {
public:
    virtual HRESULT Lock(void* token) = 0;    // 3
    virtual HRESULT Unlock(void* token) = 0;  // 4

protected:
    ~IModuleLockNotify() = default;
};

// {00000022}.
class IClientRegistration : public IComponentBase {
public:
    virtual HRESULT AddClient(IComponentBase* client) = 0;     // 3
    virtual HRESULT RemoveClient(IComponentBase* client) = 0;  // 4

protected:
    ~IClientRegistration() = default;
};

// {86E71B25}: Movarin's answer to the loader's challenge.
class IModuleHandshake : public IComponentBase {
public:
    virtual HRESULT Answer(uint32_t ignored, const uint8_t challenge[16], uint8_t answer[16]) = 0;  // 3

protected:
    ~IModuleHandshake() = default;
};

inline constexpr Guid kIidClassFactoryProvider = GuidFrom("00000046-0000-0000-E000-000000000064");
inline constexpr Guid kIidClassCreator = GuidFrom("0000004F-0000-0000-E000-000000000064");
inline constexpr Guid kIidPlcFunctionProvider = GuidFrom("00000055-0000-0000-E000-000000000064");
inline constexpr Guid kIidPlcFunctionRegistry = GuidFrom("00000056-0000-0000-E000-000000000064");
inline constexpr Guid kIidClientRegistration = GuidFrom("00000022-0000-0000-E000-000000000064");
inline constexpr Guid kIidModuleInfo = GuidFrom("00000060-0000-0000-E000-000000000064");
inline constexpr Guid kIidModuleIdentity = GuidFrom("00000060-0001-0000-E000-000000000064");
inline constexpr Guid kIidModuleCapabilities = GuidFrom("4CDC89D5-3DB4-4035-8098-A31DD6120075");
inline constexpr Guid kIidModuleInfoRegistry = GuidFrom("00000061-0000-0000-E000-000000000064");
inline constexpr Guid kIidModuleLockNotify = GuidFrom("FC7FAA09-B9D5-408B-BC6F-3ACCF467DF14");
inline constexpr Guid kIidModuleHandshake = GuidFrom("86E71B25-C510-42BE-A670-DFCFDD424A67");
inline constexpr Guid kIidComponentObject = GuidFrom("00000002-0000-0000-E000-000000000064");
inline constexpr Guid kIidServedObject = GuidFrom("00000012-0000-0000-E000-000000000064");
