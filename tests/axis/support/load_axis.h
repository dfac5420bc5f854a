// The test axis of the commands that follow a measured quantity: a motion
// state the executor's set-points move, and a measured load (value, rate,
// time) that follows the load set-point through a first-order lag and can
// be pushed past it. `source` is the executor's set-point source, whose
// start pair is the measured load.
#pragma once

#include <cmath>
#include <cstdint>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/external/axis_state_reader.h"

class LoadTestAxis final : public AxisStateReader {
public:
    LimiterState motion{0.0, 0.0, 0.0, 0};
    RampState load{0.0, 0.0, 0};
    double lagSeconds = 0.01;  // time constant of the load's lag

    LimiterState CurrentMotion() override { return motion; }
    RampState MeasuredLoad() override { return load; }

    // Takes a set-point at its time: a load set-point drives the lag (the
    // motion is the test's to move), a motion set-point moves the axis and
    // leaves the load where it is.
    void Follow(const AxisSetpoint& s) {
        if (s.tag == 0) {
            const double dt = static_cast<double>(s.time - load.time) / 1e9;
            if (dt > 0.0) {
                const double before = load.value;
                load.value = s.values[0] + (load.value - s.values[0]) * std::exp(-dt / lagSeconds);
                load.rate = (load.value - before) / dt;
            }
        } else {
            motion = {s.values[0], s.values[1], s.values[2], s.time};
            load.rate = 0.0;
        }
        load.time = s.time;
    }
    // The load jumps by `by` and moves on with `rate`.
    void Push(double by, double rate) {
        load.value += by;
        load.rate = rate;
    }

    class Source final : public AxisSetpointProvider {
    public:
        explicit Source(LoadTestAxis& axis) : axis_(axis) {}
        AxisState5 CurrentMotion() override {
            const LimiterState& m = axis_.motion;
            return {m.velocity, m.acceleration, m.position, m.time, 0.0};
        }
        AxisStartPair CurrentPair() override { return {axis_.load.value, axis_.load.rate, axis_.load.time, 0.0}; }

    private:
        LoadTestAxis& axis_;
    };
    Source source{*this};
};
