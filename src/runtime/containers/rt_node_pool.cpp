#include "runtime/containers/rt_node_pool.h"

#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {

struct ChunkHeader {
    ChunkHeader* next;
    uint64_t nodeCount;
};
static_assert(sizeof(ChunkHeader) == 16);

}  // namespace

void RtNodePoolCore::ReserveNodes(uint64_t n, size_t nodeSize) {
    if (n <= capacity_) return;
    uint64_t k = n - capacity_;
    if (k < minimumChunk_) k = minimumChunk_;
    if (k > (SIZE_MAX - sizeof(ChunkHeader)) / nodeSize) RaiseAllocationFailed();
    const size_t bytes = sizeof(ChunkHeader) + static_cast<size_t>(k) * nodeSize;
    auto* chunk = static_cast<ChunkHeader*>(MemAlloc(bytes));
    if (!chunk) RaiseAllocationFailed();
    std::memset(static_cast<void*>(chunk), 0, bytes);
    chunk->nodeCount = k;
    // The new nodes in address order, the last one leading to the old free list.
    char* first = reinterpret_cast<char*>(chunk + 1);
    for (uint64_t i = 0; i + 1 < k; ++i) LinksOf(first + i * nodeSize, nodeSize).older = first + (i + 1) * nodeSize;
    LinksOf(first + (k - 1) * nodeSize, nodeSize).older = free_;
    free_ = first;
    capacity_ += k;
    chunk->next = static_cast<ChunkHeader*>(chunks_);
    chunks_ = chunk;
}

void RtNodePoolCore::FreeChunks() {
    auto* chunk = static_cast<ChunkHeader*>(chunks_);
    while (chunk) {
        ChunkHeader* next = chunk->next;
        MemFree(chunk);
        chunk = next;
    }
    chunks_ = nullptr;
    free_ = nullptr;
    newest_ = nullptr;
    inUse_ = 0;
    capacity_ = 0;
}

void RtNodePoolCore::SwapWith(RtNodePoolCore& other) {
    std::swap(minimumChunk_, other.minimumChunk_);
    std::swap(inUse_, other.inUse_);
    std::swap(capacity_, other.capacity_);
    std::swap(chunks_, other.chunks_);
    std::swap(free_, other.free_);
    std::swap(newest_, other.newest_);
}
