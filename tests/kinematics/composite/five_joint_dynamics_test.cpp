// The five-joint arm's Newton-Euler dynamics: joint torques against a
// Newton-Euler written here in world coordinates about the centres of mass
// (link motions from the product of the arm's transforms), with reversed
// joints, and the forward dynamics as its inverse.
#include "kinematics/composite/composite_arm_support.h"

#include "kinematics/models/rigid_body_reference.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace ct = composite_test;
using geotest::H4Jet;
using rigid_body_test::RandomBody;
using rigid_body_test::RecordOf;
using rigid_body_test::TestBody;

struct Setup {
    Frame3x4 base, tool;
    ct::ArmGeometry g;
    TestBody bodies[7];  // links 0 .. 6; 6 is the payload at the tool
};

// World motions of links 1 .. 6 (6: the tool end).
void LinkJets(const Setup& s, const CoordinateJet* q, H4Jet* links) {
    using geotest::Trans;
    const ct::ArmGeometry& g = s.g;
    auto sign = [&](int i) { return g.signs[i] != 0 ? 1.0 : -1.0; };
    H4Jet t = ct::Fixed(geotest::ToH4(s.base) * Trans(0, 0, g.height));
    links[0] = t = t * ct::Rot(2, q[0], sign(0));
    links[1] = t = t * ct::Fixed(Trans(g.shoulder, g.lateral, 0)) * ct::Rot(1, q[1], sign(1));
    links[2] = t = t * ct::Fixed(Trans(0, 0, g.inner)) * ct::Rot(1, q[2], sign(2));
    links[3] = t = t * ct::Fixed(Trans(0, 0, g.outer)) * ct::Rot(1, q[3], sign(3));
    links[4] = t = t * ct::Fixed(Trans(0, 0, g.wrist)) * ct::Rot(2, q[4], sign(4));
    links[5] = t * ct::Fixed(geotest::ToH4(s.tool));
}

// Joint k turns links k + 1 .. 6 about its axis (z for C, y for B, the
// other way for a reversed joint) and takes up their loads and the
// external wrench (tool coordinates, at the tool origin).
void NewtonEulerTruth(const Setup& s, const CoordinateJet* q, const Vec3& gravity, const Twist& ext, double* forces) {
    H4Jet links[6];
    LinkJets(s, q, links);
    const int axes[5] = {2, 1, 1, 1, 2};
    ct::NewtonEulerOfLinks<5>(links, s.bodies + 1, axes, s.g.signs, gravity, ext, forces);
}

struct DynamicsRig {
    explicit DynamicsRig(uint64_t seed) : rng(seed) {
        graph->Add(7, kKinNodeKindKinematic, 1);
        core.AttachToGraph(graph, 7);
        setup.g = ct::RandomGeometry(rng);
        for (TestBody& b : setup.bodies) b = RandomBody(rng);
        for (int i = 1; i <= 5; ++i) EXPECT_NE(core.AddRigidBody(i, RecordOf(setup.bodies[i])), 0u);
        ct::EditModel(core, [&](CKyS5dCbbbcModel& m) {
            ct::SetGeometry(m, setup.g);
            m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                         rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                        1541};
            m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                         rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                        1541};
            m.baseRigidBody = RecordOf(setup.bodies[0]);
            m.toolRigidBody = RecordOf(setup.bodies[6]);
        });
        EXPECT_EQ(core.Start(), 0);
        core.GetBaseFrame(setup.base);
        core.GetToolFrame(setup.tool);
    }
    geotest::Rng rng;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    ct::ArmCore core;
    Setup setup;
};

TEST(FiveJointArmDynamics, TorquesMatchANewtonEulerOfTheProduct) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        DynamicsRig rig(seed);
        ct::ExpectDynamicsMatchTruth<KyS5D_CBBBC, 5>(
            rig.core, rig.rng, seed, [&](const CoordinateJet* q, const Vec3& gravity, const Twist& ext, double* out) {
                NewtonEulerTruth(rig.setup, q, gravity, ext, out);
            });
    }
}

TEST(FiveJointArmDynamics, DynamicsNeedMassAndInertiaOnTheDistalLinks) {
    struct Case {
        int link;
        double mass, izz;
        bool expected;
    };
    for (const Case c : {Case{5, 1.0, 1.0, true}, Case{6, 1.0, 1.0, true}, Case{5, 1.0, 0.0, false},
                         Case{5, 0.0, 1.0, false}, Case{4, 1.0, 1.0, false}}) {
        CKyS5dCbbbcModel m;
        m.linkBody[c.link].values[9] = c.mass;
        m.linkBody[c.link].values[2] = c.izz;
        EXPECT_EQ(m.HasDynamicsParameters(), c.expected) << c.link;
    }
}

}  // namespace
