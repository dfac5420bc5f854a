// The drive side of the test axis: an actual position that lags the set-
// point by a following distance (plus a scripted offset), touch probes that
// latch where the actual position crosses a cam or sync position on the
// requested edge, the torque-limit parameter read and written a number of
// cycles after the request (with failure switches), set position, and the
// set-point state and trigger the Bode plot hold reads.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/holding/bode_hold_command.h"
#include "axis/commands/holding/wait_stable_command.h"
#include "axis/requests/homing_parameters.h"

// Probe ids the homing tests put into the settings' second word.
inline constexpr uint32_t kTestCamProbeId = 1;
inline constexpr uint32_t kTestSyncProbeId = 2;

class TestAxisDrive final : public HomingDrive, public ActualPositionSource, public AxisStateReader {
public:
    explicit TestAxisDrive(AxisCommandExecutor& executor) : executor_(executor) {}

    // The actual position.
    double followingDistance = 0.0;
    double offset = 0.0;
    // The probes.
    double camPosition = 0.0;
    double syncPosition = 0.0;
    int32_t probeFailure = 0;  // negative: the next probe check answers it
    // Finite: an activation latches at once at this position.
    double latchAtOnce = kNoValueMarker;
    std::vector<TouchProbeRequest> activations;
    std::vector<int64_t> activationTimes;
    std::vector<TouchProbeRequest> deactivations;
    // The torque limit.
    int16_t torqueLimit = 1000;
    int cyclesToComplete = 2;
    HRESULT readResult = S_OK_;    // of the operation
    HRESULT writeResult = S_OK_;
    HRESULT readCompletion = S_OK_;   // of the tracking status
    HRESULT writeCompletion = S_OK_;
    std::vector<int16_t> torqueWrites;
    int torqueReads = 0;
    // Set position.
    std::vector<double> setPositions;
    HRESULT setPositionResult = S_OK_;
    // The Bode plot's trigger: a value when written since the last read.
    RtOptional<uint8_t> trigger;

    double ActualPosition() override { return executor_.Pinned().values[2] - followingDistance + offset; }
    // The set-point's motion; under a load set-point the axis holds still.
    LimiterState CurrentMotion() override {
        const AxisSetpoint& p = executor_.Pinned();
        if (p.tag != 1) return {0.0, 0.0, p.values[2], p.time};
        return {p.values[0], p.values[1], p.values[2], p.time};
    }
    RampState MeasuredLoad() override { return {0.0, 0.0, executor_.Pinned().time}; }
    RtOptional<uint8_t> ReadTrigger() {
        RtOptional<uint8_t> v = trigger;
        trigger.Reset();
        return v;
    }

    HRESULT ActivateTouchProbe(const TouchProbeRequest& r, int64_t t,
                               const RtSharedPtr<TouchProbeTracker>& tracker) override {
        activations.push_back(r);
        activationTimes.push_back(t);
        probe_ = tracker;
        probeId_ = r.settings.word1;
        edge_ = r.settings.edge;
        last_ = ActualPosition();
        if (std::isfinite(latchAtOnce)) {
            tracker->Complete(TouchProbeResult{0, kTouchProbeLatched, latchAtOnce});
            probe_.Reset();
        }
        return S_OK_;
    }
    HRESULT DeactivateTouchProbe(const TouchProbeRequest& r) override {
        deactivations.push_back(r);
        probe_.Reset();
        return S_OK_;
    }
    HRESULT SetAxisPosition(double position, int64_t) override {
        setPositions.push_back(position);
        return setPositionResult;
    }
    HRESULT ReadTorqueLimit(const DriveParameterRequest& r) override {
        ++torqueReads;
        if (readResult < 0) return readResult;
        Schedule(r, false);
        return S_OK_;
    }
    HRESULT WriteTorqueLimit(const DriveParameterRequest& r) override {
        if (writeResult < 0) return writeResult;
        Schedule(r, true);
        return S_OK_;
    }
    DriveParameterAddress TorqueLimitAddress() override { return {0x6072, 0, 0}; }

    // After each cycle: the probe watches the new actual position, pending
    // parameter requests count down.
    void Tick() {
        const double now = ActualPosition();
        if (probe_) {
            if (probeFailure < 0) {
                probe_->Complete(TouchProbeResult{probeFailure, 0, kNoValueMarker});
                probe_.Reset();
            } else {
                const double mark = probeId_ == kTestSyncProbeId ? syncPosition : camPosition;
                const bool rising = last_ < mark && now >= mark;
                const bool falling = last_ > mark && now <= mark;
                if ((edge_ == 1 && rising) || (edge_ == 2 && falling)) {
                    probe_->Complete(TouchProbeResult{0, kTouchProbeLatched, mark});
                    probe_.Reset();
                }
            }
            last_ = now;
        }
        for (Pending& p : pending_) {
            if (p.cycles < 0 || --p.cycles > 0) continue;
            p.cycles = -1;
            if (p.write) {
                if (p.completion >= 0) {
                    torqueLimit = p.value;
                    torqueWrites.push_back(p.value);
                }
            } else if (p.completion >= 0) {
                *static_cast<int16_t*>(p.data) = torqueLimit;
            }
            p.tracking->Complete(p.completion, 0);
        }
    }

private:
    struct Pending {
        RtSharedPtr<CommandStatus> tracking;
        void* data;
        int16_t value;
        bool write;
        HRESULT completion;
        int cycles;
    };
    void Schedule(const DriveParameterRequest& r, bool write) {
        int16_t v = 0;
        if (write) v = *static_cast<const int16_t*>(r.data);
        pending_.push_back(
            Pending{r.tracking, r.data, v, write, write ? writeCompletion : readCompletion, cyclesToComplete});
    }

    AxisCommandExecutor& executor_;
    RtSharedPtr<TouchProbeTracker> probe_;
    uint32_t probeId_ = 0;
    uint32_t edge_ = 0;
    double last_ = 0.0;
    std::vector<Pending> pending_;
};
