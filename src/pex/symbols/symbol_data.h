// The symbol data block: one allocation that holds the indexes of a
// downloaded table, its handle table, pool 0 of the dynamic symbol entries
// and the address tree, beside a reference-counted record that holds the
// downloaded entries themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pex/support/pex_vectors.h"
#include "pex/symbols/symbol_layout.h"
#include "pex/symbols/watch_records.h"

inline constexpr uint32_t kPexDownloadHeaderSize = 64;
inline constexpr uint32_t kPexInfoRecordSize = 24;
inline constexpr uint32_t kPexInfoExtensionSize = 64;
inline constexpr uint32_t kPexDynPools = 8;
// A download asks for at most this many entries in pool 0; more come by growth.
inline constexpr uint32_t kPexMaxRequestedDynSymbols = 65536;
// Every running index of a dynamic handle stays below this.
inline constexpr uint32_t kPexMaxDynSymbols = 0x800000;
inline constexpr uint32_t kPexChainScratchEntries = 18;
// An added symbol set: u32 symbols, symbol bytes, data types, type bytes,
// 8 bytes not read, then the symbol entries and the data-type entries.
inline constexpr uint32_t kPexSymbolSetHeader = 24;

// Table flags (the download flags shifted right by one).
inline constexpr uint32_t kPexTableSorted = 0x4;
inline constexpr uint32_t kPexTableLongestPrefix = 0x10;
inline constexpr uint32_t kPexTablePointerRecords = 0x40;

// The downloaded entries, shared by the blocks that use them.
struct PexSymbolTables {
    int32_t refCount;
    uint32_t nSymbols;
    uint32_t m_nSymSize;
    uint32_t nDataTypes;
    uint32_t m_nDataTSize;
    uint32_t nPersistent;
    uint32_t persistentBytes;  // the records, without their locations
    uint8_t* symbols;
    uint8_t* dataTypes;
    uint8_t* persistent;           // records, then one 16-byte location each
    uint8_t* persistentLocations;  // the second part of that block
};

struct PexSymbolIndexEntry {
    const uint8_t* symbol;
    const uint8_t* dataType;  // null for elementary types without an entry
    uint32_t handle;
    uint32_t redirectHandle;
    void* valueAddress;
    PexDynSymbolArrayEntry* dynRoot;  // the entries bound to this symbol
};

struct PexDataTypeIndexEntry {
    const uint8_t* type;
    const uint8_t** subItems;  // sorted by name, with more than three sub-items
    uint16_t methodCount;
    const uint8_t** methods;  // sorted by name, with more than three methods
};

struct PexAddressNode {
    PexAddressNode* left;
    PexAddressNode* right;
    int32_t height;
    const uint8_t* symbol;
};

// A pointer variable that a table change carries over; the first four
// fields are the download's.
struct PexPointerRecord {
    uint64_t valueLocation;
    uint64_t newLocation;
    uint64_t seenValue;
    uint64_t translatedValue;
    const uint8_t* symbol;  // the owner reference
    int32_t offset;
    uint32_t size;  // of the element pointed to
};
inline constexpr uint64_t kPexNoSymbolAddress = ~uint64_t(0);  // a translated value of none
static_assert(offsetof(PexPointerRecord, symbol) == 32 && offsetof(PexPointerRecord, offset) == 40 &&
              offsetof(PexPointerRecord, size) == 44);

// A variant entry: a place that holds a 32-byte variant record.
struct PexVariantEntry {
    uint32_t length;
    uint32_t group;
    uint32_t offset;
    uint16_t flags;  // bit 0: it also has a persistent record
    uint16_t nameLength;
    char name[4];  // nameLength + 1, the record runs on
};
inline constexpr uint32_t kPexVariantEntryHeader = 16;

using PexAddressCompare = int (*)(const PexAddressNode*, const PexAddressNode*);

struct PexSymbolData {
    PexSymbolTables* pSymTables;
    CPexWatchServerR0* pServer;
    uint32_t nDynSymbolsRequested;
    uint32_t nDynSymbolPools;  // entries of all pools
    uint32_t nDynSymbolsInitial;
    uint32_t nSymbolArray;
    uint32_t nDataTypes;
    uint32_t nAddressRecords;
    uint32_t nPointerRecords;
    uint32_t bDownloadFlag0;
    PexDataTypeIndexEntry* pDataTypeIndex;
    PexSymbolIndexEntry* pSymbolArray;
    PexSymbolIndexEntry** pHandleTable;
    uint8_t* pAddressRecords;  // {u32 group, u32 offset} each
    PexPointerVector variantEntries;  // PexVariantEntry*, owned
    PexPointerVector ownedRecords;    // the second list, owned
    PexPointerRecord* pPointerRecords;
    const uint8_t* pVariantType;
    PexDynSymbolArrayEntry* poolBase[kPexDynPools];
    PexDynSymbolArrayEntry** poolTable[kPexDynPools];
    uint32_t poolCount[kPexDynPools];
    int32_t nUsedDynSymbol;
    PexListHead listFreeDynSymbol;
    char nameScratch[500];
    char typeNameBuffer[512];
    char redirectName[256];
    uint32_t bExchangePrepared;
    uint32_t bTableInstalled;
    uint32_t bDataTypesMerged;
    uint32_t nCountedTypes;
    uint32_t nCountedBytes;
    PexDynSymbolArrayEntry* pChainScratch;
    uint32_t nAddSymData;
    void** pAddSymData;
    uint32_t reportedWord;
    uint32_t tableFlags;
    PexGuid tableGuid;
    uint32_t tableVersion;
    const uint8_t** sortedSubItems;
    const uint8_t** sortedMethods;
    const uint8_t** typesByGuid;
    PexAddressCompare addressCompare;
    PexAddressNode* addressRoot;
    PexAddressNode* freeNodes;
    uint32_t nHandleSlots;  // elements of pHandleTable

    const uint8_t* SymbolBytes() const { return pSymTables->symbols; }
    const uint8_t* DataTypeBytes() const { return pSymTables->dataTypes; }
};

// The slot of one dynamic entry in a pool: the entry and its table pointer.
inline constexpr uint32_t kPexDynSlotSize = sizeof(PexDynSymbolArrayEntry) + sizeof(void*);

// Entries of the free and unbound lists: the links are the list node.
inline PexDynSymbolArrayEntry* EntryOfNode(PexListHead* node) {
    return reinterpret_cast<PexDynSymbolArrayEntry*>(reinterpret_cast<char*>(node) -
                                                     offsetof(PexDynSymbolArrayEntry, node));
}
inline void ListAppend(PexListHead& head, PexDynSymbolArrayEntry* e) {
    e->node.prev = head.prev;
    e->node.next = &head;
    head.prev->next = &e->node;
    head.prev = &e->node;
}
inline void ListUnlink(PexDynSymbolArrayEntry* e) {
    e->node.prev->next = e->node.next;
    e->node.next->prev = e->node.prev;
    e->node.next = e->node.prev = nullptr;
}
inline uint32_t ListCount(const PexListHead& head) {
    uint32_t n = 0;
    for (const PexListHead* p = head.next; p != &head; p = p->next) ++n;
    return n;
}

// The table's counts and bytes as the uploads see them: the downloaded
// record's plus every added set's; merged data types counted in the index.
struct PexTableSizes {
    uint32_t symbols, symbolBytes, types, typeBytes;
};
PexTableSizes TableSizes(const PexSymbolData& b);

// Address order of two symbols (offset and size in bits when bit-addressed);
// overlapping ranges are equal, the index group is not compared.
int CompareSymbolAddress(const PexAddressNode* a, const PexAddressNode* b);
