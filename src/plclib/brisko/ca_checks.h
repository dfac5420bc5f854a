// The input checks of the collision-avoidance commands, on the record they
// submit (the values as Movarin takes them, after `PlcValueToNc`) and the
// object id of the axis it goes to. The blocks run them on the payload they
// are about to send; the host's command rows, which stand in for a PLC
// program using the blocks, on their records.
// One table per command, in the order the checks run; the first that fails
// gives the ErrorID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "plclib/brisko/ca_values.h"
#include "plclib/common/plc_error_ids.h"

namespace brisko {

inline constexpr uint32_t kErrorIdTurns = 0x818D;
inline constexpr uint32_t kErrorIdSameAxis = 0x816F;
// The least acceleration or deceleration, and jerk, a block passes on.
inline constexpr double kMinAcceleration = 1.0, kMinJerk = 10.0;

enum class CaTest : uint8_t {
    kGiven,              // f64: not Invalid
    kVelocity,           // f64: `IsValidVelocity`
    kVelocityOrDefault,  // f64: `IsValidVelocity`, or Default
    kAcceleration,       // f64: `IsValidDynamicValue`, minimum 1
    kJerk,               // f64: `IsValidDynamicValue`, minimum 10
    kGap,                // f64: `IsValidGap`
    kDirection,          // u16: at most 3
    kTurns,              // u32: 0 while the u16 direction at `with` is 0 or 2
    kSyncDirection,      // u16: 0, 1 or 3
    kSyncPosition,       // f64: not below 0 while the u16 direction at `with` is not 0
    kNonZero,            // f64: not 0 (a NaN passes)
    kEitherFlag,         // u8 at `at` or at `with` set
    kOtherAxis,          // u32 object id: not the axis the command goes to
};

struct CaCheck {
    CaTest test;
    uint32_t at;    // offset in the record, the header counted
    uint32_t with;  // the second field of a two-field test
    uint32_t errorId;
};

struct CaCheckTable {
    const CaCheck* checks;
    size_t count;
};

namespace ca_checks_detail {

using plclib::kErrorIdDynamics, plclib::kErrorIdValue, plclib::kErrorIdVelocity;
using T = CaTest;

inline constexpr CaCheck kHalt[] = {
    {T::kAcceleration, 24, 0, kErrorIdDynamics},
    {T::kJerk, 32, 0, kErrorIdDynamics},
    {T::kGap, 64, 0, kErrorIdValue},
};
// Both moves: target, velocity, acceleration, deceleration, jerk, gap; the
// absolute one then direction and turns.
inline constexpr CaCheck kMoveAbsolute[] = {
    {T::kGiven, 8, 0, kErrorIdValue},         {T::kVelocity, 16, 0, kErrorIdVelocity},
    {T::kAcceleration, 24, 0, kErrorIdDynamics}, {T::kAcceleration, 32, 0, kErrorIdDynamics},
    {T::kJerk, 40, 0, kErrorIdDynamics},     {T::kGap, 80, 0, kErrorIdValue},
    {T::kDirection, 64, 0, kErrorIdValue},   {T::kTurns, 56, 64, kErrorIdTurns},
};
inline constexpr CaCheck kMoveRelative[] = {
    {T::kGiven, 8, 0, kErrorIdValue},         {T::kVelocity, 16, 0, kErrorIdVelocity},
    {T::kAcceleration, 24, 0, kErrorIdDynamics}, {T::kAcceleration, 32, 0, kErrorIdDynamics},
    {T::kJerk, 40, 0, kErrorIdDynamics},     {T::kGap, 72, 0, kErrorIdValue},
};
// A master id 0 is the block's own (its row requires an object id).
inline constexpr CaCheck kGearInPos[] = {
    {T::kOtherAxis, 8, 0, kErrorIdSameAxis},
    {T::kVelocity, 32, 0, kErrorIdVelocity},
    {T::kAcceleration, 40, 0, kErrorIdDynamics},
    {T::kAcceleration, 48, 0, kErrorIdDynamics},
    {T::kJerk, 56, 0, kErrorIdDynamics},
    {T::kVelocityOrDefault, 112, 0, kErrorIdVelocity},
    {T::kAcceleration, 120, 0, kErrorIdDynamics},
    {T::kAcceleration, 128, 0, kErrorIdDynamics},
    {T::kJerk, 136, 0, kErrorIdDynamics},
    {T::kGiven, 72, 0, kErrorIdValue},
    {T::kGiven, 80, 0, kErrorIdValue},
    {T::kGap, 184, 0, kErrorIdValue},
    {T::kSyncDirection, 92, 0, kErrorIdValue},
    {T::kSyncPosition, 80, 92, kErrorIdValue},
    {T::kNonZero, 16, 0, kErrorIdValue},
    {T::kNonZero, 24, 0, kErrorIdValue},
    {T::kEitherFlag, 144, 145, kErrorIdValue},
};

template <class V>
V At(const uint8_t* record, uint32_t offset) {
    V v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

inline bool Passes(const CaCheck& c, const uint8_t* r, uint32_t target) {
    switch (c.test) {
        case T::kGiven: return !plclib::IsInvalidValue(At<double>(r, c.at));
        case T::kVelocity: return IsValidVelocity(At<double>(r, c.at));
        case T::kVelocityOrDefault:
            return IsValidVelocity(At<double>(r, c.at)) || plclib::IsDefaultValue(At<double>(r, c.at));
        case T::kAcceleration: return IsValidDynamicValue(At<double>(r, c.at), kMinAcceleration);
        case T::kJerk: return IsValidDynamicValue(At<double>(r, c.at), kMinJerk);
        case T::kGap: return IsValidGap(At<double>(r, c.at));
        case T::kDirection: return At<uint16_t>(r, c.at) <= 3;
        case T::kTurns: {
            // Turns make sense only where the direction picks a way round.
            const uint16_t direction = At<uint16_t>(r, c.with);
            return At<uint32_t>(r, c.at) == 0 || (direction != 0 && direction != 2);
        }
        case T::kSyncDirection: {
            const uint16_t d = At<uint16_t>(r, c.at);
            return d == 0 || d == 1 || d == 3;
        }
        case T::kSyncPosition: return !(At<double>(r, c.at) < 0.0 && At<uint16_t>(r, c.with) != 0);
        case T::kNonZero: return At<double>(r, c.at) != 0.0;
        case T::kEitherFlag: return r[c.at] != 0 || r[c.with] != 0;
        case T::kOtherAxis: return At<uint32_t>(r, c.at) != target;
    }
    return false;
}

// The widest field a test reads.
inline uint32_t End(const CaCheck& c) {
    const uint32_t first = c.at + 8;
    const uint32_t second = c.with + 2;
    return c.with && second > first ? second : first;
}

}  // namespace ca_checks_detail

inline constexpr CaCheckTable kHaltCaChecks{ca_checks_detail::kHalt, std::size(ca_checks_detail::kHalt)};
inline constexpr CaCheckTable kMoveAbsoluteCaChecks{ca_checks_detail::kMoveAbsolute,
                                                    std::size(ca_checks_detail::kMoveAbsolute)};
inline constexpr CaCheckTable kMoveRelativeCaChecks{ca_checks_detail::kMoveRelative,
                                                    std::size(ca_checks_detail::kMoveRelative)};
inline constexpr CaCheckTable kGearInPosCaChecks{ca_checks_detail::kGearInPos, std::size(ca_checks_detail::kGearInPos)};

// 0 when every check passes, else the ErrorID of the first that fails; a
// record too short for a check fails it. `target`: the object id of the
// axis the record goes to.
inline uint32_t RunCaChecks(const CaCheckTable& table, const uint8_t* record, size_t size, uint32_t target) {
    for (size_t i = 0; i < table.count; ++i) {
        const CaCheck& c = table.checks[i];
        if (ca_checks_detail::End(c) > size || !ca_checks_detail::Passes(c, record, target)) return c.errorId;
    }
    return 0;
}

}  // namespace brisko
