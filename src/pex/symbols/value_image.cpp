// The symbol value image: every stored symbol's value behind the version
// byte, saved, compared, restored and described; references pass through
// the conversion hook. The digest names the table an image belongs to.
// An image is outside input: a restore first checks that the image holds
// every value, then writes.
#include <cstring>

#include "pex/json/json_text.h"
#include "pex/support/md5.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"

namespace {

constexpr uint32_t kDtConverted = 0x800000;
constexpr uint32_t kDtNeverCopied = 0x80000;
constexpr uint32_t kSymExtReference = 0x1;
constexpr uint32_t kSymExtNotStored = 0x2;
// The results in this file have the top bit set, so they are negative as an int32_t.
// PexCompareSymbolsData relies on this when it tests for failure by sign.
constexpr uint32_t kImageShort = 0x98110705u;
constexpr uint32_t kImageDiffers = 0x98110706u;
constexpr uint32_t kImageNoType = 0x9811070Cu;

// Puts a server error code into the same result range as the constants above and leaves 0 as
// success. An error 0x705 becomes 0x98110705, which equals kImageShort, so callers can't tell the
// two apart.
inline uint32_t AsResult(uint32_t e) { return e ? 0x98110000u | e : 0; }
// kDtConverted wins over kDtNeverCopied: a type with both flags still takes part in the walk.
bool Skipped(const uint8_t* t) { return (dt::Flags(t) & kDtNeverCopied) && !(dt::Flags(t) & kDtConverted); }

// Restore (a copy into memory) and compare share the typed walk.
class TypedImage {
public:
    // The object holds only the server and the mode, so one instance serves every symbol of a run.
    TypedImage(CPexWatchServerR0& s, bool compare) : s_(s), compare_(compare) {}

    // `memory` and `image` move on in step, and `n` is the number of bytes the value takes in
    // both. `hook` says that the value itself is a reference. It is handed on to aliases, array
    // elements and leaves, while a structure ignores it and goes by the flags of its own members.
    // The result is 0 or the first failure met.
    uint32_t Walk(bool hook, const uint8_t* t, uint8_t* memory, const uint8_t* image, uint32_t n, uint32_t depth) {
        if (!t) return kImageNoType;
        if (depth > kPexTypeDepthLimit) return kImageNoType;
        const PexSymbolData* b = s_.SymbolData();
        // An alias has a type name but no members, dimensions or enum flag, so the walk goes on
        // with the type it names. kDtConverted is tested at each step before moving on, because
        // the next type need not carry the flag. The counter ends a chain of types that name each
        // other.
        for (uint32_t k = 0; !dt::SubItems(t) && !dt::Dimensions(t) && dt::TypeLength(t) &&
                             !(dt::Flags(t) & kDtEnums);
             ++k) {
            if (dt::Flags(t) & kDtConverted) return Plain(true, memory, image, n);
            const uint8_t* next = NamedType(b, t);
            if (!next || k > kPexTypeDepthLimit) return kImageNoType;
            t = next;
        }
        if (dt::SubItems(t)) {
            uint32_t end = 0;
            const uint8_t* item = dt::FirstSubItem(t);
            for (uint16_t i = 0; i < dt::SubItems(t); ++i, item += dt::Length(item)) {
                const uint32_t offs = dt::Offs(item), size = dt::Size(item), flags = dt::Flags(item);
                if (flags & kDtStatic) continue;
                const uint8_t* it = dt::TypeLength(item) ? NamedType(b, item) : nullptr;
                // The two modes differ here. A compare leaves out every never-copied member that
                // is not converted, while a restore leaves it out only when the member's type is
                // skipped as well.
                if ((flags & kDtNeverCopied) && !(flags & kDtConverted) && (compare_ || (it && Skipped(it)))) continue;
                if (flags & kDtBitSized) {
                    // For a bit-sized member, offset and size count bits. With offset 10 and size
                    // 3 the last byte needed is (10 + 3 + 7) / 8 = 2, so the value must have at
                    // least two bytes.
                    if ((uint64_t(offs) + size + 7) / 8 > n) return kImageShort;
                    for (uint32_t j = 0; j < size; ++j) {
                        const uint32_t bit = offs + j;
                        const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
                        if (compare_ && ((memory[bit / 8] ^ image[bit / 8]) & mask)) return kImageDiffers;
                        // Only the masked bit is taken from the image, because the same byte can
                        // hold bits of neighbouring members.
                        if (!compare_)
                            memory[bit / 8] = static_cast<uint8_t>((memory[bit / 8] & ~mask) | (image[bit / 8] & mask));
                    }
                    end = (offs + size + 7) / 8;
                    continue;
                }
                // The sum is formed in 64 bits. In 32 bits an offset of 0xFFFFFFF0 and a size of
                // 0x20 would wrap to 0x10 and pass the test.
                if (uint64_t(offs) + size > n) return kImageShort;
                end = offs + size;
                uint32_t r;
                // A reference member is handled as plain bytes and its target is not walked. A
                // member whose type can't be found is treated the same way, since there is no
                // layout to follow.
                if ((flags & kDtReference) || !it)
                    r = Plain((flags & kDtConverted) != 0, memory + offs, image + offs, size);
                else if (Skipped(it))
                    continue;
                else
                    r = Walk((flags & kDtConverted) != 0, it, memory + offs, image + offs, size, depth + 1);
                if (r) return r;
            }
            // A compare does not look at the bytes behind the last item, so padding there can't
            // make two values differ. In a type of 24 bytes whose last item ends at 17, these are
            // bytes 17 to 23.
            if (!compare_ && dt::Size(t) > end && dt::Size(t) <= n)
                std::memcpy(memory + end, image + end, dt::Size(t) - end);
            return 0;
        }
        if (dt::Dimensions(t)) {
            const uint8_t* e = NamedType(b, t);
            // An array whose element type is unknown or skipped counts as done, not as a failure.
            if (!e || Skipped(e)) return 0;
            const uint64_t count = dt::ElementProduct(t);
            // The first test keeps the division below from dividing by zero, and the second keeps
            // the step at one byte or more. With n = 40 and 10 elements the step is 4.
            if (!count || count > n) return 0;
            const uint32_t step = static_cast<uint32_t>(n / count);
            for (uint64_t i = 0; i < count; ++i)
                if (uint32_t r = Walk(hook, e, memory + i * step, image + i * step, step, depth + 1)) return r;
            return 0;
        }
        return Plain(hook || (dt::Flags(t) & kDtConverted), memory, image, n);
    }

private:
    uint32_t Plain(bool hook, uint8_t* memory, const uint8_t* image, uint32_t n) {
        if (compare_) {
            if (hook && n >= 8) s_.ConvertReference(0, memory);
            return std::memcmp(memory, image, n) ? kImageDiffers : 0;
        }
        // The copy has to come first, because ConvertReference works in place on the stored form
        // just written. It handles eight bytes, so a shorter value is not passed to it.
        std::memcpy(memory, image, n);
        if (hook && n >= 8) s_.ConvertReference(0, memory);
        return 0;
    }
    CPexWatchServerR0& s_;
    bool compare_;
};

}  // namespace

// Converts an array whose elements are typed values, one dimension per call: `k` is the dimension
// at hand and `value` the start of its slice. The innermost dimension passes each element to
// ConvertTypedValue.
uint32_t CPexWatchServerR0::ConvertStructArray(uint32_t d, const uint8_t* t, const uint8_t* dims, uint32_t k,
                                               PexSymbolData* block, uint8_t* value) {
    const uint32_t n = dt::Dimensions(t);
    if (k >= n || k > kPexTypeDepthLimit) return 0;
    // The stride is the total size divided by the counts of dimensions 0 to k. For 3 by 4 elements
    // of 8 bytes the size is 96, so the stride is 32 at k = 0 and 8 at k = 1. A count of zero is
    // left out of the division, and the loop below then has nothing to do if it is the count of
    // dimension k.
    uint64_t stride = dt::Size(t);
    for (uint32_t i = 0; i <= k; ++i)
        if (uint32_t c = LoadU32(dims + i * kArrayDimSize + 4)) stride /= c;
    const uint32_t count = LoadU32(dims + k * kArrayDimSize + 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t r;
        if (k + 1 == n) {
            // Without an element type there is nothing to convert, and the array is left as it is
            // with result 0.
            const uint8_t* e = NamedType(block ? block : pSymData, t);
            if (!e) return 0;
            r = ConvertTypedValue(d, e, block, value + i * stride);
        } else {
            r = ConvertStructArray(d, t, dims, k + 1, block, value + i * stride);
        }
        if (r) return r;
    }
    return 0;
}

// The counterpart of ConvertStructArray for arrays whose elements are references themselves. No
// element type is looked up; each element goes straight to the hook.
uint32_t CPexWatchServerR0::ConvertValueArray(uint32_t d, const uint8_t* t, const uint8_t* dims, uint32_t k,
                                              uint8_t* value) {
    const uint32_t n = dt::Dimensions(t);
    if (k >= n) return 0;
    uint64_t stride = dt::Size(t);
    for (uint32_t i = 0; i <= k; ++i)
        if (uint32_t c = LoadU32(dims + i * kArrayDimSize + 4)) stride /= c;
    const uint32_t count = LoadU32(dims + k * kArrayDimSize + 4);
    for (uint32_t i = 0; i < count; ++i) {
        // The hook returns a bare error code, so it is wrapped here, while a nested call returns a
        // finished result. Elements ahead of a failing one stay converted.
        const uint32_t r = k + 1 == n ? AsResult(ConvertReference(d, value + i * stride))
                                      : ConvertValueArray(d, t, dims, k + 1, value + i * stride);
        if (r) return r;
    }
    return 0;
}

// Finds the references inside a value by its type and converts them in place. An array or a
// structure is taken apart before the type's own flag is looked at.
uint32_t CPexWatchServerR0::ConvertTypedValue(uint32_t d, const uint8_t* t, PexSymbolData* block, uint8_t* value) {
    if (!t) return 0;
    PexSymbolData* b = block ? block : pSymData;
    if (dt::Dimensions(t)) {
        ConvertStructArray(d, t, dt::Dims(t), 0, b, value);
        return 0;
    }
    if (dt::SubItems(t)) {
        const uint8_t* item = dt::FirstSubItem(t);
        for (uint16_t i = 0; i < dt::SubItems(t); ++i, item += dt::Length(item)) {
            if (dt::Flags(item) & kDtStatic) continue;
            const uint8_t* q = dt::TypeLength(item) ? NamedType(b, item) : nullptr;
            uint32_t r = 0;
            // A member flagged as converted is a reference itself, or an array of references if
            // its type has dimensions. Otherwise the member is entered only if its type carries
            // the flag, so a flag missing on a nested type leaves the references below it
            // unconverted. The test `q != t` stops a type that names itself from recursing without
            // end.
            if (dt::Flags(item) & kDtConverted)
                r = q && dt::Dimensions(q) ? ConvertValueArray(d, q, dt::Dims(q), 0, value + dt::Offs(item))
                                           : AsResult(ConvertReference(d, value + dt::Offs(item)));
            else if (q && (dt::Flags(q) & kDtConverted) && q != t)
                r = ConvertTypedValue(d, q, b, value + dt::Offs(item));
            if (r) return r;
        }
        return 0;
    }
    if (dt::Flags(t) & kDtConverted) return AsResult(ConvertReference(1, value));
    return 0;
}

// Direction 1 turns a live 8-byte reference into its stored form, of which the first four bytes
// are kept. A result of 0 also stands for a failed conversion.
uint32_t CPexWatchServerR0::PersistReference(uint64_t reference) {
    uint8_t v[8];
    std::memcpy(v, &reference, 8);
    if (ConvertReference(1, v)) return 0;
    return LoadU32(v);
}

// The way back from PersistReference, with direction 0. The hook expects eight bytes, so the upper
// four are zeroed before the stored four are put in. A failure gives 0.
uint64_t CPexWatchServerR0::ResolveReference(uint32_t stored) {
    uint8_t v[8] = {};
    StoreU32(v, stored);
    if (ConvertReference(0, v)) return 0;
    uint64_t r;
    std::memcpy(&r, v, 8);
    return r;
}

uint32_t CPexWatchServerR0::GetSymbolValuesSize(uint32_t* size, PexSymbolData* block) {
    return GetSymbolImageSize(size, block, false);
}

// Adds to *size instead of setting it, so the caller must initialise it and can sum several parts.
// Without a symbol table *size stays unchanged and the result is still 0.
uint32_t CPexWatchServerR0::GetSymbolImageSize(uint32_t* size, PexSymbolData* block, bool withEntries) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b || !size) return 0;
    // The extra 1 is the version byte. Stored symbols of 1, 2 and 8 bytes with *size = 0 give 12.
    // The 64-bit sum is capped at 0xFFFFFFFF below, so a huge table can't appear small.
    uint64_t total = uint64_t(*size) + 1;
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
        const uint8_t* s = b->pSymbolArray[j].symbol;
        if (GetSymbolExtFlags(s) & kSymExtNotStored) continue;
        // With entries, the length of the symbol's table record is counted in place of its value
        // size.
        total += withEntries ? sym::Length(s) : sym::Size(s);
    }
    *size = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
    return 0;
}

namespace {

// The values of every stored symbol behind the version byte; `describe`
// leaves byte 0 and converts always, and a writer gets one object each.
uint32_t StoreValues(CPexWatchServerR0& server, PexSymbolData* b, uint32_t* remaining, uint8_t** cursor,
                     bool convert, bool describe, PexJsonWriter* w) {
    // The caller's cursor and remaining count change only at the very end. After a failure both
    // are as they were, though part of the buffer may have been written.
    if (!remaining || !cursor || !*cursor || *remaining < 1) return kImageShort;
    uint8_t* image = *cursor;
    if (!describe) image[0] = server.SymbolVersion();
    // The two objects written here follow each other without a key, so an enclosing array is up to
    // the caller. Their keys differ in case, such as "name" and "Name", and JSON treats these as
    // different keys.
    if (w) {
        w->StartObject();
        w->Key("name");
        w->String("m_nSymbolVersion");
        w->Key("size");
        w->Uint(1);
        w->Key("offset");
        w->Uint(0);
        w->Key("Value");
        w->Int(image[0]);
        w->EndObject();
        w->StartObject();
        w->Key("Name");
        w->String("pSymData->pSymbolArray");
        w->Key("Length");
        w->Int(static_cast<int>(b->nSymbolArray));
        w->Key("elements");
        w->StartArray();
    }
    // Values lie back to back behind the version byte, without alignment, in the order of
    // pSymbolArray. Compare and restore depend on the same order and the same kSymExtNotStored
    // test.
    uint64_t at = 1;
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
        const uint8_t* s = b->pSymbolArray[j].symbol;
        const uint32_t ext = server.GetSymbolExtFlags(s);
        if (ext & kSymExtNotStored) continue;
        if (*remaining < at + sym::Size(s)) return kImageShort;
        uint32_t length = sym::Size(s);
        if (uint32_t e = server.PexReadValue(sym::Group(s), sym::Offset(s), &length, image + at)) return AsResult(e);
        if (convert) {
            // Conversion works on the copy in the image. A reference symbol is converted as a
            // whole and must be exactly 8 bytes long; other symbols are converted only if their
            // type is flagged.
            if (ext & kSymExtReference) {
                if (length != 8) return kImageDiffers;
                if (uint32_t e = server.ConvertReference(1, image + at)) return AsResult(e);
            } else if (const uint8_t* t = ::FindDataType(b, sym::TypeName(s), sym::TypeLength(s));
                       t && (dt::Flags(t) & kDtConverted)) {
                // A failed conversion fails the save: the image would hold a live reference.
                if (uint32_t r = server.ConvertTypedValue(1, t, b, image + at)) return r;
            }
        }
        if (w) {
            w->StartObject();
            w->Key("name");
            w->String(sym::Name(s), sym::NameLength(s));
            w->Key("iGroup");
            w->Uint(sym::Group(s));
            w->Key("iOffs");
            w->Uint(sym::Offset(s));
            w->Key("Size");
            w->Uint(length);
            // This offset is the position in the image, version byte included, so the first value
            // is at 1. "iOffs" above is the offset in the symbol's group.
            w->Key("Offset");
            w->Uint(static_cast<uint32_t>(at));
            w->EndObject();
        }
        at += length;
    }
    if (w) {
        w->EndArray();
        w->EndObject();
    }
    *remaining -= static_cast<uint32_t>(at);
    *cursor += at;
    return 0;
}

}  // namespace

// Without a symbol table the result is 0 and nothing is written, so the caller can't take 0 as
// proof that the cursor moved.
uint32_t CPexWatchServerR0::SaveSymbolValues(uint32_t* remaining, uint8_t** cursor, bool convert,
                                             PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    return b ? StoreValues(*this, b, remaining, cursor, convert, false, nullptr) : 0;
}

// Needs a writable buffer as large as an image, with the version already in byte 0: that byte is
// reported, and the values are read into the rest.
uint32_t CPexWatchServerR0::DescribeSymbolValues(uint32_t* remaining, uint8_t** cursor, PexJsonWriter* w,
                                                 PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    return b ? StoreValues(*this, b, remaining, cursor, true, true, w) : 0;
}

uint32_t CPexWatchServerR0::PexCompareSymbolsData(uint32_t* remaining, const uint8_t** cursor, uint32_t,
                                                  PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b) return 0;
    if (!remaining || !cursor || !*cursor) return kImageShort;
    const uint8_t* image = *cursor;
    // Counting starts at 0, so the cursor must already stand on the first value, not on the
    // version byte.
    uint64_t at = 0;
    TypedImage compare(*this, true);
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
        const PexSymbolIndexEntry& x = b->pSymbolArray[j];
        const uint8_t* s = x.symbol;
        if (GetSymbolExtFlags(s) & kSymExtNotStored) continue;
        uint32_t size = sym::Size(s);
        if (*remaining < at + size) return kImageShort;
        // A symbol without an address is passed over, but its bytes in the image are still stepped
        // over.
        if (auto* memory = static_cast<uint8_t*>(GetSymbolValueAddress(sym::Group(s), sym::Offset(s), &size))) {
            const uint32_t r = compare.Walk(false, x.dataType, memory, image + at, size, 0);
            if (static_cast<int32_t>(r) < 0) {
                // The log shows the first four bytes of both sides, or 0 for values shorter than
                // that. A difference deeper in the value can therefore log two equal numbers.
                Log(kPexLogWarning, "CPexWatchServerR0::PexCompareSymbolsData compare symbl '%s' (%x/%x) failed",
                    sym::Name(s), size >= 4 ? LoadU32(memory) : 0u, size >= 4 ? LoadU32(image + at) : 0u);
                return r;
            }
        }
        at += size;
    }
    *remaining -= static_cast<uint32_t>(at);
    *cursor += at;
    return 0;
}

uint32_t CPexWatchServerR0::RestoreSymbolValues(uint32_t* remaining, const uint8_t** cursor, void* argument,
                                                PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b || !pSymData) return 0;
    if (!remaining || !cursor || !*cursor) return kImageShort;
    // First the image must hold every value; only then anything changes.
    uint64_t need = 1;
    // This sum must use the same symbols and sizes as the restore loop below, or the check would
    // not cover what that loop reads.
    for (uint32_t j = 0; j < b->nSymbolArray; ++j)
        if (!(GetSymbolExtFlags(b->pSymbolArray[j].symbol) & kSymExtNotStored))
            need += sym::Size(b->pSymbolArray[j].symbol);
    if (*remaining < need) return kImageShort;
    const uint8_t* image = *cursor;
    m_nSymbolVersion = image[0];
    BeforeRestoreSymbolValues(remaining, cursor, argument);
    // The version forms the top byte of every handle. With version 3 the static handles run
    // 0x03000000, 0x03000001 and so on, so they differ from handles given out under another
    // version. It is read from the member after the call above, so a change made there counts.
    const uint32_t v = uint32_t(m_nSymbolVersion) << 24;
    m_nStaticHandles = 0;
    // The handle table may have fewer slots than there are symbols; symbols beyond it keep their
    // old handle and are not counted.
    for (uint32_t j = 0; j < pSymData->nSymbolArray && j < pSymData->nHandleSlots; ++j) {
        pSymData->pSymbolArray[j].handle = v + m_nStaticHandles;
        pSymData->pHandleTable[j] = &pSymData->pSymbolArray[j];
        ++m_nStaticHandles;
    }
    // Dynamic entries are numbered from 0 as well, and kPexDynamicHandleBit keeps them apart from
    // static handles with the same index.
    for (uint32_t j = 0; j < pSymData->poolCount[0]; ++j) {
        PexDynSymbolArrayEntry* e = pSymData->poolBase[0] + j;
        e->handle = v + j + kPexDynamicHandleBit;
        pSymData->poolTable[0][j] = e;
    }
    uint64_t at = 1;
    TypedImage restore(*this, false);
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
        const PexSymbolIndexEntry& x = b->pSymbolArray[j];
        const uint8_t* s = x.symbol;
        const uint32_t ext = GetSymbolExtFlags(s);
        if (ext & kSymExtNotStored) continue;
        uint32_t size = sym::Size(s);
        // GetSymbolValueAddress may change `size`, so the walk gets the smaller of that and the
        // stored size. The position still moves by the stored size, as counted in the check above.
        if (auto* memory = static_cast<uint8_t*>(GetSymbolValueAddress(sym::Group(s), sym::Offset(s), &size)))
            restore.Walk((ext & kSymExtReference) != 0, x.dataType, memory, image + at,
                         size < sym::Size(s) ? size : sym::Size(s), 0);
        at += sym::Size(s);
    }
    *remaining -= static_cast<uint32_t>(at);
    *cursor += at;
    return 0;
}

// Hashes in two steps: each table section gets its own MD5, and a record of counts, sizes and
// these digests is hashed again. Equal content gives an equal digest wherever the tables lie in
// memory.
uint32_t CPexWatchServerR0::GetSymbolDataDigest(uint8_t* digest) {
    if (!pSymData || !pSymData->pSymTables) return 0x80004005u;
    const PexSymbolTables& t = *pSymData->pSymTables;
    // Room for six 4-byte numbers, three section digests and the pool count: 24 + 48 + 4 = 76
    // bytes.
    uint8_t record[24 + 3 * PexMd5::kDigestSize + 4];
    const uint32_t head[6] = {t.nSymbols, t.m_nSymSize, t.nDataTypes, t.m_nDataTSize, t.nPersistent,
                              t.persistentBytes};
    for (int i = 0; i < 6; ++i) StoreU32(record + 4 * i, head[i]);
    uint32_t n = 24;
    // An empty section adds no digest, so the record gets shorter. With one section empty it has
    // 24 + 32 + 4 = 60 bytes, and the zero size in the head tells which one is absent.
    if (t.m_nSymSize) {
        PexMd5::Digest(t.symbols, t.m_nSymSize, record + n);
        n += PexMd5::kDigestSize;
    }
    if (t.m_nDataTSize) {
        PexMd5::Digest(t.dataTypes, t.m_nDataTSize, record + n);
        n += PexMd5::kDigestSize;
    }
    if (t.persistentBytes) {
        PexMd5::Digest(t.persistent, t.persistentBytes, record + n);
        n += PexMd5::kDigestSize;
    }
    // The dynamic pool's entry count is part of the digest, so tables that differ only in this
    // count do not match.
    StoreU32(record + n, pSymData->poolCount[0]);
    n += 4;
    uint8_t out[PexMd5::kDigestSize];
    PexMd5::Digest(record, n, out);
    // A null `digest` is allowed; the call then only reports whether there are tables to hash.
    if (digest) std::memcpy(digest, out, sizeof out);
    return 0;
}
