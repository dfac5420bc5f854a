// An outside set-point source for the external generation tests: scripted
// results for open, start and get, a trajectory as a function of the time
// since the start, and a record of every call.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "axis/commands/external/external_setpoint_command.h"
#include "runtime/platform_fakes.h"

struct ExternalSample {
    double position;
    double velocity;
    double acceleration;
};

class FakeExternalSource final : public FakeObject<IExternalSetpointSource> {
public:
    HRESULT openResult = S_OK_;
    HRESULT startResult = S_OK_;
    HRESULT getResult = S_OK_;
    std::function<ExternalSample(double)> trajectory = [](double) { return ExternalSample{0.0, 0.0, 0.0}; };

    std::vector<int64_t> opened;
    std::vector<int64_t> closed;
    struct StartCall {
        int64_t handle;
        int64_t startNs;
        double position, velocity, acceleration;
    };
    std::vector<StartCall> starts;
    std::vector<double> asked;  // seconds since the start

    HRESULT OpenGeneration(int64_t handle) override {
        opened.push_back(handle);
        return openResult;
    }
    HRESULT StartGeneration(int64_t handle, int64_t startNs, double p, double v, double a) override {
        starts.push_back({handle, startNs, p, v, a});
        return startResult;
    }
    HRESULT GetSetpoint(int64_t, double seconds, double* p, double* v, double* a) override {
        asked.push_back(seconds);
        const ExternalSample s = trajectory(seconds);
        *p = s.position;
        *v = s.velocity;
        *a = s.acceleration;
        return getResult;
    }
    HRESULT CloseGeneration(int64_t handle) override {
        closed.push_back(handle);
        return S_OK_;
    }
};
