/*
 * Keeps the free blocks as a linked stack threaded through the last 8 bytes of each block, so
 * taking and returning are constant-time and need no allocation.
 */
#include "axis/commands/command_pool.h"

CommandPool::CommandPool() {
    head_ = reinterpret_cast<uint64_t>(blocks_[0]);
    for (uint64_t i = 0; i < kPoolBlockCount; ++i)
        LinkOf(blocks_[i]) = i + 1 < kPoolBlockCount ? reinterpret_cast<uint64_t>(blocks_[i + 1]) : kPoolChainEnd;
}

void* CommandPool::TakeBlock(size_t objectSize) {
    // The link's 8 bytes are not available to the object, so at most 8440 bytes fit.
    if (head_ == kPoolChainEnd || objectSize > kPoolBlockBytes - 8) return nullptr;
    auto* block = reinterpret_cast<uint8_t*>(head_);
    head_ = LinkOf(block);
    LinkOf(block) = kPoolBlockTaken;
    return block;
}

// Addresses are compared as numbers over the whole array: pointer arithmetic
// past the first block's row is undefined.
bool CommandPool::Owns(const void* p) const {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(&blocks_);
    // The first test keeps the unsigned subtraction from wrapping.
    return at >= first && at - first < sizeof blocks_;
}

void CommandPool::ReturnBlock(void* block) {
    auto* b = static_cast<uint8_t*>(block);
    if (!Owns(b) || (reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(&blocks_)) % kPoolBlockBytes != 0)
        RaiseFatalError(kFatalPoolBlockOutside);
    // A free block holds a chain link here, so returning a block twice is caught.
    if (LinkOf(b) != kPoolBlockTaken) RaiseFatalError(kFatalPoolBlockNotTaken);
    LinkOf(b) = head_;
    head_ = reinterpret_cast<uint64_t>(b);
}

uint32_t CommandPool::FreeCount() const {
    uint32_t n = 0;
    // The bound ends the walk at 6 if the chain loops.
    for (uint64_t link = head_; link != kPoolChainEnd && n <= kPoolBlockCount;
         link = *reinterpret_cast<const uint64_t*>(reinterpret_cast<const uint8_t*>(link) + kPoolBlockBytes - 8))
        ++n;
    return n;
}
