// The server state image: the pool counters (A), the dynamic entries bound
// to symbols and the free handles (B), the watch clients with their watches
// (C); sized, saved, verified, restored and described field by field. An
// image is outside input: a restore parses it whole first (counts bounded
// by the bytes, offsets checked against the table, every handle once,
// watch sizes within the notification bounds) and changes nothing when any
// of it is short or malformed.
#include <cstring>

#include "pex/json/json_text.h"
#include "pex/support/pex_vectors.h"
#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

// Walks the server's live state in one fixed order, pool counters, then bound and free dynamic
// entries, then one watch client list after another, while a mode decides whether each field is
// measured, copied out, compared, copied in or written as JSON. The CPexWatchServerR0 methods
// build a PexStateImage for a pass, run its sections and then read size, or used and result. The
// image has no tags, so position alone identifies a field and the modes must visit the same fields
// in the same order. Pointers to symbols and types travel as offsets, entries as handles.
// Restoring makes two passes over the same bytes, kCheck before kRestore.
enum Mode { kSize, kSave, kRestore, kVerify, kDescribe, kCheck };
constexpr uint32_t kShort = 0x98110705u;
constexpr uint32_t kDiffers = 0x98110706u;
constexpr uint32_t kNoMemory = 0x9811070Au;
// Zero is a real offset, that of the first symbol or type, so a null pointer needs a value outside
// the tables.
constexpr uint64_t kNull = ~uint64_t(0);
// Least notification buffer size an image may give. ReadClients subtracts it before building a
// client, so a smaller size would wrap to a huge unsigned value.
constexpr uint64_t kNoteExtra = 25;
constexpr uint64_t kMaxNoteBuffer = 16u << 20;
constexpr uint32_t kMaxCompare = 1u << 20;
constexpr uint32_t kMaxWatchesPerClient = 10000;
// Bytes per record, used to refuse a count before looping on it. ReadSectionB takes seven 4-byte
// fields and two 8-byte offsets per entry, 28 + 16 = 44; a client head is 8 + 4 + 8 + 8 + 4 = 32;
// a watch without compare data is 97. A field added to a record must be added here too.
constexpr uint32_t kEntryRecord = 44, kClientRecord = 32, kWatchRecord = 97;

// Tree walk callback: context is the vector, which grows by one slot holding e. Gathering the
// entries first gives SectionB the count that has to precede the records.
void Collect(void* context, PexDynSymbolArrayEntry* e) {
    static_cast<PexPointerVector*>(context)->Resize(static_cast<PexPointerVector*>(context)->Count() + 1, e);
}

}  // namespace

// One object serves one pass in one mode. The first failure stays in result and turns later Field
// calls into no-ops, so sections can be run one after another and result read at the end.
// EntryFields and ReadSectionB spell out the entry fields separately; a change to one needs the
// same change in the other.
class PexStateImage {
public:
    // The callers test pSymData first, because the sections use b_ without a check. In kSize
    // remaining and cursor play no part and may be zero and null.
    PexStateImage(CPexWatchServerR0& s, Mode mode, uint32_t remaining, uint8_t* cursor, PexJsonWriter* w,
                  int64_t base)
        : s_(s), b_(s.pSymData), mode_(mode), remaining_(remaining), at_(cursor), w_(w), base_(base) {}

    uint32_t result = 0;
    // Counted in kSize alone, in 64 bits so that a large state does not wrap before the caller
    // clamps it.
    uint64_t size = 0;
    // Bytes handled so far. It never exceeds remaining_, which every remaining_ - used below
    // relies on.
    uint32_t used = 0;

    // live is the source when saving, verifying or describing, and the destination in both
    // kRestore and kCheck. Since kCheck writes to it as well, the reading paths pass locals, which
    // keeps the first pass from touching the server.
    bool Field(const char* name, void* live, uint32_t width) {
        if (result) return false;
        if (mode_ == kSize) {
            size += width;
            return true;
        }
        // Comparing with what is left avoids the overflow that used + width could have. With 10
        // bytes left, a width of 8 passes and leaves 2; a following width of 4 fails and used
        // stays put.
        if (remaining_ - used < width) return Fail(kShort);
        uint8_t* p = at_ + used;
        switch (mode_) {
        case kSave: std::memcpy(p, live, width); break;
        case kVerify:
            if (std::memcmp(p, live, width)) return Fail(kDiffers);
            break;
        case kRestore:
        case kCheck: std::memcpy(live, p, width); break;
        // The value shown comes from live memory, not from the image; the image bytes are only
        // counted, so that the offsets match.
        case kDescribe: Describe(name, live, width); break;
        default: break;
        }
        used += width;
        return true;
    }
    bool U32(const char* name, uint32_t& v) { return Field(name, &v, 4); }
    bool U64(const char* name, uint64_t& v) { return Field(name, &v, 8); }
    bool Fail(uint32_t r) {
        result = r;
        return false;
    }
    uint64_t Offset() const { return uint64_t(base_) + used; }

    void SectionA() {
        // Locals stand between the image and the server: kCheck may overwrite them freely, and
        // kRestore copies them back once both fields have been read.
        uint32_t pools = b_->nDynSymbolPools, usedEntries = static_cast<uint32_t>(b_->nUsedDynSymbol);
        U32("pSymData-> nDynSymbolPools", pools);
        U32("pSymData-> nUsedDynSymbol", usedEntries);
        if (mode_ == kRestore && !result) {
            b_->nDynSymbolPools = pools;
            b_->nUsedDynSymbol = static_cast<int32_t>(usedEntries);
        }
    }

    // Layout: the number of bound entries, their records, the number of free handles, the handles.
    // Verifying compares by position, so the same entries met in another order count as a
    // difference.
    void SectionB() {
        if (mode_ == kRestore || mode_ == kCheck) return ReadSectionB();
        PexPointerVector bound;
        for (uint32_t j = 0; j < b_->nSymbolArray; ++j) DynTreeWalk(b_->pSymbolArray[j].dynRoot, &bound, Collect);
        uint32_t n = bound.Count();
        U32("*pCnt", n);
        if (w_ && mode_ == kDescribe) OpenList("Elements", "pSymData->nSymbolArray");
        for (uint32_t i = 0; i < bound.Count() && !result; ++i) {
            auto* q = static_cast<PexDynSymbolArrayEntry*>(bound[i]);
            if (w_ && mode_ == kDescribe) OpenRecord();
            EntryFields(*q);
            if (w_ && mode_ == kDescribe) CloseRecord();
        }
        if (w_ && mode_ == kDescribe) CloseList(true);
        uint32_t f = ListCount(b_->listFreeDynSymbol);
        U32("*pCnt", f);
        if (w_ && mode_ == kDescribe) OpenList("Elements", "pSymData->listFreeDynSymbol");
        for (PexListHead* p = b_->listFreeDynSymbol.next; p != &b_->listFreeDynSymbol && !result; p = p->next) {
            // A free entry is stored by its handle alone, 4 bytes; the sequence of handles is what
            // ReadSectionB rebuilds the list order from.
            uint32_t h = EntryOfNode(p)->handle;
            U32("((PexDynSymbolArrayEntry*)p)->handle", h);
        }
        if (w_ && mode_ == kDescribe) CloseList(true);
    }

    // element selects one client list. Without a list the count is 0 and its four bytes are still
    // accounted for, so the image has a count for each list visited.
    void SectionC(uint32_t element) {
        CPexWatchClientList* list = s_.m_pparrWatchClients ? s_.m_pparrWatchClients[element] : nullptr;
        uint32_t n = list ? static_cast<uint32_t>(list->pClients.Count()) : 0;
        if (!U32("arraySize", n)) return;
        // In the reading modes U32 has just replaced n with the image's count, which ReadClients
        // has yet to check.
        if (mode_ == kRestore || mode_ == kCheck) return ReadClients(list, n);
        if (w_ && mode_ == kDescribe) OpenNamed("pClients", static_cast<int>(n));
        for (uint32_t i = 0; i < n && !result; ++i) {
            auto* c = static_cast<CPexWatchClient*>(list->pClients.Get(static_cast<int32_t>(i)));
            if (!c) continue;
            if (w_ && mode_ == kDescribe) OpenRecord();
            U64Field("m_nuxClientAddr", &c->m_nuxClientAddr);
            uint32_t index = static_cast<uint32_t>(c->m_nIndexToSend);
            U32("m_nIndexToSend", index);
            U64("m_cbWatchSize", c->m_cbWatchSize);
            U64("m_cbNoteBufSize", c->m_cbNoteBufSize);
            uint32_t watches = static_cast<uint32_t>(c->m_pWatches.Count());
            U32("arraySize", watches);
            if (w_ && mode_ == kDescribe) OpenNamed("m_pWatches", static_cast<int>(watches));
            for (uint32_t k = 0; k < watches && !result; ++k) {
                auto* wt = static_cast<PexWatch*>(c->m_pWatches.Get(static_cast<int32_t>(k)));
                // An empty slot is written as a default watch, so the number of records agrees
                // with the count stored before them.
                PexWatch empty;
                if (w_ && mode_ == kDescribe) OpenRecord();
                WatchFields(wt ? *wt : empty, nullptr);
                if (w_ && mode_ == kDescribe) CloseRecord();
            }
            if (w_ && mode_ == kDescribe) CloseList(false);
            if (w_ && mode_ == kDescribe) CloseRecord();
        }
        if (w_ && mode_ == kDescribe) CloseList(false);
    }

    // The watch fields; `compare` receives the compare data read (restore).
    void WatchFields(PexWatch& w, uint8_t** compare) {
        U32("m_hNotification", w.m_hNotification);
        U32("m_pexTransMode", w.m_pexTransMode);
        U32("m_nPexDataType", w.m_nPexDataType);
        U32("m_cbLength", w.m_cbLength);
        U32("m_nInvokeId", w.m_nInvokeId);
        U32("m_nCycleTime", w.m_nCycleTime);
        U32("m_nCountDelayCycles", w.m_nCountDelayCycles);
        U32("m_nDelayFactor", w.m_nDelayFactor);
        U64("m_nLastTime", w.m_nLastTime);
        U32("m_nMaxDelay", w.m_nMaxDelay);
        U64("m_nStartTime", w.m_nStartTime);
        U32("m_nIndexGroup", w.m_nIndexGroup);
        U32("m_nIndexOffset", w.m_nIndexOffset);
        // Tells a reader whether bytes follow. A 4-byte watch with compare data stores 4 and then
        // 4 bytes; without it, it stores 0 and nothing more, although m_cbLength is still 4.
        uint32_t cmp = w.m_pCmpData ? w.m_cbLength : 0;
        if (!U32("_m_cbLength", cmp)) return;
        if (mode_ == kRestore || mode_ == kCheck) {
            // Compare data is the watch's length or none; sampling trusts it.
            if (cmp > kMaxCompare || (cmp && cmp != w.m_cbLength)) return void(Fail(kDiffers));
            if (cmp > remaining_ - used) return void(Fail(kShort));
            // The check pass only steps over the bytes. On restore the new buffer is handed out
            // through compare and belongs to the caller, even if a later field fails.
            if (mode_ == kRestore && cmp) {
                *compare = static_cast<uint8_t*>(MemAllocRaw(cmp));
                if (!*compare) return void(Fail(kNoMemory));
                std::memcpy(*compare, at_ + used, cmp);
            }
            used += cmp;
        } else if (mode_ == kSize) {
            size += cmp;
        } else if (mode_ == kDescribe) {
            // This branch writes its own JSON instead of going through Field, so it has to test
            // the room itself.
            if (remaining_ - used < cmp) return void(Fail(kShort));
            if (w_) {
                w_->StartObject();
                Key("name", "*m_pCmpData");
                w_->Key("size");
                w_->Uint(cmp);
                w_->Key("offset");
                w_->Uint64(Offset());
                w_->Key("Value");
                // Lengths of 1, 2, 4 and 8 are shown as signed numbers, so a single byte 0xFF
                // appears as -1. Other lengths, 0 among them, appear as a question mark.
                int64_t v = 0;
                if (cmp == 1) v = static_cast<int8_t>(w.m_pCmpData[0]);
                else if (cmp == 2) v = static_cast<int16_t>(LoadU16(w.m_pCmpData));
                else if (cmp == 4) v = static_cast<int32_t>(LoadU32(w.m_pCmpData));
                else if (cmp == 8) std::memcpy(&v, w.m_pCmpData, 8);
                if (cmp == 1 || cmp == 2 || cmp == 4 || cmp == 8) w_->Int64(v);
                else w_->String("?");
                w_->EndObject();
            }
            used += cmp;
        } else if (cmp && !Field("*m_pCmpData", w.m_pCmpData, cmp)) {
            return;
        }
        Field("m_bDirty", &w.m_bDirty, 1);
        Field("m_nCmpMax", w.m_nCmpMax, 8);
        Field("m_nCmpMin", w.m_nCmpMin, 8);
        U32("m_ovFactor", w.m_ovFactor);
        U32("m_ovOffset", w.m_ovOffset);
        uint32_t start = static_cast<uint32_t>(w.m_ovStartBit);
        U32("m_ovStartBit", start);
        // After a read this carries the value into the watch; in the other modes it puts back what
        // was there.
        w.m_ovStartBit = static_cast<int32_t>(start);
        U32("m_hDynEntry", w.m_hDynEntry);
    }

private:
    void U64Field(const char* name, void* p) { Field(name, p, 8); }
    void Key(const char* k, const char* v) {
        w_->Key(k);
        w_->String(v);
    }
    // Without a writer nothing is printed and only the position moves on. The widths that arrive
    // here are 1, 4 and 8. Values are printed as signed, so a null pointer stored as kNull appears
    // as -1.
    void Describe(const char* name, const void* live, uint32_t width) {
        if (!w_) return;
        w_->StartObject();
        Key("name", name);
        w_->Key("size");
        w_->Uint(width);
        w_->Key("offset");
        w_->Uint64(Offset());
        w_->Key("Value");
        if (width == 1) {
            w_->Int(*static_cast<const int8_t*>(live));
        } else if (width == 4) {
            int32_t v;
            std::memcpy(&v, live, 4);
            w_->Int(v);
        } else {
            int64_t v;
            std::memcpy(&v, live, 8);
            w_->Int64(v);
        }
        w_->EndObject();
    }
    // Must run before the first field of the record, since Offset is taken here, and needs a
    // matching CloseRecord.
    void OpenRecord() {
        w_->StartObject();
        w_->Key("Offset");
        w_->Uint64(Offset());
        w_->Key("Values");
        w_->StartArray();
    }
    void CloseRecord() {
        w_->EndArray();
        w_->EndObject();
    }
    void OpenNamed(const char* name, int length) {
        w_->StartObject();
        Key("Name", name);
        w_->Key("Length");
        w_->Int(length);
        w_->Key("elements");
        w_->StartArray();
    }
    // Wraps the named list in one more object under key and gives -1 as its length.
    void OpenList(const char* key, const char* name) {
        w_->StartObject();
        w_->Key(key);
        OpenNamed(name, -1);
    }
    // Pass true for a list begun with OpenList and false for one begun with OpenNamed; otherwise
    // the objects no longer balance.
    void CloseList(bool wrapped) {
        w_->EndArray();
        w_->EndObject();
        if (wrapped) w_->EndObject();
    }

    // Byte distance from the start of the symbol array, which stays meaningful when the array lies
    // at another address. The third entry gives 2 * sizeof(PexSymbolIndexEntry).
    uint64_t SymOffset(const void* p) const {
        return p ? uint64_t(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(b_->pSymbolArray))
                 : kNull;
    }
    uint64_t TypeOffset(const void* p) const {
        return p ? uint64_t(static_cast<const uint8_t*>(p) - b_->pSymTables->dataTypes) : kNull;
    }

    void EntryFields(PexDynSymbolArrayEntry& q) {
        U32("q->handle", q.handle);
        U32("q->refCnt", q.refCnt);
        U32("q->iGroup", q.iGroup);
        U32("q->iOffs", q.iOffs);
        U32("q->pidOffs", q.pidOffs);
        U32("q->size", q.size);
        U32("q->symNameLength", q.symNameLength);
        uint64_t sym = SymOffset(q.pSym), type = TypeOffset(q.pDType);
        U64("q->pSym", sym);
        U64("q->pDType", type);
        if (PexDynSymbolArrayEntry* d = q.pDeRef) {
            uint64_t deref = uint64_t(reinterpret_cast<uint8_t*>(d) - reinterpret_cast<uint8_t*>(b_->poolBase[0]));
            uint64_t owner = reinterpret_cast<uintptr_t>(d->pSym);
            U64("q->pDeRef", deref);
            U32("q->pDeRef->iGroup", d->iGroup);
            U32("q->pDeRef->size", d->size);
            U64("q->pDeRef->pSym", owner);
        }
    }

    // Finds the entry for a handle through the pool tables, using only the bits below
    // kPexDynamicHandleBit. The index runs on across the pools: with counts of 100 and 200, index
    // 150 is slot 50 of the second pool. Returns null past the last pool or where a pool has no
    // table.
    PexDynSymbolArrayEntry* LiveEntry(uint32_t handle) {
        uint32_t index = handle & (kPexDynamicHandleBit - 1);
        for (uint32_t p = 0; p < kPexDynPools; ++p) {
            if (index < b_->poolCount[p]) return b_->poolTable[p] ? b_->poolTable[p][index] : nullptr;
            index -= b_->poolCount[p];
        }
        return nullptr;
    }
    // A data-type entry or sub-item that starts at this offset.
    bool IsTypeStart(const uint8_t* at, const uint8_t* t, uint32_t depth) const {
        if (t == at) return true;
        // A target outside this entry cannot start one of its sub-items, so the search descends
        // only where the entry spans it. The depth limit ends the recursion on deeply nested data.
        if (depth > kPexTypeDepthLimit || at < t || at >= t + dt::Length(t)) return false;
        const uint8_t* item = dt::FirstSubItem(t);
        for (uint16_t i = 0; i < dt::SubItems(t); ++i, item += dt::Length(item))
            if (IsTypeStart(at, item, depth + 1)) return true;
        return false;
    }
    bool ValidType(uint64_t offset) const {
        if (offset == kNull) return true;
        // The range is tested before the offset becomes a pointer. Being in range is not enough:
        // an offset into the middle of an entry would have arbitrary bytes read as a type.
        if (offset >= b_->pSymTables->m_nDataTSize) return false;
        const uint8_t* at = b_->pSymTables->dataTypes + offset;
        for (uint32_t i = 0; i < b_->nDataTypes; ++i)
            if (IsTypeStart(at, b_->pDataTypeIndex[i].type, 0)) return true;
        return false;
    }

    void ReadSectionB() {
        uint32_t n = 0;
        if (!U32("*pCnt", n)) return;
        // Widened to 64 bits because the product can wrap: 100,000,000 * 44 is 4,400,000,000,
        // which in 32 bits would pass as 105,032,704.
        if (uint64_t(n) * kEntryRecord > remaining_ - used) return void(Fail(kShort));
        // Masked handles from both lists, filled during kCheck. Sharing it means an entry cannot
        // be bound twice, free twice, or bound and free at once, which would link one node into
        // two places.
        PexU32Vector seen;
        // The trees are rebuilt from nothing, so the old roots must go before the first insert.
        if (mode_ == kRestore)
            for (uint32_t j = 0; j < b_->nSymbolArray; ++j) b_->pSymbolArray[j].dynRoot = nullptr;
        for (uint32_t i = 0; i < n && !result; ++i) {
            PexDynSymbolArrayEntry r{};
            uint64_t sym = 0, type = 0;
            U32("", r.handle);
            U32("", r.refCnt);
            U32("", r.iGroup);
            U32("", r.iOffs);
            U32("", r.pidOffs);
            U32("", r.size);
            U32("", r.symNameLength);
            U64("", sym);
            U64("", type);
            if (result) return;
            PexDynSymbolArrayEntry* e = LiveEntry(r.handle);
            // A handle without an entry in the present pools is passed over. Its record has
            // already been read in full, so the next one still starts in the right place.
            if (!e) continue;
            const uint64_t symbols = uint64_t(b_->nSymbolArray) * sizeof(PexSymbolIndexEntry);
            // A bound entry needs a symbol, so kNull is refused for sym though ValidType accepts
            // it for type. An offset that is no multiple of the entry size would make owner point
            // between two symbols.
            if (sym == kNull || sym >= symbols || sym % sizeof(PexSymbolIndexEntry) || !ValidType(type))
                return void(Fail(kDiffers));
            if (mode_ == kCheck) {
                for (uint32_t k = 0; k < seen.Count(); ++k)
                    if (seen[k] == (r.handle & (kPexDynamicHandleBit - 1))) return void(Fail(kDiffers));
                seen.Append(r.handle & (kPexDynamicHandleBit - 1));
                continue;
            }
            auto* owner = reinterpret_cast<PexSymbolIndexEntry*>(reinterpret_cast<uint8_t*>(b_->pSymbolArray) + sym);
            e->refCnt = r.refCnt;
            e->iGroup = r.iGroup;
            e->iOffs = r.iOffs;
            e->size = r.size;
            e->symNameLength = r.symNameLength;
            e->pSym = owner;
            e->pDType = type == kNull ? nullptr : b_->pSymTables->dataTypes + type;
            e->valueAddress = nullptr;
            e->pDeRef = nullptr;
            e->held = nullptr;
            e->method = nullptr;
            e->flags = 0;
            // Links and height still describe the old tree and are cleared before the entry goes
            // into the tree of its new owner.
            e->links[0] = e->links[1] = nullptr;
            e->height = 0;
            DynTreeInsert(owner->dynRoot, e);
        }
        uint32_t f = 0;
        if (!U32("*pCnt", f)) return;
        if (uint64_t(f) * 4 > remaining_ - used) return void(Fail(kShort));
        // Emptied only after the count has been accepted; appending then restores the saved order.
        if (mode_ == kRestore) b_->listFreeDynSymbol.Reset();
        for (uint32_t i = 0; i < f && !result; ++i) {
            uint32_t h = 0;
            U32("", h);
            PexDynSymbolArrayEntry* e = LiveEntry(h);
            if (!e) continue;
            if (mode_ == kCheck) {
                for (uint32_t k = 0; k < seen.Count(); ++k)
                    if (seen[k] == (h & (kPexDynamicHandleBit - 1))) return void(Fail(kDiffers));
                seen.Append(h & (kPexDynamicHandleBit - 1));
            } else {
                ListAppend(b_->listFreeDynSymbol, e);
            }
        }
    }

    // Replaces the clients of one list with those in the image. In kCheck it reads and tests the
    // same bytes but never touches list.
    void ReadClients(CPexWatchClientList* list, uint32_t n) {
        if (uint64_t(n) * kClientRecord > remaining_ - used) return void(Fail(kShort));
        if (mode_ == kRestore) {
            for (int32_t i = 0; i < list->pClients.Count(); ++i) {
                auto* c = static_cast<CPexWatchClient*>(list->pClients.Get(i));
                // The slot is cleared before the client is destroyed, so the list does not hold a
                // dangling pointer meanwhile.
                list->pClients.Set(i, nullptr);
                MemDelete(c);
            }
            if (!list->pClients.Resize(static_cast<int32_t>(n), -1)) return void(Fail(kNoMemory));
        }
        for (uint32_t i = 0; i < n && !result; ++i) {
            NuxAddress addr{};
            uint32_t index = 0, watches = 0;
            uint64_t watchSize = 0, noteSize = 0;
            Field("", &addr, 8);
            U32("", index);
            U64("", watchSize);
            U64("", noteSize);
            U32("", watches);
            if (result) return;
            // The lower bound keeps noteSize - kNoteExtra from wrapping, and the upper ones limit
            // what an image can make the server allocate. A noteSize of 25 is accepted and gives
            // the client 0.
            if (noteSize < kNoteExtra || noteSize > kMaxNoteBuffer || watchSize > noteSize ||
                watches > kMaxWatchesPerClient)
                return void(Fail(kDiffers));
            if (uint64_t(watches) * kWatchRecord > remaining_ - used) return void(Fail(kShort));
            CPexWatchClient* c = nullptr;
            if (mode_ == kRestore) {
                void* memory = MemAlloc(sizeof(CPexWatchClient));
                if (!memory) return void(Fail(kNoMemory));
                c = ::new (memory) CPexWatchClient(&s_, addr, noteSize - kNoteExtra, s_.m_nSourceSelector);
                // The list takes the client before its buffer is tested, so a client whose buffer
                // failed to allocate still has an owner.
                list->pClients.Set(static_cast<int32_t>(i), c);
                if (!c->notificationBuffer) return void(Fail(kNoMemory));
                c->m_nIndexToSend = static_cast<int32_t>(index);
                c->m_cbWatchSize = watchSize;
            }
            for (uint32_t k = 0; k < watches && !result; ++k) {
                PexWatch w;
                uint8_t* compare = nullptr;
                WatchFields(w, &compare);
                // One watch may not be longer than the client's stated total for its watches.
                if (!result && (w.m_cbLength > kMaxCompare || w.m_cbLength > watchSize)) Fail(kDiffers);
                // No watch owns the compare buffer yet, so an error at this point has to release
                // it here.
                if (result) {
                    if (compare) MemFreeRaw(compare);
                    return;
                }
                // The check pass ends here for each watch; what follows changes the server.
                if (mode_ != kRestore) continue;
                // The image does not hold the next handle: new watches must not
                // take one of the restored ones.
                if (!w.IsFree() && w.m_hNotification >= s_.m_nNextNotificationHandle)
                    s_.m_nNextNotificationHandle = w.m_hNotification + 1;
                w.m_pCmpData = compare;
                w.server = &s_;
                w.client = c;
                w.ovBuffer = nullptr;
                // The watch refers to this server and this client, not to anything from the image.
                // If AddWatch refuses it, the compare buffer is released here and the pass ends.
                if (c->AddWatch(w) != 0) {
                    if (compare) MemFreeRaw(compare);
                    return void(Fail(kNoMemory));
                }
            }
        }
    }

    CPexWatchServerR0& s_;
    PexSymbolData* b_;
    Mode mode_;
    uint32_t remaining_;
    uint8_t* at_;
    PexJsonWriter* w_;
    int64_t base_;
};

// Adds to *size instead of setting it, so the caller must initialise it and can sum several parts.
// Selector 0 takes all sections, 2 the counters, 3 the entries, 4 the clients; any other value
// leaves *size as it was and still returns 0.
uint32_t CPexWatchServerR0::GetServerStateSize(uint32_t* size, uint32_t selector) {
    if (!size || !pSymData) return 0;
    if (selector != 0 && (selector < 2 || selector > 4)) return 0;
    PexStateImage image(*this, kSize, 0, nullptr, nullptr, 0);
    if (selector == 0 || selector == 2) image.SectionA();
    if (selector == 0 || selector == 3) image.SectionB();
    if (selector == 0 || selector == 4)
        for (uint32_t i = 0; i < m_nWatchClientLists; ++i) image.SectionC(i);
    // Clamped instead of wrapped: 0xFFFFFFF0 plus 32 bytes gives 0xFFFFFFFF, where 32-bit addition
    // would give 16.
    const uint64_t total = uint64_t(*size) + image.size;
    *size = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
    return 0;
}

// Takes the same selectors as GetServerStateSize. On failure cursor and remaining still move past
// the fields that were completed, so a caller wanting to retry must keep its own copy of the
// start.
uint32_t CPexWatchServerR0::SaveServerState(uint32_t* remaining, uint8_t** cursor, uint32_t selector) {
    if (!pSymData) return 0;
    if (selector != 0 && (selector < 2 || selector > 4)) return 0;
    if (!remaining || !cursor || !*cursor) return kShort;
    PexStateImage image(*this, kSave, *remaining, *cursor, nullptr, 0);
    if (selector == 0 || selector == 2) image.SectionA();
    if (selector == 0 || selector == 3) image.SectionB();
    if (selector == 0 || selector == 4)
        for (uint32_t i = 0; i < m_nWatchClientLists && !image.result; ++i) image.SectionC(i);
    *remaining -= image.used;
    *cursor += image.used;
    return image.result;
}

// Needs an image at cursor only for its length, since the values come from the live state. base is
// added to the reported offsets, for an image that starts inside a larger block. A null writer
// makes this a plain skip over the image.
uint32_t CPexWatchServerR0::DescribeServerState(uint32_t* remaining, int32_t base, uint8_t** cursor,
                                                PexJsonWriter* writer) {
    if (!pSymData) return 0;
    if (!remaining || !cursor || !*cursor) return kShort;
    PexStateImage image(*this, kDescribe, *remaining, *cursor, writer, base);
    image.SectionA();
    image.SectionB();
    if (writer) {
        writer->StartObject();
        writer->Key("Name");
        writer->String("m_pparrWatchClients");
        writer->Key("Length");
        writer->Int(static_cast<int>(m_nWatchClientLists));
        writer->Key("elements");
        writer->StartArray();
    }
    for (uint32_t i = 0; i < m_nWatchClientLists && !image.result; ++i) image.SectionC(i);
    if (writer && !image.result) {
        writer->EndArray();
        writer->EndObject();
    }
    *remaining -= image.used;
    *cursor += image.used;
    return image.result;
}

// Stops at the first field that differs, with cursor left at the start of that field. The
// const_cast only suits the shared constructor; kVerify reads through the pointer and does not
// write.
uint32_t CPexWatchServerR0::VerifyServerState(uint32_t* remaining, const uint8_t** cursor) {
    if (!pSymData) return 0;
    if (!remaining || !cursor || !*cursor) return kShort;
    PexStateImage image(*this, kVerify, *remaining, const_cast<uint8_t*>(*cursor), nullptr, 0);
    image.SectionA();
    image.SectionB();
    for (uint32_t i = 0; i < m_nWatchClientLists && !image.result; ++i) image.SectionC(i);
    *remaining -= image.used;
    *cursor += image.used;
    return image.result;
}

uint32_t CPexWatchServerR0::RestoreServerState(uint32_t* remaining, const uint8_t** cursor) {
    if (!pSymData) return 0;
    if (!remaining || !cursor || !*cursor) return kShort;
    // Both passes start from the same cursor, which moves only after the second succeeds.
    // Malformed input ends in kCheck with the server unchanged; an allocation that fails during
    // kRestore returns an error after live state has been replaced.
    for (Mode mode : {kCheck, kRestore}) {
        PexStateImage image(*this, mode, *remaining, const_cast<uint8_t*>(*cursor), nullptr, 0);
        image.SectionA();
        image.SectionB();
        for (uint32_t i = 0; i < m_nWatchClientLists && !image.result; ++i) image.SectionC(i);
        if (image.result) return image.result;
        if (mode == kRestore) {
            *remaining -= image.used;
            *cursor += image.used;
        }
    }
    return 0;
}
