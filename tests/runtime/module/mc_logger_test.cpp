#include "runtime/module/mc_logger.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/module_fakes.h"

namespace {

class McLoggerTest : public ::testing::Test {
protected:
    ModuleServer server;
    IObjectServer* ref = &server;
    McLogger logger{&ref, nullptr};
};

TEST_F(McLoggerTest, ANewLoggerPassesWarningsAndAbove) {
    struct Case {
        uint32_t type;
        bool passes;
        uint32_t code;
    };
    const Case cases[] = {
        {kLogTypeError, true, kTraceError}, {kLogTypeWarning, true, kTraceWarning}, {kLogTypeAlways, true, kTraceInfo},
        {kLogTypeInfo, false, 0},           {0, false, 0},                          {5, false, 0},
    };
    EXPECT_EQ(logger.GetLevel(), tlWarning);
    EXPECT_STREQ(logger.Prefix(), "");
    for (const Case& c : cases) {
        server.lines.clear();
        logger.Log(c.type, "type %u", c.type);
        if (c.passes) {
            ASSERT_EQ(server.lines.size(), 1u) << c.type;
            EXPECT_EQ(server.lines[0].code, c.code);
            EXPECT_EQ(server.lines[0].text, "type " + std::to_string(c.type));
        } else {
            EXPECT_TRUE(server.lines.empty()) << c.type;
        }
    }
}

TEST_F(McLoggerTest, TheLevelDecidesWhatPasses) {
    logger.Level() = tlVerbose;
    for (uint32_t type = 0; type <= 5; ++type) logger.Log(type, "x");
    EXPECT_EQ(server.lines.size(), 6u);

    server.lines.clear();
    logger.Level() = -1;
    for (uint32_t type = 0; type <= 5; ++type) logger.Log(type, "x");
    EXPECT_TRUE(server.lines.empty());
    logger.LogAtLevel(-1, "negative");
    logger.LogAtLevel(-2, "more negative");
    ASSERT_EQ(server.lines.size(), 2u);
    // Levels without a table entry trace as errors.
    EXPECT_EQ(server.lines[0].code, kTraceError);
}

TEST_F(McLoggerTest, ARefusedLongMessageIsCutAndResent) {
    server.refuseLongerThan = 250;
    const std::string text(300, 'a');
    logger.Log(kLogTypeError, "%s", text.c_str());
    ASSERT_EQ(server.refused.size(), 1u);
    ASSERT_EQ(server.lines.size(), 1u);
    EXPECT_EQ(server.lines[0].code, kTraceError);
    EXPECT_EQ(server.lines[0].text, std::string(233, 'a') + "|CUT!");

}

// Refuses the first text it is given, whatever its length.
class RefuseFirstServer : public ModuleServer {
public:
    int calls = 0;
    HRESULT ServerLogV(uint32_t code, const char* format, va_list args) override {
        if (calls++ == 0) return Hr(0x98110001u);
        return ModuleServer::ServerLogV(code, format, args);
    }
};

TEST(McLoggerResend, AShortRefusedMessageIsResentUnchanged) {
    RefuseFirstServer server;
    IObjectServer* ref = &server;
    McLogger logger(&ref, "ZN5");
    const std::string hundred(100, 'b');
    logger.Log(kLogTypeWarning, "%s", hundred.c_str());
    ASSERT_EQ(server.lines.size(), 1u);
    EXPECT_EQ(server.lines[0].code, kTraceWarning);
    EXPECT_EQ(server.lines[0].text, hundred);
    // Exactly 233 characters fit: no suffix either.
    server.calls = 0;
    server.lines.clear();
    const std::string full(233, 'e');
    logger.Log(kLogTypeWarning, "%s", full.c_str());
    ASSERT_EQ(server.lines.size(), 1u);
    EXPECT_EQ(server.lines[0].text, full);
}

TEST_F(McLoggerTest, ASecondRefusalIsReportedWithTheFormatThenWithout) {
    // Longer than the cut text, shorter than the report that quotes "%s".
    server.refuseLongerThan = 150;
    server.refusal = Hr(0x98110705u);
    const std::string text(300, 'c');
    logger.Log(kLogTypeWarning, "%s", text.c_str());
    ASSERT_EQ(server.lines.size(), 1u);
    EXPECT_EQ(server.lines[0].code, kTraceError);
    EXPECT_EQ(server.lines[0].text,
              "Failed to sent a log message with level \"tlWarning\"! Probably too long (error ID: 0x98110705, "
              "Format=\"%s\")!");

    // A format too long to quote: the report goes without it.
    server.lines.clear();
    const std::string longFormat(200, 'f');
    logger.Log(kLogTypeError, longFormat.c_str());
    ASSERT_EQ(server.lines.size(), 1u);
    EXPECT_EQ(server.lines[0].text,
              "Failed to sent a log message with level \"tlError\"! Probably too long (error ID: 0x98110705)!");
}

TEST_F(McLoggerTest, StaysSilentWhenDisabledOrWithoutServer) {
    logger.Enabled() = 0;
    logger.Log(kLogTypeError, "x");
    logger.Enabled() = 1;
    ref = nullptr;
    logger.Log(kLogTypeError, "x");
    EXPECT_TRUE(server.lines.empty());
    // The sink follows the owner's reference.
    ref = &server;
    logger.Log(kLogTypeError, "x");
    EXPECT_EQ(server.lines.size(), 1u);
    McLogger unbound(nullptr, nullptr);
    unbound.Log(kLogTypeError, "x");
    EXPECT_EQ(server.lines.size(), 1u);
}

TEST_F(McLoggerTest, CreatedLoggersLiveInModuleMemory) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    McLogger* created = CreateMcLogger(&ref);
    EXPECT_STREQ(created->Prefix(), "ZN5");
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before + 1);
    delete created;
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
    OrteliaInjectAllocFailure(0, 1);
    try {
        CreateMcLogger(&ref);
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& raised) {
        EXPECT_EQ(raised.code, 0xE8910102u);
    }
    OrteliaInjectAllocFailure(0, 0);
}

TEST(ModuleFormatting, FormatsAndTracesThroughTheReference) {
    char buffer[8];
    EXPECT_EQ(FormatToBuffer(buffer, sizeof buffer, "%hs-%d", "abc", 12345), 9);
    EXPECT_STREQ(buffer, "abc-123");
    EXPECT_EQ(FormatToBuffer(nullptr, 4, "x"), -1);

    ModuleServer server;
    IObjectServer* ref = nullptr;
    EXPECT_EQ(TraceFormatted(&ref, 148, "%s", "x"), S_OK_);
    EXPECT_EQ(TraceFormatted(nullptr, 148, "%s", "x"), S_OK_);
    EXPECT_TRUE(server.lines.empty());
    ref = &server;
    EXPECT_EQ(TraceFormatted(&ref, 148, "%s=%d", "x", 1), S_OK_);
    ASSERT_EQ(server.lines.size(), 1u);
    EXPECT_EQ(server.lines[0].text, "x=1");

    server.AddRef();
    ReleaseInterfaceRef(&ref);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(server.refs, 1);
    ReleaseInterfaceRef(&ref);
    EXPECT_EQ(server.refs, 1);
}

}  // namespace
