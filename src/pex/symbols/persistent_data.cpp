// Persistent data save and restore: the snapshot of the values into the
// table's records, the writers of the three stream parts, the reader of
// saved type descriptions and the restore pass with its summary messages.
// The persisted file is outside input: a record whose length does not fit
// what is left of its section, or the bound, ends the section.
#include <cstdio>
#include <cstring>
#include <new>

#include "pex/symbols/persistent_data.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"
#include "runtime/interfaces/persistence_interfaces.h"
#include "runtime/services/memory.h"

namespace {

constexpr uint32_t kPexErrNotDescribable = 0x70E;

void WriteCounts(IPexOutputStream* out, uint32_t count, uint32_t bytes) {
    out->WriteU32(count);
    out->WriteU32(bytes);
}

// The summary message of one kind: the first name, its reason, the count.
struct Summary {
    char text[kPexRestoreNameRoom + 120] = {};
    uint32_t count = 0;

    void First(const char* format, const char* name, const char* reason) {
        if (count++) return;
        std::snprintf(text, sizeof text, format, name);
        std::strncat(text, reason, sizeof text - std::strlen(text) - 1);
    }
    void Finish(const char* another, const char* further) {
        const size_t at = std::strlen(text);
        if (count == 2)
            std::snprintf(text + at, sizeof text - at, "%s", another);
        else if (count > 2)
            std::snprintf(text + at, sizeof text - at, " %lu%s", static_cast<unsigned long>(count - 1), further);
    }
};

const char* Reason(int32_t r) {
    switch (static_cast<uint32_t>(r)) {
    case 0x98110706u: return " Symbol type incompatible.";
    case 0x98110712u: return " Symbol not persistent anymore.";
    case 0x9811070Cu: return " Symbol not found.";
    default: return "";
    }
}

// A record's own name as a text ("?" when unreadable), cut to the room.
const char* RecordName(const uint8_t* record, uint32_t length, char (&out)[kPexRestoreNameRoom]) {
    PexPersistentView v{};
    if (!ReadPersistentRecord(record, length, v)) return "?";
    const uint32_t n = v.nameLength < kPexRestoreNameRoom ? v.nameLength : kPexRestoreNameRoom - 1;
    std::memcpy(out, v.name, n);
    out[n] = 0;
    return out;
}

// One record of a section: peeked length, then taken whole (in pieces
// into a buffer of its own above 64 KiB). Null when the section ends. A
// record that cannot be taken ends its section and the stream: nothing was
// consumed, so the next peek would see the same length again, and past it
// the stream has nothing to resynchronise on.
class RecordReader {
public:
    explicit RecordReader(IPersistentData* data) : data_(data) {}
    ~RecordReader() { Drop(); }
    const uint8_t* Next(uint32_t& left, uint32_t& length, bool& ended) {
        Drop();
        uint8_t word[4];
        ended = true;
        if (broken_ || left < 4 || !data_->Peek(word, 4)) return nullptr;
        length = LoadU32(word);
        if (length < 4 || length > left || length > kPexMaxPersistentRecord) return nullptr;
        left -= length;
        if (length <= kPexPersistentPiece) {
            const auto* p = static_cast<const uint8_t*>(Take(length));
            ended = !p;
            return p;
        }
        owned_ = static_cast<uint8_t*>(MemAlloc(length));
        if (!owned_) {
            ended = !Skip(length);
            return nullptr;
        }
        for (uint32_t at = 0; at < length;) {
            const uint32_t piece = length - at < kPexPersistentPiece ? length - at : kPexPersistentPiece;
            const void* p = Take(piece);
            if (!p) {
                Drop();
                return nullptr;
            }
            std::memcpy(owned_ + at, p, piece);
            at += piece;
        }
        ended = false;
        return owned_;
    }
    // False when the bytes were not all there.
    bool Skip(uint32_t n) {
        while (n) {
            const uint32_t piece = n < kPexPersistentPiece ? n : kPexPersistentPiece;
            if (!Take(piece)) return false;
            n -= piece;
        }
        return true;
    }

private:
    const void* Take(uint32_t n) {
        if (broken_) return nullptr;
        const void* p = data_->Take(n);
        broken_ = !p;
        return p;
    }
    void Drop() {
        MemFree(owned_);
        owned_ = nullptr;
    }
    IPersistentData* data_;
    uint8_t* owned_ = nullptr;
    bool broken_ = false;
};

// The value a variant holds by address, where the owner vouches for it;
// inline up to its 8 bytes. Null otherwise.
const uint8_t* HeldValue(CPexWatchServerR0& s, const PexVariantRecord& v) {
    if (!(v.flags & kVariantExternal)) return v.size <= sizeof v.data ? v.data : nullptr;
    const uint8_t* value = nullptr;
    std::memcpy(&value, v.data, sizeof value);
    return value && s.IsValueRangeValid(value, v.size) ? value : nullptr;
}

// A record of the variant's flat image named `path` and "^". A payload
// the record owns was allocated for it; one it only points to is read
// where the owner vouches for it.
void AppendFlatRecord(CPexWatchServerR0& s, PexSymbolData& b, const PexPathBuffer& path, const PexVariantRecord& v) {
    if (path.length + 2u > kPexRestoreNameRoom) return;  // the restore's room, "^" and NUL
    if ((v.flags & kVariantExternal) && !(v.flags & kVariantOwned) && !HeldValue(s, v)) return;
    uint32_t flat = 0;
    if (s.WriteFlatVariant(&v, &flat, nullptr) != 0) return;
    const uint64_t room = (uint64_t(path.length) + 5) & ~uint64_t(3);
    const uint64_t length = room + flat + 12;
    if (length > kPexMaxPersistentRecord) return;
    auto* r = static_cast<uint8_t*>(MemAlloc(length));
    if (!r) return;
    std::memset(r, 0, length);
    StoreU32(r, static_cast<uint32_t>(length));
    StoreU32(r + 4, flat);
    StoreU16(r + 10, static_cast<uint16_t>(path.length + 1));
    std::memcpy(r + 12, path.text, path.length);
    r[12 + path.length] = '^';
    uint32_t capacity = flat;
    if (s.WriteFlatVariant(&v, &capacity, r + 12 + room) == 0)
        b.ownedRecords.Resize(b.ownedRecords.Count() + 1, r);
    else
        MemFree(r);
}

// The dynamic records of what a variant named `path` refers to: persistent
// itself, its whole flat image; else, below its name and "^", the
// persistent members of the object it holds, the flat images of the
// object's persistent variants and what its other variants hold in turn.
void SnapshotReferenced(CPexWatchServerR0& s, PexPathBuffer& path, const PexVariantRecord& v, bool persistent,
                        uint32_t depth) {
    PexSymbolData& b = *s.SymbolData();
    if (persistent) return AppendFlatRecord(s, b, path, v);
    const uint8_t* type = FindDataTypeByGuid(&b, v.guid);
    const uint8_t* value = HeldValue(s, v);
    if (!type || !value || depth > kPexTypeDepthLimit || !path.Append("^", 1)) return;
    if (dt::Flags(type) & kDtPersistent) {
        PexWalkBudget budget;
        CollectPersistentValues(b, path, b.ownedRecords, type, value, v.size, budget);
    }
    if (dt::Flags(type) & kDtVariant) {
        // Offsets inside the object: group 0, offset 0.
        PexPointerVector members;
        PexWalkBudget budget;
        CollectVariantMembers(b, path, members, type, 0, 0, false, budget);
        for (uint32_t i = 0; i < members.Count(); ++i) {
            const auto* m = static_cast<const PexVariantEntry*>(members[i]);
            if (uint64_t(m->offset) + sizeof(PexVariantRecord) > v.size) continue;
            PexVariantRecord inner;
            std::memcpy(&inner, value + m->offset, sizeof inner);
            char name[kPexRestoreNameRoom];
            PexPathBuffer own{name, 0, sizeof name};
            if (!own.Append(m->name, m->nameLength)) continue;
            if (m->flags & 1)
                AppendFlatRecord(s, b, own, inner);
            else if (inner.typeCode == kVariantByGuid && (inner.flags & kVariantOwned))
                SnapshotReferenced(s, own, inner, false, depth + 1);
        }
        for (uint32_t i = 0; i < members.Count(); ++i) MemFree(members[i]);
    }
}

}  // namespace

PexSymbolData* NewPersistentTypes(const uint8_t* bytes, uint32_t size, uint32_t count) {
    if (uint64_t(count) * kDtHeaderSize > size) return nullptr;
    const uint64_t fixed = (sizeof(PexSymbolData) + 15) & ~uint64_t(15);
    auto* raw = static_cast<uint8_t*>(MemAlloc(fixed + uint64_t(count) * sizeof(PexDataTypeIndexEntry)));
    if (!raw) return nullptr;
    std::memset(raw, 0, fixed + uint64_t(count) * sizeof(PexDataTypeIndexEntry));
    auto* b = new (raw) PexSymbolData();
    auto* tables = static_cast<PexSymbolTables*>(MemAlloc(sizeof(PexSymbolTables)));
    auto* copy = static_cast<uint8_t*>(MemAlloc(size));
    if (!tables || !copy) {
        MemFree(tables);
        MemFree(copy);
        b->~PexSymbolData();
        MemFree(raw);
        return nullptr;
    }
    std::memset(tables, 0, sizeof *tables);
    if (size) std::memcpy(copy, bytes, size);
    tables->refCount = 1;
    tables->nDataTypes = count;
    tables->m_nDataTSize = size;
    tables->dataTypes = copy;
    b->pSymTables = tables;
    b->pDataTypeIndex = reinterpret_cast<PexDataTypeIndexEntry*>(raw + fixed);
    b->nDataTypes = count;
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (CheckDataTypeEntry(copy + at, size - at) != PexEntryFault::kNone) {
            FreePersistentTypes(b);
            return nullptr;
        }
        b->pDataTypeIndex[i].type = copy + at;
        at += dt::Length(copy + at);
    }
    return b;
}

void FreePersistentTypes(PexSymbolData* b) {
    if (!b) return;
    if (b->pSymTables) {
        MemFree(b->pSymTables->dataTypes);
        MemFree(b->pSymTables);
    }
    b->~PexSymbolData();
    MemFree(b);
}

uint32_t CPexWatchServerR0::SnapshotPersistentData(uint32_t mode, void* context, void (*lock)(void*),
                                                   void (*unlock)(void*)) {
    if (mode != 0 && (!context || !lock || !unlock)) return kPexErrNotDescribable;
    if (!pSymData || !pSymData->pSymTables || !pSymData->pSymTables->nPersistent) return 0;
    PexSymbolTables& t = *pSymData->pSymTables;
    uint8_t* record = t.persistent;
    uint8_t* location = t.persistentLocations;
    if (mode == 1) lock(context);
    for (uint32_t i = 0; i < t.nPersistent; ++i, location += kPersistentLocationSize) {
        PexPersistentView v;
        const uint32_t left = static_cast<uint32_t>(t.persistent + t.persistentBytes - record);
        if (!ReadPersistentRecord(record, left, v)) break;
        uint8_t* data = record + (v.data - record);
        record += v.length;
        if (v.flags & kPersistentContainer) continue;
        const uint32_t group = LoadU32(location), offset = LoadU32(location + 4);
        // A bit-addressed value is taken bit by bit, its size counting bits.
        const bool bits = (v.flags & kPersistentBitValue) || IsBitAddress(group, offset);
        const uint32_t bitCount = bits && v.dataSize > v.dataBytes * 8 ? v.dataBytes * 8 : v.dataSize;
        // Bits start inside their first byte: one more byte may hold the last.
        const uint32_t want = bits
                                  ? static_cast<uint32_t>((uint64_t(offset % 8) + bitCount + 7) / 8)
                                  : v.dataBytes;
        uint32_t size = want;
        uint8_t flags = 0;
        const auto* memory = static_cast<const uint8_t*>(GetValueMemory(group, offset, &size, &flags));
        if (!memory || size < want) {
            std::memset(data, 0, v.dataBytes);
        } else if (bits) {
            std::memset(data, 0, v.dataBytes);
            for (uint32_t b = 0; b < bitCount; ++b) {
                const uint32_t bit = offset % 8 + b;
                data[b / 8] |= static_cast<uint8_t>(((memory[bit / 8] >> (bit % 8)) & 1u) << (b % 8));
            }
        } else if (mode == 2 && v.dataBytes != 1 && v.dataBytes != 2 && v.dataBytes != 4) {
            lock(context);
            std::memcpy(data, memory, v.dataBytes);
            unlock(context);
        } else {
            std::memcpy(data, memory, v.dataBytes);
        }
    }
    // The dynamic records: what the table's variants refer to.
    for (uint32_t i = 0; i < pSymData->ownedRecords.Count(); ++i) MemFree(pSymData->ownedRecords[i]);
    pSymData->ownedRecords.Resize(0, nullptr);
    for (uint32_t i = 0; i < pSymData->variantEntries.Count(); ++i) {
        const auto* e = static_cast<const PexVariantEntry*>(pSymData->variantEntries[i]);
        uint32_t size = 32;
        uint8_t flags = 0;
        const auto* variant =
            static_cast<const PexVariantRecord*>(GetValueMemory(e->group, e->offset, &size, &flags));
        if (!variant || size < sizeof *variant || !(variant->flags & kVariantOwned)) continue;
        char name[kPexRestoreNameRoom];
        PexPathBuffer path{name, 0, sizeof name};
        if (path.Append(e->name, e->nameLength)) SnapshotReferenced(*this, path, *variant, e->flags & 1, 0);
    }
    if (mode == 1) unlock(context);
    return 0;
}

uint32_t CPexWatchServerR0::ApplyPersistentRecords() {
    if (!pSymData || !pSymData->pSymTables) return 0;
    auto* c = static_cast<PexRestoreContext*>(MemAlloc(sizeof(PexRestoreContext)));
    if (!c) return 0;
    new (c) PexRestoreContext();
    ++m_nPersistentRestore;
    const PexSymbolTables& t = *pSymData->pSymTables;
    const uint8_t* record = t.persistent;
    for (uint32_t i = 0; i < t.nPersistent; ++i) {
        PexPersistentView v;
        const uint32_t left = static_cast<uint32_t>(t.persistent + t.persistentBytes - record);
        if (!ReadPersistentRecord(record, left, v)) break;
        if (!(v.flags & kPersistentFlag2000)) RestorePersistentRecord(record, v.length, *c, pSymData);
        record += v.length;
    }
    --m_nPersistentRestore;
    MemFree(c);
    return 0;
}

void CPexWatchServerR0::WritePersistentRecords(IPexOutputStream* out, PexSymbolData* block) {
    if (!out) return;
    const PexSymbolTables* t = block ? block->pSymTables : nullptr;
    if (!t) return WriteCounts(out, 0, 0);
    WriteCounts(out, t->nPersistent, t->persistentBytes);
    if (t->persistentBytes) out->WriteBytes(t->persistent, t->persistentBytes);
}

void CPexWatchServerR0::WritePersistentTypes(IPexOutputStream* out, PexSymbolData* block) {
    if (!out) return;
    if (!block || !block->pSymTables) return WriteCounts(out, 0, 0);
    if (block->nCountedTypes) {
        WriteCounts(out, block->nCountedTypes, block->nCountedBytes);
        for (uint32_t i = 0; i < block->nDataTypes; ++i) {
            const uint8_t* t = block->pDataTypeIndex[i].type;
            if (dt::Flags(t) & kDtCounted) out->WriteBytes(t, dt::Length(t));
        }
    } else if (block->pSymTables->nPersistent) {
        WriteCounts(out, block->nDataTypes, block->pSymTables->m_nDataTSize);
        for (uint32_t i = 0; i < block->nDataTypes; ++i) {
            const uint8_t* t = block->pDataTypeIndex[i].type;
            out->WriteBytes(t, dt::Length(t));
        }
    } else {
        WriteCounts(out, 0, block->nCountedBytes);
    }
}

bool CPexWatchServerR0::HasDynamicRecords(PexSymbolData* block) { return block && block->ownedRecords.Count(); }

void CPexWatchServerR0::WriteDynamicRecords(IPexOutputStream* out, PexSymbolData* block) {
    if (!out) return;
    if (!block) return WriteCounts(out, 0, 0);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < block->ownedRecords.Count(); ++i)
        bytes += LoadU32(static_cast<uint8_t*>(block->ownedRecords[i]));
    WriteCounts(out, block->ownedRecords.Count(), static_cast<uint32_t>(bytes));
    for (uint32_t i = 0; i < block->ownedRecords.Count(); ++i) {
        const auto* r = static_cast<const uint8_t*>(block->ownedRecords[i]);
        out->WriteBytes(r, LoadU32(r));
    }
}

uint32_t CPexWatchServerR0::ReadPersistentTypes(IPexInputStream* in, PexSymbolData** block) {
    if (!block || !in) return 0;
    *block = nullptr;
    uint32_t n = 0, b = 0;
    in->ReadU32(&n)->ReadU32(&b);
    // Counts bounded by their bytes, the bytes by the record bound.
    if (b > kPexMaxPersistentRecord || uint64_t(n) * kDtHeaderSize > b) return 0;
    auto* bytes = static_cast<uint8_t*>(MemAlloc(b));
    if (!bytes) return 0;
    if (b) in->ReadBytes(bytes, b);
    *block = NewPersistentTypes(bytes, b, n);
    MemFree(bytes);
    return *block ? 1 : 0;
}

uint32_t CPexWatchServerR0::RestorePersistentData(IPexInputStream* in, uint8_t* result, bool withDynamic,
                                                  PexSymbolData* savedTypes) {
    uint32_t n1 = 0, b1 = 0, n2 = 0, b2 = 0;
    if (in) in->ReadU32(&n1)->ReadU32(&b1);
    uint8_t r = 0;
    uint32_t restored = 0;
    Summary failed, partly;
    auto* c = b1 ? static_cast<PexRestoreContext*>(MemAlloc(sizeof(PexRestoreContext))) : nullptr;
    IPersistentData* data = nullptr;
    if (c && in->QueryInterface(kIidPersistentData, reinterpret_cast<void**>(&data)) >= 0 && data) {
        new (c) PexRestoreContext();
        ++m_nPersistentRestore;
        {
            RecordReader reader(data);
            // A section's count is bounded by its bytes: a record is at least 12.
            bool ended = false;
            for (uint32_t i = 0; i < n1 && !ended; ++i) {
                uint32_t length = 0;
                const uint8_t* record = reader.Next(b1, length, ended);
                if (!record) continue;
                const int32_t x = RestorePersistentRecord(record, length, *c, savedTypes);
                char own[kPexRestoreNameRoom];
                const char* name = c->depth ? c->name : RecordName(record, length, own);
                if (x < 0)
                    failed.First("Persistent data of symbol '%s' not restored.", name, Reason(x));
                else if (x > 0)
                    partly.First("Persistent data of symbol '%s' partly restored.", name, "");
                else
                    ++restored;
            }
            reader.Skip(b1);
            if (withDynamic) {
                c->depth = 0;
                in->ReadU32(&n2)->ReadU32(&b2);
                ended = false;
                for (uint32_t i = 0; b2 && i < n2 && !ended; ++i) {
                    uint32_t length = 0;
                    const uint8_t* record = reader.Next(b2, length, ended);
                    if (!record) continue;
                    const int32_t x = RestoreDynamicRecord(record, length, *c, savedTypes);
                    if (x < 0) {
                        char own[kPexRestoreNameRoom];
                        failed.First("Persistent data of symbol '%s' not restored.", RecordName(record, length, own),
                                     Reason(x));
                    } else {
                        ++restored;
                    }
                }
                reader.Skip(b2);
            }
        }
        data->Release();
        --m_nPersistentRestore;
    }
    MemFree(c);
    failed.Finish(" Another symbol also not restored.", " further symbols also not restored.");
    partly.Finish(" Another symbol also partly restored.", " further symbols also partly restored.");
    if (failed.count) TraceText(18, failed.text);
    if (partly.count) TraceText(18, partly.text);
    if (pSymData && pSymData->pSymTables) {
        if (restored == n2 + pSymData->pSymTables->nPersistent)
            r = 1;
        else if (restored || partly.count)
            r = 2;
    }
    if (result) *result = r;
    return 0;
}
