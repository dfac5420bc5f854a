// The symbol search and the symbol name parser: members, static members,
// arrays, ranges, strings, pointers, references, variants, "DEREF OF"
// companions and type handles.
#include "pex/symbols/symbol_parser.h"
#include "pex/symbols/values/method_call.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/variant_record.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

// IsSeparator searches one character less than the array holds, so the terminating NUL of the
// literal is no separator. SearchSymbol cuts the name at these characters and every later step
// begins with one of them.
constexpr char kSeparators[] = ".[^#<$";
constexpr char kPointerTo[] = "POINTER TO ";
constexpr char kReferenceTo[] = "REFERENCE TO ";
constexpr char kDerefOf[] = "DEREF OF ";
// Longest name SearchSymbol takes when its last character is not NUL. The limit also meets a
// redirected name, which is passed on with its strlen and so without its NUL.
constexpr uint32_t kMaxUnterminated = 499;
// Size of the index arrays that Array, MemberArray and AnySize keep on the stack. Each path
// compares the dimension count with it before writing, so a higher limit must grow these arrays
// along with it.
constexpr uint32_t kMaxDimensions = 4;
// Ends a run of static members that redirect to one another: SearchSymbol calls itself once per
// redirect and stops following them at this depth.
constexpr uint32_t kRedirectDepth = 8;
// A type with this flag gets neither an index nor a member step. Run tests it behind the "$", "^",
// "#" and property steps, which are chosen before the type is looked up.
constexpr uint32_t kDtRefused = 0x2000000;
// Bytes that must be readable at the variant's address before Variant copies the record.
constexpr uint32_t kVariantRecordSize = 32;
// Where the held value, or the pointer to it, starts inside the variant record. The head entry of
// a dereferenced variant is placed at this distance too, so that it addresses the data and not the
// start of the record.
constexpr uint32_t kVariantDataOffset = 24;

// The count of "%s" in a format has to match the call: Fail passes the full name to a format with
// one, the full name and `second` to a format with two, and nothing to a format without any.
constexpr char kMsgNoHandles[] = "CPexWatchServerR0::PexParseSymbol no more unused handles!";
constexpr char kMsgSubSymbol[] = "CPexWatchServerR0::PexParseSymbol('%s') sub symbol ('%s') not found!";
constexpr char kMsgArraySize[] = "CPexWatchServerR0::PexParseSymbol('%s') invalid array size!";
constexpr char kMsgInvalidIndex[] = "CPexWatchServerR0::PexParseSymbol('%s') invalid index!";
constexpr char kMsgDimensionsHigh[] = "CPexWatchServerR0::PexParseSymbol('%s') array dimensions to high!";
constexpr char kMsgAnySizeDimensions[] = "CPexWatchServerR0::PexParseSymbol('%s') anysize array to much dimensions!";
constexpr char kMsgDoubleAnySize[] = "CPexWatchServerR0::PexParseSymbol('%s') double anysize array detected!";
constexpr char kMsgMissingReference[] = "CPexWatchServerR0::PexParseSymbol invalid type name ('%s' missing REFERENCE TO)!";
constexpr char kMsgPropertyTarget[] = "CPexWatchServerR0::PexParseSymbol('%s') symbol not found!";
constexpr char kMsgArrayIndex[] = "CPexWatchServerR0::PexParseSymbol('%s') invalid array index!";
constexpr char kMsgTypeOfSub[] = "CPexWatchServerR0::PexParseSymbol('%s') type of sub symbol ('%s') not found!";
constexpr char kMsgTypeVariant[] = "CPexWatchServerR0::PexParseSymbol('%s') type variant symbol not found!";
constexpr char kMsgNotPointer[] = "CPexWatchServerR0::PexParseSymbol type ('%s') not a valid pointer!";
constexpr char kMsgNoDataType[] = "CPexWatchServerR0::PexParseSymbol data type not found!";
constexpr char kMsgNoDeref[] =
    "CPexWatchServerR0::PexParseSymbol corresponding data type starts with 'DEREF OF ' not found!";
constexpr char kMsgVariantPointer[] = "CPexWatchServerR0::PexParseSymbol('%s') pointer to variant symbol not found!";
constexpr char kMsgVariantGuid[] = "CPexWatchServerR0::PexParseSymbol variant datatype guid unknown!";
constexpr char kMsgVariantDeref[] = "CPexWatchServerR0::PexParseSymbol('%s') type of deref symbol not found!";
constexpr char kMsgVariantEmpty[] = "CPexWatchServerR0::PexParseSymbol('%s') variant is empty!";
constexpr char kMsgMethodType[] = "CPexWatchServerR0::PexParseSymbol('%s') type of method symbol not found!";
constexpr char kMsgMemberMethodType[] = "CPexWatchServerR0::PexParseSymbol type ('%s') of method symbol not found!";
constexpr char kMsgMethodRefused[] = "CPexWatchServerR0::PexParseSymbol('%s') method symbol not found!";
constexpr char kMsgMethodMissing[] = "CPexWatchServerR0::PexParseSymbol method symbol not found!";
constexpr char kMsgMethodLast[] = "CPexWatchServerR0::PexParseSymbol('%s') method has to be last subitem!";
constexpr char kMsgNotifyMissing[] = "CPexWatchServerR0::PexParseSymbol('%s') notification methods not found!";
constexpr char kMsgNotifyMemory[] = "CPexWatchServerR0::PexParseSymbol no memory for notification methods!";
constexpr char kMsgPropertyType[] = "CPexWatchServerR0::PexParseSymbol type ('%s') of property symbol not found!";
constexpr char kMsgPropertyMissing[] = "CPexWatchServerR0::PexParseSymbol('%s') property symbol not found!";
constexpr char kMsgMemberPropertyMissing[] = "CPexWatchServerR0::PexParseSymbol('%s') peroperty symbol not found!";
constexpr char kMsgNoAccessor[] = "CPexWatchServerR0::PexParseSymbol('%s') no getter or setter found!";
constexpr char kMsgPropertyDataType[] = "CPexWatchServerR0::PexParseSymbol('%s') type of property symbol not found!";
constexpr char kMsgPropertyLast[] = "CPexWatchServerR0::PexParseSymbol('%s') property has to be last subitem!";
constexpr char kMsgPropertyRest[] =
    "CPexWatchServerR0::PexParseSymbol('%s') property item with rest only supported for PLC pointers, references "
    "and interfaces!";
constexpr char kMsgSearchSub[] = "CPexWatchServerR0::PexSearchSymbol('%s') sub symbol ('%s') not found!";
constexpr char kMsgSearchNone[] = "CPexWatchServerR0::PexSearchSymbol('%s') symbol not found!";

bool IsSeparator(char c) { return c && std::memchr(kSeparators, c, sizeof kSeparators - 1); }

// For a member these two differ: TypeNameOf gives the name of the type it is declared with, NameOf
// the member's own name. Both are views into the symbol block and hold no copy.
PexText TypeNameOf(const uint8_t* t) { return PexText{dt::TypeName(t), dt::TypeLength(t)}; }
PexText NameOf(const uint8_t* t) { return PexText{dt::Name(t), dt::NameLength(t)}; }

// A NUL-terminated copy of at most 250 characters for a message.
struct MessageText {
    // 250 characters and the NUL.
    char text[251];
    explicit MessageText(PexText t) {
        uint32_t n = t.n < 250 ? t.n : 250;
        if (n) std::memcpy(text, t.p, n);
        text[n] = 0;
        // A NUL inside the name would end the "%s" output early, so it becomes a blank.
        for (uint32_t i = 0; i < n; ++i)
            if (!text[i]) text[i] = ' ';
    }
};

// Follows aliases, so the entry found can have another name than the one asked for. Code that
// needs the type under its literal name calls FindDataType instead.
const PexDataTypeIndexEntry* TypeIndex(const PexSymbolData* b, PexText name) {
    return ResolveDataType(b, name.p, name.n);
}

const uint8_t* Type(const PexSymbolData* b, PexText name) {
    const PexDataTypeIndexEntry* e = TypeIndex(b, name);
    return e ? e->type : nullptr;
}

// Looks the name up without following aliases. A name that is not in the table gets its elementary
// size, which is 4 for a name that is not elementary either.
uint32_t TypeSizeByName(const PexSymbolData* b, PexText name) {
    const uint8_t* t = FindDataType(b, name.p, name.n);
    return t ? dt::Size(t) : GetElementaryTypeSize(name);
}

// Historic names of a data-type entry (flag 0x1000000): after its other parts.
const uint8_t* DtHistoricNames(const uint8_t* t) {
    const uint32_t flags = dt::Flags(t);
    if (!(flags & kDtHistoricNames)) return nullptr;
    const uint8_t* p = dt::AfterSubItems(t);
    if (flags & kDtTypeGuid) p += kGuidSize;
    // The mask has one byte for each byte of the type.
    if (flags & kDtCopyMask) p += dt::Size(t);
    if (flags & kDtMethods) {
        uint32_t n = LoadU16(p);
        p += 2;
        // Each method record starts with its own length.
        for (uint32_t i = 0; i < n; ++i) p += LoadU32(p);
    }
    if (flags & kDtAttributes) {
        uint32_t n = LoadU16(p);
        p += 2;
        // A record is four bytes longer than the sum of its first two bytes: with 15 and 6 there
        // it takes 25 bytes.
        for (uint32_t i = 0; i < n; ++i) p += p[0] + p[1] + 4;
    }
    if (flags & kDtEnums) {
        uint32_t n = LoadU16(p);
        p += 2;
        // One length byte, the name, one more byte and a value as wide as the type: a name of 3
        // characters in a 2-byte type takes 1 + 3 + 1 + 2 = 7 bytes.
        for (uint32_t i = 0; i < n; ++i) p += 1 + p[0] + 1 + dt::Size(t);
    }
    return p;
}

// The value of an attribute by its exact name in a count block.
PexText AttributeValueOf(const uint8_t* block, const char* name) {
    for (uint32_t i = 0; const uint8_t* a = AttributeAt(block, i); ++i)
        if (AttributeNameLength(a) == std::strlen(name) && std::memcmp(AttributeName(a), name, a[0]) == 0)
            return PexText{AttributeValue(a), AttributeValueLength(a)};
    return PexText{};
}

// Addresses and sizes are summed in 64 bits and pass this test before they are narrowed, so an
// offset near the top of the range is refused and does not wrap to a low address.
bool Fits32(uint64_t v) { return v <= 0xFFFFFFFFull; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A method by the name part at the start of `text`; names of more than two
// characters that begin with "__" are hidden when asked.
const uint8_t* FindMethodByName(const PexSymbolData* b, const uint8_t* type, PexText text, bool refuseHidden) {
    uint32_t part = 0;
    while (part < text.n && !IsSeparator(text.p[part])) ++part;
    if (refuseHidden && part > 2 && text.p[0] == '_' && text.p[1] == '_') return nullptr;
    return FindMethod(b, type, text.p, part);
}

// The sizes of a method's parameters by direction.
uint64_t ParameterBytes(const uint8_t* m, uint32_t direction) {
    uint64_t sum = 0;
    // The parameter records start behind the fixed header and three strings, each of which is
    // followed by a NUL: name, return type and comment.
    const uint8_t* p = m + kMethodHeaderSize + method::NameLength(m) + 1 + method::ReturnTypeLength(m) + 1 +
                       method::CommentLength(m) + 1;
    for (uint32_t i = 0, n = method::Parameters(m); i < n; ++i, p += LoadU32(p))
        if (LoadU32(p + 16) & direction) sum += LoadU32(p + 4);
    return sum;
}

// One name of a notification-method pair: the name and its "(" hex ")".
struct NotifyName {
    PexText name;
    PexText hex;     // between the parentheses
    // Set as soon as a "(" is seen, even when the text in the parentheses is then not accepted as
    // hex.
    bool hasParen = false;
    bool ok = true;  // all hex digits
};

// Splits "Set(0A1B)" into the name "Set" and the hex text "0A1B". Without a "(" the whole text is
// the name and `hex` stays empty, which suits a method without input parameters.
NotifyName SplitNotifyName(PexText text) {
    NotifyName r;
    r.name = text;
    uint32_t open = 0;
    while (open < text.n && text.p[open] != '(') ++open;
    if (open >= text.n) return r;
    r.hasParen = true;
    uint32_t close = open + 1;
    while (close < text.n && text.p[close] != ')') ++close;
    // One more than the number of characters between the parentheses. An odd distance therefore
    // means an even number of digits, and 3 is the smallest that holds a byte: "(0A1B)" gives 5,
    // four digits, two bytes.
    const uint32_t distance = close - open;
    if (close >= text.n || distance < 3 || distance % 2 == 0) return r;  // the parentheses stay in the name
    // A character that is no hex digit does not fail here. It clears `ok`, and Method then tries
    // the whole text as a plain method name.
    for (uint32_t i = open + 1; i < close; ++i)
        if (HexDigit(text.p[i]) < 0) r.ok = false;
    r.name = PexText{text.p, open};
    r.hex = PexText{text.p + open + 1, distance - 1};
    return r;
}

}  // namespace

// The length is compared first, so memcmp does not read past a text shorter than the prefix.
bool PexText::StartsWith(const char* prefix) const {
    uint32_t k = static_cast<uint32_t>(std::strlen(prefix));
    return n >= k && std::memcmp(p, prefix, k) == 0;
}

// Exact, case-sensitive names. Strings with a length are computed: "STRING(20)" takes 20 + 1 = 21
// bytes, "WSTRING(20)" takes 2 * 20 + 2 = 42. Whatever is not recognised, a string with a
// malformed length included, counts as 4 bytes, so the result does not tell whether the name is
// known.
uint32_t GetElementaryTypeSize(PexText name) {
    struct E {
        const char* name;
        uint32_t size;
    };
    // A string without a length holds 80 characters and its terminator: 81 bytes, or 162 with two
    // bytes per character.
    static constexpr E kSizes[] = {{"BOOL", 1},  {"BYTE", 1},  {"SINT", 1},  {"USINT", 1}, {"WORD", 2},
                                   {"INT", 2},   {"UINT", 2},  {"DWORD", 4}, {"DINT", 4},  {"UDINT", 4},
                                   {"REAL", 4},  {"LWORD", 8}, {"LINT", 8},  {"ULINT", 8}, {"LREAL", 8},
                                   {"LTIME", 8}, {"STRING", 81}, {"WSTRING", 162}};
    for (const E& e : kSizes)
        if (name.n == std::strlen(e.name) && std::memcmp(name.p, e.name, name.n) == 0) return e.size;
    // `skip` is the length of the word in front of the "(". The shortest text with a count is
    // "STRING(5)", 9 characters long, which is the reason for the first test.
    auto counted = [&](uint32_t skip, uint64_t& value) {
        // "(" digits ")" behind the name, nothing else.
        if (name.n < 9 || name.At(skip) != '(') return false;
        uint32_t i = skip + 1;
        value = 0;
        if (i >= name.n || name.p[i] < '0' || name.p[i] > '9') return false;
        // The limit is tested after each digit, so a long run of digits stops early and cannot
        // overflow the 64-bit value.
        for (; i < name.n && name.p[i] >= '0' && name.p[i] <= '9'; ++i)
            if ((value = value * 10 + uint64_t(name.p[i] - '0')) > 0x7FFFFFFF) return false;
        return i < name.n && name.p[i] == ')';
    };
    uint64_t n = 0;
    if (name.StartsWith("WSTRING")) return counted(7, n) ? static_cast<uint32_t>(2 * n + 2) : 4;
    if (name.StartsWith("STRING")) return counted(6, n) ? static_cast<uint32_t>(n + 1) : 4;
    return 4;
}

// Walks from alias to alias until a name has the prefix. It gives back the last name reached,
// which need not have the prefix, so callers test StartsWith on the result. The depth limit ends
// aliases that lead back to themselves, and a null block returns the name unchanged.
PexText ResolveAliasToPrefix(const PexSymbolData* block, const char* prefix, PexText name) {
    for (uint32_t depth = 0; block && depth < kPexTypeDepthLimit && !name.StartsWith(prefix); ++depth) {
        const uint8_t* t = FindDataType(block, name.p, name.n);
        // Arrays, structures and types without a type name are no plain aliases: going on through
        // them would turn an array of pointers into a pointer.
        if (!t || dt::Dimensions(t) || dt::SubItems(t) || !dt::TypeLength(t)) break;
        name = TypeNameOf(t);
    }
    return name;
}

// Tells whether `offset` counts bits in that group. Leaf sets kDynBitAddressed from the answer,
// and Array uses it to decide whether an element size is taken in bits or in bytes.
bool IsBitAddress(uint32_t group, uint32_t offset) {
    switch (group) {
    case 0xF01A: case 0xF01B: case 0x4021: case 0x4031: case 0x4041: case 0xF021: case 0xF031:
        return true;
    default:
        break;
    }
    // Each base stands for eight consecutive groups, for example 0x4028 to 0x402F.
    for (uint32_t base : {0x4028u, 0x4038u, 0x4048u, 0xF028u, 0xF038u})
        if (group >= base && group < base + 8) return true;
    // From group 0x100000 up the offset itself carries the mark: its top two bits are both set.
    return group >= 0x100000 && offset >= 0xC0000000u;
}

// Stores an address in one of three ways: as it is, relative to the symbol, or as invalid. `pSym`
// must be set before the call because the relative form reads it. The steps of PexParser do not
// test the result, so an address that fits no form still yields an entry, with kPexGroupInvalid in
// it.
bool SetEntryAddress(PexDynSymbolArrayEntry* e, uint32_t group, uint32_t offset) {
    bool plain = false;
    switch (group) {
    case 0xF014: case 0xF016: case 0x4020: case 0x4030: case 0x4040: case 0xF020: case 0xF021:
    case 0xF030: case 0xF031: case 0xF01F:
        plain = true;
        break;
    default:
        for (uint32_t base : {0x4028u, 0x4038u, 0x4048u, 0xF028u, 0xF038u})
            if (group >= base && group < base + 8) plain = true;
    }
    if (plain || (group >= 0x100000 && (offset & 0x80000000u))) {
        e->iGroup = group;
        e->iOffs = offset;
        e->pidOffs = 0;
        return true;
    }
    const auto* s = static_cast<const PexSymbolIndexEntry*>(e->pSym);
    // Inside the symbol's own group the address is split into the symbol's start and the distance
    // from it: a symbol at 0x100 and an address of 0x118 give iOffs 0x100 and pidOffs 0x18. An
    // address in front of the symbol is not accepted.
    if (group >= 0x100000 && offset <= 0x3FFFFFFF && s && sym::Group(s->symbol) == group &&
        offset >= sym::Offset(s->symbol)) {
        e->iGroup = group;
        e->iOffs = sym::Offset(s->symbol);
        e->pidOffs = offset - sym::Offset(s->symbol);
        return true;
    }
    e->iGroup = kPexGroupInvalid;
    e->iOffs = 0;
    e->pidOffs = 0;
    return false;
}

// Finds the member whose name is the part of `text` before the first separator. `ordinal` gets its
// position in the type and `matched` the number of characters to cut from the text; both stay
// untouched when nothing is found. A version of -1 means the current names, for which the sorted
// array can be used.
const uint8_t* FindSubItemByName(const PexSymbolData* block, const uint8_t* type, PexText text, uint16_t& ordinal,
                                 uint16_t& matched, int64_t version) {
    uint32_t part = 0;
    while (part < text.n && !IsSeparator(text.p[part])) ++part;
    if (version == -1) {
        const PexDataTypeIndexEntry* e = FindDataTypeIndex(block, dt::Name(type), dt::NameLength(type));
        // A type found under the same name need not be the entry passed in. The sorted array
        // belongs to the one in the table, so it serves only when both are the same entry;
        // otherwise the members are walked in order.
        if (e && e->type == type && e->subItems) {
            // The sorted array: its ordinal words hold the places.
            const uint8_t* s = FindSubItem(block, type, text.p, part);
            if (s) {
                ordinal = dt::Ordinal(s);
                matched = dt::NameLength(s);
            }
            // The sorted array is complete, so a miss here is final and no linear pass follows.
            return s;
        }
    }
    const uint8_t* s = dt::FirstSubItem(type);
    for (uint32_t i = 0, n = dt::SubItems(type); i < n; ++i, s += dt::Length(s)) {
        const char* name = dt::Name(s);
        uint32_t length = dt::NameLength(s);
        // Historic names are stored in the member's entry, so the member has to be compared under
        // the name it had at `version`. The sorted array holds the current names and is not used
        // then.
        if (version != -1) {
            // A record is a 4-byte word, a 2-byte length, the name and a NUL. The low 31 bits of
            // the word are the first version at which the name was no longer valid: with 5 there,
            // version 4 takes this name and version 5 goes on to the next record, or to the
            // current name.
            for (const uint8_t* r = DtHistoricNames(s); r; r += 6 + LoadU16(r + 4) + 1) {
                uint32_t word = LoadU32(r);
                if (version < int64_t(word & 0x7FFFFFFF)) {
                    name = reinterpret_cast<const char*>(r + 6);
                    length = LoadU16(r + 4);
                    break;
                }
                // A clear top bit marks the last record.
                if (!(word & 0x80000000u)) break;
            }
        }
        if (EqualsNoCase(name, length, text.p, part)) {
            ordinal = static_cast<uint16_t>(i);
            // The length of the name that was compared. A historic name can be longer or shorter
            // than the current one, and the caller cuts the text by this value.
            matched = static_cast<uint16_t>(length);
            return s;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- entries

PexDynSymbolArrayEntry* CPexWatchServerR0::TakeDynSymbolEntry(PexSymbolData* b, PexDynSymbolArrayEntry* old) {
    if (!b) return nullptr;
    PexDynSymbolArrayEntry* e = nullptr;
    if (old) {
        e = PexGetDynSymbolArrayEntry(old->handle, b);
        if (!e) return nullptr;
        // A node with null links or one that points to itself is on no list, and there is nothing
        // to unlink.
        if (e->node.next && e->node.next != &e->node) ListUnlink(e);
    } else {
        if (b->listFreeDynSymbol.Empty()) return nullptr;
        e = EntryOfNode(b->listFreeDynSymbol.next);
        ListUnlink(e);
    }
    // The handle belongs to the slot and not to its contents, so it is kept across the memset. The
    // node is linked to itself afterwards, which is the state the unlink test above recognises.
    const uint32_t handle = e->handle;
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->handle = handle;
    e->node.next = e->node.prev = &e->node;
    NoteDynSymbolUsed(b);
    return e;
}

void CPexWatchServerR0::NoteDynSymbolUsed(PexSymbolData* b) {
    const int64_t before = b->nUsedDynSymbol++;
    // Asks for more entries while some are still free, so that a search does not have to wait for
    // an empty list. With 1000 in nDynSymbolPools, the call that raises the count from 899 to 900
    // is the first to do so.
    if (before + 101 >= int64_t(b->nDynSymbolPools)) PexIncreaseDynSymPool();
}

namespace {

// Gives back a chain the parser took and never handed out.
void Discard(PexSymbolData* b, PexDynSymbolArrayEntry* e) {
    while (e) {
        // Read before the entry is cleared.
        PexDynSymbolArrayEntry* next = e->pDeRef;
        if (e->held) Discard(b, e->held);
        // With this flag the selection bytes hold the pointer to the argument block that Method
        // allocated. It has to be freed before the memset wipes the only copy.
        if (e->flags & kDynNotificationMethod) {
            void* block;
            std::memcpy(&block, e->selection, sizeof block);
            MemFree(block);
        }
        const uint32_t handle = e->handle;
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        e->handle = handle;
        // Freed entries go to the end of the list while TakeDynSymbolEntry takes from its front,
        // so a handle just given back is the last to be used again.
        ListAppend(b->listFreeDynSymbol, e);
        --b->nUsedDynSymbol;
        e = next;
    }
}

// Widens the member path of a head that came back through a member step.
void ExtendSelection(PexDynSymbolArrayEntry* head, uint32_t parentItems, uint32_t ordinal) {
    uint64_t& radix = head->selectionWords[0];
    uint64_t& path = head->selectionWords[1];
    // A radix of 0 marks an entry to which no member step has added its ordinal yet.
    if (radix == 0) {
        path = ordinal;
        radix = 1;
        return;
    }
    path = parentItems * path + ordinal;
    radix *= parentItems;
}

void SetOversampling(PexDynSymbolArrayEntry* e, uint32_t factor, uint32_t elementSize, bool lower, bool more) {
    // The low 30 bits take the element size, bit 30 tells that a lower-case "t" was written and
    // bit 31 that more text stood between it and the "]".
    uint32_t word = (elementSize & 0x3FFFFFFFu) | (lower ? 0x40000000u : 0) | (more ? 0x80000000u : 0);
    std::memcpy(e->selection, &factor, 4);
    std::memcpy(e->selection + 4, &word, 4);
}

// The any-size array selection: three selected indices, the element size,
// and the number of any-size dimensions in flags 0x200/0x400.
void SetAnySizeSelection(PexDynSymbolArrayEntry* e, const uint32_t selected[3], uint32_t elementSize, uint32_t count) {
    // 0xFFFFFFFF in a place means that no index was given for it.
    std::memcpy(e->selection, selected, 12);
    std::memcpy(e->selection + 12, &elementSize, 4);
    // The old count is cleared first. One dimension gives 0x200, two give 0x400 and three 0x600.
    e->flags = (e->flags & ~kDynAnySizeCount) | (count << 9 & kDynAnySizeCount);
}

}  // namespace

// ---------------------------------------------------------------- parser

class PexParser {
public:
    PexParser(CPexWatchServerR0& server, const PexParseCall& call) : s_(server), c_(call), b_(call.block) {}

    // The order of the tests matters. A reference comes first because the text after it belongs to
    // its target, not to the reference. The steps for "$", "^", "#" and properties work on the
    // declared type name and look the type up themselves; the index and member steps below need
    // the type with aliases resolved.
    PexDynSymbolArrayEntry* Run() {
        const PexText sub = c_.subName;
        if (!sub.Empty() && (c_.flags & kParseReference)) return ReferenceItem();
        if (sub.At(0) == '$' && sub.n == 1) return TypeHandle(c_.typeName, c_.group, c_.offset, nullptr);
        if (sub.At(0) == '^') return Dereference(c_.typeName, c_.group, c_.offset, nullptr, 0);
        if (sub.At(0) == '#') return Method(c_.typeName, c_.group, c_.offset, nullptr, nullptr, 0);
        // Without the flag the "." goes on to the member step below.
        if (sub.At(0) == '.' && (c_.flags & kParseProperties))
            return Property(c_.typeName, c_.group, c_.offset, nullptr, nullptr, 0);
        const PexDataTypeIndexEntry* index = TypeIndex(b_, c_.typeName);
        if (!index || (dt::Flags(index->type) & kDtRefused)) return nullptr;
        const uint8_t* t = index->type;
        if (sub.At(0) == '[') {
            // A pointer type can carry dimensions too, but it must be dereferenced with "^" before
            // it can be indexed.
            if (dt::Dimensions(t) && !c_.typeName.StartsWith(kPointerTo)) return Array(t);
            // The name after alias resolution is tested, so an alias of a STRING can be indexed as
            // well. WSTRING does not begin with this word and is refused.
            if (NameOf(t).StartsWith("STRING")) return StringCharacter(t);
            return nullptr;
        }
        if (sub.At(0) == '.' && dt::SubItems(t)) return Member(t);
        return nullptr;
    }

private:
    // Logging as the search does: enabled, not during a restore.
    void Log(const char* format) { s_.ParseLog(format, nullptr, nullptr); }
    void Log(const char* format, PexText a) {
        MessageText x(a);
        s_.ParseLog(format, x.text, nullptr);
    }
    void Log(const char* format, PexText a, PexText b) {
        MessageText x(a), y(b);
        s_.ParseLog(format, x.text, y.text);
    }
    // Stores the error code, logs and returns null, so a step can end with "return Fail(...)". An
    // outer step fails after the one behind it, so the error word ends up with the code of the
    // outermost step that sets one. Entries already taken must be given back by the caller.
    PexDynSymbolArrayEntry* Fail(uint32_t error, const char* format, PexText second = {}) {
        if (c_.error) *c_.error = error;
        if (second.p)
            Log(format, c_.fullName, second);
        else if (std::strstr(format, "%s"))
            Log(format, c_.fullName);
        else
            Log(format);
        return nullptr;
    }
    // For a step that has built the chain behind an entry and then finds no entry for the head:
    // the chain goes back to the free list before the error is reported.
    PexDynSymbolArrayEntry* NoHandles(PexDynSymbolArrayEntry* discard = nullptr) {
        Discard(b_, discard);
        return Fail(kPexErrNoHandleLeft, kMsgNoHandles);
    }

    PexDynSymbolArrayEntry* Take(PexDynSymbolArrayEntry* old) { return s_.TakeDynSymbolEntry(b_, old); }
    // When an old chain is parsed again, its second entry is reused for the second record, so the
    // slots keep their places in the chain. Null makes Take use a free entry.
    PexDynSymbolArrayEntry* OldNext() const { return c_.old ? c_.old->pDeRef : nullptr; }

    // The record behind a pointer or reference when no text follows.
    PexDynSymbolArrayEntry* TargetRecord(uint32_t group, const uint8_t* type, uint32_t size) {
        PexDynSymbolArrayEntry* r = Take(OldNext());
        if (!r) return NoHandles();
        r->pSym = c_.symbol;
        SetEntryAddress(r, group, 0);
        r->refCnt = 1;
        r->pDType = const_cast<uint8_t*>(type);
        r->size = size;
        return r;
    }

    // A leaf at an address.
    PexDynSymbolArrayEntry* Leaf(uint32_t group, uint32_t offset, uint32_t size, const uint8_t* type) {
        PexDynSymbolArrayEntry* e = Take(c_.old);
        if (!e) return NoHandles();
        e->pSym = c_.symbol;
        SetEntryAddress(e, group, offset);
        e->refCnt = 1;
        e->size = size;
        e->pDType = const_cast<uint8_t*>(type);
        // Tests the address that SetEntryAddress stored, not the one passed in, so an address that
        // was refused does not count as a bit address.
        if (IsBitAddress(e->iGroup, e->iOffs)) e->flags |= kDynBitAddressed;
        return e;
    }

    // The next step of the name on another item.
    PexDynSymbolArrayEntry* Next(PexSymbolIndexEntry* symbol, PexText type, uint32_t flags, PexText rest,
                                 uint32_t group, uint32_t offset, PexDynSymbolArrayEntry* old,
                                 const uint8_t* valueBase = nullptr, uint32_t valueBaseSize = 0) {
        // Ends a path that is nested too deeply. No error is set here; the calling step reports
        // the failure.
        if (depth_ >= kPexTypeDepthLimit) return nullptr;
        PexParseCall call = c_;
        call.symbol = symbol;
        call.typeName = type;
        call.flags = flags;
        call.subName = rest;
        call.group = group;
        call.offset = offset;
        call.old = old;
        call.valueBase = valueBase;
        call.valueBaseSize = valueBaseSize;
        PexParser inner(s_, call);
        inner.depth_ = depth_ + 1;
        return inner.Run();
    }

    // "." and a member name.
    PexDynSymbolArrayEntry* Member(const uint8_t* type) {
        PexText rest = c_.subName.From(1);
        uint16_t ordinal = 0, matched = 0;
        const uint8_t* m = FindSubItemByName(b_, type, rest, ordinal, matched, c_.version);
        if (!m) return Fail(kPexErrSymbolNotFound, kMsgSubSymbol, rest);
        rest = rest.From(matched);
        const uint32_t mflags = dt::Flags(m);
        // Must come before the member's offset is used: a static member is not stored inside the
        // parent.
        if (mflags & kDtStatic) return StaticMember(type, m, rest);
        // With "^" behind it a property goes on to the dereference below, which accepts it only
        // when the result is reached through a method.
        if ((mflags & kDtProperty) && rest.At(0) != '^') return PropertyMember(type, m, ordinal, rest);
        const uint64_t address = uint64_t(c_.offset) + dt::Offs(m);
        const PexText mtype = TypeNameOf(m);
        if (dt::Dimensions(m) && rest.At(0) == '[' && !mtype.StartsWith(kPointerTo))
            return MemberArray(type, m, ordinal, rest);
        // A member flagged as a reference whose type does not lead to "REFERENCE TO " is treated
        // as an ordinary member.
        if (mflags & kDtReference)
            if (PexText target = ResolveAliasToPrefix(b_, kReferenceTo, mtype); target.StartsWith(kReferenceTo))
                return ReferenceMember(type, m, ordinal, target.From(sizeof kReferenceTo - 1), rest);
        if ((rest.At(0) == '#' || (rest.At(0) == '.' && (mflags & kDtPropertiesBehind) &&
                                   !(c_.flags & kParseIsProperty))) &&
            Fits32(address)) {
            // Method and Property read their text from c_.subName. It is replaced for the call and
            // put back afterwards, so c_ describes this step again; group and offset travel as
            // arguments.
            PexParseCall saved = c_;
            c_.subName = rest;
            PexDynSymbolArrayEntry* e =
                rest.At(0) == '#' ? Method(mtype, c_.group, static_cast<uint32_t>(address), m, type, ordinal)
                                  : Property(mtype, c_.group, static_cast<uint32_t>(address), m, type, ordinal);
            c_ = saved;
            return e;
        }
        if (rest.At(0) == '$' && rest.n == 1) {
            if (!Fits32(address)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
            PexDynSymbolArrayEntry* e = TypeHandle(mtype, c_.group, static_cast<uint32_t>(address), m);
            if (e) ExtendSelection(e, dt::SubItems(type), ordinal);
            return e;
        }
        if (rest.At(0) == '^') {
            if (!Fits32(address)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
            PexParseCall saved = c_;
            c_.subName = rest;
            PexDynSymbolArrayEntry* e =
                Dereference(mtype, c_.group, static_cast<uint32_t>(address), m, dt::Size(m), type);
            c_ = saved;
            // The entry has been built by now, so it must go back to the free list before the
            // error is returned.
            if (e && (mflags & kDtProperty) && !(e->flags & kDynViaMethod)) {
                Discard(b_, e);
                return Fail(kPexErrSymbolNotFound, kMsgPropertyLast);
            }
            if (e) ExtendSelection(e, dt::SubItems(type), ordinal);
            return e;
        }
        uint32_t group = c_.group;
        uint32_t offset;
        if (!rest.Empty()) {
            // The offset of a bit-sized member counts bits. AddBitOffset turns the byte address
            // into a bit address and may change the group with it, so the plain sum cannot be
            // used.
            if (mflags & kDtBitSized) {
                offset = c_.offset;
                if (!AddBitOffset(group, offset, dt::Offs(m))) return Fail(kPexErrBadGroup, kMsgArrayIndex);
            } else {
                if (!Fits32(address)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
                offset = static_cast<uint32_t>(address);
            }
            // The flag word of the member becomes the flag word of the next step. The parser flags
            // therefore have to keep the same bit values as the data type flags they are tested
            // against.
            PexDynSymbolArrayEntry* head = Next(c_.symbol, mtype, mflags, rest, group, offset, c_.old);
            if (!head) {
                if (c_.error) *c_.error = kPexErrSymbolNotFound;
                Log(kMsgSubSymbol, c_.fullName, rest);
                return nullptr;
            }
            // Done after the return from the inner step: the ordinal of this member is added
            // outside those of the members behind it.
            ExtendSelection(head, dt::SubItems(type), ordinal);
            return head;
        }
        if (mflags & kDtBitSized) {
            // Taken at the parent's address and moved by the member's bit offset afterwards. When
            // the address has no bit form the entry is still returned, with an invalid group.
            PexDynSymbolArrayEntry* e = Leaf(c_.group, c_.offset, dt::Size(m), m);
            if (!e) return nullptr;
            uint32_t g = e->iGroup, o = e->iOffs;
            if (AddBitOffset(g, o, dt::Offs(m))) {
                e->iGroup = g;
                e->iOffs = o;
                e->flags |= kDynBitAddressed;
            } else {
                e->iGroup = kPexGroupInvalid;
                e->iOffs = 0;
            }
            e->selectionWords[0] = 1;
            e->selectionWords[1] = ordinal;
            return e;
        }
        if (!Fits32(address)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
        PexDynSymbolArrayEntry* e = Leaf(c_.group, static_cast<uint32_t>(address), dt::Size(m), m);
        if (!e) return nullptr;
        // Leaf sets the flag by the address alone. This member has its size in bytes, so the flag
        // is removed.
        e->flags &= ~kDynBitAddressed;
        // The same values ExtendSelection stores for the innermost member of a path.
        e->selectionWords[0] = 1;
        e->selectionWords[1] = ordinal;
        return e;
    }

    // "<<" interface ">>" at the start of `text`: the interface type, when
    // the item accepts it; `refused` when named and not accepted.
    const uint8_t* Interface(PexText& text, uint32_t flags, bool& refused) {
        refused = false;
        if (text.At(0) != '<' || text.At(1) != '<') return nullptr;
        uint32_t close = 2;
        while (close < text.n && text.p[close] != '>') ++close;
        if (close + 1 >= text.n || text.p[close + 1] != '>') return nullptr;
        const uint8_t* iface = FindDataType(b_, text.p + 2, close - 2);
        text = text.From(close + 2);
        if (iface && (((flags & kParseInterfaceGuid) && (dt::Flags(iface) & kDtTypeGuid)) || dt::InterfaceKey(iface)))
            return iface;
        refused = true;
        return nullptr;
    }

    // Flags for an entry that calls into an object. Without kParseProperties in the flag word
    // there are none; the pointer is followed unless this step is itself on a property.
    uint32_t AccessFlags(uint32_t propertiesFlag) const {
        uint32_t f = 0;
        if (propertiesFlag & kParseProperties) {
            f |= kDynInterfaceAdjusted;
            if (!(c_.flags & kParseIsProperty)) f |= kDynFollowPointer;
        }
        return f;
    }

    // What "#" and a property share: skip the first character, an owner
    // override "<T>" (`typeName` replaced), the owner type, the interface
    // selection. False for a malformed override; no owner when missing.
    struct OwnerStep {
        PexText text;
        uint32_t marker = 0, flags = 0;
        const uint8_t* owner = nullptr;
        const uint8_t* iface = nullptr;
        bool refused = false;
    };
    // A true result does not mean that there is an owner: the caller tests `owner` and `refused`
    // itself, because methods and properties report these cases with different messages.
    bool OwnerOf(PexText& typeName, const uint8_t* member, OwnerStep& o) {
        o.text = c_.subName.From(1);
        const PexText before = o.text;
        if (!Override(o.text, typeName)) return false;
        // Override returns true with or without an override, so whether there was one shows only
        // in the text having moved.
        o.marker = o.text.p != before.p ? kDynOverrideOwner : 0;
        o.owner = Type(b_, typeName);
        if (!o.owner) return true;
        // Behind a member the member's own flags decide; on an item it is the flags of the call.
        o.flags = member ? dt::Flags(member) : c_.flags;
        o.iface = Interface(o.text, o.flags, o.refused);
        return true;
    }

    // "#" on the item or behind a member: a method or a notification pair.
    PexDynSymbolArrayEntry* Method(PexText typeName, uint32_t group, uint32_t offset, const uint8_t* member,
                                   const uint8_t* parent, uint16_t ordinal) {
        OwnerStep o;
        if (!OwnerOf(typeName, member, o)) return nullptr;
        if (!o.owner) {
            if (c_.error) *c_.error = kPexErrSymbolNotFound;
            if (member)
                Log(kMsgMemberMethodType, typeName);
            else
                Log(kMsgMethodType, c_.fullName);
            return nullptr;
        }
        if (o.refused) return Fail(kPexErrSymbolNotFound, kMsgMethodRefused);
        PexText text = o.text;
        const uint32_t marker = o.marker, flags = o.flags;
        const uint8_t *owner = o.owner, *iface = o.iface;
        const uint8_t* methods = iface ? iface : owner;
        const uint32_t access = AccessFlags(flags);

        // A notification pair: "#" between getter and setter, or a getter "(".
        uint32_t hash = text.n ? 1 : 0;  // a "#" behind the first character
        while (hash < text.n && text.p[hash] != '#') ++hash;
        NotifyName getter = SplitNotifyName(PexText{text.p, hash});
        NotifyName setter;
        const bool pair = hash < text.n;
        if (pair) setter = SplitNotifyName(text.From(hash + 1));
        // A pair without parentheses also comes in here; both methods must then have no input
        // parameters, since no bytes are given for them.
        if ((pair || getter.hasParen) && getter.ok && setter.ok) {
            const uint8_t* g = FindMethodByName(b_, methods, getter.name, true);
            const uint8_t* st = pair ? FindMethodByName(b_, methods, setter.name, true) : nullptr;
            // The whole name must be the method's name, not just its part before a separator. That
            // rules out text left over between the name and the "(".
            if (!g || (pair && !st) || getter.name.n != (g ? method::NameLength(g) : 0) ||
                (st && setter.name.n != method::NameLength(st)))
                return Fail(kPexErrNoMemory, kMsgNotifyMissing);
            const uint64_t n = ParameterBytes(g, 0x1);
            const uint64_t m = st ? ParameterBytes(st, 0x1) : 0;
            // The hex text has to fill the input parameters exactly: one 4-byte input needs 8
            // digits. Both counts together may not exceed 0xFFFF.
            if (n != getter.hex.n / 2 || m != setter.hex.n / 2 || n + m > 0xFFFF)
                return Fail(kPexErrNoMemory, kMsgNotifyMemory);
            // Layout of the block: 32 bytes of header, the getter's n input bytes, the setter's m
            // input bytes, and as many bytes again that stay zero. The header holds the two method
            // pointers at 0 and 8, n at 16, m at 20 and the size of the setter's results at 24.
            const uint64_t size = 32 + 2 * (n + m);
            auto* args = static_cast<uint8_t*>(MemAlloc(size));
            if (!args) return Fail(kPexErrNoMemory, kMsgNotifyMemory);
            std::memset(args, 0, size);
            std::memcpy(args, &g, 8);
            std::memcpy(args + 8, &st, 8);
            StoreU32(args + 16, static_cast<uint32_t>(n));
            StoreU32(args + 20, static_cast<uint32_t>(m));
            StoreU32(args + 24, st ? static_cast<uint32_t>(ParameterBytes(st, 0x2)) + method::ReturnSize(st) : 0);
            for (uint64_t i = 0; i < n; ++i)
                args[32 + i] = static_cast<uint8_t>(HexDigit(getter.hex.p[2 * i]) << 4 | HexDigit(getter.hex.p[2 * i + 1]));
            for (uint64_t i = 0; i < m; ++i)
                args[32 + n + i] =
                    static_cast<uint8_t>(HexDigit(setter.hex.p[2 * i]) << 4 | HexDigit(setter.hex.p[2 * i + 1]));
            PexDynSymbolArrayEntry* e = Take(c_.old);
            if (!e) {
                // No entry has taken the block over yet, so it must be freed here.
                MemFree(args);
                return NoHandles();
            }
            e->pSym = c_.symbol;
            SetEntryAddress(e, group, offset);
            e->refCnt = 1;
            e->size = 8;
            e->pDType = const_cast<uint8_t*>(owner);
            std::memcpy(e->selection, &args, sizeof args);
            e->ownerType = const_cast<uint8_t*>(iface);
            e->flags = kDynNotificationMethod | access | marker;
            // The extra flag needs both: a getter marked for outside access and the server option
            // at 0.
            if ((method::Flags(g) & kMethodOutsideAccess) && s_.NotificationMethodOption() == 0)
                e->flags |= kDynMethodNotification;
            if (parent) ExtendSelection(e, dt::SubItems(parent), ordinal);
            return e;
        }
        const uint8_t* mth = FindMethodByName(b_, methods, text, true);
        if (!mth) {
            if (member) return Fail(kPexErrSymbolNotFound, kMsgMethodRefused);
            return Fail(kPexErrSymbolNotFound, kMsgMethodMissing);
        }
        // A method ends the name; nothing can be selected from its result.
        if (text.From(method::NameLength(mth)).n) return Fail(kPexErrSymbolNotFound, kMsgMethodLast);
        PexDynSymbolArrayEntry* e = Take(c_.old);
        if (!e) return NoHandles();
        e->pSym = c_.symbol;
        SetEntryAddress(e, group, offset);
        e->refCnt = 1;
        e->size = 0;
        e->pDType = const_cast<uint8_t*>(owner);
        e->method = const_cast<uint8_t*>(mth);
        e->ownerType = const_cast<uint8_t*>(iface);
        e->flags = kDynViaMethod | access | marker;
        if (parent) ExtendSelection(e, dt::SubItems(parent), ordinal);
        return e;
    }

    // "__get" + name and "__set" + name in a type.
    void Accessors(const uint8_t* type, PexText name, const uint8_t*& getter, const uint8_t*& setter) {
        char text[6 + 256];
        getter = setter = nullptr;
        if (name.n > 255) return;
        std::memcpy(text, "__get", 5);
        std::memcpy(text + 5, name.p, name.n);
        getter = FindMethod(b_, type, text, 5 + name.n);
        // Turns "__get" into "__set" in place, with the property name left as it is.
        text[2] = 's';
        setter = FindMethod(b_, type, text, 5 + name.n);
    }

    // The entry shared by both kinds of property. Callers have checked that at least one accessor
    // exists, and they add the chain behind the entry and the member path themselves.
    PexDynSymbolArrayEntry* AccessorEntry(uint32_t group, uint32_t offset, uint32_t size, const uint8_t* type,
                                          const uint8_t* getter, const uint8_t* setter, const uint8_t* iface,
                                          uint32_t flags) {
        PexDynSymbolArrayEntry* e = Take(c_.old);
        if (!e) return NoHandles();
        e->pSym = c_.symbol;
        SetEntryAddress(e, group, offset);
        e->refCnt = 1;
        e->size = size;
        e->pDType = const_cast<uint8_t*>(type);
        e->method = const_cast<uint8_t*>(getter);
        std::memcpy(e->selection, &setter, sizeof setter);
        e->ownerType = const_cast<uint8_t*>(iface);
        e->flags = kDynViaMethod | kDynProperty | flags;
        return e;
    }

    // "." and a property on the item (parser flag 0x8) or behind a member.
    PexDynSymbolArrayEntry* Property(PexText typeName, uint32_t group, uint32_t offset, const uint8_t* member,
                                     const uint8_t* parent, uint16_t memberOrdinal) {
        OwnerStep o;
        if (!OwnerOf(typeName, member, o)) return nullptr;
        if (!o.owner) {
            if (c_.error) *c_.error = kPexErrSymbolNotFound;
            Log(kMsgPropertyType, typeName);
            return nullptr;
        }
        if (o.refused) return Fail(kPexErrSymbolNotFound, member ? kMsgMemberPropertyMissing : kMsgPropertyMissing);
        PexText text = o.text;
        const uint32_t marker = o.marker;
        const uint8_t *owner = o.owner, *iface = o.iface;
        const uint8_t* holder = iface ? iface : owner;
        uint16_t ordinal = 0, matched = 0;
        // Searched where the accessors will be searched too, so a property chosen through an
        // interface gets that interface's methods.
        const uint8_t* item = FindSubItemByName(b_, holder, text, ordinal, matched, c_.version);
        if (!item || !(dt::Flags(item) & kDtProperty)) return Fail(kPexErrSymbolNotFound, kMsgPropertyMissing);
        text = text.From(matched);
        const uint8_t *getter, *setter;
        Accessors(holder, NameOf(item), getter, setter);
        if (!getter && !setter) return Fail(kPexErrNotSupported, kMsgNoAccessor);
        // A reference property: the target record or the chain behind it.
        // Text behind a property that is no reference is refused.
        PexDynSymbolArrayEntry* chain = nullptr;
        if (dt::Flags(item) & kDtReference) {
            PexText target = ResolveAliasToPrefix(b_, kReferenceTo, TypeNameOf(item));
            if (!target.StartsWith(kReferenceTo)) {
                if (c_.error) *c_.error = member ? kPexErrSymbolNotFound : kPexErrNotInTable;
                Log(kMsgMissingReference, TypeNameOf(item));
                return nullptr;
            }
            target = target.From(sizeof kReferenceTo - 1);
            const PexText beforeTarget = text;
            if (!Override(text, target)) return nullptr;
            const uint32_t targetMarker = text.p != beforeTarget.p ? kDynOverrideReference : 0;
            // Text behind the property belongs to the target and is parsed from offset 0 with no
            // symbol. Without text one record stands for the whole target.
            if (!text.Empty()) {
                chain = Next(nullptr, target, 0, text, kPexGroupReferenceTarget, 0, OldNext(), c_.valueBase, 0);
                if (!chain) return Fail(kPexErrSymbolNotFound, member ? kMsgPropertyTarget : kMsgMethodType);
            } else {
                const uint8_t* targetType = Type(b_, target);
                chain = TargetRecord(kPexGroupReferenceTarget, targetType,
                                     targetType ? dt::Size(targetType) : GetElementaryTypeSize(target));
                if (!chain) return nullptr;
            }
            chain->flags = (chain->flags & ~0xC000u) | targetMarker;
        } else if (!text.Empty()) {
            return Fail(kPexErrSymbolNotFound, kMsgPropertyMissing);
        }
        uint32_t access = 0;
        if (member) {
            if (dt::Flags(member) & kParseProperties) access = kDynInterfaceAdjusted | kDynFollowPointer;
        } else {
            access = AccessFlags(c_.flags);
        }
        const uint8_t* type = member ? owner : Type(b_, TypeNameOf(item));
        if (!type) {
            Discard(b_, chain);
            return Fail(kPexErrSymbolNotFound, kMsgPropertyDataType);
        }
        PexDynSymbolArrayEntry* e = AccessorEntry(group, offset, dt::Size(item), type, getter, setter, iface,
                                                  access | marker);
        if (!e) {
            Discard(b_, chain);
            return nullptr;
        }
        e->pDeRef = chain;
        if (parent) {
            const uint64_t n = dt::SubItems(parent);
            // The same packing as in ExtendSelection, with the property as the inner and the
            // member as the outer step: property 2 behind member 3 of a type with 5 items gives 2
            // * 5 + 3 = 13.
            e->selectionWords[0] = n;
            e->selectionWords[1] = uint64_t(ordinal) * n + memberOrdinal;
        } else {
            e->selectionWords[0] = 1;
            e->selectionWords[1] = ordinal;
        }
        return e;
    }

    // A member that is a property item.
    PexDynSymbolArrayEntry* PropertyMember(const uint8_t* parent, const uint8_t* m, uint16_t ordinal, PexText rest) {
        const uint8_t *getter, *setter;
        Accessors(parent, NameOf(m), getter, setter);
        uint32_t access = 0;
        if (dt::Flags(m) & kParseProperties) {
            access = kDynInterfaceAdjusted;
            if (!(c_.flags & kParseIsProperty)) access |= kDynFollowPointer;
        }
        if (!rest.Empty()) {
            const uint8_t* t = Type(b_, TypeNameOf(m));
            // What the getter returns must be an address for a path to go on behind it: the type
            // has to be 8 bytes wide and either have an interface key or belong to a reference
            // property. A type that is not in the table is left to the parser step below.
            if (t && (dt::Size(t) != 8 || dt::Offs(t) != 0 || (!dt::InterfaceKey(t) && !(dt::Flags(m) & kDtReference))))
                return Fail(kPexErrNotSupported, kMsgPropertyRest);
            PexDynSymbolArrayEntry* chain =
                Next(nullptr, TypeNameOf(m), dt::Flags(m), rest, kPexGroupReferenceTarget, 0, OldNext());
            if (!chain) {
                if (c_.error) *c_.error = kPexErrSymbolNotFound;
                Log(kMsgSubSymbol, c_.fullName, rest);
                return nullptr;
            }
            if (!getter && !setter) {
                Discard(b_, chain);
                return Fail(kPexErrNotSupported, kMsgNoAccessor);
            }
            PexDynSymbolArrayEntry* e =
                AccessorEntry(c_.group, c_.offset, dt::Size(m), m, getter, setter, nullptr, access);
            if (!e) {
                Discard(b_, chain);
                return nullptr;
            }
            e->pDeRef = chain;
            return e;
        }
        if (!getter && !setter) return Fail(kPexErrNotSupported, kMsgNoAccessor);
        const uint64_t address = uint64_t(c_.offset) + dt::Offs(m);
        if (!Fits32(address)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
        PexDynSymbolArrayEntry* e =
            AccessorEntry(c_.group, static_cast<uint32_t>(address), dt::Size(m), m, getter, setter, nullptr, access);
        if (!e) return nullptr;
        e->selectionWords[0] = 1;
        e->selectionWords[1] = ordinal;
        return e;
    }

    // A static member lives elsewhere: the search resolves the redirect name.
    PexDynSymbolArrayEntry* StaticMember(const uint8_t* type, const uint8_t* m, PexText rest) {
        // The attribute names the type that holds the item. Without it the type that was searched
        // is taken as the owner.
        PexText owner = AttributeValueOf(dt::Attributes(m), "KyDataItemOwner");
        if (!owner.p) owner = NameOf(type);
        char* out = b_->redirectName;
        // Counts the "." and the NUL: "FB_A", "nCount" and "[2]" need 4 + 1 + 6 + 3 + 1 = 15 bytes
        // for "FB_A.nCount[2]".
        const uint64_t need = uint64_t(owner.n) + 1 + dt::NameLength(m) + rest.n + 1;
        if (need > sizeof b_->redirectName) {
            // An empty redirect name tells SearchSymbol that there is nothing to follow.
            out[0] = 0;
            return Fail(kPexErrSymbolNotFound, kMsgSubSymbol, rest);
        }
        std::memcpy(out, owner.p, owner.n);
        out[owner.n] = '.';
        std::memcpy(out + owner.n + 1, dt::Name(m), dt::NameLength(m));
        if (rest.n) std::memcpy(out + owner.n + 1 + dt::NameLength(m), rest.p, rest.n);
        out[need - 1] = 0;
        return nullptr;
    }

    // Reads one index number; the cursor moves past it.
    bool Number(PexText& at, int64_t& v) {
        const char* p = at.p;
        if (!ReadIndexNumber(p, at.p + at.n, v)) return false;
        uint32_t used = static_cast<uint32_t>(p - at.p);
        // The printed length may be shorter than what was read (leading zeros).
        at = at.From(used);
        return true;
    }

    // "[" indices "]" on an item whose type has dimensions.
    PexDynSymbolArrayEntry* Array(const uint8_t* t) {
        const uint32_t dims = dt::Dimensions(t);
        if (dims > kMaxDimensions) return Fail(kPexErrInvalidIndex, kMsgArraySize);
        if (c_.flags & kParseAnySize)
            return AnySize(t, c_.subName.From(1), dt::Size(t), TypeNameOf(t), c_.offset, nullptr, t, nullptr, 0);
        PexText at = c_.subName.From(1);
        // A "t" where the first number belongs asks for the array as a whole, which works on one
        // dimension.
        if (dims == 1 && (at.At(0) == 't' || at.At(0) == 'T')) return Oversampled(t, at);
        int64_t index[kMaxDimensions] = {};
        uint32_t given = 0;
        int64_t rangeEnd = 0;
        bool range = false, partial = false;
        uint64_t size = dt::Size(t);
        for (uint32_t d = 0; d < dims; ++d) {
            int64_t v;
            if (!Number(at, v)) return nullptr;
            index[d] = v - int64_t(dt::DimLower(t, d));
            ++given;
            // A count of 0 is skipped to avoid a division by zero. The bounds test below then
            // refuses any index on that dimension.
            if (uint32_t count = dt::DimCount(t, d)) size /= count;
            if (d + 1 < dims) {
                if (at.At(0) == ',') {
                    at = at.From(at.At(1) == ' ' ? 2 : 1);
                    continue;
                }
                // Fewer indices than dimensions are accepted only when the "]" ends the name, so
                // nothing can be selected behind a partial index.
                if (at.At(0) == ']' && at.n == 1) {
                    partial = true;
                    break;
                }
                return nullptr;
            }
            // The number before it has been read with its own sign, so a "-" here starts the end
            // of a range. "[-3--1]" is read as -3 to -1.
            if (at.At(0) == '-') {
                at = at.From(1);
                if (!Number(at, rangeEnd)) return nullptr;
                if (at.At(0) != ']' || at.n != 1) return nullptr;
                rangeEnd -= int64_t(dt::DimLower(t, d));
                range = true;
            } else if (at.At(0) != ']') {
                return nullptr;
            }
        }
        at = at.From(1);  // past "]"
        // The element type: the type name, or behind a partial index the
        // "OF ARRAY" part of the type's own name.
        PexText elementName = TypeNameOf(t);
        if (partial) {
            PexText name = NameOf(t);
            uint32_t i = 0;
            // Moves past one "[" or "," for each index given. In "ARRAY [0..2] OF ARRAY [0..4] OF
            // INT" with one index, the next "OF ARRAY" leads to "ARRAY [0..4] OF INT". A type
            // whose name has no such part cannot be indexed partially.
            for (uint32_t k = 0; k < given; ++k) {
                uint32_t j = i;
                while (j < name.n && name.p[j] != '[' && name.p[j] != ',') ++j;
                if (j >= name.n) return nullptr;
                i = j + 1;
            }
            const char* hit = nullptr;
            for (uint32_t j = i; j + 8 <= name.n; ++j)
                if (std::memcmp(name.p + j, "OF ARRAY", 8) == 0) {
                    // Three characters further on, behind "OF ", the name of the inner array
                    // starts.
                    hit = name.p + j + 3;
                    break;
                }
            if (!hit) return nullptr;
            elementName = PexText{hit, static_cast<uint32_t>(name.p + name.n - hit)};
        }
        // Bit elements: sizes in bits. A size that is no whole number of
        // bytes moves the address to its bit form and counts in bits.
        uint32_t group = c_.group, start = c_.offset;
        uint64_t elementBytes = size;
        bool inBits = false;
        if (dt::Flags(t) & kDtBitSized) {
            elementBytes = (size + 7) / 8;
            // An element of 1 bit needs a bit address. One of 16 bits at a byte address needs none
            // and counts as 2 bytes from here on.
            if (size % 8 && !IsBitAddress(group, start) && !ToBitAddress(group, start))
                return Fail(kPexErrBadGroup, kMsgInvalidIndex);
            inBits = IsBitAddress(group, start);
            if (!inBits) size = elementBytes;
        }
        // Bounds and offset, from the last given dimension to the first.
        uint64_t offset = 0, stride = size;
        int64_t count = 0;
        for (uint32_t d = given; d-- > 0;) {
            const uint64_t n = dt::DimCount(t, d);
            // The index is already relative to the lower bound. One below it is negative and
            // becomes a huge number in the cast, so this single comparison tests both ends.
            if (uint64_t(index[d]) >= n) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
            if (range && d + 1 == given) {
                // The number of elements after the first: "[2-5]" on a lower bound of 0 gives 3,
                // and the leaf below covers 3 + 1 elements.
                count = rangeEnd - index[d];
                if (rangeEnd < index[d] || uint64_t(rangeEnd) >= n) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
            }
            offset += uint64_t(index[d]) * stride;
            stride *= n;
        }
        uint64_t address = uint64_t(start) + offset;
        // An object-area bit offset keeps its top two bits.
        if (inBits && (start & 0xC0000000u) == 0xC0000000u && (address & 0xC0000000u) != 0xC0000000u)
            return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
        const uint64_t leafSize = elementBytes * uint64_t(count + 1);
        if (!Fits32(address) || !Fits32(leafSize)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
        if (!at.Empty()) {
            if (range) return nullptr;
            return Next(c_.symbol, elementName, c_.flags, at, group, static_cast<uint32_t>(address), c_.old);
        }
        const uint8_t* element = FindDataType(b_, elementName.p, elementName.n);
        // When the element type has no entry of its own, the array's entry stands in for it, while
        // the size is still that of the selection.
        PexDynSymbolArrayEntry* e =
            Leaf(group, static_cast<uint32_t>(address), static_cast<uint32_t>(leafSize), element ? element : t);
        if (e && inBits) {
            // SetEntryAddress's table has no bit groups: the bit address is
            // set as the bit member's is.
            e->iGroup = group;
            e->iOffs = static_cast<uint32_t>(address);
            e->pidOffs = 0;
            e->flags |= kDynBitAddressed;
        }
        return e;
    }

    // "[t]": one-dimensional arrays sampled as a whole.
    PexDynSymbolArrayEntry* Oversampled(const uint8_t* t, PexText at) {
        const bool lower = at.At(0) == 't';
        uint32_t close = 0;
        while (close < at.n && at.p[close] != ']') ++close;
        // "[t]" closes at 1 and has no further text; a longer text such as "[t2]" closes later and
        // sets the mark.
        const bool more = close > 1;
        PexText rest = at.From(close + 1);
        const uint32_t count = dt::DimCount(t, 0);
        uint32_t elementSize = count ? dt::Size(t) / count : dt::Size(t);
        if (dt::Flags(t) & kDtBitSized) elementSize = (elementSize + 7) / 8;  // bits, rounded up to bytes
        const PexText elementName = TypeNameOf(t);
        PexDynSymbolArrayEntry* e;
        if (!rest.Empty()) {
            e = Next(c_.symbol, elementName, 0, rest, c_.group, c_.offset, c_.old);
            if (!e) return nullptr;
        } else {
            const uint8_t* element = FindDataType(b_, elementName.p, elementName.n);
            e = Leaf(c_.group, c_.offset, elementSize, element ? element : t);
            if (!e) return nullptr;
        }
        SetOversampling(e, count, elementSize, lower, more);
        return e;
    }

    // "[n]" on a STRING: one character as SINT.
    PexDynSymbolArrayEntry* StringCharacter(const uint8_t* t) {
        PexText at = c_.subName.From(1);
        int64_t v;
        if (!Number(at, v) || at.At(0) != ']' || at.n != 1) return nullptr;
        if (v < 0 || uint64_t(v) >= dt::Size(t)) return nullptr;
        const uint64_t address = uint64_t(c_.offset) + uint64_t(v);
        if (!Fits32(address)) return nullptr;
        return Leaf(c_.group, static_cast<uint32_t>(address), 1, FindDataType(b_, "SINT", 4));
    }

    // Any-size arrays (parser flag 0x100000): the first dimension and every
    // one with element count 0 are any-size, element array types whose
    // first count is 0 add their dimensions; any-size indices are stored
    // unchecked in the array selection, fixed ones give the offset.
    PexDynSymbolArrayEntry* AnySize(const uint8_t* t, PexText at, uint64_t size, PexText elementName, uint64_t base,
                                    const uint8_t* leafType, const uint8_t* fallback, const uint8_t* parent,
                                    uint16_t ordinal) {
        struct Dim {
            int32_t lower;
            uint32_t count;
            bool any;
        } dim[kMaxDimensions];
        uint32_t n = 0, anyCount = 0, own = dt::Dimensions(t);
        for (uint32_t d = 0; d < own; ++d, ++n) {
            dim[n] = Dim{dt::DimLower(t, d), dt::DimCount(t, d), d == 0 || dt::DimCount(t, d) == 0};
            anyCount += dim[n].any;
        }
        // Element array types with an any-size first dimension.
        for (const uint8_t* e = Type(b_, elementName); e && dt::Dimensions(e) && dt::DimCount(e, 0) == 0;
             e = Type(b_, elementName)) {
            for (uint32_t d = 0; d < dt::Dimensions(e); ++d) {
                // Each pass adds at least one dimension, so this test also ends a chain of element
                // types that never leaves arrays.
                if (n == kMaxDimensions) return Fail(kPexErrInvalidIndex, kMsgDimensionsHigh);
                dim[n] = Dim{dt::DimLower(e, d), dt::DimCount(e, d), dt::DimCount(e, d) == 0};
                if (dim[n].any)
                    ++anyCount;
                else
                    size *= dim[n].count;
                ++n;
            }
            elementName = TypeNameOf(e);
            if (!leafType) fallback = e;
        }
        // The selection has room for three indices.
        if (anyCount > 3) return Fail(kPexErrInvalidIndex, kMsgAnySizeDimensions);
        uint32_t selected[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        int64_t index[kMaxDimensions] = {};
        uint32_t given = 0;
        for (uint32_t d = 0; d < n; ++d) {
            if (d >= own && at.At(0) == '[') at = at.From(1);
            // Dimensions left without an index keep 0xFFFFFFFF in the selection.
            if (at.Empty()) break;  // the end of the name ends the list
            int64_t v;
            if (!Number(at, v)) return nullptr;
            index[d] = v - int64_t(dim[d].lower);
            ++given;
            if (!dim[d].any && dim[d].count) size /= dim[d].count;
            if (d + 1 < own) {
                if (at.At(0) != ',') return nullptr;
                at = at.From(at.At(1) == ' ' ? 2 : 1);
            } else if (d + 1 == own) {
                if (at.At(0) != ']') return nullptr;
                at = at.From(1);
            } else {
                at = at.From(at.At(0) == ',' && at.At(1) == ' ' ? 2 : 1);
            }
        }
        uint64_t offset = 0, stride = size;
        for (uint32_t d = given; d-- > 0;) {
            // The length is not known from the type, so the index neither gets a bounds test nor
            // moves the address; it travels in the selection instead.
            if (dim[d].any) continue;
            if (uint64_t(index[d]) >= dim[d].count) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
            offset += uint64_t(index[d]) * stride;
            stride *= dim[d].count;
        }
        for (uint32_t d = 0, k = 0; d < given; ++d)
            if (dim[d].any) selected[k++] = static_cast<uint32_t>(index[d]);
        const uint64_t address = base + offset;
        if (!Fits32(address) || !Fits32(size)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
        PexDynSymbolArrayEntry* e;
        if (!at.Empty()) {
            // The flag is taken away because it applied to this array; an array further on in the
            // path is judged by its own entry.
            e = Next(c_.symbol, elementName, c_.flags & ~kParseAnySize, at, c_.group, static_cast<uint32_t>(address),
                     c_.old);
            if (!e) return nullptr;
            // A chain may hold one any-size selection. A second one behind a pointer is found
            // here, and the whole chain goes back to the free list before the error is set.
            for (const PexDynSymbolArrayEntry* r = e->pDeRef; r; r = r->pDeRef)
                if (r->flags & kDynAnySizeCount) {
                    Discard(b_, e);
                    return Fail(kPexErrDoubleAnySize, kMsgDoubleAnySize);
                }
            if (parent) ExtendSelection(e, dt::SubItems(parent), ordinal);
        } else {
            const uint8_t* element = leafType ? leafType : FindDataType(b_, elementName.p, elementName.n);
            e = Leaf(c_.group, static_cast<uint32_t>(address), static_cast<uint32_t>(size), element ? element : fallback);
            if (!e) return nullptr;
            if (parent) {
                e->selectionWords[0] = 1;
                e->selectionWords[1] = ordinal;
            }
        }
        SetAnySizeSelection(e, selected, static_cast<uint32_t>(size), anyCount);
        return e;
    }

    // Every index of an array member, no range.
    PexDynSymbolArrayEntry* MemberArray(const uint8_t* parent, const uint8_t* m, uint16_t ordinal, PexText rest) {
        const uint32_t dims = dt::Dimensions(m);
        if (dims > kMaxDimensions) return Fail(kPexErrInvalidIndex, kMsgArraySize);
        if (dt::Flags(m) & kDtAnySize)
            return AnySize(m, rest.From(1), dt::Size(m), TypeNameOf(m), uint64_t(c_.offset) + dt::Offs(m), m, m,
                           parent, ordinal);
        PexText at = rest.From(1);
        int64_t index[kMaxDimensions] = {};
        uint64_t size = dt::Size(m);
        for (uint32_t d = 0; d < dims; ++d) {
            int64_t v;
            if (!Number(at, v)) return nullptr;
            index[d] = v - int64_t(dt::DimLower(m, d));
            if (uint32_t count = dt::DimCount(m, d)) size /= count;
            const char want = d + 1 < dims ? ',' : ']';
            if (at.At(0) != want) return nullptr;
            at = at.From(want == ',' && at.At(1) == ' ' ? 2 : 1);
        }
        uint64_t offset = 0, stride = size;
        for (uint32_t d = dims; d-- > 0;) {
            const uint64_t n = dt::DimCount(m, d);
            if (uint64_t(index[d]) >= n) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
            offset += uint64_t(index[d]) * stride;
            stride *= n;
        }
        const uint64_t address = uint64_t(c_.offset) + dt::Offs(m) + offset;
        if (!Fits32(address) || !Fits32(size)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
        PexDynSymbolArrayEntry* e;
        if (!at.Empty()) {
            // As in Member, the member's flags become the flags of the next step.
            e = Next(c_.symbol, TypeNameOf(m), dt::Flags(m), at, c_.group, static_cast<uint32_t>(address), c_.old);
            if (!e) {
                if (c_.error) *c_.error = kPexErrSymbolNotFound;
                Log(kMsgSubSymbol, c_.fullName, at);
                return nullptr;
            }
        } else {
            e = Leaf(c_.group, static_cast<uint32_t>(address), static_cast<uint32_t>(size), m);
            if (!e) return nullptr;
            e->selectionWords[0] = 1;
            e->selectionWords[1] = ordinal;
            return e;
        }
        ExtendSelection(e, dt::SubItems(parent), ordinal);
        return e;
    }

    // "$" at the end: a type handle.
    PexDynSymbolArrayEntry* TypeHandle(PexText typeName, uint32_t group, uint32_t offset, const uint8_t*) {
        // Looked up in the server's current symbol data and not in the block of the call, and by
        // the literal name without following aliases.
        const uint8_t* t = FindDataType(s_.SymbolData(), typeName.p, typeName.n);
        if (!t) return Fail(kPexErrSymbolNotFound, kMsgTypeVariant);
        PexDynSymbolArrayEntry* e = Leaf(group, offset, dt::Size(t), t);
        if (!e) return nullptr;
        e->flags = (e->flags & ~kDynBitAddressed) | kDynTypeHandle;
        return e;
    }

    // A reference item: its sub-name continues behind the reference.
    PexDynSymbolArrayEntry* ReferenceItem() {
        PexText target = ResolveAliasToPrefix(b_, kReferenceTo, c_.typeName);
        if (!target.StartsWith(kReferenceTo)) return nullptr;
        target = target.From(sizeof kReferenceTo - 1);
        PexText sub = c_.subName;
        uint32_t marker = 0;
        if (!Override(sub, target)) return nullptr;
        if (sub.p != c_.subName.p) marker = kDynOverrideReference;
        PexDynSymbolArrayEntry* chain = Next(nullptr, target, 0, sub, kPexGroupReferenceTarget, 0, OldNext(),
                                             c_.valueBase, 0);
        if (!chain) return Fail(kPexErrSymbolNotFound, kMsgTypeOfSub, sub);
        PexDynSymbolArrayEntry* head = Take(c_.old);
        if (!head) return NoHandles(chain);
        head->pSym = c_.symbol;
        SetEntryAddress(head, c_.group, c_.offset);
        head->refCnt = 1;
        head->size = 8;
        head->pDType = const_cast<uint8_t*>(Type(b_, target));
        head->pDeRef = chain;
        head->flags = (head->flags & ~0xC000u) | marker;
        return head;
    }

    // A member that holds the address of its value: the member's leaf with
    // the target chain behind it.
    PexDynSymbolArrayEntry* ReferenceMember(const uint8_t* parent, const uint8_t* m, uint16_t ordinal, PexText target,
                                            PexText rest) {
        const uint64_t address = uint64_t(c_.offset) + dt::Offs(m);
        if (!Fits32(address)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
        const PexText before = rest;
        if (!Override(rest, target)) return nullptr;
        const uint32_t marker = rest.p != before.p ? kDynOverrideReference : 0;
        const uint8_t* targetType = Type(b_, target);
        PexDynSymbolArrayEntry* chain;
        if (!rest.Empty()) {
            chain = Next(nullptr, target, 0, rest, kPexGroupReferenceTarget, 0, OldNext(), c_.valueBase, 0);
            if (!chain) return Fail(kPexErrSymbolNotFound, kMsgMethodType);
        } else {
            chain = TargetRecord(kPexGroupReferenceTarget, targetType, TypeSizeByName(b_, target));
            if (!chain) return nullptr;
        }
        PexDynSymbolArrayEntry* e = Take(c_.old);
        if (!e) return NoHandles(chain);
        e->pSym = c_.symbol;
        SetEntryAddress(e, c_.group, static_cast<uint32_t>(address));
        e->refCnt = 1;
        e->size = dt::Size(m);
        e->pDType = const_cast<uint8_t*>(targetType);
        e->pDeRef = chain;
        e->flags |= marker;
        e->selectionWords[0] = 1;
        e->selectionWords[1] = ordinal;
        (void)parent;
        return e;
    }

    // "<" type ">" at the start of `sub` (the second character not "<").
    bool Override(PexText& sub, PexText& type) {
        if (sub.At(0) != '<' || sub.At(1) == '<') return true;
        uint32_t close = 1;
        while (close < sub.n && sub.p[close] != '>') ++close;
        if (close >= sub.n) return false;
        type = PexText{sub.p + 1, close - 1};
        sub = sub.From(close + 1);
        return true;
    }

    // "^": a pointer, a variant or a "DEREF OF" companion.
    // The array-length record of a pointer member with `KyArrayLengthIs`:
    // the sibling member that gives the current length; none without one.
    const uint8_t* LengthSibling(const uint8_t* member, const uint8_t* parent, uint16_t& ordinal) {
        if (!member || !parent || !(dt::Flags(member) & kDtAttributes)) return nullptr;
        const uint8_t* block = dt::Attributes(member);
        PexText name{};
        for (uint32_t i = 0; const uint8_t* a = AttributeAt(block, i); ++i)
            if (EqualsNoCase(AttributeName(a), AttributeNameLength(a), "KyArrayLengthIs", 15)) {
                name = PexText{AttributeValue(a), AttributeValueLength(a)};
                break;
            }
        if (!name.p || name.Empty()) return nullptr;
        uint16_t matched = 0;
        const uint8_t* sibling = FindSubItemByName(b_, parent, name, ordinal, matched, c_.version);
        return sibling && matched == name.n ? sibling : nullptr;
    }

    // The sibling lies in the same parent as the pointer, and c_.offset still is the parent's
    // address, because Member swaps only the sub-name before it calls Dereference. The entry is a
    // new one even when an old chain is reused, as it hangs on `held` and not in the chain.
    PexDynSymbolArrayEntry* LengthRecord(const uint8_t* sibling, uint16_t ordinal) {
        const uint64_t address = uint64_t(c_.offset) + dt::Offs(sibling);
        if (!Fits32(address)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
        PexDynSymbolArrayEntry* r = Take(nullptr);
        if (!r) return NoHandles();
        r->pSym = c_.symbol;
        SetEntryAddress(r, c_.group, static_cast<uint32_t>(address));
        r->size = dt::Size(sibling);
        r->pDType = const_cast<uint8_t*>(sibling);
        r->selectionWords[0] = 1;
        r->selectionWords[1] = ordinal;
        r->refCnt = 1;
        return r;
    }

    // The element block of an any-size type: the element size times every
    // fixed count; `anyCount` the dimensions of count 0.
    uint64_t ArrayBlockSize(PexText typeName, uint32_t& anyCount) {
        const uint8_t* t = Type(b_, typeName);
        if (!t) return 0;
        const uint8_t* element = Type(b_, TypeNameOf(t));
        if (!element) return 0;
        uint64_t size = dt::Size(element);
        for (uint32_t d = 0; d < dt::Dimensions(t); ++d)
            if (uint32_t n = dt::DimCount(t, d))
                size *= n;
            else
                ++anyCount;
        return size;
    }

    // Tries three meanings in turn: a pointer by its type name, a variant by the name of its type,
    // and last a type with a "DEREF OF" companion. For a pointer the head is the pointer itself
    // and the chain is its target, parsed from offset 0 in the pointer target group.
    PexDynSymbolArrayEntry* Dereference(PexText typeName, uint32_t group, uint32_t offset, const uint8_t* member,
                                        uint32_t memberSize, const uint8_t* parent = nullptr) {
        PexText rest = c_.subName.From(1);
        PexText resolved = ResolveAliasToPrefix(b_, kPointerTo, typeName);
        if (resolved.StartsWith(kPointerTo)) {
            PexText target = resolved.From(sizeof kPointerTo - 1);
            const PexText beforeOverride = rest;
            if (!Override(rest, target)) return nullptr;
            const uint32_t marker = rest.p != beforeOverride.p ? kDynOverridePointer : 0;
            PexDynSymbolArrayEntry* chain;
            const uint8_t* targetType = Type(b_, target);
            uint16_t siblingOrdinal = 0;
            // The member names a sibling that holds its current length, so the target is parsed as
            // an any-size array and the record of that sibling is kept with it.
            if (const uint8_t* sibling = LengthSibling(member, parent, siblingOrdinal)) {
                PexDynSymbolArrayEntry* length;
                if (!rest.Empty()) {
                    // Taken before the path is parsed, so a failure behind it has to give it back.
                    length = LengthRecord(sibling, siblingOrdinal);
                    if (!length) return nullptr;
                    chain = Next(nullptr, target, kParseAnySize, rest, kPexGroupPointerTarget, 0, OldNext(),
                                 c_.valueBase, 0);
                    if (!chain) {
                        Discard(b_, length);
                        return Fail(kPexErrSymbolNotFound, kMsgSubSymbol, rest);
                    }
                } else {
                    uint32_t anyCount = 0;
                    const uint64_t block = ArrayBlockSize(target, anyCount);
                    if (anyCount > 2) return Fail(kPexErrInvalidIndex, kMsgAnySizeDimensions);
                    if (!Fits32(block)) return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
                    length = LengthRecord(sibling, siblingOrdinal);
                    if (!length) return nullptr;
                    chain = TargetRecord(kPexGroupPointerTarget, targetType, static_cast<uint32_t>(block));
                    if (!chain) {
                        Discard(b_, length);
                        return nullptr;
                    }
                    // No index was given, so the record stands for the whole block in every
                    // any-size dimension.
                    const uint32_t unselected[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
                    SetAnySizeSelection(chain, unselected, static_cast<uint32_t>(block), anyCount);
                }
                // From here on the chain owns the length record, and discarding the chain frees
                // both.
                chain->held = length;
                PexDynSymbolArrayEntry* head = Take(c_.old);
                if (!head) return NoHandles(chain);
                head->pSym = c_.symbol;
                SetEntryAddress(head, group, offset);
                head->refCnt = 1;
                head->size = memberSize;
                head->pDType = const_cast<uint8_t*>(targetType);
                head->pDeRef = chain;
                head->flags = (head->flags & ~0xC000u) | marker;
                return head;
            }
            if (!rest.Empty()) {
                chain = Next(nullptr, target, 0, rest, kPexGroupPointerTarget, 0, OldNext(), c_.valueBase, 0);
                if (!chain) {
                    if (member) {
                        if (c_.error) *c_.error = kPexErrSymbolNotFound;
                        Log(kMsgSubSymbol, c_.fullName, rest);
                        return nullptr;
                    }
                    return Fail(kPexErrSymbolNotFound, kMsgTypeOfSub, rest);
                }
            } else {
                // Only the size depends on the type being in the table: otherwise it comes from
                // the name, and `pDType` stays null.
                chain = TargetRecord(kPexGroupPointerTarget, targetType,
                                     targetType ? dt::Size(targetType)
                                                : (member ? TypeSizeByName(b_, target) : GetElementaryTypeSize(target)));
                if (!chain) return nullptr;
            }
            PexDynSymbolArrayEntry* head = Take(c_.old);
            if (!head) return NoHandles(chain);
            head->pSym = c_.symbol;
            SetEntryAddress(head, group, offset);
            head->refCnt = 1;
            // A pointer that is an item by itself takes 8 bytes; a member brings its own size.
            head->size = member ? memberSize : 8;
            head->pDType = const_cast<uint8_t*>(targetType);
            head->pDeRef = chain;
            head->flags = (head->flags & ~0xC000u) | marker;
            return head;
        }
        const uint8_t* t = Type(b_, typeName);
        if (t && dt::NameLength(t) == 11 && std::memcmp(dt::Name(t), "VARIANTTYPE", 11) == 0)
            return Variant(rest, group, offset, member);
        // A companion "DEREF OF" type.
        if (!rest.Empty()) {
            if (!member) return nullptr;
            if (c_.error) *c_.error = kPexErrSymbolNotFound;
            Log(kMsgNotPointer, typeName);
            return nullptr;
        }
        const uint32_t missing = member ? kPexErrNotInTable : kPexErrNoHandleLeft;
        if (!t) return Fail(missing, kMsgNoDataType);
        char* buffer = b_->typeNameBuffer;
        const uint32_t n = dt::NameLength(t);
        // Prefix, name and NUL are added in 64 bits and must fit the block's buffer.
        if (sizeof kDerefOf - 1 + uint64_t(n) + 1 > sizeof b_->typeNameBuffer) return Fail(missing, kMsgNoDeref);
        std::memcpy(buffer, kDerefOf, sizeof kDerefOf - 1);
        std::memcpy(buffer + sizeof kDerefOf - 1, dt::Name(t), n);
        buffer[sizeof kDerefOf - 1 + n] = 0;
        // For a type named "T_X" the companion is "DEREF OF T_X". The leaf gets the companion's
        // type and size but the address of the item itself; kDynDerefCopy marks it.
        const uint8_t* companion = FindDataType(b_, buffer, static_cast<uint32_t>(sizeof kDerefOf - 1 + n));
        if (!companion) return Fail(missing, kMsgNoDeref);
        PexDynSymbolArrayEntry* e = Leaf(group, offset, dt::Size(companion), companion);
        if (!e) return nullptr;
        e->flags |= kDynDerefCopy;
        return e;
    }

    // "^" on a variant: the record is read where the value lies.
    PexDynSymbolArrayEntry* Variant(PexText rest, uint32_t group, uint32_t offset, const uint8_t* member) {
        PexVariantRecord record;
        const uint8_t* at = nullptr;
        // Inside a value that was already reached, the record is read from that memory and must
        // fit in its size. Otherwise the server gives the address, and a length below the full
        // record means that it is not readable.
        if (c_.valueBase) {
            if (uint64_t(offset) + kVariantRecordSize <= c_.valueBaseSize) at = c_.valueBase + offset;
        } else {
            uint32_t length = kVariantRecordSize;
            at = static_cast<const uint8_t*>(s_.GetSymbolValueAddress(group, offset, &length));
            if (length < kVariantRecordSize) at = nullptr;
        }
        if (!at) return Fail(kPexErrSymbolNotFound, kMsgVariantPointer);
        std::memcpy(&record, at, sizeof record);
        const uint8_t* held = FindDataTypeByGuid(s_.SymbolData(), record.guid);
        PexDynSymbolArrayEntry* inner = nullptr;
        // With a type known by GUID there is an inner record. Any other content is an error behind
        // a member, while on an item the head alone is returned with the size from the record.
        if (record.typeCode == kVariantByGuid) {
            if (!rest.Empty()) {
                if (!held) return Fail(kPexErrNoHandleLeft, kMsgVariantGuid);
                // The held value: inline, or behind a pointer the owner vouches for.
                const uint8_t* value = at + kVariantDataOffset;
                // The value is either stored in the record or behind a pointer in it. That pointer
                // is followed only when it is not null and the server accepts the whole range of
                // record.size bytes; otherwise the path ends with an error.
                if (record.flags & kVariantExternal) {
                    std::memcpy(&value, record.data, sizeof value);
                    if (!value || !s_.IsValueRangeValid(value, record.size)) value = nullptr;
                }
                // The held value becomes the value base of the next step, so a variant inside it
                // is read from the same memory, within record.size bytes, or 8 for an inline
                // value.
                inner = value ? Next(nullptr, NameOf(held), 0, rest, kPexGroupPointerTarget, 0, OldNext(), value,
                                     record.flags & kVariantExternal ? record.size : 8)
                              : nullptr;
                if (!inner) return Fail(kPexErrSymbolNotFound, kMsgVariantDeref);
            } else {
                inner = Take(OldNext());
                if (!inner) return NoHandles();
                inner->iGroup = kPexGroupPointerTarget;
                inner->size = record.size;
                inner->flags = kDynVariantData;
                inner->pDType = const_cast<uint8_t*>(held);
                inner->refCnt = 1;
                inner->pSym = c_.symbol;
            }
        } else if (member) {
            return Fail(kPexErrSymbolNotFound, kMsgVariantEmpty);
        }
        // The head lies kVariantDataOffset bytes further on, which must not pass the 32-bit
        // offset. The inner record has been taken already and is given back.
        if (uint64_t(offset) + kVariantDataOffset > 0xFFFFFFFFull) {
            Discard(b_, inner);
            return Fail(kPexErrInvalidIndex, kMsgArrayIndex);
        }
        PexDynSymbolArrayEntry* head = Take(c_.old);
        if (!head) return NoHandles(inner);
        head->pSym = c_.symbol;
        SetEntryAddress(head, group, offset + kVariantDataOffset);
        head->refCnt = 1;
        head->size = member || inner ? 8 : record.size;
        head->pDType = const_cast<uint8_t*>(member ? member : held);
        head->pDeRef = inner;
        return head;
    }

    CPexWatchServerR0& s_;
    // A copy, so a step can change its own call and the caller's stays as it was.
    PexParseCall c_;
    PexSymbolData* b_;
    // Number of steps above this one. Next hands it on increased by one and stops at
    // kPexTypeDepthLimit.
    uint32_t depth_ = 0;
};

// Silent unless bit 0 of the options is set, and silent during a restore. The number of non-null
// texts decides how many arguments the format gets.
void CPexWatchServerR0::ParseLog(const char* format, const char* a, const char* b) {
    if (!(m_nOptions & 1) || m_nPersistentRestore) return;
    if (b)
        Log(kPexLogError, format, a, b);
    else if (a)
        Log(kPexLogError, format, a);
    else
        Log(kPexLogError, format);
}

PexDynSymbolArrayEntry* CPexWatchServerR0::PexParseSymbol(const PexParseCall& call) {
    if (!call.block) return nullptr;
    return PexParser(*this, call).Run();
}

// ---------------------------------------------------------------- search

uint32_t CPexWatchServerR0::PexSearchSymbol(const char* name, uint32_t length, uint32_t* error, PexSymbolData* block,
                                            PexDynSymbolArrayEntry* old, uint32_t alwaysNew, int64_t version) {
    return SearchSymbol(name, length, error, block, old, alwaysNew, version, 0);
}

// Returns the handle of a symbol or of a parsed entry, and 0 for failure. A name that is a symbol
// as a whole needs no parsing; otherwise a leading part is looked up as a symbol and the rest goes
// to the parser. Every path that fails before the parser leaves `error` as it was.
uint32_t CPexWatchServerR0::SearchSymbol(const char* name, uint32_t length, uint32_t* error, PexSymbolData* block,
                                         PexDynSymbolArrayEntry* old, uint32_t alwaysNew, int64_t version,
                                         uint32_t depth) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b || !name || length == 0 || !b->nSymbolArray || !b->pSymbolArray) return 0;
    // Asking for the table's own version is the same as asking for the current names, and -1 lets
    // the faster sorted lookup be used.
    const int64_t lookup = (version == int64_t(b->tableVersion) || b->tableVersion == 0) ? -1 : version;
    // The name proper: without trailing NULs; an unterminated one is bounded.
    PexText text{name, length};
    if (name[length - 1] != 0) {
        if (length > kMaxUnterminated) return 0;
    } else {
        while (text.n && text.p[text.n - 1] == 0) --text.n;
        if (!text.n) return 0;
    }
    // The length without trailing NULs but before a cut at an inner NUL. Messages and
    // symNameLength use this one.
    const uint32_t trimmed = text.n;
    // A NUL inside the name ends it, as in a terminated copy.
    if (const void* nul = std::memchr(text.p, 0, text.n)) text.n = static_cast<uint32_t>(static_cast<const char*>(nul) - text.p);
    // A type override "<T>" in front.
    PexText override{};
    if (text.At(0) == '<' && text.At(1) != '<') {
        uint32_t close = 1;
        while (close < text.n && text.p[close] != '>') ++close;
        if (close < text.n) {
            override = PexText{text.p + 1, close - 1};
            // The override is cut off before the lookup: in "<T>MAIN.x" the symbol is searched in
            // "MAIN.x", and T later replaces the symbol's declared type.
            text = text.From(close + 1);
        }
    }
    PexSymbolIndexEntry* found = const_cast<PexSymbolIndexEntry*>(FindSymbolIndexEntry(b, text.p, text.n, lookup));
    PexSymbolIndexEntry* kept = nullptr;
    if (found) {
        if (!found->symbol) return 0;
        // A plain symbol has a fixed handle, so no entry is taken from the pool.
        if (!(sym::Flags(found->symbol) & kSymReference)) return found->handle;
        PexText declared{sym::TypeName(found->symbol), sym::TypeLength(found->symbol)};
        PexText resolved = ResolveAliasToPrefix(b, kReferenceTo, declared);
        if (resolved.StartsWith(kReferenceTo)) return ReferencePair(b, found, resolved.From(13), trimmed, old);
        // Flagged as a reference, but its type does not lead to "REFERENCE TO ". It is remembered
        // and used below if no leading part of the name is a symbol.
        kept = found;
    }
    // The shortest leading part before a separator that is a symbol.
    uint32_t prefix = 0;
    PexSymbolIndexEntry* symbol = nullptr;
    // Starts at 1, as a symbol name has at least one character. "MAIN.fb.x" tries "MAIN" first and
    // then "MAIN.fb".
    for (uint32_t i = 1; i < text.n && !symbol; ++i)
        if (IsSeparator(text.p[i]))
            if (auto* e = const_cast<PexSymbolIndexEntry*>(FindSymbolIndexEntry(b, text.p, i, lookup))) {
                symbol = e;
                prefix = i;
            }
    if (!symbol && kept) {
        // A name without separators: the kept reference symbol parses it whole.
        bool separators = false;
        for (uint32_t i = 0; i < text.n; ++i) separators |= IsSeparator(text.p[i]);
        if (!separators) {
            symbol = kept;
            prefix = 0;
        }
    }
    if (!symbol) {
        MessageText n(PexText{name, trimmed});
        ParseLog(kMsgSearchNone, n.text, nullptr);
        return 0;
    }
    // The longest leading part, when the table asks for it.
    if (b->tableFlags & kPexTableLongestPrefix)
        for (uint32_t i = prefix + 1; i < text.n; ++i)
            if (IsSeparator(text.p[i]))
                if (auto* e = const_cast<PexSymbolIndexEntry*>(FindSymbolIndexEntry(b, text.p, i, lookup))) {
                    // The loop goes on after a hit, so the last match, the longest one, stays.
                    symbol = e;
                    prefix = i;
                }
    const uint8_t* s = symbol->symbol;
    uint32_t flags = 0;
    if (sym::Flags(s) & kSymReference) flags |= kParseReference;
    if (sym::Flags(s) & kSymInterfacePointer) flags |= kParseInterfaceGuid;
    if (sym::Flags(s) & 0x80) flags |= kParseProperties;
    // Text left from an earlier search would be taken for a redirect of this one, so both buffers
    // are emptied before parsing.
    if (pSymData) pSymData->redirectName[0] = 0;
    b->redirectName[0] = 0;
    PexParseCall call{};
    call.symbol = symbol;
    call.fullName = PexText{name, trimmed};
    call.typeName = override.p ? override : PexText{sym::TypeName(s), sym::TypeLength(s)};
    call.flags = flags;
    // Begins with the separator, by which Run picks its first step.
    call.subName = text.From(prefix);
    call.group = sym::Group(s);
    call.offset = sym::Offset(s);
    call.error = error;
    call.block = b;
    call.old = old;
    call.version = lookup;
    PexDynSymbolArrayEntry* e = PexParseSymbol(call);
    if (e) {
        e->symNameLength = trimmed;
        if (!alwaysNew)
            if (PexDynSymbolArrayEntry* same = DynTreeFind(symbol->dynRoot, e)) {
                ++same->refCnt;
                Discard(b, e);
                return same->handle;
            }
        DynTreeInsert(symbol->dynRoot, e);
        return e->handle;
    }
    if (b->redirectName[0] && depth < kRedirectDepth) {
        // Copied to the stack because the nested search clears redirectName and may write a new
        // redirect there while it still reads its own name.
        char redirect[sizeof b->redirectName];
        std::memcpy(redirect, b->redirectName, sizeof redirect);
        b->redirectName[0] = 0;
        return SearchSymbol(redirect, static_cast<uint32_t>(std::strlen(redirect)), error, block, old, alwaysNew,
                            version, depth + 1);
    }
    MessageText n(PexText{name, trimmed}), sub(call.subName);
    ParseLog(kMsgSearchSub, n.text, sub.text);
    return 0;
}

// A reference symbol named without a sub-name: the head is the reference at the symbol's own
// address, the record behind it the value it refers to. No equal entry is looked for, so each call
// inserts one of its own.
uint32_t CPexWatchServerR0::ReferencePair(PexSymbolData* b, PexSymbolIndexEntry* symbol, PexText target,
                                          uint32_t trimmed, PexDynSymbolArrayEntry* old) {
    PexDynSymbolArrayEntry* e = TakeDynSymbolEntry(b, old);
    if (!e) return 0;
    const uint8_t* s = symbol->symbol;
    e->iGroup = sym::Group(s);
    e->iOffs = sym::Offset(s);
    e->size = sym::Size(s);
    e->symNameLength = trimmed;
    e->refCnt = 1;
    e->pSym = symbol;
    const uint8_t* type = Type(b, target);
    e->pDType = const_cast<uint8_t*>(type);
    // When no entry is left for the target, the head is still handed out, with pDeRef null.
    if (PexDynSymbolArrayEntry* t = TakeDynSymbolEntry(b, old ? old->pDeRef : nullptr)) {
        t->iGroup = kPexGroupReferenceTarget;
        t->iOffs = 0;
        t->pDType = const_cast<uint8_t*>(type);
        t->size = type ? dt::Size(type) : GetElementaryTypeSize(target);
        t->refCnt = 1;
        t->pSym = symbol;
        e->pDeRef = t;
    }
    DynTreeInsert(symbol->dynRoot, e);
    return e->handle;
}

// Finds the first symbol whose range holds the offset; a group of 0 matches every group. A size
// equal to the symbol's gives the symbol's type, a smaller one the member at that place, a larger
// one null. With `exact` the type's offs word is compared in place of the size.
const uint8_t* CPexWatchServerR0::FindDataTypeByAddress(uint32_t group, uint32_t offset, uint32_t size, bool exact,
                                                        PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b || !b->nSymbolArray) return nullptr;
    const uint8_t* s = nullptr;
    for (uint32_t j = 0; j < b->nSymbolArray && !s; ++j) {
        const uint8_t* x = b->pSymbolArray[j].symbol;
        // Offset and size are added in 64 bits, so a symbol that ends at the top of the address
        // range is not missed.
        if (sym::Offset(x) <= offset && uint64_t(sym::Offset(x)) + sym::Size(x) > offset &&
            (group == 0 || sym::Group(x) == group))
            s = x;
    }
    if (!s) return nullptr;
    const uint8_t* t = ::FindDataType(pSymData, sym::TypeName(s), sym::TypeLength(s));
    if (exact) {
        if (!t) return nullptr;
        if (dt::Offs(t) == size) return t;
        return size < sym::Size(s) ? SubItemAtOffset(b, t, offset - sym::Offset(s), size, true) : nullptr;
    }
    if (size == sym::Size(s)) return t;
    // The offset is made relative to the symbol: for a symbol at 100 with 20 bytes, 2 bytes at 104
    // are looked up at offset 4 of its type.
    return t && size < sym::Size(s) ? SubItemAtOffset(b, t, offset - sym::Offset(s), size, false) : nullptr;
}
