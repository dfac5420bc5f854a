// Symbol sets that components add at run time: every change builds a merged
// block from the downloaded table (shared) and the list of sets, and installs
// it as an online change, so handles stay valid across it.
#include <algorithm>
#include <cstring>
#include <new>

#include "pex/symbols/symbol_block.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

constexpr char kMsgGroups[] = "CPexWatchServerR0::PerformSymbolOnlineChange, grp == p->nAddSymData!";
constexpr char kMsgDataTypeOver[] = "CPexWatchServerR0::PerformSymbolOnlineChange, offs > m_nDataTSize!";
constexpr char kMsgDataTypeTotal[] = "CPexWatchServerR0::PerformSymbolOnlineChange, offs != m_nDataTSize!";
constexpr char kMsgSymbolOver[] = "CPexWatchServerR0::PerformSymbolOnlineChange, offs > m_nSymSize!";
constexpr char kMsgSymbolTotal[] = "CPexWatchServerR0::PerformSymbolOnlineChange, offs != m_nSymSize!";
constexpr char kMsgIncompleteFirst[] = "CPexWatchServerR0::PerformSymbolOnlineChange, incomplete1 data type '%s'";
constexpr char kMsgIncomplete[] = "CPexWatchServerR0::PerformSymbolOnlineChange, incomplete data type '%s'";
constexpr char kMsgDifferent[] =
    "CPexWatchServerR0::PerformSymbolOnlineChange, different data type with same name '%s'";
constexpr uint32_t kEmptyTableDynSymbols = 2048;
constexpr uint32_t kNameRoom = 256;
constexpr uint32_t kHrNoSymbolTable = 0x98110718u;
constexpr uint32_t kHrSetNotAdded = 0x9811070Cu;
constexpr uint32_t kHrFail = 0x80004005u;

// One source of entries of one kind: the downloaded table or a set.
struct Group {
    const uint8_t* bytes;
    uint32_t count;
    uint32_t size;
};

uint32_t SetWord(const void* set, uint32_t at) { return LoadU32(static_cast<const uint8_t*>(set) + at); }
uint8_t* SetSymbols(void* set) { return static_cast<uint8_t*>(set) + kPexSymbolSetHeader; }
uint8_t* SetDataTypes(void* set) { return SetSymbols(set) + SetWord(set, 4); }

// Walks the groups of one kind in order, entry by entry, each entry checked
// inside what is left of its group. Only the last group read has to be used
// up exactly.
class GroupCursor {
public:
    GroupCursor(const Group* groups, uint32_t n, bool types) : groups_(groups), n_(n), types_(types) {}

    // The next entry; null with the message on failure.
    const uint8_t* Next(const char** message) {
        while (!started_ || taken_ == groups_[g_].count) {
            if (!Advance()) {
                *message = kMsgGroups;
                return nullptr;
            }
        }
        const Group& g = groups_[g_];
        const uint8_t* p = g.bytes + offs_;
        const uint64_t rest = offs_ <= g.size ? g.size - offs_ : 0;
        const PexEntryFault f = types_ ? CheckDataTypeEntry(p, rest) : CheckSymbolEntry(p, rest);
        if (f != PexEntryFault::kNone) {
            *message = types_ ? kMsgDataTypeOver : kMsgSymbolOver;
            return nullptr;
        }
        offs_ += LoadU32(p);
        ++taken_;
        return p;
    }
    bool UsedUp() const { return !started_ || offs_ == groups_[g_].size; }

private:
    bool Advance() {
        uint32_t next = started_ ? g_ + 1 : 0;
        while (next < n_ && groups_[next].count == 0) ++next;
        if (next >= n_) return false;
        started_ = true;
        g_ = next;
        offs_ = 0;
        taken_ = 0;
        return true;
    }

    const Group* groups_;
    uint32_t n_;
    bool types_;
    bool started_ = false;
    uint32_t g_ = 0;
    uint64_t offs_ = 0;
    uint32_t taken_ = 0;
};

// Leaves a name printable for a message: its own length, cut to the room.
const char* NameOf(const uint8_t* t, char (&room)[kNameRoom]) {
    const uint32_t n = std::min<uint32_t>(dt::NameLength(t), kNameRoom - 1);
    std::memcpy(room, dt::Name(t), n);
    room[n] = 0;
    return room;
}

void RemoveTypeAt(PexSymbolData& b, uint32_t at) {
    std::memmove(static_cast<void*>(b.pDataTypeIndex + at), b.pDataTypeIndex + at + 1,
                 (b.nDataTypes - at - 1) * sizeof(PexDataTypeIndexEntry));
    --b.nDataTypes;
    b.bDataTypesMerged = 1;
}

bool SameGuid(const uint8_t* a, const uint8_t* b) {
    static const uint8_t kZero[16] = {};
    const uint8_t* ga = dt::Guid(a);
    const uint8_t* gb = dt::Guid(b);
    return std::memcmp(ga ? ga : kZero, gb ? gb : kZero, 16) == 0;
}

}  // namespace

PexTableSizes TableSizes(const PexSymbolData& b) {
    const PexSymbolTables& t = *b.pSymTables;
    PexTableSizes z{t.nSymbols, t.m_nSymSize, t.nDataTypes, t.m_nDataTSize};
    for (uint32_t i = 0; i < b.nAddSymData; ++i) {
        const void* s = b.pAddSymData[i];
        z.symbols += SetWord(s, 0);
        z.symbolBytes += SetWord(s, 4);
        z.types += SetWord(s, 8);
        z.typeBytes += SetWord(s, 12);
    }
    if (b.bDataTypesMerged) {
        z.types = b.nDataTypes;
        z.typeBytes = 0;
        for (uint32_t i = 0; i < b.nDataTypes; ++i) z.typeBytes += dt::Length(b.pDataTypeIndex[i].type);
    }
    return z;
}

int CompareDataTypeDefinitions(const uint8_t* a, const uint8_t* b, uint32_t depth) {
    auto order = [](uint64_t x, uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = order(dt::Size(a), dt::Size(b))) return c;
    if (int c = order(dt::Dimensions(a), dt::Dimensions(b))) return c;
    if (int c = order(dt::SubItems(a), dt::SubItems(b))) return c;
    if (int c = order(dt::DataType(a), dt::DataType(b))) return c;
    if (int c = order(dt::Offs(a), dt::Offs(b))) return c;
    if (int c = order(dt::NameLength(a), dt::NameLength(b))) return c;
    if (int c = order(dt::TypeLength(a), dt::TypeLength(b))) return c;
    if (dt::TypeLength(a)) {
        if (int c = CompareNoCase(dt::TypeName(a), dt::TypeLength(a), dt::TypeName(b), dt::TypeLength(b))) return c;
    }
    // Sub-items nest at most as deep as the walkers let an entry in.
    if (depth >= kPexTypeDepthLimit) return 0;
    const uint8_t* sa = dt::FirstSubItem(a);
    const uint8_t* sb = dt::FirstSubItem(b);
    for (uint32_t i = 0; i < dt::SubItems(a); ++i, sa += dt::Length(sa), sb += dt::Length(sb))
        if (int c = CompareDataTypeDefinitions(sa, sb, depth + 1)) return c;
    return 0;
}

uint32_t CPexWatchServerR0::AddSymbolSet(void* set) {
    if (!pSymData) {
        uint8_t info[kPexInfoRecordSize] = {};
        StoreU32(info + 16, kEmptyTableDynSymbols);
        pSymData = AllocSymbolDataFromInfo(info, nullptr, nullptr, 0, nullptr);
        if (!pSymData) return kHrFail;
    }
    return PerformSymbolOnlineChange(set, nullptr);
}

uint32_t CPexWatchServerR0::RemoveSymbolSet(void* set) { return PerformSymbolOnlineChange(nullptr, set); }

uint32_t CPexWatchServerR0::ReplaceSymbolSet(void* remove, void* add) { return PerformSymbolOnlineChange(add, remove); }

uint32_t CPexWatchServerR0::PerformSymbolOnlineChange(void* add, void* remove) {
    PexSymbolData* o = pSymData;
    if (!o) return kHrNoSymbolTable;

    // The new list: the current one without `remove`, then `add`.
    uint64_t nSymbols = o->pSymTables->nSymbols, nTypes = o->pSymTables->nDataTypes;
    int64_t removedAt = -1;
    for (uint32_t i = 0; i < o->nAddSymData; ++i) {
        void* s = o->pAddSymData[i];
        if (remove && s == remove && removedAt < 0) {
            removedAt = i;
            continue;
        }
        nSymbols += SetWord(s, 0);
        nTypes += SetWord(s, 8);
    }
    if (remove && removedAt < 0) return kHrSetNotAdded;
    if (add) {
        nSymbols += SetWord(add, 0);
        nTypes += SetWord(add, 8);
    }
    const uint32_t nSets = o->nAddSymData - (removedAt >= 0 ? 1 : 0) + (add ? 1 : 0);
    // Counts are the sets' word; their bytes must hold them, which the walk
    // below checks before any index entry is used.
    if (nSymbols > 0xFFFFFFFFull / sizeof(PexSymbolIndexEntry) || nTypes > 0xFFFFFFFFull / sizeof(void*))
        return kHrFail;

    const uint32_t poolEntries = std::min(o->nDynSymbolPools, kPexMaxDynSymbols);
    const uint64_t handleSlots = nSymbols + m_nStaticHandles;
    const PexBlockLayout l = LayBlock(static_cast<uint32_t>(nSymbols), handleSlots, poolEntries,
                                      static_cast<uint32_t>(nTypes), false, nSets);
    auto* raw = static_cast<uint8_t*>(MemAlloc(l.total));
    if (!raw) return kHrFail;
    std::memset(raw, 0, l.total);
    auto* n = ::new (raw) PexSymbolData{};
    n->pServer = this;
    n->bDownloadFlag0 = 1;
    n->nDynSymbolsRequested = o->nDynSymbolsRequested;
    n->nDynSymbolsInitial = o->nDynSymbolsInitial;
    n->nDynSymbolPools = poolEntries;
    n->pSymTables = o->pSymTables;
    ++n->pSymTables->refCount;
    n->nSymbolArray = static_cast<uint32_t>(nSymbols);
    n->nDataTypes = static_cast<uint32_t>(nTypes);
    n->nHandleSlots = static_cast<uint32_t>(handleSlots);
    n->reportedWord = o->reportedWord;
    n->tableFlags = o->tableFlags;
    n->tableGuid = o->tableGuid;
    n->tableVersion = o->tableVersion;
    n->listFreeDynSymbol.Reset();
    n->pSymbolArray = reinterpret_cast<PexSymbolIndexEntry*>(raw + l.symbols);
    n->pHandleTable = reinterpret_cast<PexSymbolIndexEntry**>(raw + l.handles);
    n->poolBase[0] = poolEntries ? reinterpret_cast<PexDynSymbolArrayEntry*>(raw + l.pool) : nullptr;
    n->poolTable[0] = reinterpret_cast<PexDynSymbolArrayEntry**>(raw + l.poolTable);
    n->poolCount[0] = poolEntries;
    for (uint32_t i = 0; i < poolEntries; ++i) n->poolTable[0][i] = &n->poolBase[0][i];
    n->pDataTypeIndex = reinterpret_cast<PexDataTypeIndexEntry*>(raw + l.types);
    n->typesByGuid = reinterpret_cast<const uint8_t**>(raw + l.guids);
    n->pChainScratch = reinterpret_cast<PexDynSymbolArrayEntry*>(raw + l.scratch);
    n->addressCompare = CompareSymbolAddress;
    n->pAddSymData = reinterpret_cast<void**>(raw + l.sets);
    for (uint32_t i = 0; i < o->nAddSymData; ++i)
        if (int64_t(i) != removedAt) n->pAddSymData[n->nAddSymData++] = o->pAddSymData[i];
    if (add) n->pAddSymData[n->nAddSymData++] = add;

    // Groups: the downloaded table, then the sets in list order.
    const uint32_t nGroups = n->nAddSymData + 1;
    auto* types = static_cast<Group*>(MemAlloc(2 * uint64_t(nGroups) * sizeof(Group)));
    auto fail = [&](const char* message, const uint8_t* type) {
        char room[kNameRoom];
        if (type) Log(kPexLogError, message, NameOf(type, room));
        else if (message) Log(kPexLogError, message);
        MemFree(types);
        DestroySymbolBlock(n);
        return kHrFail;
    };
    if (!types) return fail(nullptr, nullptr);
    Group* symbols = types + nGroups;
    const PexSymbolTables& t0 = *n->pSymTables;
    types[0] = Group{t0.dataTypes, t0.nDataTypes, t0.m_nDataTSize};
    symbols[0] = Group{t0.symbols, t0.nSymbols, t0.m_nSymSize};
    for (uint32_t i = 0; i < n->nAddSymData; ++i) {
        void* s = n->pAddSymData[i];
        types[i + 1] = Group{SetDataTypes(s), SetWord(s, 8), SetWord(s, 12)};
        symbols[i + 1] = Group{SetSymbols(s), SetWord(s, 0), SetWord(s, 4)};
    }

    const char* message = nullptr;
    GroupCursor typeCursor(types, nGroups, true);
    for (uint32_t i = 0; i < n->nDataTypes; ++i) {
        const uint8_t* t = typeCursor.Next(&message);
        if (!t) return fail(message, nullptr);
        n->pDataTypeIndex[i].type = t;
    }
    if (n->nDataTypes && !typeCursor.UsedUp()) return fail(kMsgDataTypeTotal, nullptr);
    // Lookups bisect: the index keeps the name order the downloaded block had.
    const bool sorted = n->nAddSymData || (n->tableFlags & kPexTableSorted);
    if (sorted && n->nDataTypes >= 2)
        std::stable_sort(n->pDataTypeIndex, n->pDataTypeIndex + n->nDataTypes, LessDataTypeName);

    if (n->nDataTypes) {
        if (dt::Flags(n->pDataTypeIndex[0].type) & kDtIncomplete)
            return fail(kMsgIncompleteFirst, n->pDataTypeIndex[0].type);
        for (uint32_t at = 1; at < n->nDataTypes;) {
            const uint8_t* a = n->pDataTypeIndex[at - 1].type;
            const uint8_t* b = n->pDataTypeIndex[at].type;
            const bool incomplete = (dt::Flags(b) & kDtIncomplete) != 0;
            if (!EqualsNoCase(dt::Name(a), dt::NameLength(a), dt::Name(b), dt::NameLength(b))) {
                if (incomplete) return fail(kMsgIncomplete, b);
                ++at;
            } else if (CompareDataTypeDefinitions(a, b, 0) == 0 || (incomplete && SameGuid(a, b))) {
                RemoveTypeAt(*n, at);
            } else {
                return fail(kMsgDifferent, b);
            }
        }
    }
    BuildTypeArrays(*n);

    GroupCursor symbolCursor(symbols, nGroups, false);
    for (uint32_t j = 0; j < n->nSymbolArray; ++j) {
        const uint8_t* s = symbolCursor.Next(&message);
        if (!s) return fail(message, nullptr);
        n->pSymbolArray[j].symbol = s;
    }
    if (n->nSymbolArray && !symbolCursor.UsedUp()) return fail(kMsgSymbolTotal, nullptr);
    if (sorted && n->nSymbolArray >= 2)
        std::stable_sort(n->pSymbolArray, n->pSymbolArray + n->nSymbolArray, LessSymbolName);
    // The typed write and the carried names look a symbol's type up here.
    for (uint32_t j = 0; j < n->nSymbolArray; ++j) {
        const uint8_t* s = n->pSymbolArray[j].symbol;
        n->pSymbolArray[j].dataType = ::FindDataType(n, sym::TypeName(s), sym::TypeLength(s));
    }

    MemFree(types);
    PrepareSymbolDownload(n);
    BeginValueAccess();
    PexSymbolData* block = n;
    PexSymbolDownload2(&block);
    EndValueAccess();
    FreeSymbolData(&block);
    return 0;
}
