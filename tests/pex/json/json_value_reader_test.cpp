#include "pex/json/json_value_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/symbol_test_support.h"
#include "runtime/util/base64.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;
using Bytes = std::vector<uint8_t>;

// {18071995-0000-0000-0000-0000000000xx} as the entries carry it.
void SetTimeGuid(B& b, int type, uint8_t last) {
    uint8_t g[16] = {0x95, 0x19, 0x07, 0x18};
    g[15] = last;
    std::memcpy(b.TypeAt(type).guid, g, 16);
}

class TypedValue : public ::testing::Test {
protected:
    void Load(const B& b) {
        const Bytes d = b.Download();
        PexSymbolData* block = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(block, nullptr);
        server.Install(block);
    }
    // The result of reading `json` into `value` as the type `type`.
    uint32_t Read(const std::string& type, const std::string& json, Bytes& value) {
        const PexDataTypeIndexEntry* index =
            FindDataTypeIndex(server.SymbolData(), type.data(), static_cast<uint32_t>(type.size()));
        EXPECT_NE(index, nullptr) << type;
        if (!index) return ~0u;
        return ReadTypedValueJson(server.SymbolData(), index, json.data(), static_cast<uint32_t>(json.size()),
                                  value.data(), static_cast<uint32_t>(value.size()));
    }
    template <class T>
    static T As(const Bytes& v, size_t at = 0) {
        T x;
        std::memcpy(&x, v.data() + at, sizeof x);
        return x;
    }
    SymbolTestServer server;
};

TEST_F(TypedValue, ScalarsByTypeId) {
    Load(B());
    const struct {
        const char* type;
        const char* json;
        uint32_t result;
        uint64_t stored;  // the value's bytes, as wide as the type
    } cases[] = {
        {"INT", "70000", 0, 4464},
        {"INT", "-1", 0, 0xFFFF},
        {"UDINT", "-1", 0, 0xFFFFFFFF},
        {"DINT", "5000000000", 0x700, 0xAAAAAAAA},  // a 64-bit number: not for 32 bits
        {"DINT", "1.5", 0x700, 0xAAAAAAAA},
        {"DINT", "null", 0, 0xAAAAAAAA},
        {"DINT", "\"5\"", 0, 0xAAAAAAAA},  // Base64 of no bytes: taken, not stored
        {"DINT", "\"5!\"", 0x700, 0xAAAAAAAA},
        {"LINT", "5000000000", 0, 5000000000},
        {"LINT", "-9223372036854775808", 0, 0x8000000000000000ull},
        {"ULINT", "18446744073709551615", 0, UINT64_MAX},
        {"SINT", "-1", 0, 0xFF},
        {"USINT", "256", 0, 0},
        {"BOOL", "true", 0, 1},
        {"BOOL", "false", 0, 0},
        {"BOOL", "0.0", 0x700, 0xAA},
        {"DWORD", "{}", 0, 0xAAAAAAAA},  // no member named: nothing to store
        {"DWORD", "[1]", 0x700, 0xAAAAAAAA},
        {"DWORD", "", 0x700, 0xAAAAAAAA},
        {"DWORD", " \t\r\n", 0x700, 0xAAAAAAAA},
        {"DWORD", "1 2", 0x700, 0xAAAAAAAA},
        {"DWORD", "01", 0x700, 0xAAAAAAAA},
        {"DWORD", "1e999", 0x700, 0xAAAAAAAA},
        {"DWORD", "AQIDBA==", 0x700, 0xAAAAAAAA},  // a bare word is no JSON
        {"DWORD", "\"AQIDBA==\"", 0, 0x04030201},
        {"DWORD", "\"AQID\"", 0, 0xAAAAAAAA},  // three bytes for four: taken, not stored
        {"DWORD", "\"A!\"", 0x700, 0xAAAAAAAA},
        {"DWORD", "\"2024-01-01T00:00:00\"", 0x700, 0xAAAAAAAA},  // no time type
    };
    for (const auto& c : cases) {
        const PexDataTypeIndexEntry* index = FindDataTypeIndex(server.SymbolData(), c.type, uint32_t(strlen(c.type)));
        ASSERT_NE(index, nullptr);
        Bytes v(dt::Size(index->type), 0xAA);
        EXPECT_EQ(Read(c.type, c.json, v), c.result) << c.type << " " << c.json;
        uint64_t stored = 0;
        std::memcpy(&stored, v.data(), v.size());
        EXPECT_EQ(stored, c.stored) << c.type << " " << c.json;
    }
}

TEST_F(TypedValue, Reals) {
    Load(B());
    Bytes r(4), l(8);
    EXPECT_EQ(Read("REAL", "1.5", r), 0u);
    EXPECT_EQ(As<float>(r), 1.5f);
    EXPECT_EQ(Read("REAL", "true", r), 0u);
    EXPECT_EQ(As<float>(r), 1.0f);
    EXPECT_EQ(Read("REAL", "18446744073709551615", r), 0u);
    EXPECT_EQ(As<float>(r), 18446744073709551616.0f);
    EXPECT_EQ(Read("REAL", "1e300", r), 0u);
    EXPECT_EQ(As<float>(r), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Read("REAL", "-1e39", r), 0u);
    EXPECT_EQ(As<float>(r), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(Read("REAL", "3.4028234e38", r), 0u);
    EXPECT_EQ(As<float>(r), std::numeric_limits<float>::max());
    EXPECT_EQ(Read("LREAL", "-2.5e-300", l), 0u);
    EXPECT_EQ(As<double>(l), -2.5e-300);
    EXPECT_EQ(Read("LREAL", "-7", l), 0u);
    EXPECT_EQ(As<double>(l), -7.0);
}

TEST_F(TypedValue, ArraysFillByRowAndStopAtTheirEnd) {
    B b;
    const int i = b.TypeByName("INT");
    const int a3 = b.Array(i, {{1, 3}});
    const int a22 = b.Array(i, {{1, 2}, {1, 2}});
    const int any = b.Array(i, {{0, 0}});
    Load(b);
    const std::string t3 = b.Types()[a3].name, t22 = b.Types()[a22].name;
    Bytes v(6, 0);
    EXPECT_EQ(Read(t3, "[1,2,3]", v), 0u);
    EXPECT_EQ(v, (Bytes{1, 0, 2, 0, 3, 0}));
    EXPECT_EQ(Read(t3, "[4,5,6,7]", v), 0x700u);
    EXPECT_EQ(v, (Bytes{1, 0, 2, 0, 3, 0}));  // nothing of a refused text is kept
    EXPECT_EQ(Read(t3, "[8,9]", v), 0u);
    EXPECT_EQ(v, (Bytes{8, 0, 9, 0, 3, 0}));
    EXPECT_EQ(Read(t3, "[null,null,10]", v), 0u);
    EXPECT_EQ(v, (Bytes{8, 0, 9, 0, 10, 0}));
    EXPECT_EQ(Read(t3, "[[1]]", v), 0x700u);
    EXPECT_EQ(Read(t3, "5", v), 0x700u);
    EXPECT_EQ(Read(t3, "[1,2,null,4]", v), 0x700u);
    Bytes m(8, 0);
    EXPECT_EQ(Read(t22, "[[1,2],[3,4]]", m), 0u);
    EXPECT_EQ(m, (Bytes{1, 0, 2, 0, 3, 0, 4, 0}));
    EXPECT_EQ(Read(t22, "[[5],[6,7,8]]", m), 0x700u);
    EXPECT_EQ(Read(t22, "[[5],[6]]", m), 0u);
    EXPECT_EQ(m, (Bytes{5, 0, 2, 0, 6, 0, 4, 0}));
    EXPECT_EQ(Read(t22, "[[1,2],[3,4],[5,6]]", m), 0x700u);
    Bytes e(2, 0);
    EXPECT_EQ(Read(b.Types()[any].name, "[1]", e), 0x700u);  // an any-size dimension
}

TEST_F(TypedValue, StringsKeepRoomForTheirNul) {
    B b;
    const int s5 = b.String(5);  // six bytes
    const int arr = b.Array(s5, {{0, 2}});
    Load(b);
    const std::string t = b.Types()[s5].name;
    Bytes v(6, 'x');
    EXPECT_EQ(Read(t, "\"abcdef\"", v), 0u);
    EXPECT_EQ(v, Bytes(6, 'x'));
    EXPECT_EQ(Read(t, "\"abcde\"", v), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data())), "abcde");
    EXPECT_EQ(Read(t, "\"\\u00e4\\n\"", v), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data())), "\xc3\xa4\n");
    EXPECT_EQ(Read(t, "\"a\\u0000b\"", v), 0u);  // stored as it came, NUL and all
    EXPECT_EQ(v[0], 'a');
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(Read(t, "\"bad\\x\"", v), 0x700u);
    EXPECT_EQ(Read(t, "\"open", v), 0x700u);
    Bytes a(12, 0);
    EXPECT_EQ(Read(b.Types()[arr].name, "[\"one\",\"two\"]", a), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a.data() + 6)), "two");
}

TEST_F(TypedValue, StructuresByMemberName) {
    B b;
    const int s5 = b.String(5);
    const int a3 = b.Array(b.TypeByName("INT"), {{1, 3}});
    const int inner = b.Struct("ST_Inner", {{"x", b.TypeByName("DINT")}, {"y", b.TypeByName("REAL")}});
    const int outer =
        b.Struct("ST_Outer", {{"a", b.TypeByName("DINT")}, {"s", s5}, {"arr", a3}, {"in", inner},
                              {"list", b.Array(inner, {{0, 2}})}});
    Load(b);
    Bytes v(b.Types()[outer].size, 0);
    ASSERT_EQ(v.size(), 4u + 6 + 6 + 8 + 16);
    EXPECT_EQ(Read("ST_Outer", R"({"a":5,"S":"hi","arr":[1,2,3],"in":{"y":2.5,"x":-3},"list":[{"x":7},{"y":1}]})", v),
              0u);
    EXPECT_EQ(As<int32_t>(v, 0), 5);
    EXPECT_STREQ(reinterpret_cast<char*>(v.data() + 4), "hi");
    EXPECT_EQ(As<int16_t>(v, 14), 3);
    EXPECT_EQ(As<int32_t>(v, 16), -3);
    EXPECT_EQ(As<float>(v, 20), 2.5f);
    EXPECT_EQ(As<int32_t>(v, 24), 7);
    EXPECT_EQ(As<float>(v, 36), 1.0f);
    const Bytes before = v;
    EXPECT_EQ(Read("ST_Outer", R"({"a":6,"nope":1})", v), 0x700u);
    EXPECT_EQ(Read("ST_Outer", R"({"a":6,"in.x":1})", v), 0x700u);
    EXPECT_EQ(Read("ST_Outer", R"({"a":6,"in":{"x":1,"z":2}})", v), 0x700u);
    EXPECT_EQ(Read("ST_Outer", R"({"a":6,"in":[1]})", v), 0x700u);
    EXPECT_EQ(Read("ST_Outer", R"({"a":6,"list":[{},{},{}]})", v), 0x700u);
    EXPECT_EQ(Read("ST_Outer", R"({"a":6,})", v), 0x700u);
    EXPECT_EQ(Read("ST_Outer", R"([1])", v), 0x700u);
    EXPECT_EQ(v, before);
    EXPECT_EQ(Read("ST_Outer", R"({"a":6})", v), 0u);  // the rest as it was
    EXPECT_EQ(As<int32_t>(v, 0), 6);
    EXPECT_EQ(As<int32_t>(v, 16), -3);
    EXPECT_EQ(Read("DINT", R"({"a":1})", v), 0x700u);
}

TEST_F(TypedValue, TimeTypesByGuid) {
    B b;
    const int dt = b.Alias("DT", b.TypeByName("UDINT"));
    SetTimeGuid(b, dt, 0x4C);
    const int date = b.Alias("DATE", b.TypeByName("UDINT"));
    SetTimeGuid(b, date, 0x4D);
    const int ns = b.Alias("LDT", b.TypeByName("LINT"));
    SetTimeGuid(b, ns, 0x47);
    const int ft = b.Alias("FILETIME", b.TypeByName("ULINT"));
    SetTimeGuid(b, ft, 0x46);
    const int other = b.Alias("NOT_A_TIME", b.TypeByName("ULINT"));
    SetTimeGuid(b, other, 0x48);
    Load(b);
    Bytes u(4, 0), l(8, 0);
    EXPECT_EQ(Read("DT", "\"1970-01-02T00:00:00\"", u), 0u);
    EXPECT_EQ(As<uint32_t>(u), 86400u);
    EXPECT_EQ(Read("DATE", "\"2106-02-07T06:28:15Z\"", u), 0u);
    EXPECT_EQ(As<uint32_t>(u), UINT32_MAX);
    EXPECT_EQ(Read("DT", "\"1970-01-02T00:00:00GMT\"", u), 0x700u);  // no ISO text, no Base64
    EXPECT_EQ(Read("LDT", "\"2000-01-01T00:00:01.5\"", l), 0u);
    EXPECT_EQ(As<int64_t>(l), 1500000000);
    EXPECT_EQ(Read("LDT", "\"1999-12-31T23:00:00-01:00\"", l), 0u);
    EXPECT_EQ(As<int64_t>(l), 0);
    EXPECT_EQ(Read("FILETIME", "\"1601-01-01T00:00:00.0000001\"", l), 0u);
    EXPECT_EQ(As<uint64_t>(l), 1u);
    EXPECT_EQ(Read("NOT_A_TIME", "\"1601-01-01T00:00:00\"", l), 0x700u);
    EXPECT_EQ(Read("LDT", "12", l), 0u);  // numbers still go in as numbers
    EXPECT_EQ(As<int64_t>(l), 12);
}

TEST_F(TypedValue, BitMembers) {
    B b;
    const int bits = b.Alias("BIT3", b.TypeByName("USINT"));
    b.TypeAt(bits).size = 3;  // a bit-sized member's size counts bits
    const int s = b.Struct("ST_Bits", {{"lo", b.TypeByName("USINT")}, {"f", bits}}, {0, B::kBitSized});
    b.TypeAt(s).members[1].offs = 14;  // bits 6..8 of bytes 1 and 2
    b.TypeAt(s).size = 3;
    Load(b);
    Bytes v = {0xAA, 0xFF, 0x00};
    EXPECT_EQ(Read("ST_Bits", R"({"f":5})", v), 0u);
    EXPECT_EQ(v, (Bytes{0xAA, 0x7F, 0x01}));  // 101 at bits 14..16
    EXPECT_EQ(Read("ST_Bits", R"({"f":2,"lo":1})", v), 0u);
    EXPECT_EQ(v, (Bytes{0x01, 0xBF, 0x00}));
    EXPECT_EQ(Read("ST_Bits", R"({"f":1.5})", v), 0x700u);
    Bytes shortBuffer = {0, 0};  // the bits would pass its end
    EXPECT_EQ(Read("ST_Bits", R"({"f":7})", shortBuffer), 0x700u);
    EXPECT_EQ(shortBuffer, (Bytes{0, 0}));
}

// The text and the types never make it write outside the buffer.
TEST_F(TypedValue, StaysInsideTheBuffer) {
    B b;
    const int a = b.Array(b.TypeByName("DINT"), {{0, 4}});
    const int s = b.Struct("ST_Big", {{"a", b.TypeByName("LINT")}, {"b", b.TypeByName("LINT")}});
    Load(b);
    Bytes small(3, 0);  // an INT fits, a DINT not
    EXPECT_EQ(Read("DINT", "1", small), 0x700u);
    EXPECT_EQ(Read("INT", "513", small), 0u);
    EXPECT_EQ(small, (Bytes{1, 2, 0}));
    Bytes part(10, 0);
    EXPECT_EQ(Read(b.Types()[a].name, "[1,2]", part), 0u);
    EXPECT_EQ(Read(b.Types()[a].name, "[1,2,3]", part), 0x700u);
    EXPECT_EQ(Read("ST_Big", R"({"a":1})", part), 0u);
    EXPECT_EQ(Read("ST_Big", R"({"b":1})", part), 0x700u);
    EXPECT_EQ(Read("ST_Big", R"({"b":"AQIDBAUGBwg="})", part), 0u);  // taken, not stored
    EXPECT_EQ(Read("ST_Big", R"({"b":null})", part), 0u);
    Bytes none;
    EXPECT_EQ(Read("INT", "1", none), 0x700u);
    (void)s;
}

TEST_F(TypedValue, DeepTextsAndNoLeaks) {
    B b;
    int t = b.TypeByName("DINT");
    for (int k = 0; k < 40; ++k) t = b.Struct("ST_N" + std::to_string(k), {{"x", t}});
    Load(b);
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    Bytes v(4, 0), w(4, 0);
    std::string deep;
    for (int k = 0; k < 40; ++k) deep += "{\"x\":";
    deep += "77";
    for (int k = 0; k < 40; ++k) deep += "}";
    EXPECT_EQ(Read("ST_N39", deep, v), 0u);  // frames beyond the inner twenty
    EXPECT_EQ(As<int32_t>(v), 77);
    EXPECT_EQ(Read("ST_N39", deep.substr(0, deep.size() - 1), v), 0x700u);
    // Nesting beyond the bound, and far beyond any stack: refused, not crashed.
    std::string wide(100000, '[');
    EXPECT_EQ(Read("DINT", wide, w), 0x700u);
    std::string objects;
    for (int k = 0; k < 70; ++k) objects += "{\"x\":";
    EXPECT_EQ(Read("ST_N39", objects, w), 0x700u);
    Bytes big(1000, 0);
    EXPECT_EQ(Read("DINT", "5", big), 0u);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
}

// Seeded random tables: a JSON text written from the builder's own model of
// every type reads into exactly the bytes that model gives.
class ModelWriter {
public:
    ModelWriter(const B& b, uint32_t seed) : b_(b), rng_(seed) {}
    // Appends the JSON of a value of `type` at `at` and writes its bytes
    // into `bytes`; false for a type the reader does not take (left zero).
    bool Write(int type, size_t at, Bytes& bytes, std::string& json) {
        const B::Type& t = b_.Types()[type];
        switch (t.kind) {
        case B::Kind::kAlias: return Write(t.target, at, bytes, json);
        case B::Kind::kString: {
            const uint32_t n = rng_() % t.size;
            std::string s;
            for (uint32_t i = 0; i < n; ++i) s += char('a' + rng_() % 26);
            std::memcpy(bytes.data() + at, s.c_str(), n + 1);
            json += "\"" + s + "\"";
            return true;
        }
        case B::Kind::kArray: return Elements(t, 0, at, b_.Types()[t.target].size, bytes, json);
        case B::Kind::kStruct: {
            json += "{";
            bool first = true;
            for (const B::Member& m : t.members) {
                if (m.flags & (B::kStatic | B::kPropertyItem)) continue;
                std::string part;
                if (!Write(m.type, at + m.offs, bytes, part)) continue;
                json += (first ? "\"" : ",\"") + m.name + "\":" + part;
                first = false;
            }
            json += "}";
            return true;
        }
        case B::Kind::kElementary: return Scalar(t, at, bytes, json);
        }
        return false;
    }

private:
    bool Elements(const B::Type& t, size_t d, size_t at, uint32_t elementSize, Bytes& bytes, std::string& json) {
        uint64_t stride = elementSize;
        for (size_t k = d + 1; k < t.dims.size(); ++k) stride *= t.dims[k].second;
        json += "[";
        for (uint32_t i = 0; i < t.dims[d].second; ++i) {
            if (i) json += ",";
            const size_t place = at + i * stride;
            if (d + 1 < t.dims.size()) {
                Elements(t, d + 1, place, elementSize, bytes, json);
            } else if (!Write(t.target, place, bytes, json)) {
                json += "null";
            }
        }
        json += "]";
        return true;
    }
    bool Scalar(const B::Type& t, size_t at, Bytes& bytes, std::string& json) {
        uint64_t raw = rng_();
        switch (t.pexType) {
        case 33: raw &= 1; json += raw ? "true" : "false"; break;
        case 16: raw &= 0xFF; json += std::to_string(int8_t(raw)); break;
        case 17: raw &= 0xFF; json += std::to_string(raw); break;
        case 2: raw &= 0xFFFF; json += std::to_string(int16_t(raw)); break;
        case 18: raw &= 0xFFFF; json += std::to_string(raw); break;
        case 3: raw &= 0xFFFFFFFF; json += std::to_string(int32_t(raw)); break;
        case 19: raw &= 0xFFFFFFFF; json += std::to_string(raw); break;
        case 20: json += std::to_string(int64_t(raw)); break;
        case 21: json += std::to_string(raw); break;
        case 4:
        case 5: {
            // Base64 carries any bit pattern; a quarter-step number reads exactly.
            if (raw & 1) {
                char text[16];
                Base64Encode(&raw, t.size, text, sizeof text, false, false);
                json += std::string("\"") + text + "\"";
            } else {
                const double q = double(int32_t(raw >> 40) % 100000) / 4;
                json += std::to_string(q);
                if (t.pexType == 4) {
                    const float f = float(q);
                    std::memcpy(&raw, &f, 4);
                } else {
                    std::memcpy(&raw, &q, 8);
                }
            }
            break;
        }
        default: return false;
        }
        std::memcpy(bytes.data() + at, &raw, t.size);
        return true;
    }

    const B& b_;
    std::mt19937_64 rng_;
};

TEST_F(TypedValue, RandomTypesReadBackTheirModel) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const B b = B::Random(seed, 40);
        SymbolTestServer fresh;
        const Bytes d = b.Download();
        PexSymbolData* block = fresh.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(block, nullptr);
        fresh.Install(block);
        ModelWriter writer(b, seed);
        uint32_t structs = 0, arrays = 0;
        for (size_t type = 0; type < b.Types().size(); ++type) {
            const B::Type& t = b.Types()[type];
            if (t.size == 0) continue;
            Bytes expected(t.size, 0), value(t.size, 0);
            std::string json;
            if (!writer.Write(static_cast<int>(type), 0, expected, json)) continue;
            const PexDataTypeIndexEntry* index =
                FindDataTypeIndex(fresh.SymbolData(), t.name.data(), static_cast<uint32_t>(t.name.size()));
            ASSERT_NE(index, nullptr) << t.name;
            ASSERT_EQ(ReadTypedValueJson(fresh.SymbolData(), index, json.data(), static_cast<uint32_t>(json.size()),
                                         value.data(), static_cast<uint32_t>(value.size())),
                      0u)
                << seed << " " << t.name << " " << json;
            ASSERT_EQ(value, expected) << seed << " " << t.name << " " << json;
            structs += t.kind == B::Kind::kStruct;
            arrays += t.kind == B::Kind::kArray;
        }
        EXPECT_GE(structs, 6u) << seed;  // the walk reached the nested types
        EXPECT_GE(arrays, 2u) << seed;
    }
}

}  // namespace
