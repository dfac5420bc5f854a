// An executor owner as an axis bridge would be one: it takes the requests
// of its MET (MoveAbsolute, MoveRelative, MoveModulo, MoveVelocity, Halt,
// Stop, Home, ReversingSequence, MC_DwellTime,
// MC_WaitForStableActualPosition and the jog), converts and dispatches them
// to the motion command makers, and runs the owner's cycle with its drive.
#pragma once

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "axis/commands/axis_command_dispatcher.h"
#include "axis/planner/moves/axis_planner.h"
#include "axis/requests/input_checks.h"
#include "axis/requests/motion_requests.h"
#include "axis/requests/request_converters.h"
#include "axis/support/command_fixtures.h"
#include "axis/support/test_axis_drive.h"

class TestAxisOwner;

// The Halt payload as the planar mover reads it.
struct HaltPayloadForTest {
    DynamicLimits dynLimit;
    uint16_t bufferMode;
};

class TestAxisOwner final : public AxisEnableQuery, public AxisSetpointProvider {
public:
    TestAxisOwner() : executor(provider, logger, *this), drive(executor) {
        executor.ResizeQueue(10);
        executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
        services = AxisCommandServices{&drive, &drive, &drive};
        context = AxisCommandContext{&logger, &executor, this, &provider, MotionCommandMakers(), &services};
        Current() = this;
    }
    ~TestAxisOwner() override { Current() = nullptr; }

    bool IsEnabled() override { return enabled; }
    AxisState5 CurrentMotion() override {
        const AxisSetpoint& p = executor.Pinned();
        return {p.values[0], p.values[1], p.values[2], p.time, p.offset};
    }
    AxisStartPair CurrentPair() override { return {executor.Pinned().values[2], executor.Pinned().values[0], 0, 0}; }

    // The drain of a motion object: the handler's result goes into the
    // command.
    HRESULT Execute(IMcCommand* command) {
        const HRESULT hr = Handle(command);
        command->CommandComplete(hr);
        return hr;
    }

    HRESULT Handle(IMcCommand* command) {
        const QueuedRequest request{command, 0};
        const uint32_t type = command->GetCommandData()->type;
        HRESULT hr = kHrCommandNotSupported;
        if (type == 4232 || type == 4256 || type == 4258) {
            PositionMoveRequest record;
            hr = Dispatch(ConvertPositionMove(request, record), record, record.status);
        } else if (type == 4110) {
            StopRequest record;
            hr = Dispatch(ConvertStop(request, record), record, record.status);
        } else if (type == 4244) {
            HaltRequest record;
            auto view = UnpackRequest<4244>(request);
            if (!view.Engaged()) {
                hr = view.Error();
            } else {
                AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
                HaltPayloadForTest p;
                std::memcpy(&p, view.PayloadBytes(), sizeof p);
                record.dynLimit = p.dynLimit;
                record.bufferMode = p.bufferMode;
                hr = Dispatch(S_OK_, record, record.status);
            }
        } else {
            hr = HandleHolding(request, type);
        }
        return hr;
    }

    // The further request types, each record filled from its view as a
    // planar mover's handler does.
    HRESULT HandleHolding(const QueuedRequest& request, uint32_t type) {
        auto fill = [&](auto&& view, AxisCommandRequest& record, StatusRef& status, RtSharedPtr<CommandStatus> made,
                        auto&& copy) -> HRESULT {
            if (!view.Engaged()) return view.Error();
            AssignStatusRef(status, std::move(made));
            copy(view.PayloadBytes());
            return Dispatch(S_OK_, record, status);
        };
        switch (type) {
            case 4111: {
                MoveVelocityRequest r;
                auto view = UnpackRequest<4111>(request);
                if (!view.Engaged()) return view.Error();
                return fill(std::move(view), r, r.status, MakeVelocityStatus(std::move(view.feedback)),
                            [&](const uint8_t* p) {
                                std::memcpy(&r.targetVelocity, p, 8);
                                std::memcpy(&r.dynLimit, p + 8, 32);
                                std::memcpy(&r.bufferMode, p + 40, 2);
                            });
            }
            case 173: {
                ReversingSequenceRequest r;
                auto view = UnpackRequest<173>(request);
                if (!view.Engaged()) return view.Error();
                return fill(std::move(view), r, r.status, ConstructRequestStatus(std::move(view.feedback)),
                            [&](const uint8_t* p) {
                                std::memcpy(&r.workTargetPosition, p, 8);
                                std::memcpy(&r.workDynLimit, p + 8, 32);
                                std::memcpy(&r.idleTimeInWork, p + 40, 8);
                                std::memcpy(&r.baseTargetPosition, p + 48, 8);
                                std::memcpy(&r.baseDynLimit, p + 56, 32);
                                std::memcpy(&r.idleTimeInBase, p + 88, 8);
                            });
            }
            case 4231: {
                DwellTimeRequest r;
                auto view = UnpackRequest<4231>(request);
                if (!view.Engaged()) return view.Error();
                return fill(std::move(view), r, r.status, ConstructRequestStatus(std::move(view.feedback)),
                            [&](const uint8_t* p) {
                                std::memcpy(&r.f0, p, 8);
                                std::memcpy(&r.u8, p + 8, 2);
                            });
            }
            case 174: {
                WaitStableRequest r;
                auto view = UnpackRequest<174>(request);
                if (!view.Engaged()) return view.Error();
                return fill(std::move(view), r, r.status, MakeWaitStableStatus(std::move(view.feedback)),
                            [&](const uint8_t* p) { std::memcpy(r.values, p, 24); });
            }
            case 183: {
                HomeRequest r;
                RequestContext c;
                c.logger = &logger;
                const HRESULT converted = ConvertHome(c, request, r);
                r.settings = homing;
                return Dispatch(converted, r, r.status);
            }
            case kTestJogType: {
                const HRESULT envelope = CheckRequestEnvelope(request.command, kTestJogType, 64, 1, kTestJogUpdate);
                if (envelope < 0) return envelope;
                OptionalRequest<RawPayload<56>> view(request.command, request.tag, 8);
                MoveJogRequest r;
                AssignStatusRef(r.status, ConstructRequestStatus(std::move(view.feedback)));
                const uint8_t* p = view.PayloadBytes();
                std::memcpy(&r.targetVelocity, p, 8);
                std::memcpy(&r.dynLimit, p + 8, 32);
                std::memcpy(&r.bufferMode, p + 40, 2);
                std::memcpy(&r.timeoutDuration, p + 48, 8);
                r.initialJogWord = 0x101;
                r.jogSignal = MakeShared<ChannelJogSignal>(request.command, request.tag);
                return Dispatch(S_OK_, r, r.status);
            }
            default:
                return kHrCommandNotSupported;
        }
    }

    // The jog's type and its one-byte channel (1 while the button is held).
    static constexpr uint32_t kTestJogType = 0x10A7;
    static constexpr uint32_t kTestJogUpdate = 6;
    class ChannelJogSignal final : public JogSignal {
    public:
        ChannelJogSignal(IMcCommand* command, uint32_t tag) : reader_(command, tag) {}
        bool Expired() override { return false; }
        uint16_t ReadWord() override {
            const RtOptional<uint8_t> v = reader_();
            return v.Engaged() ? uint16_t(0x100 | v.Value()) : uint16_t(0);
        }

    private:
        UpdateReader<uint8_t> reader_;
    };

    HRESULT Cycle(int64_t t) {
        AxisSetpoint out;
        const HRESULT hr = executor.RunOwnerCycle(t, &out);
        drive.Tick();
        results.push_back(hr);
        if (hr >= 0) outputs.push_back(out);
        return hr;
    }

    TestParameterProvider provider;
    CapturingLogger logger;
    AxisCommandExecutor executor;
    TestAxisDrive drive;
    AxisCommandServices services;
    AxisCommandContext context{};
    // What the requester's handler puts into a Home record besides the position.
    HomingParameters homing;
    bool enabled = true;
    std::vector<HRESULT> results;
    std::vector<AxisSetpoint> outputs;

    static TestAxisOwner*& Current() {
        static TestAxisOwner* owner = nullptr;
        return owner;
    }

private:
    // A converter that failed after storing the status completes it, as a
    // planar mover does.
    HRESULT Dispatch(HRESULT converted, AxisCommandRequest& record, StatusRef& status) {
        if (converted < 0) {
            if (status.status) status.status->Complete(converted, status.slot);
            return converted;
        }
        return CheckAxisCommandRequest(context, record);
    }
};
