/*
 * Checks box overlap, squared distance, closest points of intervals and point set equality for
 * axis-aligned boxes in two and three dimensions. The first tests compare with answers worked out
 * by hand. The sweeps then hold the 2D and 3D routines to the per-axis rules of box_axis and,
 * where SSE2 is present, the two-at-a-time routines to the single-pair 3D ones. Each sweep keeps a
 * failure count shared by its lambda and its loops, which ends it early once several cases have
 * failed.
 */
#include "geometry/2d/box_routines.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

TEST(BoxRoutines2D, OverlapWithinTheTolerances) {
    const Box2D unit{0, 0, 1, 1};
    // The gap is 5e-13, inside the 1e-12 tolerances, so boxes that do not quite touch still count
    // as overlapping.
    EXPECT_TRUE(Box2DOverlap(unit, Box2D{1 + 5e-13, 0, 2, 1}, 1e-12, 1e-12));
    EXPECT_FALSE(Box2DOverlap(unit, Box2D{1 + 1e-9, 0, 2, 1}, 0.0, 1e-12));
    EXPECT_FALSE(Box2DOverlap(unit, Box2D{0, -3, 1, -1e-9}, 0.0, 1e-12));
    EXPECT_FALSE(Box2DOverlap(Box2D{INFINITY, 0, INFINITY, 1}, unit, 1e-12, 1e-12));
    // Comparisons with NaN are false, so NaN sides cannot show the boxes to be apart and the
    // expected answer is overlap. The infinite sides just above do show it.
    EXPECT_TRUE(Box2DOverlap(Box2D{NAN, 0, NAN, 1}, unit, 1e-12, 1e-12));
    EXPECT_TRUE(Box3DOverlap(Box3D{0, 0, 0, 1, 1, 1}, Box3D{0.5, 0.5, 0.5, 2, 2, 2}, 1e-12, 1e-12));
    EXPECT_FALSE(Box3DOverlap(Box3D{0, 0, 0, 1, 1, 1}, Box3D{0, 0, 2, 1, 1, 3}, 1e-12, 1e-12));
}

TEST(BoxRoutines2D, SquaredDistances) {
    const Box2D unit{0, 0, 1, 1};
    // The gaps are 4 - 1 = 3 in x and 5 - 1 = 4 in y, so 9 + 16 = 25. An axis on which the boxes
    // overlap adds 0.
    EXPECT_DOUBLE_EQ(Box2DSquaredDistance(unit, Box2D{4, 5, 6, 7}), 25.0);
    EXPECT_EQ(Box2DSquaredDistance(unit, Box2D{0.5, 0.5, 2, 2}), 0.0);
    EXPECT_DOUBLE_EQ(Box2DSquaredDistance(unit, Box2D{0.5, 3, 2, 4}), 4.0);
    EXPECT_DOUBLE_EQ(Box3DSquaredDistance(Box3D{0, 0, 0, 1, 1, 1}, Box3D{2, 3, 4, 5, 5, 5}), 1 + 4 + 9);
}

TEST(BoxRoutines2D, IntervalClosestPoints) {
    struct Case {
        double aMin, aMax, bMin, bMax, a, b;
    };
    // Each row gives both intervals, then the expected points. Apart, these are the facing ends;
    // overlapping, both are the lower of the two maxima, as min(2, 3) = 2 for [0, 2] and [1, 3].
    const Case cases[] = {{0, 1, 2, 3, 1, 2}, {2, 3, 0, 1, 2, 1}, {0, 2, 1, 3, 2, 2}, {0, 3, 1, 2, 2, 2}};
    for (const Case& c : cases) {
        double a = -1, b = -1;
        // The call takes each maximum before its minimum, the reverse of the order in Case.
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
    // Each point of c occurs in a, so a search from c into a alone would find a match every time;
    // it is a's (0, 0) that has no partner in c.
    EXPECT_FALSE(PointSetsEqual2D(a, a + 4, c, c + 4, 1e-12, 1e-12));
    EXPECT_TRUE(PointSetsEqual2D(a, a, b, b, 1e-12, 1e-12));
}

// Compares representations, where == would not do: 0.0 and -0.0 differ here, and a NaN equals
// another with the same sign and payload.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The squared distances by lanes against the library's scalar rule for one
// axis (box_axis), bit for bit, and the overlaps as its axes' conjunction:
// every combination of special values on one axis (in each axis place, the
// others fixed), then pairs of sides a few ulps about the tolerances' edges.
TEST(BoxRoutines, InlineGapsAndOverlapsKeepTheAxisByAxisBits) {
    const double q = std::numeric_limits<double>::quiet_NaN(), tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<double> v{-INFINITY, -DBL_MAX, -1e300, -3.0, -1.0, -2e-12, -1e-12, -5e-13, -tiny, -0.0,
                                0.0, tiny, 5e-13, 1e-12, 1.0000000000009999e-12, 2e-12, 1.0, 1.0 + DBL_EPSILON,
                                3.0, 1e300, DBL_MAX, INFINITY, q, -q};
    const double rest[2][4] = {{-1.0, 2.0, 0.5, 3.0}, {4.0, 5.0, -7.0, -6.5}};    // apart on the other axes
    const double tols[3][2] = {{1e-12, 1e-12}, {1e-9, 1e-6}, {0.0, 0.0}};
    int failures = 0;
    auto check = [&](double aMin, double aMax, double bMin, double bMax) {
        const double in[4] = {aMin, aMax, bMin, bMax};
        for (int place = 0; place < 3 && failures < 5; ++place) {
            {
                const int other = place % 2;
                double a3[6], b3[6];
                for (int k = 0; k < 3; ++k) {
                    // The axis under test takes the swept sides and the others a fixed row. For
                    // place 0, y gets row 1, a gap of 4 - (-6.5) = 10.5, and z gets row 0, whose
                    // intervals overlap.
                    const double* s = k == place ? in : rest[(k + other) % 2];
                    a3[k] = s[0];
                    a3[3 + k] = s[1];
                    b3[k] = s[2];
                    b3[3 + k] = s[3];
                }
                const Box3D a{a3[0], a3[1], a3[2], a3[3], a3[4], a3[5]}, b{b3[0], b3[1], b3[2], b3[3], b3[4], b3[5]};
                // Summed in x, y, z order, because floating-point addition is not associative and
                // the comparison is bit for bit.
                const double want3 = box_axis::GapSquared(a.minX, a.maxX, b.minX, b.maxX) +
                                     box_axis::GapSquared(a.minY, a.maxY, b.minY, b.maxY) +
                                     box_axis::GapSquared(a.minZ, a.maxZ, b.minZ, b.maxZ);
                bool ok = SameBits(Box3DSquaredDistance(a, b), want3);
                // The 2D boxes drop z, except that for place 2 they take z's sides as x, so the
                // swept sides reach the 2D distance too.
                const Box2D a2{a3[place == 2 ? 2 : 0], a3[1], a3[place == 2 ? 5 : 3], a3[4]},
                    b2{b3[place == 2 ? 2 : 0], b3[1], b3[place == 2 ? 5 : 3], b3[4]};
                const double want2 =
                    box_axis::GapSquared(a2.minX, a2.maxX, b2.minX, b2.maxX) + box_axis::GapSquared(a2.minY, a2.maxY, b2.minY, b2.maxY);
                ok = ok && SameBits(Box2DSquaredDistance(a2, b2), want2);
                for (const auto& t : tols) {
                    ok = ok && Box3DOverlap(a, b, t[0], t[1]) ==
                                   (box_axis::Overlaps(a.minX, a.maxX, b.minX, b.maxX, t[0], t[1]) &&
                                    box_axis::Overlaps(a.minY, a.maxY, b.minY, b.maxY, t[0], t[1]) &&
                                    box_axis::Overlaps(a.minZ, a.maxZ, b.minZ, b.maxZ, t[0], t[1]));
                    ok = ok && Box2DOverlap(a2, b2, t[0], t[1]) ==
                                   (box_axis::Overlaps(a2.minX, a2.maxX, b2.minX, b2.maxX, t[0], t[1]) &&
                                    box_axis::Overlaps(a2.minY, a2.maxY, b2.minY, b2.maxY, t[0], t[1]));
                }
                // At most five failures are printed; once the count reaches five the loop above
                // stops, and later calls do nothing.
                if (!ok && ++failures <= 5)
                    ADD_FAILURE() << "a [" << aMin << ", " << aMax << "] b [" << bMin << ", " << bMax << "] on axis " << place;
            }
        }
    };
    // With 24 values this makes 24^4 = 331776 combinations, including intervals whose minimum
    // exceeds their maximum.
    for (double a0 : v)
        for (double a1 : v)
            for (double b0 : v)
                for (double b1 : v) check(a0, a1, b0, b1);
    // Sides within a few ulps of where the absolute and the relative
    // tolerances end, at small and large magnitudes, both ways round.
    std::mt19937_64 rng(1488);
    std::uniform_real_distribution<double> mag(-8.0, 8.0);
    for (int i = 0; i < 100000 && failures < 5; ++i) {
        const double base = std::pow(10.0, mag(rng)) * (rng() % 2 ? 1.0 : -1.0);
        // The tolerance is either absolute or scaled to the side. At a base of 1e8 the absolute
        // 1e-12 is lost in rounding, as neighbouring doubles are about 1.5e-8 apart, so edge
        // starts at base itself.
        const double tol = rng() % 2 ? 1e-12 : std::fabs(base) * 1e-12;
        double edge = base + tol * (rng() % 2 ? 1.0 : -1.0);
        // Up to six steps, each to a neighbouring double in a random direction, so edge can land
        // on either side of the limit.
        for (int u = static_cast<int>(rng() % 7); u > 0; --u) edge = std::nextafter(edge, rng() % 2 ? INFINITY : -INFINITY);
        const double width = std::pow(10.0, mag(rng));
        if (rng() % 2)
            check(base - width, base, edge, edge + width);    // a below b
        else
            check(edge, edge + width, base - width, base);    // a above b
    }
}

}  // namespace

#if defined(__SSE2__)
// Two box pairs at once: each lane must be its pair's own squared distance,
// bit for bit, and its own overlap at each tolerance, whatever the other
// lane holds. Every combination of special values on each axis in the low
// lane, the combination before it in the high one, then random boxes of
// every scale, some sharing their partner.
TEST(BoxRoutines, PairDistancesAndOverlapsAreEachPairsOwn) {
    const double q = std::numeric_limits<double>::quiet_NaN(), tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<double> v{-INFINITY, -DBL_MAX, -1e300, -3.0, -1.0, -2e-12, -1e-12, -5e-13, -tiny, -0.0,
                                0.0, tiny, 5e-13, 1e-12, 1.0000000000009999e-12, 2e-12, 1.0, 1.0 + DBL_EPSILON,
                                3.0, 1e300, DBL_MAX, INFINITY, q, -q};
    const double rest[6] = {-1.0, 0.5, 4.0, 2.0, 3.0, 5.0};
    int failures = 0;
    auto expectPair = [&failures](const double* a1, const double* b1, const double* a2, const double* b2) {
        const __m128d d = Box3DSquaredDistancePair(a1, a1 + 3, b1, b1 + 3, a2, a2 + 3, b2, b2 + 3);
        const Box3D x1{a1[0], a1[1], a1[2], a1[3], a1[4], a1[5]}, y1{b1[0], b1[1], b1[2], b1[3], b1[4], b1[5]};
        const Box3D x2{a2[0], a2[1], a2[2], a2[3], a2[4], a2[5]}, y2{b2[0], b2[1], b2[2], b2[3], b2[4], b2[5]};
        // The first pair's result is in the low lane; the unpack brings the second's down so that
        // it can be read.
        bool ok = SameBits(_mm_cvtsd_f64(d), Box3DSquaredDistance(x1, y1)) &&
                  SameBits(_mm_cvtsd_f64(_mm_unpackhi_pd(d, d)), Box3DSquaredDistance(x2, y2));
        const double tols[3][2] = {{1e-12, 1e-12}, {1e-9, 1e-6}, {0.0, 0.0}};
        for (const auto& t : tols) {
            // Bit 0 answers for the first pair and bit 1 for the second, so 2 means that only the
            // second overlaps.
            const int both = Box3DOverlapPair(a1, a1 + 3, b1, b1 + 3, a2, a2 + 3, b2, b2 + 3, t[0], t[1]);
            ok = ok && (both & 1) == int(Box3DOverlap(x1, y1, t[0], t[1])) &&
                 (both >> 1) == int(Box3DOverlap(x2, y2, t[0], t[1]));
        }
        if (ok) return;
        if (++failures <= 5)
            ADD_FAILURE() << "a1 [" << a1[0] << " " << a1[1] << " " << a1[2] << ", " << a1[3] << " " << a1[4] << " "
                          << a1[5] << "] b1 [" << b1[0] << " " << b1[1] << " " << b1[2] << ", " << b1[3] << " "
                          << b1[4] << " " << b1[5] << "] with a2 [" << a2[0] << " " << a2[2] << ", " << a2[3] << " "
                          << a2[5] << "]";
    };
    for (int place = 0; place < 3; ++place) {
        double a1[6], b1[6], a2[6], b2[6];
        for (int k = 0; k < 6; ++k) a1[k] = a2[k] = rest[k], b1[k] = b2[k] = rest[(k + 1) % 6] + 7.0;
        for (double s0 : v)
            for (double s1 : v)
                for (double s2 : v)
                    for (double s3 : v) {
                        if (failures > 5) return;
                        a1[place] = s0, a1[3 + place] = s1, b1[place] = s2, b1[3 + place] = s3;
                        expectPair(a1, b1, a2, b2);
                        // The swapped call puts the same pairs in the opposite lanes, so both
                        // lanes meet every combination.
                        expectPair(a2, b2, a1, b1);
                        // Copied only after both calls, so that the next combination finds this
                        // one as its neighbour.
                        for (int k = 0; k < 6; ++k) a2[k] = a1[k], b2[k] = b1[k];
                    }
    }
    std::mt19937_64 rng(1489);
    std::uniform_real_distribution<double> mag(-12.0, 12.0), u(-1.0, 1.0);
    for (int i = 0; i < 100000 && failures <= 5; ++i) {
        double box[4][6];
        const double scale = std::pow(10.0, mag(rng));
        for (auto& b : box) {
            for (int k = 0; k < 3; ++k) {
                // h is not negative, which keeps each minimum at or below its maximum. One time in
                // eight, on average, it is at most 1e-12 of the scale, a nearly flat side.
                const double c = scale * u(rng), h = scale * std::fabs(u(rng)) * (rng() % 8 ? 0.3 : 1e-12);
                b[k] = c - h;
                b[3 + k] = c + h;
            }
        }
        // One box against both children, as the trees ask, or four apart.
        const int shared = static_cast<int>(rng() % 3);
        // With shared 1 both pairs use box[0] as their first box, with 2 both use box[1] as their
        // second, and with 0 all four differ.
        expectPair(box[0], box[1], shared == 1 ? box[0] : box[2], shared == 2 ? box[1] : box[3]);
    }
}
#endif
