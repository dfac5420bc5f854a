// What the planar point and pose inverses write, class by class: the
// coordinates each takes from the plane, the zeros it writes and the ones
// it leaves as the caller had them (9 here). Input: the pose of heading
// atan2(0.6, 0.8) at (3, 4), and the point (3, 4).
#include <gtest/gtest.h>

#include <cmath>

#include "charts/base/mcs_chart.h"
#include "charts/classes/chart_factory.h"

namespace {
namespace planar_inverse_writes_test {

constexpr double kU = 9.0;  // untouched
const double kHeading = std::atan2(0.6, 0.8);
const double kAzimuth = std::atan2(4.0, 3.0);

struct Case {
    McsChartType type;
    bool pose;  // Pose2DToCoordinates, else Position2DToCoordinates
    double expected[5];
};

TEST(PlanarInverseWrites, EachClassWritesWhatItTakesFromThePlane) {
    const Case cases[] = {
        {768, true, {3, 4, 0, kU, kU}},               // XYZ: Z := 0
        {768, false, {3, 4, kU, kU, kU}},             // XYZ: Z not written
        {770, true, {3, 4, kHeading, kU, kU}},        // XYC
        {769, true, {0, 0, 0, kU, kU}},               // ZBA: zeros
        {769, false, {0, 0, kU, kU, kU}},             // ZBA: the first two
        {771, true, {5, kAzimuth, 0, kU, kU}},        // RPZ: Z := 0
        {771, false, {5, kAzimuth, kU, kU, kU}},      // RPZ: Z not written
        {772, true, {0, 0, kU, kU, kU}},              // RTP: the first two zeros
        {772, false, {0, 0, kU, kU, kU}},
        {1024, true, {3, 4, kU, kHeading, kU}},       // XYZC: Z untouched
        {1025, true, {3, 4, kU, kU, kU}},             // XYZA
        {1029, true, {3, 4, kU, kU, kU}},             // XYZB
        {1027, true, {5, 0, kAzimuth, kU, kU}},       // RZCB: R, Z := 0, C; B stays
        {1027, false, {5, 0, kAzimuth, kU, kU}},
        {1287, false, {0, 0, kU, kU, kU}},            // RZCBC: zero writers
    };
    const Pose2D pose = {0.6, 0.8, 3, 4};
    const Vec2 point = {3, 4};
    for (const Case& c : cases) {
        RtSharedPtr<CMcsChart> chart = CreateMcsChart(c.type);
        ASSERT_TRUE(chart.Get()) << c.type;
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
        double out[6] = {kU, kU, kU, kU, kU, kU};
        const HRESULT hr = c.pose ? chart->ConvertFromPose2D(&pos, &pose, nullptr, out)
                                  : chart->ConvertFromPoint2D(&pos, &point, nullptr, out);
        EXPECT_EQ(hr, 0) << c.type << (c.pose ? " pose" : " point");
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-15) << c.type << (c.pose ? " pose" : " point") << " [" << i << "]";
    }
}

}  // namespace planar_inverse_writes_test
}  // namespace
