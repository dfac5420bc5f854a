// Models of the parallel three-axis machines and what their classes share:
// the triangle's sides, roll displacement and platform corners, and the
// static frames the XYZ chart of a parallel machine carries.
#pragma once

#include "charts/base/mcs_chart.h"
#include "kinematics/base/kin_model_base.h"
#include "math/frames/frame_algebra.h"

#include <cstdint>

inline constexpr uint32_t kMcsChartTypeZba = 769;
inline constexpr uint32_t kPidTriangleSide1 = 0x05010020;  // to 0x05010022
inline constexpr uint32_t kPidTriangleRoll = 0x05010023;
inline constexpr int32_t kTriangleMissingInput = static_cast<int32_t>(0x98118FAFu);

// A platform triangle carried at its corners by three vertical drives; each
// drive q and its corner height z satisfy q^2 = r^2 + z^2.
class CTriangleModel : public CKinModelBase {
public:
    // Sides positive, each shorter than the other two together, roll
    // displacement not negative; NaN fails every test.
    int32_t ParameterCheck(const char** message) override;
    // The corners about the centroid (corner 1 on -x, the median from it
    // along +x); 0x98118FAF for a degenerate median, the corners kept.
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    // Side 1 joins corners 2 and 3, side 2 corners 1 and 3, side 3 corners 1
    // and 2.
    double sides[3] = {0.0, 0.0, 0.0};
    double rollDisplacement = 0.0;
    Vec3 corners[3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
};

// The XYZ chart of a parallel machine holds no rotation, so the constant
// rotation goes into its second static frame: A = F * base frame, T = tool
// frame * G (then the moving parent's pose); the first frame becomes the
// identity, the second (T.R * A.R, 0). Other charts are left alone. Always 0.
int32_t UpdateStaticFrames(const CKinModelBase& model, const Frame3x4& f, const Frame3x4& g, CMcsChart& chart);
