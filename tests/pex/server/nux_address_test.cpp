#include <gtest/gtest.h>

#include "pex/server/pex_records.h"

namespace {

NuxAddress Addr(std::initializer_list<uint8_t> net, uint16_t port) {
    NuxAddress a{};
    size_t i = 0;
    for (uint8_t b : net) a.netId[i++] = b;
    a.port = port;
    return a;
}

TEST(NuxAddress, CompleteNetIdFillsOnlyShortNetIds) {
    const uint8_t local[6] = {5, 6, 7, 8, 1, 1};
    struct Case {
        NuxAddress in;
        NuxAddress out;
    } cases[] = {
        {Addr({0, 0, 0, 0, 1, 1}, 3), Addr({5, 6, 7, 8, 1, 1}, 3)},
        {Addr({0, 0, 0, 0, 0, 1}, 3), Addr({0, 0, 0, 0, 0, 1}, 3)},
        {Addr({0, 0, 0, 0, 1, 0}, 3), Addr({0, 0, 0, 0, 1, 0}, 3)},
        {Addr({1, 2, 3, 4, 1, 1}, 3), Addr({1, 2, 3, 4, 1, 1}, 3)},
    };
    for (const Case& c : cases) {
        NuxAddress a = c.in;
        CompleteNetId(a, local);
        EXPECT_TRUE(NuxAddressEquals(a, c.out)) << int(c.in.netId[4]) << "." << int(c.in.netId[5]);
    }
}

TEST(NuxAddress, SetLocalNetIdIndexMarksOnly127_254) {
    struct Case {
        uint8_t in[6];
        int32_t index;
        int32_t changed;
        uint8_t out[6];
    } cases[] = {
        {{127, 254, 5, 0xFF, 1, 1}, 2, 1, {127, 254, 5, 0xFE, 1, 1}},
        {{127, 254, 5, 0xFF, 1, 1}, -1, 0, {127, 254, 5, 0xFF, 1, 1}},
        {{127, 254, 5, 0x10, 1, 1}, 7, 1, {127, 254, 5, 0x13, 1, 1}},
        {{127, 0, 0, 1, 1, 1}, 2, 0, {127, 0, 0, 1, 1, 1}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(SetLocalNetIdIndex(c.in, c.index), c.changed);
        EXPECT_EQ(0, std::memcmp(c.in, c.out, 6)) << c.index;
    }
}

TEST(NuxAddress, NetIdEqualsIgnoresThePort) {
    NuxAddress a = Addr({255, 255, 0, 0, 0, 0}, 5);
    NuxAddress b = Addr({255, 255, 0, 0, 0, 0}, 0);
    EXPECT_TRUE(NetIdEquals(a, b));
    EXPECT_FALSE(NuxAddressEquals(a, b));
    EXPECT_TRUE(IsLoopbackNetId(a));
    NuxAddress c = a;
    EXPECT_TRUE(NuxAddressEquals(ClearNuxAddress(c), Addr({0, 0, 0, 0, 0, 0}, 0)));
}

TEST(PexErrors, ConvertBothWays) {
    EXPECT_EQ(PexErrorFromResult(Hr(0x98110705u)), 0x705u);
    EXPECT_EQ(PexErrorFromResult(Hr(0x80004005u)), 0x700u);
    EXPECT_EQ(PexErrorFromResult(S_OK_), 0u);
    EXPECT_EQ(PexErrorFromResult(1), 0u);
    EXPECT_EQ(PexErrorFromResult(Hr(0x18110712u | 0x80000000u)), 0x712u);
    EXPECT_EQ(ResultFromPexError(0x710), Hr(0x98110710u));
    EXPECT_EQ(ResultFromPexError(0), S_OK_);
    for (uint32_t e = 0x700; e <= 0x7FF; ++e) EXPECT_EQ(PexErrorFromResult(ResultFromPexError(e)), e);
}

}  // namespace
