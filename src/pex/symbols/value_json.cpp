/*
 * Turns typed memory into JSON events, and attributes of types into a JSON object. The value walk
 * goes by the type description: it opens arrays and structures, follows references, calls property
 * getters and hands each leaf to an IJsonValueHandler. The attribute walk reads only the type
 * table and keys member matches by their path. In both walks false means that the walk must stop,
 * while a value that can't be reached is written as null and the walk goes on. The text variants
 * run the same walks into a JsonValueWriter and copy the result out.
 */
#include "pex/symbols/value_json.h"

#include <cstdio>
#include <cstring>

#include "pex/json/json_value_reader.h"
#include "pex/json/json_value_writer.h"
#include "pex/server/pex_records.h"
#include "pex/symbols/pex_type_ids.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/variant_record.h"
#include "pex/symbols/values/method_call.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"
#include "runtime/util/base64.h"

namespace {

// The size of the stack buffers in Text and Base64; longer text goes to the heap.
constexpr uint32_t kStackBase64 = 33;
constexpr uint32_t kPathRoom = 255;
constexpr uint32_t kBoundsRoom = 23;

bool Ok(HRESULT r) { return r == 0; }

// `text` needs no NUL, since its length is tested before the bytes are compared.
bool HasPrefix(const char* text, uint32_t length, const char* prefix) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(prefix));
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

// The target's name of "POINTER TO X" or "REFERENCE TO X" without a type name.
const char* PointeeName(const uint8_t* t) {
    const char* name = dt::Name(t);
    const uint32_t n = dt::NameLength(t);
    // The prefixes have 11 and 13 characters, so "POINTER TO INT" gives "INT". For another name
    // the result points at its end, which makes PointeeLength 0 and lets the lookup fail.
    if (HasPrefix(name, n, "POINTER TO ")) return name + 11;
    if (HasPrefix(name, n, "REFERENCE TO ")) return name + 13;
    return name + n;
}
uint32_t PointeeLength(const uint8_t* t) {
    return static_cast<uint32_t>(dt::Name(t) + dt::NameLength(t) - PointeeName(t));
}

// A type that holds the address of its value.
bool IsIndirect(const uint8_t* t) {
    // The name counts as well as the flag, so a pointer type without kDtReference is followed too.
    return (dt::Flags(t) & kDtReference) || HasPrefix(dt::Name(t), dt::NameLength(t), "POINTER TO ") ||
           HasPrefix(dt::Name(t), dt::NameLength(t), "REFERENCE TO ");
}

class Walker {
public:
    Walker(CPexWatchServerR0& s, const PexSymbolData* b, IJsonValueHandler& h) : server_(s), block_(b), h_(h) {}

    // Picks the way to write a value; the order of the tests matters. `dim` is the number of array
    // dimensions already opened, and `typeId` counts only for elementary values. `size` is the
    // number of bytes at `at` that belong to the value, and each level narrows it.
    bool Value(const uint8_t* t, uint32_t typeId, const uint8_t* at, uint32_t size, uint32_t dim, uint32_t depth) {
        if (!at) return Ok(h_.Null());
        // Too deep a nesting fails the whole walk; this also ends types that contain each other.
        if (depth > kPexTypeDepthLimit) return false;
        // Without a description the type id alone decides, so no date can be recognised.
        if (!t) return Elementary(nullptr, typeId, at, size);
        if (dim < dt::Dimensions(t)) return Array(t, at, size, dim, depth);
        // A type with members is written as an object even if its name or flag would make it
        // indirect.
        if (dt::SubItems(t)) return Object(t, at, size, depth);
        if (IsIndirect(t)) return Follow(t, at, size, depth);
        if (dt::NameLength(t) == 11 && std::memcmp(dt::Name(t), "VARIANTTYPE", 11) == 0) return Variant(at, size, depth);
        const uint8_t* named = Find(dt::TypeName(t), dt::TypeLength(t));
        // An alias is resolved one step per call, at the same address and size. A type that names
        // itself is taken as elementary.
        if (named && named != t) return Value(named, dt::DataType(named), at, size, 0, depth + 1);
        return Elementary(t, dt::DataType(t), at, size);
    }

private:
    const uint8_t* Find(const char* name, uint32_t length) {
        return length ? FindDataType(block_, name, length) : nullptr;
    }

    bool Array(const uint8_t* t, const uint8_t* at, uint32_t size, uint32_t dim, uint32_t depth) {
        if (!Ok(h_.StartArray())) return false;
        const uint32_t count = dt::DimCount(t, dim);
        // An any-size dimension has no element size: an empty array.
        if (count) {
            // Each dimension divides the size it was given. Twelve bytes as 2 by 3 elements give 6
            // per row, then 2 per element.
            const uint32_t element = size / count;
            const bool last = dim + 1 == dt::Dimensions(t);
            // Only the last dimension changes to the element type. Before that the same type is
            // passed on with the next `dim`, which nests the JSON arrays.
            const uint8_t* et = last ? Find(dt::TypeName(t), dt::TypeLength(t)) : t;
            if (last && !et) return false;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* e = at + uint64_t(i) * element;
                if (!(last ? Value(et, dt::DataType(et), e, element, 0, depth + 1)
                           : Value(t, dt::DataType(t), e, element, dim + 1, depth + 1)))
                    return false;
            }
        }
        return Ok(h_.EndArray());
    }

    bool Object(const uint8_t* t, const uint8_t* at, uint32_t size, uint32_t depth) {
        if (!Ok(h_.StartObject())) return false;
        const uint8_t* s = dt::FirstSubItem(t);
        char key[kPathRoom + 1];
        for (uint32_t i = 0; i < dt::SubItems(t); ++i, s += dt::Length(s)) {
            const uint32_t flags = dt::Flags(s);
            if (flags & kDtStatic) continue;  // no place in the value
            // A longer name is cut to 255 bytes, which leaves room for the NUL that Key needs.
            const uint32_t n = dt::NameLength(s) < kPathRoom ? dt::NameLength(s) : kPathRoom;
            std::memcpy(key, dt::Name(s), n);
            key[n] = 0;
            if (!Ok(h_.Key(key))) return false;
            // Properties and bit members are handled before the range check below, because their
            // offset and size mean something else: a property's size is that of its result, and a
            // bit member counts in bits.
            if (flags & kDtProperty) {
                if (!Property(t, s, at, size, depth)) return false;
                continue;
            }
            if (flags & kDtBitSized) {
                if (!Bits(s, at, size)) return false;
                continue;
            }
            // The member must lie inside the bytes handed to this object. The 64-bit sum keeps a
            // large offset from wrapping round.
            if (uint64_t(dt::Offs(s)) + dt::Size(s) > size) return false;
            const uint8_t* member = at + dt::Offs(s);
            // The flag makes the member the address of a value of the named type, so the target is
            // written under the member's key. An unknown target type fails the walk.
            if (flags & kDtReference) {
                const uint8_t* target = Find(dt::TypeName(s), dt::TypeLength(s));
                if (!target) return false;
                if (!Pointee(target, member, depth)) return false;
                continue;
            }
            // The member's own entry serves as its type description, so dimensions or an alias
            // given there are seen by Value.
            if (!Value(s, dt::DataType(s), member, dt::Size(s), 0, depth + 1)) return false;
        }
        return Ok(h_.EndObject());
    }

    // {"$type": its type's name, "$value": the value or an array of count
    // values}; data held outside the record only where the server accepts it.
    bool Variant(const uint8_t* at, uint32_t size, uint32_t depth) {
        if (size < sizeof(PexVariantRecord)) return Ok(h_.Null());
        PexVariantRecord r;
        // The record is copied because `at` need not be aligned. For inline data `data` points
        // into `r`, so `r` must live until the last element is written.
        std::memcpy(&r, at, sizeof r);
        const uint8_t* data = VariantData(r);  // inline: the copy's own bytes
        // External data must pass the server's range check for its full size; inline data must fit
        // the record's own data field. Otherwise null is written before any object is opened.
        if (r.flags & kVariantExternal ? !server_.IsValueRangeValid(data, r.size) : r.size > sizeof r.data)
            return Ok(h_.Null());
        const uint32_t count = r.count;
        // A count of 0 means a single value that takes the whole size, which also avoids a
        // division by zero.
        const uint32_t element = count ? r.size / count : r.size;
        if (!Ok(h_.StartObject())) return false;
        char name[32];
        if (r.typeCode == kVariantStringCode) {
            // The type name leaves out the terminating NUL: an element of 81 bytes is named
            // "STRING(80)". A type code that is not a string and a GUID that is not in the table
            // give an empty object.
            std::snprintf(name, sizeof name, "STRING(%d)", static_cast<int>(element ? element - 1 : 0));
            if (!Ok(h_.KeyString("$type", name)) || !Ok(h_.Key("$value"))) return false;
            if (!Each(count, [&](uint32_t i) { return Text(data + uint64_t(i) * element, element); })) return false;
        } else if (const uint8_t* t = FindDataTypeByGuid(block_, r.guid)) {
            char type[kPathRoom + 1];
            const uint32_t n = dt::NameLength(t) < kPathRoom ? dt::NameLength(t) : kPathRoom;
            std::memcpy(type, dt::Name(t), n);
            type[n] = 0;
            if (!Ok(h_.KeyString("$type", type)) || !Ok(h_.Key("$value"))) return false;
            if (!Each(count, [&](uint32_t i) {
                    return Value(t, dt::DataType(t), data + uint64_t(i) * element, element, 0, depth + 1);
                }))
                return false;
        }
        return Ok(h_.EndObject());
    }
    // One value, or an array of `count` when count is not 0.
    template <class Write>
    bool Each(uint32_t count, Write write) {
        // The single value uses index 0, so the callback computes the same address as for the
        // first array element.
        if (!count) return write(0);
        if (!Ok(h_.StartArray())) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!write(i)) return false;
        return Ok(h_.EndArray());
    }

    // A property's value through its getter ("__get" and its name); one that
    // cannot be called (no getter, no object, no invoker) is null.
    bool Property(const uint8_t* owner, const uint8_t* p, const uint8_t* at, uint32_t size, uint32_t depth) {
        // Room for the 5 characters of "__get", up to 255 of the name and the NUL. The initialiser
        // zeroes the rest, so the name is terminated without another write.
        char name[kPathRoom + 6] = "__get";
        const uint32_t n = dt::NameLength(p) < kPathRoom ? dt::NameLength(p) : kPathRoom;
        std::memcpy(name + 5, dt::Name(p), n);
        const uint8_t* getter = (dt::Flags(owner) & kDtMethods) && n ? FindMethod(block_, owner, name, 5 + n) : nullptr;
        // With kDtPropertiesBehind an 8-byte address is stored at the offset, so these bytes must
        // be inside the value. Otherwise only the offset itself is checked.
        if (!getter || uint64_t(dt::Offs(p)) + ((dt::Flags(p) & kDtPropertiesBehind) ? 8 : 0) > size)
            return Ok(h_.Null());
        void* object = const_cast<uint8_t*>(at) + dt::Offs(p);
        // The object is either a place inside the value or, with the flag, what the stored address
        // points to. A null address is caught before the call below and gives null.
        if (dt::Flags(p) & kDtPropertiesBehind) std::memcpy(&object, at + dt::Offs(p), sizeof object);
        const uint32_t resultSize = dt::Size(p);
        uint8_t local[8] = {};
        // Results of up to 8 bytes stay on the stack. Either buffer is zeroed, so bytes that a
        // getter leaves unset read as 0.
        uint8_t* result = resultSize <= sizeof local ? local : static_cast<uint8_t*>(MemAlloc(resultSize));
        if (!result) return Ok(h_.Null());
        if (result != local) std::memset(result, 0, resultSize);
        uint32_t length = resultSize;
        const bool outside = (method::Flags(getter) & kMethodOutsideAccess) != 0;
        // The call is bracketed by Begin and EndValueAccess unless the method is flagged for
        // outside access. Nothing may return between the two, or the access would stay open.
        if (!outside) server_.BeginValueAccess();
        const uint32_t r = object ? server_.CallMethodByEntry(getter, object, 0, nullptr, &length, result,
                                                              server_.GetCallContext(), true, false)
                                  : kPexErrAccessRefused;
        if (!outside) server_.EndValueAccess();
        // The result is walked before it is freed, because the handler gets its data straight from
        // this buffer. It is a value like any other and can contain arrays or references.
        const bool ok = r ? Ok(h_.Null()) : Value(p, dt::DataType(p), result, resultSize, 0, depth + 1);
        if (result != local) MemFree(result);
        return ok;
    }

    bool Bits(const uint8_t* s, const uint8_t* at, uint32_t size) {
        const uint32_t offs = dt::Offs(s), bits = dt::Size(s);
        // Zero bits or more than 32 do not fit `v` and fail the walk. The rest is a bounds test in
        // whole bytes: offset 11 with 3 bits needs (11 + 3 + 7) / 8 = 2 bytes.
        if (bits > 32 || bits == 0 || (uint64_t(offs) + bits + 7) / 8 > size) return false;
        if (bits == 1) return Ok(h_.Bool((at[offs / 8] >> (offs % 8)) & 1));
        uint32_t v = 0;
        // The source is split into a byte and a bit within it: offset 11 starts at byte 1, bit 3.
        // The bits land at bit 0 of `v`.
        CopyBits(bits, &v, at + offs / 8, 0, offs % 8);
        return Ok(h_.Uint(v));
    }

    // The value an 8-byte address at `at` points to, of the type named by
    // the pointer type's type name.
    bool Follow(const uint8_t* pointerType, const uint8_t* at, uint32_t size, uint32_t depth) {
        // The type name takes precedence; only if it is empty is the target's name cut out of the
        // pointer type's own name.
        const uint8_t* target = Find(dt::TypeName(pointerType), dt::TypeLength(pointerType));
        if (!dt::TypeLength(pointerType)) target = Find(PointeeName(pointerType), PointeeLength(pointerType));
        if (!target) return false;
        if (size < 8) return false;
        return Pointee(target, at, depth);
    }
    // Reads the address with memcpy, as it need not be aligned. The server must accept the
    // target's full size at that address before any of it is read; a refused or null address is
    // written as null and does not fail the walk.
    bool Pointee(const uint8_t* target, const uint8_t* at, uint32_t depth) {
        const uint8_t* p;
        std::memcpy(&p, at, sizeof p);
        const uint32_t size = dt::Size(target);
        if (!p || ++pointers_ > kPexValuePointerDepth || !server_.IsValueRangeValid(p, size))
            return Ok(h_.Null());
        const bool ok = Value(target, dt::DataType(target), p, size, 0, depth + 1);
        --pointers_;
        return ok;
    }

    template <class T>
    static T Read(const uint8_t* at) {
        // memcpy avoids an unaligned read, since members can lie at any byte offset.
        T v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }

    // Writes a single value by its type id. A value with fewer bytes than its type needs becomes
    // null, so nothing behind it is read.
    bool Elementary(const uint8_t* t, uint32_t typeId, const uint8_t* at, uint32_t size) {
        auto fits = [&](uint32_t width) { return width <= size; };
        // Dates share their type id with plain integers, so the type's GUID decides. The same four
        // bytes of a UDINT are written as a date for kSeconds and as a number otherwise.
        const PexTimeKind time = t ? TimeKindOfGuid(GetTypeGuid(t)) : PexTimeKind::kNone;
        switch (typeId) {
        case 0: return Ok(h_.Null());
        case kPexTypeSint: return fits(1) ? Ok(h_.Int(Read<int8_t>(at))) : Ok(h_.Null());
        case kPexTypeInt: return fits(2) ? Ok(h_.Int(Read<int16_t>(at))) : Ok(h_.Null());
        case kPexTypeDint: return fits(4) ? Ok(h_.Int(Read<int32_t>(at))) : Ok(h_.Null());
        case kPexTypeUsint: return fits(1) ? Ok(h_.Uint(Read<uint8_t>(at))) : Ok(h_.Null());
        case kPexTypeUint: return fits(2) ? Ok(h_.Uint(Read<uint16_t>(at))) : Ok(h_.Null());
        case kPexTypeUdint:
            if (!fits(4)) return Ok(h_.Null());
            if (time == PexTimeKind::kSeconds) return Ok(h_.DateSeconds(Read<uint32_t>(at)));
            return Ok(h_.Uint(Read<uint32_t>(at)));
        case kPexTypeLint:
            if (!fits(8)) return Ok(h_.Null());
            if (time == PexTimeKind::kNanoseconds) return Ok(h_.DateNs(Read<int64_t>(at)));
            if (time == PexTimeKind::kFileTime) return Ok(h_.FileTime(Read<uint64_t>(at)));
            return Ok(h_.Int64(Read<int64_t>(at)));
        case kPexTypeUlint: return fits(8) ? Ok(h_.Uint64(Read<uint64_t>(at))) : Ok(h_.Null());
        case kPexTypeReal: return fits(4) ? Ok(h_.Float(Read<float>(at))) : Ok(h_.Null());
        case kPexTypeLreal: return fits(8) ? Ok(h_.Double(Read<double>(at))) : Ok(h_.Null());
        case kPexTypeBool: return fits(1) ? Ok(h_.Bool(at[0] != 0)) : Ok(h_.Null());
        case kPexTypeString: return Text(at, size);
        // An id without its own case is written as Base64, so its bytes still reach the output.
        default: return Base64(at, size);
        }
    }

    // Up to the NUL or the size, whichever comes first.
    bool Text(const uint8_t* at, uint32_t size) {
        // The search stops at `size`, because a full string need not have a NUL. The copy below
        // adds one for the handler.
        const void* nul = std::memchr(at, 0, size);
        const uint32_t n = nul ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - at) : size;
        char local[kStackBase64];
        // Up to 32 characters fit the stack buffer with their NUL. If the heap has no room, null
        // is written and the walk goes on.
        char* text = n < sizeof local ? local : static_cast<char*>(MemAlloc(uint64_t(n) + 1));
        if (!text) return Ok(h_.Null());
        std::memcpy(text, at, n);
        text[n] = 0;
        const bool ok = Ok(h_.String(text));
        if (text != local) MemFree(text);
        return ok;
    }

    bool Base64(const uint8_t* at, uint32_t size) {
        const uint64_t chars = Base64EncodedSize(size, false);
        if (size == 0) return Ok(h_.Null());
        char local[kStackBase64];
        // An encoded length of 31 stays on the stack, while 32 goes to the heap with a capacity of
        // 34.
        const bool onStack = chars + 1 <= 32;
        const uint64_t capacity = onStack ? kStackBase64 : chars + 2;
        char* text = onStack ? local : static_cast<char*>(MemAlloc(capacity));
        if (!text) return Ok(h_.Null());
        const uint64_t n = Base64Encode(at, size, text, capacity, false, false);
        const bool ok = n ? Ok(h_.String(text)) : Ok(h_.Null());
        if (text != local) MemFree(text);
        return ok;
    }

    CPexWatchServerR0& server_;
    const PexSymbolData* block_;
    IJsonValueHandler& h_;
    uint32_t pointers_ = 0;
};

// The attribute query's walk: one shared path, the outer object opened at
// the first match.
class AttributeWalk {
public:
    // The filter is kept as a pointer, so its text must outlive the walk.
    AttributeWalk(const PexSymbolData* b, IJsonValueHandler& h, const char* filter) : block_(b), h_(h), filter_(filter) {
        path_[0] = 0;
    }

    bool Started() const { return started_; }
    char* Path() { return path_; }
    uint32_t& PathLength() { return length_; }

    // The filter's names in order; each matching attribute of `block` (a
    // u16 count and entries) written, all of them or only the first.
    bool Pairs(const uint8_t* block, bool firstOnly, bool member) {
        // For a type the pairs go straight into the outer object. For a member they go into an
        // object of their own under its path, as in {"unit":"mm","a.b":{"min":"0"}}.
        if (!block) return true;
        bool opened = false;
        // The filter's order decides the output order: "unit|min" writes unit before min, however
        // the entries are stored. An empty piece matches only an empty name.
        for (const char* piece = filter_;;) {
            const char* bar = std::strchr(piece, '|');
            const size_t n = bar ? size_t(bar - piece) : std::strlen(piece);
            for (uint32_t i = 0; const uint8_t* a = AttributeAt(block, i); ++i) {
                if (AttributeNameLength(a) != n || std::memcmp(AttributeName(a), piece, n) != 0) continue;
                if (!Start()) return false;
                // The member's object is opened at its first match, so members without a match
                // leave no empty object behind.
                if (member && !opened) {
                    if (!Ok(h_.Key(path_)) || !Ok(h_.StartObject())) return false;
                    opened = true;
                }
                if (!Ok(h_.KeyString(AttributeName(a), AttributeValue(a)))) return false;
                // This leaves only the search for the current name; the filter's next name is
                // still looked up.
                if (firstOnly) break;
            }
            if (!bar) break;
            piece = bar + 1;
        }
        return !opened || Ok(h_.EndObject());
    }

    // Writes the member's attributes while the path still ends at the member, then goes into its
    // type. For array elements `member` is null, so attributes are not written again for each
    // dimension.
    bool Descend(const uint8_t* t, const uint8_t* member, uint32_t dim, uint32_t depth) {
        if (depth > kPexTypeDepthLimit) return false;
        if (member && (dt::Flags(member) & kDtAttributes) && !Pairs(dt::Attributes(member), true, true)) return false;
        // An elementary type has no dimensions and no members, so Members returns true at once and
        // ends the branch.
        if (dim == dt::Dimensions(t)) return Members(t, depth);
        return Bounds(t, dim, depth);
    }

    bool Members(const uint8_t* t, uint32_t depth) {
        const uint8_t* s = dt::FirstSubItem(t);
        for (uint32_t i = 0; i < dt::SubItems(t); ++i, s += dt::Length(s)) {
            const uint8_t* st = FindDataType(block_, dt::TypeName(s), dt::TypeLength(s));
            if (!st) return false;
            const uint32_t before = length_;
            // The dot is needed only behind an earlier part. The room is checked for dot and name
            // together before anything is written, so a path that is too long fails and is not
            // cut.
            const uint32_t add = (length_ ? 1 : 0) + dt::NameLength(s);
            if (uint64_t(length_) + add > kPathRoom) return false;
            if (length_) path_[length_++] = '.';
            std::memcpy(path_ + length_, dt::Name(s), dt::NameLength(s));
            length_ += dt::NameLength(s);
            path_[length_] = 0;
            const bool ok = Descend(st, s, 0, depth + 1);
            // The path is shared by all levels, so it is cut back to its old length before the
            // next member is appended.
            length_ = before;
            path_[length_] = 0;
            if (!ok) return false;
        }
        return true;
    }

    bool AppendBounds(const uint8_t* t, uint32_t dim) {
        if (length_ + kBoundsRoom > kPathRoom) return false;
        // The bounds are computed in 64 bits: lower 1 and count 10 give "[1..10". Later dimensions
        // start with a comma, as in "[0..2,1..4]"; the closing bracket is left to the caller.
        const int64_t lower = dt::DimLower(t, dim);
        const int64_t upper = lower + int64_t(dt::DimCount(t, dim)) - 1;
        length_ += static_cast<uint32_t>(std::snprintf(path_ + length_, kPathRoom + 1 - length_, "%c%lld..%lld",
                                                       dim ? ',' : '[', static_cast<long long>(lower),
                                                       static_cast<long long>(upper)));
        return true;
    }

    // Adds one dimension to the path and goes on with the next, or with the element type after the
    // last. An array is visited once as a whole, under a path with its bounds, not once per
    // element.
    bool Bounds(const uint8_t* t, uint32_t dim, uint32_t depth) {
        const uint32_t before = length_;
        if (!AppendBounds(t, dim)) return false;
        bool ok;
        if (dim + 1 == dt::Dimensions(t)) {
            const uint8_t* et = FindDataType(block_, dt::TypeName(t), dt::TypeLength(t));
            if (!et) return false;
            path_[length_++] = ']';
            path_[length_] = 0;
            ok = Descend(et, nullptr, 0, depth + 1);
        } else {
            ok = Descend(t, nullptr, dim + 1, depth + 1);
        }
        length_ = before;
        path_[length_] = 0;
        return ok;
    }

private:
    bool Start() {
        // Several matches share one outer object, so only the first call opens it.
        if (started_) return true;
        started_ = true;
        return Ok(h_.StartObject());
    }

    const PexSymbolData* block_;
    IJsonValueHandler& h_;
    const char* filter_;
    bool started_ = false;
    char path_[kPathRoom + 1];
    uint32_t length_ = 0;
};

// The handler's text into the caller's buffer under the length protocol.
uint32_t CopyText(JsonValueWriter& w, uint32_t* length, char* buffer) {
    // The length counts the NUL: a text of 10 characters needs 11. Without a buffer only the
    // length is returned. A buffer that is too small gives an error and leaves *length unchanged,
    // so the needed size has to be asked for with a null buffer.
    const uint64_t need = uint64_t(w.TextLength()) + 1;
    if (need > UINT32_MAX) return kPexErrBadSize;
    if (buffer) {
        if (need > *length) return kPexErrBadSize;
        std::memcpy(buffer, w.Text(), need);
    }
    *length = static_cast<uint32_t>(need);
    return 0;
}

}  // namespace

// Unlike the methods below, this accepts a null `type` and then goes by `typeId`. On false no null
// is written here; what the handler gets then is up to the caller.
bool WalkValueJson(CPexWatchServerR0& server, const PexSymbolData* block, IJsonValueHandler& handler,
                   const uint8_t* type, uint32_t typeId, const uint8_t* address, uint32_t size) {
    return Walker(server, block, handler).Value(type, typeId, address, size, 0, 0);
}

uint32_t CPexWatchServerR0::WriteValueJson(IJsonValueHandler* handler, const char* typeName, uint32_t size,
                                           const void* value) {
    if (!handler) return kPexErrOutOfRange;
    const uint8_t* t = typeName ? FindDataType(typeName, static_cast<uint32_t>(std::strlen(typeName)), nullptr)
                                : nullptr;
    // The size must match the type exactly, which keeps the walk from starting on a value of
    // another layout. An unknown type and a wrong size give different errors, both with null for
    // the handler.
    const uint32_t r = !t ? kPexErrNotInTable : (dt::Size(t) != size ? kPexErrBadLength : 0);
    if (r) {
        handler->Null();
        return r;
    }
    // A null `value` is no error: the walk writes null and succeeds.
    if (WalkValueJson(*this, pSymData, *handler, t, dt::DataType(t), static_cast<const uint8_t*>(value), size))
        return 0;
    handler->Null();
    return kPexErrBadData;
}

// The value is walked on every call, also when only the length is asked for. Property getters
// therefore run each time, and the text may have grown between the two calls.
uint32_t CPexWatchServerR0::GetValueJsonText(const char* typeName, uint32_t size, const void* value,
                                             uint32_t* length, char* buffer) {
    if (!length) return kPexErrBadSize;
    JsonValueWriter writer;
    if (const uint32_t r = WriteValueJson(&writer, typeName, size, value)) return r;
    return CopyText(writer, length, buffer);
}

uint32_t CPexWatchServerR0::WriteAttributesJson(IJsonValueHandler* handler, const char* typeName,
                                                const char* filter) {
    if (!handler) return kPexErrOutOfRange;
    if (!filter) return kPexErrBadData;
    const uint8_t* t = typeName ? FindDataType(typeName, static_cast<uint32_t>(std::strlen(typeName)), nullptr)
                                : nullptr;
    if (!t) {
        handler->Null();
        return kPexErrNotInTable;
    }
    AttributeWalk walk(pSymData, *handler, filter);
    // The type's own attributes come first and without a path, with all matches per filter name.
    // Members get only the first match for each name.
    if ((dt::Flags(t) & kDtAttributes) && !walk.Pairs(dt::Attributes(t), false, false)) {
        handler->Null();
        return kPexErrBadData;
    }
    bool ok = true;
    // An array type has no member name to start from, so its path begins with the bounds, as in
    // "[0..9].x".
    if (dt::Dimensions(t)) {
        if (!walk.AppendBounds(t, 0)) return kPexErrBadData;
        if (dt::Dimensions(t) == 1) {
            const uint8_t* et = FindDataType(dt::TypeName(t), dt::TypeLength(t), nullptr);
            if (!et) return kPexErrNotInTable;
            walk.Path()[walk.PathLength()++] = ']';
            walk.Path()[walk.PathLength()] = 0;
            if (!walk.Descend(et, nullptr, 0, 1)) return kPexErrBadData;
        } else {
            // The first dimension is already in the path, so the walk goes on at dimension 1.
            ok = walk.Descend(t, nullptr, 1, 1);
        }
    } else if (dt::SubItems(t)) {
        ok = walk.Members(t, 0);
    }
    if (!ok) {
        handler->Null();
        return kPexErrBadData;
    }
    // The outer object is opened only by a match, so it is closed only then. No match at all is a
    // success and gives null, not an empty object.
    if (walk.Started()) handler->EndObject();
    else handler->Null();
    return 0;
}

// Uses the same length protocol as GetValueJsonText, and *length is left alone if the walk fails.
uint32_t CPexWatchServerR0::GetAttributesJsonText(const char* typeName, const char* filter, uint32_t* length,
                                                  char* buffer) {
    if (!length) return kPexErrBadSize;
    JsonValueWriter writer;
    if (const uint32_t r = WriteAttributesJson(&writer, typeName, filter)) return r;
    return CopyText(writer, length, buffer);
}
