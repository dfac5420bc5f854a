// The two test cases the unit-test controller ships: how quiet NaNs with
// payloads behave in a real-time task, and how the trace service takes
// messages of growing length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "selftest/unit_test_case.h"

// The cookies the controller gives its registrations for task parameters 0
// and 1: the built-in tests act in those two tasks only.
inline constexpr uint32_t kCookieFirstTask = 0x0C0C1E10u;
inline constexpr uint32_t kCookieSecondTask = 0x0C0C1E11u;

inline constexpr uint32_t kBuiltInTestTag = 500;
inline constexpr char kBuiltInTestDescription[] = "Built-in self-test";

class CBuiltInTestCase : public CUnitTestCase {
public:
    // Cookie 0x0C0C1E10 runs the first task's part, 0x0C0C1E11 the second's.
    void Cycle(ITaskContext* task, uint32_t cookie) override;

protected:
    explicit CBuiltInTestCase(const char* name);
};

class CNanBehaviorTest final : public CBuiltInTestCase {
public:
    CNanBehaviorTest() : CBuiltInTestCase("Unit Test: NaN Behavior in RT-Tasks") {}
    // The whole test in one call, then Pass.
    void RunInFirstTask() override;
};

class CTraceObjectTest final : public CBuiltInTestCase {
public:
    CTraceObjectTest() : CBuiltInTestCase("Unit Test: TraceObject") {}
    // One message per call: count 0 to 7 sends M(count), 8 passes.
    void RunInFirstTask() override;
};

// The lengths of the trace test's messages, in the order sent.
inline constexpr uint32_t kTraceTestLengths[8] = {100, 150, 200, 255, 256, 511, 512, 513};
// Message M of `length` characters into `out` (at least length + 1 bytes):
// the length in decimal and " character message ", then at every 1-based
// position p the last digit of p.
void BuildTraceTestMessage(uint32_t length, char* out);
