#include "axis/planner/switch_search.h"
#include "axis/planner/switch_search_solve.h"
#include "axis/planner/switch_search_start.h"
#include "axis/planner/switch_shapes.h"
