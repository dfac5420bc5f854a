#include "kinematics/base/param_double_buffer.h"
