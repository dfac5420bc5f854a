// What a user runs to see the test harness: kvhost runs
// examples/selftest.json with the trace service refusing texts over 255
// characters. The controller runs the NaN test and the trace test on its two
// tasks, a client test object writes a value of the Pex device mock and a
// second one reads it back, and a burst of the task-load mock shows as its
// units in one cycle.
#include <gtest/gtest.h>

#include <string>

#include "axis_trace_support.h"

namespace {

// The trace test's message of `length` characters, built here on its own.
std::string Message(size_t length) {
    std::string m = std::to_string(length) + " character message ";
    while (m.size() < length) m += char('0' + (m.size() + 1) % 10);
    return m;
}

}  // namespace

TEST(SelftestExample, RunsBothTestsTalksToTheDeviceMockAndAddsTheBurst) {
    const std::string out = axis_trace_support::RunKvhost(
        "run " + std::string(KV_TEST_EXAMPLE_DIR) + "/selftest.json --trace-limit 255 --load-unit-ns 0 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {
             "task \"Test task 1\" (0x03010010) registrations: 0xC0C1E10/0,",
             "task \"Test task 2\" (0x03010020) registrations: 0xC0C1E11/0,",
             "pexParameter[0] write 0x00002000 of group 0x05030300: result 0x00000000, 4 bytes: 4200FECA",
             "pexParameter[1] read 0x00002000 of group 0x05030300: result 0x00000000, 4 bytes: 4200FECA",
             "selftest[0].runs[0] (index 1): \"Unit Test: NaN Behavior in RT-Tasks\", progress 0, done 1, failed 0, "
             "finish result 0, message \"\"",
             "selftest[0].runs[1] (index 2): \"Unit Test: TraceObject\", progress 8, done 1, failed 0, finish "
             "result 0, message \"\"",
             "task \"Test task 1\" (0x03010010) load units: 1000 (1000 in the cycle at 0.030 s)",
             "no live allocation left",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The read is sent after the write has been answered.
    EXPECT_LT(out.find("pexParameter[0] write"), out.find("pexParameter[1] read"));

    // Through the logger: whole up to 255 characters, else cut and marked.
    for (size_t length : {100, 150, 200, 255, 256, 511, 512, 513}) {
        const std::string m = Message(length);
        const std::string logged = "[148] " + (length <= 255 ? m : m.substr(0, 233) + "|CUT!") + "\n";
        EXPECT_NE(out.find(logged), std::string::npos) << logged;
        // The plain formatted log has no retry: only the short ones appear.
        EXPECT_EQ(out.find("[0] " + m + "\n") != std::string::npos, length <= 255) << length;
    }
}
