/*
 * Takes the cases that the inline position arithmetic hands over: results that leave the
 * half-million range, large steps, scaling of a far position, and counts that would overflow. Each
 * operation first forms a count and a remainder and then lets Normalize carry whole millions
 * between them. When the count reaches its limit it stays there and the excess lives in the
 * remainder, so a saturated position may hold a remainder outside the usual range. Normalize and
 * the saturating paths replace a remainder that is not finite with the no-value marker.
 */
#include "axis/planner/foundation/extended_position.h"

#include "runtime/util/no_value.h"

namespace {

// 2^63: the first double that no longer converts to int64.
constexpr double kInt64Limit = 9223372036854775808.0;
// Largest count one renormalisation step moves, so that huge remainders of a
// saturated neighbour never overflow the conversion; Normalize repeats.
constexpr double kMaxStepMillions = 4611686018427387904.0;  // 2^62

// False for NaN too, so Normalize enters its loop and deals with it there.
bool InRange(double r) { return r > -kRemainderHalfRange && r <= kRemainderHalfRange; }

// x * 1e-6 truncated and kept inside the count range.
int64_t TruncatedMillions(double x) {
    // Must not be given NaN, which would pass both tests into the integer conversion. The product
    // may round across a whole million; the caller forms the remainder from the returned count, so
    // the pair still adds up to x.
    double m = std::trunc(x * kMillionsPerUnit);
    if (m >= kInt64Limit) return kMillionsMax;
    if (m <= -kInt64Limit) return kMillionsMin;
    return static_cast<int64_t>(m);
}

void SetNoValue(ExtendedPosition& p) {
    p.millions = 0;
    p.remainder = kNoValueMarker;
}

void NoValueIfNotFinite(ExtendedPosition& p) {
    if (!std::isfinite(p.remainder)) SetNoValue(p);
}

}  // namespace

ExtendedPosition MakeExtendedPosition(double x) {
    ExtendedPosition p;
    // Below one million a single carry is enough and no division is needed: 700000 becomes 1 and
    // -300000. The range is open at its lower end, so -500000 becomes -1 and +500000.
    if (std::fabs(x) < kUnitsPerMillion) {
        p.remainder = x;
        if (x > kRemainderHalfRange) {
            p.millions = 1;
            p.remainder = x - kUnitsPerMillion;
        } else if (x <= -kRemainderHalfRange) {
            p.millions = -1;
            p.remainder = x + kUnitsPerMillion;
        }
        return p;
    }
    if (std::fabs(x) < kSaturatedUnits) {
        p.millions = TruncatedMillions(x);
        p.remainder = x - static_cast<double>(p.millions) * kUnitsPerMillion;
        // Truncation leaves up to a whole million over: 2700000 gives 2 and 700000, which
        // Normalize turns into 3 and -300000.
        if (!(std::fabs(p.remainder) < kRemainderHalfRange)) p.Normalize();
        return p;
    }
    // Saturated (NaN included): the excess stays in the remainder.
    if (x >= 0) {
        p.millions = kMillionsMax;
        p.remainder = x - kSaturatedUnits;
    } else {
        p.millions = kMillionsMin;
        p.remainder = x + kSaturatedUnits;
    }
    return p;
}

bool ExtendedPosition::RenormaliseStep() {
    if (remainder > 0) {
        // Exactly half a million is in range. Rounding it up would give -500000, which is out of
        // range, and the next step would move it back again.
        if (millions >= kMillionsMax || remainder == kRemainderHalfRange) return false;
        // Unsigned, because the distance from a negative count to the maximum can exceed int64.
        uint64_t headroom = static_cast<uint64_t>(kMillionsMax) - static_cast<uint64_t>(millions);
        double headroomUnits = static_cast<double>(headroom) * kUnitsPerMillion;
        if (remainder >= headroomUnits) {
            millions = kMillionsMax;
            remainder -= headroomUnits;
            return true;
        }
        double k = std::trunc(remainder * kMillionsPerUnit + 0.5);
        if (k == 0) return false;
        // Rounding can reach the limit although the remainder is smaller than the headroom: with a
        // headroom of 1, a remainder of 700000 gives k = 1, so the count saturates and -300000 is
        // left.
        if (k >= static_cast<double>(headroom)) {
            millions = kMillionsMax;
            remainder -= headroomUnits;
            return true;
        }
        if (k > kMaxStepMillions) k = kMaxStepMillions;
        millions += static_cast<int64_t>(k);
        remainder -= k * kUnitsPerMillion;
        return true;
    }
    if (remainder <= 0) {
        if (millions <= kMillionsMin) return false;
        // The distance down to kMillionsMin; the unsigned sum wraps to the right value for a
        // negative count.
        uint64_t headroom = static_cast<uint64_t>(millions) + static_cast<uint64_t>(kMillionsMax);
        double headroomUnits = static_cast<double>(headroom) * kUnitsPerMillion;
        if (remainder <= -headroomUnits) {
            millions = kMillionsMin;
            remainder += headroomUnits;
            return true;
        }
        // Rounds half away from zero, so -500000 does move, to one million less and +500000.
        double k = std::trunc(remainder * kMillionsPerUnit - 0.5);
        if (k == 0) return false;
        if (-k >= static_cast<double>(headroom)) {
            millions = kMillionsMin;
            remainder += headroomUnits;
            return true;
        }
        if (k < -kMaxStepMillions) k = -kMaxStepMillions;
        millions += static_cast<int64_t>(k);
        remainder -= k * kUnitsPerMillion;
        return true;
    }
    return false;  // NaN
}

void ExtendedPosition::Normalize() {
    // Ends when the remainder is in range, when the count is saturated (the
    // excess stays) or when the remainder is not a number at all.
    while (!InRange(remainder)) {
        // Tested before the step, which would otherwise saturate the count on an infinity and
        // leave the infinity in the remainder.
        if (!std::isfinite(remainder)) {
            SetNoValue(*this);
            return;
        }
        if (!RenormaliseStep()) return;
    }
}

// Requires that the sum of the counts really leaves the range, as Add has tested. The sum is
// formed modulo 2^64 and the limit taken off, so the excess fits int64 again: a count of
// kMillionsMax - 2 plus 5 leaves an excess of 3, and the remainder gains 3000000.
void ExtendedPosition::AddSaturating(const ExtendedPosition& other) {
    if (other.millions > 0) {
        auto excess = static_cast<int64_t>(static_cast<uint64_t>(millions) +
                                           static_cast<uint64_t>(other.millions) -
                                           static_cast<uint64_t>(kMillionsMax));
        millions = kMillionsMax;
        remainder = remainder + other.remainder + static_cast<double>(excess) * kUnitsPerMillion;
    } else {
        auto excess = static_cast<int64_t>(static_cast<uint64_t>(millions) +
                                           static_cast<uint64_t>(other.millions) +
                                           static_cast<uint64_t>(kMillionsMax));
        millions = kMillionsMin;
        remainder = remainder + other.remainder + static_cast<double>(excess) * kUnitsPerMillion;
    }
    NoValueIfNotFinite(*this);
}

void ExtendedPosition::AddDoubleSlow(double d) {
    if (!std::isfinite(d)) {
        SetNoValue(*this);
        return;
    }
    if (std::fabs(d) <= kSaturatedUnits) {
        double md = std::trunc(d * kMillionsPerUnit);
        // Near kSaturatedUnits the quotient can round to 2^63, which does not convert; such steps
        // go through Add below.
        if (std::fabs(md) < kInt64Limit) {
            auto m = static_cast<int64_t>(md);
            // The limit is moved by m instead of the count, so the test itself cannot overflow.
            bool fits = m > 0 ? kMillionsMax - m >= millions : (m == 0 || millions >= kMillionsMin - m);
            if (fits) {
                millions += m;
                // The whole millions leave d before it meets the remainder. Adding 2300000 to 1
                // and 400000 gives 3 and 700000, then 4 and -300000 after Normalize.
                remainder = (d - md * kUnitsPerMillion) + remainder;
                if (!(std::fabs(remainder) < kRemainderHalfRange)) Normalize();
                return;
            }
        }
    }
    Add(MakeExtendedPosition(d));
}

// Only the whole part of the factor multiplies the count, in integers; the fraction's share goes
// to the remainder. Scaling 3 and 100000 by 2.5 gives 6 and 1500000 + 250000, normalised to 8 and
// -250000.
void ExtendedPosition::ScaleWithMillions(double factor) {
    double whole = std::trunc(factor);
    int64_t product = 0;
    // The magnitude test comes first so that a NaN or huge factor does not reach the conversion.
    // INT64_MIN counts as overflow because the count must stay negatable.
    bool overflow = !(std::fabs(whole) < kInt64Limit) ||
                    __builtin_mul_overflow(millions, static_cast<int64_t>(whole), &product) || product == INT64_MIN;
    if (overflow) {
        bool negative = (millions < 0) != (whole < 0);
        double saturated = negative ? -kSaturatedUnits : kSaturatedUnits;
        // Uses the old count, so it has to come before the count is overwritten; the same holds
        // for the remainder below.
        remainder = static_cast<double>(millions) * kUnitsPerMillion * factor - saturated + factor * remainder;
        millions = negative ? kMillionsMin : kMillionsMax;
        NoValueIfNotFinite(*this);
        return;
    }
    remainder = static_cast<double>(millions) * kUnitsPerMillion * (factor - whole) + factor * remainder;
    millions = product;
    if (!(std::fabs(remainder) < kRemainderHalfRange)) Normalize();
}

ExtendedPosition ExtendedPosition::SubtractOutOfLine(const ExtendedPosition& p, const ExtendedPosition& q) {
    ExtendedPosition d;
    // Differing counts, or a q whose negation needs a correction, go through Negate and Add.
    // Otherwise only the difference was too large: 400000 minus -300000 gives 700000, normalised
    // to 1 and -300000.
    if (p.millions != q.millions || q.millions == INT64_MIN || !(std::fabs(q.remainder) < kRemainderHalfRange)) {
        d = p;
        d.Add(Negate(q));
        return d;
    }
    d.remainder = p.remainder - q.remainder;
    if (!(std::fabs(d.remainder) < kRemainderHalfRange)) d.Normalize();
    return d;
}

void ExtendedPosition::AddDoubleWide(double d) {
    // From a remainder in range, such a step reaches at most one million either way, so one carry
    // suffices. At a saturated count the carry is skipped and the excess stays in the remainder. A
    // NaN step fails this test and takes the slow way.
    if (std::fabs(d) <= kRemainderHalfRange) {
        remainder += d;
        if (remainder > kRemainderHalfRange) {
            if (millions < kMillionsMax) {
                millions += 1;
                remainder -= kUnitsPerMillion;
            }
        } else if (remainder <= -kRemainderHalfRange) {
            if (millions > kMillionsMin) {
                millions -= 1;
                remainder += kUnitsPerMillion;
            }
        }
        return;
    }
    *this = OutOfLine(*this, &ExtendedPosition::AddDoubleSlow, d);
}
