#include "host/cycle_record.h"

#include <cstdio>

namespace {
std::atomic<uint64_t> gHeapAllocations{0};
}  // namespace

uint64_t HostHeapAllocations() { return gHeapAllocations.load(std::memory_order_relaxed); }

void HostCountHeapAllocation() { gHeapAllocations.fetch_add(1, std::memory_order_relaxed); }

bool HostCycleRecord::Write(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs("task,time_s,busy_ns,heap,module,late_ns\n", f);
    for (const HostCycleRow& r : rows_)
        std::fprintf(f, "0x%08X,%.9f,%lld,%llu,%llu,%lld\n", r.task, static_cast<double>(r.timeNs) / 1e9,
                     static_cast<long long>(r.busyNs), static_cast<unsigned long long>(r.heapAllocations),
                     static_cast<unsigned long long>(r.moduleAllocations), static_cast<long long>(r.lateNs));
    return std::fclose(f) == 0;
}
