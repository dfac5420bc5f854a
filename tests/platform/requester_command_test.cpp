// The requester command's record, feedback and update: one block holds the
// three, so each must read back as written whatever the others' sizes, and
// no write may reach into its neighbours.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/requester_command.h"

namespace {
namespace requester_command_test_detail {

struct Sizes {
    uint32_t record;
    uint32_t feedback;
    uint32_t update;
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 7 * i);
    return v;
}

std::vector<uint8_t> RecordBytes(HostRequesterCommand& c, size_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.GetCommandData());
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{};
}

}  // namespace requester_command_test_detail
}  // namespace

TEST(HostRequesterCommandStorage, RecordFeedbackAndUpdateKeepTheirBytesApart) {
    using namespace requester_command_test_detail;
    // Sizes on and off the 8-byte grid, a missing feedback or update among them.
    const Sizes cases[] = {{8, 8, 0},   {56, 8, 0},  {50, 20, 8}, {57, 12, 1}, {16, 20, 0},
                           {9, 9, 9},   {64, 0, 24}, {24, 0, 0},  {8, 31, 33}, {104, 8, 8}};
    for (const Sizes& s : cases) {
        SCOPED_TRACE(testing::Message() << "record " << s.record << ", feedback " << s.feedback << ", update "
                                        << s.update);
        std::vector<uint8_t> record = Pattern(s.record, 11);
        // The header's size field says the record's size.
        const uint32_t size = s.record;
        std::memcpy(record.data() + 4, &size, 4);
        auto* c = new HostRequesterCommand(record, 1, s.feedback, 0, s.update);
        // The object and its block each from a cache line's start.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c->GetCommandData()) % 64, 0u);
        EXPECT_EQ(RecordBytes(*c, s.record), record);

        HRESULT code = 0;
        std::vector<uint8_t> feedback(s.feedback, 0xEE);
        if (s.feedback > 0) {
            // Zeroed until written.
            c->CommandReadFeedback(&code, feedback.data(), s.feedback);
            EXPECT_EQ(code, S_OK_);
            EXPECT_EQ(feedback, std::vector<uint8_t>(s.feedback, 0));
        }
        std::vector<uint8_t> update(s.update, 0xEE);
        bool changed = true;
        if (s.update > 0) {
            c->ReadUpdate(&code, &changed, update.data(), s.update);
            EXPECT_EQ(code, S_OK_);
            EXPECT_FALSE(changed);
            EXPECT_EQ(update, std::vector<uint8_t>(s.update, 0));
        }

        const std::vector<uint8_t> wroteFeedback = Pattern(s.feedback, 0x90);
        if (s.feedback >= 8) {
            c->CommandWriteFeedback(&code, wroteFeedback.data(), s.feedback);
            EXPECT_EQ(code, S_OK_);
        }
        // A longer update is cut to the channel's size.
        std::vector<uint8_t> wroteUpdate = Pattern(s.update + 8, 0x40);
        c->WriteUpdate(wroteUpdate.data(), s.update + 8);
        wroteUpdate.resize(s.update);

        EXPECT_EQ(RecordBytes(*c, s.record), record);
        if (s.feedback > 0) {
            c->CommandReadFeedback(&code, feedback.data(), s.feedback);
            EXPECT_EQ(code, S_OK_);
            EXPECT_EQ(feedback, s.feedback >= 8 ? wroteFeedback : std::vector<uint8_t>(s.feedback, 0));
        } else {
            c->CommandReadFeedback(&code, feedback.data(), 0);
            EXPECT_EQ(code, kHrWrongSize);
        }
        if (s.update > 0) {
            c->ReadUpdate(&code, &changed, update.data(), s.update);
            EXPECT_EQ(code, S_OK_);
            EXPECT_TRUE(changed);
            EXPECT_EQ(update, wroteUpdate);
        } else {
            uint8_t none = 0;
            c->ReadUpdate(&code, &changed, &none, 0);
            EXPECT_EQ(code, kHrWrongSize);
        }
        EXPECT_EQ(c->Release(), 0u);
    }
}

// An empty record is none, even with a feedback and an update behind it.
TEST(HostRequesterCommandStorage, AnEmptyRecordIsNone) {
    for (const uint32_t feedback : {0u, 8u}) {
        auto* c = new HostRequesterCommand({}, 1, feedback, 0, 8);
        EXPECT_EQ(c->GetCommandData(), nullptr);
        c->Release();
    }
}
