// A valve characterisation command on a simulated hydraulic axis with the
// stand-ins of its curve object, position controller and encoder, the
// axis's parameter block and an in-memory file service behind the task
// port; the request is filled as the converter would fill it.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "axis/bootdata/boot_data_fakes.h"
#include "axis/requests/request_status.h"
#include "axis/support/hydraulic_axis.h"
#include "axis/valve/characterization/valve_characterization_command.h"

inline constexpr int64_t kValveRigCycle = 2000000;  // 2 ms
inline constexpr uint32_t kValveRigCurveOid = 0x01030012;

// The simulated axis as the command reads it.
class SimulatedAxisStates final : public AxisStateReader {
public:
    explicit SimulatedAxisStates(HydraulicAxisSim& sim) : sim_(sim) {}
    LimiterState CurrentMotion() override { return {sim_.velocity, sim_.acceleration, sim_.position, sim_.time}; }
    RampState MeasuredLoad() override { return {}; }

private:
    HydraulicAxisSim& sim_;
};

struct ValveRigOptions {
    double stepsize = 0.5;
    double outputLimit = 1.0;
    double start = 700.0;
    uint16_t option = kValveOptionDefault;
    double settling = 0.1;
    double recovery = 0.2;
    double noise = 1.0;
    double gain = 1.0;
    uint32_t seed = 7;
};

// The objects of one hydraulic axis.
struct HydraulicAxisObjects {
    static constexpr double kReference = 300.0;

    explicit HydraulicAxisObjects(const ValveRigOptions& o) : sim(kReference, o.start, o.seed), states(sim) {
        sim.noise = o.noise;
        sim.gain = o.gain;
        sim.curve = &object;
        encoder.mode = 1;
        block.Active().positionLimitEnforcementEnabled = true;
        object.enabled = true;
    }
    template <class I>
    static InterfaceRef<I> Ref(I* object) {
        object->AddRef();
        return InterfaceRef<I>::Adopt(object);
    }
    // The type-16 fields of this axis.
    void Fill(ValveIdentificationRequest& r, const ValveRigOptions& o) {
        r.axisOid = 0x01030010;
        r.strategy = o.option;
        r.outputStepsize = o.stepsize;
        r.dynLimit[0] = 3000.0;
        r.dynLimit[1] = 3000.0;
        r.dynLimit[2] = 60000.0;
        r.settlingTime = o.settling;
        r.recoveryTime = o.recovery;
        r.minDeltaPosition = 20.0;
        r.positionLimitNegative = 0.0;
        r.positionLimitPositive = 1000.0;
        r.outputLimit = o.outputLimit;
        r.u104 = 0;
        r.links.curve.ref = Ref<IValveCharacteristicCurve>(&object);
        r.links.curve.oid = kValveRigCurveOid;
        r.links.positionController.ref = Ref<IPositionController>(&controller);
        r.links.positionController.oid = 0x01030011;
        r.links.encoder.ref = Ref<IServedObject>(&encoder);
        r.links.encoder.oid = 0x01030013;
    }
    ValveCharacterizationSetup Setup(McLogger* logger, const ValveRigOptions& o,
                                     RtSharedPtr<ValveCharacterizationRun> run = {}) {
        return {kReference,
                {o.outputLimit * kReference, 3000.0, 3000.0, 60000.0},
                1000.0,
                1000.0,
                &block,
                &states,
                logger,
                std::move(run)};
    }

    HydraulicCurveObject object;
    HydraulicPositionController controller;
    HydraulicEncoder encoder;
    AxisParameterBlock block;
    HydraulicAxisSim sim;
    SimulatedAxisStates states;
};

struct ValveCommandRig {
    explicit ValveCommandRig(const ValveRigOptions& o = {}) : options(o), axis(o) {
        status = MakeValveIdentificationStatus(FeedbackWriter{});
        axis.Fill(request, o);
        port.AddRef();
        request.owner.ref = InterfaceRef<IComponentBase>::Adopt(&port);
    }
    void Create(RtSharedPtr<ValveCharacterizationRun> run = {}) {
        command = MakeShared<ValveCharacterizationCommand>(StatusRef{status, 0}, request,
                                                           axis.Setup(&logger, options, std::move(run)));
    }
    HRESULT Start() {
        return command->Start(AxisState5{0.0, 0.0, axis.sim.position, axis.sim.time, 0.0}, AxisStartPair{});
    }
    AxisSetpointResult Cycle() {
        const AxisSetpointResult r = command->Evaluate(axis.sim.time);
        axis.sim.Step(r.ok ? r.setpoint.values[0] : 0.0, kValveRigCycle);
        return r;
    }
    // Cycles until the command finishes or fails (`cycles` at most).
    AxisSetpointResult RunToEnd(int cycles) {
        AxisSetpointResult r;
        for (int i = 0; i < cycles; ++i) {
            r = Cycle();
            if (!r.ok || r.finished) return r;
        }
        return r;
    }
    bool Logged(const std::string& text) const {
        for (const auto& e : logger.entries)
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }
    uint32_t Step() { return command->Runner().Identification() ? command->Runner().Identification()->CurrentStep() : 7u; }

    ValveRigOptions options;
    CapturingLogger logger;
    HydraulicAxisObjects axis;
    MemoryFilePort port;
    RtSharedPtr<CommandStatus> status;
    ValveIdentificationRequest request;
    RtSharedPtr<ValveCharacterizationCommand> command;
};

// Every identified point of a curve lies on the truth within the noise.
inline void ExpectCurveOnTruth(const std::vector<ValveCurvePair>& points, double gain, size_t minimumPerSide) {
    size_t positive = 0, negative = 0;
    for (const ValveCurvePair& p : points) {
        if (std::fabs(p.linear) < 1e-9 || std::fabs(p.linear) > 1.0 + 1e-9) continue;
        const double truth = gain * HydraulicValve::Velocity(p.linear);
        EXPECT_NEAR(p.nonlinear, truth, 0.01 * std::fabs(truth) + 1.0) << "key " << p.linear;
        (p.linear > 0 ? positive : negative)++;
    }
    EXPECT_GE(positive, minimumPerSide);
    EXPECT_GE(negative, minimumPerSide);
}

inline std::vector<ValveCurvePair> CurvePoints(ValveCurveTable& table) {
    RtVector<ValveCurvePair> all;
    CollectValveCurvePoints(table, all);
    return std::vector<ValveCurvePair>(all.Data(), all.Data() + all.Count());
}
