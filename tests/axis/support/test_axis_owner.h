// The host's executor owner over the test provider and the capturing
// logger, with every set-point and cycle result kept, and the test axis's
// drive (actual position, touch probes, torque limit, set position, the
// Bode plot's state and trigger) behind the commands that need it.
#pragma once

#include <cstring>
#include <vector>

#include "axis/host_axis_owner.h"
#include "axis/requests/request_status.h"
#include "axis/support/command_fixtures.h"
#include "axis/support/test_axis_drive.h"

// The Halt payload as the host's owner reads it.
using HaltPayloadForTest = HostHaltPayload;

class TestAxisOwner final {
public:
    // MoveJog: 64 bytes, feedback kind 1, a one-byte channel of kind 6 (1
    // while the button is held).
    static constexpr uint32_t kTestJogType = 0x10A7;
    static constexpr uint32_t kTestJogUpdate = 6;

    TestAxisOwner() {
        host.services.actualPosition = &drive;
        host.services.states = &drive;
        host.services.homing = &drive;
    }

    HRESULT Execute(IMcCommand* command) {
        const HRESULT hr = Handle(command);
        command->CommandComplete(hr);
        return hr;
    }
    HRESULT Handle(IMcCommand* command) { return host.Handle(command); }
    // The owner's cycle, then the drive sees the new set-point.
    HRESULT Cycle(int64_t t) {
        AxisSetpoint out;
        const HRESULT hr = host.Cycle(t, &out);
        drive.Tick();
        results.push_back(hr);
        if (hr >= 0) outputs.push_back(out);
        return hr;
    }

    TestParameterProvider provider;
    CapturingLogger logger;
    HostAxisOwner host{provider, logger};
    AxisCommandExecutor& executor = host.executor;
    TestAxisDrive drive{host.executor};
    // What the axis puts into a Home record besides the position.
    HomingParameters& homing = host.homing;
    std::vector<HRESULT> results;
    std::vector<AxisSetpoint> outputs;
};
