// The queries the planar and the spatial composite bodies put to their
// children (an id -> shared handle map): pairwise for two small composites,
// else through box trees built per query in storage the composite keeps;
// walks in id order for unbounded partners. Ops supplies the tree builders
// and traversals of its dimension: Build(map, tree), Leaf(entity, tree),
// Meet(ta, a, tb, b, found), Nearest(ta, a, tb, b, best), and optionally
// Rebuild(tree) over the tree's own last leaves and Below(x, y, beat), a
// pair's distance bounded by the best so far.
#pragma once

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "geometry/box_tree.h"
#include "runtime/containers/rt_shared_ptr.h"

// A composite's two trees: over its children, and over a partner entity.
// The busy flags are atomic: const queries of one composite may run on
// several threads at once, and only one of them may build in a tree.
template <class Tree>
struct BoxTreeStore {
    Tree own, partner;
    std::atomic<bool> ownBusy{false}, partnerBusy{false};
    // Whether own's last leaves are the owner's children, as they are now
    // (the owner clears it at every change of its children; it is read and
    // set only under own's lease).
    bool ownLeavesCurrent = false;
    void ChildrenChanged() { ownLeavesCurrent = false; }
};

// One of the store's trees, or a spare of its own while that one is in use
// further up the stack (a nested query) or on another thread. Cleared on
// taking.
template <class Tree>
class BoxTreeLease {
public:
    BoxTreeLease(Tree& t, std::atomic<bool>& busy) : tree_(&t), busy_(&busy) {
        if (busy.exchange(true, std::memory_order_acquire)) {
            tree_ = &spare_;
            busy_ = nullptr;
        }
        tree_->Clear();
    }
    ~BoxTreeLease() {
        if (busy_) busy_->store(false, std::memory_order_release);
    }
    BoxTreeLease(const BoxTreeLease&) = delete;
    BoxTreeLease& operator=(const BoxTreeLease&) = delete;
    Tree& operator*() const { return *tree_; }
    Tree* operator->() const { return tree_; }
    bool Spare() const { return tree_ == &spare_; }

private:
    Tree* tree_;
    std::atomic<bool>* busy_;
    Tree spare_;
};

// The running minimum of a walk over children: a NaN never replaces a
// number (a nearer obstacle must not be lost); NaN only when every child
// gave NaN.
struct ChildRunningMin {
    double best = DBL_MAX;
    bool anyNumber = false, anyValue = false;
    void Take(double v) {
        anyValue = true;
        if (std::isnan(v)) return;
        anyNumber = true;
        if (v < best) best = v;
    }
    bool Done() const { return anyNumber && std::fabs(best) <= 1e-12; }
    double Result(double allNaN) const { return anyValue && !anyNumber ? allNaN : best; }
};

template <class Map, class Tree, class Ops>
struct CompositeChildQueries {
    using Store = BoxTreeStore<Tree>;

    // The tree over a's children in its lease. Where Ops can rebuild a tree
    // from its own last leaves (Rebuild(tree)) and the owner reports every
    // change of its children, the store's tree skips the walk of the map.
    static void BuildOwn(const Map& a, Store& s, const BoxTreeLease<Tree>& t) {
        if constexpr (requires(Tree& x) { Ops::Rebuild(x); }) {
            if (!t.Spare()) {
                if (s.ownLeavesCurrent) {
                    Ops::Rebuild(*t);
                    return;
                }
                Ops::Build(a, *t);
                s.ownLeavesCurrent = true;
                return;
            }
        }
        Ops::Build(a, *t);
    }

    template <class F>
    static void ForEach(const Map& map, F f) {
        map.VisitInOrder([&f](const auto& node) { return f(node.key, node.value); });
    }

    // Some child of a meets some child of b.
    static bool IntersectsComposite(const Map& a, Store& sa, const Map& b, Store& sb) {
        if (a.Count() > 2 || b.Count() > 2) {
            BoxTreeLease<Tree> mine(sa.own, sa.ownBusy), theirs(sb.own, sb.ownBusy);
            BuildOwn(a, sa, mine);
            BuildOwn(b, sb, theirs);
            bool found = false;
            Ops::Meet(*mine, mine->Root(), *theirs, theirs->Root(), found);
            return found;
        }
        bool found = false;
        ForEach(a, [&](uint32_t, const auto& x) {
            ForEach(b, [&](uint32_t, const auto& y) {
                found = x->Intersects(*y);
                return !found;
            });
            return !found;
        });
        return found;
    }

    // A bounded partner through the trees, an unbounded one child by child.
    template <class Entity>
    static bool Intersects(const Map& a, Store& sa, const Entity& other, bool bounded) {
        if (bounded) {
            BoxTreeLease<Tree> mine(sa.own, sa.ownBusy), theirs(sa.partner, sa.partnerBusy);
            BuildOwn(a, sa, mine);
            Ops::Leaf(other, *theirs);
            bool found = false;
            Ops::Meet(*mine, mine->Root(), *theirs, theirs->Root(), found);
            return found;
        }
        bool found = false;
        ForEach(a, [&](uint32_t, const auto& child) {
            found = child->Intersects(other);
            return !found;
        });
        return found;
    }

    // The nearest pair of children; false when no pair was recorded.
    static bool ClosestPair(const Map& a, Store& sa, const Map& b, Store& sb, BoxTreeBest& best) {
        best = {DBL_MAX, 0, 0};
        if (a.Count() > 2 || b.Count() > 2) {
            BoxTreeLease<Tree> mine(sa.own, sa.ownBusy), theirs(sb.own, sb.ownBusy);
            BuildOwn(a, sa, mine);
            BuildOwn(b, sb, theirs);
            if (mine->Empty() || theirs->Empty()) return false;
            Ops::Nearest(*mine, mine->Root(), *theirs, theirs->Root(), best);
            return best.idA != 0;
        }
        ForEach(a, [&](uint32_t ia, const auto& x) {
            ForEach(b, [&](uint32_t ib, const auto& y) {
                // Where Ops bounds a pair by the best so far (Below(x, y,
                // beat): Distance where that is below beat), as the trees do.
                double d;
                if constexpr (requires { Ops::Below(*x, *y, best.distance); })
                    d = Ops::Below(*x, *y, best.distance);
                else
                    d = x->Distance(*y);
                if (best.distance > d) best = {d, ia, ib};
                return true;
            });
            return true;
        });
        return best.idA != 0;
    }

    // The nearest child to a bounded partner (best.idA, 0 when none).
    template <class Entity>
    static void Nearest(const Map& a, Store& sa, const Entity& other, BoxTreeBest& best) {
        BoxTreeLease<Tree> mine(sa.own, sa.ownBusy), theirs(sa.partner, sa.partnerBusy);
        BuildOwn(a, sa, mine);
        Ops::Leaf(other, *theirs);
        best = {DBL_MAX, 0, 0};
        Ops::Nearest(*mine, mine->Root(), *theirs, theirs->Root(), best);
    }

    // The smallest value(child) in id order, ending within 1e-12 of zero.
    template <class Value>
    static double MinOverChildren(const Map& a, double allNaN, Value value) {
        ChildRunningMin run;
        ForEach(a, [&](uint32_t, const auto& child) {
            run.Take(value(*child));
            return !run.Done();
        });
        return run.Result(allNaN);
    }

    // The shortest result(child) in id order (a handle with a length),
    // ending within 1e-12 of zero; empty when none.
    template <class Result>
    static auto ShortestOverChildren(const Map& a, Result result) {
        decltype(result(*a.First().node->value)) kept;
        double best = DBL_MAX;
        ForEach(a, [&](uint32_t, const auto& child) {
            auto r = result(*child);
            if (r && best > r->length) {
                best = r->length;
                kept = static_cast<decltype(r)&&>(r);
            }
            return !(std::fabs(best) <= 1e-12);
        });
        return kept;
    }
};
