/*
 * Fits cubic splines through tabulated points and evaluates them, one cubic per interval in the
 * offset t = x - x_i. Points, end conditions and an optional lent buffer are set first; Prepare
 * then checks the conditions, picks the buffer and has the derived class fill its coefficient
 * arrays there. Evaluate, the extrema and the inverse search read those arrays and refuse to run
 * until prepared_ is set; new points or a new buffer clear it. The two spline classes differ in
 * what they solve for: one finds the c_i first, the other the slopes b_i.
 */
#include "axis/cam/laws/cubic_splines.h"

#include <cstring>

#include "axis/cam/laws/polynomial_laws.h"
#include "math/nearly_equal.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace cubic_splines_detail {

// One absolute tolerance for scaled roots, offsets, coefficients and values alike; it does not
// grow with the size of the curve.
constexpr double kTiny = 1e-12;

// Unset is a NaN, so a condition given as 0 counts as set.
bool IsSet(double v) { return !std::isnan(v); }

// Each call overwrites all three values: a null pointer resets its condition to unset instead of
// keeping the earlier one.
void StoreConditions(double& v, double& a, double& j, const double* velocity, const double* acceleration,
                     const double* jerk) {
    v = velocity ? *velocity : MotionFunction::kUnset;
    a = acceleration ? *acceleration : MotionFunction::kUnset;
    j = jerk ? *jerk : MotionFunction::kUnset;
}

// Per interval: coefficients y_i, b_i, c_i, d_i of the cubic in t = x - x_i.
struct Cubic {
    double k[4];
};

// Roots of the cubic minus `shift` in [0, h], ascending, without
// near-duplicates; solved in s = t / h.
int32_t CubicRootsIn(const double* k, double shift, double h, double* roots, uint32_t* count) {
    *count = 0;
    double q[4];
    double scale = 0, power = 1;
    for (int m = 0; m < 4; ++m) {
        // With t = s * h, coefficient m gains the factor h^m. This maps the interval to [0, 1], so
        // the tolerance at its ends is relative to its length.
        q[m] = (m == 0 ? k[0] - shift : k[m] * power);
        power *= h;
        if (!std::isfinite(q[m])) return 0;
        scale = std::fmax(scale, std::fabs(q[m]));
    }
    // The zero polynomial is solved by every t but is reported as having no roots, so callers must
    // handle constant stretches themselves. Returning here also avoids dividing by zero.
    if (scale == 0) return 0;
    for (double& v : q) v /= scale;
    double found[8];
    uint32_t n = 0;
    const int32_t code = CamPolynomialRealRoots(q, 4, found, &n);
    if (code != 0) return code;
    for (uint32_t r = 0; r < n; ++r) {
        // Roots slightly outside [0, 1] are kept and clamped, so that rounding does not lose a
        // crossing at a support point: with h = 2, s = -5e-13 becomes t = 0.
        if (!(found[r] >= -kTiny && found[r] <= 1 + kTiny)) continue;
        const double t = (found[r] < 0 ? 0 : (found[r] > 1 ? 1 : found[r])) * h;
        if (*count > 0 && std::fabs(t - roots[*count - 1]) <= kTiny) continue;
        roots[(*count)++] = t;
    }
    return 0;
}

// Horner scheme over the differentiated coefficients. For k = {1, 2, 3, 4}, order 1 and t = 2 the
// sum runs 12, 12 * 2 + 6 = 30, 30 * 2 + 2 = 62.
double CubicDerivative(const double* k, int order, double t) {
    double sum = 0;
    for (int i = 3; i >= order; --i) {
        double factor = 1;
        for (int j = 0; j < order; ++j) factor *= i - j;
        sum = sum * t + factor * k[i];
    }
    return sum;
}

// Extrema over the intervals of a spline with arrays b, c, d.
int32_t SplineExtrema(const TabulatedCurve& f, const double* b, const double* c, const double* d,
                      MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) {
    // The highest derivative order wanted, not a number of entries: orders 0 to count are written,
    // so both arrays need count + 1 elements.
    if (count >= 4) return kMfBadArgument;
    const uint32_t n = f.PointCount();
    if (n < 2) return kMfBadArgument;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const double xi = f.X(i), h = f.X(i + 1) - xi;
        if (!(h > 0)) return kMfBadExtremumInterval;
        const double k[4] = {f.Y(i), b[i], c[i], d[i]};
        for (uint32_t order = 0; order <= count; ++order) {
            MotionExtremum lo{}, hi{};
            bool have = false;
            auto offer = [&](double t) {
                const double value = CubicDerivative(k, static_cast<int>(order), t);
                if (!std::isfinite(value) || t < -kTiny || t > h + kTiny) return;
                const double x = t >= h ? f.X(i + 1) : xi + t;  // never past the interval's end
                if (!have) {
                    lo = hi = {x, value};
                    have = true;
                    return;
                }
                // Values within kTiny of each other count as equal and the smaller x wins, so
                // rounding noise does not choose between equal peaks.
                if (std::fabs(value - lo.value) <= kTiny ? x < lo.master : value < lo.value) lo = {x, value};
                if (std::fabs(value - hi.value) <= kTiny ? x < hi.master : value > hi.value) hi = {x, value};
            };
            offer(0);
            offer(h);
            // Only the position and the first derivative can turn inside an interval. The second
            // derivative is linear in t and the third is constant, so their ends suffice.
            if (order + 2 <= 3) {
                // Roots of the next derivative.
                double next[4] = {0, 0, 0, 0};
                for (int m = 0; m + static_cast<int>(order) + 1 <= 3; ++m) {
                    double factor = 1;
                    for (uint32_t j = 0; j <= order; ++j) factor *= m + order + 1 - j;
                    next[m] = factor * k[m + order + 1];
                }
                double roots[4];
                uint32_t nr = 0;
                const int32_t code = CubicRootsIn(next, 0, h, roots, &nr);
                if (code != 0) return code;
                for (uint32_t r = 0; r < nr; ++r) offer(roots[r]);
            }
            if (!have) continue;
            if (i == 0) {
                minima[order] = lo;
                maxima[order] = hi;
            } else {
                // Strict comparison: an equal value in a later interval does not displace the
                // earlier position.
                if (lo.value < minima[order].value) minima[order] = lo;
                if (hi.value > maxima[order].value) maxima[order] = hi;
            }
        }
    }
    return kMfOk;
}

// The relative part is about 1e-9 of the values, much coarser than the duplicate test between
// intervals: near x = 1000 it accepts a distance of 1e-6.
bool Listed(const RtVector<double>& list, double x) {
    for (double v : list)
        if (std::fabs(v - x) <= kTiny || std::fabs(v - x) <= 5e-10 * std::fabs(v + x)) return true;
    return false;
}

int32_t SplineMasterPositions(const TabulatedCurve& f, const double* b, const double* c, const double* d, double s,
                              RtVector<double>& positions, double tolerance) {
    positions.Clear();
    const uint32_t n = f.PointCount();
    if (n < 2) return kMfBadArgument;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const double xi = f.X(i), h = f.X(i + 1) - xi, yi = f.Y(i);
        if (!(h > 0)) return kMfZeroLengthInterval;
        double roots[4];
        uint32_t nr = 0;
        // A constant interval has either no solution or infinitely many. When its value matches s,
        // its start alone stands for the whole stretch, since CubicRootsIn would report nothing.
        if (std::fabs(d[i]) <= kTiny && std::fabs(c[i]) <= kTiny && std::fabs(b[i]) <= kTiny) {
            if (IsNearlyEqual(yi, s, 1e-12, 1e-12)) roots[nr++] = 0;
        } else {
            const double k[4] = {yi, b[i], c[i], d[i]};
            const int32_t code = CubicRootsIn(k, s, h, roots, &nr);
            if (code != 0) return code;
        }
        const double xe = f.X(i + 1);
        for (uint32_t r = 0; r < nr; ++r) {
            const double x = xi + roots[r] < xe ? xi + roots[r] : xe;
            // A solution at a shared point shows up as the last root of one interval and the first
            // of the next. Only the first root needs this test, because CubicRootsIn has already
            // thinned the others.
            if (r == 0 && !positions.Empty()) {
                const double last = positions.Back();
                if (std::fabs(x - last) <= 1e-12 || std::fabs(x - last) <= 5e-13 * std::fabs(x + last)) continue;
            }
            positions.PushBack(x);
        }
    }
    const double x0 = f.X(0), y0 = f.Y(0), xn = f.X(n - 1), yn = f.Y(n - 1);
    // The end points get a second chance with the caller's tolerance, so a slave value just beyond
    // the curve's end value can still find a position. The first point is shifted in at the front
    // to keep the list ascending.
    if (IsNearlyEqual(y0, s, 1e-12, tolerance) && !Listed(positions, x0)) {
        positions.PushBack(x0);
        for (uint64_t i = positions.Count() - 1; i > 0; --i) positions[i] = positions[i - 1];
        positions[0] = x0;
    }
    if (IsNearlyEqual(yn, s, 1e-12, tolerance) && !Listed(positions, xn)) positions.PushBack(xn);
    return kMfOk;
}

// At t = 0 the derivatives are b, 2c and 6d, which is how end conditions translate into
// coefficients. Null outputs are skipped.
void EvaluateCubicAt(double yi, double b, double c, double d, double t, double* p, double* v, double* a,
                     double* j) {
    if (p) *p = yi + ((d * t + c) * t + b) * t;
    if (v) *v = (3 * d * t + 2 * c) * t + b;
    if (a) *a = 6 * d * t + 2 * c;
    if (j) *j = 6 * d;
}

}  // namespace cubic_splines_detail
}  // namespace

// ---- CopiedPointSource ----------------------------------------------------------

CopiedPointSource::CopiedPointSource(const PointSource& from, uint32_t count) {
    values_.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) values_.PushBack(from.Value(i));
}

double CopiedPointSource::Value(uint32_t index) const {
    return index < values_.Count() ? values_[index] : MotionFunction::kUnset;
}

// ---- TabulatedCurve -------------------------------------------------------------

TabulatedCurve::~TabulatedCurve() {
    // The curve owns its sources. storage_ is not freed here, as it points either into own_ or
    // into a buffer that belongs to the lender.
    delete master_;
    delete slave_;
}

int32_t TabulatedCurve::SetPoints(PointSource* master, PointSource* slave, uint32_t n, bool equidistant) {
    // Ownership passes even on failure: the new sources are destroyed, while the curve keeps its
    // earlier points.
    if (n < MinimumPoints() || !master || !slave) {
        delete master;
        delete slave;
        return kMfBadArgument;
    }
    delete master_;
    delete slave_;
    master_ = master;
    slave_ = slave;
    n_ = n;
    equidistant_ = equidistant ? 1 : 0;
    // Must follow the assignments above, because X reads through master_.
    if (equidistant) step_ = (X(n - 1) - X(0)) / (n - 1);
    prepared_ = 0;
    return kMfOk;
}

void TabulatedCurve::LendBuffer(void* storage, uint32_t capacity) {
    // Without a usable buffer storage_ stays null until Prepare attaches the curve's own one.
    lentCapacity_ = storage ? capacity : 0;
    storage_ = lentCapacity_ ? static_cast<uint8_t*>(storage) : nullptr;
    prepared_ = 0;
}

// Accepts any combination; conflicts are reported later by CheckConditions.
int32_t TabulatedCurve::SetStartConditions(const double* velocity, const double* acceleration, const double* jerk) {
    cubic_splines_detail::StoreConditions(startVelocity, startAcceleration, startJerk, velocity, acceleration, jerk);
    return kMfOk;
}

int32_t TabulatedCurve::SetEndConditions(const double* velocity, const double* acceleration, const double* jerk) {
    cubic_splines_detail::StoreConditions(endVelocity, endAcceleration, endJerk, velocity, acceleration, jerk);
    return kMfOk;
}

// An error leaves the curve unprepared. A warning lets the work go on and is merged into the
// result, so callers must not take every code other than kMfOk as a failure.
int32_t TabulatedCurve::Prepare() {
    prepared_ = 0;
    if (n_ < MinimumPoints() || !master_ || !slave_) return kMfBadArgument;
    int32_t code = CheckConditions();
    if (code != kMfOk && !IsMotionWarning(code)) return code;
    const uint32_t need = MemoryNeed(n_);
    if (lentCapacity_ != 0) {
        // A lent buffer that is too small is an error, with no fallback to own_. Five points need
        // 4 * 5 * 8 = 160 bytes in CubicSplineCurve.
        if (lentCapacity_ < need) return CombineMotionCodes(code, kMfBufferTooSmall);
    } else {
        own_.Resize(need, 0);
        storage_ = need ? own_.Data() : nullptr;
    }
    code = CombineMotionCodes(code, ComputeCoefficients());
    if (code == kMfOk || IsMotionWarning(code)) prepared_ = 1;
    return code;
}

int32_t TabulatedCurve::FindInterval(double x, uint32_t* interval, uint32_t* hint) const {
    if (n_ < 2 || !master_) return kMfBadArgument;
    const double first = X(0), last = X(n_ - 1);
    // The negated comparisons also reject NaN.
    if (!(x >= first) || !(x <= last)) return kMfOutsideRange;
    uint32_t i;
    if (equidistant_ && step_ > 0) {
        const double q = (x - first) / step_;
        // Compared as a double before the cast, and the last point is put into the last interval.
        // With first = 0, step_ = 2 and n_ = 5, x = 5 gives interval 2 and x = 8 gives q = 4,
        // reduced to 3.
        i = q >= n_ - 1 ? n_ - 1 : static_cast<uint32_t>(q);
        if (i >= n_ - 1) i = n_ - 2;
        *interval = i;
        if (hint) *hint = i;
        return kMfOk;
    }
    if (hint) {
        // Suits a master that moves in small steps: the hinted interval is tried first, then its
        // left and right neighbours, and only then the bisection. At a shared point the hinted
        // interval is preferred, whereas the bisection picks the one that starts there.
        i = *hint < n_ - 2 ? *hint : n_ - 2;
        auto inside = [&](uint32_t k) { return InRangeWithTolerance(X(k), x, X(k + 1), 1e-12, 1e-12); };
        bool found = inside(i);
        if (!found && i > 0 && inside(i - 1)) {
            --i;
            found = true;
        }
        if (!found && i < n_ - 2 && inside(i + 1)) {
            ++i;
            found = true;
        }
        if (found) {
            *interval = i;
            *hint = i;
            return kMfOk;
        }
    }
    // The bisection relies on x < X(hi), so the end point is assigned to the last interval
    // beforehand.
    if (x >= last) {
        if (!IsNearlyEqual(x, last, 1e-12, 1e-12)) return kMfOutsideRange;
        i = n_ - 2;
    } else {
        uint32_t lo = 0, hi = n_ - 1;  // X(lo) <= x < X(hi)
        // For master values 0, 1, 4, 9 and x = 5, lo moves from 0 to 1 to 2 and the search stops
        // with interval 2.
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (X(mid) <= x)
                lo = mid;
            else
                hi = mid;
        }
        i = lo;
    }
    *interval = i;
    if (hint) *hint = i;
    return kMfOk;
}

int32_t TabulatedCurve::Evaluate(double x, double* position, double* velocity, double* acceleration, double* jerk) {
    if (!IsPrepared()) return kMfBadArgument;
    uint32_t i = 0;
    const int32_t code = FindInterval(x, &i, nullptr);
    if (code != kMfOk) return code;
    return EvaluateInterval(x, position, velocity, acceleration, jerk, i);
}

// Sums |v| and a * a at the left edge of equal slices: range 10 with 5 samples reads x = 0, 2, 4,
// 6, 8. The result is therefore an approximation that depends on the sample count.
int32_t TabulatedCurve::GetCharacteristics(double* meanVelocity, double* rmsAcceleration, uint32_t samples) {
    if (n_ < 2 || !master_) return kMfTooFewPoints;
    const int32_t check = CheckConditions();
    if (check != kMfOk) return check;
    if (samples == 0) return kMfBadArgument;
    if (!IsPrepared()) return kMfSamplingFailed;
    const double first = X(0), range = X(n_ - 1) - first, w = range / samples;
    double sumV = 0, sumA = 0;
    uint32_t i = 0;
    for (uint32_t s = 0; s < samples; ++s) {
        const double x = first + s * range / samples;
        // The samples ascend, so the interval index only moves forward and no search is needed. A
        // sample within tolerance of a support point stays in the earlier interval, and i never
        // passes n_ - 2.
        while (i + 2 < n_) {
            const double next = X(i + 1);
            if (x - next > 1e-12 && x - next > 5e-13 * std::fabs(x + next))
                ++i;
            else
                break;
        }
        double v = 0, a = 0;
        if (EvaluateInterval(x, nullptr, &v, &a, nullptr, i) != kMfOk) return kMfSamplingFailed;
        sumV += std::fabs(v) * w;
        sumA += a * a * w;
    }
    if (meanVelocity) *meanVelocity = sumV / range;
    if (rmsAcceleration) *rmsAcceleration = std::sqrt(sumA / range);
    return kMfOk;
}

void TabulatedCurve::GetRange(double* start, double* end) const {
    const bool have = n_ >= 2 && master_;
    if (start) *start = have ? X(0) : kUnset;
    if (end) *end = have ? X(n_ - 1) : kUnset;
}

// The clone takes over the coefficients instead of solving again. Given storage is only lent to it
// and must outlive it; without storage the clone uses its own buffer. Null is returned when the
// storage is too small or CreateEmpty yields nothing.
MotionFunction* TabulatedCurve::Clone(void* storage, size_t capacity) const {
    TabulatedCurve* copy = CreateEmpty();
    if (!copy) return nullptr;
    copy->n_ = n_;
    copy->equidistant_ = equidistant_;
    copy->step_ = step_;
    const uint32_t need = MemoryNeed(n_);
    if (storage) {
        if (capacity < need) {
            delete copy;
            return nullptr;
        }
        copy->lentCapacity_ = static_cast<uint32_t>(capacity);
        copy->storage_ = static_cast<uint8_t*>(storage);
    } else {
        copy->own_.Resize(need, 0);
        copy->storage_ = need ? copy->own_.Data() : nullptr;
    }
    if (storage_ && copy->storage_ && need) std::memcpy(copy->storage_, storage_, need);
    copy->startVelocity = startVelocity;
    copy->startAcceleration = startAcceleration;
    copy->startJerk = startJerk;
    copy->endVelocity = endVelocity;
    copy->endAcceleration = endAcceleration;
    copy->endJerk = endJerk;
    // Own copies of the support values, so the clone outlives the points.
    if (master_ && slave_) {
        copy->master_ = new CopiedPointSource(*master_, n_);
        copy->slave_ = new CopiedPointSource(*slave_, n_);
    }
    copy->prepared_ = prepared_ && storage_ != nullptr;
    return copy;
}

// ---- CubicSplineCurve -------------------------------------------------------------

int32_t CubicSplineCurve::CheckConditions() const {
    using cubic_splines_detail::IsSet;
    // Each end contributes one row to the system, so it can hold a velocity or an acceleration but
    // not both.
    if (IsSet(startVelocity) && IsSet(startAcceleration)) return kMfBadConditions;
    if (IsSet(endVelocity) && IsSet(endAcceleration)) return kMfBadConditions;
    if (IsSet(startJerk) || IsSet(endJerk)) return kMfBadConditions;
    if (n_ == 2 && !IsSet(startVelocity) && !IsSet(endVelocity)) return kMfBadConditions;
    return kMfOk;
}

// Solves a tridiagonal system for c, then derives b and d from it. The natural spline through (0,
// 0), (1, 1), (2, 0) has the middle row c_0 + 4 c_1 + c_2 = -6, so c = 0, -1.5, 0, and the first
// interval gets b = 1.5 and d = -0.5.
int32_t CubicSplineCurve::ComputeCoefficients() {
    using cubic_splines_detail::IsSet;
    double* b = Array(0);
    double* c = Array(1);
    double* d = Array(2);
    double* w = Array(3);
    const uint32_t n = n_;
    // Row i of the system in c: sub c_i-1 + diag c_i + sup c_i+1 = rhs. A
    // row with a fixed c is the identity row, which the forward sweep
    // carries into its neighbours' right-hand sides.
    auto row = [&](uint32_t i, double& sub, double& diag, double& sup, double& rhs) {
        sub = sup = 0;
        diag = 1;
        if (i == 0) {
            const double h = X(1) - X(0);
            if (IsSet(startVelocity)) {
                diag = 2;
                sup = 1;
                // Results from setting b_0 = (y_1 - y_0) / h - (2 c_0 + c_1) h / 3 equal to the
                // start velocity.
                rhs = 3 * (Y(1) - Y(0) - startVelocity * h) / (h * h);
            } else {
                rhs = IsSet(startAcceleration) ? startAcceleration / 2 : 0;
            }
        } else if (i == n - 1) {
            const double h = X(n - 1) - X(n - 2);
            if (IsSet(endVelocity)) {
                sub = 1;
                diag = 2;
                rhs = -3 * (Y(n - 1) - Y(n - 2) - h * endVelocity) / (h * h);
            } else {
                rhs = IsSet(endAcceleration) ? endAcceleration / 2 : 0;
            }
        } else {
            const double h0 = X(i) - X(i - 1), h1 = X(i + 1) - X(i);
            sub = h0;
            diag = 2 * (h0 + h1);
            sup = h1;
            rhs = 3 * ((Y(i + 1) - Y(i)) / h1 - (Y(i) - Y(i - 1)) / h0);
        }
    };
    double sub, diag, sup, rhs;
    for (uint32_t i = 0; i < n; ++i) {
        row(i, sub, diag, sup, rhs);
        // w keeps the reduced super-diagonal and c the reduced right-hand side, so the solution
        // appears in place.
        const double m = i == 0 ? diag : diag - sub * w[i - 1];
        w[i] = sup / m;
        c[i] = (i == 0 ? rhs : rhs - sub * c[i - 1]) / m;
    }
    // Back substitution from n - 2 down to 0; the last c is already final.
    for (uint32_t i = n - 1; i-- > 0;) c[i] -= w[i] * c[i + 1];
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const double h = X(i + 1) - X(i);
        b[i] = (Y(i + 1) - Y(i)) / h - (2 * c[i] + c[i + 1]) * h / 3;
        d[i] = (c[i + 1] - c[i]) / (3 * h);
    }
    b[n - 1] = d[n - 1] = 0;
    return kMfOk;
}

// Does not check that x lies in interval i; outside it, the same cubic is simply continued.
int32_t CubicSplineCurve::EvaluateInterval(double x, double* position, double* velocity, double* acceleration,
                                           double* jerk, uint32_t i) const {
    cubic_splines_detail::EvaluateCubicAt(Y(i), Array(0)[i], Array(1)[i], Array(2)[i], x - X(i), position, velocity,
                                          acceleration, jerk);
    return kMfOk;
}

TabulatedCurve* CubicSplineCurve::CreateEmpty() const { return new CubicSplineCurve(); }

int32_t CubicSplineCurve::GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) {
    if (!IsPrepared()) return kMfBadArgument;
    return cubic_splines_detail::SplineExtrema(*this, Array(0), Array(1), Array(2), minima, maxima, count);
}

int32_t CubicSplineCurve::FindMasterPositions(double slave, RtVector<double>& positions, double tolerance) {
    // Cleared before the check, so a refused call leaves no old positions behind.
    positions.Clear();
    if (!IsPrepared()) return kMfBadArgument;
    return cubic_splines_detail::SplineMasterPositions(*this, Array(0), Array(1), Array(2), slave, positions,
                                                       tolerance);
}

// ---- PeriodicCubicSplineCurve -----------------------------------------------------

int32_t PeriodicCubicSplineCurve::CheckConditions() const {
    // Even a condition of 0 is refused, because it counts as given.
    const double v[6] = {startVelocity, startAcceleration, startJerk, endVelocity, endAcceleration, endJerk};
    for (double x : v)
        if (!std::isnan(x)) return kMfBadConditions;
    return kMfOk;
}

// Solves for the slopes b on a closed cycle, then derives c and d per interval. Only differences
// of y enter, so the slave may end a cycle at another value than it started with.
int32_t PeriodicCubicSplineCurve::ComputeCoefficients() {
    double* b = Array(0);
    double* c = Array(1);
    double* d = Array(2);
    double* u = Array(3);
    double* v = Array(4);
    const uint32_t n = n_;
    auto h = [&](int64_t i) {  // cyclic: h_-1 = h_n-2
        const uint32_t k = i < 0 ? n - 2 : static_cast<uint32_t>(i);
        return X(k + 1) - X(k);
    };
    auto dy = [&](int64_t i) {  // y_i+1 - y_i, cyclic the same way
        const uint32_t k = i < 0 ? n - 2 : static_cast<uint32_t>(i);
        return Y(k + 1) - Y(k);
    };
    if (n == 2) {
        // A single interval is its own neighbour, which leaves a straight line.
        b[0] = b[1] = dy(0) / h(0);
    } else if (n == 3) {
        const double h0 = h(0), h1 = h(1);
        // Both neighbours of each point are the same other point, so the rows yield one common
        // slope: h0 = h1 = 1 with differences 1 and 3 gives 2.
        b[0] = b[1] = b[2] = (dy(1) * h0 * h0 + dy(0) * h1 * h1) / (h0 * h1 * (h0 + h1));
    } else {
        // m = n - 1 unknowns b_0 .. b_m-1 on a cycle. Rows 0 .. m-2 are a
        // tridiagonal system in b_0 .. b_m-2 with b_m-1 moved to the right
        // as a fill-in column: b = u + v b_m-1; the last row then gives b_m-1.
        const uint32_t m = n - 1;
        // Row i demands equal second derivatives on both sides of x_i, multiplied by hp * hi. This
        // is why each neighbour's slope carries the length of the opposite interval.
        auto coeffs = [&](uint32_t i, double& sub, double& diag, double& sup, double& rhs) {
            const double hp = h(static_cast<int64_t>(i) - 1), hi = h(i);
            sub = hi;
            diag = 2 * (hp + hi);
            sup = hp;
            rhs = 3 * (hp * hp * dy(i) + hi * hi * dy(static_cast<int64_t>(i) - 1)) / (hp * hi);
        };
        double sub, diag, sup, rhs;
        // Forward sweep over rows 0 .. m-2, two right-hand sides; c holds
        // the modified super-diagonal.
        for (uint32_t i = 0; i + 1 < m; ++i) {
            coeffs(i, sub, diag, sup, rhs);
            double fill = 0;                 // coefficient of b_m-1 in this row
            if (i == 0) fill += sub;         // b_-1 = b_m-1
            if (i == m - 2) fill += sup;     // b_i+1 = b_m-1
            const double sup_i = i == m - 2 ? 0 : sup;
            const double sub_i = i == 0 ? 0 : sub;
            const double piv = i == 0 ? diag : diag - sub_i * c[i - 1];
            c[i] = sup_i / piv;
            u[i] = (rhs - (i == 0 ? 0 : sub_i * u[i - 1])) / piv;
            v[i] = (-fill - (i == 0 ? 0 : sub_i * v[i - 1])) / piv;
        }
        for (uint32_t i = m - 1; i-- > 0;) {
            // Row m - 2 has no super-diagonal left, so its u and v are already final.
            if (i + 1 < m - 1) {
                u[i] -= c[i] * u[i + 1];
                v[i] -= c[i] * v[i + 1];
            }
        }
        // Last row: sub b_m-2 + diag b_m-1 + sup b_0 = rhs.
        coeffs(m - 1, sub, diag, sup, rhs);
        // Inserts b = u + v * last for both neighbours. With four points, all h = 1 and all
        // differences 1, u = 1.2 and v = -0.2 at both, so last = (6 - 1.2 - 1.2) / (4 - 0.2 - 0.2)
        // = 1.
        const double last = (rhs - sub * u[m - 2] - sup * u[0]) / (diag + sub * v[m - 2] + sup * v[0]);
        for (uint32_t i = 0; i + 1 < m; ++i) b[i] = u[i] + v[i] * last;
        b[m - 1] = last;
        b[m] = b[0];
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // c and d make the cubic reach y_i+1 with slope b_i+1 at t = h. For h = 1, s = 1 and both
        // slopes 0 they are 3 and -2.
        const double hi = h(i), s = dy(i) / hi;
        c[i] = (3 * s - 2 * b[i] - b[i + 1]) / hi;
        d[i] = (-2 * s + b[i] + b[i + 1]) / (hi * hi);
    }
    c[n - 1] = d[n - 1] = 0;
    // Removes any rounding residue, so that the line is exactly straight.
    if (n == 2) c[0] = d[0] = 0;
    return kMfOk;
}

int32_t PeriodicCubicSplineCurve::EvaluateInterval(double x, double* position, double* velocity,
                                                   double* acceleration, double* jerk, uint32_t i) const {
    cubic_splines_detail::EvaluateCubicAt(Y(i), Array(0)[i], Array(1)[i], Array(2)[i], x - X(i), position, velocity,
                                          acceleration, jerk);
    return kMfOk;
}

TabulatedCurve* PeriodicCubicSplineCurve::CreateEmpty() const { return new PeriodicCubicSplineCurve(); }

int32_t PeriodicCubicSplineCurve::GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) {
    if (!IsPrepared()) return kMfBadArgument;
    return cubic_splines_detail::SplineExtrema(*this, Array(0), Array(1), Array(2), minima, maxima, count);
}

int32_t PeriodicCubicSplineCurve::FindMasterPositions(double slave, RtVector<double>& positions,
                                                      double tolerance) {
    positions.Clear();
    if (!IsPrepared()) return kMfBadArgument;
    return cubic_splines_detail::SplineMasterPositions(*this, Array(0), Array(1), Array(2), slave, positions,
                                                       tolerance);
}
