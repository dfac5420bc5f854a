// A simulated open-loop hydraulic axis: the commanded output (setpoint
// velocity / reference velocity, through the curve object's inverse while
// its linearisation is on) drives a known valve curve with a dead band and
// unequal gains per side, plus seeded noise and a first-order lag; the
// position integrates the velocity.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "axis/support/hydraulic_stand_ins.h"
#include "axis/valve/identification/output_stepper.h"

struct HydraulicValve {
    // {output, velocity}, ascending: dead band +-0.05, steeper positive side.
    static constexpr uint32_t kPoints = 9;
    static constexpr double kTable[kPoints][2] = {{-1.0, -240.0}, {-0.6, -130.0}, {-0.3, -50.0}, {-0.05, 0.0}, {0.0, 0.0},
                                                  {0.05, 0.0},    {0.3, 70.0},    {0.6, 170.0}, {1.0, 280.0}};
    static double Velocity(double u) {
        if (u <= kTable[0][0]) return kTable[0][1];
        for (uint32_t i = 1; i < kPoints; ++i) {
            if (u <= kTable[i][0]) {
                const double f = (u - kTable[i - 1][0]) / (kTable[i][0] - kTable[i - 1][0]);
                return kTable[i - 1][1] + f * (kTable[i][1] - kTable[i - 1][1]);
            }
        }
        return kTable[kPoints - 1][1];
    }
};

class HydraulicAxisSim {
public:
    HydraulicAxisSim(double referenceVelocity, double position, uint32_t seed = 7)
        : referenceVelocity(referenceVelocity), position(position), rng_(seed) {}

    // One cycle of `dt` seconds under the setpoint velocity.
    void Step(double setpointVelocity, int64_t dtNs) {
        const double dt = static_cast<double>(dtNs) / 1e9;
        double u = setpointVelocity / referenceVelocity;
        if (curve && curve->enabled) u = InverseOfCurveObject(setpointVelocity);
        u = std::fmax(-1.0, std::fmin(1.0, u));
        output = u;
        double target = gain * HydraulicValve::Velocity(u);
        if (noise > 0.0) target += std::normal_distribution<double>(0.0, noise)(rng_);
        const double k = lag > 0.0 ? 1.0 - std::exp(-dt / lag) : 1.0;
        const double before = velocity;
        velocity += (target - velocity) * k;
        acceleration = (velocity - before) / dt;
        position += 0.5 * (before + velocity) * dt;
        time += dtNs;
    }
    ValveActualState State() const { return {velocity, acceleration, position, time}; }
    // The most the lag lets the axis run on after its velocity command drops.
    double LagDistance(double speed) const { return speed * lag; }

    double referenceVelocity;
    double position;
    double velocity = 0.0;
    double acceleration = 0.0;
    double output = 0.0;
    int64_t time = 1000000000;
    double lag = 0.02;     // s
    double noise = 0.0;    // standard deviation of the velocity [PosUnit/s]
    double gain = 1.0;     // this axis's valve: the known curve scaled
    HydraulicCurveObject* curve = nullptr;

private:
    // The output at which the curve object's points give the velocity.
    double InverseOfCurveObject(double v) const {
        double lo = -1.0, hi = 1.0;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (EvaluateValveCurve(*curve->table, mid) < v) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        return 0.5 * (lo + hi);
    }
    std::mt19937 rng_;
};
