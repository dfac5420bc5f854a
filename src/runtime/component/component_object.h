// The component object: the reference-counted base of every object the
// object server creates, names and drives through INIT, PREOP, SAFEOP and OP.
// KComObject keeps the walk between the states in one place; a class adds
// its transition steps (IP, PS, SO going up, OS, SP, PI going down), its
// parameters and its further interfaces.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/component/component_interfaces.h"
#include "runtime/component/init_parameter_list.h"
#include "runtime/services/memory.h"

// Object states; a request names one of them.
inline constexpr uint32_t kObjStateInit = 1;
inline constexpr uint32_t kObjStatePreop = 2;
inline constexpr uint32_t kObjStateSafeop = 4;
inline constexpr uint32_t kObjStateOp = 8;

constexpr bool IsObjState(uint32_t s) {
    return s == kObjStateInit || s == kObjStatePreop || s == kObjStateSafeop || s == kObjStateOp;
}
// "INIT", "PREOP", "SAFEOP", "OP"; the empty text for any other value.
const char* ObjStateName(uint32_t state);

// A parameter id with this bit set may be written without being known: the
// write answers 1 and changes nothing.
inline constexpr uint32_t kPidOptionalBit = 0x8000u;

// Trace code of the init-parameter failure report.
inline constexpr uint32_t kTraceSetObjParaFailed = 20;
inline constexpr char kSetObjParaFailedFormat[] =
    "KySetObjPara failed ('%s' OID 0x%08X) hr = 0x%08X, PID = 0x%08X, LEN = %d";
inline constexpr char kInitListMalformedFormat[] =
    "KySetObjPara failed ('%s' OID 0x%08X): init parameter list malformed at record %u (list length %u)";

class KComObject : public IServedObject {
public:
    explicit KComObject(const Guid& classId);
    virtual ~KComObject();
    KComObject(const KComObject&) = delete;
    KComObject& operator=(const KComObject&) = delete;

    // Component objects live in module memory.
    static void* operator new(size_t size) { return MemAllocOrRaise(size); }
    static void operator delete(void* block) { MemFree(block); }

    // IComponentBase. The count starts at 0: the creator takes the first
    // reference through QueryInterface; the Release to 0 deletes.
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;

    // IComponentObject
    HRESULT GetClassId(Guid* classId) override;
    HRESULT GetObjectId(uint32_t* oid) override;
    HRESULT GetObjectName(char* buffer, uint32_t length) override;
    HRESULT SetObjectId(uint32_t oid) override;
    HRESULT SetObjectName(const char* name) override;
    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjState(uint32_t* state) override;
    // Non-zero flags: 0x98110702. Unknown ids: 0x98110703, except that a
    // write of an unknown id with bit 15 set answers 1.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;
    HRESULT GetParentId(uint32_t* oid) override;
    HRESULT SetParentId(uint32_t oid) override;

    // OP holds: while a holder exists, a request to leave OP is recorded and
    // carried out by the last release.
    // 0, or 0x80004005 when the object is not in OP.
    HRESULT OpHold();
    // 0, or 0x98110712 outside OP.
    HRESULT OpRelease();
    // A hold, requesting OP first when none can be had.
    HRESULT HoldOrGoOp();

    uint32_t ObjectId() const { return oid_; }
    uint32_t ParentId() const { return parentId_; }
    // Never null.
    const char* Name() const { return name_ ? name_ : ""; }
    uint32_t State() const { return state_.load(std::memory_order_acquire); }
    uint32_t PendingState() const { return pending_.load(std::memory_order_acquire); }
    int32_t HoldCount() const { return holds_.load(std::memory_order_acquire); }
    uint32_t RefCount() const { return refs_.load(std::memory_order_acquire); }
    const Guid& ClassId() const { return classId_; }
    IObjectServer* Server() const { return server_; }
    // The address of the server reference, for loggers that follow it.
    IObjectServer* const* ServerRef() const { return &server_; }

protected:
    // The class's interfaces beyond the three of every component object;
    // answers with a counted reference or fails.
    virtual HRESULT QueryClassInterface(const Guid& iid, void** out);

    // The class's parameters (flags already checked). Reads write the needed
    // length back when it does not fit.
    virtual HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data);
    virtual HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data);

    // Transition steps. The base IP keeps the server, registers the object
    // under its id and applies the init-parameter list; the base PI undoes
    // that. Classes that extend them call the base.
    virtual HRESULT SetObjStateIP(IObjectServer* server, const InitParameterList* list);
    virtual HRESULT SetObjStatePS(const InitParameterList* list);
    virtual HRESULT SetObjStateSO();
    virtual HRESULT SetObjStateOS();
    virtual HRESULT SetObjStateSP();
    virtual HRESULT SetObjStatePI();
    // Called while a request to leave OP waits for holders, with one extra
    // hold so that the object stays in OP meanwhile.
    virtual void OnLeaveOp();

    // Applies each record through the object's own SetObjPara; the first
    // failure is logged, marked with its position and ends the list.
    HRESULT ApplyInitParameters(const InitParameterList* list);

    // Takes a reference on `server` and keeps it in place of the old one.
    void KeepServer(IObjectServer* server);
    // Releases and clears the kept server.
    void DropServer();
    // Sets the state without a walk, for objects whose owner drives their
    // state directly.
    void SetStateField(uint32_t state) { state_.store(state, std::memory_order_release); }

private:
    HRESULT WalkUp(uint32_t target, IObjectServer* server, const InitParameterList* list);
    HRESULT WalkDown(uint32_t target);
    HRESULT LeaveOp();

    std::atomic<uint32_t> refs_{0};
    uint32_t oid_ = 0;
    uint32_t parentId_ = 0;
    char* name_ = nullptr;
    IObjectServer* server_ = nullptr;
    std::atomic<uint32_t> state_{kObjStateInit};
    std::atomic<uint32_t> pending_{0};
    std::atomic<int32_t> holds_{0};
    Guid classId_;
};

// A new component object in module memory with a reference count of 0, or
// null when the memory is exhausted (the creators' contract).
template <class T, class... A>
T* NewComObject(A&&... args) {
    void* block = MemAlloc(sizeof(T));
    if (!block) return nullptr;
    try {
        return ::new (block) T(std::forward<A>(args)...);
    } catch (...) {
        MemFree(block);
        throw;
    }
}

// Plain parameter values: a read needs at least the value's size (written
// back in any case), a write exactly that size.
template <class T>
HRESULT ReadParamValue(const T& value, uint32_t* length, void* data) {
    const uint32_t needed = sizeof(T);
    if (*length < needed) {
        *length = needed;
        return kHrWrongSize;
    }
    if (!data) return E_POINTER_;
    std::memcpy(data, &value, needed);
    *length = needed;
    return S_OK_;
}

template <class T>
HRESULT WriteParamValue(T& value, uint32_t length, const void* data) {
    if (length != sizeof(T)) return kHrWrongSize;
    if (!data) return E_POINTER_;
    std::memcpy(&value, data, sizeof(T));
    return S_OK_;
}

// Another object's interface kept with that object's id.
template <class I>
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ObjectRef(ObjectRef&& other) noexcept : ref_(other.ref_), oid_(other.oid_) {
        other.ref_ = nullptr;
        other.oid_ = 0;
    }
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        if (&other != this) {
            Reset();
            ref_ = other.ref_;
            oid_ = other.oid_;
            other.ref_ = nullptr;
            other.oid_ = 0;
        }
        return *this;
    }
    ~ObjectRef() { Reset(); }

    // Takes over a counted reference (or none) and refreshes the id.
    void Adopt(I* counted) {
        Reset();
        ref_ = counted;
        CacheObjectId();
    }
    // Forgets an uncounted interface (a plain task) without releasing it.
    void Drop() {
        ref_ = nullptr;
        oid_ = 0;
    }
    // Releases the interface; the id becomes 0.
    void Reset() {
        I* ref = ref_;
        ref_ = nullptr;
        oid_ = 0;
        if (ref) ref->Release();
    }

    // The held object's id as IServedObject tells it; 0 without an object or
    // when the object does not answer IServedObject.
    void CacheObjectId() {
        oid_ = 0;
        if (!ref_) return;
        void* served = nullptr;
        if (Failed(ref_->QueryInterface(kIidServedObject, &served)) || !served) return;
        auto* object = static_cast<IServedObject*>(served);
        uint32_t oid = 0;
        if (Succeeded(object->GetObjectId(&oid))) oid_ = oid;
        object->Release();
    }

    I* Get() const { return ref_; }
    I* operator->() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    uint32_t ObjectId() const { return oid_; }

private:
    I* ref_ = nullptr;
    uint32_t oid_ = 0;
};
