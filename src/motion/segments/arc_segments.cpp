#include "motion/segments/arc_segments.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "math/frames/frame_algebra.h"
#include "math/nearly_equal.h"

namespace {
namespace arc_segments_detail {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTiny = 1e-12;

Vec3 ToVec3(const double p[3]) { return {p[0], p[1], p[2]}; }
double Length(const Vec3& v) { return std::sqrt(Dot(v, v)); }
bool AllTiny(const Vec3& v) { return std::fabs(v.x) <= kTiny && std::fabs(v.y) <= kTiny && std::fabs(v.z) <= kTiny; }

// Rounding may push a cosine or sine just past +-1.
double ClampUnit(double c) {
    if (c > 1 && c <= 1.00000001) return 1;
    if (c < -1 && c >= -1.00000001) return -1;
    return c;
}

Vec3 UnitOrSame(const Vec3& v) {
    const double l = Length(v);
    return l > kTiny ? (1 / l) * v : v;
}

double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// The sine and the cosine of one angle together, within an ulp of the true
// values: the angle less its nearest multiple of pi/2 (pi/2 in three parts,
// the first two's products with the multiple exact), then the minimax
// polynomials of both on [-pi/4, pi/4] with the remainder's tail, swapped and
// signed by the quadrant. Beyond 2^19 quarter turns, and for a value not
// finite, the library's.
void SineAndCosine(double x, double& sine, double& cosine) {
    constexpr double kMostQuarterTurns = 524288.0;
    // The nearest whole number of quarter turns (ties to even), by the
    // addition of 1.5 2^52.
    constexpr double kRound = 6755399441055744.0;
    const double k = (x * FromBits(0x3FE45F306DC9C883) + kRound) - kRound;  // 2/pi
    if (!(std::fabs(k) < kMostQuarterTurns)) {
        sine = std::sin(x);
        cosine = std::cos(x);
        return;
    }
    // head + tail = x - k pi/2: pi/2's first part's product with k is exact;
    // where the difference cancels, its next parts (each product exact, the
    // difference's rounding kept) as far as the remainder needs.
    auto exponent = [](double y) { return int((std::bit_cast<uint64_t>(y) >> 52) & 0x7FF); };
    double r = x - k * FromBits(0x3FF921FB54400000);
    double w = k * FromBits(0x3DD0B4611A626331);
    double head = r - w;
    if (exponent(x) - exponent(head) > 16) {
        double t = r;
        w = k * FromBits(0x3DD0B4611A600000);
        r = t - w;
        w = k * FromBits(0x3BA3198A2E037073) - ((t - r) - w);
        head = r - w;
        if (exponent(x) - exponent(head) > 49) {
            t = r;
            w = k * FromBits(0x3BA3198A2E000000);
            r = t - w;
            w = k * FromBits(0x397B839A252049C1) - ((t - r) - w);
            head = r - w;
        }
    }
    const double tail = (r - head) - w;
    const double z = head * head;
    // sin(head + tail) and cos(head + tail), |head| <= pi/4.
    const double v = z * head;
    const double sp = FromBits(0x3F8111111110F8A6) +
                      z * (FromBits(0xBF2A01A019C161D5) +
                           z * (FromBits(0x3EC71DE357B1FE7D) +
                                z * (FromBits(0xBE5AE5E68A2B9CEB) + z * FromBits(0x3DE5D93A5ACFD57C))));
    const double s = head - ((z * (0.5 * tail - v * sp) - tail) - v * FromBits(0xBFC5555555555549));
    const double cp =
        z * (FromBits(0x3FA555555555554C) +
             z * (FromBits(0xBF56C16C16C15177) +
                  z * (FromBits(0x3EFA01A019CB1590) +
                       z * (FromBits(0xBE927E4F809C52AD) +
                            z * (FromBits(0x3E21EE9EBDB4B1C4) + z * FromBits(0xBDA8FAE9BE8838D4))))));
    const double hz = 0.5 * z, one = 1.0 - hz;
    const double c = one + (((1.0 - one) - hz) + (z * cp - head * tail));
    switch (int64_t(k) & 3) {
        case 0: sine = s, cosine = c; break;
        case 1: sine = c, cosine = -s; break;
        case 2: sine = -s, cosine = -c; break;
        default: sine = -c, cosine = s; break;
    }
}

}  // namespace arc_segments_detail
}  // namespace

void ConstantSegment1D::Evaluate(double, double* position, double* velocity, double* acceleration, double* jerk) {
    if (position) *position = value_;
    if (velocity) *velocity = 0;
    if (acceleration) *acceleration = 0;
    if (jerk) *jerk = 0;
}

void ArcSegment2D::Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) {
    const double phi = u * sweep_ + start_;
    double s, c;
    arc_segments_detail::SineAndCosine(phi, s, c);
    const double r1 = sweep_ * radius_, r2 = sweep_ * r1, r3 = sweep_ * r2;
    if (position) position[0] = cx_ + radius_ * c, position[1] = cy_ + radius_ * s;
    if (velocity) velocity[0] = -r1 * s, velocity[1] = r1 * c;
    if (acceleration) acceleration[0] = -r2 * c, acceleration[1] = -r2 * s;
    if (jerk) jerk[0] = r3 * s, jerk[1] = -r3 * c;
}

bool ArcSegment2D::IsValid() {
    return IsFiniteSegmentValue(cx_) && IsFiniteSegmentValue(cy_) && IsFiniteSegmentValue(radius_) &&
           IsFiniteSegmentValue(sweep_) && IsFiniteSegmentValue(start_);
}

double ArcSegment2D::Speed() const { return std::fabs(sweep_ * radius_); }

StackedSegment::~StackedSegment() {
    for (int i = 2; i >= 0; --i) delete parts_[i];
}

void StackedSegment::Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) {
    for (uint32_t i = 0; i < count_; ++i) {
        ISegment& part = *parts_[i];
        part.Evaluate(u, position, velocity, acceleration, jerk);
        // Each part's position values follow the previous part's, its rates
        // the previous part's rates (the two counts agree for the arc's parts).
        const uint32_t p = part.GetPositionDimension(), d = part.GetDerivativeDimension();
        if (position) position += p;
        if (velocity) velocity += d;
        if (acceleration) acceleration += d;
        if (jerk) jerk += d;
    }
}

uint32_t StackedSegment::GetPositionDimension() {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count_; ++i) sum += parts_[i]->GetPositionDimension();
    return sum;
}

bool StackedSegment::IsValid() {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        if (!parts_[i]->IsValid()) return false;
        sum += parts_[i]->GetDerivativeDimension();
    }
    return sum == 3;
}

bool StackedSegment::IsLinear() {
    for (uint32_t i = 0; i < count_; ++i)
        if (!parts_[i]->IsLinear()) return false;
    return true;
}

void StackedSegment::AddSegment(HRESULT& result, ISegment*& segment) {
    result = S_OK_;
    if (!segment) return;
    if (count_ < 3) {
        parts_[count_++] = segment;
    } else {
        delete segment;
    }
    segment = nullptr;
}

TransformedSegment::TransformedSegment(ISegment*& inner, const Frame3x4& frame) : frame_(frame), inner_(inner) {
    inner = nullptr;
    innerFits_ = inner_ && inner_->GetPositionDimension() == 3 && inner_->GetDerivativeDimension() == 3;
}

void TransformedSegment::Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) {
    if (!innerFits_) return;
    inner_->Evaluate(u, position, velocity, acceleration, jerk);
    double* rates[3] = {velocity, acceleration, jerk};
    if (position) {
        Vec3 p = {position[0], position[1], position[2]};
        TransformPoint(frame_, p);
        position[0] = p.x, position[1] = p.y, position[2] = p.z;
    }
    for (double* x : rates) {
        if (!x) continue;
        const Vec3 r = Rotate(frame_.R, {x[0], x[1], x[2]});
        x[0] = r.x, x[1] = r.y, x[2] = r.z;
    }
}

HRESULT CreateConstantSegment1D(HRESULT& result, ISegmentSink& sink, double value) {
    return HandSegmentToSink(result, sink, new ConstantSegment1D(value));
}

HRESULT CreateLinearSegment1D(HRESULT& result, ISegmentSink& sink, double start, double end) {
    return HandSegmentToSink(result, sink, new LinearSegment<1>(&start, &end));
}

HRESULT CreateArcSegment(HRESULT& result, ISegmentSink& sink, const double centre[2], double radius,
                         double startAngle, double endAngle) {
    if (radius <= 0) return result = kHrSegmentBadCircle;
    return HandSegmentToSink(result, sink, new ArcSegment2D(centre, radius, endAngle - startAngle, startAngle));
}

HRESULT CreateArcSegment3D(HRESULT& result, ISegmentSink& sink, const double P0[3], const double C[3],
                           const double n[3], double sweep) {
    using namespace arc_segments_detail;
    Vec3 normal = ToVec3(n);
    if (AllTiny(normal)) return result = kHrSegmentBadCircle;
    NormalizeVec3(normal);
    const Vec3 centre = ToVec3(C), start = ToVec3(P0);
    const Vec3 r = start - centre;
    if (AllTiny(r)) return result = kHrSegmentBadCircle;
    const double radius = Length(r);
    const Vec3 rHat = UnitOrSame(r);
    if (std::fabs(Dot(rHat, normal)) > 1e-6) return result = kHrSegmentBadCircle;
    Frame3x4 frame;
    FrameFromThreePoints(frame, centre, start, centre + Cross(normal, rHat));

    // Owned here until the frame takes it, so a raise in between loses nothing.
    SegmentOwner stack(new StackedSegment());
    StackedSegment& parts = static_cast<StackedSegment&>(*stack.segment);
    const double origin[2] = {0, 0};
    CreateArcSegment(result, parts, origin, radius, 0, sweep);
    if (result == S_OK_) CreateConstantSegment1D(result, parts, 0.0);
    if (result != S_OK_) return result;
    return HandSegmentToSink(result, sink, new TransformedSegment(stack.segment, frame));
}

HRESULT CreateArcFromCentre(HRESULT& result, ISegmentSink& sink, const double P0[3], const double C[3],
                            const double P2[3], bool shortWay) {
    using namespace arc_segments_detail;
    const Vec3 centre = ToVec3(C);
    const Vec3 r0 = ToVec3(P0) - centre, r2 = ToVec3(P2) - centre;
    const double rho0 = Dot(r0, r0), rho2 = Dot(r2, r2);
    if (rho0 == 0 || rho2 == 0) return result = kHrSegmentBadCircle;
    if (!IsNearlyEqual(rho0, rho2, 1e-4, 1e-12)) return result = kHrSegmentBadCircle;
    const Vec3 u0 = UnitOrSame(r0), u2 = UnitOrSame(r2);
    Vec3 normal = Cross(u0, u2);
    double w = std::acos(ClampUnit(Dot(u0, u2)));
    if (IsNearlyEqual(w, kPi, 1e-6, 1e-12) || std::fabs(w) <= 1e-6) return result = kHrSegmentBadCircle;
    if (!shortWay) {
        normal = -1.0 * normal;
        w = 2 * kPi - w;
    }
    const double nArray[3] = {normal.x, normal.y, normal.z};
    return CreateArcSegment3D(result, sink, P0, C, nArray, w);
}

HRESULT CreateArcThroughPoints(HRESULT& result, ISegmentSink& sink, const double P0[3], const double P1[3],
                               const double P2[3]) {
    using namespace arc_segments_detail;
    const Vec3 p0 = ToVec3(P0), p1 = ToVec3(P1), p2 = ToVec3(P2);
    const Vec3 d1 = p1 - p0, d2 = p2 - p1;
    const double dot = Dot(d1, d2);
    if (IsNearlyEqual(dot * dot, Dot(d1, d1) * Dot(d2, d2), 1e-12, 0)) return result = kHrSegmentBadCircle;
    const Vec3 normal = Cross(d1, d2);
    const Vec3 w1 = Cross(d1, normal), w2 = Cross(d2, normal);
    // The centre on the bisector of P0 P1 that also lies on that of P1 P2.
    const Vec3 w12 = Cross(w1, w2);
    const double s = -0.5 * Dot(Cross(p0 - p2, w2), w12) / Dot(w12, w12);
    const Vec3 centre = 0.5 * (p0 + p1) + s * w1;
    const Vec3 r0 = p0 - centre, r2 = p2 - centre;
    const double radius = Length(r0);
    double w = std::acos(ClampUnit(Dot(r2, r0) / (radius * radius)));
    // The sense in which P0, P1, P2 follow each other, so the arc passes P1.
    if (Dot(Cross(r0, r2), normal) < 0) w = 2 * kPi - w;
    const double cArray[3] = {centre.x, centre.y, centre.z}, nArray[3] = {normal.x, normal.y, normal.z};
    return CreateArcSegment3D(result, sink, P0, cArray, nArray, w);
}

HRESULT CreateArcFromRadiusVector(HRESULT& result, ISegmentSink& sink, const double P0[3], double n[3],
                                  const double P2[3], bool shortWay) {
    using namespace arc_segments_detail;
    Vec3 normal = ToVec3(n);
    const double radius = Length(normal);
    if (radius == 0) return result = kHrSegmentBadCircle;
    normal = {normal.x / radius, normal.y / radius, normal.z / radius};
    n[0] = normal.x, n[1] = normal.y, n[2] = normal.z;
    const Vec3 p0 = ToVec3(P0);
    const Vec3 chord = ToVec3(P2) - p0;
    const double l = Length(chord);
    if (l > 2.0000001 * radius || l < 1e-10 * radius || Dot(chord, normal) > 1e-6 * l)
        return result = kHrSegmentBadCircle;
    const Vec3 mid = p0 + 0.5 * chord;
    // A chord the length test let through but longer than the diameter gets
    // the half circle about the midpoint rather than a NaN centre and sweep.
    const double b = (radius / l) * (radius / l) - 0.25;
    const double e = b > 0 ? std::sqrt(b) : 0.0;
    const Vec3 offset = e * Cross(normal, chord);
    const Vec3 centre = shortWay ? mid + offset : mid - offset;
    // The same band: the sine of the half sweep may exceed 1 by up to 5e-8.
    const double k = std::asin(std::fmin(l * 0.5 / radius, 1.0));
    const double sweep = shortWay ? 2 * k : 2 * kPi - 2 * k;
    const double cArray[3] = {centre.x, centre.y, centre.z};
    return CreateArcSegment3D(result, sink, P0, cArray, n, sweep);
}
