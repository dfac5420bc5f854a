/*
 * Checks a platform triangle, places its corners about the centroid and publishes its sides and
 * roll displacement by id; a separate function puts a parallel machine's constant rotation into
 * its XYZ chart. ParameterCheck has to pass before DerivedValues, which divides by side 1 and
 * itself catches only a vanishing or undefined median.
 */
#include "kinematics/models/parallel_three_axis_models.h"

#include "charts/base/chart_codes.h"
#include "charts/classes/mcs_chart_classes.h"
#include "kinematics/base/trafo_core_base.h"
#include "kinematics/models/three_axis_models.h"

#include <cmath>

// The strict comparisons refuse flat triangles: sides 1, 2, 3 fail because 1 + 2 is not above 3,
// although their median of 2.5 would pass the test in DerivedValues.
int32_t CTriangleModel::ParameterCheck(const char** message) {
    const double s1 = sides[0], s2 = sides[1], s3 = sides[2];
    const char* text = nullptr;
    // Written as the positive tests so that a NaN fails each of them.
    if (!(s1 > 0.0)) text = "Invalid parameter in KyP3D_3Z_Triangle (OID: 0x%08x)! Triangle side 1 must be > 0!";
    else if (!(s2 > 0.0)) text = "Invalid parameter in KyP3D_3Z_Triangle (OID: 0x%08x)! Triangle side 2 must be > 0!";
    else if (!(s3 > 0.0)) text = "Invalid parameter in KyP3D_3Z_Triangle (OID: 0x%08x)! Triangle side 3 must be > 0!";
    else if (!(s3 + s2 > s1))
        text = "Invalid parameter in KyP3D_3Z_Triangle (OID: 0x%08x)! Triangle side 1 must be < sum of the other sides!";
    else if (!(s3 + s1 > s2))
        text = "Invalid parameter in KyP3D_3Z_Triangle (OID: 0x%08x)! Triangle side 2 must be < sum of the other sides!";
    else if (!(s1 + s2 > s3))
        text = "Invalid parameter in KyP3D_3Z_Triangle (OID: 0x%08x)! Triangle side 3 must be < sum of the other sides!";
    else if (!(rollDisplacement >= 0.0))
        text = "Invalid parameter in KyP3D_3Z_Triangle (OID: 0x%08x)! Roll displacement must not be negative!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

int32_t CTriangleModel::DerivedValues() {
    const double s1 = sides[0], s2 = sides[1], s3 = sides[2];
    const double m = 0.5 * std::sqrt(2.0 * (s3 * s3 + s2 * s2) - s1 * s1);
    // A negative radicand makes m NaN, which fails here too. Returning before the first assignment
    // is what keeps the old corners.
    if (!(std::fabs(m) > 1e-12)) return kTriangleMissingInput;
    // Law of cosines at the midpoint of side 1: e is the cosine of the angle between the median
    // towards corner 1 and the half side towards corner 3.
    const double e = (0.25 * s1 * s1 - s2 * s2 + m * m) / (m * s1);
    const double h = std::sqrt(1.0 - e * e);
    // The centroid divides the median 2 to 1, so the x values sum to 0. Three sides of 2 give m =
    // 1.732, e = 0 and corners (-1.155, 0), (0.577, -1), (0.577, 1).
    corners[0] = {-2.0 * m / 3.0, 0.0, 0.0};
    corners[1] = {m / 3.0 + 0.5 * s1 * e, -0.5 * s1 * h, 0.0};
    corners[2] = {m / 3.0 - 0.5 * s1 * e, 0.5 * s1 * h, 0.0};
    return 0;
}

void CTriangleModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    const uint64_t offset = FieldOffset(origin, sides);
    for (uint32_t i = 0; i < 3; ++i) RegisterArrayParam8(table, kPidTriangleSide1 + i, offset, i);
    RegisterArrayParam8(table, kPidTriangleRoll, FieldOffset(origin, &rollDisplacement), 0);
}

int32_t UpdateStaticFrames(const CKinModelBase& model, const Frame3x4& f, const Frame3x4& g, CMcsChart& chart) {
    // The cast to CMcsFramedChart below relies on this test.
    if (chart.GetChartType() != kMcsChartXYZ) return 0;
    Frame3x4 a, t;
    StaticFrameParts(model, f, g, a, t);
    // Only the rotations stay.
    PostMultiplyRotation(t.R, a.R);
    auto& framed = static_cast<CMcsFramedChart&>(chart);
    framed.left = {kIdentityFrame, 1};
    framed.right = {{t.R, {0.0, 0.0, 0.0}}, 1};
    return 0;
}
