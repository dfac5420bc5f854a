#include <cstddef>
#include <cstring>

#include "math/roots/poly.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {

// Ranges at most this long are finished by insertion.
constexpr size_t kInsertionRange = 16;
constexpr size_t kInitialStackRanges = 32;

struct DoubleOrder {
    static bool After(double a, double b) { return a > b; }
};

struct ComplexOrder {
    static bool After(const Complex& a, const Complex& b) {
        return a.re > b.re || (a.re == b.re && a.im > b.im);
    }
};

template <class T, class Order>
void CompareSwap(T* v, size_t i, size_t j) {
    if (Order::After(v[i], v[j])) {
        T t = v[i];
        v[i] = v[j];
        v[j] = t;
    }
}

// Straight insertion; a value moves left only past values strictly after it.
template <class T, class Order>
void InsertionSort(T* v, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        T x = v[i];
        size_t j = i;
        while (j > 0 && Order::After(v[j - 1], x)) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
}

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
            CompareSwap<T, Order>(v, r.lo, mid);
            CompareSwap<T, Order>(v, mid, r.hi);
            CompareSwap<T, Order>(v, r.lo, mid);
            const T pivot = v[mid];
            // Hoare partition. The index bounds keep the scans inside the
            // range even when NaNs make the order inconsistent.
            size_t i = r.lo, j = r.hi;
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
    if (!first || last <= first) return;
    const size_t n = static_cast<size_t>(last - first);
    if (n == 2) {
        CompareSwap<T, Order>(first, 0, 1);
    } else if (n == 3) {
        CompareSwap<T, Order>(first, 0, 1);
        CompareSwap<T, Order>(first, 1, 2);
        CompareSwap<T, Order>(first, 0, 1);
    } else if (n < kInsertionRange) {
        InsertionSort<T, Order>(first, n);
    } else {
        QuickSort<T, Order>(first, n);
    }
}

}  // namespace

void SortDoubles(double* first, double* last) { SortRange<double, DoubleOrder>(first, last); }

void OrderComplexPairs(Complex* first, Complex* last) { SortRange<Complex, ComplexOrder>(first, last); }
