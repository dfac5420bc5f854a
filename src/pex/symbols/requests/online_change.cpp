// What an online change keeps pointing at the right place: the references
// the program's interface pointers hold, tracked pointer variables whose
// targets moved, the dynamic entries taken over before the exchange and the
// companion handles of symbols.
#include <cstdint>
#include <cstring>

#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"

namespace {


bool SameGuid(const uint8_t* a, const uint8_t* b) {
    static const uint8_t zero[kGuidSize] = {};
    return std::memcmp(a ? a : zero, b ? b : zero, kGuidSize) == 0;
}

uint64_t LoadPointer(uint64_t at) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(static_cast<uintptr_t>(at)), sizeof v);
    return v;
}

void StorePointer(uint64_t at, uint64_t v) {
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(at)), &v, sizeof v);
}

}  // namespace

uint32_t CPexWatchServerR0::AddressToOffset(uint64_t address) {
    uint64_t v = address;
    return ConvertValueAddress(1, &v) == 0 ? static_cast<uint32_t>(v) : 0;
}

uint64_t CPexWatchServerR0::TranslateValueAddress(PexSymbolData* from, PexSymbolData* to, const uint8_t* symbol,
                                                  uint32_t offset, uint32_t size) {
    if (!from || !to) return 0;
    if (!symbol) {
        symbol = FindSymbolAtAddress(from, offset, size);
        if (!symbol) return kPexNoSymbolAddress;
        if (sym::Flags(symbol) & kSymBitAddressed) return 0;  // no pointer names a bit
        offset -= sym::Offset(symbol);
    }
    const uint8_t* target = ::FindSymbolByName(to, sym::Name(symbol), sym::NameLength(symbol), false);
    if (!target) return 0;
    uint32_t group = 0, at = 0, room = size;
    if (SameGuid(sym::Guid(symbol), sym::Guid(target))) {
        // Never past the symbol it moved to, which may have shrunk.
        if (uint64_t(offset) + size > sym::Size(target) || (sym::Flags(target) & kSymBitAddressed)) return 0;
        group = sym::Group(target);
        at = sym::Offset(target) + offset;
    } else {
        char* name = from->typeNameBuffer;
        const uint64_t old = uint64_t(sym::Offset(symbol)) + offset;
        if (old > UINT32_MAX) return 0;
        const uint32_t len = ::NameAtAddress(from, static_cast<uint32_t>(old), size, name, kPexDynNameRoom);
        if (!len) return 0;
        uint32_t error = 0;
        const uint32_t h = PexSearchSymbol(name, len, &error, to, nullptr, 1, -1);
        if (!h) return 0;
        if (h & kPexDynamicHandleBit) {
            const PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(h, to);
            if (e) group = e->iGroup, at = e->iOffs, room = e->size;
        } else if (const uint8_t* s = GetSymbolByHandle(h, to)) {
            group = sym::Group(s), at = sym::Offset(s), room = sym::Size(s);
        }
        ReleaseDynSymbolHandle(h, to);
        if (!room || room < size) return 0;  // what the name gives now is smaller than the place asked for
    }
    uint8_t flags = 0;
    return reinterpret_cast<uintptr_t>(GetValueMemory(group, at, &room, &flags));
}

void CPexWatchServerR0::CountInterfaceReferences(PexSymbolData* block, bool add) {
    if (!block->pAddressRecords) return;
    for (uint32_t i = 0; i < block->nAddressRecords; ++i) {
        const uint8_t* r = block->pAddressRecords + 8 * uint64_t(i);
        uint32_t size = 8;
        uint8_t flags = 0;
        void* at = GetValueMemory(LoadU32(r), LoadU32(r + 4), &size, &flags);
        if (!at) continue;
        IComponentBase* object;
        std::memcpy(&object, at, sizeof object);
        if (!object || !IsComponentPointer(object)) continue;  // program memory is not trusted
        if (add)
            object->AddRef();
        else
            object->Release();
    }
}

// The offset of a memory address; an address at offset 0 counts too.
bool CPexWatchServerR0::OffsetOfAddress(uint64_t address, uint32_t* offset) {
    uint64_t v = address;
    if (!address || ConvertValueAddress(1, &v) != 0 || v > UINT32_MAX) return false;
    *offset = static_cast<uint32_t>(v);
    return true;
}

// The pointer variable's place in the current memory and in the new
// table's; false unless both are known.
bool CPexWatchServerR0::LocatePointer(PexSymbolData* o, PexSymbolData* n, PexPointerRecord& r) {
    r.valueLocation = r.newLocation = 0;
    r.translatedValue = kPexNoSymbolAddress;
    const uint64_t place = uint64_t(sym::Offset(r.symbol)) + uint32_t(r.offset);
    if (place > UINT32_MAX) return false;
    uint32_t size = 8;
    uint8_t flags = 0;
    void* at = GetValueMemory(sym::Group(r.symbol), static_cast<uint32_t>(place), &size, &flags);
    if (!at) return false;
    r.valueLocation = reinterpret_cast<uintptr_t>(at);
    const uint64_t moved = TranslateValueAddress(o, n, r.symbol, uint32_t(r.offset), 8);
    if (moved == kPexNoSymbolAddress || !moved) return false;
    r.newLocation = moved;
    return true;
}

void CPexWatchServerR0::NotePointerRecords(PexSymbolData* o, PexSymbolData* n) {
    for (uint32_t i = 0; o->pPointerRecords && i < o->nPointerRecords; ++i) {
        PexPointerRecord& r = o->pPointerRecords[i];
        r.seenValue = 0;
        if (!LocatePointer(o, n, r)) continue;
        const uint64_t v = LoadPointer(r.valueLocation);
        if (!v) continue;
        r.seenValue = v;
        uint32_t target = 0;
        if (OffsetOfAddress(v, &target)) r.translatedValue = TranslateValueAddress(o, n, nullptr, target, r.size);
    }
}

void CPexWatchServerR0::StorePointerRecords(PexSymbolData* o, PexSymbolData* n) {
    if (n->bExchangePrepared) {
        for (uint32_t i = 0; o->pPointerRecords && i < o->nPointerRecords; ++i) {
            PexPointerRecord& r = o->pPointerRecords[i];
            if (!r.valueLocation || !r.newLocation) continue;
            const uint64_t v = LoadPointer(r.valueLocation);
            uint64_t t = r.translatedValue;
            if (v != r.seenValue) {
                uint32_t target = 0;
                t = OffsetOfAddress(v, &target) ? TranslateValueAddress(o, n, nullptr, target, r.size)
                                                : kPexNoSymbolAddress;
            }
            if (t != kPexNoSymbolAddress) StorePointer(r.newLocation, t);
        }
        return;
    }
    for (uint32_t i = 0; n->pPointerRecords && i < n->nPointerRecords; ++i) {
        PexPointerRecord& r = n->pPointerRecords[i];
        if (!LocatePointer(o, n, r)) continue;
        uint32_t target = 0;
        if (!OffsetOfAddress(LoadPointer(r.valueLocation), &target)) continue;
        r.translatedValue = TranslateValueAddress(o, n, nullptr, target, r.size);
        if (r.translatedValue != kPexNoSymbolAddress) StorePointer(r.newLocation, r.translatedValue);
    }
}

uint32_t CPexWatchServerR0::PrepareSymbolDownload(PexSymbolData* n) {
    FreeAllPool0(n);
    PexSymbolData* o = pSymData;
    if (n->nSymbolArray && o) {
        NumberHandlesByName(o, n);
        char* name = o->typeNameBuffer;
        for (uint32_t j = 0; j < o->nSymbolArray; ++j) {
            PexSymbolIndexEntry& s = o->pSymbolArray[j];
            PexPointerVector entries;
            DynTreeTakeAll(s.dynRoot, entries);
            for (uint32_t q = 0; q < entries.Count(); ++q) {
                auto* e = static_cast<PexDynSymbolArrayEntry*>(entries[q]);
                const uint32_t len = GetDynSymbolName(e, name, kPexDynNameRoom, o);
                bool taken = false;
                if (len && len == e->symNameLength) {
                    uint32_t error = 0;
                    // The old entry's number is taken again in the new table.
                    const uint32_t h = PexSearchSymbol(name, len, &error, n, e, 1, -1);
                    PexDynSymbolArrayEntry* a = (h & kPexDynamicHandleBit) ? PexGetDynSymbolArrayEntry(h, n) : nullptr;
                    // A size that changed leaves the handle to the exchange, which unbinds it.
                    bool same = a != nullptr;
                    for (auto *x = a, *y = e; same && (x || y); x = x->pDeRef, y = y->pDeRef)
                        same = x && y && x->size == y->size;
                    if (same) {
                        for (auto *x = a, *y = e; x && y; x = x->pDeRef, y = y->pDeRef) {
                            x->refCnt = y->refCnt;
                            x->valueAddress = nullptr;
                        }
                        e->flags |= kDynCarried;
                        taken = true;
                    } else if (h) {
                        ReleaseDynSymbolHandle(h, n);
                    }
                }
                if (!taken) DynTreeInsert(s.dynRoot, e);
            }
        }
        NotePointerRecords(o, n);
    }
    n->bExchangePrepared = 1;
    return 0;
}

void CPexWatchServerR0::CarryCompanionHandles(PexSymbolData* o, PexSymbolData* n) {
    // After every entry was carried: a dynamic companion's reference is part
    // of its entry's count, which the carry kept under the same number.
    for (uint32_t j = 0; j < o->nSymbolArray; ++j) {
        const PexSymbolIndexEntry& s = o->pSymbolArray[j];
        const uint32_t c = s.redirectHandle;
        if (!c) continue;
        const uint32_t slot = s.handle & kPexHandleIndexMask;
        PexSymbolIndexEntry* t = slot < n->nHandleSlots ? n->pHandleTable[slot] : nullptr;
        if (t && t->handle != s.handle) t = nullptr;
        if (!(c & kPexDynamicHandleBit)) {
            if (t && GetSymbolByHandle(c, n)) t->redirectHandle = c;
            continue;
        }
        PexDynSymbolArrayEntry* now = PexGetDynSymbolArrayEntry(c, n);
        const PexDynSymbolArrayEntry* was = PexGetDynSymbolArrayEntry(c, o);
        if (!now || !now->refCnt) continue;  // dropped with the old table
        if (t && now->pSym && was && now->size == was->size)
            t->redirectHandle = c;
        else
            ReleaseDynSymbolHandle(c, n);
    }
}
