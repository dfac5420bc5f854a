#include "pexdevice/host_pex_symbols.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "symbol_table_builder.h"

namespace {

using rapidjson::Value;

constexpr uint32_t kMaxStringLength = 4096;
constexpr int64_t kMaxElements = 65536;
constexpr int kMaxDepth = 4;

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct Builder {
    SymbolTableBuilder table;
    std::string error;

    bool Fail(const std::string& at, const std::string& text) {
        error = at + ": " + text;
        return false;
    }

    int Elementary(const std::string& name) {
        for (size_t i = 0; i < table.Types().size(); ++i)
            if (table.Types()[i].kind == SymbolTableBuilder::Kind::kElementary && table.Types()[i].name == name &&
                table.Types()[i].pexType != 65)
                return static_cast<int>(i);
        return -1;
    }

    // An elementary type, STRING(n) or ARRAY[a..b] OF one of them; -1 when none.
    int Type(const std::string& text, const std::string& at) {
        if (int e = Elementary(text); e >= 0) return e;
        if (text == "STRING") return table.String(80);
        unsigned n = 0;
        char tail = 0;
        if (std::sscanf(text.c_str(), "STRING(%u%c", &n, &tail) == 2 && tail == ')' &&
            text == "STRING(" + std::to_string(n) + ")") {
            if (n == 0 || n > kMaxStringLength) return Fail(at, "STRING length 1 to 4096"), -1;
            return table.String(n);
        }
        long long a = 0, b = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "ARRAY[%lld..%lld] OF %n", &a, &b, &used) == 2 && used > 0) {
            const int element = Type(text.substr(static_cast<size_t>(used)), at);
            if (element < 0) return -1;
            if (table.Types()[element].kind == SymbolTableBuilder::Kind::kArray)
                return Fail(at, "an array of arrays"), -1;
            if (a < INT32_MIN || b > INT32_MAX || b < a || b - a + 1 > kMaxElements)
                return Fail(at, "array bounds a..b with a <= b, at most 65536 elements"), -1;
            return table.Array(element, {{static_cast<int32_t>(a), static_cast<uint32_t>(b - a + 1)}});
        }
        return Fail(at, "unknown type \"" + text + "\""), -1;
    }

    int TypeOf(const Value& v, const std::string& at, const std::string& name, int depth) {
        if (depth > kMaxDepth) return Fail(at, "structures nested too deep"), -1;
        if (const auto m = v.FindMember("members"); m != v.MemberEnd()) {
            if (!m->value.IsArray() || m->value.Empty()) return Fail(at + ".members", "must be a list"), -1;
            std::vector<std::pair<std::string, int>> members;
            for (rapidjson::SizeType i = 0; i < m->value.Size(); ++i) {
                const Value& e = m->value[i];
                const std::string where = at + ".members[" + std::to_string(i) + "]";
                if (!e.IsObject() || !e.HasMember("name") || !e["name"].IsString() || !e["name"].GetStringLength())
                    return Fail(where, "needs a name"), -1;
                const int t = TypeOf(e, where, "", depth + 1);
                if (t < 0) return -1;
                members.emplace_back(e["name"].GetString(), t);
            }
            std::string typeName = "ST_" + name;
            if (const auto t = v.FindMember("type"); t != v.MemberEnd() && t->value.IsString())
                typeName = t->value.GetString();
            if (typeName == "ST_") typeName = "ST_" + std::to_string(table.Types().size());
            return table.Struct(typeName, members);
        }
        const auto t = v.FindMember("type");
        if (t == v.MemberEnd() || !t->value.IsString()) return Fail(at, "needs a type or members"), -1;
        return Type(t->value.GetString(), at);
    }

    // An initial value into `at` (the type's size bytes).
    bool Write(int type, const Value& v, uint8_t* at, const std::string& where) {
        const SymbolTableBuilder::Type& t = table.Types()[type];
        using K = SymbolTableBuilder::Kind;
        if (t.kind == K::kString) {
            if (!v.IsString() || v.GetStringLength() >= t.size) return Fail(where, "a text of at most " +
                                                                             std::to_string(t.size - 1) + " bytes");
            std::memcpy(at, v.GetString(), v.GetStringLength());
            return true;
        }
        if (t.kind == K::kArray) {
            const uint32_t size = table.Types()[t.target].size;
            if (!v.IsArray() || v.Size() > t.size / size) return Fail(where, "a list of at most the elements");
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
                if (!Write(t.target, v[i], at + size_t{i} * size, where + "[" + std::to_string(i) + "]")) return false;
            return true;
        }
        if (t.kind == K::kStruct) {
            if (!v.IsObject()) return Fail(where, "an object of member values");
            for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
                const SymbolTableBuilder::Member* member = nullptr;
                for (const auto& x : t.members) member = x.name == m->name.GetString() ? &x : member;
                if (!member) return Fail(where, std::string("no member ") + m->name.GetString());
                if (!Write(member->type, m->value, at + member->offs, where + "." + member->name)) return false;
            }
            return true;
        }
        if (t.name == "BOOL") {
            if (!v.IsBool()) return Fail(where, "true or false");
            at[0] = v.GetBool() ? 1 : 0;
            return true;
        }
        if (!v.IsNumber()) return Fail(where, "a number");
        if (t.name == "REAL" || t.name == "LREAL") {
            const double d = v.GetDouble();
            if (t.size == 4) {
                if (std::isfinite(d) && std::fabs(d) > 3.4028234663852886e38) return Fail(where, "outside REAL");
                const float f = static_cast<float>(d);
                std::memcpy(at, &f, 4);
            } else {
                std::memcpy(at, &d, 8);
            }
            return true;
        }
        const bool isSigned = t.name == "SINT" || t.name == "INT" || t.name == "DINT" || t.name == "LINT";
        uint64_t bits;
        if (isSigned) {
            if (!v.IsInt64()) return Fail(where, "an integer");
            const int64_t x = v.GetInt64();
            const int64_t lo = t.size == 8 ? INT64_MIN : -(int64_t{1} << (8 * t.size - 1));
            const int64_t hi = t.size == 8 ? INT64_MAX : (int64_t{1} << (8 * t.size - 1)) - 1;
            if (x < lo || x > hi) return Fail(where, "outside " + t.name);
            bits = static_cast<uint64_t>(x);
        } else {
            if (!v.IsUint64()) return Fail(where, "an integer of at least 0");
            bits = v.GetUint64();
            if (t.size < 8 && bits >> (8 * t.size)) return Fail(where, "outside " + t.name);
        }
        std::memcpy(at, &bits, t.size);  // little-endian host
        return true;
    }
};

}  // namespace

bool BuildHostSymbols(const char* json, size_t length, HostSymbols* out, std::string* error) {
    rapidjson::Document doc;
    doc.Parse(json, length);
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (doc.HasParseError() || !doc.IsArray()) return fail("symbols: must be a list");
    if (doc.Size() > kHostSymbolMaxCount) return fail("symbols: at most 1000");
    try {
        Builder b;
        std::vector<std::pair<size_t, const Value*>> values;
        uint64_t size = 0;
        for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
            const Value& e = doc[i];
            const std::string at = "symbols[" + std::to_string(i) + "]";
            if (!e.IsObject()) return fail(at + ": must be an object");
            for (auto m = e.MemberBegin(); m != e.MemberEnd(); ++m) {
                const std::string key = m->name.GetString();
                if (key != "name" && key != "type" && key != "value" && key != "persistent" && key != "members")
                    return fail(at + ": unknown key \"" + key + "\"");
            }
            const auto n = e.FindMember("name");
            if (n == e.MemberEnd() || !n->value.IsString() || n->value.GetStringLength() == 0 ||
                n->value.GetStringLength() > 255)
                return fail(at + ": needs a name of 1 to 255 bytes");
            const std::string name = n->value.GetString();
            if (name.find('\0') != std::string::npos || SameName(name, "HOST.cycles"))
                return fail(at + ": name \"" + name + "\" not allowed");
            // Clients look names up without regard to case: two such would be one.
            for (const auto& s : b.table.Symbols())
                if (SameName(s.name, name)) return fail(at + ": name \"" + name + "\" twice");
            bool persistent = false;
            if (const auto p = e.FindMember("persistent"); p != e.MemberEnd()) {
                if (!p->value.IsBool()) return fail(at + ".persistent: true or false");
                persistent = p->value.GetBool();
            }
            const int type = b.TypeOf(e, at, name, 0);
            if (type < 0) return fail(b.error);
            size += b.table.Types()[type].size;
            if (size > kHostSymbolMaxBytes) return fail(at + ": the symbols hold more than 1 MiB");
            b.table.AddSymbol(name, type, persistent ? 0x1 : 0);
            if (const auto v = e.FindMember("value"); v != e.MemberEnd())
                values.emplace_back(b.table.Symbols().size() - 1, &v->value);
        }
        b.table.AddSymbol("HOST.cycles", b.table.TypeByName("UDINT"));
        const auto& last = b.table.Symbols().back();
        out->cyclesOffset = last.offset;
        out->memory.assign(last.offset + 4, 0);
        for (const auto& [index, value] : values) {
            const auto& s = b.table.Symbols()[index];
            if (!b.Write(s.type, *value, out->memory.data() + s.offset,
                         "symbols[" + std::to_string(index) + "].value"))
                return fail(b.error);
        }
        out->download = b.table.Download();
        return true;
    } catch (const std::exception& e) {
        return fail(std::string("symbols: ") + e.what());
    }
}
