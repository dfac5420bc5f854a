// Lag supervision of a planar mover: six coordinate lag monitors fed every
// cycle from the lag-monitoring parameter set (double-buffered, read without
// blocking) and one lag error per cycle in which any coordinate exceeded.
#pragma once

#include <cstdint>

#include "planar/motion/coordinates/coordinate_lag_monitor.h"
#include "planar/mover/motion/parameter_buffers.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrLagExceeded = Hr(0x98114550u);
inline constexpr HRESULT kHrLagParameterInvalid = Hr(0x9811070Bu);

namespace lag_pid {
inline constexpr uint32_t kEnable = 0x0503011A, kMaximum = 0x050300BE, kDelay = 0x050300BF, kSmallest = 0x050301A1,
                          kLargest = 0x050301A2, kCurrent = 0x050301A8, kExceeded = 0x050301AB;
}

class MoverLagMonitor;

class LagParameterBuffer final : public ParameterBuffer {
public:
    explicit LagParameterBuffer(MoverLagMonitor& owner);
    HRESULT Validate() override;
    void CopyValuesFrom(const ParameterBufferBase& active) override;

    MoverLagMonitor& owner;
    HeldParam<uint8_t> enable{uint8_t(1)};
    Array6Binding maximum;  // A, B, C in radians
    Array6Binding delay;    // seconds
};

class MoverLagMonitor {
public:
    explicit MoverLagMonitor(McLogger* logger);
    MoverLagMonitor(const MoverLagMonitor&) = delete;
    MoverLagMonitor& operator=(const MoverLagMonitor&) = delete;

    // 0, or 0x98114550 when a coordinate's lag error came in this call.
    HRESULT Update(int64_t timeNs, const double (&set)[6], const double (&actual)[6]);
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* buffer);
    // The whole write: edit, degrees of 0x050300BE to radians in a copy,
    // the binding, commit, close. 0x98110708 when the edit is refused.
    HRESULT WriteParameter(uint32_t pid, const void* data, uint32_t size);
    void ResetPeaks();

    McLogger* logger;
    LagParameterBuffer buffers[2];
    DoubleBufferedParameterSet set;
    CoordinateLagMonitor monitors[6];
    uint8_t exceeded = 0;
};
