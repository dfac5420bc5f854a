/*
 * Builds the sample table behind curve offsetting and checks its entries and stencils against
 * curve_law, then its interval search against a linear scan. The search works on one of two
 * columns, the plain arc grid or the offset arc lengths, picked by its last argument. The second
 * test refills the offset column itself for each case, so the search meets columns of different
 * lengths.
 */
#include "kinematics/tracks/curve_offset_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "kinematics/tracks/curve_law.h"
#include "runtime/services/memory.h"

namespace curve_offset_table_test_detail {

// The interval the search must find, by a plain scan.
uint32_t BruteInterval(const double* t, double d) {
    // Written as a negated comparison so that NaN falls in here too and is searched as 0.
    if (!(d > 0.0)) d = 0.0;
    if (!(d < t[5000])) return 4999;
    uint32_t best = 0;
    // The scan does not stop at the first match, so among equal entries the last one wins.
    for (uint32_t i = 0; i < 5000; ++i)
        if (t[i] <= d) best = i;
    return best;
}

// Owns one heap table through the MemNew and MemDelete pair; a copy would delete it twice, hence
// no copying.
struct TableHolder {
    RukCurveTable* table = MemNew<RukCurveTable>();
    TableHolder() { BuildRukCurveTable(*table); }
    ~TableHolder() { MemDelete(table); }
    TableHolder(const TableHolder&) = delete;
    TableHolder& operator=(const TableHolder&) = delete;
};

}  // namespace curve_offset_table_test_detail

TEST(TrackCurveOffsetTable, BuiltTableAndStencils) {
    using namespace curve_offset_table_test_detail;
    TableHolder h;
    const RukCurveTable& t = *h.table;
    EXPECT_EQ(t.mode, -1);
    EXPECT_EQ(t.curveOffset, 0.0);
    EXPECT_EQ(t.tangentCos[0], 1.0);
    EXPECT_EQ(t.tangentNegSin[0], 0.0);
    EXPECT_EQ(t.sampleParameter[5000], 500.0000000000452);
    // Stored orientation: starts below the axis and turns left; the normal
    // at sample i is that of the law two samples earlier.
    EXPECT_LT(StoredCurveY(0), 0.0);
    for (uint32_t i = 30; i <= 2500; i += 10) {
        const double th = -curve_law::Heading(0.1 * (i - 2.0));  // left turn
        ASSERT_NEAR(t.tangentCos[i], std::cos(th), 1e-7) << i;
        ASSERT_NEAR(t.tangentNegSin[i], -std::sin(th), 1e-7) << i;
    }
    // Tangent derivatives per mm: n' = -kappa t (left turn), at sample i - 5.
    for (uint32_t i = 100; i <= 2400; i += 50) {
        double d1, d2, d3, d4;
        CurveTangentDerivatives(t, i, d1, d2, d3, d4);
        // Five samples of lag come from the derivative stencil and two from the normals: i = 100
        // reads the law at 9.3.
        const double s = 0.1 * (i - 5.0) - 0.2;
        const double k = curve_law::Curvature(s);
        const double th = -curve_law::Heading(s);
        ASSERT_NEAR(d1, -k * std::cos(th), 2e-6) << i;
        ASSERT_NEAR(d2, -k * std::sin(th), 2e-6) << i;
    }
    double out[9];
    // Entry k asks for sample 3 - 45 + 10k: -42 up to -2 for the first five, which are held at
    // sample 0, then 8.
    GatherCurveStencil(out, t.tangentCos, 3, 10, true);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(out[k], t.tangentCos[0]);
    EXPECT_EQ(out[5], t.tangentCos[8]);
    // Without holding, sample -42 continues the first step of 0.1 backwards, giving -4.2.
    GatherCurveStencil(out, kStandardCurveX, 3, 10, false);
    EXPECT_DOUBLE_EQ(out[0], -4.2);
}

TEST(TrackCurveOffsetTable, IndexSearchAgainstAScan) {
    using namespace curve_offset_table_test_detail;
    TableHolder h;
    RukCurveTable& t = *h.table;
    EXPECT_EQ(FindCurveSampleIndex(t, 0.0, true), 0u);
    EXPECT_EQ(FindCurveSampleIndex(t, 250.05, true), 2500u);
    // The last entry is 500.0000000000452, so 500.0 is still inside; 1000.0 is past it and takes
    // the last interval.
    EXPECT_EQ(FindCurveSampleIndex(t, 500.0, true), 4999u);
    EXPECT_EQ(FindCurveSampleIndex(t, 1000.0, true), 4999u);
    EXPECT_EQ(FindCurveSampleIndex(t, -3.0, true), 0u);

    std::mt19937_64 rng(85);
    std::uniform_real_distribution<double> any(-20.0, 900.0);
    const double special[] = {std::numeric_limits<double>::quiet_NaN(), -1e300, 1e300, 0.1, 499.9999};
    // Offset tables as a track fills them: arc increments scaled by the
    // offset on the arc, one ending below 500, one with a step of zero.
    struct Case {
        double offset;
        double scale;
    };
    // In the first four cases the scale is near 1 + offset / R, with R = 132.4; in the last two it
    // is not, and the search must still find the interval.
    const Case cases[] = {{0.0, 1.0}, {20.0, 1.15}, {133.0, 2.0}, {300.0, 3.3}, {0.0, 0.9}, {-133.0, 1.0}};
    for (const Case& c : cases) {
        t.curveOffset = c.offset;
        for (uint32_t j = 1; j <= 5000; ++j) {
            const double s = 0.1 * j;
            // The ramps take half of the extra scale: 2.0 gives 1.5 there, and a column of 168 *
            // 1.5 + 332 * 2 = 916.
            const double w = s < 84.0 || s > 416.0 ? 1.0 + (c.scale - 1.0) * 0.5 : c.scale;
            t.offsetArcLength[j] = t.offsetArcLength[j - 1] + 0.1 * w;
        }
        for (bool grid : {true, false}) {
            const double* table = grid ? t.sampleParameter : t.offsetArcLength;
            for (double d : special) ASSERT_EQ(FindCurveSampleIndex(t, d, grid), BruteInterval(table, d)) << d;
            for (int n = 0; n < 400; ++n) {
                const double d = any(rng) * (grid ? 1.0 : c.scale);
                ASSERT_EQ(FindCurveSampleIndex(t, d, grid), BruteInterval(table, d)) << c.offset << " " << d;
            }
            // Exactly on samples.
            for (uint32_t j = 0; j < 5000; j += 97)
                ASSERT_EQ(FindCurveSampleIndex(t, table[j], grid), BruteInterval(table, table[j])) << j;
        }
    }
}
