/*
 * Works on the twists of a joint chain: moves them to another frame, sums them with weights,
 * solves for the weights that give a target twist, and forms the velocity product term of the
 * acceleration. The solver and the product term use fixed local arrays and refuse more than
 * kTwistListMaxSolved twists; the other two take a list of any length. Weights, rates and
 * coefficients run parallel to the list, one for each twist.
 */
#include "math/frames/twist_list.h"

#include "math/linalg/dense_solvers.h"
#include "math/frames/frame_algebra.h"

namespace {

constexpr int kTwistComponents = 6;

void AddScaled(Twist& out, double k, const Twist& t) {
    out.v.x += k * t.v.x;
    out.v.y += k * t.v.y;
    out.v.z += k * t.v.z;
    out.w.x += k * t.w.x;
    out.w.y += k * t.w.y;
    out.w.z += k * t.w.z;
}

// The twist's components in storage order v_x, v_y, v_z, w_x, w_y, w_z.
void Components(const Twist& t, double (&c)[kTwistComponents]) {
    c[0] = t.v.x;
    c[1] = t.v.y;
    c[2] = t.v.z;
    c[3] = t.w.x;
    c[4] = t.w.y;
    c[5] = t.w.z;
}

}  // namespace

void ShiftTwistListFrame(TwistList& list, const FrameState& state) {
    const Frame3x4& f = state.pose;
    // The frame is written even for an empty list, so list.frame must point to a valid frame.
    PostMultiplyFrame(*list.frame, f);
    Frame3x4 inverse = f;
    InvertFrame(inverse);
    for (uint32_t i = 0; i < list.count; ++i) list.twists[i] = TransformTwist(inverse, list.twists[i]);
}

void WeightedSumOfTwists(const TwistList& list, const double* weights, Twist& out) {
    // Cleared before the list is read, so out must not be one of the list's own twists.
    out = Twist{};
    for (uint32_t i = 0; i < list.count; ++i) AddScaled(out, weights[i], list.twists[i]);
}

bool SolveTwistCoefficients(const TwistList& list, const Twist& target, double* coefficients) {
    if (list.count > kTwistListMaxSolved) return false;
    const int n = static_cast<int>(list.count);
    double a[kTwistComponents * kTwistListMaxSolved];
    for (int i = 0; i < n; ++i) {
        double c[kTwistComponents];
        Components(list.twists[i], c);
        // Stored by rows with n columns: for n = 3, component w_x (r = 3) of twist 1 lands at
        // index 3 * 3 + 1 = 10.
        for (int r = 0; r < kTwistComponents; ++r) a[r * n + i] = c[r];
    }
    double b[kTwistComponents];
    Components(target, b);
    return SolveSixRowSystem(a, b, coefficients, n);
}

bool JacobianDerivativeTimesRates(const TwistList& list, const double* rates, Twist& out) {
    if (list.count > kTwistListMaxSolved) return false;
    const uint32_t n = list.count;
    // Half brackets h_ij = [twist min(i,j), twist max(i,j)] / 2, formed once
    // per pair and used for both orders.
    Twist half[kTwistListMaxSolved][kTwistListMaxSolved];
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            half[i][j] = Twist{};
            AddScaled(half[i][j], 0.5, TwistCrossProduct(list.twists[i], list.twists[j]));
            // Same sign for both orders, although swapping the arguments would negate the bracket;
            // with opposite signs the two halves would cancel in the sum.
            half[j][i] = half[i][j];
        }
    }
    Twist sum{};
    for (uint32_t i = 0; i < n; ++i) {
        Twist g{};
        for (uint32_t j = 0; j < n; ++j) {
            // Each pair is met twice: rates 2 and 3 give 2 * 3 * 0.5 + 3 * 2 * 0.5 = 6 times the
            // bracket. The diagonal of half is not filled above, so it is skipped.
            if (j != i) AddScaled(g, rates[j], half[i][j]);
        }
        AddScaled(sum, rates[i], g);
    }
    out = sum;
    return true;
}
