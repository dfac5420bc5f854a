// What the tests of the four-cable machines share: the worked layout
// (anchors at (+-1000, +-1000, 2000), platform 200 x 200, effective anchors
// at +-900) and a layout written through the parameters.
#pragma once

#include "math/frames/geometry_types.h"

#include <gtest/gtest.h>

namespace cable_test {

inline constexpr Vec3 kAnchors[4] = {{-1000, -1000, 2000}, {1000, -1000, 2000}, {1000, 1000, 2000}, {-1000, 1000, 2000}};
inline constexpr Vec3 kEffective[4] = {{-900, -900, 2000}, {900, -900, 2000}, {900, 900, 2000}, {-900, 900, 2000}};

template <class Core>
void WriteLayout(Core& core, const Vec3 (&anchors)[4], double a, double b) {
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(core.SetCoreParameter(0x05010020 + i, 24, &anchors[i]), 0) << i;
    ASSERT_EQ(core.SetCoreParameter(0x05010024, 8, &a), 0);
    ASSERT_EQ(core.SetCoreParameter(0x05010025, 8, &b), 0);
}

}  // namespace cable_test
