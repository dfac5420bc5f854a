// A symbol table builder for the host and the tests: elementary types,
// STRING(n), arrays, structures, aliases, attributes and GUIDs, written in
// the download layout (64-byte header, symbol entries, data-type entries).
// It keeps its own model of every type, so it can list, without the
// server's walks, every place inside a symbol: member paths, elements,
// string characters, and the persistent, interface-pointer and variant
// places.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class SymbolTableBuilder {
public:
    enum class Kind { kElementary, kString, kStruct, kArray, kAlias };

    // Member flags the builder sets (the data-type entry's flags).
    static constexpr uint32_t kPersistent = 0x100;
    static constexpr uint32_t kInterfacePointer = 0x400;
    static constexpr uint32_t kVariant = 0x40000000;
    static constexpr uint32_t kStatic = 0x20000;
    static constexpr uint32_t kBitSized = 0x20;
    static constexpr uint32_t kPropertyItem = 0x40;
    static constexpr uint32_t kPropertiesBehind = 0x8;

    struct Attribute {
        std::string name, value;
    };
    struct Member {
        std::string name;
        int type;
        uint32_t offs;
        uint32_t flags;  // kPersistent, kInterfacePointer, kVariant, kStatic
        std::vector<Attribute> attributes;
    };
    struct Parameter {
        std::string name;
        uint32_t size;
        uint32_t flags;  // 0x1 input, 0x2 output, 0x4 by reference, 0x80 typed
        uint32_t align = 0;
        uint32_t pexType = 0;  // 4 and 5 floating
        uint16_t lengthIs = 0;
        std::string typeName = {};
        std::vector<uint8_t> guid = {};  // 16 bytes or none
    };
    struct Method {
        std::string name;
        uint32_t flags = 0;
        uint32_t returnSize = 0;
        std::vector<Parameter> parameters;
        uint32_t returnAlign = 0;
        uint32_t returnPexType = 0;
        std::string returnType = {};
    };
    // A copy-list entry (written behind the other parts with flag 0x10000000).
    struct CopyEntry {
        uint32_t memory, image, size;
        uint16_t subItem, flags;
    };
    struct Type {
        Kind kind;
        std::string name;
        uint32_t size;
        uint32_t pexType;
        int target = -1;  // array element or alias target
        std::vector<std::pair<int32_t, uint32_t>> dims;
        std::vector<Member> members;
        uint8_t guid[16];
        std::vector<Attribute> attributes;
        std::vector<Method> methods;
        uint16_t interfaceKey = 0;
        uint32_t flags = 0;  // written as they are, e.g. kBitSized (size in bits)
        std::vector<CopyEntry> copyList = {};
        bool hasCopyList = false;
    };
    struct Symbol {
        std::string name;
        int type;
        uint32_t group, offset;
        uint16_t flags;  // 0x1 persistent, 0x10 interface pointer
        uint32_t ext;    // 0x10 holds a variant
        std::vector<Attribute> attributes;
        bool withGuid = true;
    };

    // A place inside a symbol, as the builder lays it out.
    struct Place {
        std::string path;
        uint32_t group, offset, size;
        int type;             // -1 for a string character
        bool persistent;      // the place or an enclosing member or symbol
        uint32_t memberFlags; // of the member or array member that holds it
        bool element;         // an array element (of the member that holds it)
    };
    // A persistent record as the server must list it.
    struct PersistentRecord {
        uint32_t level;
        std::string name;
        uint32_t size;
        bool container, node;
        uint32_t group, offset;
    };

    SymbolTableBuilder();

    // The elementary types are there from the start, by name.
    int TypeByName(const std::string& name) const;
    int String(uint32_t length);  // STRING(n): n + 1 bytes
    int Struct(const std::string& name, const std::vector<std::pair<std::string, int>>& members,
               const std::vector<uint32_t>& memberFlags = {});
    int Array(int element, const std::vector<std::pair<int32_t, uint32_t>>& dims);
    int Alias(const std::string& name, int target);
    // "POINTER TO T" and "REFERENCE TO T", 8 bytes.
    int Pointer(int target);
    int Reference(int target);
    // The 32-byte variant type, "VARIANTTYPE".
    int VariantType();
    // An 8-byte interface pointer type.
    int InterfaceType();
    Symbol& AddSymbol(const std::string& name, int type, uint32_t group, uint32_t offset, uint16_t flags = 0);
    Symbol& AddSymbol(const std::string& name, int type, uint16_t flags = 0);  // next free offset, group 0x4020

    const std::vector<Type>& Types() const { return types_; }
    const std::vector<Symbol>& Symbols() const { return symbols_; }
    Type& TypeAt(int i) { return types_.at(i); }

    // The download: header, symbol entries, data-type entries. Unsorted
    // tables are written in name order, as the server then expects them.
    std::vector<uint8_t> Download(uint32_t tableFlags = 0x4, uint32_t requestedDynSymbols = 100) const;

    std::vector<Place> Places(size_t symbol) const;
    std::vector<PersistentRecord> PersistentRecords() const;
    std::vector<std::pair<uint32_t, uint32_t>> InterfacePointers() const;
    struct VariantPlace {
        std::string path;
        uint32_t group, offset;
        bool persistent;
    };
    std::vector<VariantPlace> Variants() const;

    // A seeded random table: structures nested up to three levels, arrays of
    // one and two dimensions, strings, persistent, interface-pointer and
    // variant members.
    static SymbolTableBuilder Random(uint32_t seed, uint32_t symbols);

private:
    int Add(Type t);
    void LayoutGuid(Type& t) const;
    std::vector<uint8_t> TypeEntry(const Type& t) const;
    std::vector<uint8_t> MemberEntry(const Member& m) const;
    uint32_t TypeFlags(int type, uint32_t depth = 0) const;  // what the type contains
    void PlacesOf(int type, const std::string& path, uint32_t group, uint32_t offset, bool persistent,
                  uint32_t memberFlags, bool element, std::vector<Place>& out) const;
    void PersistentOf(int type, uint32_t level, uint32_t group, uint32_t offset,
                      std::vector<PersistentRecord>& out, uint32_t depth = 0) const;
    void PersistentElements(int arrayType, size_t d, const std::string& prefix, uint32_t level, uint32_t group,
                            uint32_t offset, std::vector<PersistentRecord>& out) const;

    std::vector<Type> types_;
    std::vector<Symbol> symbols_;
    uint32_t nextOffset_ = 0;
    int variant_ = -1;
    int interface_ = -1;
};
