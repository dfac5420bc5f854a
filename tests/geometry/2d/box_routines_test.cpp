#include "geometry/2d/box_routines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(BoxRoutines2D, OverlapWithinTheTolerances) {
    const Box2D unit{0, 0, 1, 1};
    EXPECT_TRUE(Box2DOverlap(unit, Box2D{1 + 5e-13, 0, 2, 1}, 1e-12, 1e-12));
    EXPECT_FALSE(Box2DOverlap(unit, Box2D{1 + 1e-9, 0, 2, 1}, 0.0, 1e-12));
    EXPECT_FALSE(Box2DOverlap(unit, Box2D{0, -3, 1, -1e-9}, 0.0, 1e-12));
    EXPECT_FALSE(Box2DOverlap(Box2D{INFINITY, 0, INFINITY, 1}, unit, 1e-12, 1e-12));
    EXPECT_TRUE(Box2DOverlap(Box2D{NAN, 0, NAN, 1}, unit, 1e-12, 1e-12));
    EXPECT_TRUE(Box3DOverlap(Box3D{0, 0, 0, 1, 1, 1}, Box3D{0.5, 0.5, 0.5, 2, 2, 2}, 1e-12, 1e-12));
    EXPECT_FALSE(Box3DOverlap(Box3D{0, 0, 0, 1, 1, 1}, Box3D{0, 0, 2, 1, 1, 3}, 1e-12, 1e-12));
}

TEST(BoxRoutines2D, SquaredDistances) {
    const Box2D unit{0, 0, 1, 1};
    EXPECT_DOUBLE_EQ(Box2DSquaredDistance(unit, Box2D{4, 5, 6, 7}), 25.0);
    EXPECT_EQ(Box2DSquaredDistance(unit, Box2D{0.5, 0.5, 2, 2}), 0.0);
    EXPECT_DOUBLE_EQ(Box2DSquaredDistance(unit, Box2D{0.5, 3, 2, 4}), 4.0);
    EXPECT_DOUBLE_EQ(Box3DSquaredDistance(Box3D{0, 0, 0, 1, 1, 1}, Box3D{2, 3, 4, 5, 5, 5}), 1 + 4 + 9);
}

TEST(BoxRoutines2D, IntervalClosestPoints) {
    struct Case {
        double aMin, aMax, bMin, bMax, a, b;
    };
    const Case cases[] = {{0, 1, 2, 3, 1, 2}, {2, 3, 0, 1, 2, 1}, {0, 2, 1, 3, 2, 2}, {0, 3, 1, 2, 2, 2}};
    for (const Case& c : cases) {
        double a = -1, b = -1;
        IntervalClosestPoints(a, b, c.aMax, c.aMin, c.bMax, c.bMin);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
}

TEST(BoxRoutines2D, PointSetsInAnyOrder) {
    const Vec2 a[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const Vec2 b[4] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    EXPECT_TRUE(PointSetsEqual2D(a, a + 4, b, b + 4, 1e-12, 1e-12));
    EXPECT_FALSE(PointSetsEqual2D(a, a + 3, b, b + 4, 1e-12, 1e-12));
    const Vec2 c[4] = {{1, 1}, {0, 1}, {1, 0}, {1, 0}};    // same count, one corner missing
    EXPECT_FALSE(PointSetsEqual2D(a, a + 4, c, c + 4, 1e-12, 1e-12));
    EXPECT_TRUE(PointSetsEqual2D(a, a, b, b, 1e-12, 1e-12));
}

}  // namespace
