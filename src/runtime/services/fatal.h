// Fatal conditions that cannot travel as a result code are raised with
// KyRaise. A non-continuable raise (flag bit 0) never returns.
#pragma once

#include <cstdint>

class IObjectServer;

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
// Flag bits 28..31: frames beyond the caller at which the raise is reported.
inline constexpr uint32_t kRaiseSkipShift = 28;
inline constexpr uint32_t kRaiseMaxArgs = 15;

// RaiseFatalError numbers.
inline constexpr int kFatalDriverCheckAbsent = 1;
inline constexpr int kFatalAbsentValue = 9;
inline constexpr int kFatalForeignBlock = 13;
inline constexpr int kFatalBlockNotInUse = 14;
inline constexpr int kFatalPooledTreeTooLarge = 16;
inline constexpr int kFatalIndexOutOfBounds = 17;

// Hands the raise to the runtime's exception dispatch while the module holds
// it (IExceptionFrames, reported at the caller's call site when
// IExceptionServices is held too). A non-continuable raise never returns:
// when the dispatch comes back, or there is none, it leaves as KyRaised.
// A continuable raise returns the dispatch's result, 0 without dispatch.
int32_t KyRaise(uint32_t code, uint32_t flags, uint32_t argCount, const uint64_t* args);
uint32_t RaiseIfFlagged(uint8_t flag, uint32_t code);
constexpr uint32_t FatalErrorCode(uint32_t n) { return kRaiseFatalBase + (n & 0xFFFFu); }
[[noreturn]] void RaiseFatalError(uint32_t n);
[[noreturn]] inline void TrapUnreachable() { __builtin_trap(); }

// The raise every caller makes when it cannot go on without memory.
[[noreturn]] void RaiseAllocationFailed();
// Non-continuable raise of `code` without arguments.
[[noreturn]] void RaiseFatal(uint32_t code);

// The exception services, held from the first module start to the last stop.
// The first user fetches IExceptionServices and IExceptionFrames from the
// server; the last release drops both.
void AcquireExceptionServices(IObjectServer* server);
void ReleaseExceptionServices();
