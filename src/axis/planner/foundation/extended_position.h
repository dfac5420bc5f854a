// Axis position as a count of millions of position units plus a double
// remainder: the resolution near the axis does not depend on how far it has
// travelled from its origin.
#pragma once

#include <cmath>
#include <cstdint>

inline constexpr int64_t kMillionsMax = INT64_MAX;
inline constexpr int64_t kMillionsMin = -INT64_MAX;  // never INT64_MIN
inline constexpr double kUnitsPerMillion = 1e6;
inline constexpr double kMillionsPerUnit = 1e-6;
// The remainder lies in (-kRemainderHalfRange, kRemainderHalfRange].
inline constexpr double kRemainderHalfRange = 500000.0;
// INT64_MAX millions as a double: exactly 15625 * 2^69.
inline constexpr double kSaturatedUnits = 9.223372036854776e24;

struct ExtendedPosition {
    int64_t millions = 0;
    double remainder = 0.0;

    // Brings the remainder back into range; a saturated count keeps the
    // excess in the remainder, a non-finite remainder gives the no-value
    // marker.
    void Normalize();
    inline void Add(const ExtendedPosition& other);
    // The integrators' common step: one comparison and at most one
    // correction for displacements up to half a million.
    inline void AddDouble(double d);
    // AddDouble's whole way, out of line where AddDouble takes it.
    void AddDoubleWide(double d);
    // A position within one million scales inline (the common case), any
    // other by ScaleWithMillions.
    inline void Scale(double factor);
    void ScaleWithMillions(double factor);

    static inline ExtendedPosition Negate(const ExtendedPosition& p);
    static inline ExtendedPosition Subtract(const ExtendedPosition& p, const ExtendedPosition& q);
    // Subtract's way beyond its inline one.
    static ExtendedPosition SubtractOutOfLine(const ExtendedPosition& p, const ExtendedPosition& q);

    double ToDouble() const { return static_cast<double>(millions) * kUnitsPerMillion + remainder; }

    // One renormalisation step; false when it changed nothing.
    bool RenormaliseStep();
    void AddDoubleSlow(double d);
    // Add where the millions would leave the range: saturated.
    void AddSaturating(const ExtendedPosition& other);

    // The rare out-of-line steps of the inline operations run on a copy:
    // a position whose address is taken cannot stay in registers on the
    // common way.
    template <class Step, class... Args>
    static ExtendedPosition OutOfLine(ExtendedPosition p, Step step, const Args&... args) {
        (p.*step)(args...);
        return p;
    }
};

ExtendedPosition MakeExtendedPosition(double x);

// Inline only where the step and the new remainder lie strictly inside the
// range, one test of the larger magnitude (a NaN step makes a NaN remainder,
// which fails it): nothing else changes there. The rest is AddDoubleWide.
inline void ExtendedPosition::AddDouble(double d) {
    const double r = remainder + d;
    const double step = std::fabs(d), moved = std::fabs(r);
    if ((step > moved ? step : moved) < kRemainderHalfRange) [[likely]] {
        remainder = r;
        return;
    }
    *this = OutOfLine(*this, &ExtendedPosition::AddDoubleWide, d);
}


// Inline: the evaluation of every cycle adds, negates and subtracts.
inline void ExtendedPosition::Add(const ExtendedPosition& other) {
    if ((other.millions > 0 && kMillionsMax - other.millions < millions) ||
        (other.millions < 0 && kMillionsMin - other.millions > millions)) {
        *this = OutOfLine(*this, &ExtendedPosition::AddSaturating, other);
        return;
    }
    millions += other.millions;
    remainder += other.remainder;
    if (!(std::fabs(remainder) < kRemainderHalfRange)) *this = OutOfLine(*this, &ExtendedPosition::Normalize);
}

inline void ExtendedPosition::Scale(double factor) {
    if (millions != 0) {
        ScaleWithMillions(factor);
        return;
    }
    remainder = factor * remainder;
    if (!(std::fabs(remainder) < kRemainderHalfRange)) *this = OutOfLine(*this, &ExtendedPosition::Normalize);
}

inline ExtendedPosition ExtendedPosition::Negate(const ExtendedPosition& p) {
    ExtendedPosition n;
    n.millions = p.millions == INT64_MIN ? kMillionsMax : -p.millions;
    n.remainder = -p.remainder;
    if (n.remainder > kRemainderHalfRange && n.millions < kMillionsMax) {
        n.millions += 1;
        n.remainder -= kUnitsPerMillion;
    } else if (n.remainder <= -kRemainderHalfRange && n.millions > kMillionsMin) {
        n.millions -= 1;
        n.remainder += kUnitsPerMillion;
    }
    return n;
}

// p plus the negation of q. Two positions of one count of millions (the
// common case) subtract on their remainders, the same bits; a count of
// INT64_MIN negates to the largest count and a remainder on the half range
// renormalises when negated, so those take the negation. Inline only where
// q's remainder and the difference both lie strictly inside the half range,
// one test of the larger magnitude (a NaN difference fails it, and a NaN
// remainder of q makes one); the rest out of line.
[[gnu::always_inline]] inline ExtendedPosition ExtendedPosition::Subtract(const ExtendedPosition& p,
                                                                          const ExtendedPosition& q) {
    ExtendedPosition d;
    d.remainder = p.remainder - q.remainder;
    const double from = std::fabs(q.remainder), moved = std::fabs(d.remainder);
    if (p.millions == q.millions && q.millions != INT64_MIN && (from > moved ? from : moved) < kRemainderHalfRange)
        [[likely]]
        return d;
    return SubtractOutOfLine(p, q);
}
