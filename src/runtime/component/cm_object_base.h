// The shell of every plain element object of the coordinated-motion layer:
// the component-object walk of KComObject with the layer's own INIT to
// PREOP step (defaults, then the init list), a parameter table owned by the
// object, a two-count parameter lock in front of parameter writes, and a Pex
// face that maps Read, Write and ReadWrite onto GetObjPara and SetObjPara
// with the index group as parameter id.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/component/component_interfaces.h"
#include "runtime/component/component_object.h"
#include "runtime/component/parameter_bindings.h"

inline constexpr HRESULT kHrParameterLocked = Hr(0x98110723u);
inline constexpr HRESULT kHrNoServerAtInit = Hr(0x98118F8Bu);
inline constexpr HRESULT kHrLockIndex = Hr(0x9811070Bu);

// Pex groups of the configuration lock (Write only): raise to 1, lower to 0.
inline constexpr uint32_t kPexGroupRaiseConfigLock = 0x0503020F;
inline constexpr uint32_t kPexGroupLowerConfigLock = 0x05030210;
// A Pex read goes through a buffer of this size.
inline constexpr uint32_t kCmPexReadBytes = 128;

inline constexpr uint32_t kCmWriteLock = 0;
inline constexpr uint32_t kCmConfigLock = 1;

// Embedded in its object: counts only, never freed through its own Release,
// and no interface query answers it.
class CCmParamLock : public IComponentBase {
public:
    CCmParamLock() = default;
    CCmParamLock(const CCmParamLock&) = delete;
    CCmParamLock& operator=(const CCmParamLock&) = delete;

    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    // The new count; -1 for an index above 1.
    virtual int32_t Lock(uint32_t index);    // 3
    virtual int32_t Unlock(uint32_t index);  // 4
    // *locked 1 while the count is not 0; 0x9811070B for an index above 1.
    virtual HRESULT IsLocked(uint32_t index, uint32_t* locked);  // 5

    uint32_t Count(uint32_t index) const { return index <= 1 ? counts_[index].load(std::memory_order_acquire) : 0; }
    // 0 to 1, a raised lock keeps its count.
    void RaiseConfigLockToOne();
    // Step by step, so that a racing raise is never lost below 0.
    void LowerConfigLockToZero();
    // Takes back one raise; never below 0, so a racing lower to 0 stands.
    void LowerConfigLockByOne();

private:
    std::atomic<uint32_t> counts_[2] = {};
    std::atomic<uint32_t> refs_{0};
};

class CCmObjectBase;

// The object's IPexReadWrite; the reference count is the object's.
class CCmPexFace final : public IPexReadWrite {
public:
    explicit CCmPexFace(CCmObjectBase& owner) : owner_(owner) {}
    CCmPexFace(const CCmPexFace&) = delete;
    CCmPexFace& operator=(const CCmPexFace&) = delete;

    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData,
                            uint32_t context) override;

private:
    CCmObjectBase& owner_;
};

class CCmObjectBase : public KComObject {
public:
    explicit CCmObjectBase(const Guid& classId);
    ~CCmObjectBase() override;

    // The class id the object reports: the one it was made with unless a
    // class (an alias entry) answers another.
    virtual const Guid& ConstClassId() const { return ClassId(); }
    HRESULT GetClassId(Guid* classId) override;

    // The context word goes to no one in the base; flags are not checked.
    // The base knows no parameter (0x98110703); table classes override.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) override;
    // Write lock set: 0x98110723. Else WriteParameterDirect; a result of 0 or
    // above stands. Else configuration lock set: 0x98110723. Else
    // WriteParameter.
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t context) override;

    // Read, Write, ReadWrite with the group as parameter id; the two lock
    // groups. Classes with groups of their own serve them first and pass
    // the rest here.
    virtual HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                    uint32_t readLength, uint32_t writeLength, const void* writeData,
                                    uint32_t context);

    CCmParamLock& ParamLock() { return lock_; }
    IPexReadWrite* PexFace() { return &pex_; }
    FieldTable& ParameterTable() { return *table_; }
    // Takes the table (clearing the caller's pointer) and destroys the old one.
    void SwapParameterTable(FieldTable*& fresh);
    // Always 0; handed on with the server reference by classes that do.
    uint32_t ServerContext() const { return serverContext_; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;

    // Hooks of the INIT to PREOP step: BeginInit first, SetDefaultParameters
    // before the object is added to the server (its result is not looked
    // at), FinishInit after the init list (a failure fails the step).
    virtual void BeginInit() {}
    virtual HRESULT SetDefaultParameters() { return S_OK_; }
    virtual HRESULT FinishInit() { return S_OK_; }
    // Parameters taken whenever the write lock is 0; base: 0x98110703.
    virtual HRESULT WriteParameterDirect(uint32_t pid, uint32_t length, const void* data);

    // Null server: 0x98118F8B. Defaults, AddObject, the init list, FinishInit;
    // a failure after the object was added takes it out again.
    HRESULT SetObjStateIP(IObjectServer* server, const InitParameterList* list) override;
    // Raises the configuration lock and answers its new count.
    HRESULT SetObjStateSO() override;
    // Removes the object from the server it was added to, drops the server.
    HRESULT SetObjStatePI() override;

    // Answers through the target and returns what it returned.
    static HRESULT Answer(IPexAnswerTarget* answer, const PexRequestHeader* header, HRESULT result,
                          uint32_t length, const void* data);

private:
    HRESULT RemoveFromServer();

    CCmPexFace pex_;
    uint32_t serverContext_ = 0;
    // The id the object was added to the server under; 0 while not added,
    // so a failed AddObject never takes out the object that holds the id.
    uint32_t addedOid_ = 0;
    FieldTable* table_;
    CCmParamLock lock_;
};
