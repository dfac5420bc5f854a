/*
 * Turns a JSON text into a checked RunConfig, or into one message that names the entry at fault.
 * LoadRunConfig reads a regular file and passes its text to ParseRunConfig, which bounds size and
 * nesting, parses it and hands the tree to a Reader. The Reader takes the sections in an order its
 * checks depend on: tasks and objects before what refers to them, the run's length before what
 * carries a time. Its checks stop at the first problem and keep that message. Commands leave as
 * finished byte records with sizes and offsets filled in, PLC inputs as bytes or as indexes into
 * lists read earlier.
 */
#include "host/run_config.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>

#include "axis/requests/special_numbers.h"
#include "pex/support/registry_value.h"
#include "pexdevice/host_pex_device.h"
#include "pexdevice/host_pex_symbols.h"
#include "host/command_table.h"
#include "host/pex_object_port.h"
#include "host/plc_declarations.h"
#include "host/names/parameter_names.h"
#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/legacy_nc_interfaces.h"
#include "runtime/objects/message_sender.h"

namespace {

using rapidjson::Value;

// Ids the host serves itself; no configured task or object may take them.
constexpr uint32_t kHostObjectIds[] = {kOidRuntimeSystem, kOidRtContext, kOidMessageService};

// Types of one kind share a check and an encoding in TypedValue; the byte count beside it tells
// widths apart.
enum class Kind { Unsigned, Signed, Float, Bool, Text, Bytes };

struct ParameterType {
    const char* name;
    Kind kind;
    unsigned bytes;  // 0: as long as the value
};

// The names accepted as "type" and, up to a bracket, in the types of the named parameters. The
// byte count sets both the range a number is checked against and the bytes written for it, so a
// wrong width here would shift whatever follows in an array.
constexpr ParameterType kParameterTypes[] = {
    {"u8", Kind::Unsigned, 1},  {"u16", Kind::Unsigned, 2}, {"u32", Kind::Unsigned, 4}, {"u64", Kind::Unsigned, 8},
    {"i8", Kind::Signed, 1},    {"i16", Kind::Signed, 2},   {"i32", Kind::Signed, 4},   {"i64", Kind::Signed, 8},
    {"f32", Kind::Float, 4},    {"f64", Kind::Float, 8},    {"bool", Kind::Bool, 1},    {"string", Kind::Text, 0},
    {"bytes", Kind::Bytes, 0},
};

// At least eight digits, padded with zeros: 255 becomes 0x000000FF. The buffer has room for the
// sixteen digits of a full 64-bit value.
std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(v));
    return text;
}

std::string Quoted(std::string_view s) {
    std::string q = "\"";
    // A byte that isprint refuses becomes '?', which keeps a message on one line whatever the
    // input holds. The cast matters: isprint is undefined for a negative char.
    for (char c : s) q += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return q + "\"";
}

// Gives -1 for a character that is no hex digit, so callers test the result for below zero before
// they use it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x" followed by 1 to 16 hex digits.
bool ParseHex(std::string_view s, uint64_t& out) {
    // Three to eighteen characters are the prefix and 1 to 16 digits, so the shifts below cannot
    // push a digit out of 64 bits. "0x1F" gives 1, then 1 * 16 + 15 = 31. On failure out is left
    // as it was.
    if (s.size() < 3 || s.size() > 18 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
    uint64_t v = 0;
    for (size_t i = 2; i < s.size(); ++i) {
        const int d = HexDigit(s[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

void PutLittleEndian(std::vector<uint8_t>& data, uint64_t v, unsigned bytes) {
    // The lowest byte goes first whatever the host's own order: 0x1234 in two bytes appends 34 12.
    // Bytes above the width are dropped, so the caller checks the range before.
    for (unsigned i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t LoadLittleEndian(const std::vector<uint8_t>& data) {
    uint64_t v = 0;
    // The reverse of PutLittleEndian, from the last byte down: 34 12 gives 0x12, then 0x12 * 256 +
    // 0x34 = 0x1234. It holds for up to eight bytes; empty data gives 0.
    for (size_t i = data.size(); i-- > 0;) v = v << 8 | data[i];
    return v;
}

// Walks the parsed tree and fills a RunConfig. It keeps the first error and the ids taken so far,
// so one Reader serves one document. The bool methods return false once a problem is recorded, and
// a caller then has only to return false itself.
class Reader {
public:
    explicit Reader(const RunConfigLimits& limits) : limits_(limits) {}

    std::string error;

    bool Fail(const std::string& entry, const std::string& problem) {
        // The first problem stands, even if a caller up the chain adds its own. The constant false
        // lets a check end in "return Fail(...)".
        if (error.empty()) error = entry + ": " + problem;
        return false;
    }

    // Every member must be one of `allowed`, and none may come twice.
    bool CheckKeys(const Value& object, const std::string& entry, std::initializer_list<const char*> allowed) {
        // The JSON parser keeps repeated members, and a lookup by name would quietly take the
        // first of them; the count turns the second into an error instead. Keys are compared with
        // their full length, zero characters included.
        std::map<std::string, int> seen;
        for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
            const std::string key(m->name.GetString(), m->name.GetStringLength());
            bool known = false;
            for (const char* a : allowed) known = known || key == a;
            if (!known) return Fail(entry, "unknown key " + Quoted(key));
            if (seen[key]++) return Fail(entry, "key " + Quoted(key) + " given twice");
        }
        return true;
    }

    const Value* Find(const Value& object, const char* key) {
        // The value must be a JSON object, which callers check before they look for a key. Null
        // means that the key is absent; a key given as JSON null is found and then fails its type
        // check.
        auto m = object.FindMember(key);
        return m == object.MemberEnd() ? nullptr : &m->value;
    }

    const Value* Require(const Value& object, const std::string& entry, const char* key) {
        // The message is recorded here, so a caller that gets null returns false without a text of
        // its own.
        const Value* v = Find(object, key);
        if (!v) Fail(entry, std::string("missing \"") + key + "\"");
        return v;
    }

    // A JSON integer or a "0x" hex string, within [min, max].
    bool Unsigned(const Value& v, const std::string& entry, uint64_t min, uint64_t max, uint64_t& out) {
        uint64_t value = 0;
        // A string is read as hex only, so "12" in quotes is refused while 12 and "0xC" both give
        // 12. A number written with a decimal point, such as 3.0, is a double to the parser and no
        // integer here. Negative integers have a branch of their own so that they are told the
        // allowed range rather than a wrong type.
        if (v.IsString()) {
            if (!ParseHex(std::string_view(v.GetString(), v.GetStringLength()), value))
                return Fail(entry, Quoted(v.GetString()) + " is no \"0x\" hex number");
        } else if (v.IsUint64()) {
            value = v.GetUint64();
        } else if (v.IsInt64()) {
            return Fail(entry, std::to_string(v.GetInt64()) + " is out of range (" + std::to_string(min) + " to " +
                                   std::to_string(max) + ")");
        } else {
            return Fail(entry, "must be an integer or a \"0x\" hex string");
        }
        if (value < min || value > max)
            return Fail(entry, std::to_string(value) + " is out of range (" + std::to_string(min) + " to " +
                                   std::to_string(max) + ")");
        // Written only after the checks, so a failed read leaves the caller's default in place.
        out = value;
        return true;
    }

    bool Oid(const Value& v, const std::string& entry, uint32_t min, uint32_t& out) {
        uint64_t value = 0;
        // Limits the value to 32 bits so that the cast loses nothing. Callers use it for other
        // 32-bit fields as well, such as groups and offsets; min is 1 where 0 is no valid id and 0
        // where it stands for none or is an ordinary value.
        if (!Unsigned(v, entry, min, UINT32_MAX, value)) return false;
        out = static_cast<uint32_t>(value);
        return true;
    }

    bool Text(const Value& v, const std::string& entry, size_t maxBytes, std::string& out) {
        if (!v.IsString()) return Fail(entry, "must be a string");
        const size_t n = v.GetStringLength();
        if (n == 0) return Fail(entry, "must not be empty");
        if (n > maxBytes) return Fail(entry, "longer than " + std::to_string(maxBytes) + " bytes");
        // Later uses take such texts as C strings, which would end at the zero and drop the rest
        // unnoticed.
        if (std::memchr(v.GetString(), '\0', n)) return Fail(entry, "contains a zero character");
        // Names and files stand in messages, each of which is one line.
        for (size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(v.GetString()[i]);
            if (c < 0x20 || c == 0x7F) return Fail(entry, "contains a control character");
        }
        out.assign(v.GetString(), n);
        return true;
    }

    // The label of an array element: "list[i]", with ("name") when it has one.
    std::string Label(const char* list, size_t i, const Value& element) {
        // Built before the element has been checked, hence the tests for an object and for a
        // string name; an element with neither is called by its index alone, such as tasks[0].
        std::string label = std::string(list) + "[" + std::to_string(i) + "]";
        if (element.IsObject()) {
            const Value* name = Find(element, "name");
            if (name && name->IsString()) label += " (" + Quoted(name->GetString()) + ")";
        }
        return label;
    }

    // Checks the list as a whole before its entries are read, so an oversized list is refused
    // without work on each entry. An absent list is the caller's matter.
    bool Array(const Value& v, const std::string& entry, size_t maxCount, bool allowEmpty) {
        if (!v.IsArray()) return Fail(entry, "must be an array");
        if (v.Size() == 0 && !allowEmpty) return Fail(entry, "must not be empty");
        if (v.Size() > maxCount) return Fail(entry, "more than " + std::to_string(maxCount) + " entries");
        return true;
    }

    bool Modules(const Value& v, RunConfig& out) {
        if (!Array(v, "modules", kRunConfigMaxModules, false)) return false;
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            const std::string entry = "modules[" + std::to_string(i) + "]";
            std::string file;
            if (!Text(v[i], entry, kRunConfigMaxTextBytes, file)) return false;
            // Compared as text: two spellings of one path count as two modules. The message names
            // the earlier index.
            for (size_t j = 0; j < out.modules.size(); ++j)
                if (out.modules[j] == file)
                    return Fail(entry, Quoted(file) + " is listed already as modules[" + std::to_string(j) + "]");
            out.modules.push_back(file);
        }
        return true;
    }

    bool TakeOid(uint32_t oid, const std::string& entry) {
        // Tasks and objects share one space of ids, kept in owners_ with the label of the entry
        // that took each one. A task and an object with the same id therefore collide, and the
        // message names the first owner.
        for (uint32_t id : kHostObjectIds)
            if (oid == id) return Fail(entry, "OID " + Hex(oid) + " is the host's own object");
        auto [at, fresh] = owners_.emplace(oid, entry);
        if (!fresh) return Fail(entry, "OID " + Hex(oid) + " is taken by " + at->second);
        return true;
    }

    // Reads one task. The cycle time is given in microseconds and kept in nanoseconds, so 250
    // becomes 250000. Without "core" the field keeps its default. The id is claimed last, after
    // the rest of the entry has passed.
    bool Task(const Value& v, const std::string& entry, RunConfigTask& task) {
        if (!v.IsObject()) return Fail(entry, "must be an object");
        if (!CheckKeys(v, entry, {"oid", "name", "cycleTimeUs", "core"})) return false;
        const Value* oid = Require(v, entry, "oid");
        if (!oid || !Oid(*oid, entry + ".oid", 1, task.oid)) return false;
        const Value* name = Require(v, entry, "name");
        if (!name || !Text(*name, entry + ".name", kRunConfigMaxNameBytes, task.name)) return false;
        const Value* cycle = Require(v, entry, "cycleTimeUs");
        uint64_t us = 0;
        if (!cycle || !Unsigned(*cycle, entry + ".cycleTimeUs", kRunConfigMinCycleUs, kRunConfigMaxCycleUs, us))
            return false;
        task.cycleTimeNs = static_cast<int64_t>(us) * 1000;
        if (const Value* core = Find(v, "core")) {
            uint64_t c = 0;
            if (!Unsigned(*core, entry + ".core", 0, kRunConfigMaxCore, c)) return false;
            task.core = static_cast<uint32_t>(c);
        }
        return TakeOid(task.oid, entry);
    }

    const ParameterType* FindType(std::string_view name) {
        // An exact match, upper and lower case told apart; null when there is none, and the
        // message is the caller's.
        for (const ParameterType& t : kParameterTypes)
            if (name == t.name) return &t;
        return nullptr;
    }

    // {"name": ..., "value": ...}: the id and the type come from the
    // object's class, so a person writes what the class calls it.
    bool NamedParameterEntry(const Value& v, const std::string& entry, const RunConfigObject& object,
                             RunConfigParameter& p) {
        // One form per entry: an id or a type next to a name could contradict the class's table.
        if (Find(v, "pid") || Find(v, "type"))
            return Fail(entry, "gives \"name\" and \"" + std::string(Find(v, "pid") ? "pid" : "type") +
                                   "\"; a named parameter takes its id and type from the class, give one form only");
        std::string name;
        if (!Text(*Find(v, "name"), entry + ".name", kRunConfigMaxNameBytes, name)) return false;
        // Relies on Object having read the class first, with an id already brought to its normal
        // form.
        const NamedClass* cls = FindNamedClass(object.className, object.classById);
        if (!cls)
            return Fail(entry + ".name", "class " + Quoted(object.className) +
                                             " has no named parameters (kvhost --describe lists the classes that "
                                             "have); give \"pid\" and \"type\"");
        const NamedParameter* named = FindNamedParameter(*cls, name);
        if (!named) {
            std::string nearest;
            // Suggests close names from the same class, joined by commas, so that a slip in
            // spelling can be put right from the message.
            for (const std::string& n : NearestParameterNames(*cls, name)) nearest += (nearest.empty() ? "" : ", ") + n;
            return Fail(entry + ".name", "unknown parameter " + Quoted(name) + " of class " +
                                             NamedClassShortName(*cls) + " (nearest: " + nearest + ")");
        }
        p.pid = named->pid;
        const Value* value = Require(v, entry, "value");
        if (!value) return false;
        // "f64[3]": that many values of the element type, as a JSON array.
        const std::string_view typeText = named->type;
        const size_t bracket = typeText.find('[');
        // Without a bracket find gives npos and substr takes the whole text. For "f64[3]" the
        // bracket is at 3, so the element type is "f64".
        const ParameterType* type = FindType(typeText.substr(0, bracket));
        if (!type) return Fail(entry + ".name", "the host's table gives an unknown type");
        if (bracket == std::string_view::npos) return TypedValue(*value, entry + ".value", *type, p.data);
        // strtoul starts behind the bracket and stops at the closing one, so "f64[3]" counts 3.
        // The array must have just that many values; their bytes are appended one after another,
        // here 24 in all.
        const unsigned count = static_cast<unsigned>(std::strtoul(named->type + bracket + 1, nullptr, 10));
        if (!value->IsArray() || value->Size() != count)
            return Fail(entry + ".value", "must be an array of " + std::to_string(count) + " values (" +
                                              std::string(typeText) + ")");
        for (rapidjson::SizeType i = 0; i < value->Size(); ++i)
            if (!TypedValue((*value)[i], entry + ".value[" + std::to_string(i) + "]", *type, p.data)) return false;
        return true;
    }

    bool Parameter(const Value& v, const std::string& entry, const RunConfigObject& object, RunConfigParameter& p) {
        if (!v.IsObject()) return Fail(entry, "must be an object");
        if (!CheckKeys(v, entry, {"name", "pid", "type", "value"})) return false;
        // The presence of "name" picks the form: the table then supplies id and type. Otherwise
        // both have to be given, with an id of at least 1.
        if (Find(v, "name")) return NamedParameterEntry(v, entry, object, p);
        const Value* pid = Require(v, entry, "pid");
        if (!pid || !Oid(*pid, entry + ".pid", 1, p.pid)) return false;
        const Value* typeValue = Require(v, entry, "type");
        if (!typeValue) return false;
        if (!typeValue->IsString()) return Fail(entry + ".type", "must be a string");
        const ParameterType* type = FindType(std::string_view(typeValue->GetString(), typeValue->GetStringLength()));
        if (!type)
            return Fail(entry + ".type", "unknown type " + Quoted(typeValue->GetString()) +
                                             " (u8 to u64, i8 to i64, f32, f64, bool, string, bytes)");
        const Value* value = Require(v, entry, "value");
        if (!value) return false;
        return TypedValue(*value, entry + ".value", *type, p.data);
    }

    // Checks a JSON value against a type and encodes it. Numbers, bools and bytes are appended to
    // data, which lets an array be built by repeated calls; a string replaces what data held and
    // so stands alone.
    bool TypedValue(const Value& v, const std::string& entry, const ParameterType& type, std::vector<uint8_t>& data) {
        const std::string what = std::string("a ") + type.name;
        switch (type.kind) {
            case Kind::Unsigned: {
                // Eight bytes are a case apart because shifting a 64-bit value by 64 is undefined.
                // For two bytes the limit is 65536 - 1 = 65535.
                const uint64_t max = type.bytes == 8 ? UINT64_MAX : (uint64_t{1} << (8 * type.bytes)) - 1;
                uint64_t u = 0;
                if (!Unsigned(v, entry, 0, max, u)) return false;
                PutLittleEndian(data, u, type.bytes);
                return true;
            }
            case Kind::Signed: {
                // One byte gives 128 - 1 = 127 and a minimum of -127 - 1 = -128. Taking the
                // minimum from the maximum avoids the value -INT64_MIN, which int64_t cannot hold.
                const int64_t max = type.bytes == 8 ? INT64_MAX : (int64_t{1} << (8 * type.bytes - 1)) - 1;
                const int64_t min = -max - 1;
                const std::string range = " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
                int64_t s = 0;
                if (v.IsString()) {
                    uint64_t u = 0;
                    if (!ParseHex(std::string_view(v.GetString(), v.GetStringLength()), u))
                        return Fail(entry, Quoted(v.GetString()) + " is no \"0x\" hex number");
                    // Hex is read as a positive number and not as a bit pattern: "0xFF" for an i8
                    // is 255 and out of range, so -1 has to be written as the number -1.
                    if (u > static_cast<uint64_t>(max)) return Fail(entry, std::to_string(u) + range);
                    s = static_cast<int64_t>(u);
                } else if (v.IsInt64()) {
                    s = v.GetInt64();
                } else if (v.IsUint64()) {
                    // Reached only by integers above INT64_MAX, as smaller ones are caught by
                    // IsInt64 before.
                    return Fail(entry, std::to_string(v.GetUint64()) + range);
                } else {
                    return Fail(entry, "must be an integer or a \"0x\" hex string");
                }
                if (s < min || s > max) return Fail(entry, std::to_string(s) + range);
                // The cast keeps the two's complement bits and the low bytes are taken from them:
                // -2 as an i16 is written FE FF.
                PutLittleEndian(data, static_cast<uint64_t>(s), type.bytes);
                return true;
            }
            case Kind::Float: {
                if (!v.IsNumber()) return Fail(entry, "must be a number");
                const double d = v.GetDouble();
                // Tested before the value is narrowed, since converting a double beyond a float's
                // range is undefined. A value within range but not exact is rounded by the
                // conversion.
                if (!std::isfinite(d) || (type.bytes == 4 && std::fabs(d) > FLT_MAX))
                    return Fail(entry, "out of range for " + what);
                uint64_t bits = 0;
                if (type.bytes == 4) {
                    const float f = static_cast<float>(d);
                    uint32_t b32 = 0;
                    // The bits are copied, not converted: the integer is a mere carrier that lets
                    // floats share the byte order of PutLittleEndian.
                    std::memcpy(&b32, &f, 4);
                    bits = b32;
                } else {
                    std::memcpy(&bits, &d, 8);
                }
                PutLittleEndian(data, bits, type.bytes);
                return true;
            }
            case Kind::Bool:
                if (!v.IsBool()) return Fail(entry, "must be true or false");
                data.push_back(v.GetBool() ? 1 : 0);
                return true;
            case Kind::Text: {
                if (!v.IsString()) return Fail(entry, "must be a string");
                const size_t n = v.GetStringLength();
                if (n > kRunConfigMaxTextBytes)
                    return Fail(entry, "longer than " + std::to_string(kRunConfigMaxTextBytes) + " bytes");
                if (std::memchr(v.GetString(), '\0', n)) return Fail(entry, "contains a zero character");
                data.assign(v.GetString(), v.GetString() + n);
                // The closing zero is part of the parameter's data, so an empty string is one zero
                // byte and not an empty value.
                data.push_back(0);
                return true;
            }
            case Kind::Bytes: {
                if (!v.IsString()) return Fail(entry, "must be a string of hex digits");
                const size_t n = v.GetStringLength();
                // An even count lets the loop read pairs without running past the end. "0aFF"
                // gives 0A FF; an empty string is accepted and adds nothing.
                if (n % 2 != 0) return Fail(entry, "needs two hex digits per byte");
                if (n / 2 > kRunConfigMaxDataBytes)
                    return Fail(entry, "longer than " + std::to_string(kRunConfigMaxDataBytes) + " bytes");
                for (size_t i = 0; i < n; i += 2) {
                    const int hi = HexDigit(v.GetString()[i]);
                    const int lo = HexDigit(v.GetString()[i + 1]);
                    if (hi < 0 || lo < 0) return Fail(entry, "holds a character that is no hex digit");
                    data.push_back(static_cast<uint8_t>(hi * 16 + lo));
                }
                return true;
            }
        }
        return Fail(entry, "unknown type");
    }

    // Reads one object. config holds just the objects listed before this one, because Document
    // appends an object after it has been read; the parent check depends on that.
    bool Object(const Value& v, const std::string& entry, const RunConfig& config, RunConfigObject& object) {
        object.entry = entry;
        if (!v.IsObject()) return Fail(entry, "must be an object");
        if (!CheckKeys(v, entry, {"class", "oid", "parent", "name", "parameters", "symbols"})) return false;
        const Value* cls = Require(v, entry, "class");
        if (!cls || !Text(*cls, entry + ".class", kRunConfigMaxNameBytes, object.className)) return false;
        const std::string id = NormalizeClassId(object.className);
        // A class written as an id is kept in its normal form and marked, so that later lookups go
        // by id. Other texts stay as class names.
        if (!id.empty()) {
            object.className = id;
            object.classById = true;
        }
        const Value* oid = Require(v, entry, "oid");
        if (!oid || !Oid(*oid, entry + ".oid", 1, object.oid)) return false;
        const Value* name = Require(v, entry, "name");
        if (!name || !Text(*name, entry + ".name", kRunConfigMaxNameBytes, object.name)) return false;
        if (const Value* parent = Find(v, "parent")) {
            if (!Oid(*parent, entry + ".parent", 0, object.parent)) return false;
            // A parent of 0 is the same as none. Since the search covers earlier objects only, an
            // object cannot be its own parent and no ring of parents can arise.
            if (object.parent != 0) {
                bool before = false;
                for (const RunConfigObject& o : config.objects) before = before || o.oid == object.parent;
                if (!before)
                    return Fail(entry, "unknown parent " + Hex(object.parent) +
                                           " (a parent is an object listed before its children)");
            }
        }
        if (const Value* list = Find(v, "parameters")) {
            if (!Array(*list, entry + ".parameters", kRunConfigMaxParameters, true)) return false;
            // Summed over the whole parameter list, so several entries with area definitions count
            // together against the object's limit.
            uint64_t areaBytes = 0;
            const NamedClass* named = FindNamedClass(object.className, object.classById);
            const bool pexDevice = named && std::string_view(named->factoryName) == kClassNameHostPexDevice;
            for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
                RunConfigParameter p;
                const std::string at = entry + ".parameters[" + std::to_string(i) + "]";
                if (!Parameter((*list)[i], at, object, p)) return false;
                // Tested on the resolved id, so the check applies whether the entry gave a name or
                // a pid.
                if (p.pid == kRunConfigAreaDefinitionsPid && !AreaDefinitions(p.data, at + ".value", areaBytes))
                    return false;
                // Every run opens the object port once the objects are up:
                // a device there would take it from the run.
                if (pexDevice && p.pid == kPidPexDevicePort && p.data.size() == 4 &&
                    LoadLittleEndian(p.data) == kHostObjectPort)
                    return Fail(at + ".value", "port " + std::to_string(kHostObjectPort) +
                                                   " is the host's object port; give the device another (0: a free one)");
                object.parameters.push_back(std::move(p));
            }
        }
        if (const Value* symbols = Find(v, "symbols")) {
            if (!symbols->IsArray()) return Fail(entry + ".symbols", "must be a list");
            rapidjson::StringBuffer text;
            rapidjson::Writer<rapidjson::StringBuffer> writer(text);
            // The parsed list is written back as compact JSON, and that text, not the user's own
            // layout, is measured against the limit and handed on as the parameter's data.
            symbols->Accept(writer);
            if (text.GetSize() > kRunConfigMaxDataBytes)
                return Fail(entry + ".symbols", "longer than " + std::to_string(kRunConfigMaxDataBytes) + " bytes");
            // A list the device would refuse is the configuration's fault:
            // told before anything runs.
            HostSymbols checked;
            std::string problem;
            // Built only to see whether it can be built; the result is dropped at the end of the
            // block and just the text is kept.
            if (!BuildHostSymbols(text.GetString(), text.GetSize(), &checked, &problem)) {
                // The part before the first ": " is taken as a place inside the entry and joined
                // to it with a dot, the rest becomes the problem. A message without that separator
                // is put at the symbols list as a whole.
                const size_t colon = problem.find(": ");
                return colon == std::string::npos ? Fail(entry + ".symbols", problem)
                                                  : Fail(entry + "." + problem.substr(0, colon), problem.substr(colon + 2));
            }
            RunConfigParameter p;
            p.pid = kRunConfigSymbolsPid;
            p.data.assign(text.GetString(), text.GetString() + text.GetSize());
            // The zero ends the text for a reader that takes it as a C string; it is not counted
            // in the limit above.
            p.data.push_back(0);
            object.parameters.push_back(std::move(p));
        }
        // Last, so that an entry which failed on the way claims no id.
        return TakeOid(object.oid, entry);
    }

    // Data-area definitions: each area and all areas of the object together
    // within the limits, so that no definition asks the module for more
    // memory than the host means to give. Records the module refuses in
    // any case (size 0, a length that is no multiple of 8) are its to answer.
    bool AreaDefinitions(const std::vector<uint8_t>& data, const std::string& entry, uint64_t& total) {
        // Records of 8 bytes: the area number in the first two, the size in the last four. Bytes 2
        // and 3 play no part here, and a rest of fewer than 8 bytes is passed over by the loop
        // condition.
        for (size_t at = 0; at + 8 <= data.size(); at += 8) {
            const uint32_t area = uint32_t{data[at]} | uint32_t{data[at + 1]} << 8;
            uint32_t size = 0;
            for (int b = 0; b < 4; ++b) size |= uint32_t{data[at + 4 + b]} << (8 * b);
            if (size > limits_.maxAreaBytes)
                return Fail(entry, "data area " + std::to_string(area) + " asks for " + std::to_string(size) +
                                       " bytes (at most " + std::to_string(limits_.maxAreaBytes) + ")");
            // The sum has 64 bits while a size has 32, so large sizes add up without wrapping
            // round below the limit.
            total += size;
            if (total > limits_.maxObjectAreaBytes)
                return Fail(entry, "data areas ask for " + std::to_string(total) + " bytes together (at most " +
                                       std::to_string(limits_.maxObjectAreaBytes) + " for one object)");
        }
        return true;
    }

    // The windows two objects name for their PLC pointer variables must not
    // share a byte: each would write its records through the other's
    // pointers. Windows of one object are the module's to check.
    bool PlcWindows(const RunConfig& config) {
        // One window of one object. Owner and area name the memory it lies in, object and
        // parameter the place in the configuration for the message. Offset and size are widened to
        // 64 bits, so their sum cannot wrap as it could in 32.
        struct Window {
            size_t object, parameter;
            uint32_t owner, area;
            uint64_t offset, size;
        };
        std::vector<Window> windows;
        // Reads four bytes, lowest first; the caller makes sure that they are there, as the loop
        // does by asking for 16 bytes per record.
        auto u32 = [](const std::vector<uint8_t>& d, size_t at) {
            uint32_t v = 0;
            for (int b = 0; b < 4; ++b) v |= uint32_t{d[at + b]} << (8 * b);
            return v;
        };
        for (size_t i = 0; i < config.objects.size(); ++i) {
            const RunConfigObject& o = config.objects[i];
            for (size_t j = 0; j < o.parameters.size(); ++j) {
                const RunConfigParameter& p = o.parameters[j];
                if (p.pid != kRunConfigPlcWindowsPid) continue;
                for (size_t at = 0; at + 16 <= p.data.size(); at += 16) {
                    // Record layout: owner at 0, area at 4, offset at 8, size at 12. Just the low
                    // 16 bits of the second word are the area number.
                    const Window w{i, j, u32(p.data, at), u32(p.data, at + 4) & 0xFFFF, u32(p.data, at + 8),
                                   u32(p.data, at + 12)};
                    // An empty window covers no byte and so can overlap nothing.
                    if (w.size == 0) continue;
                    for (const Window& v : windows) {
                        // Compared with windows of other objects in the same area of the same
                        // owner. New windows are added after this loop, so each pair is looked at
                        // once, and the message names the later object first.
                        if (v.object == i || v.owner != w.owner || v.area != w.area) continue;
                        // The end is exclusive: 16 bytes at 0 and a window at 16 only touch and
                        // may stand, as 16 >= 0 + 16. A window at 8 fails both tests and overlaps.
                        if (w.offset >= v.offset + v.size || v.offset >= w.offset + w.size) continue;
                        const RunConfigObject& other = config.objects[v.object];
                        return Fail("objects[" + std::to_string(i) + "] (" + Quoted(o.name) + ").parameters[" +
                                        std::to_string(j) + "].value",
                                    "the window at " + std::to_string(w.offset) + " (" + std::to_string(w.size) +
                                        " bytes) of data area " + std::to_string(w.area) + " of " + Hex(w.owner) +
                                        " overlaps that of objects[" + std::to_string(v.object) + "] (" +
                                        Quoted(other.name) + ") at " + std::to_string(v.offset) + " (" +
                                        std::to_string(v.size) + " bytes)");
                    }
                    windows.push_back(w);
                }
            }
        }
        return true;
    }

    // Reads one request in either of two forms: a JSON text with everything else fixed, or the
    // separate fields with an object of the configuration as the target.
    bool Pex(const Value& v, const std::string& entry, const RunConfig& config, RunConfigPex& pex) {
        pex.entry = entry;
        if (!v.IsObject()) return Fail(entry, "must be an object");
        if (const Value* json = Find(v, "json")) {
            // The JSON API's road: ReadWrite on 0xF070 to the application.
            if (!CheckKeys(v, entry, {"json"})) return false;
            if (!json->IsString()) return Fail(entry + ".json", "must be a text");
            if (json->GetStringLength() > kRunConfigMaxJsonBytes)
                return Fail(entry + ".json", "is longer than " + std::to_string(kRunConfigMaxJsonBytes) + " bytes");
            // These values stand in for the keys of the other form. The target is not looked up
            // among the configured objects, and the longest permitted answer is asked for because
            // the text does not say how long it will be.
            pex.json = true;
            pex.oid = 0x05030000;
            pex.command = 9;
            pex.group = 0xF070;
            pex.readLength = kRunConfigMaxPexReadBytes;
            pex.data.assign(json->GetString(), json->GetString() + json->GetStringLength());
            return true;
        }
        if (!CheckKeys(v, entry, {"oid", "command", "group", "readLength", "data", "json"})) return false;
        const Value* oid = Require(v, entry, "oid");
        if (!oid || !Oid(*oid, entry + ".oid", 1, pex.oid)) return false;
        bool listed = false;
        for (const RunConfigObject& o : config.objects) listed = listed || o.oid == pex.oid;
        if (!listed) return Fail(entry + ".oid", Hex(pex.oid) + " is no object of the configuration");
        const Value* command = Require(v, entry, "command");
        if (!command) return false;
        // A command that is no string becomes an empty view, matches none of the names and gets
        // the same message as a wrong one.
        const std::string_view name = command->IsString()
                                          ? std::string_view(command->GetString(), command->GetStringLength())
                                          : std::string_view();
        if (name == "read")
            pex.command = 2;
        else if (name == "write")
            pex.command = 3;
        else if (name == "readwrite")
            pex.command = 9;
        else
            return Fail(entry + ".command", "must be \"read\", \"write\" or \"readwrite\"");
        const Value* group = Require(v, entry, "group");
        if (!group || !Oid(*group, entry + ".group", 0, pex.group)) return false;
        // A read needs a length and takes no data; a write takes no length; a readwrite needs the
        // length. For the latter two "data" may be left out and the request then carries no bytes.
        const bool reads = pex.command != 3;
        const Value* length = Find(v, "readLength");
        if (reads && !length) return Fail(entry, "missing \"readLength\" (a read needs it)");
        if (!reads && length) return Fail(entry + ".readLength", "a write reads nothing");
        if (length) {
            uint64_t n = 0;
            if (!Unsigned(*length, entry + ".readLength", 0, kRunConfigMaxPexReadBytes, n)) return false;
            pex.readLength = static_cast<uint32_t>(n);
        }
        const Value* data = Find(v, "data");
        if (pex.command == 2 && data) return Fail(entry + ".data", "a read writes nothing");
        if (data) {
            static constexpr ParameterType kBytes{"bytes", Kind::Bytes, 0};
            if (!TypedValue(*data, entry + ".data", kBytes, pex.data)) return false;
        }
        return true;
    }

    // A number, or a special-number text ("#Default", "#Maximum", ...).
    bool Number(const Value& v, const std::string& entry, double& out) {
        // A special text is turned into the double that stands for it, so from here on a record
        // does not tell a marker from a number by type. Other strings are refused, hex ones
        // included.
        if (v.IsNumber()) {
            out = v.GetDouble();
            return true;
        }
        if (v.IsString() && ParseSpecialNumber(&out, v.GetString(), v.GetStringLength()) >= 0) return true;
        return Fail(entry, "must be a number or a special-number text such as \"#Default\"");
    }

    bool CommandField(const Value& v, const std::string& entry, const HostCommandSpec& spec,
                      const HostCommandField& field, std::vector<uint8_t>& record) {
        // Values are copied with memcpy because the record is a plain byte vector. Command has
        // sized it to the fixed part beforehand, so the offset lies within it. The pointer is good
        // until the record grows: the two kinds that append must fetch data() again after resize.
        uint8_t* at = record.data() + field.offset;
        switch (field.kind) {
            case HostFieldKind::Number: {
                double d = 0.0;
                if (!Number(v, entry, d)) return false;
                std::memcpy(at, &d, sizeof d);
                return true;
            }
            case HostFieldKind::Integer32: {
                // IsInt is true just for integers that fit into 32 bits, so no range test is
                // needed afterwards.
                if (!v.IsInt()) return Fail(entry, "must be an integer from -2147483648 to 2147483647");
                const int32_t i = v.GetInt();
                std::memcpy(at, &i, sizeof i);
                return true;
            }
            case HostFieldKind::Unsigned16: {
                if (!v.IsUint() || v.GetUint() > 0xFFFF) return Fail(entry, "must be an integer from 0 to 65535");
                const uint16_t u = static_cast<uint16_t>(v.GetUint());
                std::memcpy(at, &u, sizeof u);
                return true;
            }
            case HostFieldKind::Unsigned32: {
                uint32_t u = 0;
                // With a minimum of 0 this is a plain 32-bit number: it is not looked up among the
                // objects.
                if (!Oid(v, entry, 0, u)) return false;
                std::memcpy(at, &u, sizeof u);
                return true;
            }
            case HostFieldKind::BufferMode: {
                uint16_t mode = 0;
                if (!v.IsString() || !HostBufferMode(v.GetString(), v.GetStringLength(), &mode))
                    return Fail(entry, "must be a buffer mode: \"Aborting\", \"Buffered\", \"BlendingLow\", "
                                       "\"BlendingPrevious\", \"BlendingNext\" or \"BlendingHigh\"");
                std::memcpy(at, &mode, sizeof mode);
                return true;
            }
            case HostFieldKind::NuxAddress: {
                unsigned b[6], port;
                char end;
                // The last conversion is a trap for trailing text: "5.1.2.3.1.1:851" fills seven
                // fields and stops, while "5.1.2.3.1.1:851x" fills eight and is refused, as is an
                // address with too few parts.
                if (!v.IsString() ||
                    std::sscanf(v.GetString(), "%u.%u.%u.%u.%u.%u:%u%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                                &port, &end) != 7 ||
                    port > 0xFFFF || b[0] > 255 || b[1] > 255 || b[2] > 255 || b[3] > 255 || b[4] > 255 || b[5] > 255)
                    return Fail(entry, "must be a Nux address such as \"5.1.2.3.1.1:851\"");
                // Six single bytes, then the port as two bytes in the host's order: port 851 is
                // 0x0353 and lies as 53 03 on a little-endian machine.
                for (int i = 0; i < 6; ++i) at[i] = static_cast<uint8_t>(b[i]);
                const uint16_t p16 = static_cast<uint16_t>(port);
                std::memcpy(at + 6, &p16, 2);
                return true;
            }
            case HostFieldKind::Oid:
            case HostFieldKind::ObjectOid:
            case HostFieldKind::ObjectOidOrNone: {
                uint32_t oid = 0;
                // Zero passes for the kind that allows none. Whether the object is in the
                // configuration has been checked in Command before this call.
                if (!Oid(v, entry, field.kind == HostFieldKind::ObjectOidOrNone ? 0 : 1, oid)) return false;
                std::memcpy(at, &oid, sizeof oid);
                return true;
            }
            case HostFieldKind::Unsigned32x3: {
                if (!v.IsArray() || v.Size() != 3) return Fail(entry, "must be a list of three object ids (0 for none)");
                for (rapidjson::SizeType i = 0; i < 3; ++i) {
                    // Three ids of four bytes each, side by side; a 0 keeps its place, so the
                    // position of the others does not shift.
                    uint32_t u = 0;
                    if (!Oid(v[i], entry + "[" + std::to_string(i) + "]", 0, u)) return false;
                    std::memcpy(at + 4 * i, &u, sizeof u);
                }
                return true;
            }
            case HostFieldKind::Number3: {
                std::vector<double> values;
                if (!Numbers(v, entry, values, 3, 3)) return false;
                std::memcpy(at, values.data(), 3 * sizeof(double));
                return true;
            }
            case HostFieldKind::NumberList: {
                std::vector<double> values;
                if (!Numbers(v, entry, values, 1, 6)) return false;
                // Behind the fixed record; the size word follows.
                const uint32_t count = static_cast<uint32_t>(values.size()), offset = spec.size;
                record.resize(spec.size + 8 * values.size());
                // The resize may have moved the record, so the pointer taken at the top is no
                // longer usable.
                at = record.data() + field.offset;
                std::memcpy(at, &count, 4);
                std::memcpy(at + 4, &offset, 4);
                std::memcpy(record.data() + offset, values.data(), 8 * values.size());
                const uint32_t size = static_cast<uint32_t>(record.size());
                std::memcpy(record.data() + 4, &size, 4);
                return true;
            }
            case HostFieldKind::Flag: {
                if (!v.IsBool()) return Fail(entry, "must be true or false");
                *at = v.GetBool() ? 1 : 0;
                return true;
            }
            case HostFieldKind::Dynamics: {
                if (!v.IsObject()) return Fail(entry, "must be an object");
                if (!CheckKeys(v, entry, {"velocity", "acceleration", "deceleration", "jerk"})) return false;
                // Members left out keep the default marker, so the receiver can tell them from a
                // limit set to a number.
                double values[4] = {kDefaultMarker, kDefaultMarker, kDefaultMarker, kDefaultMarker};
                const char* keys[4] = {"velocity", "acceleration", "deceleration", "jerk"};
                for (int i = 0; i < 4; ++i)
                    if (const Value* m = Find(v, keys[i]))
                        if (!Number(*m, entry + "." + keys[i], values[i])) return false;
                // A path limit: minima are the negated deceleration and jerk;
                // a marker stays as it is.
                auto negated = [](double x) { return std::isfinite(x) ? -x : x; };
                // The order is a minimum and a maximum for each of velocity, acceleration and
                // jerk. Velocity 100, acceleration 500, deceleration 400 and jerk 2000 give {0,
                // 100, -400, 500, -2000, 2000}.
                const double limits[6] = {0.0, values[0], negated(values[2]), values[1], negated(values[3]), values[3]};
                // The limit is appended at the record's present end: 8 bytes of head and six
                // doubles make 56. The field receives its offset, and the record's size word is
                // brought up to date, as it would otherwise still end before the limit.
                const uint32_t offset = static_cast<uint32_t>(record.size());
                record.resize(offset + 56);
                const uint16_t version = 32, type = 17;
                const uint32_t length = 56;
                std::memcpy(record.data() + offset, &version, 2);
                std::memcpy(record.data() + offset + 2, &type, 2);
                std::memcpy(record.data() + offset + 4, &length, 4);
                std::memcpy(record.data() + offset + 8, limits, sizeof limits);
                std::memcpy(record.data() + field.offset, &offset, 4);
                const uint32_t size = static_cast<uint32_t>(record.size());
                std::memcpy(record.data() + 4, &size, 4);
                return true;
            }
            case HostFieldKind::DynLimit: {
                if (!v.IsObject()) return Fail(entry, "must be an object");
                if (!CheckKeys(v, entry, {"velocity", "acceleration", "deceleration", "jerk"})) return false;
                // Same keys as above but four doubles in place, in the order of the keys and
                // without a change of sign. A velocity left out takes the command's own preset
                // instead of the default marker.
                double values[4] = {spec.velocityPreset, kDefaultMarker, kDefaultMarker, kDefaultMarker};
                const char* keys[4] = {"velocity", "acceleration", "deceleration", "jerk"};
                for (int i = 0; i < 4; ++i)
                    if (const Value* m = Find(v, keys[i]))
                        if (!Number(*m, entry + "." + keys[i], values[i])) return false;
                std::memcpy(at, values, sizeof values);
                return true;
            }
        }
        return Fail(entry, "unknown field");
    }

    // A list of numbers (at most six).
    bool Numbers(const Value& v, const std::string& entry, std::vector<double>& out, size_t min, size_t max) {
        // With equal bounds, as for a point, the list must have exactly that length. The output is
        // cleared first, so a vector used before holds just this list.
        if (!v.IsArray() || v.Size() < min || v.Size() > max)
            return Fail(entry, "must be a list of " + std::to_string(min) + " to " + std::to_string(max) + " numbers");
        out.clear();
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            double d = 0;
            if (!Number(v[i], entry + "[" + std::to_string(i) + "]", d)) return false;
            out.push_back(d);
        }
        return true;
    }

    // One path element as the path-preparation blocks write it.
    bool PathElement(const Value& v, const std::string& entry, uint32_t index, std::vector<uint8_t>& out) {
        if (!v.IsObject()) return Fail(entry, "must be an object");
        const char* kinds[] = {"line", "circle", "dwell", "blocker", "blend", "transform"};
        const char* kind = nullptr;
        // Goes through all the kinds so that two of them in one element are told as a
        // contradiction instead of the first one winning.
        for (const char* k : kinds)
            if (Find(v, k)) {
                if (kind) return Fail(entry, "holds both " + Quoted(kind) + " and " + Quoted(k));
                kind = k;
            }
        if (!kind)
            return Fail(entry, "needs one of \"line\", \"circle\", \"dwell\", \"blocker\", \"blend\", \"transform\"");
        if (std::string_view(kind) == "transform") {
            // The coordinate transform of what follows: an object's frame, 0 none.
            if (!CheckKeys(v, entry, {"transform"})) return false;
            // A fixed element of 16 bytes with the object's id in the third word. It returns
            // before the common keys are read, so an id, a buffer mode or limits beside
            // "transform" are unknown keys.
            uint32_t object = 0;
            if (!Oid(*Find(v, kind), entry + ".transform", 0, object)) return false;
            const uint32_t words[4] = {58, 16, object, 0};
            out.assign(16, 0);
            std::memcpy(out.data(), words, 16);
            return true;
        }
        if (!CheckKeys(v, entry, {"line", "circle", "dwell", "blocker", "blend", "id", "dynLimit", "bufferMode",
                                  "transition", "transitionParameters"}))
            return false;
        // Elements without an id are numbered by position from 1: the first gets 1, the third 3.
        // An explicit id is not compared with those of other elements.
        uint64_t id = index + 1;
        if (const Value* m = Find(v, "id"))
            if (!Unsigned(*m, entry + ".id", 0, UINT32_MAX, id)) return false;
        uint16_t buffer = 1;
        if (const Value* m = Find(v, "bufferMode")) {
            if (!m->IsString() || !HostBufferMode(m->GetString(), m->GetStringLength(), &buffer))
                return Fail(entry + ".bufferMode", "must be a buffer mode: \"Aborting\", \"Buffered\", "
                                                   "\"BlendingLow\", \"BlendingPrevious\", \"BlendingNext\" or "
                                                   "\"BlendingHigh\"");
        }
        // Copies into the element at a byte offset and does not grow it, so out must have its
        // final size before the first call.
        auto put = [&out](uint32_t at, const void* p, size_t n) { std::memcpy(out.data() + at, p, n); };
        const std::string what = std::string(kind);
        if (what == "dwell" || what == "blocker") {
            const bool dwell = what == "dwell";
            // The head is type, size and id. Both kinds have a fixed length and are finished in
            // this branch; the lists further down belong to the other kinds.
            const uint32_t head[3] = {dwell ? 103u : 107u, dwell ? 32u : 24u, uint32_t(id)};
            out.assign(head[1], 0);
            put(0, head, 12);
            const Value& d = *Find(v, kind);
            if (dwell) {
                double t = 0;
                if (!Number(d, entry + ".dwell", t)) return false;
                // In a dwell the time lies at 16 and the buffer mode at 24.
                put(16, &t, 8);
                put(24, &buffer, 2);
            } else {
                uint64_t blocker = 0;
                if (!Unsigned(d, entry + ".blocker", 0, UINT32_MAX, blocker)) return false;
                const uint32_t b = uint32_t(blocker);
                // A blocker has its number at 12, a byte set to 1 at 16 and the buffer mode at 18,
                // so the two layouts share no more than the first 12 bytes.
                put(12, &b, 4);
                out[16] = 1;
                put(18, &buffer, 2);
            }
            return true;
        }
        // Limits that are not given stay default markers, for "dynLimit" left out altogether as
        // for single keys missing from it.
        double dyn[4] = {kDefaultMarker, kDefaultMarker, kDefaultMarker, kDefaultMarker};
        if (const Value* m = Find(v, "dynLimit")) {
            if (!m->IsObject()) return Fail(entry + ".dynLimit", "must be an object");
            if (!CheckKeys(*m, entry + ".dynLimit", {"velocity", "acceleration", "deceleration", "jerk"})) return false;
            const char* keys[4] = {"velocity", "acceleration", "deceleration", "jerk"};
            for (int i = 0; i < 4; ++i)
                if (const Value* x = Find(*m, keys[i]))
                    if (!Number(*x, entry + ".dynLimit." + keys[i], dyn[i])) return false;
        }
        uint64_t transition = 0x1000;
        if (const Value* m = Find(v, "transition"))
            if (!Unsigned(*m, entry + ".transition", 0, 0x7FFF, transition)) return false;
        // Three lists gathered first and written at the end, because the element's size depends on
        // how many values they hold together.
        std::vector<double> params, targets, aux;
        if (const Value* m = Find(v, "transitionParameters"))
            if (!Numbers(*m, entry + ".transitionParameters", params, 0, 6)) return false;
        // The values of a blend element, the case that needs no more; line and circle put their
        // own type and a longer head in their place.
        uint32_t type = 111, head = 64;
        uint16_t circleMode = 0, arcKind = 0x3002;
        if (what == "line" || what == "circle") {
            const Value& g = *Find(v, kind);
            const std::string at = entry + "." + what;
            if (!g.IsObject()) return Fail(at, "must be an object");
            const Value* t = Require(g, at, "target");
            // The number of target values is not compared with the group's axes here; one to six
            // are taken as they come.
            if (!t || !Numbers(*t, at + ".target", targets, 1, 6)) return false;
            if (what == "line") {
                if (!CheckKeys(g, at, {"target"})) return false;
                type = 109;
                head = 72;
            } else {
                if (!CheckKeys(g, at, {"target", "centre", "threePoints", "radiusVector", "arcKind"})) return false;
                type = 110;
                head = 88;
                // Counts the ways the circle is described. Each sets the mode and fills aux, so
                // with two of them the later would win without notice; the count refuses that, and
                // also a circle with none.
                int given = 0;
                if (const Value* c = Find(g, "centre")) {
                    if (!Numbers(*c, at + ".centre", aux, 2, 3)) return false;
                    circleMode = 0x2001;
                    ++given;
                }
                if (const Value* c = Find(g, "threePoints")) {
                    if (!Numbers(*c, at + ".threePoints", aux, 2, 3)) return false;
                    circleMode = 0x2000;
                    ++given;
                }
                if (const Value* c = Find(g, "radiusVector")) {
                    if (!Numbers(*c, at + ".radiusVector", aux, 3, 3)) return false;
                    circleMode = 0x2002;
                    ++given;
                }
                if (given != 1) return Fail(at, "needs exactly one of \"centre\", \"threePoints\", \"radiusVector\"");
                if (const Value* k = Find(g, "arcKind")) {
                    const char* names[] = {"Clockwise", "CounterClockwise", "Short", "Long"};
                    bool found = false;
                    // The names stand in the order of their values: "Clockwise" is 0x3000 and
                    // "Long" 0x3003. Without "arcKind" the start value 0x3002 applies, which is
                    // "Short".
                    for (uint16_t i = 0; i < 4; ++i)
                        if (k->IsString() && std::string_view(k->GetString(), k->GetStringLength()) == names[i])
                            arcKind = uint16_t(0x3000 + i), found = true;
                    if (!found)
                        return Fail(at + ".arcKind",
                                    "must be \"Clockwise\", \"CounterClockwise\", \"Short\" or \"Long\"");
                }
            }
        } else if (!Find(v, "blend")->IsObject() || !Find(v, "blend")->ObjectEmpty()) {
            // A blend carries its settings in the common keys, so a key inside its object would
            // have no effect and is refused.
            return Fail(entry + ".blend", "must be an empty object");
        }
        // Head plus 8 bytes for each value of the three lists: a line with three targets and no
        // transition parameters takes 72 + 24 = 96 bytes.
        const uint32_t size = head + 8 * uint32_t(params.size() + targets.size() + aux.size());
        out.assign(size, 0);
        const uint32_t words[3] = {type, size, uint32_t(id)};
        put(0, words, 12);
        put(16, dyn, 32);
        put(48, &buffer, 2);
        const uint16_t tr = uint16_t(transition);
        put(50, &tr, 2);
        // Where the next list begins, counted from the start of the element. The lambda below
        // takes it by reference and moves it on, so the lists lie one behind another without gaps.
        uint32_t at = head;
        auto list = [&](uint32_t countField, uint32_t offsetField, const std::vector<double>& values) {
            const uint32_t n = uint32_t(values.size());
            // An empty list still gets count 0 and the current offset. For the line of 96 bytes
            // the parameters are {0, 72} and the targets {3, 72}, with values at 72, 80 and 88;
            // the position ends at 96, the size computed above.
            put(countField, &n, 4);
            put(offsetField, &at, 4);
            for (double x : values) put(at, &x, 8), at += 8;
        };
        // The order of the calls decides where the values lie: parameters, then targets, then the
        // circle's points.
        list(56, 60, params);
        if (type == 109) list(64, 68, targets);
        if (type == 110) {
            // Mode and arc kind exist for circles alone and take the place where a line has the
            // count of its targets; that is why the circle's lists are described 4 bytes further
            // on.
            put(64, &circleMode, 2);
            put(66, &arcKind, 2);
            list(68, 72, targets);
            list(76, 80, aux);
        }
        return true;
    }

    // The MovePath record {45, size, count, 0, elements...}.
    bool PathRecord(const Value& v, const std::string& entry, std::vector<uint8_t>& record) {
        if (!Array(v, entry, kRunConfigMaxPathElements, false)) return false;
        // Room for the head, which is written last, when the total size is known. Elements are
        // appended as they are: their offsets count from their own start, so their place in the
        // record does not matter.
        record.assign(16, 0);
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            std::vector<uint8_t> element;
            if (!PathElement(v[i], entry + "[" + std::to_string(i) + "]", i, element)) return false;
            record.insert(record.end(), element.begin(), element.end());
        }
        // Checked on the finished bytes in addition to the count of elements, because elements
        // differ in length.
        if (record.size() > kRunConfigMaxDataBytes) return Fail(entry, "longer than the record allows");
        const uint32_t head[4] = {45, uint32_t(record.size()), v.Size(), 0};
        std::memcpy(record.data(), head, 16);
        return true;
    }

    // Reads one command and builds its record: the name gives the spec, the spec gives the
    // permitted keys, the target, the presets and the layout. previousNs is the time of the
    // command listed before, 0 for the first.
    bool Command(const Value& v, const std::string& entry, const RunConfig& config, int64_t previousNs,
                 RunConfigCommand& c) {
        c.entry = entry;
        if (!v.IsObject()) return Fail(entry, "must be an object");
        const Value* name = Require(v, entry, "command");
        if (!name) return false;
        if (!name->IsString()) return Fail(entry + ".command", "must be a string");
        const HostCommandSpec* spec = FindHostCommand(name->GetString(), name->GetStringLength());
        if (!spec) {
            size_t count = 0;
            // Lists the known commands in the message, so a wrong name can be put right without a
            // look elsewhere.
            const HostCommandSpec* all = HostCommandSpecs(&count);
            std::string known;
            for (size_t i = 0; i < count; ++i) known += std::string(i ? ", " : "") + all[i].name;
            return Fail(entry + ".command", "unknown command " + Quoted(name->GetString()) + " (" + known + ")");
        }
        const bool movePath = std::string_view(spec->name) == kHostMovePathCommand;
        const bool groupStop = std::string_view(spec->name) == "GroupStop";
        // The keys: the entry's own and the command's fields.
        std::map<std::string, int> seen;
        // CheckKeys takes a fixed list, but here the permitted keys depend on the command, so the
        // same two checks are made against its fields. "path" is known to the path command alone
        // and "releaseMs" to GroupStop.
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
            const std::string key(m->name.GetString(), m->name.GetStringLength());
            bool known = key == "timeMs" || key == "axis" || key == "command" || key == "group";
            for (const HostCommandField& f : spec->fields) known = known || (f.key && key == f.key);
            known = known || (key == "path" && movePath) || (key == "releaseMs" && groupStop);
            if (!known) return Fail(entry, "unknown key " + Quoted(key) + " for " + spec->name);
            if (seen[key]++) return Fail(entry, "key " + Quoted(key) + " given twice");
        }
        const Value* time = Require(v, entry, "timeMs");
        uint64_t ms = 0;
        if (!time || !Unsigned(*time, entry + ".timeMs", 0, kRunConfigMaxTimeMs, ms)) return false;
        c.timeNs = static_cast<int64_t>(ms) * 1000000;
        // Equal times are permitted; the order of the list then decides. The caller passes the
        // time on from command to command.
        if (c.timeNs < previousNs)
            return Fail(entry + ".timeMs", std::to_string(ms) + " lies before the previous command's time (" +
                                               std::to_string(previousNs / 1000000) +
                                               "); commands are listed in the order of their times");
        // The end itself is excluded: with a run of 100 ms the last permitted time is 99.
        if (c.timeNs >= config.EndTimeNs())
            return Fail(entry + ".timeMs", std::to_string(ms) + " is not before the run's end (" +
                                               std::to_string(config.EndTimeNs() / 1000000) + " ms)");
        // The target: "axis", or "group" for a group's commands (whose
        // AddAxisToGroup names its member axis as "axis").
        bool memberField = false, groupField = false;
        // Finds out whether "axis" or "group" is one of the command's own fields, as the same word
        // then cannot name the target.
        for (const HostCommandField& f : spec->fields) {
            memberField = memberField || (f.key && std::string_view(f.key) == "axis");
            groupField = groupField || (f.key && std::string_view(f.key) == "group");
        }
        // AddToGroup names the group it joins as a field: its target is "axis".
        const char* targetKey = !groupField && (Find(v, "group") || memberField) ? "group" : "axis";
        // Where neither key is a field, both name a target, and one of them would be ignored
        // without notice.
        if (Find(v, "group") && !memberField && !groupField && Find(v, "axis"))
            return Fail(entry, "names both \"group\" and \"axis\"");
        const Value* axis = Require(v, entry, targetKey);
        if (!axis || !Oid(*axis, entry + "." + targetKey, 1, c.oid)) return false;
        bool listed = false;
        for (const RunConfigObject& o : config.objects) listed = listed || o.oid == c.oid;
        if (!listed) return Fail(entry + "." + targetKey, Hex(c.oid) + " is no object of the configuration");
        // The other objects a command names (a group's member, the group or
        // track a mover joins or moves on, the part whose position becomes
        // active) are held to the same rule as the target; 0 where a field
        // takes it means none (the mover's own track).
        for (const HostCommandField& f : spec->fields) {
            const bool orNone = f.kind == HostFieldKind::ObjectOidOrNone;
            // Fields of the plain Oid kind are left out on purpose of this test: just the two
            // object kinds are looked up in the configuration.
            const Value* named = f.key && (orNone || f.kind == HostFieldKind::ObjectOid) ? Find(v, f.key) : nullptr;
            if (!named) continue;
            uint32_t oid = 0;
            if (orNone && !Oid(*named, entry + "." + f.key, 0, oid)) return false;
            // A 0 in such a field means none and needs no lookup, which would refuse it.
            if (orNone && oid == 0) continue;
            if (!ListedObject(*named, entry + "." + f.key, config, oid)) return false;
        }
        c.name = spec->name;
        c.feedbackKind = spec->feedbackKind;
        c.feedbackSize = spec->feedbackSize;
        c.updateKind = spec->updateKind;
        c.updateSize = spec->updateSize;
        if (const Value* release = Find(v, "releaseMs")) {
            uint64_t at = 0;
            // The release may coincide with the command but not lie before it. Its upper bound is
            // the general time limit and not the end of this run.
            if (!Unsigned(*release, entry + ".releaseMs", ms, kRunConfigMaxTimeMs, at)) return false;
            c.releaseNs = static_cast<int64_t>(at) * 1000000;
        }
        // The path command's record consists of its elements, so presets and fields of the spec
        // are not applied to it.
        if (movePath) {
            const Value* path = Require(v, entry, "path");
            return path && PathRecord(*path, entry + ".path", c.record);
        }
        // The fixed part, zeroed, with type and size in the first two words. Fields that append to
        // the record later correct the size.
        c.record.assign(spec->size, 0);
        std::memcpy(c.record.data(), &spec->type, 4);
        std::memcpy(c.record.data() + 4, &spec->size, 4);
        // Presets: a number not given is #Invalid, limits as the command says.
        for (const HostCommandField& f : spec->fields) {
            if (!f.key) continue;
            if (f.kind == HostFieldKind::Number)
                std::memcpy(c.record.data() + f.offset, f.hasPreset ? &f.preset : &kInvalidMarker, 8);
            if (f.hasPreset && f.kind == HostFieldKind::Unsigned16) {
                const uint16_t preset = static_cast<uint16_t>(f.preset);
                std::memcpy(c.record.data() + f.offset, &preset, sizeof preset);
            }
            if (f.hasPreset && f.kind == HostFieldKind::Flag) c.record[f.offset] = f.preset != 0.0 ? 1 : 0;
            if (f.kind == HostFieldKind::DynLimit) {
                const double preset[4] = {spec->velocityPreset, kDefaultMarker, kDefaultMarker, kDefaultMarker};
                std::memcpy(c.record.data() + f.offset, preset, sizeof preset);
            }
        }
        // A second pass in the order of the spec, not of the JSON text, so the layout of appended
        // parts does not depend on how the entry was typed.
        for (const HostCommandField& f : spec->fields) {
            if (!f.key) continue;
            const Value* value = Find(v, f.key);
            if (!value) {
                if (f.required) return Fail(entry, std::string("missing \"") + f.key + "\" (" + spec->name + " needs it)");
                continue;
            }
            if (!CommandField(*value, entry + "." + f.key, *spec, f, c.record)) return false;
        }
        return true;
    }

    // "timeMs" before the run's end.
    bool StepTime(const Value& v, const std::string& entry, const RunConfig& config, int64_t& ns) {
        // Shared by the lists whose entries have a time. It checks the range alone; lists that
        // must be in order compare neighbouring times themselves, while "set" and "pexParameter"
        // are not held to an order.
        const Value* time = Require(v, entry, "timeMs");
        uint64_t ms = 0;
        if (!time || !Unsigned(*time, entry + ".timeMs", 0, kRunConfigMaxTimeMs, ms)) return false;
        ns = static_cast<int64_t>(ms) * 1000000;
        if (ns >= config.EndTimeNs())
            return Fail(entry + ".timeMs", std::to_string(ms) + " is not before the run's end (" +
                                               std::to_string(config.EndTimeNs() / 1000000) + " ms)");
        return true;
    }

    bool ListedObject(const Value& v, const std::string& entry, const RunConfig& config, uint32_t& oid) {
        // Writes oid before the lookup; a caller goes on with it only when true comes back. With a
        // minimum of 1 a 0 is refused as out of range.
        if (!Oid(v, entry, 1, oid)) return false;
        for (const RunConfigObject& o : config.objects)
            if (o.oid == oid) return true;
        return Fail(entry, Hex(oid) + " is no object of the configuration");
    }

    // An axis reference's id: an object of the configuration, or an NC axis
    // number below 256 (kept as the number: the blocks turn it into the NC
    // axis's object id) whose NC axis is one.
    bool NcAxisNumber(const Value& v, const std::string& entry, const RunConfig& config, uint32_t& id) {
        if (!Oid(v, entry, 1, id)) return false;
        // From 256 on the number is an object id like others. Below, it is converted for the
        // lookup only: 3 is accepted when NcAxisOid(3) is an object, and id stays 3.
        if (id >= 256) return ListedObject(v, entry, config, id);
        for (const RunConfigObject& o : config.objects)
            if (o.oid == NcAxisOid(id)) return true;
        return Fail(entry, "NC axis " + std::to_string(id) + " (" + Hex(NcAxisOid(id)) +
                               ") is no object of the configuration");
    }

    const ParameterType* TypeOf(const Value* typeValue, const std::string& entry) {
        // Null here means that Require has recorded the missing key already, so no second message
        // is made. Callers can pass its result straight in.
        if (!typeValue) return nullptr;
        if (!typeValue->IsString()) {
            Fail(entry, "must be a string");
            return nullptr;
        }
        for (const ParameterType& t : kParameterTypes)
            if (std::string_view(typeValue->GetString(), typeValue->GetStringLength()) == t.name) return &t;
        Fail(entry, "unknown type " + Quoted(typeValue->GetString()) +
                        " (u8 to u64, i8 to i64, f32, f64, bool, string, bytes)");
        return nullptr;
    }

    // Reads one timed parameter write. Unlike the parameters of an object it has no form with a
    // name, and a pid of 0 is accepted.
    bool Set(const Value& v, const std::string& entry, const RunConfig& config, RunConfigSet& s) {
        s.entry = entry;
        if (!v.IsObject()) return Fail(entry, "must be an object");
        if (!CheckKeys(v, entry, {"timeMs", "object", "pid", "type", "value"})) return false;
        if (!StepTime(v, entry, config, s.timeNs)) return false;
        const Value* object = Require(v, entry, "object");
        if (!object || !ListedObject(*object, entry + ".object", config, s.oid)) return false;
        const Value* pid = Require(v, entry, "pid");
        if (!pid || !Oid(*pid, entry + ".pid", 0, s.pid)) return false;
        const ParameterType* type = TypeOf(Require(v, entry, "type"), entry + ".type");
        if (!type) return false;
        const Value* value = Require(v, entry, "value");
        return value && TypedValue(*value, entry + ".value", *type, s.data);
    }

    // Reads one timed access by offset and group. A write takes its length from the encoded value,
    // a read from "length"; the keys of the other kind are refused rather than ignored.
    bool PexParameter(const Value& v, const std::string& entry, const RunConfig& config, RunConfigPexParameter& p) {
        p.entry = entry;
        if (!v.IsObject()) return Fail(entry, "must be an object");
        if (!CheckKeys(v, entry, {"timeMs", "object", "op", "offset", "group", "length", "type", "value"}))
            return false;
        if (!StepTime(v, entry, config, p.timeNs)) return false;
        const Value* object = Require(v, entry, "object");
        if (!object || !ListedObject(*object, entry + ".object", config, p.oid)) return false;
        const Value* op = Require(v, entry, "op");
        if (!op) return false;
        const std::string_view name =
            op->IsString() ? std::string_view(op->GetString(), op->GetStringLength()) : std::string_view();
        if (name != "read" && name != "write") return Fail(entry + ".op", "must be \"read\" or \"write\"");
        p.write = name == "write";
        const Value* offset = Require(v, entry, "offset");
        if (!offset || !Oid(*offset, entry + ".offset", 0, p.offset)) return false;
        const Value* group = Require(v, entry, "group");
        if (!group || !Oid(*group, entry + ".group", 0, p.group)) return false;
        const Value* length = Find(v, "length");
        if (p.write) {
            if (length) return Fail(entry + ".length", "a write's length is that of its value");
            const ParameterType* type = TypeOf(Require(v, entry, "type"), entry + ".type");
            if (!type) return false;
            const Value* value = Require(v, entry, "value");
            if (!value || !TypedValue(*value, entry + ".value", *type, p.data)) return false;
            // Tested after encoding, as the length of strings and hex bytes is known only then; a
            // string counts with its closing zero.
            if (p.data.size() > kRunConfigMaxPexParameterBytes)
                return Fail(entry + ".value", "is longer than " + std::to_string(kRunConfigMaxPexParameterBytes) +
                                                  " bytes");
            p.length = static_cast<uint32_t>(p.data.size());
            return true;
        }
        if (Find(v, "type") || Find(v, "value")) return Fail(entry, "a read takes a \"length\", no value");
        if (!length) return Fail(entry, "missing \"length\" (a read needs it)");
        uint64_t n = 0;
        // At least one byte: a read of length 0 is refused, though a write of an empty "bytes"
        // value passes with length 0.
        if (!Unsigned(*length, entry + ".length", 1, kRunConfigMaxPexParameterBytes, n)) return false;
        p.length = static_cast<uint32_t>(n);
        return true;
    }

    bool Selftest(const Value& v, const std::string& entry, const RunConfig& config, RunConfigSelftest& t) {
        t.entry = entry;
        if (!v.IsObject()) return Fail(entry, "must be an object");
        if (!CheckKeys(v, entry, {"object", "runs"})) return false;
        const Value* object = Require(v, entry, "object");
        if (!object || !ListedObject(*object, entry + ".object", config, t.oid)) return false;
        // One entry per object, so that its runs stand in a single list whose order can be
        // checked.
        for (const RunConfigSelftest& other : config.selftests)
            if (other.oid == t.oid) return Fail(entry + ".object", Hex(t.oid) + " is run by " + other.entry + " already");
        const Value* runs = Require(v, entry, "runs");
        if (!runs || !Array(*runs, entry + ".runs", kRunConfigMaxSteps, false)) return false;
        for (rapidjson::SizeType i = 0; i < runs->Size(); ++i) {
            const Value& r = (*runs)[i];
            RunConfigSelftestRun run;
            run.entry = entry + ".runs[" + std::to_string(i) + "]";
            if (!r.IsObject()) return Fail(run.entry, "must be an object");
            if (!CheckKeys(r, run.entry, {"timeMs", "index", "breakOnFailure"})) return false;
            if (!StepTime(r, run.entry, config, run.timeNs)) return false;
            // Runs with equal times are accepted and stay in the order listed.
            if (!t.runs.empty() && run.timeNs < t.runs.back().timeNs)
                return Fail(run.entry + ".timeMs", "lies before the previous run's time; runs are listed in order");
            const Value* index = Require(r, run.entry, "index");
            uint64_t n = 0;
            if (!index || !Unsigned(*index, run.entry + ".index", 0, UINT32_MAX, n)) return false;
            run.index = static_cast<uint32_t>(n);
            // Without the key the run keeps the default of its type.
            if (const Value* b = Find(r, "breakOnFailure")) {
                if (!b->IsBool()) return Fail(run.entry + ".breakOnFailure", "must be true or false");
                run.breakOnFailure = b->GetBool();
            }
            t.runs.push_back(std::move(run));
        }
        return true;
    }

    bool Registry(const Value& v, const std::string& entry, RunConfigRegistryValue& r) {
        if (!v.IsObject()) return Fail(entry, "must be an object");
        if (!CheckKeys(v, entry, {"key", "name", "value"})) return false;
        // The key may be left out; the default is in place before the lookup and is replaced only
        // by a text that passes.
        r.key = kPexSystemRegistryKey;
        if (const Value* key = Find(v, "key"))
            if (!Text(*key, entry + ".key", kRunConfigMaxNameBytes, r.key)) return false;
        const Value* name = Require(v, entry, "name");
        if (!name || !Text(*name, entry + ".name", kRunConfigMaxNameBytes, r.name)) return false;
        const Value* value = Require(v, entry, "value");
        return value && Oid(*value, entry + ".value", 0, r.value);
    }

    bool Run(const Value& v, RunConfig& out) {
        if (!v.IsObject()) return Fail("run", "must be an object");
        if (!CheckKeys(v, "run", {"cycles", "timeMs"})) return false;
        const Value* cycles = Find(v, "cycles");
        const Value* time = Find(v, "timeMs");
        // The two negations are equal when both keys are there or both are missing, and either
        // case is refused.
        if (!cycles == !time) return Fail("run", "needs exactly one of \"cycles\" and \"timeMs\"");
        uint64_t n = 0;
        // One of the two fields is filled and the other keeps its default; EndTimeNs takes a
        // cycles value of 0 as the sign that the time was given. The minimum of 1 keeps that sign
        // unambiguous.
        if (cycles) {
            if (!Unsigned(*cycles, "run.cycles", 1, kRunConfigMaxCycles, n)) return false;
            out.cycles = n;
        } else {
            if (!Unsigned(*time, "run.timeMs", 1, kRunConfigMaxTimeMs, n)) return false;
            out.timeNs = static_cast<int64_t>(n) * 1000000;
        }
        // Every task runs until the end: bound the cycles of all of them.
        const uint64_t end = static_cast<uint64_t>(out.EndTimeNs());
        uint64_t total = 0;
        for (const RunConfigTask& t : out.tasks) {
            const uint64_t cycle = static_cast<uint64_t>(t.cycleTimeNs);
            // Rounded up, as a cycle that starts before the end counts: 10 ms with a 3 ms cycle
            // makes 4, starting at 0, 3, 6 and 9.
            total += (end + cycle - 1) / cycle;
        }
        // The message names the key that was used, though the number in it is the sum over the
        // tasks and may be larger than the value given.
        if (total > limits_.maxRunCycles)
            return Fail(cycles ? "run.cycles" : "run.timeMs",
                        "means " + std::to_string(total) + " cycles of all tasks together (at most " +
                            std::to_string(limits_.maxRunCycles) + ")");
        return true;
    }

    // Reads the sections in the order of their dependencies and not of the text. A section moved
    // forward would be checked against empty lists or a run without a length.
    bool Document(const Value& root, RunConfig& out) {
        if (!root.IsObject()) return Fail("configuration", "must be a JSON object");
        if (!CheckKeys(root, "configuration", {"modules", "registry", "tasks", "objects", "pex", "commands", "fileRoot",
                                                  "run", "set", "pexParameter", "selftest", "plc"}))
            return false;
        const Value* modules = Require(root, "configuration", "modules");
        if (!modules || !Modules(*modules, out)) return false;
        const Value* tasks = Require(root, "configuration", "tasks");
        if (!tasks || !Array(*tasks, "tasks", kRunConfigMaxTasks, false)) return false;
        for (rapidjson::SizeType i = 0; i < tasks->Size(); ++i) {
            RunConfigTask task;
            if (!Task((*tasks)[i], Label("tasks", i, (*tasks)[i]), task)) return false;
            out.tasks.push_back(std::move(task));
        }
        if (const Value* objects = Find(root, "objects")) {
            if (!Array(*objects, "objects", kRunConfigMaxObjects, true)) return false;
            for (rapidjson::SizeType i = 0; i < objects->Size(); ++i) {
                RunConfigObject object;
                // Gets the configuration as filled so far, so the parent lookup sees the earlier
                // objects only.
                if (!Object((*objects)[i], Label("objects", i, (*objects)[i]), out, object)) return false;
                out.objects.push_back(std::move(object));
            }
            // Needs the complete list, because it compares windows across objects.
            if (!PlcWindows(out)) return false;
        }
        if (const Value* pex = Find(root, "pex")) {
            if (!Array(*pex, "pex", kRunConfigMaxPex, true)) return false;
            for (rapidjson::SizeType i = 0; i < pex->Size(); ++i) {
                RunConfigPex request;
                if (!Pex((*pex)[i], "pex[" + std::to_string(i) + "]", out, request)) return false;
                out.pex.push_back(std::move(request));
            }
        }
        if (const Value* registry = Find(root, "registry")) {
            if (!Array(*registry, "registry", kRunConfigMaxRegistryValues, true)) return false;
            for (rapidjson::SizeType i = 0; i < registry->Size(); ++i) {
                RunConfigRegistryValue r;
                if (!Registry((*registry)[i], Label("registry", i, (*registry)[i]), r)) return false;
                out.registry.push_back(std::move(r));
            }
        }
        if (const Value* fileRoot = Find(root, "fileRoot")) {
            if (!Text(*fileRoot, "fileRoot", kRunConfigMaxTextBytes, out.fileRoot)) return false;
        }
        // Before commands, sets, parameter accesses, self tests and the PLC part, all of which
        // compare their times with the run's end.
        const Value* run = Require(root, "configuration", "run");
        if (!run || !Run(*run, out)) return false;
        if (const Value* commands = Find(root, "commands")) {
            if (!Array(*commands, "commands", kRunConfigMaxCommands, true)) return false;
            // Starts at 0, below which no time can lie, and then follows the list; this is what
            // makes Command able to check the order.
            int64_t previous = 0;
            for (rapidjson::SizeType i = 0; i < commands->Size(); ++i) {
                const Value& c = (*commands)[i];
                std::string label = "commands[" + std::to_string(i) + "]";
                if (c.IsObject())
                    if (const Value* name = Find(c, "command"); name && name->IsString())
                        label += " (" + Quoted(name->GetString()) + ")";
                RunConfigCommand command;
                if (!Command(c, label, out, previous, command)) return false;
                previous = command.timeNs;
                out.commands.push_back(std::move(command));
            }
        }
        if (const Value* sets = Find(root, "set")) {
            if (!Array(*sets, "set", kRunConfigMaxSteps, true)) return false;
            for (rapidjson::SizeType i = 0; i < sets->Size(); ++i) {
                RunConfigSet s;
                if (!Set((*sets)[i], "set[" + std::to_string(i) + "]", out, s)) return false;
                out.sets.push_back(std::move(s));
            }
        }
        if (const Value* steps = Find(root, "pexParameter")) {
            if (!Array(*steps, "pexParameter", kRunConfigMaxSteps, true)) return false;
            for (rapidjson::SizeType i = 0; i < steps->Size(); ++i) {
                RunConfigPexParameter p;
                if (!PexParameter((*steps)[i], "pexParameter[" + std::to_string(i) + "]", out, p)) return false;
                out.pexParameters.push_back(std::move(p));
            }
        }
        if (const Value* tests = Find(root, "selftest")) {
            if (!Array(*tests, "selftest", kRunConfigMaxObjects, true)) return false;
            for (rapidjson::SizeType i = 0; i < tests->Size(); ++i) {
                RunConfigSelftest t;
                if (!Selftest((*tests)[i], "selftest[" + std::to_string(i) + "]", out, t)) return false;
                out.selftests.push_back(std::move(t));
            }
        }
        // Last, since it refers to tasks and objects and its steps need the run's end.
        if (const Value* plc = Find(root, "plc")) {
            if (!Plc(*plc, out)) return false;
        }
        return true;
    }

    // A value for a block's field, as its declared type takes it.
    bool PlcValue(const Value& v, const std::string& entry, const PlcFieldDeclaration& f, const RunConfigPlc& plc,
                  RunConfigPlcInput& in) {
        // The bytes have the declared width and start as zeros. A pointer field leaves them so and
        // stores an index instead, because the address it will point to does not exist while the
        // text is being read.
        in.offset = f.offset;
        in.bytes.assign(f.bytes, 0);
        switch (f.type) {
            case PlcFieldType::kBool:
                if (!v.IsBool()) return Fail(entry, "must be true or false");
                // The first byte is written and the rest of the field stays zero.
                in.bytes[0] = v.GetBool() ? 1 : 0;
                return true;
            case PlcFieldType::kU16:
            case PlcFieldType::kU32:
            case PlcFieldType::kU64: {
                const uint64_t max = f.type == PlcFieldType::kU16   ? 0xFFFF
                                     : f.type == PlcFieldType::kU32 ? UINT32_MAX
                                                                    : UINT64_MAX;
                uint64_t x = 0;
                if (!Unsigned(v, entry, 0, max, x)) return false;
                std::memcpy(in.bytes.data(), &x, f.bytes);  // little endian, as the PLC
                return true;
            }
            case PlcFieldType::kI32: {
                if (!v.IsInt()) return Fail(entry, "must be an integer from -2147483648 to 2147483647");
                const int32_t i = v.GetInt();
                std::memcpy(in.bytes.data(), &i, sizeof i);
                return true;
            }
            case PlcFieldType::kF64: {
                double d = 0.0;
                if (!Number(v, entry, d)) return false;
                std::memcpy(in.bytes.data(), &d, sizeof d);
                return true;
            }
            case PlcFieldType::kPointer:
                if (!v.IsString()) return Fail(entry, "must name one of plc.references, plc.memory or plc.blocks");
                // References come first, then memory, then blocks, and the first match wins. The
                // first two kinds cannot share a name, but a block may bear the name of either and
                // is then not reachable here.
                for (size_t r = 0; r < plc.references.size(); ++r)
                    if (plc.references[r].name == v.GetString()) {
                        in.reference = static_cast<int>(r);
                        return true;
                    }
                for (size_t r = 0; r < plc.memory.size(); ++r)
                    if (plc.memory[r].name == v.GetString()) {
                        in.memory = static_cast<int>(r);
                        return true;
                    }
                // Only a block listed before: its instance exists when this
                // field is set.
                for (size_t r = 0; r < plc.blocks.size(); ++r)
                    if (plc.blocks[r].name == v.GetString()) {
                        in.instance = static_cast<int>(r);
                        return true;
                    }
                return Fail(entry, Quoted(v.GetString()) +
                                       " is none of plc.references, plc.memory and the plc.blocks above");
            case PlcFieldType::kIdentInGroup: {
                if (!v.IsObject()) return Fail(entry, "must be an object with \"kind\" and \"value\"");
                if (!CheckKeys(v, entry, {"kind", "value"})) return false;
                const Value* kind = Require(v, entry, "kind");
                const Value* value = Require(v, entry, "value");
                uint32_t k = 0, x = 0;
                if (!kind || !value || !Oid(*kind, entry + ".kind", 0, k) || !Oid(*value, entry + ".value", 0, x))
                    return false;
                // Eight bytes in two halves, the kind at 0 and the value at 4; both keys are
                // required and both may be 0.
                std::memcpy(in.bytes.data(), &k, 4);
                std::memcpy(in.bytes.data() + 4, &x, 4);
                return true;
            }
            default:
                return Fail(entry, "is no field the PLC program sets");
        }
    }

    bool PlcInputs(const Value& v, const std::string& entry, const PlcBlockDeclaration& block, const RunConfigPlc& plc,
                   std::vector<RunConfigPlcInput>& out) {
        if (!v.IsObject()) return Fail(entry, "must be an object of fields by name");
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
            const std::string name(m->name.GetString(), m->name.GetStringLength());
            const PlcFieldDeclaration* f = FindPlcField(block, name.c_str());
            // Fields such as Slot..., State and PreviousExecute are declared for the block but
            // refused as inputs, with the same message as a name that does not exist.
            if (!f || std::strncmp(f->name, "Slot", 4) == 0 || std::strcmp(f->name, "State") == 0 ||
                std::strcmp(f->name, "PreviousExecute") == 0)
                return Fail(entry, std::string(block.name) + " has no input " + Quoted(name));
            // Looks back over the members before this one, which CheckKeys would do by a count; it
            // cannot serve here because the permitted names come from the block's declaration.
            for (auto n = v.MemberBegin(); n != m; ++n)
                if (name == n->name.GetString()) return Fail(entry, "key " + Quoted(name) + " given twice");
            RunConfigPlcInput in;
            if (!PlcValue(m->value, entry + "." + name, *f, plc, in)) return false;
            out.push_back(std::move(in));
        }
        return true;
    }

    // Named PLC memory: {"name", "bytes": N} zeroed, or {"name", "values": [..]}.
    bool PlcMemory(const Value& v, RunConfigPlc& plc) {
        // Read before references and blocks, which look the names up.
        if (!Array(v, "plc.memory", kRunConfigMaxPlcBlocks, true)) return false;
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            const Value& m = v[i];
            const std::string entry = Label("plc.memory", i, m);
            if (!m.IsObject()) return Fail(entry, "must be a JSON object");
            if (!CheckKeys(m, entry, {"name", "bytes", "values"})) return false;
            RunConfigPlcMemory memory;
            const Value* name = Require(m, entry, "name");
            if (!name || !Text(*name, entry + ".name", kRunConfigMaxNameBytes, memory.name)) return false;
            for (const RunConfigPlcMemory& o : plc.memory)
                if (o.name == memory.name) return Fail(entry, "the name " + Quoted(memory.name) + " is taken");
            const Value* bytes = Find(m, "bytes");
            const Value* values = Find(m, "values");
            if (!bytes == !values) return Fail(entry, "needs exactly one of \"bytes\" and \"values\"");
            if (bytes) {
                uint64_t n = 0;
                if (!Unsigned(*bytes, entry + ".bytes", 1, kRunConfigMaxDataBytes, n)) return false;
                // One of two forms: a size gives zeroed bytes, a list gives its values. Both are
                // held to the same limit, the list by allowing an eighth as many entries.
                memory.bytes.assign(n, 0);
            } else {
                if (!Array(*values, entry + ".values", kRunConfigMaxDataBytes / 8, false)) return false;
                for (rapidjson::SizeType k = 0; k < values->Size(); ++k) {
                    double d = 0.0;
                    if (!Number((*values)[k], entry + ".values[" + std::to_string(k) + "]", d)) return false;
                    // Appends the eight bytes of the double as the host holds it, so two values
                    // make a buffer of 16 bytes. Special-number texts are accepted as well.
                    const auto* p = reinterpret_cast<const uint8_t*>(&d);
                    memory.bytes.insert(memory.bytes.end(), p, p + sizeof d);
                }
            }
            plc.memory.push_back(std::move(memory));
        }
        return true;
    }

    // The init inputs of a block that takes them: a buffer of plc.memory
    // and the size handed over, at most the buffer's.
    bool PlcInit(const Value& v, const std::string& entry, const RunConfigPlc& plc, RunConfigPlcBlock& block) {
        // Init inputs exist for a single kind of block; for another the key is an error and not
        // ignored.
        if (block.block != "MC_PATH_DATA_REF") return Fail(entry, block.block + " takes no init inputs");
        if (!v.IsObject()) return Fail(entry, "must be an object with \"buffer\" and, optionally, \"size\"");
        if (!CheckKeys(v, entry, {"buffer", "size"})) return false;
        const Value* buffer = Require(v, entry, "buffer");
        if (!buffer) return false;
        if (!buffer->IsString()) return Fail(entry + ".buffer", "must name one of plc.memory");
        // Names in plc.memory are unique, so the loop can find one match at most; the buffer index
        // stays negative when there is none, which the next check relies on.
        for (size_t r = 0; r < plc.memory.size(); ++r)
            if (plc.memory[r].name == buffer->GetString()) block.initBuffer = static_cast<int>(r);
        if (block.initBuffer < 0) return Fail(entry + ".buffer", Quoted(buffer->GetString()) + " is none of plc.memory");
        const uint64_t held = plc.memory[size_t(block.initBuffer)].bytes.size();
        // Without "size" the whole buffer is handed over. A smaller size is permitted, 0 included,
        // but not a larger one, which would let the block reach past the buffer.
        uint64_t size = held;
        if (const Value* s = Find(v, "size"))
            if (!Unsigned(*s, entry + ".size", 0, held, size)) return false;
        block.initSize = static_cast<uint32_t>(size);
        return true;
    }

    bool Plc(const Value& v, RunConfig& out) {
        // Fills the PLC part in the order memory, references, blocks, steps, since each may name
        // entries of those before it. It is marked present at once, before its content has been
        // checked.
        RunConfigPlc& plc = out.plc;
        plc.present = true;
        if (!v.IsObject()) return Fail("plc", "must be a JSON object");
        if (!CheckKeys(v, "plc", {"task", "memory", "references", "blocks", "steps"})) return false;
        const Value* task = Require(v, "plc", "task");
        if (!task || !Oid(*task, "plc.task", 1, plc.task)) return false;
        bool known = false;
        // The program runs in one of the configured tasks; the steps given in cycles use that
        // task's cycle time further down.
        for (const RunConfigTask& t : out.tasks) known = known || t.oid == plc.task;
        if (!known) return Fail("plc.task", Hex(plc.task) + " is none of the tasks");
        if (const Value* memory = Find(v, "memory"))
            if (!PlcMemory(*memory, plc)) return false;
        if (const Value* refs = Find(v, "references")) {
            if (!Array(*refs, "plc.references", kRunConfigMaxPlcBlocks, true)) return false;
            for (rapidjson::SizeType i = 0; i < refs->Size(); ++i) {
                const Value& r = (*refs)[i];
                const std::string entry = Label("plc.references", i, r);
                if (!r.IsObject()) return Fail(entry, "must be a JSON object");
                if (!CheckKeys(r, entry, {"name", "group", "axis"})) return false;
                RunConfigPlcReference ref;
                const Value* name = Require(r, entry, "name");
                if (!name || !Text(*name, entry + ".name", kRunConfigMaxNameBytes, ref.name)) return false;
                // References and memory share one set of names, because a pointer field names
                // either of them by the same kind of text.
                for (const RunConfigPlcReference& o : plc.references)
                    if (o.name == ref.name) return Fail(entry, "the name " + Quoted(ref.name) + " is taken");
                for (const RunConfigPlcMemory& o : plc.memory)
                    if (o.name == ref.name) return Fail(entry, "the name " + Quoted(ref.name) + " is taken");
                const Value* group = Find(r, "group");
                const Value* axis = Find(r, "axis");
                if (!group == !axis) return Fail(entry, "needs exactly one of \"group\" and \"axis\"");
                // The kind is kept beside the id. An axis may be given by its NC number and is
                // then stored as that number, while a group has to be an object id.
                ref.group = group != nullptr;
                if (!group && !NcAxisNumber(*axis, entry + ".axis", out, ref.oid)) return false;
                if (group && !ListedObject(*group, entry + ".group", out, ref.oid)) return false;
                plc.references.push_back(std::move(ref));
            }
        }
        const Value* blocks = Require(v, "plc", "blocks");
        if (!blocks || !Array(*blocks, "plc.blocks", kRunConfigMaxPlcBlocks, false)) return false;
        for (rapidjson::SizeType i = 0; i < blocks->Size(); ++i) {
            const Value& b = (*blocks)[i];
            RunConfigPlcBlock block;
            block.entry = Label("plc.blocks", i, b);
            if (!b.IsObject()) return Fail(block.entry, "must be a JSON object");
            if (!CheckKeys(b, block.entry, {"name", "block", "inputs", "init", "cyclic"})) return false;
            const Value* name = Require(b, block.entry, "name");
            const Value* kind = Require(b, block.entry, "block");
            if (!name || !Text(*name, block.entry + ".name", kRunConfigMaxNameBytes, block.name) || !kind ||
                !Text(*kind, block.entry + ".block", kRunConfigMaxNameBytes, block.block))
                return false;
            for (const RunConfigPlcBlock& o : plc.blocks)
                if (o.name == block.name) return Fail(block.entry, "the name " + Quoted(block.name) + " is taken");
            // The declaration supplies names, offsets and types of the fields. Refusing an unknown
            // block here also ensures that the lookups for the steps below find one.
            const PlcBlockDeclaration* decl = FindPlcBlock(block.block.c_str());
            if (!decl) return Fail(block.entry + ".block", Quoted(block.block) + " is no block the host declares");
            // The block itself is not yet in the list, so its inputs can point to earlier blocks
            // but not to itself or to later ones.
            if (const Value* inputs = Find(b, "inputs"))
                if (!PlcInputs(*inputs, block.entry + ".inputs", *decl, plc, block.inputs)) return false;
            if (const Value* init = Find(b, "init"))
                if (!PlcInit(*init, block.entry + ".init", plc, block)) return false;
            if (const Value* cyclic = Find(b, "cyclic")) {
                if (!cyclic->IsBool()) return Fail(block.entry + ".cyclic", "must be true or false");
                block.cyclic = cyclic->GetBool();
            }
            plc.blocks.push_back(std::move(block));
        }
        if (const Value* steps = Find(v, "steps")) {
            if (!Array(*steps, "plc.steps", kRunConfigMaxSteps, true)) return false;
            int64_t previous = 0;
            for (rapidjson::SizeType i = 0; i < steps->Size(); ++i) {
                const Value& s = (*steps)[i];
                RunConfigPlcStep step;
                step.entry = "plc.steps[" + std::to_string(i) + "]";
                if (!s.IsObject()) return Fail(step.entry, "must be a JSON object");
                if (!CheckKeys(s, step.entry, {"timeMs", "cycle", "block", "inputs", "method"})) return false;
                const Value* cycle = Find(s, "cycle");
                // A step's time comes from one of two keys; with neither, StepTime below asks for
                // "timeMs".
                if (cycle && Find(s, "timeMs")) return Fail(step.entry, "needs one of \"timeMs\" and \"cycle\", not both");
                if (cycle) {
                    // The PLC task's cycle counted from 0: its start time.
                    int64_t cycleNs = 0;
                    // A match is certain, as plc.task was found among the tasks above, so the
                    // division below has a cycle time to divide by.
                    for (const RunConfigTask& t : out.tasks)
                        if (t.oid == plc.task) cycleNs = t.cycleTimeNs;
                    uint64_t n = 0;
                    // The last cycle that starts before the end: with 10 ms and a 2 ms cycle it is
                    // 9999999 / 2000000 = 4. Cycle 3 then becomes the time 6 ms.
                    const uint64_t last = static_cast<uint64_t>((out.EndTimeNs() - 1) / cycleNs);
                    if (!Unsigned(*cycle, step.entry + ".cycle", 0, last, n)) return false;
                    step.timeNs = static_cast<int64_t>(n) * cycleNs;
                } else if (!StepTime(s, step.entry, out, step.timeNs)) {
                    return false;
                }
                // Compared in nanoseconds, so steps given in cycles and steps given in
                // milliseconds can be mixed in one list. Equal times are permitted.
                if (step.timeNs < previous) return Fail(step.entry, "comes before the step above");
                previous = step.timeNs;
                const Value* name = Require(s, step.entry, "block");
                if (!name || !name->IsString()) return Fail(step.entry + ".block", "must name one of plc.blocks");
                // The size of the list stands for not found, as it is no valid index.
                step.block = plc.blocks.size();
                for (size_t b = 0; b < plc.blocks.size(); ++b)
                    if (plc.blocks[b].name == name->GetString()) step.block = b;
                if (step.block == plc.blocks.size())
                    return Fail(step.entry + ".block", Quoted(name->GetString()) + " is none of plc.blocks");
                // A step either calls a method or sets inputs. There is one method, and it belongs
                // to one kind of block; the name is kept as text.
                if (const Value* method = Find(s, "method")) {
                    if (Find(s, "inputs")) return Fail(step.entry, "needs one of \"inputs\" and \"method\", not both");
                    if (!Text(*method, step.entry + ".method", kRunConfigMaxNameBytes, step.method)) return false;
                    if (step.method != "ClearPath" || plc.blocks[step.block].block != "MC_PATH_DATA_REF")
                        return Fail(step.entry + ".method", Quoted(step.method) + " is no method of " +
                                                                plc.blocks[step.block].block);
                } else {
                    // The block list is complete by now, so a pointer set in a step can name any
                    // block, the step's own included. The declaration is looked up again by a name
                    // that has been found before, hence the dereference without a test.
                    const Value* inputs = Require(s, step.entry, "inputs");
                    if (!inputs || !PlcInputs(*inputs, step.entry + ".inputs",
                                              *FindPlcBlock(plc.blocks[step.block].block.c_str()), plc, step.inputs))
                        return false;
                }
                plc.steps.push_back(std::move(step));
            }
        }
        return true;
    }

private:
    RunConfigLimits limits_;
    // Grows while tasks and objects are read; the labels serve the message about an id that is
    // taken twice.
    std::map<uint32_t, std::string> owners_;  // OID -> the entry that took it
};

// Where the text nests deeper than the limit, or the text's size. Counts
// brackets outside strings; malformed text is left to the parser.
size_t DeepNesting(std::string_view text) {
    // Runs over the raw text before the parser does, so a document nested too deep is refused
    // before a tree is built from it.
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that an escaped quote does not end the string and
            // brackets after it are not counted by mistake.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Gives the place of the bracket that goes one level too far. Both kinds of bracket
            // count alike, and the depth does not fall below zero on a stray closing one; whether
            // they match is for the parser to say.
            if (++depth > kRunConfigMaxDepth) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return text.size();
}

std::string Place(std::string_view text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

int64_t RunConfig::EndTimeNs() const {
    // The run was given as a time. Otherwise the cycles are those of the fastest task: 100 cycles
    // with tasks of 1 ms and 4 ms last 100 ms, in which the slower one runs 25 times. Without
    // tasks the result is 0.
    if (cycles == 0) return timeNs;
    int64_t shortest = 0;
    for (const RunConfigTask& t : tasks)
        if (shortest == 0 || t.cycleTimeNs < shortest) shortest = t.cycleTimeNs;
    return static_cast<int64_t>(cycles) * shortest;
}

std::string NormalizeClassId(std::string_view text) {
    // Accepts an id with or without braces, in either case, and gives one form back: in braces and
    // upper case. An empty result means that the text is no id, which the Object method takes as a
    // class name.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return "";
    std::string id;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Dashes must stand at the four fixed places and hex digits at the others, so a class name
        // that happens to have 36 characters is not mistaken for an id.
        if (dash ? text[i] != '-' : HexDigit(text[i]) < 0) return "";
        id += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return "{" + id + "}";
}

bool ParseRunConfig(std::string_view text, RunConfig& out, std::string& error, const RunConfigLimits& limits) {
    // Old content is dropped first. After a failure out holds what had been read up to the
    // problem, so it is of use only when true is returned.
    out = RunConfig{};
    error.clear();
    // The cheapest test first: nothing below looks at a text that is too long.
    if (text.size() > kRunConfigMaxFileBytes) {
        error = "configuration: larger than " + std::to_string(kRunConfigMaxFileBytes) + " bytes";
        return false;
    }
    if (const size_t deep = DeepNesting(text); deep < text.size()) {
        error = Place(text, deep) + ": nested deeper than " + std::to_string(kRunConfigMaxDepth) + " levels";
        return false;
    }
    // Iterative: the parser's depth never becomes the stack's.
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (doc.HasParseError()) {
        // Kept within the text so that the place in the message is one the text has.
        const size_t offset = std::min(doc.GetErrorOffset(), text.size());
        error = Place(text, offset) + ": not JSON: " + rapidjson::GetParseError_En(doc.GetParseError());
        return false;
    }
    Reader reader(limits);
    // Document checks that the root is an object. The message comes from the reader, already with
    // the name of the entry.
    if (!reader.Document(doc, out)) {
        error = reader.error;
        return false;
    }
    return true;
}

bool LoadRunConfig(const std::string& path, RunConfig& out, std::string& error, const RunConfigLimits& limits) {
    std::error_code ec;
    // Asked separately to give a directory its own message. The form with an error code does not
    // throw; if the check itself fails, the open below reports the problem.
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a directory, not a configuration file";
        return false;
    }
    // Opened without blocking: a FIFO or a device is refused, never waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot be read";
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor and not of the path, so the answer is about the very file that
    // is read even if the path is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    std::string text;
    char chunk[4096];
    bool bad = false;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal has failed in no real sense and is repeated; other errors
        // end the loop and are told after the descriptor is closed.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) bad = true;
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
        // Ends the reading at most one chunk beyond the limit, so a huge or growing file does not
        // fill the memory.
        if (text.size() > kRunConfigMaxFileBytes) break;  // ParseRunConfig refuses it
    }
    ::close(fd);
    if (bad) {
        error = path + ": cannot be read";
        return false;
    }
    if (!ParseRunConfig(text, out, error, limits)) {
        // Puts the file's name before the message, which by then names the place in the text or
        // the entry.
        error = path + ": " + error;
        return false;
    }
    return true;
}
