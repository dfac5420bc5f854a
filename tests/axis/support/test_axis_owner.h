// The host's executor owner over the test provider and the capturing
// logger, with every set-point and cycle result kept. MC_Stop keeps other
// commands out until the test lets go (`stopBlocking`).
#pragma once

#include <vector>

#include "axis/host_axis_owner.h"
#include "axis/support/command_fixtures.h"

// The Halt payload as the host's owner reads it.
using HaltPayloadForTest = HostHaltPayload;

class TestAxisOwner final {
public:
    TestAxisOwner() { host.stopBlocking = true; }

    HRESULT Execute(IMcCommand* command) { return host.Execute(command); }
    HRESULT Handle(IMcCommand* command) { return host.Handle(command); }
    HRESULT Cycle(int64_t t) {
        AxisSetpoint out;
        const HRESULT hr = host.Cycle(t, &out);
        results.push_back(hr);
        if (hr >= 0) outputs.push_back(out);
        return hr;
    }

    TestParameterProvider provider;
    CapturingLogger logger;
    HostAxisOwner host{provider, logger};
    AxisCommandExecutor& executor = host.executor;
    bool& stopBlocking = host.stopBlocking;
    std::vector<HRESULT> results;
    std::vector<AxisSetpoint> outputs;
};
