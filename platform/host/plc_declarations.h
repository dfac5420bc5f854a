// The host's own declarations of the PLC library blocks: each block's
// instance size and its fields (name, offset, type), written from the
// libraries' binary interface rather than taken from a library, so that a
// wrong offset on either side shows. Bytes 0 to 7 of every instance are the
// PLC runtime's.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PlcFieldType : uint8_t {
    kBool,
    kU16,
    kU32,
    kI32,
    kU64,
    kF64,
    kPointer,       // a reference (group, axis) or a command slot's pointer
    kIdentInGroup,  // {u32 kind, u32 value}
    kBytes,         // an array as the block delivers it
};

struct PlcFieldDeclaration {
    const char* name;
    uint32_t offset;
    PlcFieldType type;
    uint32_t bytes;
};

struct PlcBlockDeclaration {
    const char* name;  // the block's name; its functions export as name + "__main" ...
    uint32_t size;
    const PlcFieldDeclaration* fields;
    size_t fieldCount;
};

// Every declared block, in the libraries' order.
const PlcBlockDeclaration* PlcBlockDeclarations(size_t* count);
// By block name; null when none is declared.
const PlcBlockDeclaration* FindPlcBlock(const char* name);
// By field name; null when the block has none.
const PlcFieldDeclaration* FindPlcField(const PlcBlockDeclaration& block, const char* field);
