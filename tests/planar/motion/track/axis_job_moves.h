// Commands for the axis-command job's executor, made where the axis layer's
// headers may be included (they and the planar ones both name CommandRef).
#pragma once

#include <cstdint>

#include "planar/motion/track/jobs/axis_job_processor.h"

// An absolute move to target with {v, a, d, j}; false when refused.
bool EnqueueAbsoluteMove(AxisJobProcessor& processor, double target, const AxisJobLimits& limits);
// The state of the last command enqueued (kCommand* values) and its error.
int32_t LastMoveState();
int32_t LastMoveError();
