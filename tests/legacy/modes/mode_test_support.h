// Fakes for driving the motion modes cycle by cycle without an axis: a
// scripted mode, the axis's dynamics and group status, a group channel, a
// master axis, and the closed forms of the symmetric jerk-limited moves the
// tests plan.
#pragma once

#include <cmath>
#include <deque>
#include <functional>

#include "legacy/modes/mode_blocks.h"
#include "legacy/modes/motion_group_mode.h"
#include "legacy/modes/motion_mode_manager.h"

namespace legacy_modes_test {

inline constexpr int64_t kT0 = 2'000'000'000;
inline constexpr int64_t kCycle = 1'000'000;

inline RtSharedPtr<CommandStatus> NewStatus() { return MakeSharedInPlace<BasicCommandStatus>(); }
inline RtSharedPtr<AxisRefProxy> NewProxy() { return MakeSharedInPlace<AxisRefProxy>(); }

// Settings of a mode without collision-avoidance member.
inline CaMemberSettings Inactive() {
    CaMemberSettings s;
    s.hasActive = true;
    s.activeValue = false;
    return s;
}

inline TimedAxisState At(double p, int64_t t, double v = 0.0, int32_t space = 0) { return {v, 0.0, p, space, t}; }

class FakeDynamics final : public IAxisDynamicsProvider {
public:
    LimitSet GetMaximumDynamics() override { return maximum; }
    LimitSet GetDefaultDynamics() override { return maximum; }
    LimitSet maximum{10.0, 2.0, 2.0, 10.0};
};

class FakeGroupStatus final : public ICaGroupStatusSource {
public:
    CaGroupStatus GetGroupStatus() override { return status; }
    CaGroupStatus status{false, 0.0, 1, 0, 0, 0.0, 0.0, 0.0, 0.0};
};

// Activates with `activation`, then answers the scripted evaluations (the
// last one repeats).
class ScriptedMode final : public AxisMotionMode {
public:
    explicit ScriptedMode(RtSharedPtr<CommandStatus> s, uint32_t kind = kModeDiscrete)
        : AxisMotionMode(static_cast<RtSharedPtr<CommandStatus>&&>(s), 0), kind(kind) {}
    uint32_t GetKind() const override { return kind; }
    DynamicsLimits GetLimits() const override { return {1, 1, 1, 1, 0}; }
    void OnSuccessorQueued() override { ++successors; }

    std::function<ModeEvaluation(int64_t)> script = [](int64_t t) { return ModeEvaluation::Running(At(0.0, t)); };
    HRESULT activation = S_OK_;
    uint32_t kind;
    int activations = 0;
    int successors = 0;
    ModeStartRecord started{};

protected:
    HRESULT OnActivate(const ModeStartRecord& r) override {
        ++activations;
        started = r;
        return activation;
    }
    ModeEvaluation ComputeSetpoint(int64_t t) override { return script(t); }
};

class ScriptedChannel final : public IGroupAxisChannel {
public:
    void ReadAxisSetpoint(HRESULT* result, int32_t slot, AxisSetpointEntry* e, AxisSetpointExtra* x) override {
        lastSlot = slot;
        *result = readResult;
        if (Failed(readResult)) return;
        *e = entry;
        if (x) *x = extra;
    }
    void WriteAxisSetpoint(HRESULT* result, int32_t slot, const AxisSetpointEntry& e) override {
        lastSlot = slot;
        written.push_back(e);
        *result = writeResult;
    }
    void GetGroupCouplingNode(RtSharedPtr<CouplingNode>* node) override { node->Reset(); }

    AxisSetpointEntry entry{0.0, 0.0, 0.0, 0};
    AxisSetpointExtra extra{};
    HRESULT readResult = S_OK_;
    HRESULT writeResult = S_OK_;
    int32_t lastSlot = -1;
    std::deque<AxisSetpointEntry> written;
};

// A master at constant velocity from p0 at kT0.
class FakeMaster final : public IMasterStateReader {
public:
    FakeMaster(double p0, double v) : p0(p0), v(v) {}
    MasterReading ReadMaster(int64_t t, int32_t, AxisSetpointExtra&) override {
        if (failing) return {Hr(0x98110001u), {}};
        return {S_OK_, State(t)};
    }
    MotionState1D State(int64_t t) const { return {v, 0.0, p0 + v * static_cast<double>(t - kT0) / 1e9}; }
    double p0, v;
    bool failing = false;
};

// Position of the symmetric move from rest to rest over distance d with
// velocity vm, acceleration am (= deceleration) and jerk j, with cruise
// (d >= the distance of the ramps), at time t after its start.
inline double SymmetricMove(double d, double vm, double am, double j, double t) {
    const double tj = am / j;
    const double ta = vm / am + tj;  // the ramp up to vm
    const double ramp = vm * ta / 2.0;
    const double total = 2.0 * ta + (d - 2.0 * ramp) / vm;
    const auto up = [&](double s) {
        if (s <= tj) return j * s * s * s / 6.0;
        if (s <= ta - tj) {
            const double p1 = j * tj * tj * tj / 6.0, v1 = am * tj / 2.0, u = s - tj;
            return p1 + v1 * u + am * u * u / 2.0;
        }
        const double r = ta - s;
        return ramp - vm * r + j * r * r * r / 6.0;
    };
    if (t <= 0.0) return 0.0;
    if (t >= total) return d;
    if (t <= ta) return up(t);
    if (t <= total - ta) return ramp + vm * (t - ta);
    return d - up(total - t);
}
inline double SymmetricMoveDuration(double d, double vm, double am, double j) {
    const double ta = vm / am + am / j;
    return 2.0 * ta + (d - vm * ta) / vm;
}

// A stop from v0 (at rest acceleration) under deceleration am and jerk j:
// the distance covered after t.
inline double StopFrom(double v0, double am, double j, double t) {
    const double tj = am / j;
    const double ts = v0 / am + tj;
    const double dist = v0 * ts / 2.0;
    if (t >= ts) return dist;
    if (t <= tj) return v0 * t - j * t * t * t / 6.0;
    if (t <= ts - tj) {
        const double p1 = v0 * tj - j * tj * tj * tj / 6.0, v1 = v0 - am * tj / 2.0, u = t - tj;
        return p1 + v1 * u - am * u * u / 2.0;
    }
    const double r = ts - t;
    return dist - j * r * r * r / 6.0;
}

}  // namespace legacy_modes_test
