// The identity that every motion driver offers through a PLC function with a
// well-known id, and the check that keeps a second, different motion driver
// from loading its content into the same runtime.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/interfaces/interfaces.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/interfaces/module_interfaces.h"

// {name, version}. Version bits: 63 prefix "v"; 56-62 major; 48-55 minor;
// 32-47 build; 24-31 revision (shown only when not 0); 0-23 zero.
struct DriverIdentity {
    const char* name;
    uint64_t version;
};
static_assert(sizeof(DriverIdentity) == 16);

inline constexpr uint64_t kDriverVersionPrefixBit = uint64_t{1} << 63;
// Bits 0 to 62 of a version nobody knows.
inline constexpr uint64_t kDriverVersionUnknown = 0x7FFFFFFFFF000000ull;

constexpr uint64_t DriverVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision) {
    return (uint64_t(major & 0x7Fu) << 56) | (uint64_t(minor & 0xFFu) << 48) | (uint64_t(build & 0xFFFFu) << 32) |
           (uint64_t(revision & 0xFFu) << 24);
}

// The id under which every motion driver offers its identity function.
inline constexpr FunctionId kDriverIdentityFunctionId = {
    {0x3C, 0x5A, 0x0E, 0x91, 0x7D, 0x24, 0x4B, 0xC6, 0x8F, 0x12, 0xA7, 0x60, 0xD9, 0x35, 0xE8, 0x4F}};

// McInstance's class: served by every motion driver, also by older ones
// that offer no identity function.
inline constexpr Guid kClassIdMcInstance = ClassIdFrom(0x05030084u);

inline constexpr HRESULT kHrIncompatibleDriver = Hr(0x98118122u);
inline constexpr size_t kDriverIdentityTextSize = 128;

// "name [v1.2.3.4]", "name [1.2.3]" or "name [<unknown>]", cut to 127
// characters.
void FormatDriverIdentity(char (&buffer)[kDriverIdentityTextSize], const DriverIdentity& identity);

// The identity the identity function answers with; set once the module's
// own check has passed (zero before).
void SetPublishedDriverIdentity(const DriverIdentity* identity);
// The identity function: copies the published identity into `out` and
// returns `out`.
DriverIdentity* GetDriverIdentity(DriverIdentity* out);
using DriverIdentityFunction = DriverIdentity* (*)(DriverIdentity* out);

// True when a driver with identity `own` may load next to what `server`
// already serves: no other identity function and no McInstance class, or an
// identity function answering `own`'s version. Otherwise reports the
// conflict (trace 148) on `server` and answers false.
bool CheckMotionDriverConflict(IObjectServer* const* server, const DriverIdentity& own);
void ReportDriverConflict(IObjectServer* const* server, const DriverIdentity& own, const DriverIdentity& found);
