// Internal: the short-range sorts of SortDoubles and OrderComplexPairs, for
// the root finders to sort their few roots without the call.
#pragma once

#include <cstddef>

#include "math/roots/complex.h"

namespace poly_sort_detail {

// Ranges shorter than this are sorted by SortShortRange.
inline constexpr size_t kInsertionRange = 16;

struct DoubleOrder {
    static bool After(double a, double b) { return a > b; }
};

struct ComplexOrder {
    static bool After(const Complex& a, const Complex& b) { return a.re > b.re || (a.re == b.re && a.im > b.im); }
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

// n below kInsertionRange.
template <class T, class Order>
void SortShortRange(T* v, size_t n) {
    if (n == 2) {
        CompareSwap<T, Order>(v, 0, 1);
    } else if (n == 3) {
        CompareSwap<T, Order>(v, 0, 1);
        CompareSwap<T, Order>(v, 1, 2);
        CompareSwap<T, Order>(v, 0, 1);
    } else {
        InsertionSort<T, Order>(v, n);
    }
}

}  // namespace poly_sort_detail
