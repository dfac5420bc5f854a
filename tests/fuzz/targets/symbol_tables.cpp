// Any bytes as a symbol table download (header and entries, in a heap block
// of exactly their size): the server builds a block or refuses the table
// with its messages; a built block answers every lookup (each symbol by
// name, prefix and address, each type by name, GUID and alias, each member
// and method by name, member paths inside every symbol) and its derived
// tables lie inside their blocks; afterwards nothing is left allocated.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "pex/symbols/member_lists.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"

namespace {
namespace symbol_tables_fuzz {

// Keeps the format text of each message, not the filled-in one, as a string of its own, so that
// Known can compare it whole with fixed texts.
class Messages final : public CLogTarget {
public:
    std::vector<std::string> formats;
    uint32_t SendLogMessage(PexLogMessage* message) override {
        formats.emplace_back(message->Format());
        return 0;
    }
};

class Server final : public CPexWatchServerR0 {
public:
    Messages log;
    CLogTarget* LogTarget() override { return &log; }
    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
};

// The match is on the whole text. A table whose log holds anything outside this list fails the
// check in Run, so a new message needs an entry here.
bool Known(const std::string& f) {
    static const char* kMessages[] = {
        "CPexWatchServerR0::AllocSymbolData, offs > m_nDataTSize!",
        "CPexWatchServerR0::AllocSymbolData, offs != m_nDataTSize!",
        "CPexWatchServerR0::AllocSymbolData, offs > m_nSymSize!",
        "CPexWatchServerR0::AllocSymbolData, offs != m_nSymSize!",
        "CPexWatchServerR0::AllocSymbolData, failed!",
    };
    for (const char* m : kMessages)
        if (f == m) return true;
    return false;
}

// Needs a built block. Many results are dropped, since those calls matter for what they read:
// names, offsets and lengths come from the table itself.
void Lookups(const PexSymbolData* b) {
    char text[300];
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
        const uint8_t* s = b->pSymbolArray[j].symbol;
        const char* name = sym::Name(s);
        const uint32_t n = sym::NameLength(s);
        // Unsorted tables are searched as downloaded: in order or not found.
        const uint8_t* found = FindSymbolByName(b, name, n, true);
        FUZZ_CHECK(found || !(b->tableFlags & kPexTableSorted), "a symbol not found by its own name");
        // A symbol of another name is accepted only when the call with false finds none. As soon
        // as that one finds something, the call with true has to return the same name, letter case
        // aside.
        FUZZ_CHECK(!found || EqualsNoCase(sym::Name(found), sym::NameLength(found), name, n) ||
                       !FindSymbolByName(b, name, n, false),
                   "another name found");
        FindSymbolIndexEntry(b, name, n, 7);
        // May be null. The name check then passes and SubItemAtOffset is left out, while
        // GetTypeGuid still gets the null.
        const uint8_t* t = b->pSymbolArray[j].dataType;
        FUZZ_CHECK(!t || EqualsNoCase(dt::Name(t), dt::NameLength(t), sym::TypeName(s), sym::TypeLength(s)),
                   "a symbol's type of another name");
        FindDataTypeByGuid(b, GetTypeGuid(t));
        ResolveDataType(b, sym::TypeName(s), sym::TypeLength(s));
        for (uint32_t i = 0; AttributeAt(sym::Attributes(s), i); ++i) {
        }
        // A symbol of size 0 is looked up with length 0. If either symbol is bit addressed, the
        // two offsets are not compared.
        if (const uint8_t* at = FindSymbolAtAddress(b, sym::Offset(s), sym::Size(s) ? 1 : 0))
            FUZZ_CHECK(sym::Offset(at) <= sym::Offset(s) || (sym::Flags(at) & kSymBitAddressed) ||
                           (sym::Flags(s) & kSymBitAddressed),
                       "an address outside the symbol found");
        const uint32_t size = sym::Size(s);
        // At most sixteen probes however large the symbol is: size 1000 gives step 63 and offsets
        // 0, 63 and on to 945, size 8 gives step 1 and each byte.
        for (uint32_t k = 0, step = size / 16 + 1; k < size && k < 64 * step; k += step) {
            uint32_t len = NameAtAddress(b, sym::Offset(s) + k, 1, text, sizeof text);
            FUZZ_CHECK(len == 0 || (len < sizeof text && text[len] == 0), "a name past its buffer");
            if (t) SubItemAtOffset(b, t, k, 1, k & 1);
        }
    }
    for (uint32_t i = 0; i < b->nDataTypes; ++i) {
        const uint8_t* t = b->pDataTypeIndex[i].type;
        FUZZ_CHECK(FindDataType(b, dt::Name(t), dt::NameLength(t)) || !(b->tableFlags & kPexTableSorted),
                   "a type not found by its own name in a sorted table");
        const uint8_t* sub = dt::FirstSubItem(t);
        // Records differ in length, so the next one begins where the current one's own length
        // ends, and the search has to come before the step.
        for (uint32_t k = 0, n = dt::SubItems(t); k < n; ++k, sub += dt::Length(sub))
            FindSubItem(b, t, dt::Name(sub), dt::NameLength(sub));
        if (const uint8_t* m = dt::Methods(t)) {
            // The first two bytes hold the number of methods, and the records follow directly
            // behind them.
            const uint8_t* x = m + 2;
            for (uint32_t k = 0, n = LoadU16(m); k < n; ++k, x += method::Length(x))
                FindMethod(b, t, method::Name(x), method::NameLength(x));
        }
        for (uint32_t k = 0; AttributeAt(dt::Attributes(t), k); ++k) {
        }
        PexU32Vector offsets;
        PexWalkBudget budget;
        // Each type starts with a fresh budget, so what one type uses up does not shorten the walk
        // of the next.
        budget.left = 4096;
        WalkVariantOffsets(*b, offsets, t, 0, budget);
        BuildMemberPath(b, t, dt::Size(t) / 2, 1, text, sizeof text, true);
    }
    const PexSymbolTables& tables = *b->pSymTables;
    const uint8_t* r = tables.persistent;
    for (uint32_t k = 0; r && k < tables.nPersistent; ++k) {
        // Each record begins with its own length, and the bound is checked before r moves on. Two
        // records of 16 and 20 bytes end at 36, and persistentLocations must lie exactly there.
        FUZZ_CHECK(r + LoadU32(r) <= tables.persistentLocations, "a persistent record past its block");
        FUZZ_CHECK(LoadU32(r) % 4 == 0 && LoadU32(r) >= 16, "a persistent record length");
        r += LoadU32(r);
    }
    FUZZ_CHECK(!r || r == tables.persistentLocations, "persistent records short of their count");
}

void Run(const uint8_t* data, size_t size) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        Server server;
        // A second baseline, with the server alive: a refused table must come back to this count
        // and not to the earlier one, as the server may hold blocks of its own.
        const int64_t withServer = OrteliaGetMemStats().liveBlocks;
        std::vector<uint8_t> exact(data, data + size);  // the heap block ASan watches
        PexSymbolData* b =
            server.AllocSymbolDataFromDownload(exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(size));
        for (const std::string& f : server.log.formats) FUZZ_CHECK(Known(f), "an unknown message: " + f);
        if (!b) {
            FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == withServer, "a refused table left memory");
        } else {
            FUZZ_CHECK(server.log.formats.empty(), "a built block with a message");
            Lookups(b);
            // The block was never installed in the server, so it is freed here and not left to the
            // destructor.
            server.FreeSymbolData(&b);
        }
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "memory left behind");
}

}  // namespace symbol_tables_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    symbol_tables_fuzz::Run(data, size);
    return 0;
}
