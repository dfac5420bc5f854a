/*
 * Carries a motion element object through parameter access and server registration. Pex requests
 * enter by the embedded face, go to the owner and end in GetObjPara or SetObjPara; the init list
 * takes the same write path, so both meet the two lock counts. The step to OP raises the
 * configuration lock, which then holds back the writes that WriteParameterDirect does not take.
 * The id kept when AddObject succeeds decides whether there is anything to remove later.
 */
#include "runtime/component/cm_object_base.h"

#include <cstring>

// ---- parameter lock -----------------------------------------------------------

uint32_t CCmParamLock::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CCmParamLock::Release() { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

HRESULT CCmParamLock::QueryInterface(const Guid&, void** out) {
    if (out) *out = nullptr;
    return kHrInterfaceMissing;
}

int32_t CCmParamLock::Lock(uint32_t index) {
    if (index > 1) return -1;
    return static_cast<int32_t>(counts_[index].fetch_add(1, std::memory_order_acq_rel) + 1);
}

int32_t CCmParamLock::Unlock(uint32_t index) {
    if (index > 1) return -1;
    return static_cast<int32_t>(counts_[index].fetch_sub(1, std::memory_order_acq_rel) - 1);
}

HRESULT CCmParamLock::IsLocked(uint32_t index, uint32_t* locked) {
    if (index > 1) return kHrLockIndex;
    if (!locked) return E_POINTER_;
    *locked = counts_[index].load(std::memory_order_acquire) != 0 ? 1 : 0;
    return S_OK_;
}

void CCmParamLock::RaiseConfigLockToOne() {
    uint32_t expected = 0;
    counts_[kCmConfigLock].compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}

void CCmParamLock::LowerConfigLockToZero() {
    uint32_t n = counts_[kCmConfigLock].load(std::memory_order_acquire);
    while (n != 0) {
        // A failed exchange loads the current count into n, so only a successful one needs the
        // fresh load; a count of 2 goes to 1 and then to 0.
        if (counts_[kCmConfigLock].compare_exchange_weak(n, n - 1, std::memory_order_acq_rel))
            n = counts_[kCmConfigLock].load(std::memory_order_acquire);
    }
}

void CCmParamLock::LowerConfigLockByOne() {
    uint32_t n = counts_[kCmConfigLock].load(std::memory_order_acquire);
    // A failed exchange refreshes n, and the test for 0 runs again before the next try, so the
    // count cannot wrap below 0.
    while (n != 0 && !counts_[kCmConfigLock].compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
}

// ---- Pex face -----------------------------------------------------------------

uint32_t CCmPexFace::AddRef() { return owner_.AddRef(); }
uint32_t CCmPexFace::Release() { return owner_.Release(); }
HRESULT CCmPexFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }

HRESULT CCmPexFace::PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                    uint32_t readLength, uint32_t writeLength, const void* writeData,
                                    uint32_t context) {
    return owner_.PexReadWriteInd(answer, header, group, readLength, writeLength, writeData, context);
}

// ---- the object ---------------------------------------------------------------

CCmObjectBase::CCmObjectBase(const Guid& classId)
    : KComObject(classId), pex_(*this), table_(FieldTable::CreateMap()) {}

CCmObjectBase::~CCmObjectBase() { FieldTable::DestroyMap(table_); }

void CCmObjectBase::SwapParameterTable(FieldTable*& fresh) {
    FieldTable* old = table_;
    table_ = fresh;
    // Clearing the caller's pointer ends its ownership. Otherwise the CmOwnedTable in
    // CreateCmObjectWithTable would destroy a table that this object still uses and destroys again
    // in its destructor.
    fresh = nullptr;
    FieldTable::DestroyMap(old);
}

HRESULT CCmObjectBase::GetClassId(Guid* classId) {
    if (!classId) return E_POINTER_;
    *classId = ConstClassId();
    return S_OK_;
}

HRESULT CCmObjectBase::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidPexReadWrite) {
        // The face keeps no count of its own: this reference is the object's, and a Release
        // through the face gives it back.
        AddRef();
        *out = static_cast<IPexReadWrite*>(&pex_);
        return S_OK_;
    }
    return KComObject::QueryClassInterface(iid, out);
}

HRESULT CCmObjectBase::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (!length) return E_POINTER_;
    return ReadParameter(pid, length, data);
}

HRESULT CCmObjectBase::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    if (lock_.Count(kCmWriteLock) != 0) return kHrParameterLocked;
    const HRESULT direct = WriteParameterDirect(pid, length, data);
    // Any failure of the direct write, not just an unknown parameter, leads on to the
    // configuration lock and WriteParameter, and its own code is dropped.
    if (Succeeded(direct)) return direct;
    if (lock_.Count(kCmConfigLock) != 0) return kHrParameterLocked;
    return WriteParameter(pid, length, data);
}

HRESULT CCmObjectBase::WriteParameterDirect(uint32_t, uint32_t, const void*) { return kHrUnknownParameter; }

HRESULT CCmObjectBase::RemoveFromServer() {
    const uint32_t oid = addedOid_;
    // Cleared before the call, so a later removal finds nothing to do, whatever RemoveObject
    // answers.
    addedOid_ = 0;
    if (oid == 0 || !Server()) return S_OK_;
    return Server()->RemoveObject(oid);
}

HRESULT CCmObjectBase::SetObjStateIP(IObjectServer* server, const InitParameterList* list) {
    if (!server) {
        RemoveFromServer();
        return kHrNoServerAtInit;
    }
    KeepServer(server);
    BeginInit();
    (void)SetDefaultParameters();
    if (ObjectId() != 0) {
        // By now the defaults are written, so whoever finds the object by its id does not see it
        // without them.
        const HRESULT added = Server()->AddObject(ObjectId(), static_cast<IServedObject*>(this));
        if (Failed(added)) return added;
        addedOid_ = ObjectId();
    }
    HRESULT hr = ApplyInitParameters(list);
    if (Succeeded(hr)) hr = FinishInit();
    if (Failed(hr)) RemoveFromServer();
    return hr;
}

// The count doubles as the step's result: the first raise gives 1, which is a success, and WalkUp
// passes it on to the caller of SetObjState.
HRESULT CCmObjectBase::SetObjStateSO() { return lock_.Lock(kCmConfigLock); }

HRESULT CCmObjectBase::SetObjStatePI() {
    // The removal needs the server, so it comes before the drop; its result becomes the result of
    // the step.
    const HRESULT hr = RemoveFromServer();
    DropServer();
    serverContext_ = 0;
    return hr;
}

HRESULT CCmObjectBase::Answer(IPexAnswerTarget* answer, const PexRequestHeader* header, HRESULT result,
                              uint32_t length, const void* data) {
    return answer->PexReadWriteRes(header, result, length, data);
}

HRESULT CCmObjectBase::PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                       uint32_t readLength, uint32_t writeLength, const void* writeData,
                                       uint32_t context) {
    if (!answer || !header) return E_POINTER_;
    const uint32_t command = header->command;
    // The lock groups are served ahead of parameter access, so the configuration lock can be
    // lowered even while it blocks writes.
    if (group == kPexGroupRaiseConfigLock || group == kPexGroupLowerConfigLock) {
        if (command != kPexCommandWrite) return kHrBusy;
        if (group == kPexGroupRaiseConfigLock)
            lock_.RaiseConfigLockToOne();
        else
            lock_.LowerConfigLockToZero();
        return Answer(answer, header, S_OK_, 0, nullptr);
    }
    if (command != kPexCommandRead && command != kPexCommandWrite && command != kPexCommandReadWrite) return kHrBusy;
    uint8_t buffer[kCmPexReadBytes] = {};
    uint32_t size = 0;
    HRESULT read = S_OK_;
    // ReadWrite reads first, so its answer carries the values from before the write. If the write
    // then fails, the data read is discarded and nothing is answered.
    if (command != kPexCommandWrite) {
        // The length asked for must fit the stack buffer: 128 passes, 129 is refused before the
        // class is called. A plain Write skips this check, as its read length is not used.
        if (readLength > kCmPexReadBytes) return kHrWrongSize;
        size = readLength;
        read = GetObjPara(group, &size, buffer, context);
        if (Failed(read)) return read;
        // A class that reports more than it was given never takes the
        // answer past the buffer.
        if (size > readLength) size = readLength;
        if (command == kPexCommandRead) return Answer(answer, header, read, size, buffer);
    }
    const HRESULT written = SetObjPara(group, writeLength, writeData, context);
    if (Failed(written)) return written;
    if (command == kPexCommandWrite) return Answer(answer, header, written, 0, nullptr);
    return Answer(answer, header, written, size, buffer);
}
