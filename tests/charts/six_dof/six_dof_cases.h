// The eighteen six-coordinate chart types and what their DOF codes say of
// them (read here from the codes, not from the chart's own layout), for the
// six-coordinate chart tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "charts/base/chart_commit.h"
#include "charts/classes/chart_factory.h"
#include "charts/kernels/euler_truth.h"
#include "math/frames/frame_algebra.h"

namespace chart_test {

inline constexpr uint32_t kSixDofTypes[18] = {1536, 1537, 1538, 1539, 1540, 1541, 1542, 1543, 1544,
                                              1545, 1546, 1547, 1552, 1553, 1554, 1555, 1556, 1557};

struct SixDofCase {
    RtSharedPtr<CMcsChart> chart;
    const ChartSequence* sequence;
    int place[3];    // coordinate of the angle at places 1, 2, 3
};

inline SixDofCase MakeSixDofCase(uint32_t type) {
    SixDofCase c{CreateMcsChart(type), nullptr, {0, 0, 0}};
    char name[4] = {0, 0, 0, 0};
    for (uint32_t i = 3; i < 6; ++i) {
        const uint32_t code = c.chart->GetDofCode(i);
        const int p = int(code & 0xF) - 1;
        c.place[p] = int(i);
        name[p] = char('A' + (code >> 4) - 4);
    }
    for (const ChartSequence& s : kChartSequences)
        if (std::strcmp(s.name, name) == 0) c.sequence = &s;
    return c;
}

// Chart jets of a truth: X, Y, Z of the origin, the angles at their places.
inline void ChartJetsOf(const SixDofCase& c, const double angle[4][3], const double origin[4][3],
                        CoordinateJet* jets) {
    for (int i = 0; i < 3; ++i) jets[i] = {origin[0][i], origin[1][i], origin[2][i], origin[3][i]};
    for (int p = 0; p < 3; ++p) jets[c.place[p]] = {angle[0][p], angle[1][p], angle[2][p], angle[3][p]};
}

inline McsChartRequest RequestOfRange(int range, int32_t mode = kMcsModeCached, int32_t wrap = 0) {
    McsChartRequest r = MakeMcsChartRequest(mode, wrap, 0);
    for (int k = 0; k < 4; ++k) r.orders[k] = (k >= kRangeLow[range] && k <= kRangeHigh[range]) ? 1 : 0;
    return r;
}

inline double JetOrder(const CoordinateJet& j, int k) {
    return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk));
}

inline RotationMatrix Elementary(int axis, double angle) {
    RotationMatrix m;
    if (axis == 0) RotationAboutX(m, angle);
    if (axis == 1) RotationAboutY(m, angle);
    if (axis == 2) RotationAboutZ(m, angle);
    return m;
}

inline RotationMatrix Product(const RotationMatrix& a, const RotationMatrix& b, const RotationMatrix& c) {
    RotationMatrix m = a;
    PostMultiplyRotation(m, b);
    PostMultiplyRotation(m, c);
    return m;
}

}  // namespace chart_test
