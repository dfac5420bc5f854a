#include "pex/symbols/dyn_tree.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

using Entry = PexDynSymbolArrayEntry;

Entry*& Left(Entry* n) { return n->links[0]; }
Entry*& Right(Entry* n) { return n->links[1]; }

template <class T>
int Order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int OrderPointers(const void* a, const void* b) {
    return Order(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

uint32_t Word(const Entry* e, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, e->selection + 4 * i, 4);
    return v;
}

const void* PointerAt(const Entry* e) {
    const void* p;
    std::memcpy(&p, e->selection, sizeof p);
    return p;
}

void Renew(Entry* n) {
    int32_t l = DynTreeHeight(Left(n)), r = DynTreeHeight(Right(n));
    n->height = (l > r ? l : r) + 1;
}

Entry* RotateRight(Entry* n) {
    Entry* l = Left(n);
    Left(n) = Right(l);
    Right(l) = n;
    Renew(n);
    Renew(l);
    return l;
}

Entry* RotateLeft(Entry* n) {
    Entry* r = Right(n);
    Right(n) = Left(r);
    Left(r) = n;
    Renew(n);
    Renew(r);
    return r;
}

Entry* Rebalance(Entry* n) {
    Renew(n);
    int32_t balance = DynTreeHeight(Left(n)) - DynTreeHeight(Right(n));
    if (balance > 1) {
        if (DynTreeHeight(Left(Left(n))) < DynTreeHeight(Right(Left(n)))) Left(n) = RotateLeft(Left(n));
        return RotateRight(n);
    }
    if (balance < -1) {
        if (DynTreeHeight(Right(Right(n))) < DynTreeHeight(Left(Right(n)))) Right(n) = RotateRight(Right(n));
        return RotateLeft(n);
    }
    return n;
}

// Takes the leftmost entry out of the subtree at `link`.
Entry* TakeLeftmost(Entry*& link) {
    if (!Left(link)) {
        Entry* m = link;
        link = Right(m);
        return m;
    }
    Entry* m = TakeLeftmost(Left(link));
    link = Rebalance(link);
    return m;
}

}  // namespace

int CompareDynEntries(const Entry* a, const Entry* b) {
    if (int c = Order(a->iOffs, b->iOffs)) return c;
    if (int c = Order(a->size, b->size)) return c;
    if (int c = Order(a->iGroup, b->iGroup)) return c;
    if (int c = Order(a->pidOffs, b->pidOffs)) return c;
    if (int c = Order(a->symNameLength, b->symNameLength)) return c;
    for (uint32_t bit : {kDynViaMethod, kDynFollowPointer, kDynInterfaceAdjusted, kDynProperty, kDynNotificationMethod}) {
        bool x = (a->flags & bit) != 0, y = (b->flags & bit) != 0;
        if (x != y) return x ? 1 : -1;
    }
    uint32_t ta = (a->flags >> kDynTypeOverrideShift) & 3, tb = (b->flags >> kDynTypeOverrideShift) & 3;
    if (ta != tb) return ta ? 1 : -1;
    if (int c = OrderPointers(a->pDType, b->pDType)) return c;
    if ((a->held != nullptr) != (b->held != nullptr)) return a->held ? 1 : -1;
    if (int c = OrderPointers(a->method, b->method)) return c;
    if (a->held) {
        if (int c = CompareDynChains(a->held, b->held)) return c;
        if (int c = Order(Word(a, 3), Word(b, 3))) return c;
        int c = std::memcmp(a->selection, b->selection, 12);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a->flags & kDynViaMethod) return OrderPointers(PointerAt(a), PointerAt(b));
    if (!(a->flags & kDynNotificationMethod)) {
        if (int c = Order(Word(a, 0), Word(b, 0))) return c;
        return Order(Word(a, 1) & 0x3FFFFFFFu, Word(b, 1) & 0x3FFFFFFFu);
    }
    // Notification methods: the argument blocks, a missing one first; then
    // getter, setter, the three lengths and the stored arguments.
    const auto* pa = static_cast<const uint8_t*>(PointerAt(a));
    const auto* pb = static_cast<const uint8_t*>(PointerAt(b));
    if (!pa || !pb) return pa ? 1 : (pb ? -1 : 0);
    for (uint32_t at : {0u, 8u}) {
        const void *x, *y;
        std::memcpy(&x, pa + at, sizeof x);
        std::memcpy(&y, pb + at, sizeof y);
        if (int c = OrderPointers(x, y)) return c;
    }
    for (uint32_t at : {16u, 20u, 24u}) {
        uint32_t x, y;
        std::memcpy(&x, pa + at, 4);
        std::memcpy(&y, pb + at, 4);
        if (int c = Order(x, y)) return c;
    }
    uint32_t n, m;
    std::memcpy(&n, pa + 16, 4);
    std::memcpy(&m, pa + 20, 4);
    int c = std::memcmp(pa + 32, pb + 32, uint64_t(n) + m);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareDynChains(const Entry* a, const Entry* b) {
    for (;;) {
        if (int c = CompareDynEntries(a, b)) return c;
        a = a->pDeRef;
        b = b->pDeRef;
        if (!a && !b) return 0;
        if (!a || !b) return a ? 1 : -1;
    }
}

bool DynTreeInsert(Entry*& link, Entry* entry) {
    if (!link) {
        Left(entry) = Right(entry) = nullptr;
        entry->height = 1;
        link = entry;
        return true;
    }
    int c = CompareDynChains(entry, link);
    if (c == 0) return false;
    bool inserted = c < 0 ? DynTreeInsert(Left(link), entry) : DynTreeInsert(Right(link), entry);
    if (inserted) link = Rebalance(link);
    return inserted;
}

int DynTreeRemove(Entry*& link, Entry* entry) {
    if (!link || entry->height == 0) return 0;
    int c = CompareDynChains(entry, link);
    int removed;
    if (c < 0) {
        removed = DynTreeRemove(Left(link), entry);
    } else if (c > 0) {
        removed = DynTreeRemove(Right(link), entry);
    } else {
        Entry* n = link;
        if (!Left(n)) {
            link = Right(n);
        } else if (!Right(n)) {
            link = Left(n);
        } else {
            Entry* m = TakeLeftmost(Right(n));
            Left(m) = Left(n);
            Right(m) = Right(n);
            link = m;
        }
        Left(n) = Right(n) = nullptr;
        n->height = 0;
        if (link) link = Rebalance(link);
        return 1;
    }
    if (removed) link = Rebalance(link);
    return removed;
}

Entry* DynTreeFind(Entry* root, const Entry* probe) {
    while (root) {
        int c = CompareDynChains(probe, root);
        if (c == 0) return root;
        root = c < 0 ? Left(root) : Right(root);
    }
    return nullptr;
}

void DynTreeWalk(Entry* root, void* context, void (*visit)(void*, Entry*)) {
    if (!root) return;
    Entry* left = Left(root);
    Entry* right = Right(root);
    visit(context, root);
    DynTreeWalk(left, context, visit);
    DynTreeWalk(right, context, visit);
}

void DynTreeTakeAll(Entry*& root, PexPointerVector& out) {
    DynTreeWalk(root, &out, [](void* context, Entry* e) {
        auto& v = *static_cast<PexPointerVector*>(context);
        v.Resize(v.Count() + 1, e);
    });
    root = nullptr;
}
