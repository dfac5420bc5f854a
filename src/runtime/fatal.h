// Fatal conditions that cannot travel as a result code are raised with
// KyRaise. A non-continuable raise (flag bit 0) never returns.
#pragma once

#include <cstdint>

// Raised codes.
inline constexpr uint32_t kRaiseAllocationFailed = 0xE8910102u;
inline constexpr uint32_t kRaiseBadIndex = 0xE8910202u;
inline constexpr uint32_t kRaiseStringLength = 0xE8910204u;
inline constexpr uint32_t kRaiseEmptyValue = 0xE8910006u;
inline constexpr uint32_t kRaiseExpiredHandle = 0xE8910005u;
inline constexpr uint32_t kRaiseMutexFailed = 0xE8910301u;
inline constexpr uint32_t kRaiseFatalBase = 0xE8810000u;
inline constexpr uint32_t kRaiseLeakReport = 0xAFFE1051u;

inline constexpr uint32_t kRaiseNonContinuable = 1u;

// RaiseFatalError numbers.
inline constexpr int kFatalDriverCheckAbsent = 1;
inline constexpr int kFatalAbsentValue = 9;
inline constexpr int kFatalForeignBlock = 13;
inline constexpr int kFatalBlockNotInUse = 14;
inline constexpr int kFatalPooledTreeTooLarge = 16;
inline constexpr int kFatalIndexOutOfBounds = 17;

int32_t KyRaise(uint32_t code, uint32_t flags, uint32_t argCount, const uint64_t* args);
uint32_t RaiseIfFlagged(uint8_t flag, uint32_t code);
constexpr uint32_t FatalErrorCode(uint32_t n) { return kRaiseFatalBase + (n & 0xFFFFu); }
[[noreturn]] void RaiseFatalError(uint32_t n);
[[noreturn]] inline void TrapUnreachable() { __builtin_trap(); }

// The raise every caller makes when it cannot go on without memory.
[[noreturn]] void RaiseAllocationFailed();
// Non-continuable raise of `code` without arguments.
[[noreturn]] void RaiseFatal(uint32_t code);
