// Chart rows of a class core: both row kinds of a six-joint arm against
// central differences of the forward map, the determinant slot, the stored
// determinant of an own evaluation, the spectrum of a linear map, and no
// allocation with reused vectors (ACS rows: the faces test).
#include "charts/classes/chart_factory.h"
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/serial3/three_axes.h"
#include "kinematics/serial4/four_axes_rotary.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
namespace trafo_core_chart_rows_test_detail {

// Checks the Jacobian rows a core reports against derivatives obtained another way: central
// differences of its forward map, or the known scales of a linear map. Two small classes, a
// six-joint arm and a scaling map, are wrapped in CTrafoCore beside library classes. A core is
// first given its parameters and started, then asked for rows at a DOF vector q. The row vectors
// hold the determinant in element 0 and the matrix row by row after it. Later helpers take poses
// and chart coordinates from the core itself, which allows tests close to singular poses and angle
// wraps.
constexpr int32_t kNoInverse = static_cast<int32_t>(0x98118F86u);

// Six revolute joints (z, y, y, z, y, z) with link offsets; forward only.
struct ArmClass {
    using Model = trafo_test::XyzcModel;
    static constexpr uint32_t kDofCount = 6;
    static constexpr int32_t kMissingInput = trafo_test::kMissing;
    static const uint16_t* DofCodes() {
        static const uint16_t codes[6] = {0x64, 0x54, 0x54, 0x64, 0x54, 0x64};
        return codes;
    }
    // Each joint frame state carries its link offset and its joint's jet. Multiplying on the right
    // appends joint after joint from base to flange, so the order of the loop is the order of the
    // chain.
    static int32_t Forward(const Model&, CalcContext& context) {
        const CoordinateJet* q = context.dofJets;
        FrameState joints[6];
        MakeRevoluteZFrameState(0, 0, 100, q[0], joints[0]);
        MakeRevoluteYFrameState(20, 0, 50, q[1], joints[1]);
        MakeRevoluteYFrameState(0, 0, 200, q[2], joints[2]);
        MakeRevoluteZFrameState(30, 0, 40, q[3], joints[3]);
        MakeRevoluteYFrameState(0, 0, 150, q[4], joints[4]);
        MakeRevoluteZFrameState(0, 10, 60, q[5], joints[5]);
        FrameState& s = context.mechanismFrameState;
        s = joints[0];
        for (int k = 1; k < 6; ++k) PostMultiplyFrameState(s, joints[k]);
        return 0;
    }
    // The tests drive this arm by forward evaluation alone, so the inverse just refuses with a
    // fixed code.
    static int32_t Inverse(const Model&, CalcContext&) { return kNoInverse; }
};
using ArmCore = CTrafoCore<ArmClass>;

// q -> translation (2 q0, 3 q1), in the XY chart.
struct ScaleClass {
    using Model = trafo_test::XyzcModel;
    static constexpr uint32_t kDofCount = 2;
    // The linear-map test starts this core with model chart type 1, the value at which the
    // XyzcCore test expects kTrafoNoChart, yet it expects two chart rows here.
    static constexpr uint32_t kMcsChartType = 512;
    static constexpr int32_t kMissingInput = trafo_test::kMissing;
    static const uint16_t* DofCodes() {
        static const uint16_t codes[2] = {1, 1};
        return codes;
    }
    // The map is linear, so its Jacobian is diag(2, 3) at any q, and each derivative order scales
    // by the same factors as the position.
    static int32_t Forward(const Model&, CalcContext& context) {
        const CoordinateJet* q = context.dofJets;
        const PointJet p = {{2 * q[0].pos, 3 * q[1].pos, 0},
                            {2 * q[0].vel, 3 * q[1].vel, 0},
                            {2 * q[0].acc, 3 * q[1].acc, 0},
                            {2 * q[0].jerk, 3 * q[1].jerk, 0}};
        FrameStateFromPointJet(context.mechanismFrameState, p);
        return 0;
    }
    // Only positions are written; the derivative members of the jets keep what they held.
    static int32_t Inverse(const Model&, CalcContext& context) {
        context.dofJets[0].pos = context.mechanismFrameState.pose.t.x / 2;
        context.dofJets[1].pos = context.mechanismFrameState.pose.t.y / 3;
        return 0;
    }
};
using ScaleCore = CTrafoCore<ScaleClass>;

// The edit is committed and released before Start. With withFrames set, base and tool get offsets
// and rotations, so rows that ignored either frame would miss the differences.
template <class Core>
void StartWith(Core& core, int32_t chartType, bool withFrames) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    edit.block()->model.mcsChartType = chartType;
    if (withFrames) {
        edit.block()->model.baseCoords = ChartCoords6{{10, -20, 5, 10, 5, -15}, 1541};
        edit.block()->model.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
    }
    ASSERT_EQ(edit.Commit(), 0);
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

// Returns a value, so it has to use EXPECT: googletest's fatal ASSERT macros only compile in
// functions returning void. The pose therefore starts as identity, to be defined even after a
// failed forward.
template <class Core>
Frame3x4 PoseAt(Core& core, const double* q) {
    Frame3x4 pose = kIdentityFrame;
    EXPECT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(KinematicDefaultRequest(), q, nullptr, pose), 0);
    return pose;
}

// Builds fp times the transpose of fm, the rotation leading from the minus pose to the plus pose
// in fixed axes. Its logarithm is a rotation vector, and dividing by 2h makes it a rate. Turning
// about z by +h and -h gives (0, 0, 2h), hence (0, 0, 1).
Vec3 RotationDifference(const Frame3x4& fp, const Frame3x4& fm, double h) {
    RotationMatrix rel;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rel(r, c) = fp.R(r, 0) * fm.R(c, 0) + fp.R(r, 1) * fm.R(c, 1) + fp.R(r, 2) * fm.R(c, 2);
    return (1.0 / (2.0 * h)) * LogOfRotation(rel);
}

// Partial pivoting on a copy.
double Determinant(const double* m, int n) {
    // Room for a 6 by 6 matrix, so n must not exceed 6.
    double a[36];
    std::copy(m, m + n * n, a);
    double det = 1.0;
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int r = k + 1; r < n; ++r)
            if (std::fabs(a[r * n + k]) > std::fabs(a[p * n + k])) p = r;
        // The largest entry left in the column is zero, so the matrix is singular. Returning here
        // also avoids the division by the pivot below.
        if (a[p * n + k] == 0.0) return 0.0;
        if (p != k) {
            for (int c = 0; c < n; ++c) std::swap(a[p * n + c], a[k * n + c]);
            // A row swap flips the sign. For {0, 1, 1, 0} the swap gives -1 and both pivots are 1,
            // so the result is -1.
            det = -det;
        }
        det *= a[k * n + k];
        // Subtracting a multiple of the pivot row leaves the determinant unchanged, so it ends up
        // as the signed product of the pivots.
        for (int r = k + 1; r < n; ++r) {
            const double f = a[r * n + k] / a[k * n + k];
            for (int c = k; c < n; ++c) a[r * n + c] -= f * a[k * n + c];
        }
    }
    return det;
}

constexpr double kArmSamples[2][6] = {{0.3, -0.4, 0.9, 0.2, 0.7, -0.5}, {-1.1, 0.25, 0.6, -0.8, -0.9, 1.3}};

}  // namespace trafo_core_chart_rows_test_detail

namespace tcrt = trafo_core_chart_rows_test_detail;

}  // namespace

TEST(TrafoCoreChartRows, BothRowKindsOfASixJointArmMatchCentralDifferences) {
    tcrt::ArmCore core;
    tcrt::StartWith(core, 1541, true);
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1541);
    ASSERT_TRUE(chart);
    // Copied so that the end of the test can show that computing rows left the core's default
    // request as it was.
    const uint8_t orders[4] = {core.GetDefaultRequest().orders[0], core.GetDefaultRequest().orders[1],
                               core.GetDefaultRequest().orders[2], core.GetDefaultRequest().orders[3]};
    // With coordinates in the hundreds, a smaller step would let rounding dominate the quotient:
    // an error near 1e-13 over 2e-6 is about 5e-8, still inside the 1e-6 tolerance.
    const double h = 1e-6;
    RtVector<double> rows, twists;
    for (const auto& q : tcrt::kArmSamples) {
        ASSERT_EQ(core.GetChartJacobian(q, rows), 0);
        ASSERT_EQ(core.GetTwistJacobian(q, twists), 0);
        ASSERT_EQ(rows.Count(), 1u + 36u);
        ASSERT_EQ(twists.Count(), 1u + 36u);
        double truth[36], twistTruth[36];
        for (int i = 0; i < 6; ++i) {
            double qp[6], qm[6];
            std::copy(q, q + 6, qp);
            std::copy(q, q + 6, qm);
            qp[i] += h;
            qm[i] -= h;
            const Frame3x4 fp = tcrt::PoseAt(core, qp), fm = tcrt::PoseAt(core, qm);
            McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
            McsConfiguration config = MakeMcsConfiguration();
            double cp[6], cm[6];
            ASSERT_EQ(chart->ConvertFromPose(&request, &fp, &config, cp), 0);
            // The request is handed over by address, so the second conversion gets a fresh one
            // instead of whatever the first left in it.
            request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
            ASSERT_EQ(chart->ConvertFromPose(&request, &fm, &config, cm), 0);
            const Vec3 w = tcrt::RotationDifference(fp, fm, h);
            const double twist[6] = {(fp.t.x - fm.t.x) / (2 * h), (fp.t.y - fm.t.y) / (2 * h),
                                     (fp.t.z - fm.t.z) / (2 * h), w.x, w.y, w.z};
            for (int r = 0; r < 6; ++r) {
                // A plain difference without wrapping: a new sample must not have a chart angle
                // that jumps by a full turn between the two poses. ExpectRowsMatchOwnDifferences
                // has a mask for such rows.
                truth[r * 6 + i] = (cp[r] - cm[r]) / (2 * h);
                const double tol = 1e-6 * (1.0 + std::fabs(truth[r * 6 + i]));
                // Entry (r, i) sits behind the determinant, row by row: row 2, column 3 is element
                // 1 + 12 + 3 = 16.
                EXPECT_NEAR(rows[1 + r * 6 + i], truth[r * 6 + i], tol) << r << " " << i;
                EXPECT_NEAR(twists[1 + r * 6 + i], twist[r], 1e-6 * (1.0 + std::fabs(twist[r]))) << r << " " << i;
                twistTruth[r * 6 + i] = twist[r];
            }
        }
        // The determinant combines the errors of all 36 differences, hence a wider tolerance than
        // for single entries.
        const double det = tcrt::Determinant(truth, 6);
        EXPECT_NEAR(rows[0], det, 1e-5 * (1.0 + std::fabs(det)));
        // Keeps the samples away from singular poses, where a determinant of zero would match the
        // truth within the absolute part of the tolerance.
        EXPECT_GT(std::fabs(det), 1.0);
        // Six DOFs' twist rows are square: element 0 is their determinant too.
        const double twistDet = tcrt::Determinant(twistTruth, 6);
        EXPECT_NEAR(twists[0], twistDet, 1e-5 * (1.0 + std::fabs(twistDet)));
        EXPECT_GT(std::fabs(twistDet), 1.0);
        // The hook the pipeline and the sampler use answers the same.
        CoordinateJet jets[6] = {};
        for (int i = 0; i < 6; ++i) jets[i].pos = q[i];
        double viaFace = 0.0;
        ASSERT_EQ(core.GetJacobian()->GetDeterminantForJets(jets, &viaFace), 0);
        EXPECT_EQ(viaFace, rows[0]);
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(core.GetDefaultRequest().orders[k], orders[k]);
}

TEST(TrafoCoreChartRows, NonSquareRowsKeepZeroAndGiveNoSpectrum) {
    trafo_test::XyzcCore core;
    tcrt::StartWith(core, 768, true);
    const double q[4] = {1, 2, 3, 0.5};
    RtVector<double> rows;
    ASSERT_EQ(core.GetChartJacobian(q, rows), 0);
    // Chart 768 gives three coordinates for four DOFs. The matrix is not square and has no
    // determinant, so element 0 stays 0.
    ASSERT_EQ(rows.Count(), 1u + 3u * 4u);
    EXPECT_EQ(rows[0], 0.0);
    EXPECT_EQ(core.GetChartDofCount(), 3u);
    RtVector<double> spectrum;
    // Filled beforehand, so that a count of 0 shows the call emptied the vector.
    spectrum.PushBack(1.0);
    core.GetJacobianSpectrum(q, true, spectrum);
    EXPECT_EQ(spectrum.Count(), 0u);
    // Element 0 is what the determinant queries answer.
    CoordinateJet jets[4] = {};
    // Starts at 1.0 so that the 0.0 expected below must have been written by the query, which
    // still reports success.
    double det = 1.0;
    EXPECT_EQ(core.GetJacobian()->GetDeterminantForJets(jets, &det), 0);
    EXPECT_EQ(det, 0.0);
    EXPECT_EQ(core.GetCurrentDeterminant(), 0.0);
}

TEST(TrafoCoreChartRows, WithoutChartOrModelTheResultIsEmptyWithItsCode) {
    trafo_test::XyzcCore core;
    const double q[4] = {1, 2, 3, 0.5};
    RtVector<double> rows;
    rows.PushBack(5.0);
    // The core has not been started here, so there is no model yet. The element pushed before must
    // be gone after the failure.
    EXPECT_EQ(core.GetChartJacobian(q, rows), kParamNoValidModel);
    EXPECT_EQ(rows.Count(), 0u);
    EXPECT_EQ(core.GetChartDofCount(), 0u);
    tcrt::StartWith(core, 1, false);
    EXPECT_EQ(core.GetChartJacobian(q, rows), kTrafoNoChart);
    EXPECT_EQ(rows.Count(), 0u);
    // A null q is reported ahead of the missing chart.
    EXPECT_EQ(core.GetChartJacobian(nullptr, rows), trafo_test::kMissing);
    FrameState state;
    FrameStateFromPose(kIdentityFrame, state);
    CoordinateJet out[4];
    const McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVel);
    EXPECT_EQ(core.ChartInverse(request, state, nullptr, out), kTrafoNoChart);
    // The missing output array is likewise reported before the missing chart.
    EXPECT_EQ(core.ChartInverse(request, state, nullptr, nullptr), kHrMcsNullPointer);
    // No rows: no determinant.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetCurrentDeterminant()), kNoValueBits);
    CoordinateJet jets[4] = {};
    double det = 1.0;
    EXPECT_LT(core.GetJacobian()->GetDeterminantForJets(jets, &det), 0);
    // The preset 1.0 must be replaced by the marker even though the query fails. Bits are compared
    // because a marker that is a NaN would not equal itself as a double.
    EXPECT_EQ(std::bit_cast<uint64_t>(det), kNoValueBits);
}

TEST(TrafoCoreChartRows, SpectrumOfALinearMapIsItsSquaredScalesOrTheirInverses) {
    tcrt::ScaleCore core;
    tcrt::StartWith(core, 1, false);
    const double q[2] = {0.7, -1.3};
    RtVector<double> rows;
    ASSERT_EQ(core.GetChartJacobian(q, rows), 0);
    ASSERT_EQ(rows.Count(), 5u);
    // The determinant of diag(2, 3) is 6.
    EXPECT_NEAR(rows[0], 6.0, 1e-12);
    struct Case {
        bool gram;
        double values[2];
    };
    // With gram set, the values are the squared scales 3² = 9 and 2² = 4; otherwise they are the
    // inverses 1/4 and 1/9. Both come largest first, so the axis that leads changes between the
    // two cases.
    for (const Case& c : {Case{true, {9.0, 4.0}}, Case{false, {0.25, 1.0 / 9.0}}}) {
        RtVector<double> spectrum;
        core.GetJacobianSpectrum(q, c.gram, spectrum);
        // Each of the two directions takes one value and two components, so the second value is at
        // index 3. Absolute components of a unit vector sum to 1 only along an axis; a diagonal
        // one would give about 1.41.
        ASSERT_EQ(spectrum.Count(), 6u) << c.gram;
        EXPECT_NEAR(spectrum[0], c.values[0], 1e-12);
        EXPECT_NEAR(spectrum[3], c.values[1], 1e-12);
        // Unit directions along the axes.
        EXPECT_NEAR(std::fabs(spectrum[1]) + std::fabs(spectrum[2]), 1.0, 1e-12);
    }
}

TEST(TrafoCoreChartRows, OwnEvaluationStoresTheDeterminantItWasAskedFor) {
    tcrt::ArmCore core;
    tcrt::StartWith(core, 1541, true);
    CoordinateJet jets[6] = {};
    for (int i = 0; i < 6; ++i) jets[i].pos = tcrt::kArmSamples[0][i];
    RtVector<double> rows;
    ASSERT_EQ(core.GetChartJacobian(tcrt::kArmSamples[0], rows), 0);

    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
    // The default request did not ask for a determinant, so none is stored, and the query below
    // has to work it out for the committed position.
    EXPECT_EQ(core.GetEvaluationRecord().determinantValid, 0);
    EXPECT_EQ(core.GetCurrentDeterminant(), rows[0]);

    // GetDefaultRequest gives access to the core's own request, so this changes what the next
    // EvaluateAndCommit computes.
    core.GetDefaultRequest().jacobianFlags[0] = 1;
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(jets), 0);
    ASSERT_EQ(core.GetEvaluationRecord().determinantValid, 1);
    EXPECT_EQ(core.GetEvaluationRecord().determinant, rows[0]);
    // Answered from the store, not recomputed.
    core.GetEvaluationRecord().determinant = 42.0;
    EXPECT_EQ(core.GetCurrentDeterminant(), 42.0);
}

TEST(TrafoCoreChartRows, ReusedVectorsAllocateNothing) {
    tcrt::ArmCore core;
    tcrt::StartWith(core, 1541, true);
    const double* q = tcrt::kArmSamples[1];
    RtVector<double> rows, twists, spectrum;
    ASSERT_EQ(core.GetChartJacobian(q, rows), 0);
    ASSERT_EQ(core.GetTwistJacobian(q, twists), 0);
    core.GetJacobianSpectrum(q, true, spectrum);
    // Six directions, each with its value and six components.
    ASSERT_EQ(spectrum.Count(), 6u * 7u);
    // Taken only after the vectors have reached full size. The first calls may allocate; the
    // repeated ones, with both kinds of spectrum, may not.
    const OrteliaMemStats start = OrteliaGetMemStats();
    for (int rep = 0; rep < 10; ++rep) {
        EXPECT_EQ(core.GetChartJacobian(q, rows), 0);
        EXPECT_EQ(core.GetTwistJacobian(q, twists), 0);
        core.GetJacobianSpectrum(q, rep % 2 == 0, spectrum);
        (void)core.GetCurrentDeterminant();
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
}

namespace {
namespace trafo_core_chart_rows_test_detail {

// The chart coordinates and pose at q through the core's own forward (positions only) and chart inverse.
template <class Core>
void OwnChartCoordinates(Core& core, const double* q, double* c, Frame3x4& pose) {
    // Fills only the first e elements of c, one for each chart coordinate. The arrays here hold
    // 16, which bounds both counts.
    const uint32_t n = core.DofCount(), e = core.GetChartDofCount();
    CoordinateJet jets[16] = {};
    for (uint32_t i = 0; i < n; ++i) jets[i].pos = q[i];
    KinEvalRequest request = KinematicDefaultRequest();
    request.orders[1] = request.orders[2] = 0;
    FrameState state;
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardWithContext(request, jets, nullptr, state), 0);
    McsConfiguration status = MakeMcsConfiguration();
    CoordinateJet out[16] = {};
    ASSERT_EQ(core.ChartInverse(MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos), state, &status, out),
              0);
    for (uint32_t r = 0; r < e; ++r) c[r] = out[r].pos;
    pose = state.pose;
}

// Coordinate `row` of the chart brought to `target` by moving DOF `dof` (damped Newton over the core's own
// differences); a turn is compared modulo a full turn.
template <class Core>
void MoveCoordinateTo(Core& core, double* q, uint32_t dof, uint32_t row, double target, bool turn) {
    double c[16], cp[16], cm[16];
    Frame3x4 pose;
    for (int step = 0; step < 200; ++step) {
        OwnChartCoordinates(core, q, c, pose);
        // The remainder takes the short way round. From -3.1 to a target just under pi, the plain
        // difference is about 6.24, the wrapped one about -0.04.
        const double error = turn ? std::remainder(target - c[row], 2.0 * M_PI) : target - c[row];
        if (std::fabs(error) < 1e-13) return;
        const double keep = q[dof];
        q[dof] = keep + 1e-6;
        OwnChartCoordinates(core, q, cp, pose);
        q[dof] = keep - 1e-6;
        OwnChartCoordinates(core, q, cm, pose);
        // Wrapped even for coordinates that are not turns, which changes nothing while the two
        // probes lie less than pi apart.
        const double slope = std::remainder(cp[row] - cm[row], 2.0 * M_PI) / 2e-6;
        // A DOF that hardly moves this coordinate cannot bring it to the target, and the division
        // below would blow up.
        ASSERT_GT(std::fabs(slope), 1e-6);
        // The step starts from the saved value, not the last probe, and is held to 0.2 so that a
        // small slope cannot throw q far off.
        q[dof] = keep + std::clamp(error / slope, -0.2, 0.2);
    }
    // Rounding can keep the error above 1e-13 for all 200 steps, so the end point is still
    // accepted within 1e-9.
    OwnChartCoordinates(core, q, c, pose);
    ASSERT_NEAR(turn ? std::remainder(target - c[row], 2.0 * M_PI) : target - c[row], 0.0, 1e-9);
}

// The chart rows at q against central differences of the core's own forward and chart inverse (rows in
// `turns` modulo a full turn), element 0 against the determinant of the differences.
template <class Core>
void ExpectRowsMatchOwnDifferences(Core& core, const double* q, uint32_t turns) {
    const uint32_t n = core.DofCount(), e = core.GetChartDofCount();
    const double h = 1e-6;
    RtVector<double> rows;
    ASSERT_EQ(core.GetChartJacobian(q, rows), 0);
    ASSERT_EQ(rows.Count(), 1u + e * n);
    // Holds at most 36 entries, so e times n must not exceed that.
    double truth[36];
    for (uint32_t i = 0; i < n; ++i) {
        double qp[16], qm[16], cp[16], cm[16];
        std::copy(q, q + n, qp);
        std::copy(q, q + n, qm);
        qp[i] += h;
        qm[i] -= h;
        Frame3x4 fp, fm;
        OwnChartCoordinates(core, qp, cp, fp);
        OwnChartCoordinates(core, qm, cm, fm);
        for (uint32_t r = 0; r < e; ++r) {
            // Bit r of turns marks row r as an angle. If the plus side wraps, a difference of -2
            // pi + 2e-6 becomes 2e-6, and the quotient is 1 instead of a huge number.
            const double d = (turns >> r) & 1u ? std::remainder(cp[r] - cm[r], 2.0 * M_PI) : cp[r] - cm[r];
            truth[r * n + i] = d / (2.0 * h);
            EXPECT_NEAR(rows[1 + r * n + i], truth[r * n + i], 1e-6 * (1.0 + std::fabs(truth[r * n + i])))
                << "row " << r << " column " << i;
        }
    }
    if (e == n) {
        const double det = Determinant(truth, static_cast<int>(n));
        EXPECT_NEAR(rows[0], det, 1e-5 * (1.0 + std::fabs(det)));
    }
}

}  // namespace trafo_core_chart_rows_test_detail
}  // namespace

// Chart rows of the scara arms against differences of their own forward and chart inverse: at seeded
// poses, next to the stretched and folded elbow (the determinant near 0) and where the chart's turn crosses
// +-180 degrees.
TEST(TrafoCoreChartRows, ScaraArmsMatchTheirOwnDifferencesNearTheElbowSingularityAndTheTurnsWrap) {
    CTrafoCore<KyS3D_CCC> ccc;
    {
        // The braces end the edit object's life before Start; StartWith calls Release for this
        // instead.
        auto edit = ccc.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        CCccModel& m = edit.block()->model;
        m.armLength[0] = 300, m.armLength[1] = 250, m.armLength[2] = 40;
        m.baseCoords = ChartCoords6{{10, -20, 5, 0, 0, 35}, 1541};
        m.toolCoords = ChartCoords6{{3, -4, 0, 0, 0, -20}, 1541};
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(ccc.Start(), 0);
    CTrafoCore<KyS4D_CCZC> cczc;
    {
        auto edit = cczc.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        auto& m = edit.block()->model;
        m.armLength[0] = 300, m.armLength[1] = 200;
        m.baseCoords = ChartCoords6{{30, -10, 5, 0, 0, 20}, 1541};
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(cczc.Start(), 0);
    ASSERT_EQ(ccc.GetChartDofCount(), 3u);
    ASSERT_EQ(cczc.GetChartDofCount(), 4u);
    const double near = 1e-4;
    const double ccc3[][3] = {{0.3, 1.2, -0.4}, {-2.0, -0.9, 2.5}, {0.7, near, -0.9}, {0.7, -near, 0.2},
                              {-1.1, M_PI - near, 0.4}};
    for (const auto& s : ccc3) {
        // Copied because MoveCoordinateTo changes q in place.
        double q[3] = {s[0], s[1], s[2]};
        SCOPED_TRACE(q[1]);
        tcrt::ExpectRowsMatchOwnDifferences(ccc, q, 1u << 2);
        // Turns the last joint until the chart angle is 2e-7 short of pi. That is less than the
        // difference step of 1e-6, so the two probes fall on opposite sides of the wrap.
        tcrt::MoveCoordinateTo(ccc, q, 2, 2, M_PI - 2e-7, true);
        tcrt::ExpectRowsMatchOwnDifferences(ccc, q, 1u << 2);
    }
    const double cczc4[][4] = {{0.3, -1.2, 10, -0.4}, {-2.0, 2.1, -3, 2.5}, {0.7, near, 5, -0.9},
                               {-1.1, -M_PI + near, 0, 0.4}};
    for (const auto& s : cczc4) {
        double q[4] = {s[0], s[1], s[2], s[3]};
        SCOPED_TRACE(q[1]);
        // With four chart coordinates the turn is row 3, hence bit 3 of the mask.
        tcrt::ExpectRowsMatchOwnDifferences(cczc, q, 1u << 3);
        tcrt::MoveCoordinateTo(cczc, q, 3, 3, M_PI - 2e-7, true);
        tcrt::ExpectRowsMatchOwnDifferences(cczc, q, 1u << 3);
    }
}

// The six-joint arm in the XYZ tcCBA chart next to the chart's own singularity (its middle angle 1e-2 off
// +-90 degrees, where the outer two's rates grow as its inverse cosine) and where its first angle crosses
// +-180 degrees: the tool is set so that the pose at each sample has those angles.
TEST(TrafoCoreChartRows, SixJointArmMatchesItsOwnDifferencesNearTheChartsSingularity) {
    tcrt::ArmCore core;
    tcrt::StartWith(core, 1541, true);
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1541);
    ASSERT_TRUE(chart);
    struct Case {
        double first, middle;
        bool singular;
    };
    // The last case combines both difficulties: the first angle at the wrap and the middle one
    // near its singularity.
    const Case cases[] = {{0.4, M_PI / 2 - 1e-2, true}, {-2.0, -M_PI / 2 + 1e-2, true},
                          {M_PI - 2e-7, 0.3, false}, {-M_PI + 2e-7, M_PI / 2 - 1e-2, true}};
    for (const auto& sample : tcrt::kArmSamples) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.middle);
            double q[6];
            std::copy(sample, sample + 6, q);
            // Clears the tool left by the previous case, so that the pose read next is the flange
            // pose.
            ASSERT_EQ(core.SetToolFrame(kIdentityFrame), 0);
            double at[6];
            Frame3x4 flange;
            tcrt::OwnChartCoordinates(core, q, at, flange);
            // Position and third angle stay as they are at the flange; only the two angles under
            // test are replaced.
            const double want[6] = {at[0], at[1], at[2], c.first, c.middle, at[5]};
            McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
            const McsConfiguration config = MakeMcsConfiguration();
            Frame3x4 tool;
            // tool first receives the wanted pose W. Multiplying by the inverse flange pose F from
            // the left turns it into F⁻¹W, so that flange times tool gives W again.
            ASSERT_EQ(chart->ConvertToPose(&request, want, &config, &tool), 0);
            // The pose is flange . tool.
            PreMultiplyFrameInverse(tool, flange);
            ASSERT_EQ(core.SetToolFrame(tool), 0);
            Frame3x4 pose;
            tcrt::OwnChartCoordinates(core, q, at, pose);
            // Near +-pi the angle may come back with the other sign, so it is compared modulo a
            // full turn. The middle angle stays within a quarter turn and needs no wrap.
            ASSERT_NEAR(std::remainder(at[3] - c.first, 2.0 * M_PI), 0.0, 1e-9);
            ASSERT_NEAR(at[4], c.middle, 1e-9);
            // 7u << 3 sets bits 3, 4 and 5, the three angle rows.
            tcrt::ExpectRowsMatchOwnDifferences(core, q, 7u << 3);
            if (c.singular) {
                RtVector<double> rows;
                ASSERT_EQ(core.GetChartJacobian(q, rows), 0);
                double largest = 0.0;
                for (uint32_t k = 3 * 6; k < 6 * 6; ++k) largest = std::fmax(largest, std::fabs(rows[1 + k]));
                // Shows that the case really is close to the singularity: the inverse cosine at
                // 1e-2 off 90 degrees is about 100, so some angle rate should clearly exceed 20.
                EXPECT_GT(largest, 20.0);
            }
        }
    }
}
