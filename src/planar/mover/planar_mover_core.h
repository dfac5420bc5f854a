// The mover core's state machine: a planar state node over a device adapter
// whose hooks enable, disable and reset the hardware mover, each step with
// its own time-out. Runs in the execution task; `Cycle` takes the task's
// time, which the time-outs are measured against.
#pragma once

#include <cstdint>

#include "planar/common/planar_state_link.h"
#include "planar/common/planar_state_node.h"
#include "planar/mover/hardware_mover_interface.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/objects/mc_object_base.h"

namespace mover_pid {
inline constexpr uint32_t kTimeout = 0x0503D004;
}

inline constexpr int32_t kErrMoverTimeout = int32_t(0x98118124u);
inline constexpr int64_t kNoStartTime = -1234567890;

class PlanarMoverCore {
public:
    PlanarMoverCore(LogPrefixAdapter* log, RtSharedPtr<HardwareMoverInterface> hardware);
    PlanarMoverCore(const PlanarMoverCore&) = delete;
    PlanarMoverCore& operator=(const PlanarMoverCore&) = delete;

    // One execution cycle: the hardware's input, then the node's step.
    void Cycle(int64_t time);

    void Enable(const CommandRef& command);
    void Disable(const CommandRef& command);
    void Reset(const CommandRef& command);

    // 0x98110703 for an id that is not the core's.
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data);
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data);

    PlanarStateNode& Node() { return node_; }
    int64_t Timeout() const { return timeout_; }

private:
    void StartEnable(int32_t* result);
    bool IsEnableDone();
    void StartDisable();
    bool IsDisableDone();
    void StartReset(int32_t* result);
    bool IsResetDone();
    // True when the step begun at `start` ran out of time: logged, raised
    // on the node with target Disabled, its start cleared.
    bool TimedOut(int64_t& start, const char* message);

    LogPrefixAdapter* log_;
    RtSharedPtr<HardwareMoverInterface> hardware_;
    RtSharedPtr<PlanarDeviceAdapter> adapter_;
    PlanarStateNode node_;
    int64_t now_ = 0;
    int64_t timeout_ = 5'000'000'000;
    int64_t enableStart_ = kNoStartTime, disableStart_ = kNoStartTime, resetStart_ = kNoStartTime;
};
