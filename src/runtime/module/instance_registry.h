// Live-instance counters of classes that must all be gone when the module
// stops, and the leak report read from them. The constructors of the
// counted classes increment their counter, their destructors decrement it.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/interfaces/interfaces.h"

struct Zn5LibRegistry {
    const char* name;
    std::atomic<uint32_t> counters[3];
};

struct Zn5DrvRegistry {
    const char* name;
    std::atomic<uint32_t> counters[2];
};

// Whose counters they are: the legacy axis core and the legacy group's state
// machine in the library registry, the legacy axis and group objects in the
// driver registry.
inline constexpr int kLibCounterPhysicalAxis = 1;
inline constexpr int kLibCounterLegacyGroup = 2;
inline constexpr int kDrvCounterPhysicalAxis = 0;
inline constexpr int kDrvCounterCaGroup = 1;

// The module-wide registries.
Zn5LibRegistry& TheZn5LibRegistry();
Zn5DrvRegistry& TheZn5DrvRegistry();

// Leak code of a set of counters: bit i set when counter i is not 0.
uint64_t LeakCode(const std::atomic<uint32_t>* counters, int count);

// When the counters add up to n > 0: two traces (code 148) on *server when
// there is one and two debug prints, naming `library`, n, the registry and
// the leak code.
void ReportInstanceLeaks(IObjectServer* const* server, const char* library, const char* registryName,
                         const std::atomic<uint32_t>* counters, int count);
// The report over Zn5LibRegistry.
void ReportLeaks(IObjectServer* const* server, const char* library);
