// The six-joint arm's Newton-Euler dynamics: joint torques against a
// Newton-Euler written here in world coordinates about the centres of mass
// (link motions from the product of the arm's transforms), with reversed
// joints, and the forward dynamics as its inverse.
#include "kinematics/composite/composite_arm_support.h"
#include "kinematics/composite/six_joint_arm.h"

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

using Core = CTrafoCore<Ky_CBBCB>;

// p0 .. p6, base height, joint bytes.
struct Geometry {
    double p[7];
    double z0;
    uint8_t signs[6];
};

struct Setup {
    Frame3x4 base, tool;
    Geometry g;
    TestBody bodies[8];  // links 0 .. 7; 7 is the payload at the tool
};

// World motions of links 1 .. 7 (7: the tool end).
void LinkJets(const Setup& s, const CoordinateJet* q, H4Jet* links) {
    using geotest::Trans;
    const Geometry& g = s.g;
    const double* p = g.p;
    auto sign = [&](int i) { return g.signs[i] != 0 ? 1.0 : -1.0; };
    H4Jet t = ct::Fixed(geotest::ToH4(s.base) * Trans(0, 0, g.z0));
    links[0] = t = t * ct::Rot(2, q[0], sign(0));
    links[1] = t = t * ct::Fixed(Trans(p[3], 0, 0)) * ct::Rot(1, q[1], sign(1));
    links[2] = t = t * ct::Fixed(Trans(0, p[4], p[0])) * ct::Rot(1, q[2], sign(2));
    links[3] = t = t * ct::Fixed(Trans(-p[5], 0, 0)) * ct::Rot(2, q[3], sign(3));
    links[4] = t = t * ct::Fixed(Trans(0, 0, p[1])) * ct::Rot(1, q[4], sign(4));
    links[5] = t = t * ct::Fixed(Trans(0, p[6], p[2])) * ct::Rot(2, q[5], sign(5));
    links[6] = t * ct::Fixed(geotest::ToH4(s.tool));
}

// Joint k turns links k + 1 .. 7 about its axis (z for C, y for B, the
// other way for a reversed joint) and takes up their loads and the
// external wrench (tool coordinates, at the tool origin).
void NewtonEulerTruth(const Setup& s, const CoordinateJet* q, const Vec3& gravity, const Twist& ext, double* forces) {
    H4Jet links[7];
    LinkJets(s, q, links);
    const int axes[6] = {2, 1, 1, 2, 1, 2};
    ct::NewtonEulerOfLinks<6>(links, s.bodies + 1, axes, s.g.signs, gravity, ext, forces);
}

struct DynamicsRig {
    explicit DynamicsRig(uint64_t seed) : rng(seed) {
        graph->Add(7, kKinNodeKindKinematic, 1);
        core.AttachToGraph(graph, 7);
        setup.g = {{rng.Uniform(250, 450), rng.Uniform(200, 400), rng.Uniform(0, 150), rng.Uniform(-80, 80),
                     rng.Uniform(-60, 60), rng.Uniform(-50, 50), rng.Uniform(-60, 60)},
                    rng.Uniform(0, 300),
                    {}};
        for (uint8_t& b : setup.g.signs) b = rng.Uniform(0, 1) < 0.5 ? 0 : 1;
        for (TestBody& b : setup.bodies) b = RandomBody(rng);
        for (int i = 1; i <= 6; ++i) EXPECT_NE(core.AddRigidBody(i, RecordOf(setup.bodies[i])), 0u);
        ct::EditModel(core, [&](CKyCbbcbModel& m) {
            const double* p = setup.g.p;
            m.armLength1 = p[0], m.armLength2 = p[1], m.armLength3 = p[2];
            m.shoulderOffset = p[3], m.lateralOffset = p[4], m.elbowOffset = p[5], m.wristLateralOffset = p[6];
            m.baseOffset = {0, 0, setup.g.z0};
            for (int i = 0; i < 6; ++i) m.jointSign[i] = setup.g.signs[i];
            m.baseCoords = ChartCoords6{{rng.Uniform(-90, 90), rng.Uniform(-90, 90), rng.Uniform(-90, 90),
                                         rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                        1541};
            m.toolCoords = ChartCoords6{{rng.Uniform(-30, 30), rng.Uniform(-30, 30), rng.Uniform(-30, 30),
                                         rng.Uniform(-170, 170), rng.Uniform(-80, 80), rng.Uniform(-170, 170)},
                                        1541};
            m.baseRigidBody = RecordOf(setup.bodies[0]);
            m.toolRigidBody = RecordOf(setup.bodies[7]);
        });
        EXPECT_EQ(core.Start(), 0);
        core.GetBaseFrame(setup.base);
        core.GetToolFrame(setup.tool);
    }
    geotest::Rng rng;
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    Core core;
    Setup setup;
};

TEST(SixJointArmDynamics, TorquesMatchANewtonEulerOfTheProduct) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        DynamicsRig rig(seed);
        ct::ExpectDynamicsMatchTruth<Ky_CBBCB, 6>(
            rig.core, rig.rng, seed, [&](const CoordinateJet* q, const Vec3& gravity, const Twist& ext, double* out) {
                NewtonEulerTruth(rig.setup, q, gravity, ext, out);
            });
    }
}

TEST(SixJointArmDynamics, DynamicsNeedMassAndInertiaOnTheDistalLinks) {
    struct Case {
        int link;
        double mass, izz;
        bool expected;
    };
    for (const Case c : {Case{6, 1.0, 1.0, true}, Case{7, 1.0, 1.0, true}, Case{6, 1.0, 1e-16, false},
                         Case{7, 1.0, 2e-15, true}, Case{6, 0.0, 1.0, false}, Case{5, 1.0, 1.0, false}}) {
        CKyCbbcbModel m;
        m.linkBody[c.link].values[9] = c.mass;
        m.linkBody[c.link].values[2] = c.izz;
        EXPECT_EQ(m.HasDynamicsParameters(), c.expected) << c.link << " " << c.izz;
    }
}

}  // namespace
