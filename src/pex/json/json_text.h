// RapidJSON for the symbol server's JSON: its memory comes from the module
// allocator (every byte counted; a failed allocation raises 0xE8910102), and
// a compact writer over a growing text buffer that refuses, instead of
// asserting, a value where none may stand and an end without its start.
#pragma once

#include <cstddef>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

struct PexJsonAllocator {
    static const bool kNeedFree = true;
    void* Malloc(size_t size);
    void* Realloc(void* block, size_t oldSize, size_t newSize);
    static void Free(void* block);
};

using PexJsonBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, PexJsonAllocator>;

class PexJsonWriter : public rapidjson::Writer<PexJsonBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, PexJsonAllocator> {
public:
    using Base = rapidjson::Writer<PexJsonBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, PexJsonAllocator>;
    // The allocator outlives the writer (RapidJSON would otherwise make its
    // own with the global new).
    PexJsonWriter(PexJsonBuffer& buffer, PexJsonAllocator* allocator) : Base(buffer, allocator) {}

    // Whether a value may come next: not a second root, and where an
    // object's key is due only a string (a key and a string value are
    // written alike).
    bool MayWrite(bool isString) const;
    // Checked forms of the writer's operations: false, nothing written,
    // where MayWrite refuses.
    bool CheckedString(const char* text);
    bool CheckedRaw(const char* text, size_t length, rapidjson::Type type);
    // Drops the innermost level and writes its closing character; false
    // without an open level.
    bool Close(char closing);
    bool Empty() const { return level_stack_.Empty(); }
};
