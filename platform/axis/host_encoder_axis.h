// The host's encoder axis: a component object that stands in for an encoder
// axis of the runtime's motion system. Its position comes from a configured
// source, a ramp over the host's clock or another axis's actual position,
// read when asked; its origin and position-valid flag are set by the
// commands it takes at once (Reset, SetPosition, SetHomingState).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "axis/host_curve_objects.h"
#include "runtime/commands/command_interfaces.h"

inline constexpr Guid kClassIdHostEncoderAxis = GuidFrom("05FF0500-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostEncoderAxis = "Kvhost::HostEncoderAxis";

// Init parameters: the axis whose actual position it reads (u32; 0: the
// ramp), the ramp's velocity (f64, units/s) and the modulo period (f64).
inline constexpr uint32_t kPidEncoderSourceAxis = 0x05FF0070;
inline constexpr uint32_t kPidEncoderRampVelocity = 0x05FF0071;
inline constexpr uint32_t kPidEncoderModuloPeriod = 0x05FF0072;

// What the JSON API reads of an encoder axis.
inline constexpr uint32_t kPidEncoderMcToPlcStd = 0x0503C036;     // 24 bytes
inline constexpr uint32_t kPidEncoderMcToPlcAct = 0x0503C037;     // 32
inline constexpr uint32_t kPidEncoderMcToPlcModulo = 0x0503C038;  // 24

class HostEncoderAxis final : public HostCurveObject<kClassIdHostEncoderAxis, IMcCommandTarget> {
public:
    HostEncoderAxis();
    uint32_t AddRef() override { return HostCurveObject::AddRef(); }
    uint32_t Release() override { return HostCurveObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;

    // Commands run at once, in the caller's context.
    void SubmitCommand(HRESULT* code, IMcCommand* command) override;
    uint32_t GetCommandQueue(uint32_t commandType) override;
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override;
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) override;

    // ---- host side ---------------------------------------------------------
    // The clock of the ramp and the time stamps, in ns (the host's system
    // time unless a test sets another).
    void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
    bool PositionValid() const { return valid_; }

private:
    struct Source {
        double position, velocity;
    };
    HRESULT Configure(const InitParameterList* list) override;
    HRESULT Execute(IMcCommand* command);
    // The source's position and velocity now; no value when it cannot be read.
    Source Raw(int64_t nowNs);

    std::function<int64_t()> clock_;
    std::mutex lock_;  // origin and flag: commands and reads come from any thread
    uint32_t source_ = 0;
    double rampVelocity_ = 0.0;
    double period_ = 360.0;
    int64_t startNs_ = 0;
    double offset_ = 0.0;
    bool valid_ = true;
};

class HostEncoderAxisClassFactory final : public HostClassFactory<HostEncoderAxis> {
public:
    HostEncoderAxisClassFactory() : HostClassFactory(kClassIdHostEncoderAxis, kClassNameHostEncoderAxis) {}
};
