/*
 * Holds the live-instance counters of two class groups and turns the library group's counters into
 * a leak report. The sum of the counters decides whether anything is reported, and a bit code
 * tells which counters are not 0. Each message goes to the trace service and to the debug output.
 */
#include "runtime/module/instance_registry.h"

#include "runtime/services/debug_print.h"
#include "runtime/module/mc_logger.h"

namespace {

// Constant-initialised: the counters work before any initialiser runs.
Zn5LibRegistry g_libRegistry{"Zn5LibRegistry", {}};
Zn5DrvRegistry g_drvRegistry{"Zn5DrvRegistry", {}};

}  // namespace

Zn5LibRegistry& TheZn5LibRegistry() { return g_libRegistry; }
Zn5DrvRegistry& TheZn5DrvRegistry() { return g_drvRegistry; }

// Counters {0, 2, 1} give code 6: bits 1 and 2 are set, and how many instances remain does not
// show. The 64-bit result limits `count` to 64.
uint64_t LeakCode(const std::atomic<uint32_t>* counters, int count) {
    uint64_t code = 0;
    for (int i = 0; i < count; ++i)
        if (counters[i].load(std::memory_order_relaxed) != 0) code |= uint64_t{1} << i;
    return code;
}

void ReportInstanceLeaks(IObjectServer* const* server, const char* library, const char* registryName,
                         const std::atomic<uint32_t>* counters, int count) {
    uint32_t n = 0;
    for (int i = 0; i < count; ++i) n += counters[i].load(std::memory_order_relaxed);
    // With nothing left alive the report is silent.
    if (n == 0) return;
    const unsigned long long code = LeakCode(counters, count);
    const int lost = static_cast<int>(n);
    TraceFormatted(server, kTraceError,
                   "%s%s: !!! ATTENTION: Found Memory Leak!!! Detected %d lost class instance(s) from %s (code: "
                   "0x%llx)!",
                   "", library, lost, registryName, code);
    // Does not depend on the server, so the report appears here even when TraceFormatted had none
    // to write to.
    DebugPrint(
        "%hs%hs: !!! ATTENTION: Found Memory Leak!!! Detected %d lost class instance(s) from %hs (code: 0x%llx)!!\n",
        "", library, lost, registryName, code);
    TraceFormatted(server, kTraceError,
                   "%s%s: An unreleased instance from %s was detected! Note: This message appears once for each "
                   "lost instance.",
                   "", library, registryName);
    DebugPrint(
        "%hs%hs: An unreleased instance from %hs was detected! Note: This message appears once for each lost "
        "instance.\n",
        "", library, registryName);
}

void ReportLeaks(IObjectServer* const* server, const char* library) {
    // The 3 must match the size of the counter array in Zn5LibRegistry; the driver registry is not
    // part of this report.
    ReportInstanceLeaks(server, library, g_libRegistry.name, g_libRegistry.counters, 3);
}
