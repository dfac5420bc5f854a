// Polynomials as the root finders and motion laws see them: coefficients in
// ascending powers (index k holds the coefficient of x^k), owned by the caller.
#pragma once

#include <cstdint>

#include "math/roots/complex.h"

// A run-time sized polynomial: `count` coefficients, ascending.
struct Polynomial {
    const double* coefficients;
    uint32_t count;
};

// Ascending in-place sort of [first, last), comparing only with ">". Ranges
// below 16 values are sorted directly and never allocate; longer ones use a
// quicksort whose pending ranges live on a stack in module memory (allocation
// failure raises 0xE8910102).
void SortDoubles(double* first, double* last);

// The same sort for complex values: ascending by real part, then by imaginary
// part; equal pairs keep their order among short ranges.
void OrderComplexPairs(Complex* first, Complex* last);
