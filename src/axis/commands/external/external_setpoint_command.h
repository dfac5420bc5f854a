// MC_ActivateExternalSetpointGeneration: an outside source drives the axis
// every cycle. The adapter between the command and the source checks every
// value the source delivers and, when monitoring is asked for, every step
// against the axis's dynamics; the command hands the checked values to the
// executor until another command aborts it. The source's generation is
// closed once, when the command's status ends (Done or Aborted), or when
// the adapter goes without that having happened.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command.h"
#include "axis/commands/command_pool.h"
#include "axis/commands/motion_services.h"
#include "axis/requests/axis_interfaces.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/interfaces/interfaces.h"

inline constexpr HRESULT kHrExternalPositionInvalid = Hr(0x98118196u);
inline constexpr HRESULT kHrExternalVelocityInvalid = Hr(0x98118146u);
inline constexpr HRESULT kHrExternalAccelerationInvalid = Hr(0x981181A9u);
inline constexpr HRESULT kHrExternalStepRejected = Hr(0x98118140u);
inline constexpr HRESULT kHrExternalStartRejected = Hr(0x98118148u);
inline constexpr uint32_t kSystemResultBits = 0x98110000u;
inline constexpr double kExternalStepTolerance = 1e-6;

// The outside source, reached only through these operations.
class IExternalSetpointSource : public IComponentBase {
public:
    virtual HRESULT OpenGeneration(int64_t handle) = 0;  // 3
    virtual HRESULT StartGeneration(int64_t handle, int64_t startNs, double position, double velocity,
                                    double acceleration) = 0;  // 4
    // The time is seconds since the start.
    virtual HRESULT GetSetpoint(int64_t handle, double seconds, double* position, double* velocity,
                                double* acceleration) = 0;  // 5
    virtual HRESULT CloseGeneration(int64_t handle) = 0;    // 6

protected:
    ~IExternalSetpointSource() = default;
};

struct ExternalStartTime {
    int64_t ns;
    double remainder;  // seconds
};

struct ExternalSetpoint {
    double velocity;
    double acceleration;
    double position;
    int64_t time;
};

class ExternalSetpointAdapter {
public:
    // Takes a reference on the source; the monitor's limits are the axis's.
    ExternalSetpointAdapter(IExternalSetpointSource* source, const DynamicLimits& axisLimits, bool monitoring);
    ExternalSetpointAdapter(const ExternalSetpointAdapter&) = delete;
    ExternalSetpointAdapter& operator=(const ExternalSetpointAdapter&) = delete;

    virtual HRESULT OpenGeneration(int64_t handle);  // 0
    virtual HRESULT StartGeneration(int64_t handle, const ExternalStartTime& time,
                                    const MotionState1D& state);                     // 1
    virtual HRESULT GetSetpoint(int64_t handle, int64_t timeNs, ExternalSetpoint& out);  // 2
    // Only the first call after an open reaches the source.
    virtual void CloseGeneration(int64_t handle);  // 3
    virtual DynamicLimits GetLimits() const;       // 4
    // Closes a generation still open, releases the source.
    virtual ~ExternalSetpointAdapter();  // 5

    int64_t StartTime() const { return startTime_; }
    bool Monitoring() const { return monitoring_; }

private:
    IExternalSetpointSource* source_;
    DynamicsMonitor monitor_;
    int64_t startTime_ = kNoSetpointTime;
    bool monitoring_;
    bool open_ = false;
    int64_t openHandle_ = 0;
};

class ExternalSetpointGeneratorCommand final : public AxisCommandBase {
public:
    // Closes the generation when the status ends; without a status the
    // command's own end does it.
    ExternalSetpointGeneratorCommand(StatusRef status, RtSharedPtr<ExternalSetpointAdapter> adapter, int64_t handle);

    HRESULT Start(const AxisState5& state, const AxisStartPair& pair) override;  // 1
    AxisSetpointResult Evaluate(int64_t timeNs) override;                       // 2
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override {
        return modified ? kHrCommandNotAllowed : S_OK_;
    }                                                                           // 3
    void Abort(int32_t reason) override;                                       // 4
    void Finish() override;                                                    // 5
    int32_t GetKind() const override { return kKindVelocity; }                 // 8
    DynamicLimits GetDynamicLimits() const override { return adapter_->GetLimits(); }  // 11

    int64_t Handle() const { return handle_; }

protected:
    HRESULT OnStart(const AxisState5& state) override;  // 14

private:
    RtSharedPtr<ExternalSetpointAdapter> adapter_;
    int64_t handle_;
};

struct ExternalSetpointCreation {
    HRESULT result;
    RtSharedPtr<AxisCommand> command;  // when the result is not negative
};

// Builds the adapter, opens the generation (a negative result fails the
// creation and closes nothing) and makes the command in a pool block.
ExternalSetpointCreation CreateExternalSetpointGenerator(CommandPool& pool, StatusRef status,
                                                         IExternalSetpointSource* source, int64_t handle,
                                                         const DynamicLimits& axisLimits, bool monitoring);
