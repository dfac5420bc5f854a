/*
 * Checks raw symbol and data-type entries against their own lengths, then finds the optional parts
 * behind their strings. The check functions have to run first: Frame turns an entry's length word
 * into a Cursor limited to that entry, and the parts are stepped over in stored order, each
 * present when its flag is set. The readers in sym and dt follow the same order with plain
 * pointers and do not compare them with the entry's end. A change to the order or size of a part
 * must therefore be made on both sides.
 */
#include "pex/symbols/symbol_layout.h"

namespace {

// A cursor inside [p, end): every step checks before it reads.
class Cursor {
public:
    Cursor(const uint8_t* p, uint64_t size) : p_(p), rest_(size) {}
    bool Skip(uint64_t n) {
        // Comparing n with what is left, before moving p_, keeps a huge n from carrying the
        // pointer out of range. A refused skip leaves the cursor where it was.
        if (n > rest_) return false;
        p_ += n;
        rest_ -= n;
        return true;
    }
    bool U16(uint16_t& v) {
        if (rest_ < 2) return false;
        v = LoadU16(p_);
        return Skip(2);
    }
    bool U32(uint32_t& v) {
        if (rest_ < 4) return false;
        v = LoadU32(p_);
        return Skip(4);
    }
    bool U8(uint8_t& v) {
        if (rest_ < 1) return false;
        v = *p_;
        return Skip(1);
    }
    // n characters and their NUL.
    bool Text(uint32_t n) {
        // The sum is taken in 64 bits, so a length of 0xFFFFFFFF cannot wrap to 0. The size test
        // comes first because p_[n] is read next: a text of 3 characters needs 4 bytes left, and
        // the fourth must be 0.
        if (uint64_t(n) + 1 > rest_ || p_[n] != 0) return false;
        return Skip(uint64_t(n) + 1);
    }
    const uint8_t* At() const { return p_; }
    uint64_t Rest() const { return rest_; }

private:
    const uint8_t* p_;
    uint64_t rest_;
};

// An attribute is two length bytes and two texts with their NULs, so a name of 3 and a value of 5
// take 2 + 4 + 6 = 12 bytes.
bool Attributes(Cursor& c) {
    uint16_t count;
    if (!c.U16(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t nameLength, valueLength;
        if (!c.U8(nameLength) || !c.U8(valueLength) || !c.Text(nameLength) || !c.Text(valueLength)) return false;
    }
    return true;
}

// Bit 31 of a record's word says that another record follows. The loop ends even if that bit is
// set throughout, because a record uses at least 7 bytes of a finite cursor.
bool HistoricNames(Cursor& c) {
    for (;;) {
        uint32_t word;
        uint16_t length;
        if (!c.U32(word) || !c.U16(length) || !c.Text(length)) return false;
        if (!(word & 0x80000000u)) return true;
    }
}

// The length word, then the entry's own bytes as a cursor.
PexEntryFault Frame(const uint8_t* p, uint64_t rest, uint32_t header, Cursor& entry) {
    if (rest < header) return PexEntryFault::kHeaderPastBytes;
    uint32_t length = LoadU32(p);
    // Callers step from entry to entry by this length, so a value below the header, such as 0,
    // would keep them in place or land them inside the header.
    if (length < header) return PexEntryFault::kBadLength;
    if (length > rest) return PexEntryFault::kLengthPastBytes;
    // From here the bound is the entry's own length and not the rest of the table, so a part
    // cannot run on into the next entry.
    entry = Cursor(p, length);
    entry.Skip(header);
    return PexEntryFault::kNone;
}

PexEntryFault CheckParameter(const uint8_t* p, uint64_t rest) {
    // Starts empty; Frame replaces it once the length has been accepted.
    Cursor c(p, 0);
    if (PexEntryFault f = Frame(p, rest, kParamHeaderSize, c); f != PexEntryFault::kNone) return f;
    if (!c.Text(LoadU16(p + 42)) || !c.Text(LoadU16(p + 44)) || !c.Text(LoadU16(p + 46)))
        return PexEntryFault::kPartPastEntry;
    return PexEntryFault::kNone;
}

PexEntryFault CheckMethod(const uint8_t* p, uint64_t rest) {
    Cursor c(p, 0);
    if (PexEntryFault f = Frame(p, rest, kMethodHeaderSize, c); f != PexEntryFault::kNone) return f;
    if (!c.Text(method::NameLength(p)) || !c.Text(method::ReturnTypeLength(p)) ||
        !c.Text(method::CommentLength(p)))
        return PexEntryFault::kPartPastEntry;
    for (uint32_t i = 0, n = method::Parameters(p); i < n; ++i) {
        if (CheckParameter(c.At(), c.Rest()) != PexEntryFault::kNone) return PexEntryFault::kPartPastEntry;
        // The check above proved that the parameter's length fits, so this skip cannot fail. The
        // loops over sub-items and methods in CheckType rely on the same order.
        c.Skip(LoadU32(c.At()));
    }
    return PexEntryFault::kNone;
}

// Checks one type entry and, by recursion, its sub-items. The top entry has depth 0, so 64 levels
// below it pass and the next one is refused, which bounds the recursion.
PexEntryFault CheckType(const uint8_t* p, uint64_t rest, uint32_t depth) {
    if (depth > kPexTypeDepthLimit) return PexEntryFault::kTooDeep;
    Cursor c(p, 0);
    if (PexEntryFault f = Frame(p, rest, kDtHeaderSize, c); f != PexEntryFault::kNone) return f;
    const uint32_t flags = dt::Flags(p);
    if (!c.Text(dt::NameLength(p)) || !c.Text(dt::TypeLength(p)) || !c.Text(dt::CommentLength(p)) ||
        !c.Skip(uint64_t(dt::Dimensions(p)) * kArrayDimSize))
        return PexEntryFault::kPartPastEntry;
    for (uint32_t i = 0, n = dt::SubItems(p); i < n; ++i) {
        PexEntryFault f = CheckType(c.At(), c.Rest(), depth + 1);
        // kTooDeep passes up unchanged; other faults of a sub-item are reported as a part that
        // does not fit its parent.
        if (f == PexEntryFault::kTooDeep) return f;
        if (f != PexEntryFault::kNone) return PexEntryFault::kPartPastEntry;
        c.Skip(LoadU32(c.At()));
    }
    // The parts from here on have no stored offsets, and an absent one takes no bytes. Testing the
    // flags in another order would misplace what lies behind.
    if ((flags & kDtTypeGuid) && !c.Skip(kGuidSize)) return PexEntryFault::kPartPastEntry;
    if ((flags & kDtCopyMask) && !c.Skip(dt::Size(p))) return PexEntryFault::kPartPastEntry;
    if (flags & kDtMethods) {
        uint16_t count;
        if (!c.U16(count)) return PexEntryFault::kPartPastEntry;
        for (uint32_t i = 0; i < count; ++i) {
            if (CheckMethod(c.At(), c.Rest()) != PexEntryFault::kNone) return PexEntryFault::kPartPastEntry;
            c.Skip(LoadU32(c.At()));
        }
    }
    if ((flags & kDtAttributes) && !Attributes(c)) return PexEntryFault::kPartPastEntry;
    if (flags & kDtEnums) {
        uint16_t count;
        if (!c.U16(count)) return PexEntryFault::kPartPastEntry;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t nameLength;
            // The value behind an enum name is as wide as the type: a name of 3 in a 2-byte type
            // takes 1 + 4 + 2 = 7 bytes.
            if (!c.U8(nameLength) || !c.Text(nameLength) || !c.Skip(dt::Size(p))) return PexEntryFault::kPartPastEntry;
        }
    }
    if ((flags & kDtHistoricNames) && !HistoricNames(c)) return PexEntryFault::kPartPastEntry;
    if ((flags & kDtFourBytes) && !c.Skip(4)) return PexEntryFault::kPartPastEntry;
    if (flags & kDtCopyList) {
        uint16_t count;
        if (!c.U16(count) || !c.Skip(uint64_t(count) * 16)) return PexEntryFault::kPartPastEntry;
    }
    return PexEntryFault::kNone;
}

const uint8_t* SkipAttributes(const uint8_t* a) {
    const uint8_t* p = a + 2;
    // The 4 stands for the two length bytes and the two NULs.
    for (uint32_t i = 0, n = LoadU16(a); i < n; ++i) p += p[0] + p[1] + 4;
    return p;
}

}  // namespace

PexEntryFault CheckSymbolEntry(const uint8_t* p, uint64_t rest) {
    Cursor c(p, 0);
    if (PexEntryFault f = Frame(p, rest, kSymHeaderSize, c); f != PexEntryFault::kNone) return f;
    const uint16_t flags = sym::Flags(p);
    if (!c.Text(sym::NameLength(p)) || !c.Text(sym::TypeLength(p)) || !c.Text(sym::CommentLength(p)))
        return PexEntryFault::kPartPastEntry;
    if ((flags & kSymTypeGuid) && !c.Skip(kGuidSize)) return PexEntryFault::kPartPastEntry;
    if ((flags & kSymAttributes) && !Attributes(c)) return PexEntryFault::kPartPastEntry;
    if (flags & kSymExtended) {
        uint32_t ext;
        if (!c.U32(ext)) return PexEntryFault::kPartPastEntry;
        if ((ext & kSymExtHistoricNames) && !HistoricNames(c)) return PexEntryFault::kPartPastEntry;
    }
    return PexEntryFault::kNone;
}

PexEntryFault CheckDataTypeEntry(const uint8_t* p, uint64_t rest) { return CheckType(p, rest, 0); }

namespace sym {

const uint8_t* Attributes(const uint8_t* s) {
    if (!(Flags(s) & kSymAttributes)) return nullptr;
    return AfterStrings(s) + (Flags(s) & kSymTypeGuid ? kGuidSize : 0);
}

// Has to step over the GUID and the attributes, where their flags are set, to reach the extended
// flag word.
static const uint8_t* Extended(const uint8_t* s) {
    if (!(Flags(s) & kSymExtended)) return nullptr;
    const uint8_t* p = AfterStrings(s) + (Flags(s) & kSymTypeGuid ? kGuidSize : 0);
    return Flags(s) & kSymAttributes ? SkipAttributes(p) : p;
}

uint32_t ExtFlags(const uint8_t* s) {
    const uint8_t* e = Extended(s);
    return e ? LoadU32(e) : 0;
}

const uint8_t* HistoricNames(const uint8_t* s) {
    const uint8_t* e = Extended(s);
    return e && (LoadU32(e) & kSymExtHistoricNames) ? e + 4 : nullptr;
}

}  // namespace sym

namespace dt {

// Sub-items differ in length, so the end is found by adding up their length words. Each call costs
// a pass over the direct sub-items.
const uint8_t* AfterSubItems(const uint8_t* t) {
    const uint8_t* p = FirstSubItem(t);
    for (uint32_t i = 0, n = SubItems(t); i < n; ++i) p += LoadU32(p);
    return p;
}

// Behind the sub-items, the GUID and the copy mask.
static const uint8_t* MethodsPlace(const uint8_t* t) {
    const uint8_t* p = AfterSubItems(t);
    if (Flags(t) & kDtTypeGuid) p += kGuidSize;
    if (Flags(t) & kDtCopyMask) p += Size(t);
    return p;
}

// Behind the method infos too.
static const uint8_t* AttributesPlace(const uint8_t* t) {
    const uint8_t* p = MethodsPlace(t);
    if (Flags(t) & kDtMethods) {
        uint32_t n = LoadU16(p);
        p += 2;
        for (uint32_t i = 0; i < n; ++i) p += LoadU32(p);
    }
    return p;
}

const uint8_t* Methods(const uint8_t* t) { return Flags(t) & kDtMethods ? MethodsPlace(t) : nullptr; }

const uint8_t* Attributes(const uint8_t* t) { return Flags(t) & kDtAttributes ? AttributesPlace(t) : nullptr; }

const uint8_t* Enums(const uint8_t* t) {
    if (!(Flags(t) & kDtEnums)) return nullptr;
    const uint8_t* p = AttributesPlace(t);
    // AttributesPlace gives the spot where attributes would start, so the enums begin right there
    // when the type has none.
    return Flags(t) & kDtAttributes ? SkipAttributes(p) : p;
}

uint64_t ElementProduct(const uint8_t* t) {
    uint64_t product = 1;
    for (uint32_t d = 0, n = Dimensions(t); d < n; ++d)
        if (uint32_t count = DimCount(t, d)) {
            // The product is at most 0xFFFFFFFF before this step and the count has 32 bits, so 64
            // bits cannot overflow. Counts of 3, 0 and 4 give 12.
            product *= count;
            // Beyond any 32-bit size: every element is then 0 bytes.
            if (product > 0xFFFFFFFFull) return 0x100000000ull;
        }
    return product;
}

}  // namespace dt

const uint8_t* AttributeAt(const uint8_t* block, uint32_t i) {
    if (!block || i >= LoadU16(block)) return nullptr;
    const uint8_t* p = block + 2;
    for (uint32_t k = 0; k < i; ++k) p += p[0] + p[1] + 4;
    return p;
}

int CompareNoCase(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    uint32_t n = aLength < bLength ? aLength : bLength;
    for (uint32_t i = 0; i < n; ++i) {
        // Compared as unsigned, so that bytes above 127 sort behind ASCII even where char is
        // signed. The binary searches over names depend on this order.
        unsigned char x = static_cast<unsigned char>(FoldCase(a[i]));
        unsigned char y = static_cast<unsigned char>(FoldCase(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal start the shorter name sorts first: "Tank" comes before "Tank1".
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}
