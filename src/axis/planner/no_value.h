// The no-value sentinel lives with the runtime; the planner reaches it here too.
#pragma once

#include "runtime/no_value.h"
