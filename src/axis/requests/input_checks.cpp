/*
 * Checks the inputs that axis commands have in common and answers with a result code, logging a
 * warning for a refusal. Dynamics take the longest path: PLC spellings are mapped to markers,
 * markers are replaced by the axis's defaults or maxima, the values are tested against lower
 * bounds and then clipped to the maxima. A quick test lets ordinary dynamics skip the detailed
 * one, which finds the first violation and words its message. The other checks are independent of
 * each other and keep no state.
 */
#include "axis/requests/input_checks.h"

#include <cmath>

#include "axis/requests/special_numbers.h"

namespace {
namespace input_checks_detail {

// Two tests in sequence, not alternatives: a default that is itself the maximum marker resolves
// further. With such a default and a maximum of 500, a default marker becomes 500.
double Substitute(double value, double defaultValue, double maximum) {
    if (HasBits(value, kDefaultBits)) value = defaultValue;
    if (HasBits(value, kMaximumBits)) value = maximum;
    return value;
}

// The format must take the block name, a double and the code, in that order, because
// RefuseDynamics passes them so.
struct DynamicsRule {
    const char* format;
    HRESULT code;
};
constexpr DynamicsRule kVelocityRule{
    "%s: Invalid 'Velocity' (reason: value must be valid velocity value, actual: %f, error ID: 0x%08x)",
    kHrInvalidVelocity};
constexpr DynamicsRule kAccelerationRule{
    "%s: Invalid 'Acceleration' (reason: value must be valid acceleration value, actual: %f, error ID: 0x%08x)",
    kHrInvalidAcceleration};
constexpr DynamicsRule kDecelerationRule{
    "%s: Invalid 'Deceleration' (reason: value must be valid deceleration value, actual: %f, error ID: 0x%08x)",
    kHrInvalidDeceleration};
constexpr DynamicsRule kJerkRule{
    "%s: Invalid 'Jerk' (reason: value must be valid jerk value, actual: %f, error ID: 0x%08x)", kHrInvalidJerk};

// The full check, in the order the messages come, of dynamics the plain
// test did not pass: the first violation is logged and answered; none, 0.
// Off the common path, where every command's dynamics are plain.
[[gnu::cold, gnu::noinline]] HRESULT RefuseDynamics(McLogger& logger, const DynamicLimits& v,
                                                    const DynamicLimits& input, double rateBound, double jerkBound,
                                                    const char* blockName) {
    struct Test {
        double value;
        // What the requester gave, before substitution. The warning prints this one, while the
        // test uses `value`.
        double given;
        double bound;
        const DynamicsRule& rule;
    };
    // The table order is the order of the checks. With a bad velocity and a bad jerk, the velocity
    // is reported and the jerk is not looked at.
    const Test tests[] = {
        {v.velocity, input.velocity, 0.0, kVelocityRule},
        {v.acceleration, input.acceleration, rateBound, kAccelerationRule},
        {v.deceleration, input.deceleration, rateBound, kDecelerationRule},
        {v.jerk, input.jerk, jerkBound, kJerkRule},
    };
    for (const Test& t : tests) {
        if (!IsRegularAtLeast(t.value, t.bound)) {
            logger.Log(kLogTypeWarning, t.rule.format, blockName, t.given, uint32_t(t.rule.code));
            return t.rule.code;
        }
    }
    // Zero sends the caller on to the clipping, as if the quick test had passed.
    return S_OK_;
}

}  // namespace input_checks_detail
}  // namespace

DynamicsCheck CheckDynamicsInputs(McLogger& logger, AxisParameterProvider& provider, const DynamicLimits& input,
                                  const char* blockName, bool allowZero) {
    using namespace input_checks_detail;
    const DynamicLimits d = provider.GetDefaultDynamics(blockName, input);
    const DynamicLimits m = provider.GetMaxDynamics();
    const DynamicLimits v{Substitute(input.velocity, d.velocity, m.velocity),
                          Substitute(input.acceleration, d.acceleration, m.acceleration),
                          Substitute(input.deceleration, d.deceleration, m.deceleration),
                          Substitute(input.jerk, d.jerk, m.jerk)};
    // With zero allowed all four bounds are 0.0. Otherwise an acceleration of 0.5 is refused,
    // while a velocity of 0 still passes.
    const double rateBound = allowZero ? 0.0 : 1.0;
    const double jerkBound = allowZero ? 0.0 : 10.0;
    // Every bound is at least 0, so a value at or above its bound and below
    // the smallest marker is finite and no marker: the full check only for
    // the rest, in the order the messages come.
    auto plain = [](double value, double bound) { return value >= bound && value < kPlcDefault; };
    if (!(plain(v.velocity, 0.0) && plain(v.acceleration, rateBound) && plain(v.deceleration, rateBound) &&
          plain(v.jerk, jerkBound))) {
        const HRESULT refused = RefuseDynamics(logger, v, input, rateBound, jerkBound, blockName);
        if (refused < 0) return {refused, {}};
    }
    // A value above the maximum is lowered, not refused: 1500 with a maximum of 1000 comes back as
    // 1000.
    auto clip = [](double value, double maximum) { return value > maximum ? maximum : value; };
    return {S_OK_,
            {clip(v.velocity, m.velocity), clip(v.acceleration, m.acceleration), clip(v.deceleration, m.deceleration),
             clip(v.jerk, m.jerk)}};
}

// The 1e200 bound is inclusive and turns away the PLC's special spellings such as 1e300, which are
// finite numbers and would pass isfinite alone. Negative values are accepted.
HRESULT CheckFiniteInput(McLogger& logger, double value, const char* parameter, const char* blockName) {
    if (std::isfinite(value) && std::fabs(value) <= 1e200) return S_OK_;
    logger.Log(kLogTypeWarning, "%s: Invalid '%s' (actual: %f, error ID: 0x%08x)", blockName, parameter, value,
               uint32_t(kHrInvalidFiniteInput));
    return kHrInvalidFiniteInput;
}

// Accepts 0 and 1. The master is tested first, so 2 and 5 together give just the master's warning.
// The log shows a fixed text in place of the number.
HRESULT CheckErrorReactions(McLogger& logger, uint16_t reactionToMaster, uint16_t reactionToSlave,
                            const char* blockName) {
    const char* format = nullptr;
    if (reactionToMaster >= 2) {
        format = "%s: Invalid 'ErrorReactionToMaster' (actual: '%s', error ID: 0x%08x)";
    } else if (reactionToSlave >= 2) {
        format = "%s: Invalid 'ErrorReactionToSlave' (actual: '%s', error ID: 0x%08x)";
    } else {
        return S_OK_;
    }
    logger.Log(kLogTypeWarning, format, blockName, kUnknownValueText, uint32_t(kHrInvalidErrorReaction));
    return kHrInvalidErrorReaction;
}

// Asks about a direction just when the caller flags it; with neither flag set the check passes.
// With both set and both enables missing, the positive one is reported.
HRESULT CheckFeedEnable(McLogger& logger, AxisParameterProvider& provider, bool negative, bool positive,
                        const char* blockName) {
    const char* format = nullptr;
    if (positive && !provider.IsFeedEnabledPositive()) {
        format =
            "%s: Direction dependent feed enable permission is missing for movement in positive direction (error "
            "ID: 0x%08x)";
    } else if (negative && !provider.IsFeedEnabledNegative()) {
        format =
            "%s: Direction dependent feed enable permission is missing for movement in negative direction (error "
            "ID: 0x%08x)";
    } else {
        return S_OK_;
    }
    logger.Log(kLogTypeWarning, format, blockName, uint32_t(kHrFeedEnableMissing));
    return kHrFeedEnableMissing;
}

DynamicsCheck ResolveCommandDynamics(McLogger& logger, AxisParameterProvider& provider, const DynamicLimits& input,
                                     const char* blockName) {
    // Ordinary values pass through unchanged. NaN equals neither spelling, so it reaches the check
    // and is refused there.
    auto marker = [](double x) { return x == kPlcDefault ? kDefaultMarker : x == kPlcMaximum ? kMaximumMarker : x; };
    const DynamicLimits mapped{marker(input.velocity), marker(input.acceleration), marker(input.deceleration),
                               marker(input.jerk)};
    // Zero is not allowed on this path, so the bounds of 1.0, 1.0 and 10.0 apply.
    return CheckDynamicsInputs(logger, provider, mapped, blockName, false);
}
