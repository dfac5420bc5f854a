/*
 * Sorts a range in place, choosing by length between the short-range sorts and a quicksort that
 * finishes its small parts by insertion. The quicksort keeps unfinished parts on an explicit stack
 * instead of recursing, and the stack's destructor releases the block. One pair of templates
 * serves both element types, with the ordering passed as a type.
 */
#include <cstddef>
#include <cstring>

#include "math/roots/poly.h"
#include "math/roots/poly_sort_short.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {

using poly_sort_detail::ComplexOrder;
using poly_sort_detail::CompareSwap;
using poly_sort_detail::DoubleOrder;
using poly_sort_detail::InsertionSort;
using poly_sort_detail::kInsertionRange;
using poly_sort_detail::SortShortRange;

// Each push leaves a part of at most half the size to work on, so a million values need fewer than
// 20 entries.
constexpr size_t kInitialStackRanges = 32;

struct Range {
    size_t lo, hi;  // inclusive
};

// Pending ranges of the quicksort, in module memory.
class RangeStack {
public:
    RangeStack() : items_(Allocate(kInitialStackRanges)), capacity_(kInitialStackRanges) {}
    ~RangeStack() { MemFree(items_); }
    RangeStack(const RangeStack&) = delete;
    RangeStack& operator=(const RangeStack&) = delete;

    bool Empty() const { return count_ == 0; }
    // The caller checks Empty first; an empty stack would wrap the count.
    Range Pop() { return items_[--count_]; }
    void Push(Range r) {
        if (count_ == capacity_) Grow();
        items_[count_++] = r;
    }

private:
    static Range* Allocate(size_t n) {
        void* p = MemAlloc(n * sizeof(Range));
        if (!p) RaiseAllocationFailed();
        return static_cast<Range*>(p);
    }
    void Grow() {
        void* p = MemAlloc(2 * capacity_ * sizeof(Range));
        if (!p) RaiseAllocationFailed();  // the destructor frees the old block
        // Only the pending entries are copied, and the old block stays owned until the copy is
        // done.
        std::memcpy(p, items_, count_ * sizeof(Range));
        MemFree(items_);
        items_ = static_cast<Range*>(p);
        capacity_ *= 2;
    }

    Range* items_;
    size_t capacity_;
    size_t count_ = 0;
};

template <class T, class Order>
void QuickSort(T* v, size_t n) {
    RangeStack stack;
    stack.Push({0, n - 1});
    while (!stack.Empty()) {
        Range r = stack.Pop();
        while (r.hi - r.lo + 1 > kInsertionRange) {
            const size_t mid = r.lo + (r.hi - r.lo) / 2;
            // Three exchanges order the low, middle and high values, leaving their median at mid
            // as the pivot.
            CompareSwap<T, Order>(v, r.lo, mid);
            CompareSwap<T, Order>(v, mid, r.hi);
            CompareSwap<T, Order>(v, r.lo, mid);
            // A copy, because the exchanges below may move the value out of slot mid.
            const T pivot = v[mid];
            // Hoare partition. The index bounds keep the scans inside the
            // range even when NaNs make the order inconsistent.
            size_t i = r.lo, j = r.hi;
            // Both scans stop at values equal to the pivot, which keeps runs of duplicates
            // balanced: 17 equal values split into 9 and 8.
            for (;;) {
                while (i < r.hi && Order::After(pivot, v[i])) ++i;
                while (j > r.lo && Order::After(v[j], pivot)) --j;
                if (i >= j) break;
                T t = v[i];
                v[i] = v[j];
                v[j] = t;
                ++i;
                --j;
            }
            // Both parts must shrink, whatever the comparisons did.
            size_t split = j < r.lo ? r.lo : j;
            // A split at r.hi would leave the right part empty and repeat the same left part
            // forever.
            if (split >= r.hi) split = r.hi - 1;
            Range left{r.lo, split}, right{split + 1, r.hi};
            // Keep the larger part pending and go on with the smaller one,
            // so the stack stays logarithmic.
            if (left.hi - left.lo > right.hi - right.lo) {
                stack.Push(left);
                r = right;
            } else {
                stack.Push(right);
                r = left;
            }
        }
        InsertionSort<T, Order>(v + r.lo, r.hi - r.lo + 1);
    }
}

template <class T, class Order>
void SortRange(T* first, T* last) {
    // Past this test n is at least 1, so n - 1 in the quicksort cannot wrap.
    if (!first || last <= first) return;
    const size_t n = static_cast<size_t>(last - first);
    // Exactly 16 values take the quicksort path, but skip partitioning and go straight to
    // insertion.
    if (n < kInsertionRange)
        SortShortRange<T, Order>(first, n);
    else
        QuickSort<T, Order>(first, n);
}

}  // namespace

// A NaN is after nothing and nothing is after it, so {3, NaN, 1} comes back unchanged.
void SortDoubles(double* first, double* last) { SortRange<double, DoubleOrder>(first, last); }

void OrderComplexPairs(Complex* first, Complex* last) { SortRange<Complex, ComplexOrder>(first, last); }
