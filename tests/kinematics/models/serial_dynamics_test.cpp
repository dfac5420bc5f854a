// The dynamics template beyond one joint: a three-joint chain (turn about
// z, turn about y, slide along x) whose statics equal the virtual work of
// its potential energy (computed here from the link poses), whose joint
// mass matrix is symmetric and positive definite, and whose forward
// dynamics inverts its inverse.
#include "kinematics/models/serial_dynamics.h"

#include "kinematics/base/calc_context.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace serial_dynamics_test_detail {

constexpr int32_t kChainMissing = static_cast<int32_t>(0x98118FF0u);

// Body 0 stays zero because the rig fills links 1 to 4: three moving links and a fixed tool end.
class ChainModel : public CKinModelBase {
public:
    // An index past the last link yields a zero body instead of a read beyond the array.
    RigidBodyRecord GetLinkBody(uint32_t i) const override { return i < 5 ? bodies[i] : RigidBodyRecord{}; }
    RigidBodyRecord bodies[5] = {};
};

// Pose of link k relative to link k - 1 at q.
Frame3x4 LocalPose(int k, const CoordinateJet* q) {
    Frame3x4 f = kIdentityFrame;
    // Link 2 turns about an axis 100 above the origin of link 1, and the slide starts at 200; link
    // 0 and any index past 4 give the identity.
    switch (k) {
    case 1: RotationAboutZ(f.R, q[0].pos); break;
    case 2: RotationAboutY(f.R, q[1].pos), f.t = {0, 0, 100}; break;
    case 3: f.t = {200 + q[2].pos, 0, 0}; break;
    case 4: f.t = {50, 10, 0}; break;
    default: break;
    }
    return f;
}

struct ChainClass {
    using Model = ChainModel;
    static constexpr int32_t kMissingInput = kChainMissing;
    static const uint16_t* DofCodes() {
        // One code for each joint; static, so the returned pointer outlives the call.
        static const uint16_t codes[3] = {0x64, 0x54, 0x11};
        return codes;
    }
    static int32_t EvaluateLinkFrames(const Model&, const CoordinateJet* q, FrameState* local) {
        if (q == nullptr || local == nullptr) return kChainMissing;
        for (int k = 0; k < 5; ++k) {
            // The reset matters for the twists: the lines below write just the components that
            // move.
            IdentityFrameState(local[k]);
            local[k].pose = LocalPose(k, q);
        }
        // Spatial twists in the parent: an axis through the joint origin p
        // has v = p x w.
        const Vec3 z = {0, 0, 1}, y = {0, 1, 0}, x = {1, 0, 0}, p2 = {0, 0, 100};
        local[1].vel.w = q[0].vel * z, local[1].acc.w = q[0].acc * z;
        // With p2 = (0, 0, 100) and a rate of 1 about y, v is (-100, 0, 0), the velocity of the
        // body point passing the parent's origin. The acceleration has the same form without a
        // velocity product, because the axis is fixed in the parent.
        local[2].vel = {Cross(p2, q[1].vel * y), q[1].vel * y};
        local[2].acc = {Cross(p2, q[1].acc * y), q[1].acc * y};
        local[3].vel.v = q[2].vel * x, local[3].acc.v = q[2].acc * x;
        return 0;
    }
    static int32_t EvaluateForwardState(const Model&, CalcContext&) { return 0; }
};

using ChainDynamics = SerialDynamics<ChainClass, 3>;

// The context points at arrays and the request inside the rig itself, so a copied or moved rig
// would still refer to the old one.
struct ChainRig {
    explicit ChainRig(uint64_t seed) : rng(seed) {
        for (int k = 1; k < 5; ++k) {
            const double m = rng.Uniform(0.5, 3.0);
            const Vec3 c = rng.Vector(40);
            const double ixx = rng.Uniform(2000, 5000), iyy = rng.Uniform(2000, 5000), izz = rng.Uniform(2000, 5000);
            const double cc = Dot(c, c);
            // Parallel-axis shift from the centre of mass to the link origin: with m = 2 and c =
            // (10, 0, 0), iyy and izz each grow by 200 and ixx stays. The products of inertia come
            // from the shift alone, as the body is diagonal about its centre.
            model.bodies[k] = {{ixx + m * (cc - c.x * c.x), iyy + m * (cc - c.y * c.y), izz + m * (cc - c.z * c.z),
                                -m * c.x * c.y, -m * c.y * c.z, -m * c.x * c.z, m * c.x, m * c.y, m * c.z, m}};
        }
        context.localLinkStates = local;
        context.globalLinkStates = global;
        context.globalLinkStatesEnd = global + 5;
        context.gravityVector[0] = 0.0, context.gravityVector[1] = 0.0, context.gravityVector[2] = -9806.65;
        context.request = &request;
    }
    // The potential of links 1 .. 4 in kg mm^2/s^2 from the poses alone.
    double Potential(const double* positions) const {
        CoordinateJet q[3] = {};
        for (int i = 0; i < 3; ++i) q[i].pos = positions[i];
        Frame3x4 pose = kIdentityFrame;
        double v = 0.0;
        for (int k = 1; k < 5; ++k) {
            PostMultiplyFrame(pose, LocalPose(k, q));
            const RigidBodyRecord& b = model.bodies[k];
            const double m = b.values[9];
            // The record holds first moments, so the centre is recovered by dividing by the mass;
            // this needs the nonzero masses the constructor draws.
            const Vec3 c = {b.values[6] / m, b.values[7] / m, b.values[8] / m};
            v += m * 9806.65 * (pose.t + Rotate(pose.R, c)).z;
        }
        return v;
    }
    geotest::Rng rng;
    ChainModel model;
    KinEvalRequest request = KinematicDefaultRequest();
    FrameState local[5] = {}, global[5] = {};
    CalcContext context = {};
};

}  // namespace serial_dynamics_test_detail

namespace sdt = serial_dynamics_test_detail;

}  // namespace

TEST(SerialDynamicsThreeJoints, StaticsEqualTheVirtualWorkOfThePotential) {
    sdt::ChainRig rig(51);
    // flags[1] switches gravity on; without it a chain at rest would need no force at all.
    rig.request.flags[1] = 1;
    // The slope of the potential is in kg mm^2/s^2 for a turn and kg mm/s^2 for the slide; these
    // factors make it N m and N.
    const double factors[3] = {1e-6, 1e-6, 0.001};
    for (int trial = 0; trial < 4; ++trial) {
        double q[3] = {rig.rng.Uniform(-3, 3), rig.rng.Uniform(-1.5, 1.5), rig.rng.Uniform(-50, 50)};
        CoordinateJet jets[3] = {{q[0], 0, 0, 0}, {q[1], 0, 0, 0}, {q[2], 0, 0, 0}};
        double forces[3] = {};
        ASSERT_EQ(sdt::ChainDynamics::InverseDynamics(rig.model, jets, forces, Twist{}, rig.context), 0);
        for (int i = 0; i < 3; ++i) {
            const double h = i == 2 ? 1e-3 : 1e-6;
            double qp[3] = {q[0], q[1], q[2]}, qm[3] = {q[0], q[1], q[2]};
            qp[i] += h, qm[i] -= h;
            const double truth = (rig.Potential(qp) - rig.Potential(qm)) / (2 * h) * factors[i];
            EXPECT_NEAR(forces[i], truth, 1e-6 * (1.0 + std::fabs(truth))) << trial << " " << i;
        }
    }
}

TEST(SerialDynamicsThreeJoints, MassMatrixIsSymmetricAndForwardInvertsInverse) {
    sdt::ChainRig rig(52);
    for (int trial = 0; trial < 3; ++trial) {
        rig.request.flags[1] = static_cast<uint8_t>(trial % 2);
        CoordinateJet q[3];
        for (auto& j : q) j = {rig.rng.Uniform(-2, 2), rig.rng.Uniform(-2, 2), rig.rng.Uniform(-2, 2), 0.0};
        q[2].pos *= 30.0;
        // Mass matrix rows in joint units (forces over the factors).
        const double factors[3] = {1e-6, 1e-6, 0.001};
        double m[3][3];
        // Gravity off, zero speed and one unit acceleration leave just the inertia, so the forces
        // of run i are column i of the mass matrix.
        KinEvalRequest still = rig.request;
        still.flags[1] = 0;
        rig.context.request = &still;
        for (int i = 0; i < 3; ++i) {
            CoordinateJet unit[3] = {{q[0].pos, 0, 0, 0}, {q[1].pos, 0, 0, 0}, {q[2].pos, 0, 0, 0}};
            unit[i].acc = 1.0;
            double f[3];
            ASSERT_EQ(sdt::ChainDynamics::InverseDynamics(rig.model, unit, f, Twist{}, rig.context), 0);
            for (int j = 0; j < 3; ++j) m[j][i] = f[j] / factors[j];
        }
        // Must be put back before the trial ends, since the copy is a local of this loop body.
        rig.context.request = &rig.request;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < i; ++j) EXPECT_NEAR(m[i][j], m[j][i], 1e-9 * (std::fabs(m[i][i]) + std::fabs(m[j][j])));
        // Leading minors of order 1, 2 and 3 all above zero prove a symmetric matrix positive
        // definite.
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        EXPECT_GT(m[0][0], 0.0);
        EXPECT_GT(m[0][0] * m[1][1] - m[0][1] * m[1][0], 0.0);
        EXPECT_GT(det, 0.0);

        const Twist wrench = rig.rng.TwistValue(3000.0);
        double forces[3] = {};
        ASSERT_EQ(sdt::ChainDynamics::InverseDynamics(rig.model, q, forces, wrench, rig.context), 0);
        CoordinateJet back[3] = {q[0], q[1], q[2]};
        // A value no draw can produce, so an acceleration left unwritten fails the comparison.
        for (auto& j : back) j.acc = -99.0;
        const uint8_t flag = rig.request.flags[1];
        ASSERT_EQ(sdt::ChainDynamics::ForwardDynamics(rig.model, forces, back, wrench, rig.context), 0);
        // Whatever forward dynamics does with the request while it works, the caller must find the
        // flag and the pointer as before.
        EXPECT_EQ(rig.request.flags[1], flag);
        EXPECT_EQ(rig.context.request, &rig.request);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].acc, q[i].acc, 1e-8 * (1.0 + std::fabs(q[i].acc))) << i;
    }
}

TEST(SerialDynamicsThreeJoints, SquareTransposeInPlace) {
    double a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    TransposeSquareInPlace(a, 3);
    const double t[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], t[i]);
    double one[1] = {4};
    TransposeSquareInPlace(one, 1);
    EXPECT_EQ(one[0], 4.0);
}
