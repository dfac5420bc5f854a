/*
 * Builds the grid and unit normals of the standard curve, finds the sample interval for a given
 * length and differentiates the normals. BuildRukCurveTable must run first, as the other two
 * functions read the table it fills. It leaves offsetArcLength at zero, so a search by mover-line
 * length needs that array and curveOffset filled beforehand.
 */
#include "kinematics/tracks/curve_offset_table.h"

#include "kinematics/tracks/curve_functions.h"

#include <cmath>
#include <cstdlib>

namespace {
namespace curve_offset_table_detail {

constexpr int32_t kLast = static_cast<int32_t>(kStandardCurveSamples) - 1;

double Weighted(const double* w, const double* s) {
    double sum = 0.0;
    for (int k = 0; k < 9; ++k) sum += w[k] * s[k];
    return sum;
}

// Reads t[i + 1], so callers must keep i at or below kLast - 1.
bool Brackets(const double* t, uint32_t i, double d) { return t[i] <= d && d < t[i + 1]; }

// Fallback for tables the jump search cannot settle on.
uint32_t BisectInterval(const double* t, double d) {
    uint32_t lo = 0;
    uint32_t hi = static_cast<uint32_t>(kLast);
    if (!(d >= t[0])) return 0;
    // Throughout the loop t[lo] <= d holds. The gap shrinks on each pass, so it ends even if the
    // table is not ascending.
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (t[mid] <= d) lo = mid;
        else hi = mid;
    }
    return lo > static_cast<uint32_t>(kLast - 1) ? static_cast<uint32_t>(kLast - 1) : lo;
}

}  // namespace curve_offset_table_detail
}  // namespace

double StoredCurveX(uint32_t j) { return kStandardCurveX[j]; }
double StoredCurveY(uint32_t j) { return -kStandardCurveY[j]; }

void GatherCurveStencil(double* out, const double* samples, int32_t i, int32_t h, bool clamp) {
    using curve_offset_table_detail::kLast;
    // Integer division puts the stencil off centre: h = 5 gives 22, so for i = 100 the samples are
    // 78 to 118 with the middle one at 98.
    const int32_t half = (9 * h) / 2;
    for (int32_t k = 0; k < 9; ++k) {
        const int32_t j = i - half + k * h;
        if (j >= 0 && j <= kLast) out[k] = samples[j];
        else if (clamp) out[k] = j < 0 ? samples[0] : samples[kLast];
        else if (j < 0) out[k] = 0.1 * j;
        else out[k] = samples[kLast] + (j - kLast) * (samples[kLast] - samples[kLast - 1]);
    }
}

RukCurveTable& BuildRukCurveTable(RukCurveTable& table) {
    using namespace curve_offset_table_detail;
    table.tangentCos[0] = 1.0;
    table.tangentNegSin[0] = 0.0;
    table.sampleParameter[0] = 0.0;
    table.offsetArcLength[0] = 0.0;
    table.mode = -1;
    table.curveOffset = 0.0;
    table.spare = 0.0;
    double xs[9];
    double ys[9];
    for (int32_t i = 1; i <= kLast; ++i) {
        // Repeated addition gathers rounding error, so an entry may differ slightly from 0.1 i;
        // the search therefore tests the table itself.
        table.sampleParameter[i] = table.sampleParameter[i - 1] + 0.1;
        table.offsetArcLength[i] = 0.0;
        GatherCurveStencil(xs, kStandardCurveX, i, 5, false);
        // Clamped gathering commutes with the negation of the stored y.
        GatherCurveStencil(ys, kStandardCurveY, i, 5, true);
        const double dx = 2.0 * Weighted(kCurveStencilFirst, xs);
        // The minus sign turns y into the orientation of StoredCurveY. The factor 2 is one over
        // the stencil step of 0.5 and cancels in the division by n.
        const double dy = -2.0 * Weighted(kCurveStencilFirst, ys);
        const double n = std::sqrt(dy * dy + dx * dx);
        table.tangentCos[i] = dx / n;
        table.tangentNegSin[i] = -dy / n;
    }
    return table;
}

uint32_t FindCurveSampleIndex(const RukCurveTable& table, const double& input, bool useParameter) {
    using namespace curve_offset_table_detail;
    const double* t = useParameter ? table.sampleParameter : table.offsetArcLength;
    const double step = useParameter ? 0.1 : 0.1 * (table.curveOffset / 133.0 + 1.0);
    double d = input > 0.0 ? input : 0.0;
    if (!(d < t[kLast])) return static_cast<uint32_t>(kLast - 1);
    // A curveOffset of -133 makes step 0, and lower ones make it negative, so no jump length can
    // be computed.
    if (!(step > 0.0) || !std::isfinite(step)) return BisectInterval(t, d);
    const double guess = std::floor(d / step);
    // Compared as a double before the cast, so a huge guess cannot overflow the integer.
    int64_t i = guess < static_cast<double>(kLast - 1) ? static_cast<int64_t>(guess) : kLast - 1;
    int64_t last = 0;
    for (uint32_t jumps = 0; jumps <= kStandardCurveSamples; ++jumps) {
        if (Brackets(t, static_cast<uint32_t>(i), d)) return static_cast<uint32_t>(i);
        const double q = std::floor((d - t[i]) / step);
        int64_t m = q > 5000.0 ? 5000 : q < -5000.0 ? -5000 : static_cast<int64_t>(q);
        // A jump as long as the last one is cut by one, so the search cannot swing between two
        // places for ever: after 3, a jump of -3 becomes -2.
        if (std::llabs(m) == std::llabs(last)) m = (m > 0 ? 1 : m < 0 ? -1 : 0) * (std::llabs(m) - 1);
        if (m != 0) {
            last = m;
            i += m;
        } else {
            // Once the jump is 0 the search moves a single sample towards d.
            last = d > t[i] ? 1 : -1;
            i += last;
        }
        if (i < 0) i = 0;
        if (i > kLast - 1) i = kLast - 1;
    }
    return BisectInterval(t, d);
}

void CurveTangentDerivatives(const RukCurveTable& table, uint32_t index, double& dNegSin, double& dCos,
                             double& d2NegSin, double& d2Cos) {
    using namespace curve_offset_table_detail;
    double s[9];
    double c[9];
    // Ten samples of 0.1 make a stencil step of 1.0, so the weighted sums need no scale factor.
    GatherCurveStencil(s, table.tangentNegSin, static_cast<int32_t>(index), 10, true);
    GatherCurveStencil(c, table.tangentCos, static_cast<int32_t>(index), 10, true);
    dNegSin = Weighted(kCurveStencilFirst, s);
    dCos = Weighted(kCurveStencilFirst, c);
    d2NegSin = Weighted(kCurveStencilSecond, s);
    d2Cos = Weighted(kCurveStencilSecond, c);
}
