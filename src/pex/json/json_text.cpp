/*
 * Feeds RapidJSON from the module's allocator and lets the checked operations test the writer's
 * level stack first, so that a misplaced value or end gives false.
 */
#include "pex/json/json_text.h"

#include <cstring>

#include "runtime/services/memory.h"

void* PexJsonAllocator::Malloc(size_t size) { return size ? MemAllocOrRaise(size) : nullptr; }

void* PexJsonAllocator::Realloc(void* block, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        MemFree(block);
        return nullptr;
    }
    // A raise here leaves the old block untouched, since it is freed after the copy.
    void* grown = MemAllocOrRaise(newSize);
    if (block) std::memcpy(grown, block, oldSize < newSize ? oldSize : newSize);
    MemFree(block);
    return grown;
}

void PexJsonAllocator::Free(void* block) { MemFree(block); }

bool PexJsonWriter::MayWrite(bool isString) const {
    if (level_stack_.Empty()) return !hasRoot_;
    const Level* level = level_stack_.template Top<Level>();
    // valueCount counts keys and values alike: even means a key is due, odd its value.
    return isString || level->inArray || level->valueCount % 2 == 1;
}

bool PexJsonWriter::CheckedString(const char* text) {
    return text && MayWrite(true) && String(text, static_cast<rapidjson::SizeType>(std::strlen(text)));
}

bool PexJsonWriter::CheckedRaw(const char* text, size_t length, rapidjson::Type type) {
    return text && MayWrite(false) && RawValue(text, length, type);
}

bool PexJsonWriter::Close(char closing) {
    if (level_stack_.Empty()) return false;
    level_stack_.template Pop<Level>(1);
    os_->Put(closing);
    // hasRoot_ stays set, so MayWrite refuses a second root.
    if (level_stack_.Empty()) os_->Flush();
    return true;
}
