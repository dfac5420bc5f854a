#include "axis/valve/characterization/characterization_checks.h"

#include <cmath>
#include <limits>

#include "axis/requests/special_numbers.h"

namespace {
namespace characterization_checks_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool Close(double a, double b) {
    const double d = std::fabs(a - b);
    return d <= 1e-12 || d <= 5e-13 * std::fabs(a + b);
}

// [lower, upper] with a missing or non-finite bound open.
void AxisRange(AxisParameterProvider& provider, double* lower, double* upper) {
    const PositionLimits l = provider.GetPositionLimits();
    *lower = l.valid && std::isfinite(l.lower) ? l.lower : -kInf;
    *upper = l.valid && std::isfinite(l.upper) ? l.upper : kInf;
}

HRESULT CheckOption(McLogger& logger, uint16_t option) {
    if (IsSteppedValveOption(option)) return S_OK_;
    logger.Log(kLogTypeWarning,
               "MC_ValveCharacterization: Invalid option (option: %u, valid values: (0, 2, 3, 4, 5), error ID: "
               "0x%08x)",
               uint32_t(option), uint32_t(kHrValveInvalidInput));
    return kHrValveInvalidInput;
}

}  // namespace characterization_checks_detail
}  // namespace

bool IsSteppedValveOption(uint16_t option) { return option <= kValveOptionLinearNegative && option != kValveOptionDecompress; }

HRESULT CheckValveCharacterizationRequest(const ValveIdentificationRequest& r, AxisParameterProvider& provider,
                                          McLogger& logger) {
    using namespace characterization_checks_detail;
    const bool withOid = !r.clients.Empty();
    const double step = r.outputStepsize;
    if (!std::isfinite(step) || (step < 0.002 && !Close(step, 0.002)) || (step > 1.0 && !Close(step, 1.0))) {
        logger.Log(kLogTypeWarning,
                   "MC_ValveCharacterization: Output stepsize must be between (including) %f and %f (output "
                   "stepsize: %f, error ID: 0x%08x)",
                   0.002, 1.0, step, uint32_t(kHrValveInvalidInput));
        return kHrValveInvalidInput;
    }
    const double lo = r.positionLimitNegative;
    const double hi = r.positionLimitPositive;
    if (!IsRegularNumber(lo) || !IsRegularNumber(hi) || !(hi - lo > 1e-12)) {
        logger.Log(kLogTypeWarning,
                   "MC_ValveCharacterization: Position limits invalid (position limit negative: %f, position limit "
                   "positive: %f, error ID: 0x%08x)",
                   lo, hi, uint32_t(kHrValvePositionLimits));
        return kHrValvePositionLimits;
    }
    double axisLo = 0.0, axisHi = 0.0;
    AxisRange(provider, &axisLo, &axisHi);
    if (lo < axisLo || lo > axisHi || hi < axisLo || hi > axisHi) {
        if (withOid) {
            logger.Log(kLogTypeWarning,
                       "MC_ValveCharacterization: Position limits exceed axis position limits (axis oid: 0x%08x, "
                       "position limit negative: %f, position limit positive: %f, axis minimum position: %f, axis "
                       "maximum position: %f, error ID: 0x%08x).",
                       r.axisOid, lo, hi, axisLo, axisHi, uint32_t(kHrValvePositionLimits));
        } else {
            logger.Log(kLogTypeWarning,
                       "MC_ValveCharacterization: Position limits exceed axis position limits (position limit "
                       "negative: %f, position limit positive: %f, axis minimum position: %f, axis maximum position: "
                       "%f, error ID: 0x%08x).",
                       lo, hi, axisLo, axisHi, uint32_t(kHrValvePositionLimits));
        }
        return kHrValvePositionLimits;
    }
    if (!IsRegularNumber(r.settlingTime) || r.settlingTime < -1e-12) {
        logger.Log(kLogTypeWarning,
                   "MC_ValveCharacterization: Settling time must be non-negative (settling time: %f, error ID: "
                   "0x%08x)",
                   r.settlingTime, uint32_t(kHrValveInvalidTime));
        return kHrValveInvalidTime;
    }
    if (!IsRegularNumber(r.recoveryTime) || r.recoveryTime < -1e-12) {
        logger.Log(kLogTypeWarning,
                   "MC_ValveCharacterization: Recovery time must be non-negative (recovery time: %f, error ID: "
                   "0x%08x)",
                   r.recoveryTime, uint32_t(kHrValveInvalidTime));
        return kHrValveInvalidTime;
    }
    if (!IsRegularNumber(r.minDeltaPosition) || r.minDeltaPosition < -1e-12) {
        logger.Log(kLogTypeWarning,
                   "MC_ValveCharacterization: Minimum travel per measurement must be non-negative (minimum travel "
                   "per measurement: %f, error ID: 0x%08x)",
                   r.minDeltaPosition, uint32_t(kHrValveInvalidInput));
        return kHrValveInvalidInput;
    }
    const double out = r.outputLimit;
    if (!IsRegularNumber(out) || !(out > 1e-12) || (out > 1.0 && !Close(out, 1.0))) {
        logger.Log(kLogTypeWarning,
                   "MC_ValveCharacterization: Output limit must be between (excluding) 0.0 and (including) 1.0. "
                   "(output limit: %f, error ID: 0x%08x)",
                   out, uint32_t(kHrValveOutputLimit));
        return kHrValveOutputLimit;
    }
    if (r.u104 != 0 && r.u104 != 1) {
        logger.Log(kLogTypeWarning,
                   "MC_ValveCharacterization: Invalid deceleration strategy (deceleration strategy: %d, valid "
                   "values: (0, 1), error ID: 0x%08x)",
                   int32_t(r.u104), uint32_t(kHrValveInvalidInput));
        return kHrValveInvalidInput;
    }
    // No stepper, no characterisation.
    if (const HRESULT hr = CheckOption(logger, r.strategy); Failed(hr)) return hr;
    if (!r.links.curve.ref) {
        if (withOid) {
            logger.Log(kLogTypeError,
                       "MC_ValveCharacterization: ValveCharacteristicCurve KyCom object not found (axis oid: 0x%08x, "
                       "error ID: 0x%08x).",
                       r.axisOid, uint32_t(kHrValveObjectNotFound));
        } else {
            logger.Log(kLogTypeError,
                       "MC_ValveCharacterization: ValveCharacteristicCurve KyCom object not found (error ID: 0x%08x).",
                       uint32_t(kHrValveObjectNotFound));
        }
        return kHrValveObjectNotFound;
    }
    if (!r.links.positionController.ref) {
        if (withOid) {
            logger.Log(kLogTypeError,
                       "MC_ValveCharacterization: PositionController KyCom object not found (axis oid: 0x%08x, error "
                       "ID: 0x%08x).",
                       r.axisOid, uint32_t(kHrValveObjectNotFound));
        } else {
            logger.Log(kLogTypeError,
                       "MC_ValveCharacterization: PositionController KyCom object not found (error ID: 0x%08x).",
                       uint32_t(kHrValveObjectNotFound));
        }
        return kHrValveObjectNotFound;
    }
    return S_OK_;
}

HRESULT CheckValveClientRequest(const ValveClientRecord& r, AxisParameterProvider& provider, McLogger& logger) {
    using namespace characterization_checks_detail;
    static constexpr char kName[] = "MC_ValveCharacterization";
    if (!IsRegularNumber(r.maximumLag) || r.maximumLag < -1e-12) {
        logger.Log(kLogTypeWarning,
                   "%s: Invalid 'MaximumLag' (reason: value must be valid command value greater than or equal to 0, "
                   "actual: %f, axis oid: 0x%08X, error ID: 0x%08x)",
                   kName, r.maximumLag, r.clientAxisOid, uint32_t(kHrValvePositionLimits));
        return kHrValvePositionLimits;
    }
    IPositionController* controller = r.links.positionController.ref.Get();
    if (!controller) return kHrValveObjectNotFound;
    bool enabled = false;
    const HRESULT read = controller->ReadEnable(&enabled);
    if (read < 0) return read;
    if (read >= 2) return HRESULT(uint32_t(read) | 0x98110000u);
    if (!enabled) {
        logger.Log(kLogTypeWarning,
                   "MC_ValveCharacterization: PositionController KyCom object has invalid parameter value (axis oid: "
                   "0x%08x, parameter: 'Enabled', expected value: TRUE, error ID: 0x%08x).",
                   r.clientAxisOid, uint32_t(kHrValveParameterChanged));
        if (r.run) r.run->ReportClientFailure(kHrValveParameterChanged);
        return kHrValveParameterChanged;
    }
    double axisLo = 0.0, axisHi = 0.0;
    AxisRange(provider, &axisLo, &axisHi);
    const char* names[2] = {"PositionLimitNegative", "PositionLimitPositive"};
    const double values[2] = {r.positionLimitNegative, r.positionLimitPositive};
    for (int i = 0; i < 2; ++i) {
        if (values[i] >= axisLo && values[i] <= axisHi) continue;
        logger.Log(kLogTypeWarning,
                   "%s: Invalid '%s' (expected_min: %f, expected_max: %f, actual: %f, reason: value must be within "
                   "axis position limits, axis oid: 0x%08X, error ID: 0x%08x)",
                   kName, names[i], axisLo, axisHi, values[i], r.clientAxisOid, uint32_t(kHrValvePositionLimits));
        return kHrValvePositionLimits;
    }
    return CheckOption(logger, r.strategy);
}
