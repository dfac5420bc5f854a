#include "pex/symbols/type_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "pex/symbols/pex_type_ids.h"
#include "pex/symbols/symbol_layout.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(Bytes& b, uint32_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Append(Bytes& b, const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}
void AppendText(Bytes& b, const std::string& s) { Append(b, s.c_str(), s.size() + 1); }

// A data-type entry in the download layout, with every optional part.
struct TypeSpec {
    std::string name, type, comment;
    uint32_t size = 0, offs = 0, dataType = 65, flags = 0;
    std::vector<std::pair<int32_t, uint32_t>> dims;
    std::vector<Bytes> items;
    std::vector<Bytes> methods;  // written when flag 0x800
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<std::string, Bytes>> enums;
};

Bytes Entry(const TypeSpec& s) {
    Bytes b(kDtHeaderSize, 0);
    Put32(b, 16, s.size);
    Put32(b, 20, s.offs);
    Put32(b, 24, s.dataType);
    Put32(b, 28, s.flags);
    Put16(b, 32, uint16_t(s.name.size()));
    Put16(b, 34, uint16_t(s.type.size()));
    Put16(b, 36, uint16_t(s.comment.size()));
    Put16(b, 38, uint16_t(s.dims.size()));
    Put16(b, 40, uint16_t(s.items.size()));
    AppendText(b, s.name);
    AppendText(b, s.type);
    AppendText(b, s.comment);
    for (auto [lower, count] : s.dims) {
        Append(b, &lower, 4);
        Append(b, &count, 4);
    }
    for (const Bytes& item : s.items) Append(b, item.data(), item.size());
    if (s.flags & kDtTypeGuid) b.insert(b.end(), 16, 0xAB);
    if (s.flags & kDtCopyMask) b.insert(b.end(), s.size, 0xFF);
    if (s.flags & kDtMethods) {
        uint16_t n = uint16_t(s.methods.size());
        Append(b, &n, 2);
        for (const Bytes& m : s.methods) Append(b, m.data(), m.size());
    }
    if (s.flags & kDtAttributes) {
        uint16_t n = uint16_t(s.attributes.size());
        Append(b, &n, 2);
        for (const auto& [name, value] : s.attributes) {
            b.push_back(uint8_t(name.size()));
            b.push_back(uint8_t(value.size()));
            AppendText(b, name);
            AppendText(b, value);
        }
    }
    if (s.flags & kDtEnums) {
        uint16_t n = uint16_t(s.enums.size());
        Append(b, &n, 2);
        for (const auto& [name, value] : s.enums) {
            b.push_back(uint8_t(name.size()));
            AppendText(b, name);
            Bytes v = value;
            v.resize(s.size, 0);
            Append(b, v.data(), v.size());
        }
    }
    Put32(b, 0, uint32_t(b.size()));
    return b;
}

Bytes Method(const std::string& name) {
    Bytes m(kMethodHeaderSize, 0);
    Put16(m, 48, uint16_t(name.size()));
    AppendText(m, name);
    AppendText(m, "");
    AppendText(m, "");
    Put32(m, 0, uint32_t(m.size()));
    return m;
}

Bytes Le(uint64_t v, size_t n) {
    Bytes b(n);
    std::memcpy(b.data(), &v, n);
    return b;
}

std::string Json(const TypeSpec& s) {
    const Bytes e = Entry(s);
    EXPECT_EQ(CheckDataTypeEntry(e.data(), e.size()), PexEntryFault::kNone) << s.name;
    PexJsonAllocator allocator;
    PexJsonBuffer buffer(&allocator);
    PexJsonWriter w(buffer, &allocator);
    EXPECT_TRUE(WriteDataTypeJson(w, e.data()));
    std::string text = buffer.GetString();
    rapidjson::Document d;
    EXPECT_FALSE(d.Parse(text.c_str()).HasParseError()) << text;
    return text;
}

TEST(DataTypeJson, BareAndFullTypes) {
    TypeSpec bare;
    bare.name = "T";
    bare.size = 4;
    EXPECT_EQ(Json(bare), R"({"name":"T","size":4})");

    TypeSpec full;
    full.name = "ST_Axis";
    full.type = "ST_Base";
    full.comment = "a \"quoted\" comment";
    full.size = 0x80000000u;  // 2^31: written as a signed 32-bit number
    full.dims = {{-5, 3}, {0, 0x80000000u}};
    TypeSpec a;
    a.name = "pos";
    a.type = "LREAL";
    a.comment = "ignored";
    a.size = 8;
    a.dataType = kPexTypeLreal;
    a.dims = {{1, 2}};
    TypeSpec b;
    b.name = "flag";
    b.size = 1;
    b.offs = 0xFFFFFFFFu;
    b.dataType = kPexTypeBool;
    full.items = {Entry(a), Entry(b)};
    full.flags = kDtAttributes;
    full.attributes = {{"unit", "mm"}, {"hidden", ""}};
    EXPECT_EQ(Json(full),
              R"({"name":"ST_Axis","type":"ST_Base","comment":"a \"quoted\" comment",)"
              R"("array":[{"lBound":-5,"elements":3},{"lBound":0,"elements":2147483648}],)"
              R"("items":[{"name":"pos","type":"LREAL","offs":0,"size":8},)"
              R"({"name":"flag","type":"","offs":-1,"size":1}],)"
              R"("size":-2147483648,"attributes":[{"name":"unit","value":"mm"},{"name":"hidden"}]})");
}

TEST(DataTypeJson, EmptyEnumsAndAttributes) {
    TypeSpec t;
    t.name = "E";
    t.size = 2;
    t.dataType = kPexTypeInt;
    t.flags = kDtEnums | kDtAttributes;
    EXPECT_EQ(Json(t), R"({"name":"E","enums":{},"size":2})");
}

// Each width read as its type id says, and stepped by the entry's size.
TEST(DataTypeJson, EnumValuesByTypeId) {
    const struct {
        uint32_t id, size;
        uint64_t a, b;
        const char* values;
    } cases[] = {
        {kPexTypeSint, 1, 0xFF, 5, R"(-1,"b":5)"},
        {kPexTypeInt, 2, 0x8000, 7, R"(-32768,"b":7)"},
        {kPexTypeDint, 4, 0xFFFFFFFEu, 1, R"(-2,"b":1)"},
        {kPexTypeUsint, 1, 0xFF, 0, R"(255,"b":0)"},
        {kPexTypeUint, 2, 0xFFFF, 1, R"(65535,"b":1)"},
        {kPexTypeUdint, 4, 0xFFFFFFFFu, 2, R"(4294967295,"b":2)"},
        {kPexTypeLint, 8, 0x8000000000000000ull, 3, R"(-9223372036854775808,"b":3)"},
        {kPexTypeUlint, 8, 0xFFFFFFFFFFFFFFFFull, 4, R"(18446744073709551615,"b":4)"},
        {kPexTypeBool, 1, 2, 0, R"(true,"b":false)"},
        {kPexTypeInt, 4, 0xFFFF0003u, 9, R"(3,"b":9)"},  // wider than its id: the step still takes 4
        {kPexTypeLint, 2, 0xFFFF, 1, R"(65535,"b":1)"},  // narrower: read as far as it goes
        {kPexTypeReal, 4, 0x3F800000u, 0, R"(null,"b":null)"},
        {kPexTypeLreal, 8, 0, 0, R"(null,"b":null)"},
        {kPexTypeString, 4, 0x41, 0, R"(null,"b":null)"},
    };
    for (const auto& c : cases) {
        TypeSpec t;
        t.name = "E";
        t.size = c.size;
        t.dataType = c.id;
        t.flags = kDtEnums;
        t.enums = {{"a", Le(c.a, c.size)}, {"b", Le(c.b, c.size)}};
        const std::string size = std::to_string(c.size);
        EXPECT_EQ(Json(t), std::string(R"({"name":"E","enums":{"a":)") + c.values + R"(},"size":)" + size + "}")
            << c.id << "/" << c.size;
    }
}

// Attributes and enums behind a GUID, a copy mask and method infos.
TEST(DataTypeJson, PartsBehindGuidMaskAndMethods) {
    TypeSpec t;
    t.name = "FB";
    t.size = 3;
    t.dataType = kPexTypeUsint;
    t.flags = kDtTypeGuid | kDtCopyMask | kDtMethods | kDtAttributes | kDtEnums;
    t.methods = {Method("Run"), Method("Stop")};
    t.attributes = {{"k", "v"}};
    t.enums = {{"one", Le(1, 3)}, {"two", Le(2, 3)}};
    EXPECT_EQ(Json(t), R"({"name":"FB","enums":{"one":1,"two":2},"size":3,"attributes":[{"name":"k","value":"v"}]})");
}

TEST(DataTypeJson, StandsOnlyWhereAValueMay) {
    TypeSpec t;
    t.name = "T";
    const Bytes e = Entry(t);
    PexJsonAllocator allocator;
    PexJsonBuffer buffer(&allocator);
    PexJsonWriter w(buffer, &allocator);
    w.StartObject();
    EXPECT_FALSE(WriteDataTypeJson(w, e.data()));  // a key is due
    w.Key("t");
    EXPECT_TRUE(WriteDataTypeJson(w, e.data()));
    w.Key("list");
    w.StartArray();
    EXPECT_TRUE(WriteDataTypeJson(w, e.data()));
    EXPECT_TRUE(WriteDataTypeJson(w, e.data()));
    w.EndArray();
    w.EndObject();
    EXPECT_STREQ(buffer.GetString(),
                 R"({"t":{"name":"T","size":0},"list":[{"name":"T","size":0},{"name":"T","size":0}]})");
    EXPECT_FALSE(WriteDataTypeJson(w, e.data()));  // a second root
    EXPECT_FALSE(WriteDataTypeJson(w, nullptr));
}

}  // namespace
