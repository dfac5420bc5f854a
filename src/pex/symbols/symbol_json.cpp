// JSON requests about the symbols: which exist, how a type is built, what a
// symbol holds; values written and read back. The request is read once into
// a document (nesting bounded, module memory), then answered member by
// member in the request's own order: the answer is the request with the
// asked-for parts filled in and the value-carrying parts left out.
#include <cmath>
#include <cstring>

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "pex/json/iso_date.h"
#include "pex/json/json_value_reader.h"
#include "pex/json/json_value_writer.h"
#include "pex/server/pex_records.h"
#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/pex_type_ids.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/type_json.h"
#include "pex/symbols/value_json.h"
#include "pex/symbols/values/method_call.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

using Allocator = rapidjson::MemoryPoolAllocator<PexJsonAllocator>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator, PexJsonAllocator>;
using Value = rapidjson::GenericValue<rapidjson::UTF8<>, Allocator>;
using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, PexJsonAllocator>;

// The document's handler behind a nesting bound: the values it builds are
// destroyed and written recursively, so no text may nest them deeply.
class BoundedBuilder {
public:
    explicit BoundedBuilder(Document& d) : d_(d) {}
    bool Null() { return d_.Null(); }
    bool Bool(bool b) { return d_.Bool(b); }
    bool Int(int i) { return d_.Int(i); }
    bool Uint(unsigned u) { return d_.Uint(u); }
    bool Int64(int64_t i) { return d_.Int64(i); }
    bool Uint64(uint64_t u) { return d_.Uint64(u); }
    // A literal beyond the range of a double reads as an infinity: not JSON.
    bool Double(double v) { return std::isfinite(v) && d_.Double(v); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return d_.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return d_.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return d_.Key(s, n, copy); }
    bool StartObject() { return ++depth_ <= kJsonReaderMaxDepth && d_.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { return --depth_, d_.EndObject(n); }
    bool StartArray() { return ++depth_ <= kJsonReaderMaxDepth && d_.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return --depth_, d_.EndArray(n); }

private:
    Document& d_;
    uint32_t depth_ = 0;
};

bool KeyIs(const Value& key, const char* name) {
    return EqualsNoCase(key.GetString(), key.GetStringLength(), name, static_cast<uint32_t>(std::strlen(name)));
}

// What a symbol name resolved to.
struct Resolved {
    uint8_t* address = nullptr;
    const uint8_t* type = nullptr;    // a data-type (or member) entry
    const uint8_t* symbol = nullptr;  // the symbol entry of a static handle
    uint32_t typeId = 0;
    uint32_t size = 0;
    int32_t bit = -1;
    const uint8_t* method = nullptr;  // a method of the object at `address`
    PexDynSymbolArrayEntry* entry = nullptr;
    uint32_t handle = 0;              // kept while a method or property is called by it
    bool property = false;            // read through its getter, written through its setter
    bool Found() const { return address || property; }
};

constexpr uint32_t kMaxParameters = 32;
constexpr uint32_t kMaxMethodImage = 64u << 10;

// The parameters of one method call: each input's value as it was given.
struct MethodArguments {
    const uint8_t* params[kMaxParameters] = {};
    uint32_t count = 0;
    uint32_t at[kMaxParameters] = {};  // offset in `values`
    bool supplied[kMaxParameters] = {};
    uint8_t* values = nullptr;
    uint32_t inputBytes = 0, outputBytes = 0;

    MethodArguments() = default;
    MethodArguments(const MethodArguments&) = delete;
    MethodArguments& operator=(const MethodArguments&) = delete;
    ~MethodArguments() { MemFree(values); }
    void Clear() {
        MemFree(values);
        *this = MethodArguments{};
    }
    MethodArguments& operator=(MethodArguments&&) = default;
    MethodArguments(MethodArguments&&) = default;
    // False for a method whose parameters this request form cannot carry.
    bool Set(const uint8_t* m) {
        Clear();
        count = MethodParameters(m, params, kMaxParameters);
        if (count > kMaxParameters) return false;
        uint64_t in = 0, out = method::ReturnSize(m);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t f = param::Flags(params[i]);
            // Plain values in and out; by reference only a fixed-size output.
            const uint8_t* g = param::Guid(params[i]);
            if ((f & kParamTyped) ||
                ((f & kParamByRef) && ((f & (kParamInput | kParamBounds)) || param::LengthIs(params[i]) ||
                                       (g && std::memcmp(g, kPexStringGuid, 16) == 0))))
                return false;
            at[i] = static_cast<uint32_t>(in);
            if (f & kParamInput) in += param::Size(params[i]);
            if (f & kParamOutput) out += param::Size(params[i]);
        }
        if (in > kMaxMethodImage || out > kMaxMethodImage) return false;
        inputBytes = static_cast<uint32_t>(in);
        outputBytes = static_cast<uint32_t>(out);
        values = static_cast<uint8_t*>(MemAlloc(in + out + 1));
        if (!values) return false;
        std::memset(values, 0, in + out + 1);
        return true;
    }
    int32_t Input(const Value& key) const {
        for (uint32_t i = 0; i < count; ++i)
            if ((param::Flags(params[i]) & kParamInput) && std::strlen(param::Name(params[i])) == key.GetStringLength() &&
                std::memcmp(param::Name(params[i]), key.GetString(), key.GetStringLength()) == 0)
                return static_cast<int32_t>(i);
        return -1;
    }
};

// One JSON value into an elementary place of `size` bytes by type id.
bool StoreElementary(uint32_t typeId, const Value& v, uint8_t* at, uint32_t size) {
    if (v.IsBool()) return StoreJsonInteger(typeId, v.GetBool(), at, size);
    if (v.IsInt64()) return StoreJsonInteger(typeId, v.GetInt64(), at, size);
    if (v.IsUint64()) return StoreJsonUnsigned64(typeId, v.GetUint64(), at, size);
    if (v.IsDouble()) return StoreJsonReal(typeId, v.GetDouble(), at, size);
    if (v.IsString() && typeId == kPexTypeString) {
        if (v.GetStringLength() >= size) return true;  // no room for its NUL: taken, not stored
        std::memcpy(at, v.GetString(), v.GetStringLength() + 1u);
        return true;
    }
    return v.IsNull();
}

}  // namespace

class CSymbolJsonHandler {
public:
    CSymbolJsonHandler(CPexWatchServerR0& server, uint64_t limit) : server_(server), limit_(limit) {}

    // 0, 0x700 when a request fails, 0x705 when the answer passes the limit.
    uint32_t Answer(const Value& root) {
        if (root.IsArray()) {
            w_.StartArray();
            for (const Value& r : root.GetArray()) {
                if (r.IsArray()) return kPexErrGeneral;  // only a value target takes an array here
                if (const uint32_t e = One(r)) return e;
            }
            w_.EndArray();
        } else if (const uint32_t e = One(root)) {
            return e;
        }
        return Over() ? kPexErrBadSize : 0;
    }
    JsonValueWriter& Writer() { return w_; }

private:
    enum class Mode { kIdle, kSymbolValue, kAnswered, kCopy };

    bool Over() const { return w_.TextLength() >= limit_; }
    void Copy(const Value& v) { v.Accept(w_.Writer()); }
    void WriteKey(const Value& k) { w_.Writer().Key(k.GetString(), k.GetStringLength()); }
    void WriteString(const char* text, uint32_t length) { w_.Writer().String(text, length); }

    void Release(Resolved& r) {
        if (r.handle) server_.ReleaseDynSymbolHandle(r.handle, nullptr);
        r = Resolved{};
        args_.Clear();
    }

    // The inputs named in "parameter"; an unknown name is answered.
    uint32_t Parameters(const Value& v, bool& answered) {
        if (!v.IsObject()) return kPexErrGeneral;
        for (const auto& p : v.GetObject()) {
            const int32_t i = args_.Input(p.name);
            if (i < 0) {
                w_.Key("error");
                w_.StartObject();
                WriteKey(p.name);
                w_.String("unknown");
                w_.EndObject();
                answered = true;
                return 0;
            }
            const uint8_t* param = args_.params[i];
            if (!StoreElementary(param::PexType(param), p.value, args_.values + args_.at[i], param::Size(param)))
                return kPexErrGeneral;
            args_.supplied[i] = true;
        }
        return 0;
    }

    // The call and its outputs, or the first missing input.
    bool AnswerCall(const Resolved& r) {
        for (uint32_t i = 0; i < args_.count; ++i) {
            if ((param::Flags(args_.params[i]) & kParamInput) && !args_.supplied[i]) {
                w_.Key("error");
                w_.StartObject();
                w_.Key(param::Name(args_.params[i]));
                w_.String("missing");
                w_.EndObject();
                return true;
            }
        }
        uint8_t* output = args_.values + args_.inputBytes;
        uint32_t outputLength = args_.outputBytes;
        if (server_.CallValueMethod(r.entry, r.address, r.method, args_.inputBytes, args_.values, &outputLength,
                                    output, true))
            return true;  // the call's error ends the answer
        const PexSymbolData* b = server_.SymbolData();
        auto walk = [&](const char* typeName, uint32_t typeLength, uint32_t typeId, const uint8_t* at, uint32_t size) {
            const uint8_t* t = typeLength ? ::FindDataType(b, typeName, typeLength) : nullptr;
            return WalkValueJson(server_, b, w_, t, t ? dt::DataType(t) : typeId, at, size);
        };
        uint32_t at = method::ReturnSize(r.method);
        if (at) {
            w_.Key("value");
            if (!walk(method::ReturnType(r.method), method::ReturnTypeLength(r.method), LoadU32(r.method + 40), output,
                      at))
                return false;
        }
        bool opened = false;
        for (uint32_t i = 0; i < args_.count; ++i) {
            const uint8_t* p = args_.params[i];
            if (!(param::Flags(p) & kParamOutput)) continue;
            if (!opened) {
                w_.Key("parameter");
                w_.StartObject();
                opened = true;
            }
            w_.Key(param::Name(p));
            if (!walk(param::TypeName(p), param::TypeLength(p), param::PexType(p), output + at, param::Size(p)))
                return false;
            at += param::Size(p);
        }
        if (opened) w_.EndObject();
        return true;
    }

    uint32_t One(const Value& request) {
        if (!request.IsObject()) {
            Copy(request);
            return 0;
        }
        w_.StartObject();
        Mode mode = Mode::kIdle;
        Resolved sym;
        bool stored = false;
        for (const auto& m : request.GetObject()) {
            if (Over()) return Fail(sym, kPexErrBadSize);
            const Value& k = m.name;
            const Value& v = m.value;
            if (KeyIs(k, "symbol")) {
                WriteKey(k);
                if (!v.IsString()) {
                    Copy(v);
                    mode = Mode::kCopy;
                    continue;
                }
                WriteString(v.GetString(), v.GetStringLength());
                stored = false;
                Release(sym);
                if (!Resolve(v.GetString(), v.GetStringLength(), sym)) {
                    w_.Key("error");
                    w_.StartObject();
                    WriteString(v.GetString(), v.GetStringLength());  // the name as the key
                    w_.String("unknown");
                    w_.EndObject();
                    mode = Mode::kAnswered;
                    sym = Resolved{};
                } else {
                    mode = Mode::kSymbolValue;
                }
                continue;
            }
            if (KeyIs(k, "value") && (mode == Mode::kSymbolValue || mode == Mode::kAnswered)) {
                // Only the first value after the name is stored.
                if (mode == Mode::kSymbolValue && !stored) {
                    stored = true;
                    if (!Store(sym, v)) return Fail(sym, kPexErrGeneral);
                }
                continue;
            }
            if (KeyIs(k, "parameter") && (mode == Mode::kSymbolValue || mode == Mode::kAnswered)) {
                if (mode == Mode::kSymbolValue && sym.method) {
                    bool answered = false;
                    if (const uint32_t e = Parameters(v, answered)) return Fail(sym, e);
                    if (answered) mode = Mode::kAnswered;
                }
                continue;
            }
            if (mode == Mode::kIdle && KeyIs(k, "symbols")) {
                WriteKey(k);
                Symbols();
                mode = Mode::kAnswered;
                continue;
            }
            if (mode == Mode::kIdle && KeyIs(k, "datatype")) {
                WriteKey(k);
                const uint8_t* t = v.IsString() ? server_.FindDataType(v.GetString(), v.GetStringLength(), nullptr)
                                                : nullptr;
                if (!t || !WriteDataTypeJson(w_.Writer(), t)) w_.Null();
                mode = Mode::kAnswered;
                continue;
            }
            if (mode == Mode::kSymbolValue) {
                // A value that cannot be written leaves no valid answer.
                if (!AnswerValue(sym)) return Fail(sym, kPexErrGeneral);
                mode = Mode::kAnswered;
            }
            WriteKey(k);
            if (sym.Found() && KeyIs(k, "datatype")) {
                if (sym.type) WriteString(dt::Name(sym.type), dt::NameLength(sym.type));
                else w_.Null();
            } else if (sym.Found() && KeyIs(k, "info")) {
                Info(sym);
            } else if (sym.Found() && KeyIs(k, "timestamp")) {
                Timestamp();
            } else {
                Copy(v);
                mode = Mode::kCopy;
            }
        }
        if (mode == Mode::kSymbolValue && !AnswerValue(sym)) return Fail(sym, kPexErrGeneral);
        Release(sym);
        w_.EndObject();
        return 0;
    }
    // The server's time (100 ns since 1601); none or one that cannot be
    // written is null.
    void Timestamp() {
        char text[33];
        const uint64_t now = server_.PexCurrentTime();
        if (now && FormatIsoFileTime(now, text, sizeof text))
            WriteString(text, static_cast<uint32_t>(std::strlen(text)));
        else
            w_.Null();
    }
    uint32_t Fail(Resolved& r, uint32_t error) {
        Release(r);
        return error;
    }

    void Symbols() {
        w_.StartArray();
        if (const PexSymbolData* b = server_.SymbolData()) {
            for (uint32_t j = 0; j < b->nSymbolArray && !Over(); ++j) {
                const uint8_t* s = b->pSymbolArray[j].symbol;
                w_.StartObject();
                w_.Key("symbol");
                WriteString(sym::Name(s), sym::NameLength(s));
                w_.Key("datatype");
                WriteString(sym::TypeName(s), sym::TypeLength(s));
                w_.EndObject();
            }
        }
        w_.EndArray();
    }

    // A member or property item stands for the type it names.
    static const uint8_t* TypeItStandsFor(const PexSymbolData* b, const uint8_t* t) {
        if (!t || dt::Dimensions(t) || dt::SubItems(t)) return t;
        const uint8_t* named = ::FindDataType(b, dt::TypeName(t), dt::TypeLength(t));
        return named ? named : t;
    }

    // The property a handle names: the entry itself, or the end of a chain
    // through pointers and references whose object is there to be called.
    PexDynSymbolArrayEntry* PropertyEntry(PexDynSymbolArrayEntry* e) {
        if (!e || !e->refCnt || !e->pSym) return nullptr;
        PexDynSymbolArrayEntry* p = e;
        while (p->pDeRef) p = p->pDeRef;
        if (!(p->flags & kDynProperty) || !p->size || p->size > kMaxMethodImage) return nullptr;
        if (p == e) return p;
        // Behind a method or a property the chain is its result, not a property to call.
        if (e->flags & (kDynViaMethod | kDynProperty)) return nullptr;
        PexDynSymbolArrayEntry* at = e;
        void* address = nullptr;
        uint32_t len = e->size, size = e->size;
        if (server_.ResolveDynValueAddress(&at, &address, &len, &size, 0) != 0 || !address || at != p)
            return nullptr;
        return p;
    }

    bool Resolve(const char* name, uint32_t length, Resolved& r) {
        r = Resolved{};
        uint32_t error = 0;
        const uint32_t h = server_.PexSearchSymbol(name, length, &error, nullptr, nullptr, 0, -1);
        if (!h) return false;
        PexSymbolData* b = server_.SymbolData();
        if (h & kPexDynamicHandleBit) {
            PexDynSymbolArrayEntry* e = server_.PexGetDynSymbolArrayEntry(h, nullptr);
            if (PexDynSymbolArrayEntry* p = PropertyEntry(e)) {
                r.property = true;
                r.entry = p;
                r.handle = h;  // released with the request
                r.size = p->size;
                r.type = TypeItStandsFor(b, static_cast<const uint8_t*>(p->pDType));
                r.typeId = r.type ? dt::DataType(r.type) : 0;
                return true;
            }
            if (e && e->refCnt && e->pSym && (e->flags & kDynViaMethod) && !(e->flags & kDynProperty) &&
                e->method && !e->pDeRef) {
                void* address = e->valueAddress;
                uint32_t len = e->size, size = e->size;
                PexDynSymbolArrayEntry* at = e;
                if (server_.ResolveDynValueAddress(&at, &address, &len, &size, 0) == 0 && address &&
                    args_.Set(static_cast<const uint8_t*>(e->method))) {
                    r.address = static_cast<uint8_t*>(address);
                    r.method = static_cast<const uint8_t*>(e->method);
                    r.entry = e;
                    r.handle = h;
                    return true;  // released with the request
                }
                args_.Clear();
            }
            // Properties and chains through methods are not values to read here.
            if (e && e->refCnt && e->pSym && !(e->flags & (kDynViaMethod | kDynProperty))) {
                void* address = e->pDeRef ? nullptr : e->valueAddress;
                uint32_t len = e->size, size = e->size;
                PexDynSymbolArrayEntry* at = e;
                if (server_.ResolveDynValueAddress(&at, &address, &len, &size, 0) == 0 && address) {
                    r.address = static_cast<uint8_t*>(address);
                    r.size = at->size;
                    r.type = static_cast<const uint8_t*>(at->pDType);
                    if (at->flags & kDynBitAddressed)
                        r.bit = static_cast<int32_t>(at->iOffs % 8);
                    else
                        r.type = TypeItStandsFor(b, r.type);
                    r.typeId = r.type ? dt::DataType(r.type) : 0;
                }
            }
            server_.ReleaseDynSymbolHandle(h, nullptr);
            return r.address != nullptr;
        }
        PexSymbolIndexEntry* index = server_.GetSymbolIndexByHandle(h);
        if (!index || !index->symbol) return false;
        const uint8_t* s = index->symbol;
        uint32_t n = sym::Size(s);
        r.address = static_cast<uint8_t*>(server_.StaticValueAddress(index, &n));
        r.symbol = s;
        r.size = sym::Size(s);
        r.typeId = sym::DataType(s);
        r.type = ::FindDataType(b, sym::TypeName(s), sym::TypeLength(s));
        if (sym::Flags(s) & kSymBitAddressed) r.bit = static_cast<int32_t>(sym::Offset(s) % 8);
        return r.address != nullptr;
    }

    // The value of "value" into the symbol: all of it or nothing.
    bool Store(const Resolved& r, const Value& v) {
        if (r.property) return StoreProperty(r, v);
        if (!r.address || r.method) return true;
        if (r.bit >= 0) {
            int64_t bit;
            if (v.IsBool()) bit = v.GetBool();
            else if (v.IsInt64()) bit = v.GetInt64();
            else if (v.IsNull()) return true;
            else return false;
            r.address[0] = static_cast<uint8_t>(bit & 1 ? r.address[0] | (1u << r.bit) : r.address[0] & ~(1u << r.bit));
            return true;
        }
        const PexSymbolData* b = server_.SymbolData();
        if (r.type && IsVariantType(r.type)) return StoreVariant(r, v);
        const PexDataTypeIndexEntry* index = nullptr;
        if (r.type) {
            // A type of the table stands for itself; a member entry for its type.
            index = FindDataTypeIndex(b, dt::Name(r.type), dt::NameLength(r.type));
            if (!index || index->type != r.type)
                index = FindDataTypeIndex(b, dt::TypeName(r.type), dt::TypeLength(r.type));
        }
        return StoreTyped(index, r.typeId, v, r.address, r.size);
    }

    static bool IsVariantType(const uint8_t* t) {
        return dt::NameLength(t) == 11 && std::memcmp(dt::Name(t), "VARIANTTYPE", 11) == 0;
    }

    // One value into `size` bytes at `at` by its type; the type's reader
    // stores all of it or nothing.
    bool StoreTyped(const PexDataTypeIndexEntry* index, uint32_t typeId, const Value& v, uint8_t* at, uint32_t size) {
        if (!index) {
            // An elementary symbol without an entry: by its type id.
            if (v.IsNull()) return true;
            if (v.IsBool()) return StoreJsonInteger(typeId, v.GetBool(), at, size);
            if (v.IsInt64()) return StoreJsonInteger(typeId, v.GetInt64(), at, size);
            if (v.IsUint64()) return StoreJsonUnsigned64(typeId, v.GetUint64(), at, size);
            if (v.IsDouble()) return StoreJsonReal(typeId, v.GetDouble(), at, size);
            return false;
        }
        PexJsonAllocator allocator;
        PexJsonBuffer text(&allocator);
        PexJsonWriter writer(text, &allocator);
        v.Accept(writer);
        server_.BeginValueAccess();
        const uint32_t e = ReadTypedValueJson(server_.SymbolData(), index, text.GetString(),
                                              static_cast<uint32_t>(text.GetSize()), at, size);
        server_.EndValueAccess();
        return e == 0;
    }

    // {"$type": a type of the table, "$value": its value, or an array of
    // them for a variant of that many elements}. The record lies in program
    // memory, so a pointer in it is never freed nor followed unchecked: the
    // value goes inline (8 bytes at most) or into the storage the record
    // already holds, where the server accepts that range. It is built aside
    // first, so a refused value leaves the variant as it was.
    bool StoreVariant(const Resolved& r, const Value& v) {
        if (v.IsNull()) return true;
        if (!v.IsObject() || r.size < sizeof(PexVariantRecord)) return false;
        const Value *type = nullptr, *value = nullptr;
        auto named = [](const Value& k, const char* n) {
            return k.GetStringLength() == std::strlen(n) && std::memcmp(k.GetString(), n, k.GetStringLength()) == 0;
        };
        for (const auto& m : v.GetObject()) {
            if (!type && named(m.name, "$type"))
                type = &m.value;
            else if (type && !value && named(m.name, "$value"))
                value = &m.value;
            else
                return false;
        }
        if (!type || !type->IsString()) return false;
        const PexDataTypeIndexEntry* index = FindDataTypeIndex(server_.SymbolData(), type->GetString(),
                                                               type->GetStringLength());
        if (!index) return true;  // a type the table does not know changes nothing
        const uint32_t element = dt::Size(index->type);
        const uint32_t count = value && value->IsArray() ? value->Size() : 0;
        if ((value && value->IsArray() && count == 0) || count > 0xFFFF) return false;
        const uint64_t total = uint64_t(element) * (count ? count : 1);
        PexVariantRecord record;
        std::memcpy(&record, r.address, sizeof record);
        uint8_t* place = record.data;
        if (record.flags & kVariantExternal) {
            place = VariantData(record);
            if (total > record.size || !server_.IsValueRangeValid(place, static_cast<uint32_t>(total))) return false;
        } else if (total > sizeof record.data) {
            return false;
        }
        auto* data = static_cast<uint8_t*>(MemAlloc(total + 1));
        if (!data) return false;
        std::memset(data, 0, total + 1);
        bool ok = true;
        const uint32_t typeId = dt::DataType(index->type);
        if (count) {
            for (uint32_t i = 0; ok && i < count; ++i)
                ok = StoreTyped(index, typeId, (*value)[i], data + uint64_t(i) * element, element);
        } else if (value) {
            ok = StoreTyped(index, typeId, *value, data, element);
        }
        if (ok) {
            const uint8_t* guid = GetTypeGuid(index->type);
            std::memcpy(record.guid, guid, sizeof record.guid);
            record.size = static_cast<uint32_t>(total);
            record.count = static_cast<uint16_t>(count);
            record.typeCode = VariantTypeCode(guid);
            server_.BeginValueAccess();
            if (place == record.data) std::memset(record.data, 0, sizeof record.data);
            std::memcpy(place, data, total);
            std::memcpy(r.address, &record, sizeof record);
            server_.EndValueAccess();
        }
        MemFree(data);
        return ok;
    }

    // An integer or a boolean goes to the setter as its low bytes; any other
    // value, or a property without a setter, refuses the request.
    bool StoreProperty(const Resolved& r, const Value& v) {
        if (v.IsNull()) return true;
        if (!v.IsBool() && !v.IsInt64() && !v.IsUint64()) return false;
        const uint64_t bits = v.IsBool() ? uint64_t(v.GetBool()) : v.IsInt64() ? uint64_t(v.GetInt64()) : v.GetUint64();
        auto* data = static_cast<uint8_t*>(MemAlloc(r.size));
        if (!data) return false;
        std::memset(data, 0, r.size);
        for (uint32_t i = 0; i < r.size && i < 8; ++i) data[i] = static_cast<uint8_t>(bits >> (8 * i));
        server_.BeginValueAccess();
        const uint32_t e = server_.WriteHandle(r.handle, r.size, data, false, true);
        server_.EndValueAccess();
        MemFree(data);
        return e == 0;
    }

    // The getter's result; a property without a getter has no value to show.
    bool AnswerProperty(const Resolved& r) {
        if (!r.entry->method) return true;
        auto* data = static_cast<uint8_t*>(MemAlloc(r.size));
        if (!data) return false;
        std::memset(data, 0, r.size);
        uint32_t length = r.size;
        server_.BeginValueAccess();
        const uint32_t e = server_.ReadHandle(r.handle, &length, data, true);
        server_.EndValueAccess();
        bool ok = e == 0;
        if (ok) {
            w_.Key("value");
            ok = WalkValueJson(server_, server_.SymbolData(), w_, r.type, r.typeId, data, length);
        }
        MemFree(data);
        return ok;
    }

    bool AnswerValue(const Resolved& r) {
        if (r.property) return AnswerProperty(r);
        if (!r.address) return true;
        if (r.method) return AnswerCall(r);
        w_.Key("value");
        if (r.bit >= 0) {
            w_.Bool((r.address[0] >> r.bit) & 1);
            return true;
        }
        server_.BeginValueAccess();
        const bool ok = WalkValueJson(server_, server_.SymbolData(), w_, r.type, r.typeId, r.address, r.size);
        server_.EndValueAccess();
        if (!ok) return false;
        if (r.type && (dt::Flags(r.type) & kDtEnums)) {
            if (const uint8_t* e = dt::Enums(r.type)) {
                const uint32_t size = dt::Size(r.type);
                const uint8_t* p = e + 2;
                for (uint32_t i = 0, n = LoadU16(e); i < n; ++i) {
                    const uint8_t nameLength = p[0];
                    if (size <= r.size && std::memcmp(p + 2 + nameLength, r.address, size) == 0) {
                        w_.Key("enum");
                        WriteString(reinterpret_cast<const char*>(p + 1), nameLength);
                        break;
                    }
                    p += nameLength + 2 + size;
                }
            }
        }
        return true;
    }

    void Info(const Resolved& r) {
        const uint8_t* comment = nullptr;
        uint32_t commentLength = 0, size = 0;
        const uint8_t* attributes = nullptr;
        if (r.symbol) {
            comment = reinterpret_cast<const uint8_t*>(sym::Comment(r.symbol));
            commentLength = sym::CommentLength(r.symbol);
            size = sym::Size(r.symbol);
            if (sym::Flags(r.symbol) & kSymAttributes) attributes = sym::Attributes(r.symbol);
        } else if (r.type) {
            comment = reinterpret_cast<const uint8_t*>(dt::Comment(r.type));
            commentLength = dt::CommentLength(r.type);
            size = dt::Size(r.type);
            if (dt::Flags(r.type) & kDtAttributes) attributes = dt::Attributes(r.type);
        } else {
            w_.Null();
            return;
        }
        w_.StartObject();
        if (commentLength) {
            w_.Key("comment");
            WriteString(reinterpret_cast<const char*>(comment), commentLength);
        }
        w_.Key("size");
        w_.Int(static_cast<int32_t>(size));
        if (attributes && LoadU16(attributes)) {
            w_.Key("attributes");
            w_.StartArray();
            for (uint32_t i = 0; const uint8_t* a = AttributeAt(attributes, i); ++i) {
                w_.StartObject();
                w_.Key("name");
                WriteString(AttributeName(a), AttributeNameLength(a));
                if (AttributeValueLength(a)) {
                    w_.Key("value");
                    WriteString(AttributeValue(a), AttributeValueLength(a));
                }
                w_.EndObject();
            }
            w_.EndArray();
        }
        w_.EndObject();
    }

    CPexWatchServerR0& server_;
    uint64_t limit_;
    JsonValueWriter w_;
    MethodArguments args_;
};

namespace {

// One JSON value filling the text (white space around it) into `document`.
bool ParseRequest(const char* text, size_t length, Document& document) {
    PexJsonAllocator stackAllocator;
    Reader reader(&stackAllocator);
    rapidjson::MemoryStream stream(text, length);
    auto generate = [&](Document& d) {
        BoundedBuilder builder(d);
        return !reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream, builder)
                    .IsError();
    };
    document.Populate(generate);
    return !reader.HasParseError();
}

uint32_t AnswerRequest(const char* text, size_t length, JsonValueWriter** answer, CSymbolJsonHandler& handler) {
    Allocator pool(1024);
    Document document(&pool);
    if (!ParseRequest(text, length, document)) return kPexErrGeneral;
    const uint32_t r = handler.Answer(document);
    *answer = &handler.Writer();
    return r;
}

}  // namespace

uint32_t CPexWatchServerR0::JsonReadWriteInd(const NuxAddress* source, uint32_t invokeId, uint32_t readLength,
                                             uint32_t writeLength, const void* data) {
    if (writeLength == 0 || !data) return kPexErrBadSize;
    const char* text = static_cast<const char*>(data);
    if (text[writeLength - 1] != 0) return kPexErrBadData;
    CSymbolJsonHandler handler(*this, readLength);
    JsonValueWriter* answer = nullptr;
    if (const uint32_t r = AnswerRequest(text, writeLength - 1, &answer, handler)) return r;
    const size_t n = answer->TextLength();
    if (uint64_t(n) + 1 > readLength) return kPexErrBadSize;
    PexReadWriteAnswer(source, invokeId, 0, static_cast<uint32_t>(n + 1), answer->Text());
    return 0;
}

uint32_t CPexWatchServerR0::ProcessJsonRequest(const char* request, uint32_t* length, char* buffer) {
    if (!request || !length) return kPexErrGeneral;
    // The answer may be as long as the caller's buffer; without one, any length.
    const uint64_t limit = buffer ? uint64_t(*length) + 1 : UINT32_MAX;
    CSymbolJsonHandler handler(*this, limit);
    JsonValueWriter* answer = nullptr;
    if (const uint32_t r = AnswerRequest(request, std::strlen(request), &answer, handler)) return r;
    const size_t n = answer->TextLength();
    if (buffer) {
        if (n > *length) return kPexErrBadSize;
        std::memcpy(buffer, answer->Text(), n);
        if (n < *length) buffer[n] = 0;
    }
    *length = static_cast<uint32_t>(n);
    return 0;
}

uint32_t CPexWatchServerR0::WriteValueFromJson(const char* json, const char* typeName, uint32_t size, void* target) {
    if (!json || !typeName || (size && !target)) return kPexErrGeneral;
    const PexDataTypeIndexEntry* index =
        FindDataTypeIndex(pSymData, typeName, static_cast<uint32_t>(std::strlen(typeName)));
    if (!index) return kPexErrNotInTable;
    if (dt::Size(index->type) != size) return kPexErrBadLength;
    return ReadTypedValueJson(pSymData, index, json, static_cast<uint32_t>(std::strlen(json)), target, size);
}
