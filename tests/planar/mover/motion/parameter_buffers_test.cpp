/*
 * Exercises position limits first in a single buffer, with defaults, exact lengths and a zero
 * check, then in a set of two buffers. In the set, BeginEdit hands out the inactive buffer with
 * the active values copied in, Commit swaps the two roles and EndEdit closes the edit. A reader
 * stays on the buffer it started with, so an edit that needs this buffer gets null until the
 * reader is gone.
 */
#include "planar/mover/motion/parameter_buffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Both hr and v start at values that none of the reads below expects, so a read that leaves them
// untouched fails the test.
double ReadDouble(ParameterBuffer& b, uint32_t pid) {
    double v = -1;
    uint32_t length = 8;
    HRESULT hr = -1;
    b.parameters.Read(&hr, pid, &v, &length);
    EXPECT_EQ(hr, S_OK_) << std::hex << pid;
    return v;
}

TEST(PositionLimitBuffer, DefaultsAndTheSixDoubleLengths) {
    PositionLimitParameterBuffer b;
    EXPECT_EQ(ReadDouble(b, 0x050300B2), 155.0);
    EXPECT_EQ(ReadDouble(b, 0x050300B3), 155.0);
    EXPECT_EQ(ReadDouble(b, 0x050301DD), 1.0);
    EXPECT_EQ(ReadDouble(b, 0x05030107), 2 * std::numbers::pi);
    EXPECT_EQ(ReadDouble(b, 0x05030108), 0.0);

    double six[6];
    // 40 bytes hold five doubles, one too few: the read fails and puts the needed 48 into length.
    uint32_t length = 40;
    HRESULT hr = 0;
    b.parameters.Read(&hr, 0x050300D3, six, &length);
    EXPECT_EQ(hr, Hr(0x98110705u));
    EXPECT_EQ(length, 48u);
    length = 48;
    b.parameters.Read(&hr, 0x050300D3, six, &length);
    ASSERT_EQ(hr, S_OK_);
    EXPECT_EQ(six[0], -INFINITY);
    EXPECT_EQ(six[2], -1.0);
    // Angles come back in radians: -6 degrees is about -0.1047.
    EXPECT_NEAR(six[3], -6 * std::numbers::pi / 180, 1e-16);
    EXPECT_NEAR(six[5], -11 * std::numbers::pi / 180, 1e-16);
    b.parameters.Read(&hr, 0x050300D4, six, &length);
    EXPECT_EQ(six[1], INFINITY);
    EXPECT_EQ(six[2], 10.0);
    EXPECT_NEAR(six[4], 6 * std::numbers::pi / 180, 1e-16);

    for (uint32_t size : {0u, 40u, 47u, 49u, 56u}) {
        b.parameters.Write(&hr, 0x050300D4, six, size, false);
        EXPECT_EQ(hr, Hr(0x98110705u)) << size;
    }
    const double limits[6] = {1, 2, 3, 4, 5, 6};
    b.parameters.Write(&hr, 0x050300D4, limits, 48, false);
    EXPECT_EQ(hr, S_OK_);
    EXPECT_EQ(b.maximum.values[5], 6.0);

    const double zero[6] = {};
    Array6Binding guarded(zero, true);
    guarded.CheckWrite(&hr, true);
    EXPECT_EQ(hr, Hr(0x98110712u));
    guarded.CheckWrite(&hr, false);
    EXPECT_EQ(hr, S_OK_);
}

TEST(PositionLimitSet, EditCopiesTheActiveValuesAndAReaderBlocksTheNextEdit) {
    PositionLimitParameterBuffer a, b;
    DoubleBufferedParameterSet set(a, b);
    uint8_t changed = 0;
    set.consumerFlags[1] = &changed;

    auto e = set.BeginEdit();
    ASSERT_EQ(e.buffer, &b);
    // A second edit before closing the first gets no buffer.
    auto second = set.BeginEdit();
    EXPECT_EQ(second.buffer, nullptr);
    EXPECT_EQ(set.Commit(second), Hr(0x98110707u));
    static_cast<PositionLimitParameterBuffer*>(e.buffer)->sizeX.Value() = 200.0;
    ASSERT_EQ(set.Commit(e), S_OK_);
    // Commit also changes the handle: it went in with b and comes back with a, which is no longer
    // active.
    EXPECT_EQ(e.buffer, &a);
    EXPECT_EQ(changed, 1);
    set.EndEdit();

    {
        ParameterSetReader<PositionLimitParameterBuffer> reader(set);
        EXPECT_EQ(reader->sizeX.Value(), 200.0);
        auto e2 = set.BeginEdit();
        ASSERT_EQ(e2.buffer, &a);
        // The copy carried the committed value over.
        EXPECT_EQ(static_cast<PositionLimitParameterBuffer*>(e2.buffer)->sizeX.Value(), 200.0);
        static_cast<PositionLimitParameterBuffer*>(e2.buffer)->sizeY.Value() = 10.0;
        ASSERT_EQ(set.Commit(e2), S_OK_);
        set.EndEdit();
        // The reader keeps its old buffer, which is now the edit buffer.
        EXPECT_EQ(reader->sizeY.Value(), 155.0);
        // The second commit made a active, so this edit would need b, which the reader still
        // holds.
        EXPECT_EQ(set.BeginEdit().buffer, nullptr);
        set.EndEdit();
    }
    EXPECT_NE(set.BeginEdit().buffer, nullptr);
    set.EndEdit();
    ParameterSetReader<PositionLimitParameterBuffer> reader(set);
    EXPECT_EQ(reader->sizeY.Value(), 10.0);
    EXPECT_EQ(reader->sizeX.Value(), 200.0);
}

}  // namespace
