// What the tests of the parallel two-axis classes share: a started core,
// one DOF-side context with chosen orders and configuration record, the
// class's forward and inverse steps through it (passive joints included),
// and scalar finite differences.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/models/parallel_two_axis_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>

namespace parallel_test {

inline constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);
inline constexpr int32_t kUnreachable = static_cast<int32_t>(0x98118158u);
inline constexpr int32_t kOutOfReach = static_cast<int32_t>(0x98118159u);
inline constexpr int32_t kNotValid = static_cast<int32_t>(0x98110712u);
inline constexpr double kPi = 3.14159265358979323846;

// Claims, edits, commits and starts; the start's result.
template <class Class, class Edit>
int32_t StartWith(CTrafoCore<Class>& core, Edit edit) {
    {
        auto claim = core.parameters().BeginParameterEdit();
        if (claim.block() == nullptr) return -1;
        edit(claim.block()->model);
        (void)claim.Commit();
    }
    return core.Start();
}

// One claimed context of the DOF side for a test's steps.
template <class Class>
struct Step {
    Step(CTrafoCore<Class>& core, std::initializer_list<uint8_t> orders = {1, 1, 1, 1}) : core_(core) {
        int i = 0;
        for (uint8_t o : orders) request.orders[i++] = o;
        context = core_.GetDofSide()->AcquireContext(request);
        EXPECT_NE(context, nullptr);
        context->configRecord = &config;
    }
    ~Step() { core_.GetDofSide()->ReleaseContext(context); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

    int32_t Forward(CoordinateJet q1, CoordinateJet q2) {
        context->dofJets[0] = q1;
        context->dofJets[1] = q2;
        return core_.GetDofSide()->Forward(*context);
    }
    int32_t Forward(double q1, double q2) { return Forward({q1, 0, 0, 0}, {q2, 0, 0, 0}); }
    // The context's DOF jets keep what the step leaves in them.
    int32_t Inverse(const FrameState& target) {
        context->toolFrameState = target;
        return core_.GetDofSide()->Inverse(*context);
    }
    int32_t Inverse(double x, double y) { return Inverse(Planar(x, y)); }
    const Vec3& Point() const { return context->toolFrameState.pose.t; }
    CoordinateJet& Q(int i) { return context->dofJets[i]; }
    double Passive(int i) const { return context->auxOutputs[i]; }

    static FrameState Planar(double x, double y) {
        FrameState s;
        IdentityFrameState(s);
        s.pose.t = {x, y, 0.0};
        return s;
    }

    CTrafoCore<Class>& core_;
    KinEvalRequest request = KinematicDefaultRequest();
    McsConfiguration config = MakeMcsConfiguration();
    CalcContext* context = nullptr;
};

template <class Class>
McsConfiguration ConfigurationOf(CTrafoCore<Class>& core, double q1, double q2) {
    McsConfiguration c = MakeMcsConfiguration();
    const double q[2] = {q1, q2};
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &c), 0);
    return c;
}

// The two-crank linkage of the worked example (lengths, offsets, degrees).
inline void SetLinkageExample(CP2dCspecificModel& m) {
    const double w[18] = {50, 400, 150, 60, 500, 150, 10, 10, 300, 300, 200, 300, 300, 300, 300, 60, 60, 100};
    const double o[7] = {200, 150, 100, 300, 150, 150, 100};
    const double g[3] = {30, 150, 10};
    for (int i = 0; i < 18; ++i) m.wheelRadius[i] = w[i];
    for (int i = 0; i < 7; ++i) m.wheelOffset[i] = o[i];
    for (int i = 0; i < 3; ++i) m.wheelAngle[i] = g[i];
}

// Value and three derivatives of f at t by central differences (orders 6,
// 6 and 4).
inline void DifferencesAt(const std::function<double(double)>& f, double t, double h, double out[4]) {
    double s[7];
    for (int k = -3; k <= 3; ++k) s[k + 3] = f(t + k * h);
    out[0] = s[3];
    out[1] = ((s[6] - s[0]) - 9.0 * (s[5] - s[1]) + 45.0 * (s[4] - s[2])) / (60 * h);
    out[2] = (2.0 * (s[6] + s[0]) - 27.0 * (s[5] + s[1]) + 270.0 * (s[4] + s[2]) - 490.0 * s[3]) / (180 * h * h);
    out[3] = (-(s[6] - s[0]) + 8.0 * (s[5] - s[1]) - 13.0 * (s[4] - s[2])) / (8 * h * h * h);
}

}  // namespace parallel_test
