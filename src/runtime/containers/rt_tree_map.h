// Ordered map: a left-leaning red-black tree keyed by an unsigned integer,
// without header node and without parent pointers. Erase relinks nodes
// instead of moving keys and values between them, so every surviving node
// (and every reference into its value) keeps its address.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

// Value type of a key set.
struct RtNoValue {};

template <class K, class V = RtNoValue>
class RtTreeMap {
    static_assert(std::is_integral_v<K> && std::is_unsigned_v<K>,
                  "keys compare unsigned; address keys are passed as uintptr_t");

public:
    struct Node {
        Node* left;
        Node* right;
        K key;
        [[no_unique_address]] V value;
        uint8_t red;  // 1 = red link from the parent

        template <class... A>
        explicit Node(K k, A&&... a) : left(nullptr), right(nullptr), key(k), value(std::forward<A>(a)...), red(1) {}
    };

    struct InsertResult {
        Node* node;
        RtTreeMap* map;
        bool inserted;
    };

    // {node, map}; node null is the end position.
    struct Position {
        Node* node;
        const RtTreeMap* map;

        Position& operator++() {
            *this = map->Next(*this);
            return *this;
        }
        bool operator==(const Position& other) const { return node == other.node; }
        Node& operator*() const { return *node; }
        Node* operator->() const { return node; }
    };

    RtTreeMap() = default;
    RtTreeMap(const RtTreeMap&) = delete;
    RtTreeMap& operator=(const RtTreeMap&) = delete;
    RtTreeMap(RtTreeMap&& other) noexcept : count_(other.count_), root_(other.root_) {
        other.count_ = 0;
        other.root_ = nullptr;
    }
    ~RtTreeMap() { DestroyAll(); }

    // A map owned through a pointer, freed again with DestroyMap.
    static RtTreeMap* CreateMap() { return MemNew<RtTreeMap>(); }
    // Destroys all nodes, frees the map object and clears the owner's pointer.
    static void DestroyMap(RtTreeMap*& owner) {
        if (!owner) return;
        MemDelete(owner);
        owner = nullptr;
    }

    uint64_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    Node* Root() const { return root_; }

    Node* Find(K key) const {
        Node* h = root_;
        while (h) {
            if (key < h->key) {
                h = h->left;
            } else if (h->key < key) {
                h = h->right;
            } else {
                return h;
            }
        }
        return nullptr;
    }

    // The value of key, inserted default-constructed when absent.
    V& FindOrInsert(K key) { return FindOrInsertNode(key).node->value; }
    InsertResult FindOrInsertNode(K key) {
        return InsertWith(key, [](void* where, K k) { return ::new (where) Node(k); });
    }
    // A new node takes value by move; an existing key keeps its value.
    InsertResult Insert(K key, V&& value) {
        return InsertWith(key, [&value](void* where, K k) { return ::new (where) Node(k, std::move(value)); });
    }
    InsertResult Insert(K key, const V& value) {
        return InsertWith(key, [&value](void* where, K k) { return ::new (where) Node(k, value); });
    }

    // Removes key if present; other nodes keep their addresses.
    void Erase(K key) {
        root_ = EraseAt(root_, key);
        if (root_) root_->red = 0;
    }

    // Removes every key in ascending order (values destroyed in key order).
    void ClearByErase() {
        Position p = First();
        while (p.node) {
            Position next = Next(p);
            Erase(p.node->key);
            p = next;
        }
    }

    // Destroys a subtree (pre-order), one count per node.
    void DestroySubtree(Node* node) {
        while (node) {
            Node* left = node->left;
            Node* right = node->right;
            FreeNode(node);
            DestroySubtree(left);
            node = right;
        }
    }

    Position First() const {
        Node* h = root_;
        if (h) {
            while (h->left) h = h->left;
        }
        return {h, this};
    }
    Position End() const { return {nullptr, this}; }

    // The node with the next greater key; the end position after the last
    // node, and the first node after the end position.
    Position Next(Position p) const {
        Node* n = p.node;
        if (!n) return First();
        if (n->right) {
            Node* h = n->right;
            while (h->left) h = h->left;
            return {h, this};
        }
        Node* successor = nullptr;
        for (Node* h = root_; h;) {
            if (n->key < h->key) {
                successor = h;
                h = h->left;
            } else {
                h = h->right;
            }
        }
        return {successor, this};
    }

    // Calls f(node) in ascending key order until it returns false (then
    // false). The path stays on a stack instead of a search from the root per
    // step, which is what Next costs without parent links. A left-leaning
    // red-black tree of n < 2^64 nodes is below 128 levels high.
    template <class F>
    bool VisitInOrder(F f) const {
        const Node* path[128];
        int depth = 0;
        const Node* h = root_;
        for (;;) {
            for (; h; h = h->left) path[depth++] = h;
            if (depth == 0) return true;
            h = path[--depth];
            if (!f(*h)) return false;
            h = h->right;
        }
    }

    Position begin() const { return First(); }
    Position end() const { return End(); }

private:
    static bool IsRed(const Node* h) { return h && h->red; }

    static Node* RotateLeft(Node* h) {
        Node* x = h->right;
        h->right = x->left;
        x->left = h;
        x->red = h->red;
        h->red = 1;
        return x;
    }
    static Node* RotateRight(Node* h) {
        Node* x = h->left;
        h->left = x->right;
        x->right = h;
        x->red = h->red;
        h->red = 1;
        return x;
    }
    static void FlipColours(Node* h) {
        h->red ^= 1;
        if (h->left) h->left->red ^= 1;
        if (h->right) h->right->red ^= 1;
    }
    static Node* FixUp(Node* h) {
        if (IsRed(h->right) && !IsRed(h->left)) h = RotateLeft(h);
        if (IsRed(h->left) && IsRed(h->left->left)) h = RotateRight(h);
        if (IsRed(h->left) && IsRed(h->right)) FlipColours(h);
        return h;
    }
    static Node* MoveRedLeft(Node* h) {
        FlipColours(h);
        if (h->right && IsRed(h->right->left)) {
            h->right = RotateRight(h->right);
            h = RotateLeft(h);
            FlipColours(h);
        }
        return h;
    }
    static Node* MoveRedRight(Node* h) {
        FlipColours(h);
        if (h->left && IsRed(h->left->left)) {
            h = RotateRight(h);
            FlipColours(h);
        }
        return h;
    }

    template <class Make>
    InsertResult InsertWith(K key, Make make) {
        InsertResult result{nullptr, this, false};
        root_ = InsertAt(root_, key, make, result);
        root_->red = 0;
        if (result.inserted) ++count_;
        return result;
    }

    template <class Make>
    Node* InsertAt(Node* h, K key, Make& make, InsertResult& result) {
        if (!h) {
            Node* n = make(MemAllocOrRaise(sizeof(Node)), key);
            result.node = n;
            result.inserted = true;
            return n;
        }
        if (key < h->key) {
            h->left = InsertAt(h->left, key, make, result);
        } else if (h->key < key) {
            h->right = InsertAt(h->right, key, make, result);
        } else {
            result.node = h;
        }
        return FixUp(h);
    }

    void FreeNode(Node* h) {
        h->~Node();
        MemFree(h);
        --count_;
    }

    Node* DeleteMin(Node* h) {
        if (!h->left) {
            FreeNode(h);
            return nullptr;
        }
        if (!IsRed(h->left) && !IsRed(h->left->left)) h = MoveRedLeft(h);
        h->left = DeleteMin(h->left);
        return FixUp(h);
    }

    // The caller stores the returned subtree root in the link that led to h,
    // which is how the node exchange below reaches h's parent.
    Node* EraseAt(Node* h, K key) {
        if (!h) return nullptr;
        if (key < h->key) {
            if (!h->left) return FixUp(h);
            if (!IsRed(h->left) && !IsRed(h->left->left)) {
                h = MoveRedLeft(h);
                if (!h->left) return FixUp(h);
            }
            h->left = EraseAt(h->left, key);
            return FixUp(h);
        }
        if (IsRed(h->left)) h = RotateRight(h);
        if (key == h->key && !h->right) {
            FreeNode(h);
            return nullptr;
        }
        if (h->right && !IsRed(h->right) && !IsRed(h->right->left)) h = MoveRedRight(h);
        if (key == h->key) {
            h = ExchangeWithSuccessor(h);
            // h's node now sits where its successor was, the leftmost of the
            // right subtree of the successor's node.
            h->right = DeleteMin(h->right);
        } else if (h->key < key) {
            h->right = EraseAt(h->right, key);
        }
        return FixUp(h);
    }

    // Puts the leftmost node s of h's right subtree in h's place and h in s's,
    // exchanging links and colours but never keys or values. Returns s.
    static Node* ExchangeWithSuccessor(Node* h) {
        Node* sp = h;
        Node* s = h->right;
        while (s->left) {
            sp = s;
            s = s->left;
        }
        Node* hLeft = h->left;
        Node* hRight = h->right;
        const uint8_t hRed = h->red;
        h->left = s->left;
        h->right = s->right;
        h->red = s->red;
        s->left = hLeft;
        s->red = hRed;
        if (sp == h) {
            s->right = h;
        } else {
            s->right = hRight;
            sp->left = h;
        }
        return s;
    }

    void DestroyAll() {
        if (root_) {
            Node* left = root_->left;
            Node* right = root_->right;
            FreeNode(root_);
            DestroySubtree(left);
            DestroySubtree(right);
            root_ = nullptr;
        }
        count_ = 0;
    }

    uint64_t count_ = 0;
    Node* root_ = nullptr;
};

// A tree map owned through a pointer and created on first use; destroying
// the owner destroys the map (DestroyMap).
template <class K, class V>
class RtOwnedTreeMap {
public:
    using Map = RtTreeMap<K, V>;

    RtOwnedTreeMap() = default;
    RtOwnedTreeMap(const RtOwnedTreeMap&) = delete;
    RtOwnedTreeMap& operator=(const RtOwnedTreeMap&) = delete;
    RtOwnedTreeMap(RtOwnedTreeMap&& other) noexcept : map_(other.map_) { other.map_ = nullptr; }
    ~RtOwnedTreeMap() { Map::DestroyMap(map_); }

    Map* Get() const { return map_; }
    Map& GetOrCreate() {
        if (!map_) map_ = Map::CreateMap();
        return *map_;
    }

private:
    Map* map_ = nullptr;
};

// Two-level id registry: an id-to-group map and a group-to-map map whose
// inner maps hold the entries by id.
template <class Entry>
struct RtGroupedRegistry {
    RtTreeMap<uint32_t, uint32_t> idToGroup;
    RtTreeMap<uint32_t, RtOwnedTreeMap<uint32_t, Entry>> groups;

    // The entry of id, created (with its group's inner map) on first use;
    // null when id has no group.
    Entry* LookupInGroup(uint32_t id) {
        auto* g = idToGroup.Find(id);
        if (!g) return nullptr;
        return &groups.FindOrInsert(g->value).GetOrCreate().FindOrInsert(id);
    }
};

// The record of id in a two-level filing: byId maps the id to its group,
// byGroup the group to the map holding the record. Null when either step
// finds nothing.
template <class K, class G, class Inner>
auto* RtIdMapFind(const RtTreeMap<K, G>& byId, const RtTreeMap<G, Inner>& byGroup, K id) {
    using Node = typename Inner::Node;
    decltype(&static_cast<Node*>(nullptr)->value) none = nullptr;
    const auto* g = byId.Find(id);
    if (!g) return none;
    const auto* inner = byGroup.Find(g->value);
    if (!inner) return none;
    Node* r = inner->value.Find(id);
    return r ? &r->value : none;
}
