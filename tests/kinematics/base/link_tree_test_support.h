// Link trees of class cores: poses composed along the tree, and the link
// states through the core against finite differences of the link poses
// along a DOF trajectory.
#pragma once

#include "kinematics/base/trafo_core_dynamics.h"
#include "kinematics/base/trafo_test_support.h"
#include "math/frames/frame_algebra.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <array>

namespace link_tree_test {

// Base-coordinate poses from local ones, frame 0 taken as it is.
template <size_t K>
void ComposePoses(const std::array<uint32_t, K>& groups, const Frame3x4* local, Frame3x4* global) {
    uint32_t frames = 1;
    for (uint32_t g : groups) frames += g;
    global[0] = local[0];
    for (uint32_t i = 1; i < frames; ++i) {
        global[i] = global[TrafoLinkTreeParent(groups.data(), static_cast<uint32_t>(K), i)];
        PostMultiplyFrame(global[i], local[i]);
    }
}

// The core's link states at the DOF jets of `motion` (At(t, jets)) at time
// t against central differences (step h) of its link poses composed along
// the tree, frame by frame, relative to the state's size.
template <class Class, class Motion>
void ExpectStatesFollowPoses(CTrafoCore<Class>& core, const KinEvalRequest& request, const Motion& motion, double t,
                             double h, double tolerance) {
    constexpr uint32_t kFrames = CTrafoCore<Class>::kLinks;
    constexpr uint32_t kDofs = Class::kDofCount;
    CoordinateJet q[kDofs];
    motion.At(t, q);
    FrameState states[kFrames] = {};
    ASSERT_EQ(core.EvaluateLinkStates(request, q, states), 0);
    for (uint32_t f = 0; f < kFrames; ++f) {
        auto pose = [&](double tau) {
            CoordinateJet jets[kDofs];
            motion.At(tau, jets);
            double positions[kDofs];
            GatherJetPositions(jets, positions, kDofs);
            Frame3x4 local[kFrames], global[kFrames];
            EXPECT_EQ(core.EvaluateLinkFrames(request, positions, local), 0);
            ComposePoses(Class::kLinkFrameGroups, local, global);
            return geotest::ToH4(global[f]);
        };
        const FrameState truth = geotest::StateOf(geotest::FiniteDifferenceJet(pose, t, h));
        const double scale = 1.0 + trafo_test::MaxFrameStateDiff(truth, FrameState{});
        EXPECT_LT(trafo_test::MaxFrameStateDiff(states[f], truth), tolerance * scale) << t << " frame " << f;
    }
}

}  // namespace link_tree_test
