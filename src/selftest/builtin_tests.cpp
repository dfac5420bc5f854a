#include "selftest/builtin_tests.h"

#include <cstdio>
#include <cstring>

#include "runtime/module/mc_logger.h"

CBuiltInTestCase::CBuiltInTestCase(const char* name) {
    SetName(name);
    SetDescription(kBuiltInTestDescription);
    SetTag(kBuiltInTestTag);
}

void CBuiltInTestCase::Cycle(ITaskContext*, uint32_t cookie) {
    if (cookie == kCookieFirstTask)
        RunInFirstTask();
    else if (cookie == kCookieSecondTask)
        RunInSecondTask();
}

// ---- NaN behaviour ------------------------------------------------------------

namespace {

constexpr uint64_t kQuietNans[4] = {0x7FF8000000000000ull, 0x7FF8000010BE5E10ull, 0x7FF80000DEFA0110ull,
                                    0x7FF80000FFFFFFFFull};

uint64_t BitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double FromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

bool IsNanBits(double value) {
    const uint64_t b = BitsOf(value);
    return ((b >> 52) & 0x7FF) == 0x7FF && (b & 0xFFFFFFFFFFFFFull) != 0;
}

// Kept out of line, so that the arithmetic is done at run time.
__attribute__((noinline)) bool IsNanTimesTwoAt(const volatile double* value) { return IsNanBits(*value * 2.0); }
__attribute__((noinline)) bool IsNanTimesTwo(double value) { return IsNanBits(value * 2.0); }
__attribute__((noinline)) double TimesTwo(double value) { return value * 2.0; }

bool SameBytes(const volatile double* v, uint64_t bits) {
    uint8_t a[8];
    uint8_t b[8];
    const double copy = *v;
    std::memcpy(a, &copy, 8);
    std::memcpy(b, &bits, 8);
    return std::memcmp(a, b, 8) == 0;
}

}  // namespace

void CNanBehaviorTest::RunInFirstTask() {
    volatile double v = FromBits(kQuietNans[0]);
    for (int i = 0; i < 9; ++i) Check(true);
    Check(SameBytes(&v, kQuietNans[0]));
    for (int j = 1; j < 4; ++j) Check(!SameBytes(&v, kQuietNans[j]));
    auto arithmetic = [&] {
        Check(IsNanTimesTwoAt(&v));
        Check(IsNanTimesTwoAt(&v));
        Check(IsNanTimesTwo(v));
        Check(IsNanTimesTwo(v));
        Check(IsNanBits(TimesTwo(v)));
        Check(IsNanBits(TimesTwo(v)));
    };
    arithmetic();
    for (int i = 0; i < 4; ++i) {
        v = FromBits(kQuietNans[i]);
        Check(true);
        for (int j = 0; j < 4; ++j) Check(FromBits(kQuietNans[i]) != FromBits(kQuietNans[j]));
        for (int j = 0; j < 4; ++j) Check((BitsOf(v) == kQuietNans[j]) == (i == j));
        for (int j = 0; j < 4; ++j) Check(SameBytes(&v, kQuietNans[j]) == (i == j));
        arithmetic();
    }
    Pass();
}

// ---- trace object -------------------------------------------------------------

void BuildTraceTestMessage(uint32_t length, char* out) {
    char head[32];
    const int n = std::snprintf(head, sizeof head, "%u character message ", length);
    uint32_t p = 0;
    for (; p < length && p < uint32_t(n); ++p) out[p] = head[p];
    for (; p < length; ++p) out[p] = char('0' + (p + 1) % 10);
    out[length] = 0;
}

void CTraceObjectTest::RunInFirstTask() {
    McLogger logger(ServerRef(), "");
    logger.Level() = tlWarning;
    const uint32_t c = Count();
    if (c < 8) {
        char message[520];
        BuildTraceTestMessage(kTraceTestLengths[c], message);
        if (IObjectServer* server = Server()) server->ServerLog(0, message);
        logger.LogAtLevel(tlError, message);
        CountStep();
    } else if (c == 8) {
        Pass();
    }
}
