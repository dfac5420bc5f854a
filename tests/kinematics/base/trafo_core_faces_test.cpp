// The query faces of a class core: the model getters with and without a
// valid model, the twist Jacobian against central differences of the
// forward map, and the Jacobian spectrum against matrix identities.
#include "kinematics/base/trafo_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {
namespace trafo_core_faces_test_detail {

using trafo_test::XyzcCore;

// Forward pose of the core at `q` through its DOF mapping.
Frame3x4 PoseAt(XyzcCore& core, const double* q) {
    Frame3x4 pose = kIdentityFrame;
    const KinEvalRequest request = KinematicDefaultRequest();
    // EXPECT is used because the ASSERT macros return void and cannot stand in a function that
    // returns a pose. After a failed forward map the caller goes on with whatever `pose` holds, so
    // read this failure before the ones that follow it.
    EXPECT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose), 0);
    return pose;
}

// a * b^T.
RotationMatrix TimesTransposed(const RotationMatrix& a, const RotationMatrix& b) {
    RotationMatrix out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            // Both factors run along k in their second index, which is what transposes b. For
            // rotations b^T is the inverse of b, so the result is the turn that leads from b to a,
            // expressed in the fixed frame.
            for (int k = 0; k < 3; ++k) s += a(r, k) * b(c, k);
            out(r, c) = s;
        }
    return out;
}

// Commits a rotated and shifted base and tool and then starts the core, so that rotation and
// translation mix in the Jacobian. An ASSERT that fails here leaves this helper but not the test
// that called it.
void StartWithFrames(XyzcCore& core) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    XyzcCore::Model& m = edit.block()->model;
    m.baseCoords = ChartCoords6{{100, -50, 20, 10, -20, 30}, 1541};
    m.toolCoords = ChartCoords6{{5, 7, 80, 12, 15, -9}, 1541};
    ASSERT_EQ(edit.Commit(), 0);
    // The edit object lives until the end of the function, so its claim is given back by hand
    // before Start. The other tests get the same effect from an inner block.
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

// Axis 0 through a model: twice its jet; counts the tracked-state updates.
class RateCountingModel final : public IAcsDofCouplingModel {
public:
    uint32_t OutputSlotId() const override { return 1; }
    int32_t JetFromActuators(const CoordinateJet* acs, const uint32_t*, uint32_t, CoordinateJet& out) override {
        // The factor 2 applies to the position and to every derivative, so the output stays a
        // consistent jet: an axis at position 1 with velocity 3 gives 2 and 6. A Jacobian column
        // for axis 0 must pick up the same factor.
        out = {2 * acs[0].pos, 2 * acs[0].vel, 2 * acs[0].acc, 2 * acs[0].jerk};
        return 0;
    }
    int32_t ActuatorsFromJet(const CoordinateJet& out, const uint32_t*, uint32_t, CoordinateJet* acs) override {
        // Exact inverse of the forward direction, since halving and doubling lose no bits at these
        // magnitudes. Just the first actuator is written; the other entries of `acs` keep what the
        // caller put there.
        acs[0] = {out.pos / 2, out.vel / 2, out.acc / 2, out.jerk / 2};
        return 0;
    }
    // Both hooks raise the same counter, so a single comparison shows whether an evaluation in
    // either direction has touched the tracked state.
    void UpdateAfterForward(const uint32_t*, uint32_t, const CoordinateJet*) override { ++updates; }
    void UpdateAfterInverse(const uint32_t*, uint32_t, const CoordinateJet*) override { ++updates; }
    int updates = 0;
};

// The chart coordinates and pose at axis values `acs` through the core's own actuator forward (positions
// only) and its own chart inverse.
void AcsChartCoordinatesAt(XyzcCore& core, const double* acs, double* coords, Frame3x4& pose) {
    CoordinateJet jets[5] = {};
    for (int k = 0; k < 5; ++k) jets[k].pos = acs[k];
    KinEvalRequest request = KinematicDefaultRequest();
    // Switches off the velocity and acceleration orders, as the jets carry nothing but positions.
    request.orders[1] = request.orders[2] = 0;
    FrameState state;
    ASSERT_EQ(core.GetAcsFrameMapping()->ForwardWithContext(request, jets, nullptr, state), 0);
    McsConfiguration status = MakeMcsConfiguration();
    CoordinateJet c[4] = {};
    // No wrapping is requested, so two neighbouring axis positions may give turn values that
    // differ by a full turn. Callers that subtract the fourth coordinate have to reduce the
    // difference themselves.
    ASSERT_EQ(core.ChartInverse(MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos), state, &status, c), 0);
    for (int r = 0; r < 4; ++r) coords[r] = c[r].pos;
    pose = state.pose;
}

}  // namespace trafo_core_faces_test_detail

namespace tcft = trafo_core_faces_test_detail;

}  // namespace

TEST(TrafoCoreFacesGetters, InvalidModelGivesDefaultsAndFreshModelItsOwn) {
    trafo_test::XyzcCore core;
    // The bits are compared because the marker has to match exactly, and a comparison as doubles
    // would fail for any NaN pattern.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetOffsetX()), kNoValueBits);
    // Starts from non-zero values so that the zeros below prove the getter writes its output even
    // without a valid model.
    Vec3 offset = {1, 2, 3};
    core.GetOffsetVector(offset);
    EXPECT_EQ(offset.x, 0.0);
    EXPECT_EQ(offset.y, 0.0);
    EXPECT_EQ(offset.z, 0.0);
    EXPECT_EQ(core.GetBaseChartType(), 1541);
    EXPECT_EQ(core.GetFrameMode(), 1);
    EXPECT_EQ(core.GetLinkedParentId(), 0);
    Frame3x4 base;
    core.GetBaseFrame(base);
    EXPECT_TRUE(IsIdentityFrame(base));
    double limit = 0.0;
    EXPECT_EQ(core.GetCoreParameter(trafo_test::XyzcModel::kPidLimit, sizeof limit, &limit), kParamNoValidModel);

    ASSERT_EQ(core.Start(), 0);
    // The mode was 1 before Start and is 0 now, which separates the answer given without a valid
    // model from the fresh model's own value.
    EXPECT_EQ(core.GetFrameMode(), 0);
    EXPECT_EQ(core.GetOffsetX(), 0.0);
    EXPECT_EQ(core.GetCoreParameter(trafo_test::XyzcModel::kPidLimit, sizeof limit, &limit), 0);
}

TEST(TrafoCoreFacesGetters, OffsetFollowsTheCommittedModel) {
    trafo_test::XyzcCore core;
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        // Three different values with mixed signs, so a swapped component or a lost sign shows up.
        // Committing before Start also checks that Start keeps the edited model and does not put
        // defaults in its place.
        edit.block()->model.baseOffset = {4, -5, 6};
        edit.block()->model.baseFrameMode = 2;
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetOffsetX(), 4.0);
    Vec3 offset;
    core.GetOffsetVector(offset);
    EXPECT_EQ(offset.y, -5.0);
    EXPECT_EQ(offset.z, 6.0);
    EXPECT_EQ(core.GetFrameMode(), 2);
}

TEST(TrafoCoreFacesJacobian, TwistRowsMatchCentralDifferencesOfTheForwardMap) {
    trafo_test::XyzcCore core;
    tcft::StartWithFrames(core);
    // Remembered because a Jacobian query needs derivative information, yet must leave the core's
    // default request as it was. The last line of the test compares it again.
    const uint8_t before = core.GetDefaultRequest().orders[1];
    const double points[][4] = {{10, -20, 5, 0.3}, {-3, 4, 60, -2.1}, {0, 0, 0, 1.4}};
    // The truncation error of a central difference falls with h squared, while rounding grows with
    // 1/h. At coordinates around 100, this step keeps both well below the 1e-6 tolerance used
    // below.
    const double h = 1e-5;
    RtVector<double> jac;
    for (const auto& q : points) {
        ASSERT_EQ(core.GetTwistJacobian(q, jac), 0);
        // The vector holds one leading element, checked to be 0, followed by the 6 x 4 matrix row
        // by row. Entry (r, i) sits at 1 + r * 4 + i, so row 4, column 2 is element 19.
        ASSERT_EQ(jac.Count(), 1u + 6u * 4u);
        EXPECT_EQ(jac[0], 0.0);
        for (uint32_t i = 0; i < 4; ++i) {
            double qp[4], qm[4];
            for (int k = 0; k < 4; ++k) qp[k] = qm[k] = q[k];
            qp[i] += h;
            qm[i] -= h;
            const Frame3x4 fp = tcft::PoseAt(core, qp), fm = tcft::PoseAt(core, qm);
            // The rotation vector from the minus pose to the plus pose covers a step of 2h, so
            // dividing by 2h gives the angular rate in the fixed frame. For the turn DOF the angle
            // is 2e-5 rad, and the rate has length 1. Subtracting angles of a chart would not give
            // this twist.
            const Vec3 w = (1.0 / (2.0 * h)) * LogOfRotation(tcft::TimesTransposed(fp.R, fm.R));
            const double truth[6] = {(fp.t.x - fm.t.x) / (2 * h), (fp.t.y - fm.t.y) / (2 * h),
                                     (fp.t.z - fm.t.z) / (2 * h), w.x, w.y, w.z};
            for (uint32_t r = 0; r < 6; ++r)
                EXPECT_NEAR(jac[1 + r * 4 + i], truth[r], 1e-6 * (1.0 + std::fabs(truth[r]))) << r << " " << i;
        }
    }
    EXPECT_EQ(core.GetDefaultRequest().orders[1], before);
}

TEST(TrafoCoreFacesJacobian, RefusesWithoutValidModelOrInput) {
    trafo_test::XyzcCore core;
    const double q[4] = {1, 2, 3, 0.5};
    RtVector<double> jac;
    EXPECT_EQ(core.GetTwistJacobian(q, jac), kParamNoValidModel);
    // A refused query leaves the fresh vector empty, so no partly filled matrix reaches the
    // caller.
    EXPECT_EQ(jac.Count(), 0u);
    ASSERT_EQ(core.Start(), 0);
    // The null check can be seen only after Start, because without a valid model the query answers
    // kParamNoValidModel even for good input.
    EXPECT_EQ(core.GetTwistJacobian(nullptr, jac), trafo_test::kMissing);
}

TEST(TrafoCoreFacesSpectrum, DiagonalScalingGivesSquaresOrTheirInverses) {
    RtVector<double> jac;
    // One leading element, then the 2 x 2 matrix diag(2, 3). Its squared singular values are 4 and
    // 9.
    for (double v : {0.0, 2.0, 0.0, 0.0, 3.0}) jac.PushBack(v);
    RtVector<double> spectrum;
    GetJacobianSpectrum(jac, true, spectrum);
    ASSERT_EQ(spectrum.Count(), 2u * 3u);
    // Each eigenvalue opens a group of n + 1 numbers, here 3, so the values sit at 0 and 3. The
    // larger comes first: 9 from the entry 3, then 4 from the entry 2.
    EXPECT_NEAR(spectrum[0], 9.0, 1e-12);
    EXPECT_NEAR(spectrum[3], 4.0, 1e-12);
    GetJacobianSpectrum(jac, false, spectrum);
    ASSERT_EQ(spectrum.Count(), 2u * 3u);
    // With the flag off the values are inverted, and the order by size still holds: 1/4 now leads
    // and 1/9 follows, so the two directions have changed places.
    EXPECT_NEAR(spectrum[0], 0.25, 1e-12);
    EXPECT_NEAR(spectrum[3], 1.0 / 9.0, 1e-12);
}

TEST(TrafoCoreFacesSpectrum, GeneralSquareMeetsTraceAndDeterminant) {
    const double j[9] = {1.0, 0.4, -0.7, 0.2, 2.5, 0.3, -0.6, 0.1, 1.7};
    RtVector<double> jac;
    jac.PushBack(0.0);
    for (double v : j) jac.PushBack(v);
    RtVector<double> spectrum;
    GetJacobianSpectrum(jac, true, spectrum);
    ASSERT_EQ(spectrum.Count(), 3u * 4u);
    // The squared singular values of a matrix add up to the sum of its squared entries, here
    // 11.29. This checks the spectrum without a second eigenvalue solver.
    double frob = 0.0;
    for (double v : j) frob += v * v;
    // The product of the squared singular values equals the squared determinant. Expanded along
    // the first row this is 4.22 - 0.208 - 1.064 = 2.948, so the product must be about 8.69.
    const double det = j[0] * (j[4] * j[8] - j[5] * j[7]) - j[1] * (j[3] * j[8] - j[5] * j[6]) +
                       j[2] * (j[3] * j[7] - j[4] * j[6]);
    // The groups are n + 1 = 4 numbers long for a 3 x 3 matrix, which puts the eigenvalues at 0, 4
    // and 8.
    const double s0 = spectrum[0], s1 = spectrum[4], s2 = spectrum[8];
    EXPECT_NEAR(s0 + s1 + s2, frob, 1e-9 * frob);
    EXPECT_NEAR(s0 * s1 * s2, det * det, 1e-9 * det * det);
    EXPECT_GE(s0, s1);
    EXPECT_GE(s1, s2);
}

TEST(TrafoCoreFacesSpectrum, NonSquareResultGivesEmpty) {
    trafo_test::XyzcCore core;
    ASSERT_EQ(core.Start(), 0);
    const double q[4] = {1, 2, 3, 0.5};
    RtVector<double> jac;
    ASSERT_EQ(core.GetTwistJacobian(q, jac), 0);
    RtVector<double> spectrum;
    // The old content has to go: a result that still held this element would look like a valid
    // answer for a matrix that was refused.
    spectrum.PushBack(1.0);
    // The twist Jacobian has 6 x 4 = 24 entries behind the leading one, and 24 is no square
    // number, so no square matrix can be read from it.
    GetJacobianSpectrum(jac, true, spectrum);
    EXPECT_EQ(spectrum.Count(), 0u);
    RtVector<double> shortOne;
    // A vector with nothing but the leading element describes an empty matrix. It must give an
    // empty spectrum as well.
    shortOne.PushBack(0.0);
    GetJacobianSpectrum(shortOne, true, spectrum);
    EXPECT_EQ(spectrum.Count(), 0u);
}

TEST(TrafoCoreFacesJacobian, AcsRowsAreDofRowsTimesTheCoupling) {
    auto graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(40, kKinNodeKindKinematic, 5);
    trafo_test::XyzcCore core;
    core.AttachToGraph(graph, 40);
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.toolCoords = ChartCoords6{{5, 7, 80, 12, 15, -9}, 1541};
        // Fills the coupling inside the same edit as the tool, so one commit makes both take
        // effect together.
        trafo_test::MakeXyzcCoupling(edit.block()->coupling);
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    const double acs[5] = {1, 2, 3, 4, 0.5};
    // These are the DOF values that belong to `acs`: x = 2 * 1 + 3 * 2 = 8, and the rest are
    // copied. Both Jacobians must be taken at the same pose, or the chain rule below would not
    // hold.
    const double dof[4] = {2 * 1 + 3 * 2, 3, 4, 0.5};
    // dof = C acs with x = 2a + 3b, y = c, z = d, c = e.
    const double coupling[4][5] = {{2, 3, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}};
    // Twist rows, then the rows of the XYZC chart.
    for (const bool chartRows : {false, true}) {
        const uint32_t rows = chartRows ? 4 : 6;
        RtVector<double> jd, ja;
        ASSERT_EQ(chartRows ? core.GetChartJacobian(dof, jd) : core.GetTwistJacobian(dof, jd), 0);
        ASSERT_EQ(chartRows ? core.GetAcsChartJacobian(acs, ja) : core.GetAcsTwistJacobian(acs, ja), 0);
        ASSERT_EQ(jd.Count(), 1u + rows * 4u);
        // The actuator matrix has five columns, one per axis, where the DOF matrix has four. The
        // row stride therefore differs between `ja` and `jd`.
        ASSERT_EQ(ja.Count(), 1u + rows * 5u);
        EXPECT_EQ(ja[0], 0.0);
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t k = 0; k < 5; ++k) {
                double truth = 0.0;
                // Chain rule, J_acs = J_dof * C. Column 0 is twice the x column and column 1 three
                // times it, since both axes drive x.
                for (uint32_t i = 0; i < 4; ++i) truth += jd[1 + r * 4 + i] * coupling[i][k];
                // No difference quotient is involved, so the tolerance can be close to rounding,
                // far tighter than in the tests against differences.
                EXPECT_NEAR(ja[1 + r * 5 + k], truth, 1e-12 * (1.0 + std::fabs(truth))) << r << " " << k;
            }
    }
    core.DetachFromGraph();
}

// The actuator rows of a core whose turn axis counts in degrees (the coupling's weight pi/180, as the
// configuration builds it for a rotary DOF's axis link) and whose first axis goes through a coupling model,
// against central differences of the core's own actuator forward and chart inverse: chart rows in the
// chart's units (radians per degree for the turn), twist rows likewise; near the chart's +-180 degrees the
// turn's difference is taken modulo a full turn. The queries run under the core's own request and move none
// of the models' tracked state.
TEST(TrafoCoreFacesJacobian, AcsRowsInDegreesMatchDifferencesAndLeaveTheCouplingModels) {
    auto graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(41, kKinNodeKindKinematic, 5);
    trafo_test::XyzcCore core;
    core.AttachToGraph(graph, 41);
    tcft::RateCountingModel model;
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.baseCoords = ChartCoords6{{100, -50, 20, 10, -20, 30}, 1541};
        edit.block()->model.toolCoords = ChartCoords6{{5, 7, 80, 12, 15, -9}, 1541};
        AcsDofCoupling& c = edit.block()->coupling;
        trafo_test::MakeXyzcCoupling(c);
        // Row 3 is the turn and column 4 the fifth axis, in a matrix stored by rows of five. An
        // axis value of 50 degrees thus becomes about 0.873 rad.
        c.coefficientMatrix[3 * 5 + 4] = M_PI / 180.0;
        // The inverse is derived from the matrix, so it has to be computed again after the
        // coefficient above has changed; otherwise the two directions would disagree.
        ComputeCouplingInverse(c);
        // The coupling refers to the local model by its address, so the model has to stay alive
        // for as long as the core evaluates through it.
        c.couplingModels[0] = &model;
        c.modelCount = 1;
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    // Pins the precondition of this test: the queries below are to run under the core's own
    // evaluation mode.
    ASSERT_EQ(core.GetDefaultRequest().mode, kTrafoOwnEvaluationMode);
    double seeds[3][5] = {{1, 2, 3, 4, 50.0}, {-3, 0.5, 70, -2, -130.0}, {4, -1, -9, 12, 0.0}};
    {
        // The third: the turn where the chart's C sits just below +180 degrees.
        double c[4];
        Frame3x4 pose;
        // Searches for the axis value by repeated correction. With a tilted base and tool the
        // chart's C need not follow the axis one to one, so a single step may miss; the ASSERT
        // after the loop confirms that the search has arrived.
        for (int step = 0; step < 30; ++step) {
            tcft::AcsChartCoordinatesAt(core, seeds[2], c, pose);
            // The remainder picks the shorter way round, at most half a turn, and the factor 180 /
            // pi turns the missing radians into the degrees this axis counts in.
            seeds[2][4] += std::remainder(M_PI - 2e-7 - c[3], 2.0 * M_PI) * 180.0 / M_PI;
        }
        tcft::AcsChartCoordinatesAt(core, seeds[2], c, pose);
        ASSERT_NEAR(c[3], M_PI - 2e-7, 1e-9);
    }
    const double h = 1e-6;
    for (const auto& acs : seeds) {
        // Taken right before the two queries and compared right after them. The forward calls of
        // the difference quotients come later, so whatever they do to the counter cannot blur the
        // check.
        const int updates = model.updates;
        RtVector<double> rows, twists;
        ASSERT_EQ(core.GetAcsChartJacobian(acs, rows), 0);
        ASSERT_EQ(core.GetAcsTwistJacobian(acs, twists), 0);
        EXPECT_EQ(model.updates, updates);
        ASSERT_EQ(rows.Count(), 1u + 4u * 5u);
        ASSERT_EQ(twists.Count(), 1u + 6u * 5u);
        for (uint32_t k = 0; k < 5; ++k) {
            double ap[5], am[5], cp[4], cm[4];
            for (int j = 0; j < 5; ++j) ap[j] = am[j] = acs[j];
            ap[k] += h;
            am[k] -= h;
            Frame3x4 fp, fm;
            tcft::AcsChartCoordinatesAt(core, ap, cp, fp);
            tcft::AcsChartCoordinatesAt(core, am, cm, fm);
            for (uint32_t r = 0; r < 4; ++r) {
                // Coordinate 3 is an angle and may jump at half a turn. Values of pi - 1e-7 and
                // -pi + 1e-7 differ by almost 2 pi, and the remainder reduces that to the true
                // -2e-7. The lengths are subtracted plainly.
                const double d = r == 3 ? std::remainder(cp[r] - cm[r], 2.0 * M_PI) : cp[r] - cm[r];
                const double truth = d / (2.0 * h);
                EXPECT_NEAR(rows[1 + r * 5 + k], truth, 1e-6 * (1.0 + std::fabs(truth))) << r << " " << k;
            }
            const Vec3 w = (1.0 / (2.0 * h)) * LogOfRotation(tcft::TimesTransposed(fp.R, fm.R));
            const double twist[6] = {(fp.t.x - fm.t.x) / (2 * h), (fp.t.y - fm.t.y) / (2 * h),
                                     (fp.t.z - fm.t.z) / (2 * h), w.x, w.y, w.z};
            for (uint32_t r = 0; r < 6; ++r)
                EXPECT_NEAR(twists[1 + r * 5 + k], twist[r], 1e-6 * (1.0 + std::fabs(twist[r]))) << r << " " << k;
        }
        // A degree of the turn axis is pi/180 of the turn.
        double turn = 0.0;
        // The base tilts the turn axis, so its rate is spread over the three angular rows. Their
        // root of squares does not depend on that direction and can be compared with one number.
        for (uint32_t r = 3; r < 6; ++r) turn += twists[1 + r * 5 + 4] * twists[1 + r * 5 + 4];
        EXPECT_NEAR(std::sqrt(turn), M_PI / 180.0, 1e-12);
    }
    core.DetachFromGraph();
}

TEST(TrafoCoreFacesSetters, ClaimedBufferRefusesAndReleasedOneTakesTheWrite) {
    trafo_test::XyzcCore core;
    ASSERT_EQ(core.Start(), 0);
    const double limit = 3.0;
    {
        // Holding this edit claims the parameter buffer. Setters open an edit of their own and
        // must report the conflict; once the block ends and the claim is gone, the same write
        // succeeds.
        auto other = core.parameters().BeginParameterEdit();
        ASSERT_NE(other.block(), nullptr);
        EXPECT_EQ(core.SetCoreParameter(trafo_test::XyzcModel::kPidLimit, sizeof limit, &limit), kParamEditBusy);
        EXPECT_EQ(core.SetBaseFrame(kIdentityFrame), kParamEditBusy);
    }
    EXPECT_EQ(core.SetCoreParameter(trafo_test::XyzcModel::kPidLimit, sizeof limit, &limit), 0);
    double read = 0.0;
    ASSERT_EQ(core.GetCoreParameter(trafo_test::XyzcModel::kPidLimit, sizeof read, &read), 0);
    EXPECT_EQ(read, 3.0);
    // A payload the model check refuses answers with the check's code; the old one stays.
    const double negative = -1.0;
    EXPECT_EQ(core.SetCoreParameter(trafo_test::XyzcModel::kPidLimit, sizeof negative, &negative),
              kTrafoInvalidParameter);
    ASSERT_EQ(core.GetCoreParameter(trafo_test::XyzcModel::kPidLimit, sizeof read, &read), 0);
    EXPECT_EQ(read, 3.0);
}

TEST(TrafoCoreFacesSetters, BaseFrameReadsBackInEveryModeWithAnOffset) {
    Frame3x4 f;
    RotationAboutZ(f.R, 0.4);
    Frame3x4 tilt;
    RotationAboutX(tilt.R, -0.25);
    tilt.t = {0, 0, 0};
    PostMultiplyFrame(f, tilt);
    // Set after the product, so the translation of `f` does not depend on what the multiplication
    // left there.
    f.t = {12.5, -3.0, 40.0};
    for (int32_t mode : {0, 1, 2}) {
        trafo_test::XyzcCore core;
        {
            auto edit = core.parameters().BeginParameterEdit();
            ASSERT_NE(edit.block(), nullptr);
            // A non-zero offset is needed to tell the modes apart. SetBaseFrame has to allow for
            // it in the stored model, or the frame read back would be off by the offset.
            edit.block()->model.baseOffset = {1, 2, 3};
            edit.block()->model.baseFrameMode = mode;
            ASSERT_EQ(edit.Commit(), 0);
        }
        ASSERT_EQ(core.Start(), 0);
        ASSERT_EQ(core.SetBaseFrame(f), 0);
        Frame3x4 back;
        core.GetBaseFrame(back);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(back.R.m[k], f.R.m[k], 1e-12) << mode;
        EXPECT_NEAR(back.t.x, f.t.x, 1e-12) << mode;
        EXPECT_NEAR(back.t.y, f.t.y, 1e-12) << mode;
        EXPECT_NEAR(back.t.z, f.t.z, 1e-12) << mode;
    }
}

namespace {
namespace trafo_core_faces_test_detail {

// A model that carries a dynamics model once its flag is set.
class DynamicsFlagModel : public trafo_test::XyzcModel {
public:
    bool HasDynamicsParameters() const override { return hasDynamics; }
    bool hasDynamics = false;
};
// Forward and Inverse are declared again because the core calls them with this class's Model. They
// pass the model on to the base class, so the kinematics stay the same and just the model type
// changes.
struct DynamicsFlagClass : trafo_test::XyzcClass {
    using Model = DynamicsFlagModel;
    static int32_t Forward(const Model& m, CalcContext& c) { return trafo_test::XyzcClass::Forward(m, c); }
    static int32_t Inverse(const Model& m, CalcContext& c) { return trafo_test::XyzcClass::Inverse(m, c); }
};

}  // namespace trafo_core_faces_test_detail
}  // namespace

TEST(TrafoCoreFacesNode, ResetDetachesChildrenAndStops) {
    trafo_test::XyzcCore core;
    ASSERT_EQ(core.Start(), 0);
    const CoordinateJet q[4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0.5, 0, 0, 0}};
    // Stores a frame state in the core. Without it the later check for a missing state would not
    // show that the reset has removed anything.
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    FrameState held = {kIdentityFrame, {}, {}, {}};
    EXPECT_EQ(core.GetFrameStore()->GetHeldFrameState(held), 0);
    EXPECT_TRUE(core.IsIsolatedNode());
    // The links in the node are weak, so this strong pointer has to live through the check; it is
    // what makes the node count as having a child.
    RtSharedPtr<CPoseNode> child = NewFrameNode();
    core.poseNode().childLinks.PushBack(RtWeakPtr<CPoseNode>(child));
    EXPECT_FALSE(core.IsIsolatedNode());

    // One call has to undo several things: the child links, the local pose, the activation and the
    // held state. The checks below cover them one by one.
    core.ResetNode();
    EXPECT_TRUE(core.IsIsolatedNode());
    EXPECT_EQ(core.poseNode().childLinks.Count(), 0u);
    EXPECT_TRUE(IsIdentityFrame(core.localPose()));
    EXPECT_FALSE(core.activated());
    EXPECT_EQ(core.GetFrameStore()->GetHeldFrameState(held), kTrafoNoHeldFrameState);
    Frame3x4 pose = kIdentityFrame;
    EXPECT_EQ(core.GetFrameStore()->GetCurrentPose(pose), kTrafoNoHeldFrameState);
}

TEST(TrafoCoreFacesNode, DeadChildDoesNotCountAgainstIsolation) {
    trafo_test::XyzcCore core;
    {
        // The strong pointer ends with this block. The link stays in the list but has expired, so
        // a bare count of the links would wrongly report a child.
        RtSharedPtr<CPoseNode> child = NewFrameNode();
        core.poseNode().childLinks.PushBack(RtWeakPtr<CPoseNode>(child));
    }
    EXPECT_TRUE(core.IsIsolatedNode());
}

TEST(TrafoCoreFacesNode, DynamicsModelOnlyUnderAValidModelThatHasOne) {
    CTrafoCore<tcft::DynamicsFlagClass> core;
    EXPECT_FALSE(core.HasDynamicsModel());
    ASSERT_EQ(core.Start(), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.hasDynamics = true;
        ASSERT_EQ(edit.Commit(), 0);
    }
    // The commit alone is enough here; the answer changes without a second Start.
    EXPECT_TRUE(core.HasDynamicsModel());
}

namespace {
namespace trafo_core_faces_test_detail {

Frame3x4 Tr(double x, double y, double z) {
    Frame3x4 f = kIdentityFrame;
    f.t = {x, y, z};
    return f;
}
Frame3x4 Rz(double a) {
    Frame3x4 f = kIdentityFrame;
    RotationAboutZ(f.R, a);
    return f;
}
// a * b, computed here.
Frame3x4 Mul(const Frame3x4& a, const Frame3x4& b) {
    Frame3x4 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += a.R(r, k) * b.R(k, c);
            out.R(r, c) = s;
        }
    const double bt[3] = {b.t.x, b.t.y, b.t.z};
    double t[3];
    // The translation of b is turned by a before a's own translation is added. A quarter turn
    // about z times Tr(5, 0, 0) therefore ends at (0, 5, 0).
    for (int r = 0; r < 3; ++r) t[r] = a.R(r, 0) * bt[0] + a.R(r, 1) * bt[1] + a.R(r, 2) * bt[2];
    out.t = {t[0] + a.t.x, t[1] + a.t.y, t[2] + a.t.z};
    return out;
}

}  // namespace trafo_core_faces_test_detail
}  // namespace

TEST(TrafoCoreFacesRebase, NewLocalPoseIsReachedByTheSameDofs) {
    // One base with a rotation and one without. An error in the order of the factors can stay
    // hidden for a pure translation but shows with the quarter turn.
    const Frame3x4 bases[] = {tcft::Mul(tcft::Rz(1.5707963267948966), tcft::Tr(5, 0, 0)), tcft::Tr(5, -2, 7)};
    const Frame3x4 target = tcft::Mul(tcft::Tr(0, 20, 0), tcft::Rz(1.0));
    for (int32_t mode : {0, 2}) {
        for (const Frame3x4& b : bases) {
            trafo_test::XyzcCore core;
            ASSERT_EQ(core.Start(), 0);
            {
                auto edit = core.parameters().BeginParameterEdit();
                ASSERT_NE(edit.block(), nullptr);
                edit.block()->model.baseFrameMode = mode;
                edit.block()->model.baseOffset = {0.5, -1.0, 2.0};
                ASSERT_EQ(edit.Commit(), 0);
            }
            ASSERT_EQ(core.SetBaseFrame(b), 0);
            // X = Tr(10, 0, 0) Rz(0.3)
            const CoordinateJet q[4] = {{10, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.3, 0, 0, 0}};
            // SetLocalPose works from the held state, so an evaluation has to come first; the next
            // test shows the refusal without one.
            ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
            // The base must move so that the same DOFs lead to the target. For X as above and an
            // identity tool, that base is Tr(0, 20, 0) Rz(0.7) Tr(-10, 0, 0), since 1.0 - 0.3 =
            // 0.7 is the turn left to the base.
            ASSERT_EQ(core.SetLocalPose(target), 0);
            EXPECT_LT(trafo_test::MaxPoseDiff(core.localPose(), target), 1e-12);
            // Evaluating the same DOFs again is the real proof. If just the node's pose had been
            // overwritten, this call would bring the old pose back.
            ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
            EXPECT_LT(trafo_test::MaxPoseDiff(core.localPose(), target), 1e-12) << mode;
            Frame3x4 held = kIdentityFrame;
            ASSERT_EQ(core.GetHeldPose(held), 0);
            EXPECT_LT(trafo_test::MaxPoseDiff(held, target), 1e-12);
        }
    }
}

TEST(TrafoCoreFacesRebase, WithoutHeldStateNothingMovesAndTheRefusalIsReported) {
    trafo_test::XyzcCore core;
    ASSERT_EQ(core.Start(), 0);
    // Makes certain that nothing is held, whatever Start has left behind, because the refusal
    // below depends on it.
    core.GetFrameStore()->ClearHeldFrameState();
    const Frame3x4 before = core.localPose();
    EXPECT_EQ(core.SetLocalPose(tcft::Tr(1, 2, 3)), kTrafoNoHeldFrameState);
    // Compared with exactly zero: a refused call must not rewrite the pose, not even with rounding
    // errors.
    EXPECT_EQ(trafo_test::MaxPoseDiff(core.localPose(), before), 0.0);
    Frame3x4 base;
    core.GetBaseFrame(base);
    EXPECT_TRUE(IsIdentityFrame(base));
    Frame3x4 held = kIdentityFrame;
    EXPECT_EQ(core.GetHeldPose(held), kTrafoNoHeldFrameState);
    const CoordinateJet q[4] = {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    EXPECT_EQ(core.GetHeldPose(held), 0);
    // Stopping also drops the held state, so the query that worked one line earlier is refused
    // again.
    core.Stop();
    EXPECT_EQ(core.GetHeldPose(held), kTrafoNoHeldFrameState);
}

// The held pose is the stored evaluation's; the current pose is the pose node's, which the pose tree moves on
// its own; a state held from outside is what the held pose answers.
TEST(TrafoCoreFacesRebase, HeldPoseIsTheEvaluationsAndCurrentPoseTheNodes) {
    trafo_test::XyzcCore core;
    ASSERT_EQ(core.Start(), 0);
    // X = Tr(10, -3, 4) Rz(0.3)
    const CoordinateJet q[4] = {{10, 0, 0, 0}, {-3, 0, 0, 0}, {4, 0, 0, 0}, {0.3, 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    const Frame3x4 evaluated = tcft::Mul(tcft::Tr(10, -3, 4), tcft::Rz(0.3));
    // Moves the node's translation and leaves its rotation, which is why the current pose below
    // joins the evaluated rotation with (1, 2, 3).
    core.poseNode().SetLocalTranslation({1, 2, 3});
    Frame3x4 held = kIdentityFrame, current = kIdentityFrame;
    ASSERT_EQ(core.GetHeldPose(held), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(held, evaluated), 1e-12);
    ASSERT_EQ(core.GetFrameStore()->GetCurrentPose(current), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(current, Frame3x4{evaluated.R, {1, 2, 3}}), 1e-12);

    FrameState outside = {tcft::Tr(-5, 6, 7), {}, {}, {}};
    // Replaces the held state alone. The node keeps its pose, so from here on the two queries
    // answer from two unrelated sources.
    core.GetFrameStore()->HoldFrameState(outside);
    ASSERT_EQ(core.GetHeldPose(held), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(held, outside.pose), 1e-12);
    ASSERT_EQ(core.GetFrameStore()->GetCurrentPose(current), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(current, Frame3x4{evaluated.R, {1, 2, 3}}), 1e-12);
}

TEST(TrafoCoreFacesSetters, OffsetVectorWriteAndBusyRefusal) {
    trafo_test::XyzcCore core;
    ASSERT_EQ(core.Start(), 0);
    ASSERT_EQ(core.SetOffsetVector({7, 8, 9}), 0);
    EXPECT_EQ(core.GetOffsetX(), 7.0);
    // This claim lasts to the end of the test, so the setter below meets a busy buffer.
    auto other = core.parameters().BeginParameterEdit();
    ASSERT_NE(other.block(), nullptr);
    EXPECT_EQ(core.SetOffsetVector({1, 1, 1}), kParamEditBusy);
}

TEST(TrafoCoreFacesChart, EveryCallMakesItsOwnChartOfTheModelType) {
    trafo_test::XyzcCore core;
    EXPECT_EQ(core.GetMcsChartType(), 1u);
    EXPECT_FALSE(core.GetNodeChart());
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetMcsChartType(), 1024u);
    RtSharedPtr<CMcsChart> a = core.GetNodeChart();
    RtSharedPtr<CMcsChart> b = core.GetNodeChart();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // Both pointers are alive at this moment, so different addresses prove that there are two
    // objects.
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a->GetChartType(), 1024u);
    EXPECT_EQ(b->GetChartType(), 1024u);
}

TEST(TrafoCoreFacesLinks, AxisJetsOnlyWhenEveryDofIsLinked) {
    auto graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(50, kKinNodeKindKinematic, 0);
    trafo_test::XyzcCore core;
    CoordinateJet jets[4] = {};
    EXPECT_EQ(core.LinkDofToAxisNumber(0, 7, 1), kTrafoNotAttached);
    core.AttachToGraph(graph, 50);
    // Linking before the holders were collected sizes them first.
    EXPECT_EQ(core.LinkDofToAxisNumber(2, 7, 1), 0);
    EXPECT_FALSE(core.AreAllDofsLinked());
    EXPECT_EQ(core.ReadAxisJets(jets), kTrafoNoFreeContext);
    // The core has four DOFs, so 4 is the first index out of range.
    EXPECT_EQ(core.LinkDofToAxisNumber(4, 7, 1), kTrafoDofIndexOutOfRange);
    // Axis number 0 is refused even though the core is attached, and DOF 1 stays without a link.
    EXPECT_EQ(core.LinkDofToAxisNumber(1, 0, 1), kTrafoNotAttached);
    EXPECT_FALSE(core.GetDofLink(1));
    EXPECT_EQ(core.LinkDofToAxisNumber(0, 3, 1), 0);
    EXPECT_EQ(core.LinkDofToAxisOid(1, 5, 1), 0);
    EXPECT_EQ(core.LinkDofToAxisOid(3, 9, 1), 0);
    ASSERT_TRUE(core.AreAllDofsLinked());
    ASSERT_EQ(core.ReadAxisJets(jets), 0);
    EXPECT_EQ(core.ReadAxisJets(nullptr), kTrafoNoFreeContext);
    // The fake link answers with the number it was made for, so each position tells which link was
    // read. DOF 2 is linked to 7 and must report position 7 and velocity 3.5, whatever the order
    // of linking.
    const double expected[4] = {3, 5, 7, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(jets[i].pos, expected[i]);
        EXPECT_EQ(jets[i].vel, 0.5 * expected[i]);
    }
    graph->lastLink->readResult = kTrafoNoSolution;
    // The code of a failing link is passed on as it is. The check below also makes sure that
    // reading has not written to that link.
    EXPECT_EQ(core.ReadAxisJets(jets), kTrafoNoSolution);
    EXPECT_EQ(graph->lastLink->writes, 0);
    core.DetachFromGraph();
}

TEST(TrafoCoreFacesLinks, LinkRecordsCarryTheNodeAndRefuseOutOfRange) {
    auto graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(51, kKinNodeKindKinematic, 0);
    trafo_test::XyzcCore core;
    EXPECT_EQ(core.BindDofLink(8, 0, 1.5), kTrafoNoSolution);
    EXPECT_EQ(core.BindDof(0, 3), kTrafoNotAttached);
    EXPECT_EQ(core.UnbindDof(0), kTrafoNotAttached);
    core.AttachToGraph(graph, 51);
    EXPECT_EQ(core.BindDofLink(8, 4, 1.5), kTrafoDofIndexAtCount);
    // The index is checked before the graph is called, so a refused link leaves no record behind.
    EXPECT_EQ(graph->linkRecords, 0);
    EXPECT_EQ(core.BindDofLink(8, 3, 1.5), 0);
    ASSERT_EQ(graph->linkRecords, 1);
    EXPECT_EQ(graph->lastRecord.kind, kKinLinkRecordKindDofLink);
    EXPECT_EQ(graph->lastRecord.nodeId, 51u);
    EXPECT_EQ(graph->lastRecord.link, 8u);
    EXPECT_EQ(graph->lastRecord.dofIndex, 3u);
    EXPECT_EQ(graph->lastRecord.value, 1.5);
    core.DetachFromGraph();
}

TEST(TrafoCoreFacesWorkspace, EmptySetsAnswerDefaults) {
    trafo_test::XyzcCore core;
    EXPECT_FALSE(core.IsOutsideWorkspace());
    // The pattern is a quiet NaN. A NaN is unequal even to itself, so the comparison has to go
    // through the bits.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.WorkspaceClearance()), 0x7FF8000000000000ull);
    EXPECT_FALSE(core.WorkspaceClearanceResult());
    core.SetWorkspaceSolidType(0x3302);
    // No solid is made for this type: the current id stays 0 and the set stays empty.
    EXPECT_EQ(core.GetCurrentWorkspaceSolid(), 0u);
    EXPECT_EQ(core.GetWorkspaceSet()->BodyCount(), 0u);
    // A solid without bodies still answers the defaults.
    core.SetWorkspaceSolidType(geometry_type::kSphere3D);
    EXPECT_NE(core.GetCurrentWorkspaceSolid(), 0u);
    EXPECT_EQ(core.GetWorkspaceSet()->BodyCount(), 1u);
    EXPECT_FALSE(core.IsOutsideWorkspace());
    EXPECT_EQ(std::bit_cast<uint64_t>(core.WorkspaceClearance()), 0x7FF8000000000000ull);
}

TEST(TrafoCoreFacesWorkspace, BodyInsideOrOutsideTheSolid) {
    trafo_test::XyzcCore core;
    core.SetWorkspaceSolidType(geometry_type::kSphere3D);
    const uint32_t solid = core.GetCurrentWorkspaceSolid();
    // Setting a new type replaces the solid.
    core.SetWorkspaceSolidType(geometry_type::kSphere3D);
    EXPECT_EQ(core.GetWorkspaceSet()->BodyCount(), 1u);
    // The body count alone could not tell a replaced solid from one left in place; the changed id
    // can.
    EXPECT_NE(core.GetCurrentWorkspaceSolid(), solid);
    ASSERT_NE(core.GetCollisionBodySet()->AddBody(geometry_type::kPoint3D, 0), 0u);
    EXPECT_FALSE(core.IsOutsideWorkspace());
    // The default solid has diameter 0.1: its centre clears the surface by 0.05.
    EXPECT_NEAR(core.WorkspaceClearance(), 0.05, 1e-12);
    EXPECT_TRUE(core.WorkspaceClearanceResult());
    WorkspaceBodyRecord* record = core.GetWorkspaceSet()->FindSolid(core.GetCurrentWorkspaceSolid());
    ASSERT_NE(record, nullptr);
    // Moves the solid and not the point. Its centre is now 5 away, far more than the radius of
    // 0.05, so the point lies outside.
    record->SetLocalPose(tcft::Tr(5, 0, 0));
    EXPECT_TRUE(core.IsOutsideWorkspace());
}

namespace {
namespace trafo_core_faces_test_detail {

// Refuses a payload of negative mass (its first value).
class PayloadCheckModel : public trafo_test::XyzcModel {
public:
    int32_t ParameterCheck(const char** message) override {
        // The payload is checked before the inherited rules, which still run for a mass of zero or
        // more. The limit check of the base model therefore stays in force.
        if (toolRigidBody.values[0] < 0.0) {
            *message = "Invalid payload (OID: 0x%08x)!";
            return kTrafoInvalidParameter;
        }
        return trafo_test::XyzcModel::ParameterCheck(message);
    }
};
struct PayloadCheckClass : trafo_test::XyzcClass {
    using Model = PayloadCheckModel;
    static int32_t Forward(const Model& m, CalcContext& c) { return trafo_test::XyzcClass::Forward(m, c); }
    static int32_t Inverse(const Model& m, CalcContext& c) { return trafo_test::XyzcClass::Inverse(m, c); }
};

}  // namespace trafo_core_faces_test_detail
}  // namespace

TEST(TrafoCoreFacesBodies, RejectedPayloadAnswersItsCodeAndKeepsTheOldOne) {
    CTrafoCore<tcft::PayloadCheckClass> core;
    RigidBodyRecord out;
    // A value other than zero, so that the 0 read below proves the getter fills the record without
    // a valid model.
    out.values[0] = 7.0;
    core.GetPayload(out);
    EXPECT_EQ(out.values[0], 0.0);
    ASSERT_EQ(core.Start(), 0);
    RigidBodyRecord good = {};
    good.values[0] = 2.5;
    good.values[4] = 0.125;
    ASSERT_EQ(core.SetPayload(good), 0);
    // A copy that differs in its first value alone, so the refusal can come from nothing but the
    // negative mass.
    RigidBodyRecord bad = good;
    bad.values[0] = -1.0;
    EXPECT_EQ(core.SetPayload(bad), kTrafoInvalidParameter);
    core.GetPayload(out);
    EXPECT_EQ(out.values[0], 2.5);
    EXPECT_EQ(out.values[4], 0.125);
    {
        auto other = core.parameters().BeginParameterEdit();
        ASSERT_NE(other.block(), nullptr);
        EXPECT_EQ(core.SetPayload(good), kParamEditBusy);
        // Payload and rigid body go through the same parameter buffer, so one open edit blocks
        // both setters.
        EXPECT_EQ(core.SetRigidBody(good), kParamEditBusy);
    }
    ASSERT_EQ(core.SetRigidBody(good), 0);
    core.GetRigidBody(out);
    EXPECT_EQ(out.values[0], 2.5);
}

TEST(TrafoCoreFacesBodies, FlangePoseIsTheLocalPoseWithoutTheTool) {
    trafo_test::XyzcCore core;
    Frame3x4 tool;
    core.GetToolFrame(tool);
    EXPECT_TRUE(IsIdentityFrame(tool));
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.toolCoords = ChartCoords6{{5, 7, 80, 12, 15, -9}, 1541};
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    const CoordinateJet q[4] = {{10, 0, 0, 0}, {-4, 0, 0, 0}, {2, 0, 0, 0}, {0.3, 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    core.GetToolFrame(tool);
    EXPECT_FALSE(IsIdentityFrame(tool));
    Frame3x4 flange;
    // The local pose is the flange pose times the tool, so the tool has to be taken off on the
    // right. If it stayed in, its shift of 80 along z would show at once.
    core.GetFlangePose(flange);
    // Identity base: the flange is the mechanism's pose Tr(q) Rz(c).
    const Frame3x4 truth = tcft::Mul(tcft::Tr(10, -4, 2), tcft::Rz(0.3));
    EXPECT_LT(trafo_test::MaxPoseDiff(flange, truth), 1e-12);
}

TEST(TrafoCoreFacesSetters, BaseTranslationReplacesOnlyTheTranslation) {
    trafo_test::XyzcCore core;
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetBaseTranslation().y), kNoValueBits);
    {
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.baseOffset = {0.5, -1.0, 2.0};
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    // The translation of this frame is (3, 4, 5) turned by 0.8, about (-0.78, 4.94, 5). The
    // rotation makes it visible if the new translation were wrongly turned along with it.
    const Frame3x4 f = tcft::Mul(tcft::Rz(0.8), tcft::Tr(3, 4, 5));
    ASSERT_EQ(core.SetBaseFrame(f), 0);
    // The values are those of the whole base, with the model's offset included, so the getters
    // must return exactly -7, 8, 9 and not a sum with (0.5, -1, 2).
    ASSERT_EQ(core.SetBaseTranslation({-7, 8, 9}), 0);
    Frame3x4 back;
    core.GetBaseFrame(back);
    Frame3x4 truth = f;
    truth.t = {-7, 8, 9};
    EXPECT_LT(trafo_test::MaxPoseDiff(back, truth), 1e-12);
    const Vec3 t = core.GetBaseTranslation();
    EXPECT_NEAR(t.x, -7.0, 1e-12);
    EXPECT_NEAR(t.y, 8.0, 1e-12);
    EXPECT_NEAR(t.z, 9.0, 1e-12);
}
