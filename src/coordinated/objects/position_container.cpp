/*
 * Serves a list of positions both to Pex requests and to callers of the IPositionContainer face,
 * with one shared CPositionStore behind them. Parameters go into a plain block and take effect on
 * the list only when SetObjStatePS builds a new store from them. Each list operation first takes
 * its own handle through Store(), so a store swapped out meanwhile lives until that operation
 * ends. The handle lock covers just the copy or exchange of the handle. Without a store, counts
 * and row reads report an empty list, while access to an entry fails with kHrPositionEntry.
 */
#include "coordinated/objects/position_container.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/component/cm_class_patterns.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {
namespace position_container_detail {

// Retries of a row-table read that a concurrent change overtook.
constexpr int kRowTableAttempts = 8;

// The count block lies apart from the store, so the two are freed separately: DestroyObject ends
// the store, and DestroyBlock frees the block's memory only when kRtFreeBlock is set.
struct StoreOps {
    static void DestroyObject(RtRefCountBlock* block) {
        auto* b = static_cast<RtSeparateRefCountBlock*>(block);
        auto* store = static_cast<CPositionStore*>(b->object);
        // With the pointer cleared first, a second call finds nothing to destroy.
        b->object = nullptr;
        if (!store) return;
        store->~CPositionStore();
        MemFree(store);
    }
    static void DestroyBlock(RtRefCountBlock* block, uint32_t flags) {
        block->~RtRefCountBlock();
        if (flags & kRtFreeBlock) MemFree(block);
    }
    static void DeleteBlock(RtRefCountBlock* block) { DestroyBlock(block, kRtFreeBlock); }
    static constexpr RtRefCountOps kTable{&DestroyBlock, &DestroyObject, &DeleteBlock};
};

// The store and its handle; a failing table or block frees what was built
// and raises 0xE8910102.
RtSharedPtr<CPositionStore> MakeStore(const PositionStoreParams& params) {
    void* memory = MemAllocOrRaise(sizeof(CPositionStore));
    CPositionStore* store;
    try {
        store = ::new (memory) CPositionStore(params);
    } catch (...) {
        MemFree(memory);
        throw;
    }
    RtSeparateRefCountBlock* block = RtRefCountAllocate(store, &StoreOps::kTable);
    // From here on the store is fully built, so its destructor must run before its memory goes. In
    // the catch above the constructor had already cleaned up after itself and only the raw memory
    // was left.
    if (!block) {
        store->~CPositionStore();
        MemFree(store);
        RaiseAllocationFailed();
    }
    RtSharedPtr<CPositionStore> handle;
    handle.Reset(store, block);
    return handle;
}

// The rows of one store as the Pex row table reads them: all or nothing
// of one version of the list.
class StoreRows final : public IRowTableSource {
public:
    // Holds a plain reference, so the caller must keep its store handle for as long as this reader
    // is used.
    explicit StoreRows(const CPositionStore& store) : store_(store) {}
    void RowTableShape(uint32_t* m, uint32_t* rows, uint32_t* extra) override {
        *m = store_.PositionWidth();
        *extra = store_.DataSize();
        // Count and change number come from one lock hold and so belong together. ReadTableRow
        // answers kHrBusy once the list has changed after this point.
        store_.Snapshot(rows, &changes_);
    }
    HRESULT ReadTableRow(uint32_t row, uint8_t* out) override { return store_.GetRowUnchanged(row, changes_, out); }

private:
    const CPositionStore& store_;
    uint32_t changes_ = 0;
};

}  // namespace position_container_detail
}  // namespace

// Each parameter ID is bound to a byte offset in PositionStoreParams, which GetObjPara and
// SetObjPara apply to params_. A field moved or added there must stay in step with these
// registrations.
KyPositionContainer::KyPositionContainer() : CCmObjectBase(ClassIdFrom(kPositionContainerClass)), face_(*this) {
    InitializeSpinLock(handleLock_);
    CmOwnedTable fresh;
    RegisterParam4(*fresh.table, kPidPositionWord, offsetof(PositionStoreParams, word));
    RegisterParam4(*fresh.table, kPidPositionChartType, offsetof(PositionStoreParams, chartType));
    RegisterParam4(*fresh.table, kPidPositionDataSize, offsetof(PositionStoreParams, dataSize));
    RegisterParam4(*fresh.table, kPidPositionCapacity, offsetof(PositionStoreParams, capacity));
    SwapParameterTable(fresh.table);
}

// Drops only this object's use of the store; a handle given out by GetStore keeps the store alive
// beyond the container.
KyPositionContainer::~KyPositionContainer() {
    store_.Reset();
    DeleteSpinLock(handleLock_);
}

// The copy is made under the lock, so the caller's use is counted before SetObjStatePS can move
// the member away.
RtSharedPtr<CPositionStore> KyPositionContainer::Store() const {
    RtSpinLockGuard guard(handleLock_);
    return store_;
}

HRESULT KyPositionContainer::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidPositionContainer) {
        // The face has no count of its own: its AddRef and Release go to this object, so the
        // reference taken here is the one the caller gives back through the face.
        AddRef();
        *out = static_cast<IPositionContainer*>(&face_);
        return S_OK_;
    }
    return CCmObjectBase::QueryClassInterface(iid, out);
}

HRESULT KyPositionContainer::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (!length) return E_POINTER_;
    return ReadParamById(ParameterTable(), &params_, pid, *length, data);
}

HRESULT KyPositionContainer::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    return WriteParamById(ParameterTable(), &params_, pid, length, data);
}

HRESULT KyPositionContainer::SetObjStatePS(const InitParameterList*) {
    // The copy makes the size check and the allocation work on the same four values.
    const PositionStoreParams params = params_;
    if (PositionStoreBytes(params) > kPositionStoreMaxBytes) return kHrWrongSize;
    // Built before the lock is taken, so allocating and clearing do not hold up Store(), and a
    // raise here leaves the old store in place. Entries are not carried over.
    RtSharedPtr<CPositionStore> fresh = position_container_detail::MakeStore(params);
    // The old store goes at the end of the step, outside the lock, unless a
    // holder keeps it.
    RtSharedPtr<CPositionStore> old;
    {
        RtSpinLockGuard guard(handleLock_);
        old = std::move(store_);
        store_ = std::move(fresh);
    }
    return S_OK_;
}

HRESULT KyPositionContainer::PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header,
                                             uint32_t group, uint32_t readLength, uint32_t writeLength,
                                             const void* writeData, uint32_t context) {
    const bool own = group == kPexGroupPositionCount || group == kPexGroupPositionRows ||
                     group == kPexGroupPositionAppend || group == kPexGroupPositionRemove;
    // Foreign groups go to the base class before the null checks below, which apply to the four
    // own groups only.
    if (!own) return CCmObjectBase::PexReadWriteInd(answer, header, group, readLength, writeLength, writeData, context);
    if (!answer || !header) return E_POINTER_;
    const bool reads = group == kPexGroupPositionCount || group == kPexGroupPositionRows;
    // Each own group has one direction: count and rows are read, append and remove are written.
    if (header->command != (reads ? kPexCommandRead : kPexCommandWrite)) return kHrBusy;

    // One handle serves the whole request, so the length check and the change see the same store
    // even if a new one is installed in between.
    const RtSharedPtr<CPositionStore> store = Store();
    switch (group) {
        case kPexGroupPositionCount: {
            const uint32_t count = store ? store->Count() : 0;
            return Answer(answer, header, S_OK_, sizeof count, &count);
        }
        case kPexGroupPositionRows: {
            if (!store) return Answer(answer, header, S_OK_, 0, nullptr);
            // Each attempt builds a new StoreRows and with it takes a fresh count and change
            // number. Only kHrBusy leads to another attempt; success and other errors end the loop
            // at once.
            for (int attempt = 0; attempt < position_container_detail::kRowTableAttempts; ++attempt) {
                position_container_detail::StoreRows rows(*store);
                const HRESULT hr = PexReadRowTable(answer, header, rows);
                if (hr != kHrBusy) return hr;
            }
            return kHrBusy;
        }
        case kPexGroupPositionAppend: {
            // Without a store the expected length comes from the current parameters, so a wrong
            // length is reported ahead of the missing store.
            const uint32_t width = store ? store->PositionWidth() : PositionWidthOfChartType(params_.chartType);
            const uint32_t size = store ? store->DataSize() : params_.dataSize;
            if (uint64_t{writeLength} != PositionRowBytes(width, size)) return kHrWrongSize;
            if (!writeData) return E_POINTER_;
            if (!store) return kHrPositionEntry;
            const HRESULT hr = store->AppendRow(static_cast<const uint8_t*>(writeData));
            if (Failed(hr)) return hr;
            return Answer(answer, header, S_OK_, 0, nullptr);
        }
        // Only kPexGroupPositionRemove arrives here, since foreign groups left above; its payload
        // is a single 32-bit index.
        default: {
            if (writeLength != sizeof(uint32_t)) return kHrWrongSize;
            if (!writeData) return E_POINTER_;
            uint32_t index;
            // Copying the bytes puts no alignment demand on the request data.
            std::memcpy(&index, writeData, sizeof index);
            if (!store) return kHrPositionEntry;
            const HRESULT hr = store->RemoveEntry(index);
            if (Failed(hr)) return hr;
            return Answer(answer, header, S_OK_, 0, nullptr);
        }
    }
}

// ---- IPositionContainer -------------------------------------------------------

uint32_t PositionContainerFace::AddRef() { return owner_.AddRef(); }
uint32_t PositionContainerFace::Release() { return owner_.Release(); }
HRESULT PositionContainerFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }

// Succeeds even when there is no store, so the caller must test the handle it receives.
HRESULT PositionContainerFace::GetStore(RtSharedPtr<CPositionStore>* out) {
    if (!out) return E_POINTER_;
    *out = owner_.Store();
    return S_OK_;
}

// An existing store answers with the width it was built with; a chart type written since then
// shows only after the next SetObjStatePS. GetDataSize follows the same rule.
HRESULT PositionContainerFace::GetPositionWidth(uint32_t* width) {
    if (!width) return E_POINTER_;
    const RtSharedPtr<CPositionStore> store = owner_.Store();
    *width = store ? store->PositionWidth() : PositionWidthOfChartType(owner_.params_.chartType);
    return S_OK_;
}

HRESULT PositionContainerFace::GetDataSize(uint32_t* size) {
    if (!size) return E_POINTER_;
    const RtSharedPtr<CPositionStore> store = owner_.Store();
    *size = store ? store->DataSize() : owner_.params_.dataSize;
    return S_OK_;
}

HRESULT PositionContainerFace::GetCount(uint32_t* count) {
    if (!count) return E_POINTER_;
    const RtSharedPtr<CPositionStore> store = owner_.Store();
    *count = store ? store->Count() : 0;
    return S_OK_;
}

HRESULT PositionContainerFace::GetEntry(uint32_t index, double* first, double* second, void* data) {
    const RtSharedPtr<CPositionStore> store = owner_.Store();
    if (!store) return kHrPositionEntry;
    return store->GetEntry(index, first, second, data);
}

HRESULT PositionContainerFace::AppendEntry(const double* first, const double* second, const void* data) {
    const RtSharedPtr<CPositionStore> store = owner_.Store();
    if (!store) return kHrPositionEntry;
    return store->AppendEntry(first, second, data);
}

HRESULT PositionContainerFace::RemoveEntry(uint32_t index) {
    const RtSharedPtr<CPositionStore> store = owner_.Store();
    if (!store) return kHrPositionEntry;
    return store->RemoveEntry(index);
}

IComponentBase* CreatePositionContainer() { return CreateCmObject<KyPositionContainer>(); }
