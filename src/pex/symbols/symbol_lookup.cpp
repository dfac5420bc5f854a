/*
 * Answers queries on a loaded symbol table: names and GUIDs to entries, addresses to symbols, and
 * offsets inside a type back to member paths. Name lookups mostly use binary search over arrays
 * sorted in the order of CompareNoCase, while address lookups walk a tree of ranges. The path
 * builders go down through arrays and members, look up the next type by its name and add text to
 * one PathWriter on the way. Entries are returned as pointers and not as copies, so they must not
 * be used after the table is released. Entry bounds are not tested here, so the table must have
 * passed the layout checks.
 */
#include "pex/symbols/symbol_lookup.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kSeparators[] = ".[^#<$";
constexpr uint8_t kZeroGuid[16] = {};

int CompareSymbolName(const PexSymbolIndexEntry& e, const char* name, uint32_t length) {
    return CompareNoCase(sym::Name(e.symbol), sym::NameLength(e.symbol), name, length);
}

// The name of a symbol valid at a table version.
void NameAtVersion(const uint8_t* s, int64_t version, const char*& name, uint32_t& length) {
    name = sym::Name(s);
    length = sym::NameLength(s);
    const uint8_t* r = sym::HistoricNames(s);
    // A record is a 4-byte word, a 2-byte length, the text and its NUL, hence the step of 6 +
    // length + 1.
    for (; r; r += 6 + LoadU16(r + 4) + 1) {
        uint32_t word = LoadU32(r);
        // A record applies to versions below its number. With a single record 5 "Old", version 4
        // gives "Old" and version 5 gives the current name. The first match in stored order wins,
        // so the numbers have to ascend.
        if (version < int64_t(word & 0x7FFFFFFF)) {
            name = reinterpret_cast<const char*>(r + 6);
            length = LoadU16(r + 4);
            return;
        }
        if (!(word & 0x80000000u)) return;
    }
}

// Orders GUIDs by their fields: a 32-bit number, two 16-bit numbers, then eight single bytes. A
// memcmp over the 16 bytes would order them differently on a little-endian machine, and the search
// in FindDataTypeByGuid needs exactly the order its array was sorted in.
int CompareGuidBytes(const uint8_t* a, const uint8_t* b) {
    uint32_t a0 = LoadU32(a), b0 = LoadU32(b);
    if (a0 != b0) return a0 < b0 ? -1 : 1;
    for (uint32_t at = 4; at < 8; at += 2) {
        uint16_t x = LoadU16(a + at), y = LoadU16(b + at);
        if (x != y) return x < y ? -1 : 1;
    }
    int c = std::memcmp(a + 8, b + 8, 8);
    // memcmp promises just the sign of its result; this brings it to -1, 0 or 1.
    return c < 0 ? -1 : c > 0;
}

}  // namespace

// Table names must match whole and in upper case: "INT" gives 2, but "int" falls through to 65.
// The string types are matched by their start, because a length may follow: "STRING(80)" gives 30.
uint32_t GetElementaryTypeId(const char* name, uint32_t length) {
    struct Entry {
        const char* name;
        uint32_t id;
    };
    static constexpr Entry kTypes[] = {
        {"BOOL", 33},  {"BYTE", 17},  {"USINT", 17}, {"SINT", 16},  {"WORD", 18},  {"UINT", 18},
        {"INT", 2},    {"DWORD", 19}, {"UDINT", 19}, {"DINT", 3},   {"LWORD", 21}, {"ULINT", 21},
        {"LINT", 20},  {"REAL", 4},   {"LREAL", 5},
    };
    for (const Entry& e : kTypes)
        if (std::strlen(e.name) == length && std::memcmp(e.name, name, length) == 0) return e.id;
    if (StartsWith(name, length, "WSTRING")) return 31;
    if (StartsWith(name, length, "STRING")) return 30;
    return 65;
}

const PexSymbolIndexEntry* FindSymbolIndexEntry(const PexSymbolData* block, const char* name, uint32_t length,
                                                int64_t version) {
    if (!block || !block->nSymbolArray) return nullptr;
    const PexSymbolIndexEntry* a = block->pSymbolArray;
    // The index is sorted by current names, so names of an older version can stand anywhere in it
    // and the entries are tried one by one.
    if (version != -1) {
        for (uint32_t i = 0; i < block->nSymbolArray; ++i) {
            const char* n;
            uint32_t l;
            NameAtVersion(a[i].symbol, version, n, l);
            if (EqualsNoCase(n, l, name, length)) return &a[i];
        }
        return nullptr;
    }
    // Searches the half-open range [lo, hi), and relies on the index being sorted by current name
    // in CompareNoCase order.
    uint32_t lo = 0, hi = block->nSymbolArray;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        int c = CompareSymbolName(a[mid], name, length);
        if (c == 0) return &a[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Tries the whole name first. With prefix set it then cuts the name before each separator, from
// left to right, so the shortest known prefix wins: "MAIN.fb.x" is tried as "MAIN" and then as
// "MAIN.fb".
const uint8_t* FindSymbolByName(const PexSymbolData* block, const char* name, uint32_t length, bool prefix) {
    if (const PexSymbolIndexEntry* e = FindSymbolIndexEntry(block, name, length)) return e->symbol;
    if (!prefix) return nullptr;
    // Starting at 1 keeps a leading separator as part of the name, so ".Var" is not cut down to an
    // empty name.
    for (uint32_t i = 1; i < length; ++i) {
        // The size minus 1 leaves out the closing NUL of kSeparators, which memchr would otherwise
        // accept as a separator.
        if (!std::memchr(kSeparators, name[i], sizeof kSeparators - 1)) continue;
        if (const PexSymbolIndexEntry* e = FindSymbolIndexEntry(block, name, i)) return e->symbol;
    }
    return nullptr;
}

const PexDataTypeIndexEntry* FindDataTypeIndex(const PexSymbolData* block, const char* name, uint32_t length) {
    if (!block || !block->nDataTypes) return nullptr;
    const PexDataTypeIndexEntry* a = block->pDataTypeIndex;
    // The first of equal names: an incomplete declaration sorts behind.
    uint32_t lo = 0, hi = block->nDataTypes;
    // Does not stop at a hit: an equal name moves hi down, so lo ends at the first of several
    // equal names, or at the place where a missing one would stand.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (CompareNoCase(dt::Name(a[mid].type), dt::NameLength(a[mid].type), name, length) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo equals nDataTypes when the name sorts behind the last entry, so the bound is tested
    // before a[lo] is read.
    if (lo < block->nDataTypes && EqualsNoCase(dt::Name(a[lo].type), dt::NameLength(a[lo].type), name, length))
        return &a[lo];
    return nullptr;
}

const uint8_t* FindDataType(const PexSymbolData* block, const char* name, uint32_t length) {
    const PexDataTypeIndexEntry* e = FindDataTypeIndex(block, name, length);
    return e ? e->type : nullptr;
}

const uint8_t* FindDataTypeByGuid(const PexSymbolData* block, const uint8_t* guid) {
    if (!block || !block->typesByGuid || !guid) return nullptr;
    const uint8_t* const* a = block->typesByGuid;
    uint32_t lo = 0, hi = block->nDataTypes;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        const uint8_t* g = dt::Guid(a[mid]);
        // A type without a GUID counts as smaller than the one searched, so the array must hold
        // such types in front.
        int c = g ? CompareGuidBytes(g, guid) : -1;
        if (c == 0) return a[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Follows an alias to the type it names, step by step. A step needs a known name and an equal
// size; if it cannot be made, the last type reached is returned, so a name that is found gives a
// result even when its target is unknown.
const PexDataTypeIndexEntry* ResolveDataType(const PexSymbolData* block, const char* name, uint32_t length) {
    const PexDataTypeIndexEntry* e = FindDataTypeIndex(block, name, length);
    // The test next == e below catches a type that names itself. Longer circles, such as two
    // aliases naming each other, end at this limit.
    for (uint32_t depth = 0; e && depth < kPexTypeDepthLimit; ++depth) {
        const uint8_t* t = e->type;
        if (dt::Dimensions(t) || dt::SubItems(t) || dt::DataType(t) == 0) break;
        const PexDataTypeIndexEntry* next = FindDataTypeIndex(block, dt::TypeName(t), dt::TypeLength(t));
        if (!next || next == e || dt::Size(next->type) != dt::Size(t)) break;
        e = next;
    }
    return e;
}

// A missing type or GUID gives a pointer to static zero bytes instead of null, so callers can read
// 16 bytes in either case.
const uint8_t* GetTypeGuid(const uint8_t* type) {
    const uint8_t* g = type ? dt::Guid(type) : nullptr;
    return g ? g : kZeroGuid;
}

const uint8_t* FindSubItem(const PexSymbolData* block, const uint8_t* type, const char* name, uint32_t length) {
    if (!type) return nullptr;
    // The sorted array belongs to the entry found by name. Comparing the type pointers makes sure
    // that it describes this very type and not another of the same name; otherwise the sub-items
    // are walked in stored order below.
    if (const PexDataTypeIndexEntry* e = FindDataTypeIndex(block, dt::Name(type), dt::NameLength(type));
        e && e->type == type && e->subItems) {
        uint32_t lo = 0, hi = dt::SubItems(type);
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            const uint8_t* s = e->subItems[mid];
            int c = CompareNoCase(dt::Name(s), dt::NameLength(s), name, length);
            if (c == 0) return s;
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return nullptr;
    }
    const uint8_t* s = dt::FirstSubItem(type);
    for (uint32_t i = 0, n = dt::SubItems(type); i < n; ++i, s += dt::Length(s))
        if (EqualsNoCase(dt::Name(s), dt::NameLength(s), name, length)) return s;
    return nullptr;
}

const uint8_t* FindMethod(const PexSymbolData* block, const uint8_t* type, const char* name, uint32_t length) {
    const uint8_t* m = type ? dt::Methods(type) : nullptr;
    if (!m) return nullptr;
    // Chooses between sorted array and plain walk by the same test as FindSubItem.
    if (const PexDataTypeIndexEntry* e = FindDataTypeIndex(block, dt::Name(type), dt::NameLength(type));
        e && e->type == type && e->methods) {
        uint32_t lo = 0, hi = e->methodCount;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            const uint8_t* x = e->methods[mid];
            int c = CompareNoCase(method::Name(x), method::NameLength(x), name, length);
            if (c == 0) return x;
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return nullptr;
    }
    // Steps over the u16 count to the first method.
    const uint8_t* x = m + 2;
    for (uint32_t i = 0, n = LoadU16(m); i < n; ++i, x += method::Length(x))
        if (EqualsNoCase(method::Name(x), method::NameLength(x), name, length)) return x;
    return nullptr;
}

// Goes down from t until a type starts at offset a and has the width b. Where the type at a is
// wider than b, the search goes on inside it at offset 0: for a structure that begins with an INT,
// its own size gives the structure and 2 gives the INT.
static const uint8_t* SubItemAt(const PexSymbolData* block, const uint8_t* t, uint32_t a, uint32_t b, bool mode,
                                uint32_t depth) {
    if (!t || depth > kPexTypeDepthLimit) return nullptr;
    // mode selects the header field that b is compared with: Offs when set, Size otherwise.
    auto width = [mode](const uint8_t* x) { return mode ? dt::Offs(x) : dt::Size(x); };
    if (dt::Dimensions(t)) {
        const uint8_t* element = NamedType(block, t);
        if (!element) return nullptr;
        uint64_t product = dt::ElementProduct(t);
        uint64_t elementSize = product ? dt::Size(t) / product : dt::Size(t);
        // The elements share one type, so the index is dropped and just the offset inside an
        // element is kept: with 8-byte elements, 20 becomes 4.
        if (elementSize && a % elementSize)
            return SubItemAt(block, element, static_cast<uint32_t>(a % elementSize), b, mode, depth + 1);
        if (b == width(element)) return element;
        return b < width(element) ? SubItemAt(block, element, 0, b, mode, depth + 1) : nullptr;
    }
    if (!dt::SubItems(t)) return nullptr;
    const uint8_t* s = dt::FirstSubItem(t);
    for (uint32_t i = 0, n = dt::SubItems(t); i < n; ++i, s += dt::Length(s)) {
        // The offset of a bit-sized member counts bits and cannot be compared with the byte offset
        // a.
        if (dt::Flags(s) & kDtBitSized) continue;
        const uint8_t* st = NamedType(block, s);
        uint64_t start = dt::Offs(s), end = start + dt::Size(s);
        // The first member that starts at a decides the result; where members overlap, later ones
        // are not tried.
        if (a == start) {
            if (!st) return nullptr;
            if (b == width(st)) return st;
            return b < width(st) ? SubItemAt(block, st, 0, b, mode, depth + 1) : nullptr;
        }
        // st may be null here; the next call answers that with null.
        if (a > start && a < end) return SubItemAt(block, st, static_cast<uint32_t>(a - start), b, mode, depth + 1);
    }
    return nullptr;
}

const uint8_t* SubItemAtOffset(const PexSymbolData* block, const uint8_t* type, uint32_t offset, uint32_t size,
                               bool mode) {
    return SubItemAt(block, type, offset, size, mode, 0);
}

// Turns a byte address into the matching bit address. A listed group moves to its bit counterpart
// and the offset is multiplied by 8: 0x4020 with offset 10 becomes 0x4021 with offset 80. When the
// result is false, group and offset are unchanged.
bool ToBitAddress(uint32_t& group, uint32_t& offset) {
    switch (group) {
    case 0x4020: case 0x4030: case 0x4040: case 0xF020: case 0xF030:
        group += 1;
        offset *= 8;
        return true;
    case 0xF014:
        group = 0xF01A;
        offset *= 8;
        return true;
    case 0xF016:
        group = 0xF01B;
        offset *= 8;
        return true;
    default:
        break;
    }
    // Read as a signed number, this lets through offsets from 0x80000000 to 0xBFFFFFFF: bit 31 set
    // and bit 30 clear. AddBitOffset treats bit 30 as the mark of an offset that already counts
    // bits.
    if (group < 0x100000 || static_cast<int32_t>(offset) > -0x40000001) return false;
    // The low 24 bits are multiplied by 8 and bits 24 to 29 are added back. Taking away 0x40000000
    // wraps round and sets the two top bits: 0x81000010 becomes 0xC1000080.
    offset = (offset & 0x3F000000u) + (offset & 0xFFFFFFu) * 8u - 0x40000000u;
    return true;
}

// Adds a number of bits to an address, turning a byte address into a bit address on the way. A
// refusal comes before the first change, so group and offset are then as they were.
bool AddBitOffset(uint32_t& group, uint32_t& offset, uint32_t bits) {
    // Computed in 64 bits so that the cases below can see when the bit offset no longer fits 32
    // bits.
    const uint64_t at = uint64_t(offset) * 8 + bits;
    switch (group) {
    case 0xF014:
    case 0xF016:
        if (at > 0xFFFFFFFFull) return false;
        group = group == 0xF014 ? 0xF01A : 0xF01B;
        offset = static_cast<uint32_t>(at);
        return true;
    case 0x4020: case 0x4030: case 0x4040: case 0xF020: case 0xF030:
        if (at <= 0xFFFFFFFFull) {
            group += 1;
            offset = static_cast<uint32_t>(at);
        } else {
            // The offset stays in bytes here and the bit number moves into the group: 0x4020 with
            // offset 0x20000000 and 11 bits becomes 0x402B with offset 0x20000001.
            group += 8 + bits % 8;
            offset += bits / 8;
        }
        return true;
    case 0x4021: case 0x4031: case 0x4041: case 0xF021: case 0xF031:
        offset += bits;
        return true;
    default:
        break;
    }
    if (group < 0x100000 || !(offset & 0x80000000u)) return false;
    // With bit 30 set the offset counts bits already and is simply added to. Otherwise it is
    // converted as in ToBitAddress: 0x81000010 and 3 bits give 0xC1000083.
    if (offset & 0x40000000u)
        offset += bits;
    else
        offset = 0xC0000000u + (offset & 0x3F000000u) + (offset & 0xFFFFFFu) * 8u + bits;
    return true;
}

// Reads a decimal number with an optional sign. It needs a digit behind the sign, and cursor and
// value stay untouched when the result is false.
bool ReadIndexNumber(const char*& cursor, const char* end, int64_t& value) {
    const char* p = cursor;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p >= end || *p < '0' || *p > '9') return false;
    uint64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + uint64_t(*p - '0');
        if (v > uint64_t(INT64_MAX)) return false;
    }
    value = negative ? -int64_t(v) : int64_t(v);
    // As printed again: leading zeros are not counted.
    char text[24];
    int n = std::snprintf(text, sizeof text, "%" PRId64, value);
    cursor += n > 0 ? n : 0;
    return true;
}

// Adds the offset of an array element, the last index running fastest. stride must come in as the
// distance between neighbours in the last given dimension. Counts of 3 and 4, 2-byte elements and
// the indices 1 and 2 add 2 * 2 + 1 * 8 = 12, and stride leaves as 24. When a later step fails,
// offset and stride may already have changed.
bool ArrayOffset(uint32_t n, uint64_t& stride, const uint8_t* arrayType, const uint32_t* indices, uint64_t& offset,
                 uint32_t extra) {
    // Having no indices counts as success and adds nothing; more indices than dimensions is a
    // failure.
    if (n == 0 || n > dt::Dimensions(arrayType)) return n == 0;
    // extra counts further elements behind the indexed one in the last given dimension. With a
    // count of 4, index 2 allows an extra of 1 but not of 2.
    if (extra && uint64_t(indices[n - 1]) + extra >= dt::DimCount(arrayType, n - 1)) return false;
    for (uint32_t d = n; d-- > 0;) {
        uint32_t count = dt::DimCount(arrayType, d);
        if (indices[d] >= count) return false;
        offset += indices[d] * stride;
        stride *= count;
    }
    return true;
}

// Gives the order of the address tree. Ends are exclusive, so 0..4 sorts before 4..8, while ranges
// that overlap, such as 0..4 and 2..6, compare as equal.
int CompareSymbolAddress(const PexAddressNode* a, const PexAddressNode* b) {
    auto range = [](const uint8_t* s, uint64_t& start, uint64_t& end) {
        // FindSymbolAtAddress scales in the same way. The two must agree, or the search would turn
        // to the wrong side of the tree.
        uint64_t scale = sym::Flags(s) & kSymBitAddressed ? 8 : 1;
        start = uint64_t(sym::Offset(s)) * scale;
        end = start + uint64_t(sym::Size(s)) * scale;
    };
    uint64_t as, ae, bs, be;
    range(a->symbol, as, ae);
    range(b->symbol, bs, be);
    // Needed for empty ranges: two symbols of size 0 at one address would otherwise each compare
    // as lower than the other.
    if (as == bs && ae == be) return 0;
    if (ae <= bs) return -1;
    if (as >= be) return 1;
    return 0;
}

const uint8_t* FindSymbolAtAddress(const PexSymbolData* block, uint32_t offset, uint32_t size) {
    if (!block) return nullptr;
    // The end is formed in 64 bits, so a range near 0xFFFFFFFF does not wrap.
    uint64_t start = offset, end = start + size;
    for (const PexAddressNode* n = block->addressRoot; n;) {
        uint64_t scale = sym::Flags(n->symbol) & kSymBitAddressed ? 8 : 1;
        uint64_t s = uint64_t(sym::Offset(n->symbol)) * scale;
        uint64_t e = s + uint64_t(sym::Size(n->symbol)) * scale;
        // The last test matters for a size of 0. At the end of a symbol such a query belongs to
        // the next one, but a symbol that is itself empty still matches at its start.
        if (start >= s && end <= e && (start < e || start == s)) return n->symbol;
        if (end <= s)
            n = n->left;
        else if (start >= e)
            n = n->right;
        else
            return nullptr;  // overlaps without lying inside
    }
    return nullptr;
}

namespace {

// Appends text to the caller's buffer and ends it with a NUL after each piece. A piece that does
// not fit is left out whole, and ok_ then stays false, so Used gives 0 even if a later, shorter
// piece fits. Text cannot be taken back, which is why the path functions commit to the first
// member that holds the offset.
class PathWriter {
public:
    PathWriter(char* buffer, uint32_t capacity) : out_(buffer), capacity_(capacity) {}
    bool Put(const char* s, uint32_t n) {
        // The 1 is for the NUL: with a capacity of 8 and 5 used, 2 more characters fit but 3 do
        // not.
        if (uint64_t(used_) + n + 1 > capacity_) return ok_ = false;
        std::memcpy(out_ + used_, s, n);
        used_ += n;
        out_[used_] = 0;
        return true;
    }
    bool Print(const char* format, int64_t v) {
        char text[32];
        int n = std::snprintf(text, sizeof text, format, v);
        return n > 0 && Put(text, static_cast<uint32_t>(n));
    }
    uint32_t Used() const { return ok_ ? used_ : 0; }
    bool Ok() const { return ok_; }

private:
    char* out_;
    uint32_t capacity_;
    uint32_t used_ = 0;
    bool ok_ = true;
};

bool IsPointerType(const uint8_t* t) {
    return StartsWith(dt::Name(t), dt::NameLength(t), "POINTER TO") ||
           StartsWith(dt::Name(t), dt::NameLength(t), "REFERENCE TO");
}

// Follows aliases to a type with sub-items or dimensions.
const uint8_t* Structured(const PexSymbolData* block, const uint8_t* t) {
    // Null comes back for a null type or after too many steps, as with aliases in a circle. If a
    // name cannot be found, the last type reached is returned.
    for (uint32_t depth = 0; t && depth < kPexTypeDepthLimit; ++depth) {
        if (dt::Dimensions(t) || dt::SubItems(t) || !dt::TypeLength(t) || IsPointerType(t)) return t;
        const uint8_t* next = NamedType(block, t);
        if (!next || next == t) return t;
        t = next;
    }
    return nullptr;
}

// Writes "[" and the element's index in every dimension (the last one
// fastest), each from its lower bound; `positions` gets the zero-based ones.
bool PutElementIndex(const uint8_t* t, uint64_t index, PathWriter& w, uint64_t (&positions)[8]) {
    const uint32_t dims = dt::Dimensions(t);
    // positions has 8 places, so more dimensions are refused. The closing bracket is left to the
    // caller, because MemberPath may put a range before it.
    if (dims > 8 || !w.Put("[", 1)) return false;
    // The remainder is the position in this dimension and the quotient goes on to the one before.
    // Index 6 in counts of 3 and 4 gives the positions 1 and 2, written as "[1,3" when the lower
    // bounds are 0 and 1.
    for (uint32_t k = dims; k-- > 0;) {
        const uint32_t count = dt::DimCount(t, k);
        positions[k] = count ? index % count : index;
        index = count ? index / count : 0;
    }
    for (uint32_t k = 0; k < dims; ++k)
        if ((k && !w.Put(",", 1)) || !w.Print("%" PRId64, int64_t(dt::DimLower(t, k)) + int64_t(positions[k])))
            return false;
    return true;
}

// Appends the path to the s bytes at offset d of t. With exact set, the range must match something
// that can be named. Without it the walk may end early, for example at an unknown type, and keeps
// the path written so far.
bool MemberPath(const PexSymbolData* block, const uint8_t* t, uint64_t d, uint64_t s, PathWriter& w, bool exact,
                uint32_t depth) {
    t = Structured(block, t);
    if (!t || depth > kPexTypeDepthLimit) return false;
    if (s >= dt::Size(t) && d == 0) return !exact || s == dt::Size(t);
    if (dt::Dimensions(t)) {
        const uint8_t* element = NamedType(block, t);
        uint64_t product = dt::ElementProduct(t);
        uint64_t elementSize = product ? dt::Size(t) / product : 0;
        if (!elementSize) return !exact;
        const uint32_t dims = dt::Dimensions(t);
        uint64_t index = d / elementSize;
        uint64_t rest = d % elementSize;
        uint64_t positions[8];
        if (!PutElementIndex(t, index, w, positions)) return false;
        if (rest == 0 && s > elementSize) {
            // A range over the last dimension.
            uint64_t n = s / elementSize;
            uint32_t count = dt::DimCount(t, dims - 1);
            // A range must consist of whole elements and stay within one row. With 2-byte
            // elements, d = 4 and s = 6 give "[2-4]" in a single dimension that starts at 0 and
            // holds at least 5.
            if (s % elementSize || positions[dims - 1] + n > count) return false;
            if (!w.Put("-", 1) ||
                !w.Print("%" PRId64, int64_t(dt::DimLower(t, dims - 1)) + int64_t(positions[dims - 1] + n - 1)))
                return false;
            return w.Put("]", 1);
        }
        if (!w.Put("]", 1)) return false;
        if (rest == 0 && s == elementSize) return true;
        if (!element) return !exact;
        return MemberPath(block, element, rest, s, w, exact, depth + 1);
    }
    if (!dt::SubItems(t)) {
        // A STRING has no sub-items, but a single byte of it can still be named by its zero-based
        // position.
        if (StartsWith(dt::Name(t), dt::NameLength(t), "STRING") && s == 1)
            return w.Put("[", 1) && w.Print("%" PRId64, int64_t(d)) && w.Put("]", 1);
        return !exact;
    }
    const uint8_t* sub = dt::FirstSubItem(t);
    for (uint32_t i = 0, n = dt::SubItems(t); i < n; ++i, sub += dt::Length(sub)) {
        const uint32_t flags = dt::Flags(sub);
        // Bit-sized members are left to BitPath, since d counts bytes here.
        if (flags & (kDtStatic | kDtBitSized | kDtProperty)) continue;
        uint64_t start = dt::Offs(sub), end = start + dt::Size(sub);
        if (d < start || d >= end) continue;
        // The range starts in this member but runs past its end, so no single member names it.
        if (exact && d + s > end) return false;
        if (!w.Put(".", 1) || !w.Put(dt::Name(sub), dt::NameLength(sub))) return false;
        if (d == start && s == dt::Size(sub)) return true;
        const uint8_t* st = NamedType(block, sub);
        if (!st) return !exact;
        return MemberPath(block, st, d - start, s, w, exact, depth + 1);
    }
    return !exact;
}

// Bit mode: offsets and sizes count bits; a type or member that is not
// bit-sized counts its bytes × 8.
uint64_t BitsOf(const uint8_t* t) { return dt::Flags(t) & kDtBitSized ? dt::Size(t) : uint64_t(dt::Size(t)) * 8; }

// Works like MemberPath with exact set, but d and s count bits. A byte member at Offs 4 with size
// 2 covers bits 32 to 47, and a bit-sized one at Offs 35 with size 1 covers bit 35.
bool BitPath(const PexSymbolData* block, const uint8_t* t, uint64_t d, uint64_t s, PathWriter& w, uint32_t depth) {
    t = Structured(block, t);
    if (!t || depth > kPexTypeDepthLimit || IsPointerType(t)) return false;
    const uint64_t whole = BitsOf(t);
    if (d == 0 && s == whole) return true;
    if (dt::Dimensions(t)) {
        const uint64_t product = dt::ElementProduct(t);
        const uint64_t es = product ? whole / product : 0;
        const uint32_t dims = dt::Dimensions(t);
        // An element size of 0 would divide by zero in the next test, so it is refused first.
        if (!es || dims > 8 || d / es >= product) return false;
        uint64_t positions[8];
        if (!PutElementIndex(t, d / es, w, positions)) return false;
        if (!w.Put("]", 1)) return false;
        const uint64_t rest = d % es;
        if (rest == 0 && s == es) return true;
        const uint8_t* element = NamedType(block, t);
        return element && BitPath(block, element, rest, s, w, depth + 1);
    }
    const uint8_t* sub = dt::FirstSubItem(t);
    for (uint32_t i = 0, n = dt::SubItems(t); i < n; ++i, sub += dt::Length(sub)) {
        if (dt::Flags(sub) & (kDtStatic | kDtProperty)) continue;
        const bool bits = dt::Flags(sub) & kDtBitSized;
        const uint64_t start = bits ? dt::Offs(sub) : uint64_t(dt::Offs(sub)) * 8;
        const uint64_t end = start + (bits ? dt::Size(sub) : uint64_t(dt::Size(sub)) * 8);
        if (d < start || d >= end) continue;
        if (d + s > end) return false;
        if (!w.Put(".", 1) || !w.Put(dt::Name(sub), dt::NameLength(sub))) return false;
        if (d == start && d + s == end) return true;
        // Nothing is looked up below a bit-sized member, so a request for just a part of one
        // fails.
        const uint8_t* st = bits ? nullptr : NamedType(block, sub);
        return st && BitPath(block, st, d - start, s, w, depth + 1);
    }
    return false;
}

bool HasMethod(const PexSymbolData* block, const uint8_t* t, const char* name, uint32_t length) {
    return FindMethod(block, t, name, length) != nullptr;
}

// The path to the object at d whose type has the method `name`.
bool OwnerPath(const PexSymbolData* block, const uint8_t* t, uint64_t d, const char* name, uint32_t length,
               PathWriter& w, uint32_t depth) {
    if (!t || depth > kPexTypeDepthLimit) return false;
    // Tested before going down, so the outermost object that has the method wins. The test is
    // repeated after Structured because either the alias or the type behind it may carry the
    // method.
    if (d == 0 && HasMethod(block, t, name, length)) return true;
    t = Structured(block, t);
    if (!t || IsPointerType(t)) return false;
    if (d == 0 && HasMethod(block, t, name, length)) return true;
    if (dt::Dimensions(t)) {
        const uint64_t product = dt::ElementProduct(t);
        const uint64_t es = product ? dt::Size(t) / product : 0;
        const uint32_t dims = dt::Dimensions(t);
        if (!es || dims > 8 || d / es >= product) return false;
        uint64_t positions[8];
        if (!PutElementIndex(t, d / es, w, positions)) return false;
        // NamedType may give null, which the next call turns into false.
        return w.Put("]", 1) && OwnerPath(block, NamedType(block, t), d % es, name, length, w, depth + 1);
    }
    const uint8_t* sub = dt::FirstSubItem(t);
    for (uint32_t i = 0, n = dt::SubItems(t); i < n; ++i, sub += dt::Length(sub)) {
        if (dt::Flags(sub) & (kDtStatic | kDtBitSized | kDtProperty)) continue;
        const uint64_t start = dt::Offs(sub), end = start + dt::Size(sub);
        if (d < start || d >= end) continue;
        if (!w.Put(".", 1) || !w.Put(dt::Name(sub), dt::NameLength(sub))) return false;
        return OwnerPath(block, NamedType(block, sub), d - start, name, length, w, depth + 1);
    }
    return false;
}

}  // namespace

// Gives the length of the path. A 0 stands for failure and also for a range that covers the whole
// type, whose path is empty.
uint32_t BuildBitMemberPath(const PexSymbolData* block, const uint8_t* type, uint32_t bitOffset, uint32_t bits,
                            char* buffer, uint32_t capacity) {
    if (!buffer || capacity == 0 || !type) return 0;
    PathWriter w(buffer, capacity);
    if (!BitPath(block, type, bitOffset, bits, w, 0)) {
        buffer[0] = 0;
        return 0;
    }
    return w.Used();
}

// Success is reported apart from the length, because an empty path is a valid answer here: the
// type itself has the method and offset is 0.
bool BuildOwnerPath(const PexSymbolData* block, const uint8_t* type, uint32_t offset, const char* method,
                    uint32_t methodLength, char* buffer, uint32_t capacity, uint32_t* written) {
    *written = 0;
    if (!buffer || capacity == 0 || !type) return false;
    buffer[0] = 0;
    PathWriter w(buffer, capacity);
    if (!OwnerPath(block, type, offset, method, methodLength, w, 0) || !w.Ok()) {
        // Removes the text that a failed walk has left in the buffer.
        buffer[0] = 0;
        return false;
    }
    *written = w.Used();
    return true;
}

// As in BuildBitMemberPath, a 0 can mean either failure or an empty path.
uint32_t BuildMemberPath(const PexSymbolData* block, const uint8_t* type, uint32_t offset, uint32_t size,
                         char* buffer, uint32_t capacity, bool exact) {
    if (!buffer || capacity == 0 || !type) return 0;
    PathWriter w(buffer, capacity);
    if (!MemberPath(block, type, offset, size, w, exact, 0)) {
        buffer[0] = 0;
        return 0;
    }
    return w.Used();
}

uint32_t NameAtAddress(const PexSymbolData* block, uint32_t offset, uint32_t size, char* buffer, uint32_t capacity) {
    const uint8_t* s = FindSymbolAtAddress(block, offset, size);
    if (!s || !buffer) return 0;
    uint32_t n = sym::NameLength(s);
    if (uint64_t(n) + 1 > capacity) return 0;
    std::memcpy(buffer, sym::Name(s), n);
    buffer[n] = 0;
    // The symbol found contains the range, so a size this large means the whole symbol and its
    // name is enough. A bit-addressed symbol gets its name without a member path.
    if (size >= sym::Size(s) || (sym::Flags(s) & kSymBitAddressed)) return n;
    const uint8_t* type = FindDataType(block, sym::TypeName(s), sym::TypeLength(s));
    // The path starts on the NUL of the name, and capacity - n still counts that byte. For a
    // symbol "a" at offset 100, an array of 2-byte elements counted from 0, the 2 bytes at 104
    // give "a[2]". An unknown type is passed on as null and gives 0.
    uint32_t path = BuildMemberPath(block, type, offset - sym::Offset(s), size, buffer + n, capacity - n, true);
    if (!path) {
        // The bare name would stand for the whole symbol, so it is cleared when the part cannot be
        // named.
        buffer[0] = 0;
        return 0;
    }
    return n + path;
}
