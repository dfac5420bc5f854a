// The bounding-box tree of the composite bodies, one template over the axis
// count: leaves over the children (or over one partner entity), paired into
// inner nodes from the end of the list. Built for every query, in node
// storage that the owner keeps, so that a warm tree allocates nothing; when
// every leaf comes again as it was, bit for bit, the tree is the one stored,
// and when a few moved, the stored one merged again above them. Nodes refer
// to their entities by pointer: the owner keeps them alive for the query.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

#include "geometry/bounds_min_max.h"
#include "runtime/containers/rt_vector.h"

template <int N>
struct BoxTreeBox {
    double lo[N];
    double hi[N];
};

template <int N, class Entity>
struct BoxTreeNode {
    BoxTreeBox<N> box;
    const Entity* entity;    // leaves only
    uint32_t id;             // the child id of a leaf, else 0
    int32_t kind;            // 0 leaf, 1 inner
    int32_t left, right;     // node indices of an inner node's children
};

// The best pair of a distance traversal.
struct BoxTreeBest {
    double distance;
    uint32_t idA, idB;
};

template <int N, class Entity>
class BoxTree {
public:
    using Node = BoxTreeNode<N, Entity>;

    // Forgets the previous tree; the storage stays.
    void Clear() {
        used_ = 0;
        root_ = -1;
        moved_ = 0;
    }
    // Room for a tree over the given number of leaves.
    void Reserve(int leaves) { Grow(nodes_, 2 * leaves - 1); }
    // A leaf over the box with corners a and b (each axis ordered).
    [[gnu::always_inline]] void AddLeaf(const double* a, const double* b, const Entity* entity, uint32_t id) {
        const int i = used_;
        const bool again = i < built_;
        if (i < rebuilt_) rebuilt_ = i;
        Node& n = Fresh();
        // The last build's inner nodes stay valid only while every leaf's box
        // comes again, bit for bit, in its place (entity and id are the
        // leaf's own, written anew below).
        const bool same = PutBox(n.box, a, b);
        if (!(same & again)) {
            built_ = 0;
            if (!same) Moved(i);
        }
        n.entity = entity;
        n.id = id;
        n.kind = 0;
        n.left = n.right = -1;
    }
    // The last build's leaves again, the same entities and ids in the same
    // places, each over the corners that corners(entity, a, b) gives now
    // (Corner: N doubles in a row); then the tree, as Clear, AddLeaf of
    // each and Build would make it.
    //   In the form corners(i, again, entity, a, b) the callback also learns
    // the leaf's place and whether the place still holds what the last call
    // of this form left there (no AddLeaf since), and answers false where
    // that box stands as it is, bit for bit: an owner that keeps per place
    // what each box was worked out from may skip a leaf whose inputs came
    // again.
    template <class Corner, class Corners>
    [[gnu::always_inline]] void RebuildLeaves(Corners corners) {
        static_assert(sizeof(Corner) == N * sizeof(double));
        constexpr bool kPlaced = requires(const Entity& e, Corner& c) { corners(0, true, e, c, c); };
        const int leaves = lastLeaves_, rebuilt = rebuilt_;
        Node* nodes = nodes_.Data();
        moved_ = 0;
        for (int i = 0; i < leaves; ++i) {
            Node& n = nodes[i];
            Corner a, b;
            if constexpr (kPlaced) {
                if (!corners(i, i < rebuilt, *n.entity, a, b)) continue;
            } else {
                corners(*n.entity, a, b);
            }
            if (!PutBox(n.box, reinterpret_cast<const double*>(&a), reinterpret_cast<const double*>(&b))) Moved(i);
        }
        rebuilt_ = kPlaced ? leaves : 0;
        used_ = leaves;
        root_ = -1;
        if (moved_ || leaves > built_) built_ = 0;
        Build();
    }
    // Orders the leaves by their high corners' offset from the first leaf's
    // (stable: equal keys keep the id order), then merges pairs from the end
    // of the list, two positions down at a time, starting over at the end
    // when the positions run out, until one root remains.
    void Build() {
        const int leaves = used_;
        lastLeaves_ = leaves;
        if (leaves == 0) return;
        // The same leaves make the same tree, still in the storage.
        if (leaves == built_) {
            used_ = 2 * leaves - 1;
            root_ = builtRoot_;
            return;
        }
        if (leaves == 1) return OneLeaf();
        if (MergedAgainAboveMoved(leaves)) return;
        Reserve(leaves);
        Grow(order_, leaves);
        Grow(items_, leaves);
        Grow(next_, 2 * leaves - 1);    // room for the parents (Links)
        Grow(sorted_, leaves);
        Keyed* order = order_.Data();
        Node* nodes = nodes_.Data();
        int32_t* items = items_.Data();
        int32_t* next = next_.Data();
        int32_t* last = sorted_.Data();
        // The last sorted order, when of as many leaves, is where the sort
        // starts: leaves that moved a little keep it, or nearly.
        const bool fromLast = sortedCount_ == leaves;
        const BoxTreeBox<N> ref = nodes[0].box;
        bool unordered = false;
        for (int i = 0; i < leaves; ++i) {
            const int32_t leaf = fromLast ? last[i] : i;
            double key = 0.0;
            for (int k = 0; k < N; ++k) key = key + (ref.hi[k] - nodes[leaf].box.hi[k]);
            unordered = unordered || key != key;
            order[i] = {key, leaf};
        }
        SortLeaves(order, leaves, unordered, fromLast);
        for (int i = 0; i < leaves; ++i) items[i] = last[i] = order[i].item;
        sortedCount_ = leaves;
        // A round of merges pairs the items from the end down, an odd one out
        // staying first; each parent takes its pair's place.
        for (int m = leaves; m > 1;) {
            const int odd = m & 1, pairs = m / 2;
            if (odd) next[0] = items[0];
            for (int k = pairs - 1; k >= 0; --k) {
                const int32_t a = items[odd + 2 * k], b = items[odd + 2 * k + 1];
                next[odd + k] = used_;
                Node& n = nodes[used_++];
                Union(nodes[a].box, nodes[b].box, n.box);
                n.entity = nullptr;
                n.id = 0;
                n.kind = 1;
                n.left = a;
                n.right = b;
            }
            int32_t* t = items;
            items = next;
            next = t;
            m = odd + pairs;
        }
        root_ = items[0];
        built_ = stored_ = leaves;
        builtRoot_ = root_;
        storedUnordered_ = unordered;
        linksFresh_ = false;
    }

    // No place vouched for to a placed RebuildLeaves (its owner's records of
    // what the boxes were worked out from moved).
    void ForgetKept() { rebuilt_ = 0; }
    // The leaf count of the last build; after Clear its leaves are still
    // At(0) ... At(count - 1) until leaves are added again.
    int LastLeaves() const { return lastLeaves_; }
    bool Empty() const { return root_ < 0; }
    int32_t Root() const { return root_; }
    const Node& At(int32_t i) const { return nodes_[static_cast<uint64_t>(i)]; }

private:
    struct Keyed {
        double key;
        int32_t item;
    };

    // At least n elements (their values left as they are: a warm tree
    // writes nothing it does not use).
    template <class T>
    static void Grow(RtVector<T>& v, int n) {
        if (v.Count() < static_cast<uint64_t>(n)) v.Resize(static_cast<uint64_t>(n));
    }

    // Per axis the lower of the low sides and the higher of the high ones.
    static void Union(const BoxTreeBox<N>& a, const BoxTreeBox<N>& b, BoxTreeBox<N>& u) {
        // Sides distinct on every axis: plain selects, one branch in all.
        bool distinct = true;
#pragma GCC unroll 4
        for (int c = 0; c < N; ++c) {
            const bool lo = std::islessgreater(a.lo[c], b.lo[c]), hi = std::islessgreater(a.hi[c], b.hi[c]);
            distinct = distinct & lo & hi;
        }
        if (distinct) {
#pragma GCC unroll 4
            for (int c = 0; c < N; ++c) {
                u.lo[c] = a.lo[c] < b.lo[c] ? a.lo[c] : b.lo[c];
                u.hi[c] = a.hi[c] > b.hi[c] ? a.hi[c] : b.hi[c];
            }
            return;
        }
        for (int c = 0; c < N; ++c) {
            u.lo[c] = BoundMin(a.lo[c], b.lo[c]);
            u.hi[c] = BoundMax(a.hi[c], b.hi[c]);
        }
    }

    // One side of a box (its N low or high coordinates) in lanes: axes 2c
    // and 2c + 1 in lane pair c, an odd last axis with a zero beside it.
    static constexpr int kPairs = (N + 1) / 2;
    struct Sides {
        __m128d v[kPairs];
    };
    [[gnu::always_inline]] static Sides LoadSides(const double* p) {
        Sides s;
#pragma GCC unroll 4
        for (int c = 0; c < kPairs; ++c) s.v[c] = 2 * c + 1 < N ? _mm_loadu_pd(p + 2 * c) : _mm_load_sd(p + 2 * c);
        return s;
    }
    // The same of corners just written by the caller, in any widths: one
    // load per coordinate, which a store of any width can forward (the empty
    // asm keeps the compiler from joining the two into one wide load, which
    // stalls on two narrow stores).
    [[gnu::always_inline]] static Sides LoadFresh(const double* p) {
        Sides s;
#pragma GCC unroll 4
        for (int c = 0; c < kPairs; ++c) {
            s.v[c] = _mm_load_sd(p + 2 * c);
            if (2 * c + 1 < N) {
                asm("" : "+x"(s.v[c]));
                s.v[c] = _mm_loadh_pd(s.v[c], p + 2 * c + 1);
            }
        }
        return s;
    }
    [[gnu::always_inline]] static void StoreSides(const Sides& s, double* p) {
#pragma GCC unroll 4
        for (int c = 0; c < kPairs; ++c) {
            if (2 * c + 1 < N)
                _mm_storeu_pd(p + 2 * c, s.v[c]);
            else
                _mm_store_sd(p + 2 * c, s.v[c]);
        }
    }
    // lo < hi on every axis (the zero beside an odd last axis is not).
    [[gnu::always_inline]] static bool Ordered(const Sides& lo, const Sides& hi) {
        int m = 0;
#pragma GCC unroll 4
        for (int c = 0; c < kPairs; ++c) m |= _mm_movemask_pd(_mm_cmplt_pd(lo.v[c], hi.v[c])) << 2 * c;
        return m == (1 << N) - 1;
    }
    // The box of corners not ordered on every axis: per axis the lower and
    // the higher coordinate, as BoundMin and BoundMax choose.
    struct Corners {
        Sides lo, hi;
    };
    [[gnu::noinline]] static Corners OrderedCorners(Sides a, Sides b) {
        double x[2 * kPairs], y[2 * kPairs], l[N], h[N];
        for (int c = 0; c < kPairs; ++c) {
            _mm_storeu_pd(x + 2 * c, a.v[c]);
            _mm_storeu_pd(y + 2 * c, b.v[c]);
        }
        for (int k = 0; k < N; ++k) {
            l[k] = BoundMin(x[k], y[k]);
            h[k] = BoundMax(x[k], y[k]);
        }
        return {LoadFresh(l), LoadFresh(h)};
    }
    // Writes the box of corners a and b into box; whether box held its very
    // bits already (NaN payloads and the signs of zeros included).
    [[gnu::always_inline]] static bool PutBox(BoxTreeBox<N>& box, const double* a, const double* b) {
        Sides lo = LoadFresh(a), hi = LoadFresh(b);
        // Corners strictly ordered on every axis are the box as given.
        if (!Ordered(lo, hi)) {
            const Corners c = OrderedCorners(lo, hi);
            lo = c.lo;
            hi = c.hi;
        }
        const bool same = SameBits(box, lo, hi);
        StoreSides(lo, box.lo);
        StoreSides(hi, box.hi);
        return same;
    }
    // The tree of one leaf (a partner's), stored as the full build leaves
    // it: the leaf is the root, its key (zero or NaN) sorted alone.
    void OneLeaf() {
        Grow(order_, 1);
        Grow(sorted_, 1);
        const BoxTreeBox<N>& box = nodes_.Data()[0].box;
        double key = 0.0;
        for (int k = 0; k < N; ++k) key = key + (box.hi[k] - box.hi[k]);
        order_.Data()[0] = {key, 0};
        sorted_.Data()[0] = 0;
        sortedCount_ = 1;
        root_ = builtRoot_ = 0;
        built_ = stored_ = 1;
        storedUnordered_ = key != key;
        linksFresh_ = false;
    }

    // A leaf whose box differs from its slot's last one: the first few are
    // listed (moved_ counts them all).
    void Moved(int leaf) {
        if (moved_ < kMovedListed) movedList_[moved_] = leaf;
        ++moved_;
    }

    // The tree of the same leaf count as the stored one when only a few
    // leaves moved, not the first (every key is relative to its box): the
    // rule pairs the same places of the key order in the same nodes, so the
    // stored nodes take the leaves that changed place (if any: the stored
    // order re-sorted while that moves little), and only the parents above
    // them and above the moved leaves are merged again. False, with the
    // stored keys no longer the order's, where that does not apply.
    bool MergedAgainAboveMoved(int leaves) {
        const int moved = moved_;
        if (leaves != stored_ || storedUnordered_ || moved == 0 || moved > kMovedListed) return false;
        for (int m = 0; m < moved; ++m)
            if (movedList_[m] == 0) return false;
        if (!linksFresh_) Links(leaves);
        Node* nodes = nodes_.Data();
        Keyed* order = order_.Data();
        int32_t* rank = items_.Data();
        const int32_t* up = next_.Data();
        int32_t* last = sorted_.Data();
        const BoxTreeBox<N>& ref = nodes[0].box;
        for (int m = 0; m < moved; ++m) {
            const int32_t leaf = movedList_[m];
            double key = 0.0;
            for (int k = 0; k < N; ++k) key = key + (ref.hi[k] - nodes[leaf].box.hi[k]);
            if (key != key) return false;
            order[rank[leaf]].key = key;
        }
        bool inOrder = true;
        for (int m = 0; m < moved; ++m) {
            const int32_t p = rank[movedList_[m]];
            inOrder = inOrder && (p == 0 || Before(order[p - 1], order[p])) &&
                      (p + 1 == leaves || Before(order[p], order[p + 1]));
        }
        if (!inOrder) {
            if (!NearlySorted(order, leaves, Before)) return false;
            for (int i = 0; i < leaves; ++i) {
                const int32_t leaf = order[i].item;
                if (leaf == last[i]) continue;
                last[i] = leaf;
                rank[leaf] = i;
                Node& parent = nodes[up[i] >> 1];
                (up[i] & 1 ? parent.right : parent.left) = leaf;
                MergeUpFrom(up[i] >> 1);
            }
        }
        for (int m = 0; m < moved; ++m) MergeUpFrom(up[rank[movedList_[m]]] >> 1);
        used_ = 2 * leaves - 1;
        root_ = builtRoot_;
        built_ = leaves;
        return true;
    }

    // Merges node j again from its children, and each parent above it up to
    // the root. Of several such walks each parent is merged last after the
    // last change below it, as every walk ends at the root.
    void MergeUpFrom(int32_t j) {
        Node* nodes = nodes_.Data();
        const int32_t* up = next_.Data();
        for (; j >= 0; j = up[j]) Union(nodes[nodes[j].left].box, nodes[nodes[j].right].box, nodes[j].box);
    }

    // From the stored tree, in the merge's scratch buffers (so a full build
    // makes them stale): each leaf's place in the stored order (items_), and
    // in next_ the parent of each place's leaf (2 node + 1 for a right
    // child, at the place) and of each inner node (at the node, -1 at the
    // root).
    void Links(int leaves) {
        int32_t* rank = items_.Data();
        int32_t* up = next_.Data();
        const int32_t* last = sorted_.Data();
        const Node* nodes = nodes_.Data();
        for (int i = 0; i < leaves; ++i) rank[last[i]] = i;
        up[builtRoot_] = -1;
        for (int32_t j = leaves; j < 2 * leaves - 1; ++j) {
            for (int side = 0; side < 2; ++side) {
                const int32_t c = side ? nodes[j].right : nodes[j].left;
                if (c < leaves)
                    up[rank[c]] = 2 * j + side;
                else
                    up[c] = j;
            }
        }
        linksFresh_ = true;
    }

    static bool Before(const Keyed& x, const Keyed& y) {
        return x.key < y.key || (x.key == y.key && x.item < y.item);
    }

    // Whether the box holds the very bits of lo and hi.
    [[gnu::always_inline]] static bool SameBits(const BoxTreeBox<N>& box, const Sides& lo, const Sides& hi) {
        const Sides l = LoadSides(box.lo), h = LoadSides(box.hi);
        __m128i same = _mm_set1_epi32(-1);
#pragma GCC unroll 4
        for (int c = 0; c < kPairs; ++c) {
            same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castpd_si128(l.v[c]), _mm_castpd_si128(lo.v[c])));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castpd_si128(h.v[c]), _mm_castpd_si128(hi.v[c])));
        }
        return _mm_movemask_epi8(same) == 0xFFFF;
    }

    Node& Fresh() {
        Grow(nodes_, used_ + 1);
        return nodes_[static_cast<uint64_t>(used_++)];
    }

    // By ascending key, equal keys in leaf order: the order of (key, leaf)
    // pairs, all distinct, which any sort finds alike from any start. A NaN
    // key orders nothing: then the insertion sort from the leaf order alone
    // decides, as it would for any key. From the last order, an insertion
    // sort while it moves little.
    static void SortLeaves(Keyed* a, int n, bool unordered, bool fromLast) {
        if (unordered) {
            if (fromLast) std::sort(a, a + n, [](const Keyed& x, const Keyed& y) { return x.item < y.item; });
            InsertionSort(a, a + n);
            return;
        }
        if (fromLast && NearlySorted(a, n, Before)) return;
        std::sort(a, a + n, Before);
    }

    // Sorts by an insertion sort unless it would move more than n entries
    // (false then, the entries in some order).
    template <class Before>
    static bool NearlySorted(Keyed* a, int n, Before before) {
        int budget = n;
        for (int i = 1; i < n; ++i) {
            if (!before(a[i], a[i - 1])) continue;
            const Keyed v = a[i];
            int j = i;
            do {
                a[j] = a[j - 1];
                --j;
            } while (j > 0 && before(v, a[j - 1]));
            a[j] = v;
            budget -= i - j;
            if (budget < 0) return false;
        }
        return true;
    }

    static void InsertionSort(Keyed* first, Keyed* last) {
        for (Keyed* i = first + 1; i < last; ++i) {
            const Keyed v = *i;
            Keyed* j = i;
            while (j != first && j[-1].key > v.key) {
                *j = j[-1];
                --j;
            }
            *j = v;
        }
    }

    RtVector<Node> nodes_;
    RtVector<int32_t> items_, next_, sorted_;
    RtVector<Keyed> order_;
    int used_ = 0;
    int32_t root_ = -1;
    // The leaf count and root of the last complete build, whose nodes are
    // still stored; 0 once a leaf slot was written differently.
    int built_ = 0;
    int32_t builtRoot_ = -1;
    int sortedCount_ = 0;    // leaves in sorted_, the last build's order
    int lastLeaves_ = 0;
    // The leaf count of the last full build, whose inner nodes (merged again
    // above moved leaves since) and sorted keys (in order_) are stored;
    // whether a key of it was NaN; whether Links are current.
    int stored_ = 0;
    bool storedUnordered_ = false, linksFresh_ = false;
    // The leaves added since Clear whose boxes differ from their slots'.
    static constexpr int kMovedListed = 8;
    int moved_ = 0;
    int32_t movedList_[kMovedListed];
    // The leaf places whose boxes the last placed RebuildLeaves left (each
    // AddLeaf lowers it to its own place).
    int rebuilt_ = 0;
};

// Whether some leaf pair of the two trees meets, descending while the boxes
// overlap. Boxes: overlap(box a, box b); leaves: meets(entity a, entity b).
// Where overlap also takes two pairs (overlap(x1, y1, x2, y2), bit 0 the
// first pair's answer, bit 1 the second's), a node's two children are
// asked in one call, the second whether or not the first's subtree meets;
// the pairs are visited as by the one-pair loop.
namespace box_tree_detail {

// The descent from a pair whose boxes overlap (the two-pair form).
template <int N, class Entity, class Overlap, class Meets>
void IntersectsFrom(const BoxTree<N, Entity>& ta, int32_t a, const BoxTree<N, Entity>& tb, int32_t b, bool& found,
                    Overlap& overlap, Meets& meets) {
    for (;;) {
        const BoxTreeNode<N, Entity>&na = ta.At(a), &nb = tb.At(b);
        if (na.kind != 1 && nb.kind != 1) {
            found = meets(*na.entity, *nb.entity);
            return;
        }
        const bool inA = na.kind == 1;
        const int32_t a1 = inA ? na.left : a, a2 = inA ? na.right : a, b1 = inA ? b : nb.left, b2 = inA ? b : nb.right;
        const int both = overlap(ta.At(a1).box, tb.At(b1).box, ta.At(a2).box, tb.At(b2).box);
        if (both & 1) {
            IntersectsFrom(ta, a1, tb, b1, found, overlap, meets);
            if (found) return;
        }
        if (!(both & 2)) return;
        a = a2;
        b = b2;
    }
}

}  // namespace box_tree_detail

template <int N, class Entity, class Overlap, class Meets>
void BoxTreeIntersects(const BoxTree<N, Entity>& ta, int32_t a, const BoxTree<N, Entity>& tb, int32_t b, bool& found,
                       Overlap overlap, Meets meets) {
    if constexpr (requires { overlap(ta.At(a).box, tb.At(b).box, ta.At(a).box, tb.At(b).box); }) {
        if (!found && overlap(ta.At(a).box, tb.At(b).box)) box_tree_detail::IntersectsFrom(ta, a, tb, b, found, overlap, meets);
    } else {
        while (!found && overlap(ta.At(a).box, tb.At(b).box)) {
            if (ta.At(a).kind == 1) {
                BoxTreeIntersects(ta, ta.At(a).left, tb, b, found, overlap, meets);
                a = ta.At(a).right;
            } else if (tb.At(b).kind == 1) {
                BoxTreeIntersects(ta, a, tb, tb.At(b).left, found, overlap, meets);
                b = tb.At(b).right;
            } else {
                found = meets(*ta.At(a).entity, *tb.At(b).entity);
                return;
            }
        }
    }
}

// The box distances of two node pairs at once.
struct BoxTreeDistances {
    double first, second;
};

// The nearest leaf pair, pruned by the box distance (boxDistance) against
// the best so far; the nearer child first, ties to the right one. Leaves:
// distance(entity a, entity b); a pair is taken only when strictly nearer.
// Where distance also takes the best so far (distance(a, b, best)), a pair
// that cannot come below it may answer any value not below it (NaN too):
// such an answer is never taken, so best and visits stay the same.
// Where boxDistance also takes two pairs (boxDistance(x1, y1, x2, y2), a
// BoxTreeDistances), a node's two children are measured in one call.
namespace box_tree_detail {

template <int N, class BoxDistance>
[[gnu::always_inline]] inline BoxTreeDistances BoxDistances(BoxDistance& boxDistance, const BoxTreeBox<N>& x1,
                                                            const BoxTreeBox<N>& y1, const BoxTreeBox<N>& x2,
                                                            const BoxTreeBox<N>& y2) {
    if constexpr (requires { boxDistance(x1, y1, x2, y2); }) {
        return boxDistance(x1, y1, x2, y2);
    } else {
        return {boxDistance(x1, y1), boxDistance(x2, y2)};
    }
}

// A pair of nodes still to visit, with its box distance.
struct BoxTreePending {
    int32_t a, b;
    double d;
};
// Pending pairs are one per level of the pair being visited: a built tree is
// at most 30 deep (node indices are int32_t, each round of merges halves the
// items), so two trees need at most 60. Past the stack's room, the nearer
// pair is visited by a call of its own.
constexpr int kBoxTreeMaxPending = 64;

// The traversal from a pair whose box distance d is known (a parent measured
// it to choose the nearer child, and it is what the pair would measure
// again), in the order of the recursion "nearer child first, then the other
// while it could hold a nearer pair", with the other children kept on a
// stack. Once the best is within 1e-12 of zero nothing more is visited.
template <int N, class Entity, class BoxDistance, class Distance, int Room = kBoxTreeMaxPending>
void MinDistanceFrom(const BoxTree<N, Entity>& ta, int32_t a, const BoxTree<N, Entity>& tb, int32_t b, double d,
                     BoxTreeBest& best, BoxDistance& boxDistance, Distance& distance) {
    // The best changes only at leaves: the end within 1e-12 of zero is
    // asked there, and once here for the best passed in.
    if (d > best.distance || std::fabs(best.distance) <= 1e-12) return;
    BoxTreePending pending[Room];
    int n = 0;
    for (;;) {
        const BoxTreeNode<N, Entity>&na = ta.At(a), &nb = tb.At(b);
        if (na.kind == 1 || nb.kind == 1) {
            // Split the first tree's node while it is inner, else the second's.
            const bool inA = na.kind == 1;
            const int32_t a1 = inA ? na.left : a, a2 = inA ? na.right : a, b1 = inA ? b : nb.left, b2 = inA ? b : nb.right;
            const BoxTreeDistances d12 = BoxDistances(boxDistance, ta.At(a1).box, tb.At(b1).box, ta.At(a2).box, tb.At(b2).box);
            BoxTreePending nearer{a2, b2, d12.second}, other{a1, b1, d12.first};
            if (d12.second > d12.first) {
                nearer = {a1, b1, d12.first};
                other = {a2, b2, d12.second};
            }
            if (n < Room) {
                pending[n++] = other;
                if (!(nearer.d > best.distance)) {
                    a = nearer.a;
                    b = nearer.b;
                    continue;
                }
            } else {
                MinDistanceFrom<N, Entity, BoxDistance, Distance, Room>(ta, nearer.a, tb, nearer.b, nearer.d, best,
                                                                        boxDistance, distance);
                if (std::fabs(best.distance) <= 1e-12) return;
                if (best.distance > other.d) {
                    a = other.a;
                    b = other.b;
                    continue;
                }
            }
        } else {
            double e;
            if constexpr (requires { distance(*na.entity, *nb.entity, best.distance); })
                e = distance(*na.entity, *nb.entity, best.distance);
            else
                e = distance(*na.entity, *nb.entity);
            if (best.distance > e) {
                best = {e, na.id, nb.id};
                if (std::fabs(e) <= 1e-12) return;
            }
        }
        // The latest pending pair that could still hold a nearer one.
        for (;;) {
            if (n == 0) return;
            const BoxTreePending& p = pending[--n];
            if (best.distance > p.d) {
                a = p.a;
                b = p.b;
                break;
            }
        }
    }
}

}  // namespace box_tree_detail

template <int N, class Entity, class BoxDistance, class Distance>
void BoxTreeMinDistance(const BoxTree<N, Entity>& ta, int32_t a, const BoxTree<N, Entity>& tb, int32_t b,
                        BoxTreeBest& best, BoxDistance boxDistance, Distance distance) {
    box_tree_detail::MinDistanceFrom(ta, a, tb, b, boxDistance(ta.At(a).box, tb.At(b).box), best, boxDistance,
                                     distance);
}
