#include "axis/planner/limit_classes.h"

#include <gtest/gtest.h>

#include "axis/planner/peak_acceleration.h"
#include "axis/planner/transition_classes.h"
