#include "symbol_table_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Append(std::vector<uint8_t>& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
void AppendBytes(std::vector<uint8_t>& b, const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}
void AppendAttributes(std::vector<uint8_t>& b, const std::vector<SymbolTableBuilder::Attribute>& attributes) {
    uint16_t n = static_cast<uint16_t>(attributes.size());
    AppendBytes(b, &n, 2);
    for (const auto& a : attributes) {
        b.push_back(static_cast<uint8_t>(a.name.size()));
        b.push_back(static_cast<uint8_t>(a.value.size()));
        Append(b, a.name);
        Append(b, a.value);
    }
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

bool LessNoCase(const std::string& a, const std::string& b) {
    std::string x = Lower(a), y = Lower(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); });
}

constexpr uint32_t kContained = SymbolTableBuilder::kPersistent | SymbolTableBuilder::kInterfacePointer |
                                SymbolTableBuilder::kVariant;

}  // namespace

SymbolTableBuilder::SymbolTableBuilder() {
    struct E {
        const char* name;
        uint32_t size, id;
    };
    static const E kElementary[] = {{"BOOL", 1, 33},  {"BYTE", 1, 17},  {"SINT", 1, 16}, {"USINT", 1, 17},
                                    {"WORD", 2, 18},  {"UINT", 2, 18},  {"INT", 2, 2},   {"DWORD", 4, 19},
                                    {"UDINT", 4, 19}, {"DINT", 4, 3},   {"REAL", 4, 4},  {"LWORD", 8, 21},
                                    {"ULINT", 8, 21}, {"LINT", 8, 20},  {"LREAL", 8, 5}};
    for (const E& e : kElementary) Add(Type{Kind::kElementary, e.name, e.size, e.id, -1, {}, {}, {}, {}, {}, 0});
}

int SymbolTableBuilder::Add(Type t) {
    for (size_t i = 0; i < types_.size(); ++i)
        if (Lower(types_[i].name) == Lower(t.name)) return static_cast<int>(i);
    LayoutGuid(t);
    types_.push_back(std::move(t));
    return static_cast<int>(types_.size() - 1);
}

// The GUID stands for the layout: the name, the size, the members with
// their names, types, offsets and flags, the bounds and the element type.
// The same type gets the same GUID in every table and every run; a type
// that changed gets another, so a restore knows to go member by member.
void SymbolTableBuilder::LayoutGuid(Type& t) const {
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    auto mix = [&](const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) {
            a = (a ^ c[i]) * 0x100000001b3ull;
            b = (b ^ c[i] ^ 0x5Au) * 0x100000001b3ull;
            b ^= b >> 29;
        }
    };
    auto text = [&](const std::string& x) {
        const uint32_t n = static_cast<uint32_t>(x.size());
        mix(&n, 4);
        mix(x.data(), x.size());
    };
    auto typeRef = [&](int i) {
        if (i >= 0 && static_cast<size_t>(i) < types_.size()) mix(types_[i].guid, 16);
        else mix(&i, sizeof i);
    };
    const uint32_t head[3] = {static_cast<uint32_t>(t.kind), t.size, t.pexType};
    mix(head, sizeof head);
    text(t.name);
    typeRef(t.target);
    for (const auto& [lower, count] : t.dims) {
        mix(&lower, 4);
        mix(&count, 4);
    }
    for (const Member& m : t.members) {
        text(m.name);
        typeRef(m.type);
        mix(&m.offs, 4);
        mix(&m.flags, 4);
    }
    std::memcpy(t.guid, &a, 8);
    std::memcpy(t.guid + 8, &b, 8);
}

int SymbolTableBuilder::TypeByName(const std::string& name) const {
    for (size_t i = 0; i < types_.size(); ++i)
        if (types_[i].name == name) return static_cast<int>(i);
    throw std::runtime_error("no type " + name);
}

int SymbolTableBuilder::String(uint32_t length) {
    return Add(Type{Kind::kString, "STRING(" + std::to_string(length) + ")", length + 1, 30, -1, {}, {}, {}, {}, {}, 0});
}

int SymbolTableBuilder::Struct(const std::string& name, const std::vector<std::pair<std::string, int>>& members,
                               const std::vector<uint32_t>& memberFlags) {
    Type t{Kind::kStruct, name, 0, 65, -1, {}, {}, {}, {}, {}, 0};
    for (size_t i = 0; i < members.size(); ++i) {
        uint32_t flags = i < memberFlags.size() ? memberFlags[i] : 0;
        t.members.push_back(Member{members[i].first, members[i].second, t.size, flags, {}});
        if (!(flags & (kStatic | kPropertyItem))) t.size += types_.at(members[i].second).size;
    }
    return Add(std::move(t));
}

int SymbolTableBuilder::Array(int element, const std::vector<std::pair<int32_t, uint32_t>>& dims) {
    std::string name = "ARRAY [";
    uint64_t count = 1;
    for (size_t d = 0; d < dims.size(); ++d) {
        if (d) name += ",";
        name += std::to_string(dims[d].first) + ".." + std::to_string(int64_t(dims[d].first) + dims[d].second - 1);
        count *= dims[d].second;
    }
    name += "] OF " + types_.at(element).name;
    Type t{Kind::kArray, name, static_cast<uint32_t>(count * types_.at(element).size), 65, element, dims, {}, {}, {}, {}, 0};
    return Add(std::move(t));
}

int SymbolTableBuilder::Alias(const std::string& name, int target) {
    return Add(Type{Kind::kAlias, name, types_.at(target).size, types_.at(target).pexType, target, {}, {}, {}, {}, {}, 0});
}

int SymbolTableBuilder::Pointer(int target) {
    return Add(Type{Kind::kElementary, "POINTER TO " + types_.at(target).name, 8, 65, -1, {}, {}, {}, {}, {}, 0});
}

int SymbolTableBuilder::Reference(int target) {
    return Add(Type{Kind::kElementary, "REFERENCE TO " + types_.at(target).name, 8, 65, -1, {}, {}, {}, {}, {}, 0});
}

int SymbolTableBuilder::VariantType() {
    if (variant_ < 0) variant_ = Add(Type{Kind::kElementary, "VARIANTTYPE", 32, 65, -1, {}, {}, {}, {}, {}, 0});
    return variant_;
}

int SymbolTableBuilder::InterfaceType() {
    if (interface_ < 0) interface_ = Add(Type{Kind::kElementary, "ITFPTR", 8, 65, -1, {}, {}, {}, {}, {}, 0});
    return interface_;
}

SymbolTableBuilder::Symbol& SymbolTableBuilder::AddSymbol(const std::string& name, int type, uint32_t group,
                                                          uint32_t offset, uint16_t flags) {
    Symbol s{name, type, group, offset, flags, 0, {}, true};
    if (types_.at(type).name.rfind("REFERENCE TO ", 0) == 0) s.flags |= 0x4;
    int base = type;
    while (types_.at(base).kind == Kind::kArray || types_.at(base).kind == Kind::kAlias) base = types_[base].target;
    if (base == interface_ && interface_ >= 0) s.flags |= 0x10;
    if (base == variant_ && variant_ >= 0) s.ext |= 0x10;
    symbols_.push_back(s);
    nextOffset_ = std::max(nextOffset_, offset + types_.at(type).size);
    return symbols_.back();
}

SymbolTableBuilder::Symbol& SymbolTableBuilder::AddSymbol(const std::string& name, int type, uint16_t flags) {
    return AddSymbol(name, type, 0x4020, nextOffset_, flags);
}

uint32_t SymbolTableBuilder::TypeFlags(int i, uint32_t) const {
    // An OR over every type reached, each visited once: types that name
    // each other in a circle cost no more than any other graph.
    uint32_t f = 0;
    std::vector<char> seen(types_.size(), 0);
    std::vector<int> todo = {i};
    seen.at(i) = 1;
    auto reach = [&](int x) {
        if (!seen.at(x)) {
            seen[x] = 1;
            todo.push_back(x);
        }
    };
    while (!todo.empty()) {
        const Type& t = types_.at(todo.back());
        todo.pop_back();
        switch (t.kind) {
        case Kind::kStruct:
            for (const Member& m : t.members) {
                f |= m.flags & kContained;
                reach(m.type);
            }
            break;
        case Kind::kArray:
            if (t.target == variant_) f |= kVariant;
            if (t.target == interface_) f |= kInterfacePointer;
            reach(t.target);
            break;
        case Kind::kAlias:
            reach(t.target);
            break;
        default:
            break;
        }
    }
    return f;
}

std::vector<uint8_t> SymbolTableBuilder::MemberEntry(const Member& m) const {
    const Type& t = types_.at(m.type);
    std::vector<uint8_t> b(42, 0);
    Append(b, m.name);
    Append(b, t.name);
    Append(b, "");
    uint32_t flags = m.flags;
    if (!m.attributes.empty()) {
        flags |= 0x1000;
        AppendAttributes(b, m.attributes);
    }
    Put32(b, 0, static_cast<uint32_t>(b.size()));
    Put32(b, 4, 1);
    Put16(b, 8, 0x5A00);  // the ordinal word as downloaded
    Put32(b, 16, t.size);
    Put32(b, 20, m.offs);
    Put32(b, 24, t.pexType);
    Put32(b, 28, flags);
    Put16(b, 32, static_cast<uint16_t>(m.name.size()));
    Put16(b, 34, static_cast<uint16_t>(t.name.size()));
    return b;
}

std::vector<uint8_t> SymbolTableBuilder::TypeEntry(const Type& t) const {
    std::vector<uint8_t> b(42, 0);
    std::string typeName = t.target >= 0 ? types_.at(t.target).name : "";
    Append(b, t.name);
    Append(b, typeName);
    Append(b, "");
    for (const auto& d : t.dims) {
        AppendBytes(b, &d.first, 4);
        AppendBytes(b, &d.second, 4);
    }
    for (const Member& m : t.members) {
        std::vector<uint8_t> e = MemberEntry(m);
        b.insert(b.end(), e.begin(), e.end());
    }
    AppendBytes(b, t.guid, 16);
    uint32_t flags = 0x80 | t.flags | TypeFlags(static_cast<int>(&t - types_.data()));
    if (!t.methods.empty()) {
        flags |= 0x800;
        uint16_t count = static_cast<uint16_t>(t.methods.size());
        AppendBytes(b, &count, 2);
        for (size_t k = 0; k < t.methods.size(); ++k) {
            const Method& m = t.methods[k];
            std::vector<uint8_t> e(56, 0);
            Append(e, m.name);
            Append(e, m.returnType);
            Append(e, "");
            for (const Parameter& p : m.parameters) {
                std::vector<uint8_t> q(48, 0);
                Append(q, p.name);
                Append(q, p.typeName);
                Append(q, "");
                Put32(q, 0, static_cast<uint32_t>(q.size()));
                Put32(q, 4, p.size);
                Put32(q, 8, p.align);
                Put32(q, 12, p.pexType);
                Put32(q, 16, p.flags);
                if (p.guid.size() == 16) std::memcpy(q.data() + 24, p.guid.data(), 16);
                Put16(q, 40, p.lengthIs);
                Put16(q, 44, static_cast<uint16_t>(p.typeName.size()));
                Put16(q, 42, static_cast<uint16_t>(p.name.size()));
                e.insert(e.end(), q.begin(), q.end());
            }
            Put32(e, 0, static_cast<uint32_t>(e.size()));
            Put32(e, 8, static_cast<uint32_t>(k + 3));
            Put32(e, 12, m.returnSize);
            Put32(e, 16, m.returnAlign);
            Put32(e, 40, m.returnPexType);
            Put32(e, 44, m.flags);
            Put16(e, 50, static_cast<uint16_t>(m.returnType.size()));
            Put16(e, 48, static_cast<uint16_t>(m.name.size()));
            Put16(e, 54, static_cast<uint16_t>(m.parameters.size()));
            b.insert(b.end(), e.begin(), e.end());
        }
    }
    if (!t.attributes.empty()) {
        flags |= 0x1000;
        AppendAttributes(b, t.attributes);
    }
    if (t.hasCopyList || !t.copyList.empty()) {
        flags |= 0x10000000;
        const uint16_t count = static_cast<uint16_t>(t.copyList.size());
        AppendBytes(b, &count, 2);
        for (const CopyEntry& c : t.copyList) {
            AppendBytes(b, &c.memory, 4);
            AppendBytes(b, &c.image, 4);
            AppendBytes(b, &c.size, 4);
            AppendBytes(b, &c.subItem, 2);
            AppendBytes(b, &c.flags, 2);
        }
    }
    Put32(b, 0, static_cast<uint32_t>(b.size()));
    Put32(b, 4, 1);
    Put16(b, 10, t.interfaceKey);
    Put32(b, 16, t.size);
    Put32(b, 24, t.pexType);
    Put32(b, 28, flags);
    Put16(b, 32, static_cast<uint16_t>(t.name.size()));
    Put16(b, 34, static_cast<uint16_t>(typeName.size()));
    Put16(b, 38, static_cast<uint16_t>(t.dims.size()));
    Put16(b, 40, static_cast<uint16_t>(t.members.size()));
    return b;
}

std::vector<uint8_t> SymbolTableBuilder::Download(uint32_t tableFlags, uint32_t requested) const {
    std::vector<size_t> symbolOrder(symbols_.size()), typeOrder(types_.size());
    for (size_t i = 0; i < symbolOrder.size(); ++i) symbolOrder[i] = i;
    for (size_t i = 0; i < typeOrder.size(); ++i) typeOrder[i] = i;
    if (!(tableFlags & 0x4)) {
        std::stable_sort(symbolOrder.begin(), symbolOrder.end(),
                         [&](size_t a, size_t b) { return LessNoCase(symbols_[a].name, symbols_[b].name); });
        std::stable_sort(typeOrder.begin(), typeOrder.end(),
                         [&](size_t a, size_t b) { return LessNoCase(types_[a].name, types_[b].name); });
    }
    std::vector<uint8_t> syms, types;
    for (size_t i : symbolOrder) {
        const Symbol& s = symbols_[i];
        const Type& t = types_.at(s.type);
        std::vector<uint8_t> b(30, 0);
        Append(b, s.name);
        Append(b, t.name);
        Append(b, "");
        uint16_t flags = s.flags;
        if (s.withGuid) {
            flags |= 0x8;
            AppendBytes(b, t.guid, 16);
        }
        if (!s.attributes.empty()) {
            flags |= 0x1000;
            AppendAttributes(b, s.attributes);
        }
        if (s.ext) {
            flags |= 0x8000;
            AppendBytes(b, &s.ext, 4);
        }
        Put32(b, 0, static_cast<uint32_t>(b.size()));
        Put32(b, 4, s.group);
        Put32(b, 8, s.offset);
        Put32(b, 12, t.size);
        Put32(b, 16, t.pexType);
        Put16(b, 20, flags);
        Put16(b, 24, static_cast<uint16_t>(s.name.size()));
        Put16(b, 26, static_cast<uint16_t>(t.name.size()));
        syms.insert(syms.end(), b.begin(), b.end());
    }
    for (size_t i : typeOrder) {
        std::vector<uint8_t> e = TypeEntry(types_[i]);
        types.insert(types.end(), e.begin(), e.end());
    }
    std::vector<uint8_t> out(64, 0);
    out[0] = 3;
    Put16(out, 2, 64);
    Put32(out, 4, static_cast<uint32_t>(symbols_.size()));
    Put32(out, 8, static_cast<uint32_t>(syms.size()));
    Put32(out, 12, static_cast<uint32_t>(types_.size()));
    Put32(out, 16, static_cast<uint32_t>(types.size()));
    Put32(out, 20, requested);
    Put32(out, 28, tableFlags << 1);
    out.insert(out.end(), syms.begin(), syms.end());
    out.insert(out.end(), types.begin(), types.end());
    return out;
}

void SymbolTableBuilder::PlacesOf(int type, const std::string& path, uint32_t group, uint32_t offset,
                                  bool persistent, uint32_t memberFlags, bool element, std::vector<Place>& out) const {
    const Type& t = types_.at(type);
    out.push_back(Place{path, group, offset, t.size, type, persistent, memberFlags, element});
    switch (t.kind) {
    case Kind::kStruct:
        for (const Member& m : t.members)
            if (!(m.flags & (kStatic | kPropertyItem)))
                PlacesOf(m.type, path + "." + m.name, group, offset + m.offs, persistent || (m.flags & kPersistent),
                     m.flags, false, out);
        break;
    case Kind::kArray: {
        uint64_t count = 1;
        for (const auto& d : t.dims) count *= d.second;
        uint32_t elementSize = types_.at(t.target).size;
        for (uint64_t k = 0; k < count; ++k) {
            std::string index = "[";
            uint64_t rem = k;
            std::vector<uint64_t> pos(t.dims.size());
            for (size_t d = t.dims.size(); d-- > 0;) {
                pos[d] = rem % t.dims[d].second;
                rem /= t.dims[d].second;
            }
            for (size_t d = 0; d < t.dims.size(); ++d) {
                if (d) index += ",";
                index += std::to_string(int64_t(t.dims[d].first) + int64_t(pos[d]));
            }
            index += "]";
            PlacesOf(t.target, path + index, group, static_cast<uint32_t>(offset + k * elementSize), persistent,
                     memberFlags, true, out);
        }
        break;
    }
    case Kind::kString:
        for (uint32_t c = 0; c < t.size; ++c)
            out.push_back(Place{path + "[" + std::to_string(c) + "]", group, offset + c, 1, -1, persistent, memberFlags,
                                true});
        break;
    case Kind::kAlias:
        // The alias and its target are one place.
        break;
    default:
        break;
    }
}

std::vector<SymbolTableBuilder::Place> SymbolTableBuilder::Places(size_t i) const {
    const Symbol& s = symbols_.at(i);
    std::vector<Place> out;
    uint32_t flags = (s.flags & 0x10 ? kInterfacePointer : 0) | (s.ext & 0x10 ? kVariant : 0) |
                     (s.flags & 0x1 ? kPersistent : 0);
    bool persistent = (s.flags & 0x1) || (TypeFlags(s.type) & kPersistent);
    PlacesOf(s.type, s.name, s.group, s.offset, persistent, flags, false, out);
    return out;
}

// Symbols in the order of the server's index (names, case-insensitive).
static std::vector<size_t> NameOrder(const std::vector<SymbolTableBuilder::Symbol>& symbols) {
    std::vector<size_t> order(symbols.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return LessNoCase(symbols[a].name, symbols[b].name); });
    return order;
}

void SymbolTableBuilder::PersistentElements(int a, size_t d, const std::string& prefix, uint32_t level,
                                            uint32_t group, uint32_t offset, std::vector<PersistentRecord>& out) const {
    const Type& t = types_.at(a);
    uint64_t stride = t.size;
    for (size_t k = 0; k <= d; ++k) stride /= t.dims[k].second;
    for (uint32_t p = 0; p < t.dims[d].second; ++p) {
        bool last = d + 1 == t.dims.size();
        std::string name = prefix + std::to_string(int64_t(t.dims[d].first) + p) + (last ? "]" : ",");
        uint32_t at = static_cast<uint32_t>(offset + p * stride);
        if (last) {
            out.push_back(PersistentRecord{level, name, 0, false, true, 0, 0});
            PersistentOf(t.target, level, group, at, out);
        } else {
            PersistentElements(a, d + 1, name, level, group, at, out);
        }
    }
}

void SymbolTableBuilder::PersistentOf(int type, uint32_t level, uint32_t group, uint32_t offset,
                                      std::vector<PersistentRecord>& out, uint32_t depth) const {
    if (depth > 64) return;
    const Type& t = types_.at(type);
    if (t.kind == Kind::kArray) {
        PersistentElements(type, 0, "[", level + 1, group, offset, out);
    } else if (t.kind == Kind::kStruct) {
        for (const Member& m : t.members) {
            if (m.flags & kPersistent) {
                out.push_back(PersistentRecord{level + 1, "." + m.name, types_.at(m.type).size, false, false, group,
                                               offset + m.offs});
            } else if (TypeFlags(m.type) & kPersistent) {
                out.push_back(PersistentRecord{level + 1, "." + m.name, 0, false, true, 0, 0});
                PersistentOf(m.type, level + 1, group, offset + m.offs, out, depth + 1);
            }
        }
    } else if (t.kind == Kind::kAlias) {
        PersistentOf(t.target, level, group, offset, out, depth + 1);
    }
}

std::vector<SymbolTableBuilder::PersistentRecord> SymbolTableBuilder::PersistentRecords() const {
    std::vector<PersistentRecord> out;
    for (size_t i : NameOrder(symbols_)) {
        const Symbol& s = symbols_[i];
        if (s.flags & 0x1) {
            out.push_back(PersistentRecord{0, s.name, types_.at(s.type).size, false, false, s.group, s.offset});
        } else if (TypeFlags(s.type) & kPersistent) {
            out.push_back(PersistentRecord{0, s.name, 0, true, false, 0, 0});
            PersistentOf(s.type, 0, s.group, s.offset, out);
        }
    }
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> SymbolTableBuilder::InterfacePointers() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t i : NameOrder(symbols_))
        for (const Place& p : Places(i))
            if (p.type == interface_ && (p.memberFlags & kInterfacePointer)) out.emplace_back(p.group, p.offset);
    return out;
}

std::vector<SymbolTableBuilder::VariantPlace> SymbolTableBuilder::Variants() const {
    std::vector<VariantPlace> out;
    for (size_t i : NameOrder(symbols_))
        for (const Place& p : Places(i))
            if (p.type == variant_) out.push_back(VariantPlace{p.path, p.group, p.offset, p.persistent});
    return out;
}

SymbolTableBuilder SymbolTableBuilder::Random(uint32_t seed, uint32_t count) {
    SymbolTableBuilder b;
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    auto letters = [&](uint32_t n) {
        std::string s;
        for (uint32_t i = 0; i < n; ++i) s += static_cast<char>((pick(2) ? 'a' : 'A') + pick(26));
        return s;
    };
    const int itf = b.InterfaceType();
    const int var = b.VariantType();
    std::vector<int> pool;
    for (const char* n : {"BOOL", "BYTE", "INT", "UINT", "DINT", "REAL", "LREAL", "LINT"}) pool.push_back(b.TypeByName(n));
    pool.push_back(b.String(10));
    pool.push_back(b.String(pick(20) + 1));
    pool.push_back(b.Array(pool[pick(8)], {{static_cast<int32_t>(pick(6)) - 2, pick(5) + 1}}));
    pool.push_back(b.Array(pool[pick(8)], {{1, 2}, {0, pick(3) + 1}}));
    pool.push_back(b.Alias("T_ALIAS" + std::to_string(seed % 7), pool[pick(8)]));
    for (int k = 0; k < 6; ++k) {
        std::vector<std::pair<std::string, int>> members;
        std::vector<uint32_t> flags;
        uint32_t n = 2 + pick(6);
        for (uint32_t m = 0; m < n; ++m) {
            std::string name = letters(1 + pick(4)) + std::to_string(m);
            uint32_t roll = pick(20);
            if (roll == 0) {
                members.emplace_back(name, itf);
                flags.push_back(kInterfacePointer);
            } else if (roll == 1) {
                members.emplace_back(name, var);
                flags.push_back(kVariant | (pick(3) == 0 ? kPersistent : 0));
            } else if (roll == 2) {
                members.emplace_back(name, b.Array(var, {{0, pick(3) + 1}}));
                flags.push_back(kVariant);
            } else if (roll == 3) {
                members.emplace_back(name, b.Array(itf, {{1, pick(3) + 1}}));
                flags.push_back(kInterfacePointer);
            } else {
                int type = pool[pick(static_cast<uint32_t>(pool.size()))];
                members.emplace_back(name, type);
                bool elementary = b.types_[type].kind == Kind::kElementary || b.types_[type].kind == Kind::kString;
                flags.push_back(elementary && pick(5) == 0 ? kPersistent : 0);
            }
        }
        int s = b.Struct("ST_" + letters(3) + std::to_string(k), members, flags);
        pool.push_back(s);
        if (pick(2)) pool.push_back(b.Array(s, {{static_cast<int32_t>(pick(3)), pick(3) + 1}}));
        if (pick(3) == 0) b.types_[s].attributes.push_back(Attribute{"pack_mode", std::to_string(pick(9))});
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t roll = pick(30);
        int type = roll == 0 ? itf : roll == 1 ? var : pool[pick(static_cast<uint32_t>(pool.size()))];
        std::string name = (pick(2) ? "Main." : "gv") + letters(1 + pick(6)) + "_" + std::to_string(i);
        Symbol& s = b.AddSymbol(name, type, pick(10) == 0 ? 0x1 : 0);
        if (pick(2)) s.group = 0xF030;  // groups differ; the addresses never overlap
        if (pick(8) == 0) s.attributes.push_back(Attribute{"comment", letters(3)});
    }
    return b;
}
