// The platform interfaces the module calls, declared once for module code and
// host alike. Operations stand in vtable slot order (the slot number is noted
// at each); slots whose operation the module never calls are reserved
// placeholders so that the numbering holds. Interfaces are released through
// Release, never deleted, hence the protected non-virtual destructors.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/result_codes.h"

// A slot the module does not call.
#define KV_RESERVED_SLOT(n) \
    virtual HRESULT Reserved##n() { return E_NOTIMPL_; }

class IClassFactoryProvider;  // the module's class factories, offered to the server
struct MutexHandle;           // runtime/mutex_handle.h

// {00000001}: the base of every component interface.
class IComponentBase {
public:
    virtual uint32_t AddRef() = 0;                                    // 0
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;  // 1
    virtual uint32_t Release() = 0;                                   // 2

protected:
    ~IComponentBase() = default;
};

// {00000030}: the object server.
class IObjectServer : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    KV_RESERVED_SLOT(4)
    virtual HRESULT RegisterClassFactory(const Guid& classId, IClassFactoryProvider* provider) = 0;  // 5
    virtual HRESULT AddObject(uint32_t oid, IComponentBase* object) = 0;                             // 6
    // 0 or 1 when the class is already served; the out reference is counted.
    virtual HRESULT QueryServedClass(const Guid& classId, const Guid& iid, void** out) = 0;  // 7
    KV_RESERVED_SLOT(8)
    KV_RESERVED_SLOT(9)
    // A counted interface on success; success with a null out is possible.
    virtual HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) = 0;  // 10
    KV_RESERVED_SLOT(11)
    KV_RESERVED_SLOT(12)
    virtual HRESULT UnregisterClassFactory(const Guid& classId) = 0;  // 13
    virtual HRESULT RemoveObject(uint32_t oid) = 0;                  // 14
    KV_RESERVED_SLOT(15)
    // Trace output; negative when the trace service refuses the text.
    virtual HRESULT ServerLog(uint32_t code, const char* format, ...) = 0;  // 16
    KV_RESERVED_SLOT(17)
    virtual HRESULT ServerLogV(uint32_t code, const char* format, va_list args) = 0;  // 18

protected:
    ~IObjectServer() = default;
};

// {00000031}: present on servers new enough for motion control; the module
// only asks whether it is there.
class IObjectServerEx : public IComponentBase {
protected:
    ~IObjectServerEx() = default;
};

// A Pex target: net id and port.
struct NuxAddress {
    uint8_t netId[6];
    uint16_t port;
};
static_assert(sizeof(NuxAddress) == 8);

// What the runtime calls to hand a port a packet it now owns.
struct NuxDelivery {
    void* port;
    void (*deliver)(void* port, void* packet);
};

// IRuntimeSystem operation 5: a port asks to receive packets.
struct NuxPortRegistration {
    uint32_t one;       // 1
    uint16_t port;
    uint16_t kind;      // 80
    uint32_t portType;  // 4 for a device port
    uint32_t portFlags;
    char name[32];      // at most 30 characters, NUL-terminated
    NuxDelivery* delivery;
};
static_assert(offsetof(NuxPortRegistration, name) == 16 && offsetof(NuxPortRegistration, delivery) == 48);

// IRuntimeSystem operation 12: a route towards a net id.
struct NuxRouteRecord {
    uint32_t zero;
    uint16_t port;
    uint16_t kind;  // 80
    uint32_t five;  // 5
    uint32_t two;   // 2
    char name[32];
    uint32_t zero2;
    uint8_t netId[6];
};
static_assert(offsetof(NuxRouteRecord, netId) == 52);

// IPexRouterPorts: the router's port object a Nux port may open beside its
// registration. Operations 7 (send) and 11 (route of a target) are the ones
// a port uses for traffic. The others are the router's, of no signature
// this system knows: a port forwards its words to them unchanged (slots 36
// to 46). The router's operations 1 and 2 would fall on QueryInterface and
// Release here, so they stand behind 13.
class IPexRouterPort : public IComponentBase {
public:
    virtual HRESULT Operation3(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL_; }  // 3
    virtual HRESULT Operation4(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL_; }  // 4
    virtual HRESULT Operation5(uintptr_t, uintptr_t, uint16_t, uintptr_t) { return E_NOTIMPL_; }  // 5
    virtual HRESULT Operation6(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL_; }  // 6
    virtual HRESULT SendRouted(uint16_t route, void* packet, uint32_t size) = 0;  // 7
    virtual HRESULT Operation8(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL_; }   // 8
    virtual HRESULT Operation9(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL_; }   // 9
    virtual HRESULT Operation10(uintptr_t, uintptr_t, uint16_t*) { return E_NOTIMPL_; }  // 10
    virtual HRESULT RouteOf(const NuxAddress* target, uint16_t kind, uint16_t* route) = 0;  // 11
    virtual HRESULT Operation12(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL_; }  // 12
    virtual HRESULT Operation13(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL_; }  // 13
    virtual HRESULT Operation1(uintptr_t, uint16_t, uintptr_t, uintptr_t) { return E_NOTIMPL_; }  // the router's 1
    virtual HRESULT Operation2(uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL_; }            // the router's 2

protected:
    ~IPexRouterPort() = default;
};

class IPexRouterPorts : public IComponentBase {
public:
    // The callback and receive interfaces stay the port's; the router port
    // object comes back counted.
    virtual HRESULT OpenPort(void* callback, void* receive, IPexRouterPort** out) = 0;  // 3
    virtual HRESULT ClosePort(IPexRouterPort* port) = 0;                               // 4

protected:
    ~IPexRouterPorts() = default;
};

// Object 0x01000000. The module object's raw operations 0 to 4 forward to
// operations 8, 15, 9, 18 and 10; those of 10, 15 and 18 are the runtime's.
// The Nux port operations (5 to 7 and 12 to 16) answer as a runtime without
// Nux messaging would, unless the runtime serves them.
class IRuntimeSystem : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    KV_RESERVED_SLOT(4)
    // Registers a Nux port (NuxPortRegistration); the result is the
    // registration word, 0 when refused.
    virtual uint32_t RegisterPort(const NuxPortRegistration*) { return 0; }  // 5
    virtual HRESULT UnregisterPort(uint16_t) { return E_NOTIMPL_; }        // 6
    // Sends a Nux packet taken from operation 8; ownership passes, also on
    // failure.
    virtual HRESULT SendPacket(void*) { return E_NOTIMPL_; }  // 7
    virtual void* Allocate(size_t size) = 0;  // 8
    virtual void Free(void* block) = 0;       // 9
    KV_RESERVED_SLOT(10)
    KV_RESERVED_SLOT(11)
    virtual HRESULT AddRoute(const NuxRouteRecord*) { return E_NOTIMPL_; }  // 12
    virtual HRESULT RemoveRoute(const uint8_t*) { return E_NOTIMPL_; }      // 13
    // A port number no port holds yet.
    virtual HRESULT GetFreePort(uint16_t*) { return E_NOTIMPL_; }  // 14
    KV_RESERVED_SLOT(15)
    // The runtime's own net id, with `port` as the port.
    virtual HRESULT GetLocalAddress(uint16_t, NuxAddress*) { return E_NOTIMPL_; }  // 16
    KV_RESERVED_SLOT(17)
    KV_RESERVED_SLOT(18)

protected:
    ~IRuntimeSystem() = default;
};

// The runtime's memory services: a borrowed reference, not a component
// interface (allocate and free sit at slots 1 and 2).
class IMemoryServices {
public:
    KV_RESERVED_SLOT(0)
    virtual void* Allocate(size_t size) = 0;  // 1
    virtual void Free(void* block) = 0;       // 2
    KV_RESERVED_SLOT(3)
    KV_RESERVED_SLOT(4)
    KV_RESERVED_SLOT(5)
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    KV_RESERVED_SLOT(8)
    KV_RESERVED_SLOT(9)
    // Called once after the reference is fetched through IRuntimeServices5;
    // its result is not used.
    virtual HRESULT Activate() = 0;  // 10

protected:
    ~IMemoryServices() = default;
};

// The three generations of the runtime system's services interface; each
// hands out the memory services.
class IRuntimeServices5 : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    KV_RESERVED_SLOT(4)
    virtual HRESULT GetMemoryServices(IMemoryServices** out) = 0;  // 5

protected:
    ~IRuntimeServices5() = default;
};

class IRuntimeServices4 : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    virtual HRESULT GetMemoryServices(IMemoryServices** out) = 0;  // 4

protected:
    ~IRuntimeServices4() = default;
};

class IRuntimeServices2 : public IComponentBase {
public:
    virtual HRESULT GetMemoryServices(IMemoryServices** out) = 0;  // 3

protected:
    ~IRuntimeServices2() = default;
};

// {02000010}: the real-time context, object 0x02000000.
class IRtContext : public IComponentBase {
public:
    // One unit of processor load in the calling task (argument 1); what a
    // unit costs is the runtime's.
    virtual HRESULT AddLoadUnit(uint32_t) { return E_NOTIMPL_; }  // 3
    KV_RESERVED_SLOT(4)
    KV_RESERVED_SLOT(5)
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    KV_RESERVED_SLOT(8)
    KV_RESERVED_SLOT(9)
    KV_RESERVED_SLOT(10)
    KV_RESERVED_SLOT(11)
    KV_RESERVED_SLOT(12)
    KV_RESERVED_SLOT(13)
    KV_RESERVED_SLOT(14)
    KV_RESERVED_SLOT(15)
    KV_RESERVED_SLOT(16)
    KV_RESERVED_SLOT(17)
    KV_RESERVED_SLOT(18)
    KV_RESERVED_SLOT(19)
    // Non-zero in `deferred`: packets delivered to a device wait for its
    // owner's drain.
    virtual HRESULT QueryPacketDeferral(uint32_t*) { return E_NOTIMPL_; }  // 20
    virtual HRESULT QueryRtValue(uint32_t* value) = 0;  // 21
    virtual HRESULT QueryTime(uint64_t* time) = 0;      // 22
    KV_RESERVED_SLOT(23)
    KV_RESERVED_SLOT(24)
    KV_RESERVED_SLOT(25)
    KV_RESERVED_SLOT(26)
    KV_RESERVED_SLOT(27)
    KV_RESERVED_SLOT(28)
    KV_RESERVED_SLOT(29)
    // The calling task as interface `iid` (ITaskContext); counted.
    virtual HRESULT QueryCurrentTask(const Guid& iid, void** out) = 0;  // 30
    // With selector 0x02000002: the task-storage index.
    virtual HRESULT QueryTaskStorageIndex(uint32_t selector, uint32_t* index) = 0;  // 31

protected:
    ~IRtContext() = default;
};

// {02000003}: a task as seen by its own code. Times in nanoseconds.
class ITaskContext : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    virtual HRESULT GetCycleTime(int64_t* ns) = 0;         // 4
    virtual HRESULT GetLoadCounter(uint32_t* count) = 0;   // 5
    virtual HRESULT GetCpuCore(uint32_t* core) = 0;        // 6
    virtual HRESULT GetCurrentTime(int64_t* ns) = 0;       // 7

protected:
    ~ITaskContext() = default;
};

// {F45BDA2D}: the runtime's mutex service. It receives the caller's handle
// and binds it on the first acquire (state 2 and this interface).
class IKyMutex : public IComponentBase {
public:
    virtual HRESULT Acquire(MutexHandle* handle, uint32_t timeout) = 0;  // 3
    virtual HRESULT Release(MutexHandle* handle) = 0;                    // 4
    virtual HRESULT Destroy(MutexHandle* handle) = 0;                    // 5
    using IComponentBase::Release;

protected:
    ~IKyMutex() = default;
};

// The record KyRaise hands to the exception dispatch.
struct KyRaiseRecord {
    uint32_t code;
    uint32_t flags;  // bit 0 non-continuable; bits 28..31 extra frames to skip
    KyRaiseRecord* nested;
    const void* address;  // where the raise is reported
    uint32_t argCount;
    uint64_t args[15];
};

// What the module can capture of the raising context on this platform.
struct KyRaiseContext {
    const void* codeAddress;
    const void* stackAddress;
};

// {986E80EE}: code-address lookups for the virtual unwind of a raise.
class IExceptionServices : public IComponentBase {
public:
    // Success with a non-null `unwindInfo` lets the raise unwind past the frame.
    virtual HRESULT LookupFunctionEntry(const void* codeAddress, const void** unwindInfo) = 0;  // 3

protected:
    ~IExceptionServices() = default;
};

// {A92022DA}: the runtime's exception dispatch.
class IExceptionFrames : public IComponentBase {
public:
    virtual HRESULT DispatchRaise(KyRaiseRecord* record, KyRaiseContext* context) = 0;  // 3

protected:
    ~IExceptionFrames() = default;
};


// {08500105}: the Pex port of a runtime task. Requests go out under a
// reserved handle and are polled for their answer; the read and write sends
// (slots 4 and 5) take the caller's two indices in the order given.
class ITaskPexPort : public IComponentBase {
public:
    // `handle` comes preset to 0xFFFF; a failure means none is free.
    virtual HRESULT ReserveHandle(uint16_t* handle, uint32_t indexGroup, uint32_t indexOffset) = 0;  // 3
    virtual HRESULT SendReadRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t first,
                                    uint32_t second, uint32_t length, void* buffer) = 0;  // 4
    virtual HRESULT SendWriteRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target, uint32_t first,
                                     uint32_t second, uint32_t length, const void* data) = 0;  // 5
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    KV_RESERVED_SLOT(8)
    virtual HRESULT SendReadWriteRequest(uint16_t handle, uint32_t invokeId, const NuxAddress* target,
                                         uint32_t indexGroup, uint32_t indexOffset, uint32_t readLength,
                                         void* readBuffer, uint32_t writeLength, const void* writeData) = 0;  // 9
    // 0x9811071E while no answer has arrived; success with the answer's Pex
    // result in `result` (preset to 4) once it has, and in `word` (preset to
    // 0) the bytes the answer wrote into the read buffer.
    virtual HRESULT PollResponse(uint16_t handle, uint32_t* result, uint32_t* word, void* reserved) = 0;  // 10
    virtual HRESULT ReleaseHandle(uint16_t handle) = 0;                                                  // 11

protected:
    ~ITaskPexPort() = default;
};

inline constexpr Guid kIidPexParameterRW = GuidFrom("B831DC1E-6063-4CEF-B302-6BF01A96B8BE");

// {B831DC1E}: polling Pex parameter access of the Pex client test object.
// The caller repeats a call with the same arguments until busy comes back
// 0; both calls belong to the object's caller task.
class IPexParameterRW : public IComponentBase {
public:
    virtual HRESULT ReadParameter(uint32_t indexOffset, uint32_t indexGroup, uint32_t length, void* buffer,
                                  uint8_t* busy) = 0;  // 3
    virtual HRESULT WriteParameter(uint32_t indexOffset, uint32_t indexGroup, uint32_t length, const void* data,
                                   uint8_t* busy) = 0;  // 4

protected:
    ~IPexParameterRW() = default;
};

// Stack information of the real-time context. IRtStackInfo2 is only kept.
class IRtStackInfo2 : public IComponentBase {
protected:
    ~IRtStackInfo2() = default;
};

class IRtStackRange : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    KV_RESERVED_SLOT(4)
    KV_RESERVED_SLOT(5)
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    KV_RESERVED_SLOT(8)
    KV_RESERVED_SLOT(9)
    KV_RESERVED_SLOT(10)
    KV_RESERVED_SLOT(11)
    KV_RESERVED_SLOT(12)
    KV_RESERVED_SLOT(13)
    KV_RESERVED_SLOT(14)
    KV_RESERVED_SLOT(15)
    KV_RESERVED_SLOT(16)
    KV_RESERVED_SLOT(17)
    KV_RESERVED_SLOT(18)
    KV_RESERVED_SLOT(19)
    KV_RESERVED_SLOT(20)
    KV_RESERVED_SLOT(21)
    KV_RESERVED_SLOT(22)
    KV_RESERVED_SLOT(23)
    KV_RESERVED_SLOT(24)
    KV_RESERVED_SLOT(25)
    KV_RESERVED_SLOT(26)
    KV_RESERVED_SLOT(27)
    virtual HRESULT GetStackRange(uint64_t* base, uint64_t* top, uint32_t* pages) = 0;  // 28

protected:
    ~IRtStackRange() = default;
};

class IRtStackInfo : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    KV_RESERVED_SLOT(4)
    KV_RESERVED_SLOT(5)
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    KV_RESERVED_SLOT(8)
    KV_RESERVED_SLOT(9)
    KV_RESERVED_SLOT(10)
    KV_RESERVED_SLOT(11)
    KV_RESERVED_SLOT(12)
    KV_RESERVED_SLOT(13)
    KV_RESERVED_SLOT(14)
    KV_RESERVED_SLOT(15)
    KV_RESERVED_SLOT(16)
    KV_RESERVED_SLOT(17)
    KV_RESERVED_SLOT(18)
    KV_RESERVED_SLOT(19)
    KV_RESERVED_SLOT(20)
    virtual HRESULT GetStackBase(uint64_t* base) = 0;  // 21

protected:
    ~IRtStackInfo() = default;
};

using CurrentCoreFunction = uint32_t (*)();

class ICurrentCoreQuery : public IComponentBase {
public:
    virtual HRESULT GetCurrentCoreFunction(CurrentCoreFunction* function) = 0;  // 3

protected:
    ~ICurrentCoreQuery() = default;
};

// Only kept from attach to detach.
class IRtCallHook : public IComponentBase {
protected:
    ~IRtCallHook() = default;
};
