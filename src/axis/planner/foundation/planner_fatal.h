// The planner's fatal conditions: broken internal invariants that stop the
// system. Infeasible inputs never end here; they answer false or no value.
#pragma once

#include <cstdint>

#include "runtime/services/fatal.h"

// RaiseFatalError numbers used by the planner beyond the runtime's own.
inline constexpr uint32_t kFatalImpossibleAlternative = 18;  // classification alternative, or an
                                                             // acceleration that cannot reach its velocity

// A knot storage is full where a phase must be appended, or a search that
// must answer answered nothing.
[[noreturn]] inline void RaiseKnotStorageFull() { RaiseFatalError(kFatalIndexOutOfBounds); }
// An impossible alternative of a classification.
[[noreturn]] inline void RaiseImpossibleAlternative() { RaiseFatalError(kFatalImpossibleAlternative); }
// A value that must exist is missing (a knot a too short trajectory lacks).
[[noreturn]] inline void RaiseAbsentValue() { RaiseFatalError(kFatalAbsentValue); }
// A negative radicand, elapsed time or a root that must exist is missing.
[[noreturn]] inline void RaiseEmptyValue() { RaiseFatal(kRaiseEmptyValue); }
