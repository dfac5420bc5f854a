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
    // MoveJog, which the host's owner refuses: 64 bytes, feedback kind 1, a
    // one-byte channel of kind 6 (1 while the button is held).
    static constexpr uint32_t kTestJogType = 0x10A7;
    static constexpr uint32_t kTestJogUpdate = 6;

    TestAxisOwner() { host.services = AxisCommandServices{&drive, &drive, &drive}; }

    HRESULT Execute(IMcCommand* command) {
        const HRESULT hr = Handle(command);
        command->CommandComplete(hr);
        return hr;
    }
    HRESULT Handle(IMcCommand* command) {
        const McCommandHeader* head = command ? command->GetCommandData() : nullptr;
        if (head && head->type == kTestJogType) return HandleJog(QueuedRequest{command, 0});
        return host.Handle(command);
    }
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

private:
    class JogChannel final : public JogSignal {
    public:
        JogChannel(IMcCommand* command, uint32_t tag) : reader_(command, tag) {}
        bool Expired() override { return false; }
        uint16_t ReadWord() override {
            const RtOptional<uint8_t> v = reader_();
            return v.Engaged() ? uint16_t(0x100 | v.Value()) : uint16_t(0);
        }

    private:
        UpdateReader<uint8_t> reader_;
    };

    HRESULT HandleJog(const QueuedRequest& request) {
        const HRESULT envelope = CheckRequestEnvelope(request.command, kTestJogType, 64, kFeedbackStatus, kTestJogUpdate);
        if (envelope < 0) return envelope;
        OptionalRequest<RawPayload<56>> view(request.command, request.tag, FeedbackRecordSize(kFeedbackStatus));
        MoveJogRequest r;
        AssignStatusRef(r.status, ConstructRequestStatus(std::move(view.feedback)));
        const uint8_t* p = view.PayloadBytes();
        std::memcpy(&r.targetVelocity, p, 8);
        std::memcpy(&r.dynLimit, p + 8, 32);
        std::memcpy(&r.bufferMode, p + 40, 2);
        std::memcpy(&r.timeoutDuration, p + 48, 8);
        r.initialJogWord = 0x101;
        r.jogSignal = MakeShared<JogChannel>(request.command, request.tag);
        return host.Dispatch(S_OK_, r, r.status);
    }
};
