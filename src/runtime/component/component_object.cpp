/*
 * Drives a reference-counted component object through INIT, PREOP, SAFEOP and OP by way of virtual
 * steps that derived classes replace. SetObjState picks WalkUp or WalkDown, which run the steps in
 * turn and stay at the last state reached when one fails. OP is counted: holds_ has one hold for
 * the state itself and one for each successful OpHold, and LeaveOp runs in the call that takes the
 * count to 0. A request to leave that finds holders is parked in pending_ and finished by the last
 * OpRelease.
 */
#include "runtime/component/component_object.h"

#include <cstring>

namespace {

char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(MemAlloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

}  // namespace

const char* ObjStateName(uint32_t state) {
    switch (state) {
        case kObjStateInit: return "INIT";
        case kObjStatePreop: return "PREOP";
        case kObjStateSafeop: return "SAFEOP";
        case kObjStateOp: return "OP";
        default: return "";
    }
}

KComObject::KComObject(const Guid& classId) : name_(CopyText("")), classId_(classId) {}

KComObject::~KComObject() {
    IObjectServer* server = server_;
    // The member is cleared first, so nothing that runs inside the server's Release can find the
    // old pointer in it.
    server_ = nullptr;
    if (server) server->Release();
    MemFree(name_);
}

uint32_t KComObject::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t KComObject::Release() {
    const uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
}

HRESULT KComObject::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    if (iid == kIidComponentBase || iid == kIidComponentObject || iid == kIidServedObject) {
        AddRef();
        *out = static_cast<IServedObject*>(this);
        return S_OK_;
    }
    const HRESULT hr = QueryClassInterface(iid, out);
    // A class hook that reports success but sets no pointer is treated as a miss, so a success
    // from here comes with an interface.
    if (Succeeded(hr) && *out) return hr;
    *out = nullptr;
    return kHrInterfaceMissing;
}

HRESULT KComObject::QueryClassInterface(const Guid&, void**) { return kHrInterfaceMissing; }

HRESULT KComObject::GetClassId(Guid* classId) {
    if (!classId) return E_POINTER_;
    *classId = classId_;
    return S_OK_;
}

HRESULT KComObject::GetObjectId(uint32_t* oid) {
    if (!oid) return E_POINTER_;
    *oid = oid_;
    return S_OK_;
}

HRESULT KComObject::GetObjectName(char* buffer, uint32_t length) {
    if (!buffer || length == 0) return S_OK_;
    const char* name = Name();
    uint32_t i = 0;
    // One byte is kept for the terminator: the name "Axis1" with length 4 gives "Axi" and a zero.
    // The rest of the buffer is then zeroed, so no old bytes stay behind a short name.
    for (; i + 1 < length && name[i] != '\0'; ++i) buffer[i] = name[i];
    std::memset(buffer + i, 0, length - i);
    return S_OK_;
}

HRESULT KComObject::SetObjectId(uint32_t oid) {
    oid_ = oid;
    return S_OK_;
}

HRESULT KComObject::SetObjectName(const char* name) {
    MemFree(name_);
    name_ = CopyText(name ? name : "");
    return name_ ? S_OK_ : E_OUTOFMEMORY_;
}

HRESULT KComObject::GetObjState(uint32_t* state) {
    if (!state) return E_POINTER_;
    *state = State();
    return S_OK_;
}

HRESULT KComObject::GetParentId(uint32_t* oid) {
    if (!oid) return E_POINTER_;
    *oid = parentId_;
    return S_OK_;
}

HRESULT KComObject::SetParentId(uint32_t oid) {
    parentId_ = oid;
    return S_OK_;
}

HRESULT KComObject::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) {
    if (flags != 0) return kHrFlagsNotZero;
    if (!length) return E_POINTER_;
    return ReadParameter(pid, length, data);
}

HRESULT KComObject::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) {
    if (flags != 0) return kHrFlagsNotZero;
    const HRESULT hr = WriteParameter(pid, length, data);
    // Only the unknown-parameter result is softened, and only for ids with the optional bit; other
    // errors pass through. An init list can thus name a parameter that some classes do not have.
    if (hr == kHrUnknownParameter && (pid & kPidOptionalBit)) return S_NOTHING_DONE;
    return hr;
}

HRESULT KComObject::ReadParameter(uint32_t, uint32_t*, void*) { return kHrUnknownParameter; }
HRESULT KComObject::WriteParameter(uint32_t, uint32_t, const void*) { return kHrUnknownParameter; }

// ---- the state walk ---------------------------------------------------------

HRESULT KComObject::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    // Only the four states can be asked for: anything else would let a
    // request run past the rule that OP is entered from SAFEOP alone.
    if (!IsObjState(target)) return kHrInvalidState;
    const uint32_t current = State();
    // The direction comes from comparing the numbers, so the state values must rise from INIT to
    // OP.
    if (target > current) return WalkUp(target, server, list);
    if (target == current) return S_OK_;
    return WalkDown(target);
}

HRESULT KComObject::WalkUp(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    const uint32_t start = State();
    // INIT to SAFEOP is walked in one request, but OP needs a request of its own once SAFEOP is
    // reached.
    if (target == kObjStateOp && start != kObjStateSafeop) return kHrInvalidState;
    HRESULT hr = S_OK_;
    if (start == kObjStateInit) {
        hr = SetObjStateIP(server, list);
        if (Failed(hr)) return hr;
        state_.store(kObjStatePreop, std::memory_order_release);
    }
    if (State() == kObjStatePreop && target > kObjStatePreop) {
        // The list belongs to the first step of the request.
        hr = SetObjStatePS(start == kObjStatePreop ? list : nullptr);
        if (Failed(hr)) return hr;
        state_.store(kObjStateSafeop, std::memory_order_release);
    }
    if (State() == kObjStateSafeop && target > kObjStateSafeop) {
        // Taking the count from 0 to 1 claims the step to OP; a second request sees a value other
        // than 0 and backs out.
        if (holds_.fetch_add(1, std::memory_order_acq_rel) != 0) {
            // Another request is running its SO step.
            holds_.fetch_sub(1, std::memory_order_acq_rel);
            return kHrBusy;
        }
        hr = SetObjStateSO();
        if (Failed(hr)) {
            holds_.fetch_sub(1, std::memory_order_acq_rel);
            return hr;
        }
        // The hold of 1 now stands for the OP state itself.
        state_.store(kObjStateOp, std::memory_order_release);
    }
    return hr;
}

HRESULT KComObject::WalkDown(uint32_t target) {
    if (State() == kObjStateOp) {
        if (target != kObjStateSafeop) return kHrInvalidState;
        // A request already waits for the holders.
        if (PendingState() != 0) return S_OK_;
        // Tries to give up the hold of the OP state. With two holders the count is 3: it goes to
        // 2, back to 3, and to 2 again once the request is recorded. The two OpRelease calls then
        // take it to 1 and 0, and the second runs LeaveOp.
        if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) return LeaveOp();
        // The hold is put back so that the count cannot rest at 0 while no request is recorded: a
        // holder that released in between would have found pending_ empty and not run LeaveOp.
        holds_.fetch_add(1, std::memory_order_acq_rel);
        OnLeaveOp();
        // Recorded before the extra hold goes, so that a holder releasing in
        // between finds the request; whoever takes the count to 0 claims it.
        pending_.store(target, std::memory_order_release);
        if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1 && pending_.exchange(0, std::memory_order_acq_rel) != 0)
            return LeaveOp();
        // Success here means only that the request is recorded; the state stays OP until the last
        // holder lets go.
        return S_OK_;
    }
    HRESULT hr = S_OK_;
    // Going down, the state is written before the step runs.
    if (State() == kObjStateSafeop && target < kObjStateSafeop) {
        state_.store(kObjStatePreop, std::memory_order_release);
        hr = SetObjStateSP();
        if (Failed(hr)) {
            state_.store(kObjStateSafeop, std::memory_order_release);
            return hr;
        }
    }
    // SAFEOP to INIT runs both steps in one request. If this second one fails, the object stays in
    // PREOP; the first step is not undone.
    if (State() == kObjStatePreop && target < kObjStatePreop) {
        state_.store(kObjStateInit, std::memory_order_release);
        hr = SetObjStatePI();
        if (Failed(hr)) {
            state_.store(kObjStatePreop, std::memory_order_release);
            return hr;
        }
    }
    return hr;
}

HRESULT KComObject::LeaveOp() {
    // Written before the step runs, so that OpHold and OpRelease already refuse while
    // SetObjStateOS is at work.
    state_.store(kObjStateSafeop, std::memory_order_release);
    pending_.store(0, std::memory_order_release);
    const HRESULT hr = SetObjStateOS();
    if (Failed(hr)) {
        // Back in OP with the count that stands for it, so that OP can be
        // left later.
        state_.store(kObjStateOp, std::memory_order_release);
        holds_.fetch_add(1, std::memory_order_acq_rel);
    }
    return hr;
}

HRESULT KComObject::OpHold() {
    // Never from 0: once the count has reached 0 the object is on its way
    // out of OP, and no hold may slip in before the state says so.
    int32_t n = holds_.load(std::memory_order_acquire);
    do {
        if (n < 1) return E_FAIL_;
    } while (!holds_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_acquire));
    // During the SO step the count is already 1, but the object is not in OP.
    if (State() != kObjStateOp) {
        holds_.fetch_sub(1, std::memory_order_acq_rel);
        return E_FAIL_;
    }
    return S_OK_;
}

HRESULT KComObject::OpRelease() {
    if (State() != kObjStateOp) return kHrInvalidState;
    int32_t n = holds_.load(std::memory_order_acquire);
    do {
        // A release without a hold must not take the count below 0.
        if (n <= 0) return kHrInvalidState;
    } while (!holds_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_acquire));
    // The exchange lets only one caller claim the parked request. The result of LeaveOp is not
    // passed on, because the release itself has succeeded.
    if (n == 1 && pending_.exchange(0, std::memory_order_acq_rel) != 0) LeaveOp();
    return S_OK_;
}

HRESULT KComObject::HoldOrGoOp() {
    if (Succeeded(OpHold())) return S_OK_;
    // This can enter OP only from SAFEOP, where neither server nor list is used; from a lower
    // state it fails with kHrInvalidState.
    const HRESULT hr = SetObjState(kObjStateOp, nullptr, nullptr);
    if (Failed(hr)) return hr;
    // The hold taken on entering OP belongs to the state, so the caller needs one of its own: the
    // count goes from 1 to 2. This can still fail if another request leaves OP in between.
    return OpHold();
}

// ---- the template's steps ---------------------------------------------------

void KComObject::KeepServer(IObjectServer* server) {
    if (server == server_) return;
    // The new reference is taken before the old one is given up, and the member is switched before
    // the old server's Release runs, so that call never sees a half-changed object.
    if (server) server->AddRef();
    IObjectServer* old = server_;
    server_ = server;
    if (old) old->Release();
}

HRESULT KComObject::SetObjStateIP(IObjectServer* server, const InitParameterList* list) {
    KeepServer(server);
    if (!server_) return E_POINTER_;
    if (oid_ != 0) {
        // The object is registered before its parameters are applied, so a failing list has to
        // take it out again. An object with id 0 is not registered at all.
        const HRESULT added = server_->AddObject(oid_, static_cast<IServedObject*>(this));
        if (Failed(added)) return added;
    }
    const HRESULT hr = ApplyInitParameters(list);
    if (Failed(hr) && oid_ != 0) server_->RemoveObject(oid_);
    return Failed(hr) ? hr : S_OK_;
}

HRESULT KComObject::ApplyInitParameters(const InitParameterList* list) {
    InitParameterReader reader(list);
    InitParameterRecord record;
    for (;;) {
        // Taken before Next is called, so that the log entry for a malformed list points to where
        // the reading began.
        const uint32_t position = reader.Position();
        const HRESULT next = reader.Next(&record);
        // This result from the reader is the normal end of the list, not an error.
        if (next == S_NOTHING_DONE) return S_OK_;
        if (Failed(next)) {
            if (server_)
                server_->ServerLog(kTraceSetObjParaFailed, kInitListMalformedFormat, Name(), oid_, position + 1,
                                   list->totalLength);
            return next;
        }
        // The call is virtual, so the rules of the derived class apply, such as the locks of
        // CCmObjectBase. The first failure ends the list, and values already written stay.
        const HRESULT hr = SetObjPara(record.pid, record.length, record.data, record.flags);
        if (Failed(hr)) {
            if (server_)
                server_->ServerLog(kTraceSetObjParaFailed, kSetObjParaFailedFormat, Name(), oid_,
                                   static_cast<uint32_t>(hr), record.pid, static_cast<int32_t>(record.length));
            return MarkInitParameterFailure(hr, record.index);
        }
    }
}

HRESULT KComObject::SetObjStatePS(const InitParameterList*) { return S_OK_; }
HRESULT KComObject::SetObjStateSO() { return S_OK_; }
HRESULT KComObject::SetObjStateOS() { return S_OK_; }
HRESULT KComObject::SetObjStateSP() { return S_OK_; }

HRESULT KComObject::SetObjStatePI() {
    HRESULT hr = S_OK_;
    if (oid_ != 0 && server_) hr = server_->RemoveObject(oid_);
    // Dropped only after RemoveObject, which needs the pointer.
    DropServer();
    return hr;
}

void KComObject::DropServer() {
    IObjectServer* server = server_;
    server_ = nullptr;
    if (server) server->Release();
}

// Called from WalkDown when its first decrement leaves holders; the state is still OP and the
// request is not yet recorded.
void KComObject::OnLeaveOp() {}
