/*
 * Maps error numbers between the 16-bit NC form and the 32-bit runtime form, which carries the
 * facility 0x9811 in its upper half, and reads an axis's position limits over its link. The
 * mappings are pure functions without shared state.
 */
#include "legacy/axis/axis_error_codes.h"

#include <limits>

namespace {

constexpr uint32_t kRuntimeFacility = 0x98110000u;
constexpr uint32_t kPidMinimumEnabled = 0x5093022u;
constexpr uint32_t kPidMinimum = 0x5093021u;
constexpr uint32_t kPidMaximumEnabled = 0x5093024u;
constexpr uint32_t kPidMaximum = 0x5093023u;

bool IsRuntimeCode(int32_t code) { return (static_cast<uint32_t>(code) & 0xFFFF0000u) == kRuntimeFacility; }

void ReadBound(LegacyNcAxisLink& link, uint32_t enabledId, uint32_t valueId, double& bound) {
    uint8_t enabled = 0;
    uint32_t size = sizeof enabled;
    // A failed read or a disabled limit leaves bound untouched, so the infinity set by
    // ReadNcPositionLimits stays and that side is unlimited.
    if (link.ReadParameter(enabledId, &size, &enabled) < 0 || enabled == 0) return;
    double value = 0.0;
    size = sizeof value;
    if (link.ReadParameter(valueId, &size, &value) >= 0 && size == sizeof value) bound = value;
}

}  // namespace

int32_t RuntimeCodeOfNcError(int32_t id) {
    // 0x4005 becomes 0x98114005; 0, 1 and negative values pass through.
    return id >= 2 ? static_cast<int32_t>(static_cast<uint32_t>(id) | kRuntimeFacility) : id;
}

int32_t TriggerErrorCode(uint32_t value) {
    if (value <= 1) return static_cast<int32_t>(0x98118FFBu);
    // A set top bit marks a complete code, which must not be merged with the facility.
    if (static_cast<int32_t>(value) < 0) return static_cast<int32_t>(value);
    return static_cast<int32_t>(value | kRuntimeFacility);
}

uint32_t NcCodeOfAxisError(int32_t code, bool fromOwnQueue) {
    if (!fromOwnQueue) return 0x42A0u;
    if (IsRuntimeCode(code)) return static_cast<uint32_t>(code) & 0xFFFFu;
    return code < 0 ? 0x4004u : 0u;
}

uint32_t NcCodeOfFailedEvaluation(int32_t code) {
    // The mask drops the top bit, so 0x98114005 and 0x18114005 both give 0x4005.
    return ((static_cast<uint32_t>(code) >> 16) & 0x7FFFu) == 0x1811u ? static_cast<uint32_t>(code) & 0xFFFFu : 0x700u;
}

AxisPositionRange ReadNcPositionLimits(LegacyNcAxisLink& link) {
    AxisPositionRange r{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    ReadBound(link, kPidMinimumEnabled, kPidMinimum, r.minimum);
    ReadBound(link, kPidMaximumEnabled, kPidMaximum, r.maximum);
    return r;
}
