/*
 * Parses a JSON text straight into memory laid out by a symbol type. ReadTypedValueJson runs
 * RapidJSON over a copy of the caller's buffer and writes it back once the whole text has been
 * taken. The handler keeps a stack of frames, each a place with its type, address and size: Key
 * puts the current frame on a member of the enclosing frame's type, a scalar is stored there and
 * moves the frame on, and objects and arrays push a frame and pop it at their end. An event that
 * returns false ends the parse.
 */
#include "pex/json/json_value_reader.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <cstring>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "pex/json/iso_date.h"
#include "pex/json/json_text.h"
#include "pex/server/pex_records.h"
#include "pex/symbols/pex_type_ids.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/symbol_parser.h"
#include "pex/symbols/values/value_address.h"
#include "runtime/services/memory.h"
#include "runtime/util/base64.h"

namespace {

constexpr uint8_t kTimeGuidStem[15] = {0x95, 0x19, 0x07, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint32_t kInnerFrames = 20;
constexpr uint32_t kFrameGrowth = 3;
// Above this a REAL rounds to an infinity: FLT_MAX and half its last place.
constexpr double kRealOverflow = double(FLT_MAX) + 0x1p103;

bool Store(uint8_t* address, uint64_t room, const void* value, uint32_t width) {
    if (width > room) return false;
    std::memcpy(address, value, width);
    return true;
}

// A 64-bit integer into a 64-bit integer or a real.
template <class T>
bool StoreWide(uint32_t typeId, T value, uint8_t* address, uint64_t room) {
    switch (typeId) {
    case kPexTypeLint:
    case kPexTypeUlint: return Store(address, room, &value, 8);
    case kPexTypeReal: {
        const float f = static_cast<float>(value);
        return Store(address, room, &f, 4);
    }
    case kPexTypeLreal: {
        const double d = static_cast<double>(value);
        return Store(address, room, &d, 8);
    }
    default: return false;
    }
}

float ToReal(double d) {
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    // Tested before the cast, since converting a value such as 1e39, beyond the range of float, is
    // undefined in C++.
    if (std::fabs(d) >= kRealOverflow) return d < 0 ? -std::numeric_limits<float>::infinity()
                                                   : std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

const PexDataTypeIndexEntry* IndexOf(const JsonValueFrame& f) {
    return static_cast<const PexDataTypeIndexEntry*>(f.type);
}

// The typed-value handler: RapidJSON's reader events, each true to go on.
class CValueJsonHandler {
public:
    CValueJsonHandler(const PexSymbolData* block, const PexDataTypeIndexEntry* index, uint8_t* buffer, uint32_t size)
        : block_(block), begin_(buffer), end_(buffer + size) {
        std::memset(inner_, 0, sizeof inner_);
        // Laid out by the type; stores are bounded by the buffer.
        frames_[0] = JsonValueFrame{index, buffer, dt::Size(index->type), 0, 0};
    }
    ~CValueJsonHandler() {
        if (frames_ != inner_) MemFree(frames_);
    }
    // frames_ may point into this object's own inner_, and a plain copy would go on pointing into
    // the other object.
    CValueJsonHandler(const CValueJsonHandler&) = delete;
    CValueJsonHandler& operator=(const CValueJsonHandler&) = delete;

    // A null leaves the bytes as they are and moves on, so in an array it skips one element.
    bool Null() {
        if (!Placed()) return false;
        Advance(frames_[depth_]);
        return true;
    }
    bool Bool(bool b) { return Integer(b ? 1 : 0); }
    bool Int(int i) { return Integer(i); }
    bool Uint(unsigned u) { return Integer(u); }
    bool Int64(int64_t i) { return Integer(i); }
    // RapidJSON sends positive numbers above 4294967295 here. The 64-bit integers and the reals
    // take them; a bit field or a narrower type refuses them.
    bool Uint64(uint64_t u) {
        JsonValueFrame* f = Target();
        if (!f || f->bit || !StoreJsonUnsigned64(TypeId(*f), u, f->address, Room(*f))) return false;
        Advance(*f);
        return true;
    }
    bool Double(double d) {
        JsonValueFrame* f = Target();
        // A literal beyond the range of a double reads as an infinity.
        if (!std::isfinite(d) || !f || f->bit || !StoreJsonReal(TypeId(*f), d, f->address, Room(*f))) return false;
        Advance(*f);
        return true;
    }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* text, rapidjson::SizeType length, bool);
    bool StartObject() {
        if (!Placed()) return false;
        // The pushed frame has no address until Key fills it in; the enclosing frame keeps the
        // object's type and start for that lookup.
        return Push(JsonValueFrame{});
    }
    bool Key(const char* text, rapidjson::SizeType length, bool);
    bool EndObject(rapidjson::SizeType) { return Pop(); }
    bool StartArray();
    bool EndArray(rapidjson::SizeType) { return Pop(); }

private:
    // The current frame has an address inside the buffer and, below the
    // root, before the end of the frame that encloses it.
    bool Placed() const {
        const JsonValueFrame& f = frames_[depth_];
        if (!f.address || f.address >= end_) return false;
        if (depth_ == 0) return true;
        const JsonValueFrame& e = frames_[depth_ - 1];
        // Refuses surplus array elements: for three INTs the enclosing size is 6, and a fourth
        // value would stand at offset 6.
        return uint64_t(f.address - e.address) < e.size;
    }
    // ... and a type to store by.
    JsonValueFrame* Target() {
        JsonValueFrame& f = frames_[depth_];
        if (!Placed() || !IndexOf(f) || !IndexOf(f)->type) return nullptr;
        return &f;
    }
    static uint32_t TypeId(const JsonValueFrame& f) { return dt::DataType(IndexOf(f)->type); }
    uint64_t Room(const JsonValueFrame& f) const {
        const uint64_t left = uint64_t(end_ - f.address);
        return f.size < left ? f.size : left;
    }
    // Addresses stay inside [begin, end]: a position past the end is the end.
    uint8_t* Clamp(const uint8_t* base, uint64_t add) const {
        const uint64_t at = uint64_t(base - begin_) + add;
        const uint64_t total = uint64_t(end_ - begin_);
        return begin_ + (at < total ? at : total);
    }
    void Advance(JsonValueFrame& f) const {
        // A bit field's size counts bits and must not be added to a byte address.
        if (f.address) f.address = Clamp(f.address, f.bit ? 0 : f.size);
    }
    bool Integer(int64_t value);
    bool Push(const JsonValueFrame& next);
    bool Pop() {
        if (depth_ == 0) return false;
        frames_[depth_--] = JsonValueFrame{};
        // Moves the enclosing frame past the whole object or array, however few members or
        // elements the text gave.
        Advance(frames_[depth_]);
        return true;
    }

    const PexSymbolData* block_;
    uint8_t* begin_;
    uint8_t* end_;
    uint32_t depth_ = 0;
    uint32_t capacity_ = kInnerFrames;
    JsonValueFrame* frames_ = inner_;
    JsonValueFrame inner_[kInnerFrames];
};

bool CValueJsonHandler::Integer(int64_t value) {
    JsonValueFrame* f = Target();
    if (!f) return false;
    if (f->bit & kFrameBitAddressed) {
        const uint32_t first = f->bit & 7;
        // A field may straddle bytes: 3 bits from bit 6 on need (6 + 3 + 7) / 8 = 2 bytes, and all
        // of them must lie inside the buffer.
        const uint64_t bytes = (uint64_t(first) + f->size + 7) / 8;
        if (f->size == 0 || f->size > 64 || bytes > uint64_t(end_ - f->address)) return false;
        const uint64_t bitsOfValue = static_cast<uint64_t>(value);  // little-endian, as memory holds it
        CopyBits(f->size, f->address, &bitsOfValue, first, 0);
    } else if (!StoreJsonInteger(TypeId(*f), value, f->address, Room(*f))) {
        return false;
    }
    Advance(*f);
    return true;
}

bool CValueJsonHandler::String(const char* text, rapidjson::SizeType length, bool) {
    JsonValueFrame* f = Target();
    if (!f) return false;
    const uint8_t* type = IndexOf(*f)->type;
    // A STRING's size includes its NUL: 81 bytes take up to 80 characters. The copy of length + 1
    // bytes relies on RapidJSON ending the text with a NUL.
    if (dt::DataType(type) == kPexTypeString) {
        // A text with no room for its NUL is not stored, but taken.
        if (length < f->size && uint64_t(length) + 1 <= Room(*f)) std::memcpy(f->address, text, length + 1u);
        Advance(*f);
        return true;
    }
    if (IsIsoDateTime(text)) {
        // The type's GUID, not the text, decides the unit; Integer then stores the count and
        // advances the frame. A date for a type without a time GUID ends the parse.
        switch (TimeKindOfGuid(GetTypeGuid(type))) {
        case PexTimeKind::kSeconds: return Integer(ParseIsoDateSeconds(text));
        case PexTimeKind::kNanoseconds: return Integer(ParseIsoDateNs(text));
        case PexTimeKind::kFileTime: return Integer(static_cast<int64_t>(ParseIsoFileTime(text)));
        case PexTimeKind::kNone: return false;
        }
    }
    if (std::strlen(text) != length || !IsBase64(text, false)) return false;
    // The first call, without a buffer, yields the decoded length. Bytes are stored if it equals
    // the frame's size exactly; otherwise the value is skipped and the parse goes on.
    const uint64_t n = Base64DecodeN(text, length, nullptr, 0, false);
    if (n == f->size && n <= Room(*f) && !(f->bit & kFrameBitAddressed))
        Base64DecodeN(text, length, f->address, n, false);
    Advance(*f);
    return true;
}

// Looks the name up in the enclosing frame's type and places the current frame on that member. A
// repeated key lands on the same place, so a later scalar replaces the earlier one.
bool CValueJsonHandler::Key(const char* text, rapidjson::SizeType length, bool) {
    if (depth_ == 0) return false;
    const JsonValueFrame& e = frames_[depth_ - 1];
    if (!IndexOf(e) || !IndexOf(e)->type || !e.address || std::strlen(text) != length) return false;
    uint16_t ordinal = 0, matched = 0;
    const uint8_t* m = FindSubItemByName(block_, IndexOf(e)->type, PexText{text, length}, ordinal, matched, -1);
    // The whole key names the member; statics and properties hold no place here.
    if (!m || matched != length || (dt::Flags(m) & (kDtStatic | kDtProperty))) return false;
    const PexDataTypeIndexEntry* mi = FindDataTypeIndex(block_, dt::TypeName(m), dt::TypeLength(m));
    if (!mi) return false;
    JsonValueFrame& f = frames_[depth_];
    f = JsonValueFrame{mi, nullptr, dt::Size(m), 0, 0};
    if (dt::Flags(m) & kDtBitSized) {
        // Offs counts bits here: 13 gives byte 1, bit 5. The flag marks the frame as a bit field
        // even at bit 0.
        f.address = Clamp(e.address, dt::Offs(m) / 8);
        f.bit = static_cast<uint16_t>(kFrameBitAddressed | dt::Offs(m) % 8);
    } else {
        f.address = Clamp(e.address, dt::Offs(m));
    }
    return true;
}

bool CValueJsonHandler::StartArray() {
    const JsonValueFrame* t = Target();
    if (!t || t->bit) return false;
    const JsonValueFrame target = *t;
    const uint8_t* type = IndexOf(target)->type;
    const uint32_t d = target.dimension & 0x7FFF;
    const uint32_t dims = dt::Dimensions(type);
    if (d >= dims) return false;
    const uint32_t count = dt::DimCount(type, d);
    if (count == 0) return false;
    // Each level divides the size by its dimension's count. ARRAY[0..1,0..2] OF INT has 12 bytes:
    // the outer level gives 12 / 2 = 6 for a row, the inner one 6 / 3 = 2. There the type becomes
    // the element's, and the dimension restarts at 0 for elements that are arrays themselves.
    JsonValueFrame next{target.type, target.address, target.size / count, static_cast<uint16_t>(d + 1), 0};
    if (dims - d == 1) {
        next.type = FindDataTypeIndex(block_, dt::TypeName(type), dt::TypeLength(type));
        next.dimension = 0;
        if (!next.type) return false;
    }
    return Push(next);
}

bool CValueJsonHandler::Push(const JsonValueFrame& next) {
    if (depth_ + 1 > kJsonReaderMaxDepth) return false;
    if (depth_ + 1 >= capacity_) {
        // The stack grows threefold, first from 20 to 60 frames. Pointers and references to frames
        // are stale afterwards, and inner_ is part of the object, so it must not be freed.
        const uint32_t grown = capacity_ * kFrameGrowth;
        auto* frames = static_cast<JsonValueFrame*>(MemAlloc(sizeof(JsonValueFrame) * grown));
        if (!frames) return false;
        std::memset(frames, 0, sizeof(JsonValueFrame) * grown);
        std::memcpy(frames, frames_, sizeof(JsonValueFrame) * capacity_);
        if (frames_ != inner_) MemFree(frames_);
        frames_ = frames;
        capacity_ = grown;
    }
    frames_[++depth_] = next;
    return true;
}

}  // namespace

PexTimeKind TimeKindOfGuid(const uint8_t* guid) {
    // The time types share the first 15 bytes and the last one tells them apart; null or another
    // stem is kNone.
    if (!guid || std::memcmp(guid, kTimeGuidStem, sizeof kTimeGuidStem) != 0) return PexTimeKind::kNone;
    switch (guid[15]) {
    case 0x4C:
    case 0x4D: return PexTimeKind::kSeconds;
    case 0x47: return PexTimeKind::kNanoseconds;
    case 0x46: return PexTimeKind::kFileTime;
    default: return PexTimeKind::kNone;
    }
}

// Copies the low bytes of the little-endian value without a range check: 70000 into an INT leaves
// 70000 - 65536 = 4464, and -1 into a UINT leaves 65535.
bool StoreJsonInteger(uint32_t typeId, int64_t value, uint8_t* address, uint64_t room) {
    switch (typeId) {
    case kPexTypeInt:
    case kPexTypeUint: return Store(address, room, &value, 2);
    case kPexTypeDint:
    case kPexTypeUdint: return Store(address, room, &value, 4);
    case kPexTypeSint:
    case kPexTypeUsint:
    case kPexTypeBool: return Store(address, room, &value, 1);
    default: return StoreWide(typeId, value, address, room);
    }
}

bool StoreJsonUnsigned64(uint32_t typeId, uint64_t value, uint8_t* address, uint64_t room) {
    return StoreWide(typeId, value, address, room);
}

bool StoreJsonReal(uint32_t typeId, double value, uint8_t* address, uint64_t room) {
    if (typeId == kPexTypeLreal) return Store(address, room, &value, 8);
    // Integer types refuse a real, so 1.5 for a DINT ends the parse.
    if (typeId != kPexTypeReal) return false;
    const float f = ToReal(value);
    return Store(address, room, &f, 4);
}

uint32_t ReadTypedValueJson(const PexSymbolData* block, const PexDataTypeIndexEntry* index, const char* text,
                            uint32_t length, void* buffer, uint32_t size) {
    if (!block || !index || !index->type || !text || (size && !buffer)) return kPexErrGeneral;
    uint8_t local[256];
    uint8_t* copy = local;
    if (size > sizeof local) {
        copy = static_cast<uint8_t*>(MemAlloc(size));
        if (!copy) return kPexErrNoMemory;
    }
    // Starting from the caller's bytes preserves what the text does not set, and a failed parse
    // leaves the caller's buffer unchanged.
    if (size) std::memcpy(copy, buffer, size);
    bool ok;
    {
        CValueJsonHandler handler(block, index, copy, size);
        PexJsonAllocator allocator;
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, PexJsonAllocator> reader(&allocator);
        rapidjson::MemoryStream stream(text, length);
        // The iterative parse keeps its state in the allocator's memory rather than on the call
        // stack, and Push bounds the nesting. RapidJSON also fails on text left behind the value.
        // The stream ends at length, so the text needs no NUL.
        ok = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
    }
    if (ok && size) std::memcpy(buffer, copy, size);
    if (copy != local) MemFree(copy);
    return ok ? 0 : kPexErrGeneral;
}
