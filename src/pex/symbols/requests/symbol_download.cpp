// The symbol table exchange: a complete download starts a new symbol
// version and numbers every handle; an online change keeps the version and
// carries the static handles by name and the dynamic ones whose names still
// resolve with the same sizes. The uploads by index.
#include <cstdio>
#include <cstring>

#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

// Puts a new symbol table in place of the current one, removes the table, and copies symbol or
// type entries out for uploads. PexSymbolDownload2 switches pSymData first and then either
// renumbers everything under a new version or moves the handles of the old block into the new one.
// A handle is the version in the top byte, a bit for dynamic ones, and an index; since an online
// change keeps the version, an old dynamic handle names the same pool slot in the new block.
// Handles that can't be bound again wait in m_listUnboundDynSymbols with their number and count.
constexpr char kMsgRemoved[] = "CPexWatchServerR0::PexSymbolDownload2 (Online Change) Symbol '%s' removed";
constexpr char kMsgToStatic[] =
    "CPexWatchServerR0::PexSymbolDownload2 (Online Change) Symbol '%s' changed from dynamic to static";

// The slot index is part of the handle, so poolTable leads from a handle straight to its entry.
// Slot 5 under version 3 gets 0x03000005 with the dynamic bit added.
void NumberPool0(PexSymbolData* n, uint32_t version) {
    for (uint32_t i = 0; i < n->poolCount[0]; ++i) {
        PexDynSymbolArrayEntry* e = n->poolBase[0] + i;
        e->handle = version << 24 | kPexDynamicHandleBit | i;
        n->poolTable[0][i] = e;
    }
}

void Append(PexPointerVector& v, void* p) { v.Resize(v.Count() + 1, p); }

// Records of a chain an online change carries at most.
constexpr uint32_t kChainRoom = 72;

// The entry of the new table with an old entry's number, taken from the
// free list with the old entry's count; null when it is not free.
PexDynSymbolArrayEntry* TakeCarried(PexSymbolData* n, PexDynSymbolArrayEntry* a, uint32_t refs) {
    if (!a || a->refCnt) return nullptr;
    // Unlinking has to come before the memset, which also wipes the list links inside the entry.
    // The handle is put back because it is the slot's fixed number.
    ListUnlink(a);
    ++n->nUsedDynSymbol;
    const uint32_t handle = a->handle;
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    a->handle = handle;
    a->refCnt = refs;
    return a;
}

// What the new table resolves the name to; no links, no cached address.
void FillCarried(PexDynSymbolArrayEntry* a, const PexDynSymbolArrayEntry& r) {
    a->pSym = r.pSym;
    a->iGroup = r.iGroup;
    a->iOffs = r.iOffs;
    a->pidOffs = r.pidOffs;
    a->pDType = r.pDType;
    a->size = r.size;
    a->symNameLength = r.symNameLength;
    a->ownerType = r.ownerType;
    a->method = r.method;
    a->flags = r.flags;
    std::memcpy(a->selection, r.selection, sizeof a->selection);
    std::memcpy(a->selectionWords, r.selectionWords, sizeof a->selectionWords);
}

// The argument block a notification-method pair's record holds.
void FreeArgumentsOf(const PexDynSymbolArrayEntry& r) {
    if (!(r.flags & kDynNotificationMethod)) return;
    void* block;
    std::memcpy(&block, r.selection, sizeof block);
    MemFree(block);
}

// A chain element that stays unbound goes back to the free list.
void ReturnCarried(PexSymbolData* n, PexDynSymbolArrayEntry* c) {
    // The block is freed first, since the memset clears both the flag and the pointer that lead to
    // it.
    FreeArgumentsOf(*c);
    const uint32_t handle = c->handle;
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->handle = handle;
    ListAppend(n->listFreeDynSymbol, c);
    --n->nUsedDynSymbol;
}

}  // namespace

// Takes the new block through the pointer and hands the old one back the same way, null if there
// was none. A table without symbols, or an online change with no old table, is installed without
// any numbering or carrying.
uint32_t CPexWatchServerR0::PexSymbolDownload2(PexSymbolData** block) {
    PexSymbolData* n = *block;
    PexSymbolData* o = pSymData;
    pSymData = n;
    *block = nullptr;
    // Only the call that set the flag clears it again at the end, so a flag set by the caller
    // survives.
    const bool setDownload = m_bSymbolDownload == 0;
    if (setDownload) m_bSymbolDownload = 1;
    // A prepared block skips this, because some of its entries are already taken and must not
    // return to the free list.
    if (!n->bExchangePrepared) FreeAllPool0(n);
    PexPointerVector unbound;
    // These entries lie in the old block, while the member list must from now on hold entries of
    // the new one. They are set aside for the online change below; a complete download lets them
    // go.
    while (!m_listUnboundDynSymbols.Empty()) {
        PexDynSymbolArrayEntry* e = EntryOfNode(m_listUnboundDynSymbols.next);
        ListUnlink(e);
        Append(unbound, e);
    }
    m_nUnboundDynSymbols = 0;
    if (n->nSymbolArray && !n->bDownloadFlag0) {
        const uint32_t next = m_nSymbolVersion + 1u;
        // The version stays within 1 to 255 and skips zero: 1 becomes 2, and 255 becomes 1.
        m_nSymbolVersion = static_cast<uint8_t>(next > 255 || next < 2 ? 1 : next);
        OnSymbolVersionChanged();
        const uint32_t v = m_nSymbolVersion;
        m_nStaticHandles = 0;
        for (uint32_t j = 0; j < n->nSymbolArray; ++j) {
            PexSymbolIndexEntry& s = n->pSymbolArray[j];
            s.handle = v << 24 | m_nStaticHandles++;
            n->pHandleTable[s.handle & kPexHandleIndexMask] = &s;
        }
        NumberPool0(n, v);
        if (CPexWatchClientList* list = WatchClientList(0)) {
            const uint64_t now = PexCurrentTime();
            for (int32_t i = 0; i < list->pClients.Count(); ++i)
                if (auto* c = static_cast<CPexWatchClient*>(list->pClients.Get(i))) c->Update(now);
        }
        OnSymbolTableChanged(false);
    } else if (n->nSymbolArray && o) {
        // A symbol set's change keeps the downloaded table (and what its
        // interface pointers hold); its merged block lists none of them.
        if (n->pSymTables != o->pSymTables) {
            CountInterfaceReferences(n, true);
            CountInterfaceReferences(o, false);
        }
        // Both ways of numbering must be finished before dynamic entries are carried, because
        // TakeCarried finds its slot by the old number.
        if (!n->bExchangePrepared) NumberHandlesByName(o, n);
        StorePointerRecords(o, n);
        // Dynamic entries: by their names in the new table.
        char* name = o->typeNameBuffer;
        for (uint32_t j = 0; j < o->nSymbolArray; ++j) {
            PexSymbolIndexEntry& s = o->pSymbolArray[j];
            PexPointerVector entries;
            DynTreeTakeAll(s.dynRoot, entries);
            for (uint32_t q = 0; q < entries.Count(); ++q) {
                auto* e = static_cast<PexDynSymbolArrayEntry*>(entries[q]);
                if (e->flags & kDynCarried) continue;  // the preparation took it over
                // The name is rebuilt from the old block, as the entry itself stores only its
                // length. A result of another length is not trusted and the handle is not carried.
                const uint32_t len = GetDynSymbolName(e, name, kPexDynNameRoom, o);
                if (len == 0 || len != e->symNameLength) continue;  // dropped
                uint32_t error = 0;
                // The search may take new pool entries for the name, perhaps the very slot that
                // the old handle needs. So the chain is copied to scratch and released before
                // TakeCarried asks for that slot.
                const uint32_t h = PexSearchSymbol(name, len, &error, n, nullptr, 0, -1);
                // The new chain's records (its head and the elements behind it).
                PexDynSymbolArrayEntry scratch[kChainRoom];
                uint32_t k = 0;
                bool fits = true;
                if (h & kPexDynamicHandleBit) {
                    for (PexDynSymbolArrayEntry* x = PexGetDynSymbolArrayEntry(h, n); x; x = x->pDeRef) {
                        if (k == kChainRoom || x->held) {
                            fits = false;
                            break;
                        }
                        scratch[k++] = *x;
                    }
                    // A pair's argument block passes to the carried entry.
                    for (PexDynSymbolArrayEntry* x = PexGetDynSymbolArrayEntry(h, n); x && fits; x = x->pDeRef)
                        if (x->flags & kDynNotificationMethod) std::memset(x->selection, 0, sizeof(void*));
                    ReleaseDynSymbolHandle(h, n);
                } else if (h) {
                    Log(18, kMsgToStatic, name);
                } else {
                    Log(18, kMsgRemoved, name);
                }
                // With k at 0 the handle is still carried, but unbound, just as when the symbol
                // was removed or became static.
                if (!fits) k = 0;
                PexDynSymbolArrayEntry* a = TakeCarried(n, PexGetDynSymbolArrayEntry(e->handle, n), e->refCnt);
                if (!a) {
                    for (uint32_t i = 0; i < k; ++i) FreeArgumentsOf(scratch[i]);
                    continue;
                }
                if (k) FillCarried(a, scratch[0]);
                // The elements of E's chain take theirs, element by element.
                PexDynSymbolArrayEntry* last = a;
                const PexDynSymbolArrayEntry* x = e->pDeRef;
                // Counts the scratch records whose argument blocks have passed to a carried entry.
                // The rest, from used up to k, are freed after the loop.
                uint32_t used = k ? 1 : 0;
                bool same = k && scratch[0].size == e->size;
                for (; x && used < k; x = x->pDeRef, ++used) {
                    PexDynSymbolArrayEntry* b = TakeCarried(n, PexGetDynSymbolArrayEntry(x->handle, n), x->refCnt);
                    if (!b) break;
                    FillCarried(b, scratch[used]);
                    same = same && scratch[used].size == x->size;
                    last->pDeRef = b;
                    last = b;
                }
                for (uint32_t i = used; i < k; ++i) FreeArgumentsOf(scratch[i]);
                // Binding needs chains of equal length with equal sizes throughout. Old 3 and new
                // 2 elements leave x set; old 2 and new 3 leave used at 2 with k at 3; both end
                // unbound. The insert stands last so that only a complete match enters the tree.
                const bool bound = a->pSym && used == k && !x && same &&
                                   DynTreeInsert(static_cast<PexSymbolIndexEntry*>(a->pSym)->dynRoot, a);
                if (!bound) {
                    FreeArgumentsOf(*a);
                    // The elements go back before the head is wiped, since its pDeRef is the only
                    // way to them, and next is read before ReturnCarried clears the element.
                    for (PexDynSymbolArrayEntry* c = a->pDeRef; c;) {
                        PexDynSymbolArrayEntry* next = c->pDeRef;
                        ReturnCarried(n, c);
                        c = next;
                    }
                    // The head keeps its slot, number and count, so the handle stays reserved for
                    // its holders though it resolves to nothing.
                    const uint32_t handle = a->handle, refs = a->refCnt;
                    std::memset(a, 0, sizeof *a);
                    a->handle = handle;
                    a->refCnt = refs;
                    ListAppend(m_listUnboundDynSymbols, a);
                    ++m_nUnboundDynSymbols;
                }
            }
        }
        // The handles that were unbound before stay unbound.
        for (uint32_t q = 0; q < unbound.Count(); ++q) {
            auto* e = static_cast<PexDynSymbolArrayEntry*>(unbound[q]);
            PexDynSymbolArrayEntry* a = PexGetDynSymbolArrayEntry(e->handle, n);
            // A slot already taken by an entry carried above is left alone, and the old unbound
            // handle is then not carried.
            if (!a || a->refCnt) continue;
            ListUnlink(a);
            ++n->nUsedDynSymbol;
            const uint32_t handle = a->handle;
            std::memset(a, 0, sizeof *a);
            a->handle = handle;
            a->refCnt = e->refCnt;
            ListAppend(m_listUnboundDynSymbols, a);
            ++m_nUnboundDynSymbols;
        }
        CarryCompanionHandles(o, n);
        OnSymbolTableChanged(true);
    }
    *block = o;
    if (setDownload) m_bSymbolDownload = 0;
    n->bExchangePrepared = 0;
    n->bTableInstalled = 1;
    return 0;
}

void CPexWatchServerR0::FreeAllPool0(PexSymbolData* n) {
    n->listFreeDynSymbol.Reset();
    for (uint32_t i = 0; i < n->poolCount[0]; ++i) ListAppend(n->listFreeDynSymbol, n->poolBase[0] + i);
    n->nUsedDynSymbol = 0;
}

// Walks both indexes once, side by side. With old names A, C and new names B, C, B passes over A,
// stops at C and gets a fresh number; C then matches and keeps its handle. The walk depends on
// both being sorted by the order of CompareNoCase.
void CPexWatchServerR0::NumberHandlesByName(PexSymbolData* o, PexSymbolData* n) {
    const uint32_t v = m_nSymbolVersion;
    // Both indexes are in name order: a kept name keeps its static handle.
    uint32_t k = 0;
    for (uint32_t j = 0; j < n->nSymbolArray; ++j) {
        PexSymbolIndexEntry& s = n->pSymbolArray[j];
        const uint8_t* ns = s.symbol;
        int c = 1;
        while (k < o->nSymbolArray) {
            const uint8_t* os = o->pSymbolArray[k].symbol;
            c = CompareNoCase(sym::Name(os), sym::NameLength(os), sym::Name(ns), sym::NameLength(ns));
            if (c >= 0) break;
            ++k;
        }
        if (k < o->nSymbolArray && c == 0) {
            // Stepping past the match lets each old handle be given out once.
            s.handle = o->pSymbolArray[k++].handle;
        } else {
            // The counter runs on from the last download, so numbers of removed symbols are not
            // reused: after 100 symbols, one removed and one added, the new one gets index 100.
            s.handle = v << 24 | m_nStaticHandles++;
        }
        if ((s.handle & kPexHandleIndexMask) < n->nHandleSlots) n->pHandleTable[s.handle & kPexHandleIndexMask] = &s;
    }
    NumberPool0(n, v);
}

// The lists are only reset, not walked, as their entries lie in the block being released. The
// version is kept, so the next complete download moves on to another one and old handles don't
// match it.
void CPexWatchServerR0::RemoveSymbolTable() {
    if (!pSymData) return;
    pSymData->listFreeDynSymbol.Reset();
    ReleaseSymbolData();
    pSymData = nullptr;
    m_nStaticHandles = 0;
    m_nUnboundDynSymbols = 0;
    m_listUnboundDynSymbols.Reset();
}

// Offset 0 asks for all entries, 1 to count for a single one counted from 1, and a larger value
// for a run whose start index is its low 31 bits. The first word of an entry is its own size in
// bytes, which drives both the sums and the copying.
void CPexWatchServerR0::UploadEntries(const NuxAddress* source, uint32_t invokeId, uint32_t offset, uint32_t length,
                                      bool types) {
    PexSymbolData* b = pSymData;
    if (!b) {
        PexReadAnswer(source, invokeId, kPexErrBadOffset, 0, nullptr);
        return;
    }
    const uint32_t count = types ? b->nDataTypes : b->nSymbolArray;
    auto entryAt = [&](uint32_t i) -> const uint8_t* {
        return types ? b->pDataTypeIndex[i].type : b->pSymbolArray[i].symbol;
    };
    uint64_t total = 0;
    uint32_t first = 0, last = 0;
    if (offset == 0) {
        last = count;
        for (uint32_t i = 0; i < count; ++i) total += LoadU32(entryAt(i));
        if (length < total) {
            PexReadAnswer(source, invokeId, kPexErrBadSize, 0, nullptr);
            return;
        }
    } else if (offset <= count) {
        first = offset - 1;
        last = offset;
        total = LoadU32(entryAt(first));
        if (length < total) {
            PexReadAnswer(source, invokeId, kPexErrBadSize, 0, nullptr);
            return;
        }
    } else {
        first = offset & 0x7FFFFFFFu;
        if (first > count) {
            PexReadAnswer(source, invokeId, 0, 0, nullptr);
            return;
        }
        // Takes whole entries while they fit: with a length of 100 and entries of 40 bytes each,
        // two are sent, 80 bytes in all. If not even the first fits, the request fails.
        last = first;
        while (last < count && total + LoadU32(entryAt(last)) <= length) total += LoadU32(entryAt(last++));
        if (first == count || last == first) {
            PexReadAnswer(source, invokeId, kPexErrBadSize, 0, nullptr);
            return;
        }
    }
    // Checked on the 64-bit sum, before it is narrowed for the allocation.
    if (total > kPexMaxReadLength) {
        PexReadAnswer(source, invokeId, kPexErrBadSize, 0, nullptr);
        return;
    }
    auto* packet = static_cast<uint8_t*>(AllocAnswerPacket(static_cast<uint32_t>(total), 0));
    if (!packet) {
        PexReadAnswer(source, invokeId, kPexErrNoMemory, 0, nullptr);
        return;
    }
    uint8_t* at = packet + 40;
    BeginValueAccess();
    // Copies the same range that was summed, from the block pointer read once at the top, so the
    // entries fill the packet exactly. The loop has no early exit, which keeps the begin and end
    // calls around it paired.
    for (uint32_t i = first; i < last; ++i) {
        const uint8_t* e = entryAt(i);
        std::memcpy(at, e, LoadU32(e));
        at += LoadU32(e);
    }
    EndValueAccess();
    SendAnswerPacket(false, source, invokeId, packet);
}
