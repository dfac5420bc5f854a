// Chunked node pool that is at the same time the list of its live nodes.
// A node of S bytes carries its payload first and two link words last:
// `newer` (next in the live-node list) and `older` (previous in the live-node
// list, and the free-list link while the node is free). Chunks are
// {next chunk, node count} followed by the nodes, zero-filled when made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class RtNodePoolCore {
public:
    RtNodePoolCore(const RtNodePoolCore&) = delete;
    RtNodePoolCore& operator=(const RtNodePoolCore&) = delete;

    uint64_t MinimumChunk() const { return minimumChunk_; }
    uint64_t InUse() const { return inUse_; }
    uint64_t Capacity() const { return capacity_; }

protected:
    struct Links {
        void* newer;
        void* older;
    };

    explicit RtNodePoolCore(uint64_t minimumChunk) : minimumChunk_(minimumChunk) {}
    ~RtNodePoolCore() { FreeChunks(); }

    static Links& LinksOf(void* node, size_t nodeSize) {
        return *reinterpret_cast<Links*>(static_cast<char*>(node) + nodeSize - sizeof(Links));
    }

    // Room for n nodes in all: a chunk of max(n - capacity, minimumChunk).
    void ReserveNodes(uint64_t n, size_t nodeSize);

    // The first free node, made the newest live node; the payload is left for
    // the caller. An empty free list grows the pool by max(capacity / 2, 5).
    void* TakeNodeRaw(size_t nodeSize) {
        if (!free_) ReserveNodes(capacity_ + (capacity_ / 2 > kMinimumGrowth ? capacity_ / 2 : kMinimumGrowth), nodeSize);
        void* node = free_;
        Links& links = LinksOf(node, nodeSize);
        free_ = links.older;
        links.older = newest_;
        links.newer = nullptr;
        if (newest_) LinksOf(newest_, nodeSize).newer = node;
        newest_ = node;
        ++inUse_;
        return node;
    }

    // Unlinks the node from the live-node list, zeroes it and puts it at the
    // head of the free list.
    void ReturnNodeRaw(void* node, size_t nodeSize) {
        Links& links = LinksOf(node, nodeSize);
        void* newer = links.newer;
        void* older = links.older;
        if (newer) {
            LinksOf(newer, nodeSize).older = older;
        } else {
            newest_ = older;
        }
        if (older) LinksOf(older, nodeSize).newer = newer;
        std::memset(node, 0, nodeSize);
        links.older = free_;
        free_ = node;
        --inUse_;
    }

    void* NewestRaw() const { return newest_; }

    // Frees every chunk and leaves an empty pool.
    void FreeChunks();

    void SwapWith(RtNodePoolCore& other);

private:
    static constexpr uint64_t kMinimumGrowth = 5;

    uint64_t minimumChunk_;
    uint64_t inUse_ = 0;
    uint64_t capacity_ = 0;
    void* chunks_ = nullptr;
    void* free_ = nullptr;
    void* newest_ = nullptr;
};

// A pool of Node, a standard-layout record whose last two members are the
// link words `newer` and `older`.
template <class Node>
class RtNodePool : public RtNodePoolCore {
public:
    explicit RtNodePool(uint64_t minimumChunk = 0) : RtNodePoolCore(minimumChunk) {
        static_assert(std::is_standard_layout_v<Node>);
        static_assert(offsetof(Node, newer) == sizeof(Node) - 2 * sizeof(void*));
        static_assert(offsetof(Node, older) == sizeof(Node) - sizeof(void*));
    }

    void Reserve(uint64_t n) { ReserveNodes(n, sizeof(Node)); }
    Node* TakeNode() { return static_cast<Node*>(TakeNodeRaw(sizeof(Node))); }
    void ReturnNode(Node* node) { ReturnNodeRaw(node, sizeof(Node)); }
    // Tail of the live-node list; walk towards older nodes through `older`.
    Node* Newest() const { return static_cast<Node*>(NewestRaw()); }
    void Release() { FreeChunks(); }
    void Swap(RtNodePool& other) { SwapWith(other); }
};

// Node of the pooled list: 16 bytes of payload and the two links.
struct PooledListNode {
    alignas(8) unsigned char payload[16];
    PooledListNode* newer;
    PooledListNode* older;
};
static_assert(sizeof(PooledListNode) == 32);

// Append-only doubly linked list over an RtNodePool of 32-byte nodes.
class PooledList : public RtNodePool<PooledListNode> {
public:
    PooledListNode* AppendNode() { return TakeNode(); }
};
