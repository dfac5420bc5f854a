// areas: kinematics
// The planar, hybrid and four-axis parallel machines' cyclic work on the
// shared core, with base, offset and tool frames: each class's forward and
// inverse at the highest order it computes, the cable machine with sag at a
// typical and at its worst pose. ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"
#include "ortelia/ortelia.h"

namespace {

// Each class adds one block here: its configuration, drives and
// BENCHMARK registrations.

}  // namespace
