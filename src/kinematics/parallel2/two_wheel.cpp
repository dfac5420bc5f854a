/*
 * Converts between two wheel angles and the x, y position of a planar translation, with
 * derivatives up to the requested order. Each wheel moves one coordinate, so both directions work
 * axis by axis on jets of position, velocity, acceleration and jerk. The inverse divides the pose
 * by the radii, takes the principal asin and acos, then mirrors them by the configuration words,
 * which SolutionConfiguration derives from given angles.
 */
#include "kinematics/parallel2/two_wheel.h"

#include "charts/classes/low_dof_charts.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/base/chart_conversion.h"
#include "kinematics/kernels/jet_orders.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace two_wheel_detail {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kThreeHalfPi = 4.71238898038469;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSingularBand = 1e-12;
// Below it a wheel's rate is lost: its derivatives stay 0.
constexpr double kRateBand = 1e-8;

// Written as a negated conjunction so that a NaN angle, which fails its comparisons, counts as
// singular and is refused.
bool IsSingular(double q1, double q2) {
    return !(std::fabs(std::fabs(q1) - kHalfPi) > kSingularBand &&
             std::fabs(std::fabs(q1) - kThreeHalfPi) > kSingularBand && std::fabs(q2) > kSingularBand &&
             std::fabs(std::fabs(q2) - kPi) > kSingularBand);
}

// asin of b with its derivatives up to order top - 1; the value clamped into
// [-1, 1] (b = x / R1 may round past it), the derivatives only while the
// wheel keeps a rate.
void AsinJet(const CoordinateJet& b, int top, CoordinateJet& q) {
    q = {std::asin(std::fmin(1.0, std::fmax(-1.0, b.pos))), 0.0, 0.0, 0.0};
    // With b = sin q, d is the square of cos q. Differentiating twice gives b'' = cos q * q'' - b
    // * q'^2, solved below for q''; the jerk follows the same way, so each order needs the lower
    // ones first.
    const double d = 1.0 - b.pos * b.pos;
    if (top < 2 || !(d > kRateBand)) return;
    const double inv = 1.0 / std::sqrt(d);
    q.vel = b.vel * inv;
    if (top < 3) return;
    q.acc = (b.acc + b.pos * q.vel * q.vel) * inv;
    if (top < 4) return;
    q.jerk = (b.jerk + b.vel * q.vel * q.vel + 3.0 * b.pos * q.vel * q.acc) * inv;
}

// The kernels take plain doubles, so pos, vel, acc and jerk must lie in sequence in CoordinateJet.
// top must be at least 1: a 0 would take the jerk branch, and Inverse returns before that.
void AcosJet(const CoordinateJet& c, int top, CoordinateJet& q) {
    q = {0.0, 0.0, 0.0, 0.0};
    const double* x = &c.pos;
    double* out = &q.pos;
    if (top == 1) AcosClamped(out, x);
    else if (top == 2) AcosJetPosVel(out, x);
    else if (top == 3) AcosJetPosVelAcc(out, x);
    else AcosJetPosToJerk(out, x);
}

void Negate(CoordinateJet& q) { q.vel = -q.vel, q.acc = -q.acc, q.jerk = -q.jerk; }

}  // namespace two_wheel_detail
}  // namespace

TwoWheelScratch& TwoWheelScratchOf(CalcContext& context) {
    // The scratch starts right behind the CalcContext object, so the context must sit in a block
    // of at least kContextSize bytes.
    return *reinterpret_cast<TwoWheelScratch*>(reinterpret_cast<char*>(&context) + sizeof(CalcContext));
}

const uint16_t* KyP2D_2C::DofCodes() {
    static const uint16_t codes[2] = {0x64, 0x64};
    return codes;
}

int32_t KyP2D_2C::Forward(const Model& m, CalcContext& context) {
    const CoordinateJet* q = context.dofJets;
    if (two_wheel_detail::IsSingular(q[0].pos, q[1].pos)) return kParallelSingularPosition;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    CoordinateJet s1, c1, s2, c2;
    SinCosOfCoordinateJet(s1, c1, q[0]);
    SinCosOfCoordinateJet(s2, c2, q[1]);
    CoordinateJet xy[2] = {};
    for (int k = 0; k < top; ++k) {
        // The radii are constant and scale each order alike: R1 = 2 and q1 = pi/6 give x = 1.
        JetOrder(xy[0], k) = m.wheelRadius[0] * JetOrder(s1, k);
        JetOrder(xy[1], k) = m.wheelRadius[1] * JetOrder(c2, k);
    }
    return ChartJetsToFrameState(kMcsXyLayout, top, xy, context.mechanismFrameState);
}

int32_t KyP2D_2C::Inverse(const Model& m, CalcContext& context) {
    namespace d = two_wheel_detail;
    const FrameState& s = context.mechanismFrameState;
    // The negated comparisons also refuse a NaN coordinate.
    if (!(m.wheelRadius[0] >= std::fabs(s.pose.t.x)) || !(m.wheelRadius[1] >= std::fabs(s.pose.t.y)) ||
        !IsXYTranslationFrame(s.pose) || !IsPlanarTranslationalMotion(s))
        return kParallelOutsideWorkspace;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    TwoWheelScratch& w = TwoWheelScratchOf(context);
    w.b = {0.0, 0.0, 0.0, 0.0};
    w.c = {0.0, 0.0, 0.0, 0.0};
    const double k1 = 1.0 / m.wheelRadius[0], k2 = 1.0 / m.wheelRadius[1];
    for (int k = 0; k < top; ++k) {
        JetOrder(w.b, k) = StackedAt(chart, 0, k) * k1;
        JetOrder(w.c, k) = StackedAt(chart, 1, k) * k2;
    }
    CoordinateJet q1, q2;
    d::AsinJet(w.b, top, q1);
    d::AcosJet(w.c, top, q2);
    const McsConfiguration* config = context.configRecord;
    if (config != nullptr && config->half[0] == 1) {
        // The other angle with the same sine: x / R1 = 0.5 gives pi/6, mirrored to 5 pi/6. It
        // already lies in [pi/2, 3 pi/2], so it needs no wrap.
        q1.pos = d::kPi - q1.pos;
        d::Negate(q1);
    } else if (q1.pos < 0.0 || q1.pos >= d::kTwoPi) {
        // For -pi/6 the floor of -1/12 is -1, so the result is 11 pi/6.
        q1.pos -= d::kTwoPi * std::floor(q1.pos / d::kTwoPi);
    }
    if (config != nullptr && config->half[1] == 1) {
        q2.pos = d::kTwoPi - q2.pos;
        d::Negate(q2);
    }
    CoordinateJet* out = context.dofJets;
    for (int k = 0; k < top; ++k) {
        JetOrder(out[0], k) = JetOrder(q1, k);
        JetOrder(out[1], k) = JetOrder(q2, k);
    }
    return 0;
}

int32_t KyP2D_2C::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    namespace d = two_wheel_detail;
    if (positions == nullptr || config == nullptr) return 0;
    const double q1 = positions[0], q2 = positions[1];
    config->half[0] = q1 > d::kHalfPi && q1 < d::kThreeHalfPi ? 1 : 2;
    config->half[1] = q2 > d::kPi || q2 < 0.0 ? 1 : 2;
    return 0;
}
