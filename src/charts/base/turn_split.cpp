/*
 * Takes whole turns out of rotary coordinates and records them, with half flags, in the caller's
 * configuration. Every turn count comes from SplitAngleTurns, which reduces one angle in place;
 * rules that depend on the angle then judge the reduced value, not the input. Layout strings drive
 * the splits of position arrays, while the HalfFlag functions write the configuration alone. The
 * singularity correction stands apart and works only on jets.
 */
#include "charts/base/turn_split.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {
namespace turn_split_detail {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2;
// How close to +-pi a middle angle counts as singular.
constexpr double kSingularAtPi = 1e-12;
constexpr int32_t kLinearHalf = 2;

// The comparison is strict, so exactly pi/2 gives 1, and so does NaN.
int32_t HalfByMagnitude(double a) { return std::fabs(a) < kHalfPi ? 2 : 1; }
int32_t HalfIfPositive(double a) { return a > 0.0 ? 1 : 2; }
int32_t HalfIfNegative(double a) { return a < 0.0 ? 1 : 2; }

void Linear(int k, const double* in, double* out, McsConfiguration* config) {
    out[k] = in[k];
    config->turns[k] = 0;
    config->half[k] = kLinearHalf;
}

void Split(int k, const double* in, double* out, McsConfiguration* config) {
    double a = in[k];
    config->turns[k] = SplitAngleTurns(&a);
    out[k] = a;
    config->half[k] = HalfByMagnitude(a);
}

// Layout: 'L' linear, 'A' split, one letter per coordinate.
HRESULT SplitLayout(const char* layout, const double* in, double* out, McsConfiguration* config) {
    if (!in || !out || !config) return S_NOTHING_DONE;
    // The string's length sets how many coordinates are touched. Each input is read before its
    // output is written, so `in` and `out` may be the same array.
    for (int k = 0; layout[k]; ++k) {
        if (layout[k] == 'L')
            Linear(k, in, out, config);
        else
            Split(k, in, out, config);
    }
    return S_OK_;
}

// The results go to turns[1] and half[0] whatever `index` is. An input of 3 pi/2 counts one turn
// and reduces to -pi/2, so the positive rule gives 2 and the negative rule 1.
HRESULT HalfFlag(const double* in, int index, int32_t (*rule)(double), McsConfiguration* config) {
    if (!in || !config) return S_NOTHING_DONE;
    double a = in[index];
    config->turns[1] = SplitAngleTurns(&a);
    config->half[0] = rule(a);
    return S_OK_;
}

}  // namespace turn_split_detail
}  // namespace

// For 7.0 the quotient is about 1.61, so one turn is returned and about 0.717 is left.
int32_t SplitAngleTurns(double* angle) {
    using turn_split_detail::kPi;
    using turn_split_detail::kTwoPi;
    const double a = *angle;
    const double n = std::floor((a - (-kPi)) / kTwoPi);
    int32_t turns;
    // Casting NaN or a value beyond int32_t is undefined, so these cases are settled before the
    // cast.
    if (!(n == n))
        turns = 0;
    else if (n >= 2147483647.0)
        turns = std::numeric_limits<int32_t>::max();
    else if (n <= -2147483648.0)
        turns = std::numeric_limits<int32_t>::min();
    else
        turns = static_cast<int32_t>(n);
    // Uses the unsaturated floor, so a clamped count does not limit the reduction. An infinite
    // angle becomes NaN here.
    if (a < -kPi || a >= kPi) *angle = a - std::floor((a + kPi) / kTwoPi) * kTwoPi;
    return turns;
}

// Unlike Split, the half flag ignores the angle: 3.0 gives 2 here but 1 there.
void WrapAngleCoordinate(uint32_t k, const double* in, double* out, McsConfiguration* config) {
    if (!in || !out || !config || k >= 8) return;
    double a = in[k];
    config->turns[k] = SplitAngleTurns(&a);
    out[k] = a;
    config->half[k] = 2;
}

HRESULT SplitTurnsXYZAngle(const double* in, double* out, McsConfiguration* config) {
    return turn_split_detail::SplitLayout("LLLA", in, out, config);
}
HRESULT SplitTurnsLinearLinearAngleAngle(const double* in, double* out, McsConfiguration* config) {
    return turn_split_detail::SplitLayout("LLAA", in, out, config);
}
HRESULT SplitTurnsLinearAngleAngle(const double* in, double* out, McsConfiguration* config) {
    return turn_split_detail::SplitLayout("LAA", in, out, config);
}
HRESULT SplitTurnsLinearAngleLinear(const double* in, double* out, McsConfiguration* config) {
    return turn_split_detail::SplitLayout("LAL", in, out, config);
}
HRESULT SplitTurnsLinearAngle(const double* in, double* out, McsConfiguration* config) {
    return turn_split_detail::SplitLayout("LA", in, out, config);
}

HRESULT HalfFlagFromAngleMagnitude(const double* in, McsConfiguration* config) {
    return turn_split_detail::HalfFlag(in, 3, turn_split_detail::HalfByMagnitude, config);
}
HRESULT HalfFlagFromPositiveAngle(const double* in, McsConfiguration* config) {
    return turn_split_detail::HalfFlag(in, 4, turn_split_detail::HalfIfPositive, config);
}
HRESULT HalfFlagFromNegativeAngle(const double* in, McsConfiguration* config) {
    return turn_split_detail::HalfFlag(in, 4, turn_split_detail::HalfIfNegative, config);
}

// Not repeatable: a second call would subtract coordinate 3 again.
void ResolveAngleSingularityAtPi(StackedJets6& jets) {
    double* v = jets.v;
    if (!(std::fabs(std::fabs(v[4]) - turn_split_detail::kPi) < turn_split_detail::kSingularAtPi)) return;
    v[5] = v[5] - v[3] + std::atan2(v[1], v[0]);
    v[11] = v[11] - v[9];
    v[17] = v[17] - v[15];
}

void WrapAnglesWithTurnCounts(const void*, const void*, const double* pose, double* wrapped,
                              McsConfiguration* config) {
    if (!pose || !wrapped || !config) return;
    for (int i = 0; i < 3; ++i) wrapped[i] = pose[i];
    // Configuration places 0 to 2 stay as the caller left them, unlike the linear entries of
    // SplitLayout.
    for (int i = 3; i < 6; ++i) turn_split_detail::Split(i, pose, wrapped, config);
}
