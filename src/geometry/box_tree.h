// The bounding-box tree of the composite bodies, one template over the axis
// count: leaves over the children (or over one partner entity), paired into
// inner nodes from the end of the list. Built anew for every query, but in
// node storage that the owner keeps, so that a warm tree allocates nothing.
// Nodes refer to their entities by pointer: the owner keeps them alive for
// the query.
#pragma once

#include <cmath>
#include <cstdint>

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
        nodes_.Truncate(0);
        items_.Truncate(0);
        root_ = -1;
    }
    // A leaf over the box with corners a and b (each axis ordered).
    void AddLeaf(const double* a, const double* b, const Entity* entity, uint32_t id) {
        Node n{};
        for (int k = 0; k < N; ++k) {
            n.box.lo[k] = std::fmin(a[k], b[k]);
            n.box.hi[k] = std::fmax(a[k], b[k]);
        }
        n.entity = entity;
        n.id = id;
        n.kind = 0;
        n.left = n.right = -1;
        nodes_.PushBack(n);
    }
    // Orders the leaves by their high corners' offset from the first leaf's
    // (stable insertion sort), then merges pairs from the end of the list,
    // two positions down at a time, starting over at the end when the
    // positions run out, until one root remains.
    void Build() {
        const int leaves = static_cast<int>(nodes_.Count());
        if (leaves == 0) return;
        items_.Truncate(0);
        items_.Reserve(static_cast<uint64_t>(leaves));
        keys_.Truncate(0);
        keys_.Reserve(static_cast<uint64_t>(leaves));
        const BoxTreeBox<N> ref = nodes_[0].box;
        for (int i = 0; i < leaves; ++i) {
            double key = 0.0;
            for (int k = 0; k < N; ++k) key = key + (ref.hi[k] - nodes_[i].box.hi[k]);
            keys_.PushBack(key);
        }
        for (int i = 0; i < leaves; ++i) items_.PushBack(i);
        // Stable: equal keys keep the id order.
        for (int i = 1; i < leaves; ++i) {
            const int32_t v = items_[i];
            const double kv = keys_[v];
            int j = i - 1;
            while (j >= 0 && keys_[items_[j]] > kv) {
                items_[j + 1] = items_[j];
                --j;
            }
            items_[j + 1] = v;
        }
        int m = leaves;
        int j = m - 2;
        while (m > 1) {
            if (j < 0) j = m - 2;
            const int32_t a = items_[j], b = items_[j + 1];
            Node n{};
            for (int k = 0; k < N; ++k) {
                n.box.lo[k] = std::fmin(nodes_[a].box.lo[k], nodes_[b].box.lo[k]);
                n.box.hi[k] = std::fmax(nodes_[a].box.hi[k], nodes_[b].box.hi[k]);
            }
            n.entity = nullptr;
            n.id = 0;
            n.kind = 1;
            n.left = a;
            n.right = b;
            nodes_.PushBack(n);
            items_[j] = static_cast<int32_t>(nodes_.Count() - 1);
            for (int k = j + 1; k + 1 < m; ++k) items_[k] = items_[k + 1];
            --m;
            j -= 2;
        }
        root_ = items_[0];
    }

    bool Empty() const { return root_ < 0; }
    int32_t Root() const { return root_; }
    const Node& At(int32_t i) const { return nodes_[static_cast<uint64_t>(i)]; }

private:
    RtVector<Node> nodes_;
    RtVector<int32_t> items_;
    RtVector<double> keys_;
    int32_t root_ = -1;
};

// Whether some leaf pair of the two trees meets, descending while the boxes
// overlap. Boxes: overlap(box a, box b); leaves: meets(entity a, entity b).
template <int N, class Entity, class Overlap, class Meets>
void BoxTreeIntersects(const BoxTree<N, Entity>& ta, int32_t a, const BoxTree<N, Entity>& tb, int32_t b, bool& found,
                       Overlap overlap, Meets meets) {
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

// The nearest leaf pair, pruned by the box distance (boxDistance) against
// the best so far; the nearer child first, ties to the right one. Leaves:
// distance(entity a, entity b); a pair is taken only when strictly nearer.
template <int N, class Entity, class BoxDistance, class Distance>
void BoxTreeMinDistance(const BoxTree<N, Entity>& ta, int32_t a, const BoxTree<N, Entity>& tb, int32_t b,
                        BoxTreeBest& best, BoxDistance boxDistance, Distance distance) {
    if (boxDistance(ta.At(a).box, tb.At(b).box) > best.distance) return;
    for (;;) {
        if (std::fabs(best.distance) <= 1e-12) return;
        if (ta.At(a).kind == 1) {
            const int32_t l = ta.At(a).left, r = ta.At(a).right;
            const double d1 = boxDistance(ta.At(l).box, tb.At(b).box), d2 = boxDistance(ta.At(r).box, tb.At(b).box);
            if (d2 > d1) {
                BoxTreeMinDistance(ta, l, tb, b, best, boxDistance, distance);
                if (!(best.distance > d2)) return;
                a = r;
            } else {
                BoxTreeMinDistance(ta, r, tb, b, best, boxDistance, distance);
                if (!(best.distance > d1)) return;
                a = l;
            }
        } else if (tb.At(b).kind == 1) {
            const int32_t l = tb.At(b).left, r = tb.At(b).right;
            const double d1 = boxDistance(ta.At(a).box, tb.At(l).box), d2 = boxDistance(ta.At(a).box, tb.At(r).box);
            if (d2 > d1) {
                BoxTreeMinDistance(ta, a, tb, l, best, boxDistance, distance);
                if (!(best.distance > d2)) return;
                b = r;
            } else {
                BoxTreeMinDistance(ta, a, tb, r, best, boxDistance, distance);
                if (!(best.distance > d1)) return;
                b = l;
            }
        } else {
            const double d = distance(*ta.At(a).entity, *tb.At(b).entity);
            if (best.distance > d) best = {d, ta.At(a).id, tb.At(b).id};
            return;
        }
    }
}
