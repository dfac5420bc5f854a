// The module's logger against the host's trace service when the service
// refuses: the cut to 233 characters and "|CUT!", the resend, and the two
// failure reports.
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "host/host_codes.h"
#include "runtime/module/mc_logger.h"

namespace {

// With the five characters of "|CUT!", a cut message is 238 characters long.
constexpr size_t kCutLength = 233;

// Builds the expected failure report; a null format selects the shorter variant. The level is
// fixed in the text, so it fits only messages logged as warnings.
std::string Report(const char* format) {
    char text[512];
    if (format)
        std::snprintf(text, sizeof text,
                      "Failed to sent a log message with level \"tlWarning\"! Probably too long (error ID: 0x%08x, "
                      "Format=\"%s\")!",
                      static_cast<uint32_t>(kHostHrTraceRefused), format);
    else
        std::snprintf(text, sizeof text,
                      "Failed to sent a log message with level \"tlWarning\"! Probably too long (error ID: 0x%08x)!",
                      static_cast<uint32_t>(kHostHrTraceRefused));
    return text;
}

class LoggerTraceTest : public ::testing::Test {
protected:
    LoggerTraceTest() {
        host.trace.SetEcho(false);
        host.trace.SetCapture(true);
    }

    // The one line the trace took.
    TraceLine Only() {
        // EXPECT_EQ does not stop the test, so an empty trace yields a blank line instead of an
        // out-of-range access.
        auto lines = host.trace.Lines();
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? TraceLine{0, ""} : lines[0];
    }

    Host host;
    // Declared between host and logger because members are initialised in order: it points into
    // host, and the logger receives its address.
    IObjectServer* server = &host.server;
    McLogger logger{&server, nullptr};
};

TEST_F(LoggerTraceTest, LongTextIsCutTo233CharactersAndResent) {
    std::string text(300, 'x');
    // The limit is exactly the cut length plus suffix: 300 characters are refused once, and the
    // 238-character resend just fits.
    host.trace.RefuseOver(kCutLength + 5);
    logger.Log(kLogTypeWarning, "%s", text.c_str());
    TraceLine line = Only();
    EXPECT_EQ(line.code, kTraceWarning);
    EXPECT_EQ(line.text, text.substr(0, kCutLength) + kLogCutSuffix);
    EXPECT_EQ(host.trace.Refused().size(), 1u);
}

TEST_F(LoggerTraceTest, ShortTextIsResentUnchanged) {
    std::string text(100, 'y');
    // Refuses one message whatever its length; at 100 characters there is nothing to cut, so no
    // suffix appears.
    host.trace.RefuseNext(1);
    logger.Log(kLogTypeError, "%s", text.c_str());
    TraceLine line = Only();
    EXPECT_EQ(line.code, kTraceError);
    EXPECT_EQ(line.text, text);
}

TEST_F(LoggerTraceTest, RefusedResendIsReportedWithItsFormat) {
    std::string text(300, 'z');
    std::string report = Report("%s");
    // The limit is the report's own 107 characters, so the 300-character text and its
    // 238-character resend are both refused and the report just passes. It arrives as an error
    // although the message was a warning.
    host.trace.RefuseOver(static_cast<int64_t>(report.size()));
    logger.Log(kLogTypeWarning, "%s", text.c_str());
    TraceLine line = Only();
    EXPECT_EQ(line.code, kTraceError);
    EXPECT_EQ(line.text, report);
}

TEST_F(LoggerTraceTest, RefusedReportIsSentWithoutTheFormat) {
    // A 152-character format makes the first report too long as well. Under the limit of 94, the
    // 151-character text, its resend and that report are refused, which gives the three refusals
    // counted below.
    std::string format = std::string(150, 'f') + "%s";
    std::string report = Report(nullptr);
    host.trace.RefuseOver(static_cast<int64_t>(report.size()));
    logger.Log(kLogTypeWarning, format.c_str(), "!");
    TraceLine line = Only();
    EXPECT_EQ(line.code, kTraceError);
    EXPECT_EQ(line.text, report);
    EXPECT_EQ(host.trace.Refused().size(), 3u);
}

TEST_F(LoggerTraceTest, LevelFilterDecidesWhatReachesTheTrace) {
    // No refusal is set up here, so a missing line can only come from the level filter. Info and
    // level 0 are dropped, and an "always" message arrives under the info trace code.
    logger.Log(kLogTypeError, "error");
    logger.Log(kLogTypeWarning, "warning");
    logger.Log(kLogTypeAlways, "always");
    logger.Log(kLogTypeInfo, "info");
    logger.Log(0, "verbose");
    auto lines = host.trace.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].code, kTraceError);
    EXPECT_EQ(lines[1].code, kTraceWarning);
    EXPECT_EQ(lines[2].code, kTraceInfo);
    EXPECT_EQ(lines[2].text, "always");
}

}  // namespace
