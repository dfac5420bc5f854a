#include "axis/planner/axis_velocity_transition.h"

#include <gtest/gtest.h>

#include "axis/axis_velocity_transition_checks.h"
#include "axis/axis_velocity_transition_reference.h"
#include "axis/planner/stops.h"
