/*
 * Checks two helpers that answer requests: one refuses an array holding a value that is not
 * finite, the other packs the rows of a table into a single reply. CountingRows derives its rows
 * from their index, so the packed bytes can be checked by offset. The row table test keeps one
 * requester throughout, so its reply count carries over from call to call.
 */
#include "runtime/component/cm_pex_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/cm_test_support.h"
#include "ortelia/ortelia.h"

namespace {

TEST(CmFiniteValues, EveryNonFiniteValueIsRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const double fine[] = {0.0, -0.0, 1e308, -1e-320, std::numeric_limits<double>::denorm_min()};
    EXPECT_EQ(CheckFiniteValues(fine, 5), S_OK_);
    EXPECT_EQ(CheckFiniteValues(nullptr, 0), S_OK_);
    for (double bad : {inf, -inf, std::nan(""), -std::nan("")}) {
        const double values[] = {1.0, 2.0, bad};
        EXPECT_EQ(CheckFiniteValues(values, 3), kHrNotFinite) << bad;
        // The bad value now lies just past the given count and must not be looked at.
        EXPECT_EQ(CheckFiniteValues(values, 2), S_OK_);
    }
}

// Rows of m = 1: (i, -i, e bytes of i); row `failAt` fails.
class CountingRows final : public IRowTableSource {
public:
    uint32_t m = 1, rows = 3, extra = 2;
    uint32_t failAt = UINT32_MAX;
    void RowTableShape(uint32_t* mm, uint32_t* r, uint32_t* e) override {
        *mm = m;
        *r = rows;
        *e = extra;
    }
    HRESULT ReadTableRow(uint32_t row, uint8_t* out) override {
        if (row == failAt) return Hr(0x98110706u);
        const double v[2] = {double(row), -double(row)};
        std::memcpy(out, v, sizeof v);
        std::memset(out + 16, int(row), extra);
        return S_OK_;
    }
};

TEST(CmRowTable, AnswersEveryRowPackedOrNothing) {
    cm_test::PexRequester pex;
    PexRequestHeader header{};
    CountingRows rows;
    ASSERT_EQ(PexReadRowTable(&pex, &header, rows), S_OK_);
    ASSERT_EQ(pex.replies.size(), 1u);
    const std::vector<uint8_t>& d = pex.replies[0].data;
    // A row is two doubles and two extra bytes, 16 + 2 = 18, so row 2 starts at byte 36.
    ASSERT_EQ(d.size(), 3u * 18);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cm_test::ValueOf<double>(d, 18 * i), double(i));
        EXPECT_EQ(cm_test::ValueOf<double>(d, 18 * i + 8), -double(i));
        EXPECT_EQ(d[18 * i + 17], i);
    }

    const int64_t live = OrteliaGetMemStats().liveBlocks;
    rows.failAt = 2;
    EXPECT_EQ(PexReadRowTable(&pex, &header, rows), Hr(0x98110706u));
    EXPECT_EQ(pex.replies.size(), 1u);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);

    rows.rows = 0;
    ASSERT_EQ(PexReadRowTable(&pex, &header, rows), S_OK_);
    EXPECT_TRUE(pex.replies.back().data.empty());

    // More than an answer can carry: refused before allocating.
    rows.rows = 0x10000000;
    // Each row now takes 16 + 0x100 = 0x110 bytes, 0x1100000000 in total. A 32-bit product would
    // wrap to 0 and pass for an empty table.
    rows.extra = 0x100;
    const int64_t allocations = OrteliaGetMemStats().allocations;
    EXPECT_EQ(PexReadRowTable(&pex, &header, rows), kHrWrongSize);
    EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);
}

}  // namespace
