// A command's dynamic limits as magnitudes (all > 0): velocity,
// acceleration, deceleration, jerk. The same four values as the profiles'
// limit set, so the planner uses that record under its own name.
#pragma once

#include "profiles/limits.h"

using LimitRecord = LimitSet;
