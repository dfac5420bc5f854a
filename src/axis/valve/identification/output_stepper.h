// The outputs a valve characterisation tries, the velocity each produces and
// the points of the working curve an accepted measurement turns into. Curve
// points are (value, key) = (velocity, output); direction 1 is positive,
// 2 negative.
#pragma once

#include <cstdint>

#include "axis/valve/valve_curve_table.h"
#include "runtime/module/mc_logger.h"

inline constexpr int64_t kValveNoTime = -1234567890;

// Equal within 1e-12, or within 5e-13 of their sum.
inline bool ValveValuesClose(double a, double b) {
    double d = a > b ? a - b : b - a;
    double s = a + b < 0.0 ? -(a + b) : a + b;
    return d <= 1e-12 || d <= 5e-13 * s;
}

struct ValveActualState {
    double velocity;
    double acceleration;
    double position;
    int64_t time;  // kValveNoTime: unset
};

struct ValveMeasurementResult {
    double averageVelocity;
    uint32_t code;  // 1 travel covered in under 1 s, 2 done
    bool met;
};

struct OutputStepNext {
    bool ok;
    uint32_t reason;  // refused: 0 bad direction, 1 side complete, 2 attempts exhausted
    double output;
    uint32_t direction;
    uint16_t attempt;
};

struct OutputStepAdd {
    bool ok;
    uint32_t reason;  // refused: 0 direction, 1 nothing pending, 2 not acceptable, 3 insertion, 4 adjustment
    ValveCurvePair point;
};

struct OutputStepComplete {
    bool complete;
    bool valid;
};

enum ValveCurveOption : uint16_t {
    kValveOptionDefault = 0,
    kValveOptionDecompress = 1,
    kValveOptionCopyToPositive = 2,
    kValveOptionCopyToNegative = 3,
    kValveOptionLinearPositive = 4,
    kValveOptionLinearNegative = 5,
};

class MonotonicPointAdjuster {
public:
    // Lifts the value past the side's last point when the key lies at or
    // beyond it; refuses (false) a key inside the side.
    bool Adjust(const ValveCurvePair& point, ValveCurveTable& curve, ValveCurvePair* adjusted) const;
    double step = 1e-6;
};

// Inserts the point; one refused for the order is lifted by the adjuster
// and tried again. Refusals: 3 insertion, 4 adjustment.
bool InsertValvePointWithAdjustment(ValveCurveTable& curve, const MonotonicPointAdjuster& adjuster,
                                    const ValveCurvePair& point, OutputStepAdd* out);

class OutputStepper {
public:
    virtual ~OutputStepper() = default;                                                // 0
    virtual OutputStepNext Next(uint32_t direction) = 0;                              // 1
    virtual OutputStepAdd Add(uint32_t direction, const ValveMeasurementResult& m) = 0;  // 2
    virtual OutputStepComplete Complete(uint32_t direction) = 0;                      // 3
    virtual void ResetRunCounter() = 0;                                               // 4
    virtual void MarkComplete(uint32_t direction) = 0;                                // 5
    virtual uint16_t RunCounter() const = 0;                                          // 6
};

class DefaultOutputStepper final : public OutputStepper {
public:
    DefaultOutputStepper(McLogger* logger, ValveCurveTable* curve, const MonotonicPointAdjuster* adjuster,
                         double stepsize);
    OutputStepNext Next(uint32_t direction) override;
    OutputStepAdd Add(uint32_t direction, const ValveMeasurementResult& m) override;
    OutputStepComplete Complete(uint32_t direction) override;
    void ResetRunCounter() override { runCounter_ = 0; }
    void MarkComplete(uint32_t direction) override;
    uint16_t RunCounter() const override { return runCounter_; }

private:
    struct Side {
        double pending = 0.0;
        bool pendingSet = false;
        uint16_t attempts = 0;
        bool complete = false;
    };
    bool SideReachedEnd(uint32_t direction) const;

    [[maybe_unused]] McLogger* logger_;    // taken for messages it does not write yet
    ValveCurveTable* curve_;
    const MonotonicPointAdjuster* adjuster_;
    double stepsize_;
    Side sides_[2];  // positive, negative
    bool pointPending_ = false;
    uint16_t runCounter_ = 0;
};

// Measures one direction and derives the other side from each accepted
// point: a mirror image (copy) or the line u -> u * reference velocity.
class MirroredOutputStepper final : public OutputStepper {
public:
    MirroredOutputStepper(McLogger* logger, ValveCurveTable* curve, const MonotonicPointAdjuster* adjuster,
                          double stepsize, uint32_t ownDirection, bool linear, double referenceVelocity);
    OutputStepNext Next(uint32_t direction) override;
    OutputStepAdd Add(uint32_t direction, const ValveMeasurementResult& m) override;
    OutputStepComplete Complete(uint32_t direction) override;
    void ResetRunCounter() override { inner_.ResetRunCounter(); }
    void MarkComplete(uint32_t direction) override { inner_.MarkComplete(direction); }
    uint16_t RunCounter() const override { return inner_.RunCounter(); }

private:
    DefaultOutputStepper inner_;
    ValveCurveTable* curve_;
    uint32_t own_;
    bool linear_;
    double factor_;
};

// The stepper of a curve option in module memory; none for Decompress and
// unknown options.
OutputStepper* MakeOutputStepper(uint16_t option, McLogger* logger, ValveCurveTable* curve,
                                 const MonotonicPointAdjuster* adjuster, double stepsize, double referenceVelocity);
void FreeOutputStepper(OutputStepper* stepper);

// A point put into the curve for one braking decision and taken out again.
class ProvisionalPointHolder {
public:
    ProvisionalPointHolder(ValveCurveTable* curve, const MonotonicPointAdjuster* adjuster)
        : curve_(curve), adjuster_(adjuster) {}
    // Refusal reasons: 0 holding already, 1 not beyond the side's end (or
    // at zero), 2 insertion refused.
    bool Insert(const ValveCurvePair& point, bool retry, uint32_t* reason);
    void Remove();
    bool Held() const { return held_; }

private:
    ValveCurveTable* curve_;
    const MonotonicPointAdjuster* adjuster_;
    uint32_t id_ = 0;
    bool held_ = false;
};
