/*
 * Builds the per-coordinate memory of a chart and answers questions against it. Descriptors are
 * made from coordinate codes, and the code decides the unit factor and the period. The wraps use
 * that period to move a value into the revolution of its reference position, and do nothing until
 * the reference is marked valid. The proximity tests compare angles modulo a whole turn without
 * changing them.
 */
#include "charts/base/chart_reference.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "charts/base/chart_codes.h"
#include "runtime/services/memory.h"

namespace {
namespace chart_reference_detail {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDegreesToRadians = 0.017453292519943295;
// A period at or below this is no period (linear coordinates).
constexpr double kLeastPeriod = 1e-8;
// The reference wraps take the nearest representative.
constexpr double kNearestTolerance = 0.5;

// floor(x) as a 32-bit count, saturated; NaN counts 0.
int32_t SaturatedFloor(double x) {
    // Converting a double outside the 32-bit range to int32_t is undefined in C++, so NaN and the
    // limits are handled before the cast.
    const double f = std::floor(x);
    if (!(f == f)) return 0;
    if (f >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}

double Sign(double d) { return d > 0.0 ? 1.0 : (d == 0.0 ? 0.0 : -1.0); }

// One loop serves plain positions and jets; the accessor picks the double to wrap. Derivatives
// need no change, because a shift by whole periods is constant.
template <class Value>
HRESULT WrapValues(const McsChartReference* reference, Value* values, double& (*at)(Value&)) {
    if (!values || !reference || !reference->valid) return S_OK_;
    for (uint64_t i = 0; i < reference->descriptors.Count(); ++i) {
        const McsDofDescriptor* d = reference->descriptors[i].Get();
        if (!d) continue;
        // Linear coordinates pass through here too; their period of 0 makes the call return the
        // value unchanged.
        WrapToReferencePeriod(&d->reference.pos, &d->period, &kNearestTolerance, &at(values[i]));
    }
    return S_OK_;
}

double& PositionOf(double& v) { return v; }
double& PositionOfJet(CoordinateJet& j) { return j.pos; }

}  // namespace chart_reference_detail
}  // namespace

McsDofDescriptor* InitMcsDofDescriptor(McsDofDescriptor* descriptor, uint16_t code) {
    const bool linear = IsLinearDofCode(code);
    descriptor->code = code;
    descriptor->unitFactor = linear ? 1.0 : chart_reference_detail::kDegreesToRadians;
    descriptor->additional = 0.0;
    descriptor->period = linear ? 0.0 : chart_reference_detail::kTwoPi;
    // NaN stands for no bound: an ordered comparison with it is false.
    descriptor->bound1 = std::numeric_limits<double>::quiet_NaN();
    descriptor->bound2 = std::numeric_limits<double>::quiet_NaN();
    descriptor->reference = {0.0, 0.0, 0.0, 0.0};
    return descriptor;
}

RtSharedPtr<McsDofDescriptor> MakeMcsDofDescriptor(uint16_t code) {
    RtSharedPtr<McsDofDescriptor> d = MakeShared<McsDofDescriptor>();
    InitMcsDofDescriptor(d.Get(), code);
    return d;
}

double WrapToReferencePeriod(const double* reference, const double* period, const double* tolerance, double* value) {
    using chart_reference_detail::SaturatedFloor;
    const double p = *period;
    // Written as a negation so that a NaN period also takes this exit.
    if (!(p > chart_reference_detail::kLeastPeriod)) return *value;
    const double r = *reference;
    double v = *value;
    // Counts revolutions centred on multiples of p, so values from -p/2 up to p/2 have count 0.
    const int32_t kr = SaturatedFloor((r + p / 2) / p);
    const int32_t kv = SaturatedFloor((v + p / 2) / p);
    v -= kv * p;
    v += kr * p;
    const double d = r - v;
    // Sharing a revolution is not yet being nearest. With r = 3, v = -3 and p = 2 pi both counts
    // are 0 and d = 6 exceeds pi, so v becomes about 3.283, which is 0.283 from r instead of 6.
    if (std::fabs(d) > *tolerance * p) v += chart_reference_detail::Sign(d) * p;
    *value = v;
    return v;
}

RtSharedPtr<McsChartReference> MakeMcsChartReference(const RtVector<uint16_t>& codes) {
    RtSharedPtr<McsChartReference> reference = MakeShared<McsChartReference>();
    reference->valid = 0;
    FillMcsChartReference(reference.Get(), codes);
    return reference;
}

// The new list is complete before it replaces the old one, so running out of memory part way
// leaves the reference as it was. The valid flag is not touched here.
void FillMcsChartReference(McsChartReference* reference, const RtVector<uint16_t>& codes) {
    RtVector<RtSharedPtr<McsDofDescriptor>> fresh;
    fresh.Reserve(codes.Count());
    for (uint64_t i = 0; i < codes.Count(); ++i) fresh.PushBack(MakeMcsDofDescriptor(codes[i]));
    reference->descriptors = static_cast<RtVector<RtSharedPtr<McsDofDescriptor>>&&>(fresh);
}

bool AngleNearReference(const McsChartReference* reference, uint32_t index, const double* angle,
                        const double* tolerance) {
    using chart_reference_detail::kPi;
    using chart_reference_detail::kTwoPi;
    // A missing reference or descriptor counts as not near. The valid flag is not read, so a fresh
    // reference compares against position 0.
    if (!reference || index >= reference->descriptors.Count()) return false;
    double a = std::fabs(*angle - reference->descriptors[index]->reference.pos);
    if (a < -kPi || a >= kPi) a -= std::floor((a + kPi) / kTwoPi) * kTwoPi;
    return *tolerance > std::fabs(a);
}

HRESULT WrapPositionsToReference(const McsChartReference* reference, double* positions) {
    return chart_reference_detail::WrapValues<double>(reference, positions, chart_reference_detail::PositionOf);
}

HRESULT WrapJetsToReference(const McsChartReference* reference, CoordinateJet* jets) {
    return chart_reference_detail::WrapValues<CoordinateJet>(reference, jets, chart_reference_detail::PositionOfJet);
}

bool AnglesNearReference(const McsChartReference* reference, const double* positions, double tolerance) {
    using chart_reference_detail::kPi;
    using chart_reference_detail::kTwoPi;
    // Needs the six-coordinate layout, with the angles at places 3 to 5; a shorter reference
    // answers false.
    if (!reference || !positions || reference->descriptors.Count() < 6) return false;
    for (uint32_t i = 3; i < 6; ++i) {
        double d = std::fabs(positions[i] - reference->descriptors[i]->reference.pos);
        // For a position of 6.2 and a reference of 0.1, d = 6.1 becomes about -0.183, so the two
        // count as 0.183 apart across the turn.
        if (d >= kPi) d -= std::floor((d + kPi) / kTwoPi) * kTwoPi;
        // The negated test also rejects a NaN angle.
        if (!(std::fabs(d) < tolerance)) return false;
    }
    return true;
}

void AllocateMcsJetCache(McsJetCache** out) {
    auto* cache = static_cast<McsJetCache*>(MemAllocOrRaise(sizeof(McsJetCache)));
    std::memset(cache, 0, sizeof(McsJetCache));
    *out = cache;
}

void FreeMcsJetCache(McsJetCache* cache) { MemFree(cache); }
