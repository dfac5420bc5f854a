// Pooled hash map: FNV-1a 64 over the key's bytes, bucket counts that are
// never a power of two (9, 21, 45, 93, ...), nodes from a chunked node pool,
// so that inserting and erasing allocate nothing once the map is warm.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/containers/rt_node_pool.h"
#include "runtime/containers/rt_vector.h"

inline constexpr uint64_t kFnv1aOffsetBasis = 0xCBF29CE484222325ull;
inline constexpr uint64_t kFnv1aPrime = 0x100000001B3ull;

inline uint64_t Fnv1a64(const unsigned char* bytes, size_t n) {
    uint64_t h = kFnv1aOffsetBasis;
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= kFnv1aPrime;
    }
    return h;
}

// The key's bytes, least significant first (their memory order here).
template <class K>
uint64_t RtHashKey(K key) {
    static_assert(std::is_integral_v<K> || std::is_pointer_v<K>, "integer or address keys");
    uint64_t value;
    if constexpr (std::is_pointer_v<K>) {
        value = reinterpret_cast<uintptr_t>(key);
    } else {
        value = static_cast<uint64_t>(static_cast<std::make_unsigned_t<K>>(key));
    }
    unsigned char bytes[sizeof(K)];
    for (size_t i = 0; i < sizeof(K); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return Fnv1a64(bytes, sizeof(K));
}

template <class K, class V>
class RtHashMap {
public:
    struct Node {
        Node* next;  // next node of the same bucket
        K key;
        alignas(V) unsigned char storage[sizeof(V)];
        Node* newer;  // live-node list; pool links
        Node* older;

        V& Value() { return *std::launder(reinterpret_cast<V*>(storage)); }
        const V& Value() const { return *std::launder(reinterpret_cast<const V*>(storage)); }
    };

    // {bucket count, bucket array, bucket index, node}; the end position is
    // {bucket count, bucket array, bucket count, null}.
    struct Position {
        uint64_t bucketCount;
        Node** buckets;
        uint64_t index;
        Node* node;

        bool operator==(const Position& other) const { return node == other.node; }
        Node& operator*() const { return *node; }
        Node* operator->() const { return node; }
        Position& operator++() {
            *this = Following(*this);
            return *this;
        }
    };

    struct InsertResult {
        Position position;
        bool inserted;
    };

    static constexpr uint64_t kFirstBucketRequest = 8;

    RtHashMap() = default;
    RtHashMap(const RtHashMap&) = delete;
    RtHashMap& operator=(const RtHashMap&) = delete;
    // Destroys every value; the pool chunks and the bucket array go with it.
    ~RtHashMap() { DestroyValues(); }

    uint64_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    uint64_t BucketCount() const { return buckets_.Count(); }
    float MaxLoadFactor() const { return maxLoadFactor_; }
    const RtNodePool<Node>& Nodes() const { return nodes_; }

    float LoadFactor() const {
        if (count_ == 0) return 0.0f;
        return static_cast<float>(count_) / static_cast<float>(buckets_.Count());
    }

    Position End() { return {BucketCount(), buckets_.Data(), BucketCount(), nullptr}; }

    Position Find(K key) {
        const uint64_t n = BucketCount();
        if (n == 0) return End();
        const uint64_t i = CheckedIndex(RtHashKey(key) % n);
        for (Node* node = buckets_[i]; node; node = node->next) {
            if (node->key == key) return {n, buckets_.Data(), i, node};
        }
        return End();
    }
    bool Contains(K key) { return Find(key).node != nullptr; }

    // An existing key keeps its value: the new one is destroyed and the
    // existing position comes back with inserted false.
    InsertResult Insert(K key, const V& value) { return Emplace(key, value); }
    InsertResult Insert(K key, V&& value) { return Emplace(key, std::move(value)); }

    template <class... A>
    InsertResult Emplace(K key, A&&... args) {
        if (BucketCount() == 0) Rehash(kFirstBucketRequest);
        Node* node = nodes_.TakeNode();
        node->next = nullptr;
        node->key = key;
        ::new (static_cast<void*>(node->storage)) V(std::forward<A>(args)...);
        uint64_t i = CheckedIndex(RtHashKey(key) % BucketCount());
        Node** link = &buckets_[i];
        for (; *link; link = &(*link)->next) {
            if ((*link)->key == key) {
                node->Value().~V();
                nodes_.ReturnNode(node);
                return {{BucketCount(), buckets_.Data(), i, *link}, false};
            }
        }
        *link = node;
        ++count_;
        if (LoadFactor() > maxLoadFactor_) {
            // Single precision throughout, as the bucket sequence depends on it.
            const float grown = static_cast<float>(BucketCount()) * LoadFactor() / maxLoadFactor_ * 2.0f;
            Rehash(static_cast<uint64_t>(std::floor(grown)) + 1);
            i = RtHashKey(key) % BucketCount();
        }
        return {{BucketCount(), buckets_.Data(), i, node}, true};
    }

    // Removes the entry at position and returns the following position. A
    // position that is not an entry of this map raises 0xE8910202.
    Position Erase(Position position) {
        Node* node = position.node;
        if (!node || position.buckets != buckets_.Data()) RaiseFatal(kRaiseBadIndex);
        const uint64_t i = CheckedIndex(position.index);
        Node** link = &buckets_[i];
        while (*link != node) {
            if (!*link) RaiseFatal(kRaiseBadIndex);
            link = &(*link)->next;
        }
        const Position following = Following(position);
        *link = node->next;
        node->Value().~V();
        nodes_.ReturnNode(node);
        --count_;
        return following;
    }

    // At least n buckets (never fewer than now); chains keep their order.
    void Rehash(uint64_t n) {
        uint64_t wanted = n == 0 ? 0 : (n < kFirstBucketRequest ? kFirstBucketRequest : n);
        if (wanted != 0 && (wanted & (wanted - 1)) == 0) ++wanted;
        if (BucketCount() >= wanted) return;
        RtVector<Node*> fresh;
        fresh.Resize(wanted);
        for (Node* head : buckets_) {
            for (Node* node = head; node;) {
                Node* next = node->next;
                node->next = nullptr;
                Node** link = &fresh[RtHashKey(node->key) % wanted];
                while (*link) link = &(*link)->next;
                *link = node;
                node = next;
            }
        }
        buckets_ = std::move(fresh);
    }

    // Room for n entries: buckets and pooled nodes, so that inserting up to n
    // entries allocates nothing.
    void Reserve(uint64_t n) {
        Rehash(n);
        nodes_.Reserve(n);
    }

    // Destroys every value and returns its node to the pool; the buckets and
    // the pool's chunks stay.
    void Clear() {
        for (Node*& head : buckets_) {
            for (Node* node = head; node;) {
                Node* next = node->next;
                node->Value().~V();
                nodes_.ReturnNode(node);
                node = next;
            }
            head = nullptr;
        }
        count_ = 0;
    }

    Position begin() { return First(); }
    Position end() { return End(); }

private:
    // The chain successor, else the first node of the next non-empty
    // bucket, else the end position.
    static Position Following(const Position& p) {
        if (p.node->next) return {p.bucketCount, p.buckets, p.index, p.node->next};
        for (uint64_t i = p.index + 1; i < p.bucketCount; ++i) {
            if (p.buckets[i]) return {p.bucketCount, p.buckets, i, p.buckets[i]};
        }
        return {p.bucketCount, p.buckets, p.bucketCount, nullptr};
    }

    Position First() {
        for (uint64_t i = 0; i < BucketCount(); ++i) {
            if (buckets_[i]) return {BucketCount(), buckets_.Data(), i, buckets_[i]};
        }
        return End();
    }

    // Guard: a correct map never computes an index outside its buckets.
    uint64_t CheckedIndex(uint64_t i) const {
        if (i >= buckets_.Count()) RaiseFatal(kRaiseBadIndex);
        return i;
    }

    void DestroyValues() {
        if constexpr (!std::is_trivially_destructible_v<V>) {
            for (Node* node = nodes_.Newest(); node; node = node->older) node->Value().~V();
        }
    }

    uint64_t count_ = 0;
    float maxLoadFactor_ = 1.0f;
    RtVector<Node*> buckets_;
    RtNodePool<Node> nodes_;
};
