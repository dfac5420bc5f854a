/*
 * Evaluates motion laws built from sine waves on a unit segment, with u and the position both
 * running from 0 to 1. The raw setters admit only the boundary values a law can meet,
 * CheckConstraints tests their signs and in two laws also picks a mode, and Compute scales them by
 * dx and dy into the parameters that Pieces reads. That order matters, because evaluation and the
 * candidate lists use those parameters. The candidate methods name the points u where position,
 * velocity, acceleration or jerk can be extreme. The two plain sinusoids have no parameters and
 * use closed forms directly.
 */
#include "axis/cam/laws/sinusoidal_laws.h"

#include <numbers>

namespace {
namespace sinusoidal_laws_detail {

constexpr double kPi = std::numbers::pi;
constexpr double kTiny = 1e-12;

bool IsZeroIfPassed(const double* v) { return !v || *v == 0; }

// Which boundary values a law takes: needs[i] (velocity, acceleration,
// jerk) = true when the value must be passed; otherwise it must be absent
// or exactly 0. Passed values that are needed are stored.
int32_t TakeConditions(const bool needs[3], const double* v, const double* a, const double* j, double& velocity,
                       double& acceleration) {
    const double* values[3] = {v, a, j};
    // All three values are tested before any is stored, so a refused call leaves the earlier
    // conditions in place. The tables below never ask for a jerk, hence a nonzero jerk is refused.
    for (int i = 0; i < 3; ++i) {
        if (needs[i] ? !values[i] : !IsZeroIfPassed(values[i])) return kMfBadConditions;
    }
    if (needs[0]) velocity = *v;
    if (needs[1]) acceleration = *a;
    return kMfOk;
}

constexpr bool kRestNeeds[3] = {false, false, false};
constexpr bool kVelocityNeeds[3] = {true, false, false};
constexpr bool kAccelerationNeeds[3] = {false, true, false};
constexpr bool kBothNeeds[3] = {true, true, false};

// A NaN fails both comparisons, so a Compute method can take the square root of a negative number
// first and have the result refused here.
bool Inside(double x) { return x > kTiny && x < 1 - kTiny; }
bool IsZero(double x) { return std::fabs(x) <= kTiny; }

void Push(RtVector<double>& list, std::initializer_list<double> values) {
    for (double v : values) list.PushBack(v);
}

// The root of f' = 0 on a piece [lo, hi] when f' changes sign there: from
// acos(h) first, from 2 pi - acos(h) when the first falls outside.
template <class Map>
void AddPieceRoot(RtVector<double>& list, double h, double lo, double hi, Map map) {
    // Both c and 2 pi - c have the cosine h, and a piece covers only part of a wave, so the second
    // is tried when the first lies outside. Clamping h keeps a rounding error just beyond 1 from
    // making acos return NaN.
    const double c = std::acos(h < -1 ? -1 : (h > 1 ? 1 : h));
    double u = map(c);
    if (u < lo - kTiny || u > hi + kTiny) u = map(2 * kPi - c);
    if (std::isfinite(u)) list.PushBack(u);
}

// Values above -kTiny count as not negative: a piece going from 0 to -1 changes sign, one going
// from 0 to 1 does not.
bool SignChanges(double a, double b) { return (a < -kTiny) != (b < -kTiny); }

}  // namespace sinusoidal_laws_detail
}  // namespace


// Supplies the value methods for the laws built from pieces: each asks Pieces for one output and
// passes null for the rest. Pieces works out all four values on each call, so a single getter
// costs as much as the full set.
#define SIN_LAW_VALUE_ACCESSORS(Class)                                                       \
    double Class::Law(double u) const {                                                     \
        double f;                                                                           \
        Pieces(u, &f, nullptr, nullptr, nullptr);                                           \
        return f;                                                                           \
    }                                                                                       \
    double Class::LawVelocity(double u) const {                                             \
        double f;                                                                           \
        Pieces(u, nullptr, &f, nullptr, nullptr);                                           \
        return f;                                                                           \
    }                                                                                       \
    double Class::LawAcceleration(double u) const {                                         \
        double f;                                                                           \
        Pieces(u, nullptr, nullptr, &f, nullptr);                                           \
        return f;                                                                           \
    }                                                                                       \
    double Class::LawJerk(double u) const {                                                 \
        double f;                                                                           \
        Pieces(u, nullptr, nullptr, nullptr, &f);                                           \
        return f;                                                                           \
    }                                                                                       \
    MotionFunction* Class::Clone(void*, size_t) const { return new Class(*this); }

// ---- Sinusoid ---------------------------------------------------------------------

int32_t SinusoidFunction::SetRawStartConditions(const double* v, const double* a, const double* j) {
    double unused0, unused1;
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kRestNeeds, v, a, j, unused0, unused1);
}
int32_t SinusoidFunction::SetRawEndConditions(const double* v, const double* a, const double* j) {
    return SetRawStartConditions(v, a, j);
}
// Half a cosine wave from 0 to 1, passing 0.5 at u = 0.5. Its velocity is a half sine that does
// not go negative on [0, 1], so the ends suffice as position candidates. The acceleration starts
// at pi^2 / 2, about 4.93, instead of 0.
double SinusoidFunction::Law(double u) const { return (1 - std::cos(sinusoidal_laws_detail::kPi * u)) / 2; }
double SinusoidFunction::LawVelocity(double u) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    return pi / 2 * std::sin(pi * u);
}
double SinusoidFunction::LawAcceleration(double u) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    return pi * pi / 2 * std::cos(pi * u);
}
double SinusoidFunction::LawJerk(double u) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    return -(pi * pi * pi / 2) * std::sin(pi * u);
}
void SinusoidFunction::PositionCandidates(RtVector<double>& u) const { sinusoidal_laws_detail::Push(u, {0, 1}); }
void SinusoidFunction::VelocityCandidates(RtVector<double>& u) const { sinusoidal_laws_detail::Push(u, {0, 0.5, 1}); }
void SinusoidFunction::AccelerationCandidates(RtVector<double>& u) const { sinusoidal_laws_detail::Push(u, {0, 1}); }
void SinusoidFunction::JerkCandidates(RtVector<double>& u) const {
    // The lowest jerk, -pi^3 / 2 or about -15.5, lies at the middle; the extra point just past 0.5
    // samples the second half beside the first.
    sinusoidal_laws_detail::Push(u, {0, 0.5, 0.500000000001, 1});
}
MotionFunction* SinusoidFunction::Clone(void*, size_t) const { return new SinusoidFunction(*this); }

// ---- BestSinusoid -----------------------------------------------------------------

int32_t BestSinusoidFunction::SetRawStartConditions(const double* v, const double* a, const double* j) {
    double unused0, unused1;
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kRestNeeds, v, a, j, unused0, unused1);
}
int32_t BestSinusoidFunction::SetRawEndConditions(const double* v, const double* a, const double* j) {
    return SetRawStartConditions(v, a, j);
}
double BestSinusoidFunction::Law(double u) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    // A straight line less one full sine wave, so velocity and acceleration are both 0 at the
    // ends. The velocity peaks at 1 - cos(pi) = 2 in the middle.
    return u - std::sin(2 * pi * u) / (2 * pi);
}
double BestSinusoidFunction::LawVelocity(double u) const {
    return 1 - std::cos(2 * sinusoidal_laws_detail::kPi * u);
}
double BestSinusoidFunction::LawAcceleration(double u) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    return 2 * pi * std::sin(2 * pi * u);
}
double BestSinusoidFunction::LawJerk(double u) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    return 4 * pi * pi * std::cos(2 * pi * u);
}
void BestSinusoidFunction::PositionCandidates(RtVector<double>& u) const { sinusoidal_laws_detail::Push(u, {0, 1}); }
void BestSinusoidFunction::VelocityCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {0, 0.5, 1});
}
void BestSinusoidFunction::AccelerationCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {0.25, 0.75});
}
void BestSinusoidFunction::JerkCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {0, 0.5, 0.500000000001, 1});
}
MotionFunction* BestSinusoidFunction::Clone(void*, size_t) const { return new BestSinusoidFunction(*this); }

// ---- ModSinusoid ------------------------------------------------------------------

int32_t ModSinusoidFunction::SetRawStartConditions(const double* v, const double* a, const double* j) {
    double unused;
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kVelocityNeeds, v, a, j, startVelocity,
                                                  unused);
}
int32_t ModSinusoidFunction::SetRawEndConditions(const double* v, const double* a, const double* j) {
    double unused;
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kVelocityNeeds, v, a, j, endVelocity,
                                                  unused);
}

int32_t ModSinusoidFunction::CheckConstraints() {
    return std::isfinite(startVelocity) && std::isfinite(endVelocity) ? kMfOk : kMfBadConditions;
}

// Finds the three numbers that Pieces needs: e, where the acceleration changes sign, and the sine
// amplitudes A before it and -B after it. With both velocities 0, e = 0.5, B is about -5.53 and A
// about 5.53, so the velocity at e is 4 A e / (2 pi), about 1.76.
int32_t ModSinusoidFunction::Compute() {
    using namespace sinusoidal_laws_detail;
    v0n = startVelocity * dx / dy;
    v1n = endVelocity * dx / dy;
    if (std::fabs(v0n - v1n) <= kTiny) {
        e = 0.5;
    } else {
        const double qq = ((1 - v1n) * 4 * kPi / (v1n - v0n) - kPi + 4) / 10.849555921538759;
        const double r = std::sqrt(qq * qq + qq + 0.5791191227196755);
        // e solves a quadratic whose two roots are -qq + r and -qq - r. The second is tried when
        // the first is not strictly between 0 and 1, and a law with neither is refused.
        e = r - qq;
        if (!Inside(e)) e = -qq - r;
        if (!Inside(e)) return kMfBadConditions;
    }
    B = (1 - v1n - (v0n - v1n) * 0.4316901138162093 * e) * (-2 * kPi * kPi) / ((1 - e) * (kPi + 4));
    A = (v1n - v0n) * kPi / (2 * e) - (1 - e) * B / e;
    if (std::fabs((v1n - (1 - e) * 2 * B / kPi) - (A * 2 * e / kPi + v0n)) > kTiny) return kMfBadConditions;
    return kMfOk;
}

// Four pieces whose accelerations meet at the joints: a quarter sine to A at e / 4, a slower
// quarter back to 0 at e, a slow quarter to B at e / 4 + 0.75 and a quick quarter back to 0 at 1.
// Each uses its own phase z; at e / 4 both sides give pi / 2.
void ModSinusoidFunction::Pieces(double u, double* f, double* f1, double* f2, double* f3) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    double F, F1, F2, F3;
    if (u <= e / 4) {
        const double z = 2 * pi * u / e;
        F = A * e * (u - e * std::sin(z) / (2 * pi)) / (2 * pi) + v0n * u;
        F1 = v0n + A * e * (1 - std::cos(z)) / (2 * pi);
        F2 = A * std::sin(z);
        F3 = 2 * pi * A * std::cos(z) / e;
    } else if (u <= e) {
        const double z = 2 * pi * (e / 2 + u) / (3 * e);
        F = (u - 9 * e * std::sin(z) / (2 * pi) + 4 * e / pi) * A * e / (2 * pi) + v0n * u;
        F1 = v0n + A * e * (1 - 3 * std::cos(z)) / (2 * pi);
        F2 = A * std::sin(z);
        F3 = 2 * pi * A * std::cos(z) / (3 * e);
    } else if (u <= e / 4 + 0.75) {
        const double z = 2 * pi * ((3 - 5 * e) / 2 + u) / (3 - 3 * e);
        F = (v0n - v1n) * 0.4316901138162093 * e + v1n * u -
            (u - 9 * (1 - e) * std::sin(z) / (2 * pi) + 4 * e / pi) * (1 - e) * B / (2 * pi);
        F1 = v1n - (1 - 3 * std::cos(z)) * (1 - e) * B / (2 * pi);
        F2 = -B * std::sin(z);
        F3 = -2 * pi * B * std::cos(z) / (3 - 3 * e);
    } else {
        const double z = 2 * pi * (u - e) / (1 - e);
        F = 1 - (u - (1 - e) * std::sin(z) / (2 * pi) - 1) * (1 - e) * B / (2 * pi) + (u - 1) * v1n;
        F1 = v1n - (1 - e) * B * (1 - std::cos(z)) / (2 * pi);
        F2 = -B * std::sin(z);
        F3 = -2 * pi * B * std::cos(z) / (1 - e);
    }
    if (f) *f = F;
    if (f1) *f1 = F1;
    if (f2) *f2 = F2;
    if (f3) *f3 = F3;
}
SIN_LAW_VALUE_ACCESSORS(ModSinusoidFunction)

void ModSinusoidFunction::PositionCandidates(RtVector<double>& list) const {
    using namespace sinusoidal_laws_detail;
    Push(list, {0, 1});
    // The same joints as in Pieces, since 1 - (1 - e) / 4 equals e / 4 + 0.75; the two places have
    // to change together.
    const double bounds[5] = {0, e / 4, e, 1 - (1 - e) / 4, 1};
    for (int piece = 0; piece < 4; ++piece) {
        const double lo = bounds[piece], hi = bounds[piece + 1];
        if (!SignChanges(LawVelocity(lo), LawVelocity(hi))) continue;
        double h;
        switch (piece) {
            // h is the cosine of z at which the piece's F1 is 0, obtained by solving the matching
            // line of Pieces. The two middle pieces have 1 - 3 cos(z) in place of 1 - cos(z),
            // hence the division by 3.
            case 0: h = 2 * kPi * v0n / (A * e) + 1; break;
            case 1: h = (2 * kPi * v0n / (A * e) + 1) / 3; break;
            case 2: h = (1 - 2 * kPi * v1n / ((1 - e) * B)) / 3; break;
            default: h = 1 - 2 * kPi * v1n / ((1 - e) * B); break;
        }
        if (!(h >= -1 - kTiny && h <= 1 + kTiny)) {
            if (piece == 3) break;
            continue;
        }
        const double ee = e;
        switch (piece) {
            case 0: AddPieceRoot(list, h, lo, hi, [ee](double c) { return c * ee / (2 * kPi); }); break;
            case 1:
                AddPieceRoot(list, h, lo, hi, [ee](double c) { return (c - kPi / 3) * 3 * ee / (2 * kPi); });
                break;
            case 2:
                AddPieceRoot(list, h, lo, hi,
                             [ee](double c) { return (1 - ee) * 3 * c / (2 * kPi) - (3 - 5 * ee) / 2; });
                break;
            default:
                AddPieceRoot(list, h, lo, hi, [ee](double c) { return (1 - ee) * c / (2 * kPi) + ee; });
                break;
        }
    }
}
void ModSinusoidFunction::VelocityCandidates(RtVector<double>& u) const { sinusoidal_laws_detail::Push(u, {0, 1, e}); }
void ModSinusoidFunction::AccelerationCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {e / 4 + 0.75, e / 4});
}
void ModSinusoidFunction::JerkCandidates(RtVector<double>& u) const {
    // The jerk formula changes at e, so a point just beyond it samples the right-hand side as
    // well.
    sinusoidal_laws_detail::Push(u, {0, 1, e, e + 1e-12});
}

// ---- SinusoidCombi ----------------------------------------------------------------

int32_t SinusoidCombiFunction::SetRawStartConditions(const double* v, const double* a, const double* j) {
    double unused;
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kAccelerationNeeds, v, a, j, unused,
                                                  startAcceleration);
}
int32_t SinusoidCombiFunction::SetRawEndConditions(const double* v, const double* a, const double* j) {
    double unused;
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kAccelerationNeeds, v, a, j, unused,
                                                  endAcceleration);
}

int32_t SinusoidCombiFunction::CheckConstraints() {
    const double a0 = startAcceleration, a1 = endAcceleration;
    // Both ends need an acceleration that is not 0, and a0 is a divisor in Compute. The start must
    // push in the direction of dy and the end must oppose it: with dy > 0, 8 and -8 pass while -8
    // and 8 are refused.
    if (!std::isfinite(a0) || !std::isfinite(a1) || std::fabs(a0) <= 1e-12 || std::fabs(a1) <= 1e-12)
        return kMfOutsideRange;
    if ((a0 > 0) == (a1 > 0)) return kMfBadConditions;
    if ((a0 > 0) != (dy > 0)) return kMfBadConditions;
    return kMfOk;
}

int32_t SinusoidCombiFunction::Compute() {
    using namespace sinusoidal_laws_detail;
    a0n = startAcceleration * dx * dx / dy;
    a1n = endAcceleration * dx * dx / dy;
    // p splits the accelerated time between the ends, and q is the share of the segment that is
    // accelerated at all. Normalised values 8 and -8 give r = 1, p = 0.5, w about 0.43 and q about
    // 0.47, so each wave takes about 0.24 and the plateau about 0.53.
    const double r = std::fabs(a1n / a0n);
    p = r / (r + 1);
    if (!Inside(p)) return kMfBadConditions;
    double w = 1 - (2 * kPi - 4) / (a0n * p);
    if (!(w >= -kTiny)) return kMfBadConditions;
    if (w < 0) w = 0;
    q = (1 - std::sqrt(w)) * kPi / (2 * kPi - 4);
    if (!(q > kTiny) || !Inside(q * p) || !(1 - q >= -kTiny && 1 - q < 0.999999999999) || !Inside((1 - p) * q))
        return kMfBadConditions;
    return kMfOk;
}

// A quarter wave takes the velocity from 0 to C, it stays at C until m, and a second quarter wave
// takes it back to 0. The last acceleration is -a0n p / (1 - p), which equals the requested end
// value because p / (1 - p) is r.
void SinusoidCombiFunction::Pieces(double u, double* f, double* f1, double* f2, double* f3) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    const double C = a0n * 2 * q * p / pi;
    const double m = 1 - (1 - p) * q;
    double F, F1, F2, F3;
    if (u <= q * p) {
        const double z = pi * u / (2 * q * p);
        F = (2 * q * p / pi) * C * (1 - std::cos(z));
        F1 = C * std::sin(z);
        F2 = a0n * std::cos(z);
        F3 = -pi * a0n * std::sin(z) / (2 * q * p);
    } else if (u <= m) {
        F = (u - q * p * 0.3633802276324186) * C;
        F1 = C;
        F2 = 0;
        F3 = 0;
    } else {
        const double z = pi * ((1 - p) * q + u - 1) / ((1 - p) * 2 * q);
        F = (2 * q * p / pi + (1 - p) * 2 * q * std::sin(z) / pi + 1 - q) * C;
        F1 = C * std::cos(z);
        F2 = -a0n * p * std::sin(z) / (1 - p);
        F3 = -pi * a0n * p * std::cos(z) / (2 * q * (1 - p) * (1 - p));
    }
    if (f) *f = F;
    if (f1) *f1 = F1;
    if (f2) *f2 = F2;
    if (f3) *f3 = F3;
}
SIN_LAW_VALUE_ACCESSORS(SinusoidCombiFunction)

void SinusoidCombiFunction::PositionCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {0, 1, 1 - (1 - p) * q});
}
// The velocity peaks on the plateau and the jerk at the ends of the two
// quarter waves, so those points are candidates too.
void SinusoidCombiFunction::VelocityCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {0, 1, q * p});
}
void SinusoidCombiFunction::AccelerationCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {0, 1, q * p, 1 - (1 - p) * q + 1e-12});
}
void SinusoidCombiFunction::JerkCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {0, 1, q * p, 1 - (1 - p) * q + 1e-12});
}

// ---- AccTrapezoid -----------------------------------------------------------------

int32_t AccTrapezoidFunction::SetRawStartConditions(const double* v, const double* a, const double* j) {
    double unused;
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kAccelerationNeeds, v, a, j, unused,
                                                  startAcceleration);
}
int32_t AccTrapezoidFunction::SetRawEndConditions(const double* v, const double* a, const double* j) {
    double unused;
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kAccelerationNeeds, v, a, j, unused,
                                                  endAcceleration);
}

// Also selects the mode that Compute and Pieces branch on, so it has to run first: 0 for zero
// acceleration at both ends, 2 for a value at the end only, 6 for one at the start only, and 9 for
// both, which is refused.
int32_t AccTrapezoidFunction::CheckConstraints() {
    const double a0 = startAcceleration, a1 = endAcceleration;
    const bool z0 = std::fabs(a0) <= 1e-12, z1 = std::fabs(a1) <= 1e-12;
    if (z0 && z1) {
        mode = 0;
        return kMfOk;
    }
    if (z0 && std::fabs(a1) > 1e-12) {
        mode = 2;
        return (dy > 0 ? a1 < 0 : a1 > 0) ? kMfOk : kMfBadConditions;
    }
    if (std::fabs(a0) > 1e-12 && std::fabs(a1) > 1e-12) {
        mode = 9;
        return kMfBadConditions;
    }
    if (std::fabs(a0) > 1e-12) {
        mode = 6;
        return (dy > 0 ? a0 > 0 : a0 < 0) ? kMfOk : kMfBadConditions;
    }
    // Only NaN input gets this far, and mode keeps its earlier value.
    return kMfBadConditions;
}

int32_t AccTrapezoidFunction::Compute() {
    using namespace sinusoidal_laws_detail;
    if (mode == 0) {
        an = 0;
        t = 0.5;
        k = 0;
        return kMfOk;
    }
    if (mode != 2 && mode != 6) return kMfTooFewPoints;
    const double a0n = startAcceleration * dx * dx / dy, a1n = endAcceleration * dx * dx / dy;
    an = std::fabs(a0n) <= kTiny ? a1n : a0n;
    t = 6.753733800777153 -
        std::sqrt(45.6129202517598 - ((15 - 32 / std::fabs(an)) * kPi * kPi + 8) / 12.476071974549729);
    if (!Inside(t)) return kMfBadConditions;
    // t is the share of the segment spent on the acceleration that opposes an, and k is the
    // plateau height there. The factor is negative, so k and an have opposite signs.
    k = (1 - t) * (-11.42477796076938) * an / (2 * t * (kPi + 2));
    return kMfOk;
}

// Runs from rest at u = 0 to rest at u = 1: the acceleration goes to k by t / 4, holds, returns to
// 0 at t, swings to an by 3t / 4 + 0.25 and holds again. At u = 1 the position is -an / |an|, thus
// 1 for a negative an and -1 for a positive one.
void AccTrapezoidFunction::OneSided(double u, double* g, double* g1, double* g2, double* g3) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    if (u <= t / 4) {
        const double z = 2 * pi * u / t;
        *g = (u - t * std::sin(z) / (2 * pi)) * k * t / (2 * pi);
        *g1 = k * t * (1 - std::cos(z)) / (2 * pi);
        *g2 = k * std::sin(z);
        *g3 = 2 * pi * k * std::cos(z) / t;
    } else if (u <= 3 * t / 4) {
        *g = (u * t / (2 * pi) + (u - t / 4) * (u - t / 4) / 2 - t * t / (4 * pi * pi)) * k;
        *g1 = (u - t / 4 + t / (2 * pi)) * k;
        *g2 = k;
        *g3 = 0;
    } else if (u <= t) {
        const double z = 2 * pi * (u - 3 * t / 4) / t;
        *g = ((pi + 1) * u - pi * t / 2 - std::cos(z) * t / (2 * pi)) * k * t / (2 * pi);
        *g1 = k * t * (std::sin(z) + pi + 1) / (2 * pi);
        *g2 = k * std::cos(z);
        *g3 = -2 * pi * k * std::sin(z) / t;
    } else if (u <= 3 * t / 4 + 0.25) {
        const double z = 2 * pi * (u - t) / (1 - t);
        *g = (t * 7.424777960769379 / 4 - u * 3 * pi / 2 - (1 - t) * std::sin(z) / (2 * pi)) * (1 - t) * an /
             (2 * pi);
        *g1 = -(1 - t) * an * (std::cos(z) + 3 * pi / 2) / (2 * pi);
        *g2 = an * std::sin(z);
        *g3 = 2 * pi * an * std::cos(z) / (1 - t);
    } else {
        *g = ((u - 1) * (u - 1) / 2 - 1 / std::fabs(an)) * an;
        *g1 = (u - 1) * an;
        *g2 = an;
        *g3 = 0;
    }
}

void AccTrapezoidFunction::Pieces(double u, double* f, double* f1, double* f2, double* f3) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    double F, F1, F2, F3;
    if (mode == 0) {
        // b is the distance to the nearer end, so one set of formulas serves both halves. Past the
        // middle the position is 1 minus the mirrored one and the acceleration changes sign, while
        // velocity and jerk are even about 0.5. At b = 0.5 the velocity is 2.
        const double b = u < 1 - u ? u : 1 - u;
        double d, v, a, j;
        if (b <= 0.125) {
            d = 2 * (b - std::sin(4 * pi * b) / (4 * pi));
            v = (1 - std::cos(4 * pi * b)) * 2 / (pi + 2);
            a = 8 * pi * std::sin(4 * pi * b) / (pi + 2);
            j = 32 * pi * pi * std::cos(4 * pi * b) / (pi + 2);
        } else if (b <= 0.375) {
            d = 4 * pi * b * b - (pi - 2) * b + 0.03719459775746673;
            v = (8 * pi * b + 2 - pi) / (pi + 2);
            a = 8 * pi / (pi + 2);
            j = 0;
        } else {
            const double z = 4 * pi * (b - 0.25);
            d = 2 * ((pi + 1) * b - std::sin(z) / (4 * pi) - pi / 4);
            v = (pi + 1 - std::cos(z)) * 2 / (pi + 2);
            a = 8 * pi * std::sin(z) / (pi + 2);
            j = 32 * pi * pi * std::cos(z) / (pi + 2);
        }
        const bool firstHalf = u <= 0.5;
        F = firstHalf ? d / (pi + 2) : 1 - d / (pi + 2);
        F1 = v;
        F2 = firstHalf ? a : -a;
        F3 = j;
    } else if (mode == 2) {
        OneSided(u, &F, &F1, &F2, &F3);
    } else if (mode == 6) {
        // In this mode an is positive, so OneSided runs from 0 to -1; read backwards and raised by
        // 1 it runs from 0 to 1. Reversing u flips the sign of the odd derivatives and leaves the
        // acceleration alone.
        OneSided(1 - u, &F, &F1, &F2, &F3);
        F += 1;
        F1 = -F1;
        F3 = -F3;
    } else {
        F = F1 = F2 = F3 = __builtin_nan("");
    }
    if (f) *f = F;
    if (f1) *f1 = F1;
    if (f2) *f2 = F2;
    if (f3) *f3 = F3;
}
SIN_LAW_VALUE_ACCESSORS(AccTrapezoidFunction)

void AccTrapezoidFunction::PositionCandidates(RtVector<double>& u) const { sinusoidal_laws_detail::Push(u, {0, 1}); }
void AccTrapezoidFunction::VelocityCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {0, 1, t, 1 - t});
}
void AccTrapezoidFunction::AccelerationCandidates(RtVector<double>& u) const {
    // The joints of mode 2 and their mirror images for mode 6 stand side by side, for example 3t /
    // 4 + 0.25 and 0.75 - 3t / 4, which add up to 1, so the list needs no branch on mode.
    sinusoidal_laws_detail::Push(
        u, {0, 1, t / 4, 3 * t / 4, 1 - t / 4, 1 - 3 * t / 4, 3 * t / 4 + 0.25, 0.75 - 3 * t / 4});
}
void AccTrapezoidFunction::JerkCandidates(RtVector<double>& u) const {
    // The jerk can differ on the two sides of t; the offsets of 1e-12 point into the next piece,
    // and into its mirror image at 1 - t.
    sinusoidal_laws_detail::Push(u, {0, 1, t, t + 1e-12, 1 - t, 1 - t - 1e-12});
}

// ---- HarmonicCombi ----------------------------------------------------------------

int32_t HarmonicCombiFunction::SetRawStartConditions(const double* v, const double* a, const double* j) {
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kBothNeeds, v, a, j, startVelocity,
                                                  startAcceleration);
}
int32_t HarmonicCombiFunction::SetRawEndConditions(const double* v, const double* a, const double* j) {
    return sinusoidal_laws_detail::TakeConditions(sinusoidal_laws_detail::kBothNeeds, v, a, j, endVelocity,
                                                  endAcceleration);
}

// Accepts four cases, each with an acceleration at one end only: at the end with no velocity (2)
// or with a start velocity (5), and the mirrored cases at the start, with no velocity (6) or with
// an end velocity (7). The chosen mode steers Pieces and PositionCandidates, so this runs before
// them.
int32_t HarmonicCombiFunction::CheckConstraints() {
    using sinusoidal_laws_detail::IsZero;
    const double v0 = startVelocity, a0 = startAcceleration, v1 = endVelocity, a1 = endAcceleration;
    if (IsZero(v0) && !IsZero(a0)) {
        if (!IsZero(a1)) {
            mode = 9;
            return kMfBadConditions;
        }
        mode = IsZero(v1) ? 6 : 7;
        return (dy > 0 ? a0 > 0 : a0 < 0) ? kMfOk : kMfBadConditions;
    }
    if (IsZero(v0)) {
        if (!IsZero(v1) || IsZero(a1)) {
            mode = 9;
            return kMfBadConditions;
        }
        mode = 2;
    } else {
        if (!IsZero(a0) || !IsZero(v1) || IsZero(a1)) {
            mode = 9;
            return kMfBadConditions;
        }
        mode = 5;
    }
    return (dy > 0 ? a1 < 0 : a1 > 0) ? kMfOk : kMfBadConditions;
}

int32_t HarmonicCombiFunction::Compute() {
    using namespace sinusoidal_laws_detail;
    const double v0n = startVelocity * dx / dy, v1n = endVelocity * dx / dy;
    const double a0n = startAcceleration * dx * dx / dy, a1n = endAcceleration * dx * dx / dy;
    vn = std::fabs(v0n) <= kTiny ? v1n : v0n;
    an = std::fabs(a0n) <= kTiny ? a1n : a0n;
    double h;
    if (std::fabs(v0n) <= kTiny && std::fabs(v1n) <= kTiny) {
        t = 5.159792366325487 -
            std::sqrt(26.623457263590765 - (8 - 2 * kPi * kPi / std::fabs(an)) * 1.1649480915813717);
        if (!Inside(t)) return kMfBadConditions;
        h = -(1 - t) * an;
    } else {
        // Mode 7 is evaluated as 1 minus the reversed one-sided law, which flips the
        // acceleration's sign, so an is flipped here to match. Mode 6 uses another reflection and
        // keeps its sign.
        if (!(std::fabs(a0n) <= kTiny)) an = -an;
        const double l = std::fabs(an);
        const double m =
            (8.858407346410207 - vn * 2 * kPi * kPi * 5.424777960769379 / (4 * kPi * l)) / 1.7168146928204138;
        const double o = std::sqrt(m * m - (8 - 2 * kPi * kPi / l) / 0.8584073464102069);
        t = m + o;
        if (!Inside(t)) t = m - o;
        if (!Inside(t)) return kMfBadConditions;
        // h is k t, taken from equal velocities on both sides of t: vn + 2 k t / pi = -2 an (1 -
        // t) / pi. With vn = 0 this reduces to the line in the other branch.
        h = (1 - t) * (-an) - vn * kPi / 2;
    }
    k = h / t;
    return kMfOk;
}

// Starts at velocity vn with zero acceleration and ends at rest with acceleration an. The
// acceleration follows a quarter sine to k at t / 4, returns to 0 at t and takes a quarter wave to
// an at 1. All four pointers are written without a test, so none may be null.
void HarmonicCombiFunction::OneSided(double u, double* h, double* h1, double* h2, double* h3) const {
    constexpr double pi = sinusoidal_laws_detail::kPi;
    if (u <= t / 4) {
        const double z = 2 * pi * u / t;
        *h = k * t * (u - t * std::sin(z) / (2 * pi)) / (2 * pi) + vn * u;
        *h1 = vn + k * t * (1 - std::cos(z)) / (2 * pi);
        *h2 = k * std::sin(z);
        *h3 = 2 * pi * k * std::cos(z) / t;
    } else if (u <= t) {
        const double z = 2 * pi * (u - t / 4) / (3 * t);
        *h = (u - 9 * t * std::cos(z) / (2 * pi) + 4 * t / pi) * k * t / (2 * pi) + vn * u;
        *h1 = vn + k * t * (3 * std::sin(z) + 1) / (2 * pi);
        *h2 = k * std::cos(z);
        *h3 = -2 * pi * k * std::sin(z) / (3 * t);
    } else {
        const double z = pi * (u - t) / (2 - 2 * t);
        *h = vn * t * 5.424777960769379 / (4 * pi) -
             (4 * (1 - t) * std::sin(z) + t * (pi + 4) / 2) * (1 - t) * an / (pi * pi);
        *h1 = -2 * an * (1 - t) * std::cos(z) / pi;
        *h2 = an * std::sin(z);
        *h3 = pi * an * std::cos(z) / (2 - 2 * t);
    }
}

void HarmonicCombiFunction::Pieces(double u, double* f, double* f1, double* f2, double* f3) const {
    double F, F1, F2, F3;
    if (mode == 2 || mode == 5) {
        OneSided(u, &F, &F1, &F2, &F3);
    } else if (mode == 6) {
        OneSided(1 - u, &F, &F1, &F2, &F3);
        F += 1;
        F1 = -F1;
        F3 = -F3;
    } else if (mode == 7) {
        // Turns the curve through 180 degrees about its centre: the position becomes 1 - F and the
        // acceleration changes sign, while reversal and negation cancel for velocity and jerk,
        // which keeps the end velocity equal to vn.
        OneSided(1 - u, &F, &F1, &F2, &F3);
        F = 1 - F;
        F2 = -F2;
    } else {
        F = F1 = F2 = F3 = __builtin_nan("");
    }
    if (f) *f = F;
    if (f1) *f1 = F1;
    if (f2) *f2 = F2;
    if (f3) *f3 = F3;
}
SIN_LAW_VALUE_ACCESSORS(HarmonicCombiFunction)

void HarmonicCombiFunction::PositionCandidates(RtVector<double>& list) const {
    using namespace sinusoidal_laws_detail;
    Push(list, {0, 1});
    // Without an end velocity the slope does not change sign, so the ends are enough. In modes 5
    // and 7 a velocity directed against the travel makes the slave turn back inside the segment.
    // The one-sided law turns before t, because from t to 1 its slope keeps one sign.
    if (mode != 5 && mode != 7) return;
    const bool mirror = mode == 7;
    // The one-sided law's velocity on its two first pieces.
    auto h1 = [this](double u) {
        double a, b, c, d;
        OneSided(u, &a, &b, &c, &d);
        return b;
    };
    const double tt = t;
    // base is the cosine at which the velocity is 0 on the first piece; the second piece has 3
    // sin(z) + 1 instead, so its sine is -base / 3.
    const double base = 2 * kPi * vn / (k * t) + 1;
    if (SignChanges(h1(0), h1(t / 4))) {
        const double h = base;
        if (h >= -1 - kTiny && h <= 1 + kTiny) {
            RtVector<double> one;
            AddPieceRoot(one, h, 0, t / 4, [tt](double c) { return c * tt / (2 * kPi); });
            for (double u : one) list.PushBack(mirror ? 1 - u : u);
        }
    }
    if (SignChanges(h1(t / 4), h1(t))) {
        const double h = base / -3;
        if (h >= -1 - kTiny && h <= 1 + kTiny) {
            const double s = std::asin(h < -1 ? -1 : (h > 1 ? 1 : h));
            double u = 3 * t * s / (2 * kPi) + t / 4;
            if (u < t / 4 - kTiny || u > t + kTiny) u = (kPi - s) * 3 * t / (2 * kPi) + t / 4;
            if (std::isfinite(u)) list.PushBack(mirror ? 1 - u : u);
        }
    }
}
void HarmonicCombiFunction::VelocityCandidates(RtVector<double>& u) const {
    // The velocity can peak at t, or at 1 - t in the mirrored modes. The near neighbours serve
    // JerkCandidates, which reuses this list because the jerk formula changes there.
    sinusoidal_laws_detail::Push(u, {0, 1, t, 1 - t, t + 1e-12, t - 1e-12, 1 - t + 1e-12, 1 - t - 1e-12});
}
void HarmonicCombiFunction::AccelerationCandidates(RtVector<double>& u) const {
    sinusoidal_laws_detail::Push(u, {0, 1, t / 4, 1 - t / 4});
}
void HarmonicCombiFunction::JerkCandidates(RtVector<double>& u) const {
    VelocityCandidates(u);
}
#undef SIN_LAW_VALUE_ACCESSORS
