/*
 * Exercises the trace service from format string to stored line. Two variadic helpers pack their
 * arguments into a va_list, the form both the formatter and the service take. The format tests
 * check the rewriting of the modules' conventions and then the finished text. The service tests
 * write through a fresh TraceService and read back what it captured, refused or put in a file, so
 * no state passes between them.
 */
#include "host/trace_service.h"

#include <gtest/gtest.h>

#include "host/host_codes.h"

namespace {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTraceText(format, args);
    va_end(args);
    return text;
}

HRESULT Write(TraceService& trace, uint32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT hr = trace.Write(code, format, args);
    va_end(args);
    return hr;
}

struct Translation {
    const char* format;
    const char* expected;
};

// The modules write formats for a platform where 'h' on 's' means narrow,
// 'l' is 32 bits and I64 is 64 bits; %n must never write.
constexpr Translation kTranslations[] = {
    {"%hs", "%s"},
    {"%-12hs|", "%-12s|"},
    {"%s%s: %d lost", "%s%s: %d lost"},
    {"%ld %lu %lx %lX %li %lo", "%d %u %x %X %i %o"},
    {"%lld %llx", "%lld %llx"},
    {"%I64x %I32d %Iu", "%llx %d %zu"},
    {"0x%08X", "0x%08X"},
    {"%hd %hhx", "%hd %hhx"},
    {"%lf %ls %lc", "%lf %ls %lc"},
    {"100%% %hs", "100%% %s"},
    {"a%nb", "a%.0sb"},
    {"%*.*hs", "%*.*s"},
    {"trailing %", "trailing %"},
};

TEST(TraceFormat, TranslatesTheModulesConventions) {
    for (const Translation& t : kTranslations) EXPECT_EQ(TranslateTraceFormat(t.format), t.expected) << t.format;
}

TEST(TraceFormat, FormatsValues) {
    EXPECT_EQ(Format("%hs%hs: Detected %d lost class instance(s) from %hs (code: 0x%llx)!", "", "Movarin", 3,
                     "Reg", 5ull),
              "Movarin: Detected 3 lost class instance(s) from Reg (code: 0x5)!");
    // The arguments are 32 bits wide, so the rewriting to %d and %x matters: where long has 64
    // bits, an untranslated %ld would read the wrong width.
    EXPECT_EQ(Format("%ld|%lx", int32_t{-7}, uint32_t{0xBEEF}), "-7|beef");
    EXPECT_EQ(Format("(error ID: 0x%08X)", 0x98118122u), "(error ID: 0x98118122)");
    // The rewritten %.0s still consumes the pointer argument but prints none of it, so the text is
    // "ab" and the 99 stays as it was.
    int written = 99;
    EXPECT_EQ(Format("a%nb", &written), "ab");
    EXPECT_EQ(written, 99);
    EXPECT_EQ(Format(""), "");
}

TEST(TraceService, CapturesAcceptedLinesWithTheirCodes) {
    TraceService trace;
    trace.SetEcho(false);
    trace.SetCapture(true);
    EXPECT_EQ(Write(trace, 145, "Loading PLC-CLibrary: %s", "3.4.67.0"), S_OK_);
    EXPECT_EQ(Write(trace, 148, "%hs failed", "x"), S_OK_);
    // A null format is answered with an error and leaves no line, which is why only two lines are
    // counted below.
    EXPECT_EQ(Write(trace, 145, nullptr), E_POINTER_);
    auto lines = trace.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].code, 145u);
    EXPECT_EQ(lines[0].text, "Loading PLC-CLibrary: 3.4.67.0");
    EXPECT_EQ(lines[1].code, 148u);
    EXPECT_EQ(lines[1].text, "x failed");
    EXPECT_EQ(trace.Count("PLC-CLibrary"), 1u);
    trace.Clear();
    EXPECT_TRUE(trace.Lines().empty());
}

TEST(TraceService, RefusesTextsOverTheLimit) {
    TraceService trace;
    trace.SetEcho(false);
    trace.SetCapture(true);
    trace.RefuseOver(5);
    // The limit is inclusive and applies to the finished text, not the format: five characters
    // pass, six are refused and go to the separate refused list.
    EXPECT_EQ(Write(trace, 146, "%s", "12345"), S_OK_);
    EXPECT_EQ(Write(trace, 146, "%s", "123456"), kHostHrTraceRefused);
    ASSERT_EQ(trace.Refused().size(), 1u);
    EXPECT_EQ(trace.Refused()[0].text, "123456");
    ASSERT_EQ(trace.Lines().size(), 1u);
    // A limit of -1 lifts the restriction, so the same six characters are now accepted.
    trace.RefuseOver(-1);
    EXPECT_EQ(Write(trace, 146, "%s", "123456"), S_OK_);
}

TEST(TraceService, WithoutCaptureKeepsNothing) {
    TraceService trace;
    trace.SetEcho(false);
    // Capture was not switched on: the write still succeeds, but no line is kept.
    EXPECT_EQ(Write(trace, 145, "line"), S_OK_);
    EXPECT_TRUE(trace.Lines().empty());
}

TEST(TraceService, WritesToAFile) {
    std::string path = ::testing::TempDir() + "/kvhost_trace_test.log";
    // A file left by an earlier run would spoil the comparison of the whole content below.
    std::remove(path.c_str());
    {
        // The inner block ends the service's life before the file is read back.
        TraceService trace;
        trace.SetEcho(false);
        ASSERT_TRUE(trace.SetFile(path));
        Write(trace, 146, "warning %hs", "one");
        trace.Note("host %d", 2);
    }
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[256] = {};
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(std::string(buffer, n), "[146] warning one\nkvhost: host 2\n");
    TraceService trace;
    EXPECT_FALSE(trace.SetFile("/nonexistent-dir/x/y.log"));
}

}  // namespace

namespace {

TEST(TraceService, RefusesTheNextTextsWhateverTheirLength) {
    TraceService trace;
    trace.SetEcho(false);
    trace.SetCapture(true);
    // The count runs down per write: "a" and "b" are refused, "c" passes, and only "c" is
    // captured.
    trace.RefuseNext(2);
    EXPECT_EQ(Write(trace, 145, "a"), kHostHrTraceRefused);
    EXPECT_EQ(Write(trace, 145, "b"), kHostHrTraceRefused);
    EXPECT_EQ(Write(trace, 145, "c"), S_OK_);
    ASSERT_EQ(trace.Lines().size(), 1u);
    EXPECT_EQ(trace.Lines()[0].text, "c");
}

}  // namespace
