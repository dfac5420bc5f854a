// A cam table's point column as a support-value source.
#include <gtest/gtest.h>

#include <bit>

#include "axis/cam/cam_point_column.h"

namespace {

TEST(PointColumnValue, MasterSlaveOrNoValue) {
    CamPoint points[4] = {};
    for (int i = 0; i < 4; ++i) {
        points[i].MasterPosition = 10 * i;
        points[i].SlavePosition = -i;
    }
    EXPECT_EQ(PointColumnValue({points, kPointColumnMaster, 1}, 2), 30);
    EXPECT_EQ(PointColumnValue({points, kPointColumnSlave, 1}, 0), -1);
    EXPECT_EQ(std::bit_cast<uint64_t>(PointColumnValue({points, 2, 0}, 0)), kNoValueBits);
    const CamPointColumn source({points, kPointColumnMaster, 2});
    const PointSource& ps = source;
    EXPECT_EQ(ps.Value(1), 30);
}

}  // namespace
