// A row per cycle of every task for measuring the host: which task, when,
// how long the cycle was busy and what it allocated (heap, module memory).
// The rows are reserved before the run; a cycle only fills one in.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct HostCycleRow {
    uint32_t task;
    int64_t timeNs;  // the cycle's simulated start
    int64_t busyNs;
    uint64_t heapAllocations;
    uint64_t moduleAllocations;
    int64_t lateNs;  // after its time on the wall clock (a paced run's; else 0)
};

class HostCycleRecord {
public:
    void Reserve(size_t rows) { rows_.reserve(rows); }
    // Past the reserved rows a cycle is only counted, never stored.
    void Add(const HostCycleRow& row) {
        if (rows_.size() < rows_.capacity())
            rows_.push_back(row);
        else
            ++missed_;
    }
    const std::vector<HostCycleRow>& Rows() const { return rows_; }
    uint64_t Missed() const { return missed_; }
    // CSV: task,time_s,busy_ns,heap,module,late_ns; false when the file cannot be written.
    bool Write(const std::string& path) const;

private:
    std::vector<HostCycleRow> rows_;
    uint64_t missed_ = 0;
};

// Heap allocations counted by the program (kvhost counts its own); 0 when
// nobody counts.
uint64_t HostHeapAllocations();
void HostCountHeapAllocation();
