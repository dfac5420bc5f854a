#include "pex/symbols/type_json.h"

#include <cstring>

#include "pex/symbols/pex_type_ids.h"
#include "pex/symbols/symbol_layout.h"

namespace {

void Key(PexJsonWriter& w, const char* key) { w.Key(key, static_cast<rapidjson::SizeType>(std::strlen(key))); }
void Text(PexJsonWriter& w, const char* text) { w.String(text, static_cast<rapidjson::SizeType>(std::strlen(text))); }
void KeyText(PexJsonWriter& w, const char* key, const char* text) {
    Key(w, key);
    Text(w, text);
}

// One enumeration value, read as wide as the type id says; a value narrower
// than that width is read as far as it goes, the rest taken as zero.
void EnumValue(PexJsonWriter& w, uint32_t dataType, const uint8_t* value, uint32_t size) {
    uint8_t v[8] = {};
    std::memcpy(v, value, size < sizeof v ? size : sizeof v);
    int64_t i64;
    uint64_t u64;
    std::memcpy(&i64, v, sizeof i64);
    std::memcpy(&u64, v, sizeof u64);
    switch (dataType) {
    case kPexTypeSint: w.Int(static_cast<int8_t>(v[0])); break;
    case kPexTypeInt: w.Int(static_cast<int16_t>(LoadU16(v))); break;
    case kPexTypeDint: w.Int(static_cast<int32_t>(LoadU32(v))); break;
    case kPexTypeUsint: w.Uint(v[0]); break;
    case kPexTypeUint: w.Uint(LoadU16(v)); break;
    case kPexTypeUdint: w.Uint(LoadU32(v)); break;
    case kPexTypeLint: w.Int64(i64); break;
    case kPexTypeUlint: w.Uint64(u64); break;
    case kPexTypeBool: w.Bool(v[0] != 0); break;
    default: w.Null(); break;
    }
}

}  // namespace

bool WriteDataTypeJson(PexJsonWriter& w, const uint8_t* t) {
    if (!t || !w.MayWrite(false)) return false;
    w.StartObject();
    KeyText(w, "name", dt::Name(t));
    if (dt::TypeLength(t)) KeyText(w, "type", dt::TypeName(t));
    if (dt::CommentLength(t)) KeyText(w, "comment", dt::Comment(t));
    if (const uint32_t n = dt::Dimensions(t)) {
        Key(w, "array");
        w.StartArray();
        for (uint32_t d = 0; d < n; ++d) {
            w.StartObject();
            Key(w, "lBound");
            w.Int(dt::DimLower(t, d));
            Key(w, "elements");
            w.Uint(dt::DimCount(t, d));
            w.EndObject();
        }
        w.EndArray();
    }
    if (const uint32_t n = dt::SubItems(t)) {
        Key(w, "items");
        w.StartArray();
        const uint8_t* s = dt::FirstSubItem(t);
        for (uint32_t i = 0; i < n; ++i, s += dt::Length(s)) {
            w.StartObject();
            KeyText(w, "name", dt::Name(s));
            KeyText(w, "type", dt::TypeName(s));
            Key(w, "offs");
            w.Int(static_cast<int32_t>(dt::Offs(s)));
            Key(w, "size");
            w.Int(static_cast<int32_t>(dt::Size(s)));
            w.EndObject();
        }
        w.EndArray();
    }
    if (const uint8_t* e = dt::Enums(t)) {
        Key(w, "enums");
        w.StartObject();
        const uint32_t size = dt::Size(t);
        const uint8_t* p = e + 2;
        for (uint32_t i = 0, n = LoadU16(e); i < n; ++i) {
            const uint8_t nameLength = p[0];
            Key(w, reinterpret_cast<const char*>(p + 1));
            EnumValue(w, dt::DataType(t), p + 2 + nameLength, size);
            p += nameLength + 2 + size;
        }
        w.EndObject();
    }
    Key(w, "size");
    w.Int(static_cast<int32_t>(dt::Size(t)));
    if (const uint8_t* a = dt::Attributes(t); a && LoadU16(a)) {
        Key(w, "attributes");
        w.StartArray();
        const uint8_t* at = a + 2;
        for (uint32_t i = 0, n = LoadU16(a); i < n; ++i, at += at[0] + at[1] + 4) {
            w.StartObject();
            KeyText(w, "name", AttributeName(at));
            if (AttributeValueLength(at)) KeyText(w, "value", AttributeValue(at));
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
    return true;
}
