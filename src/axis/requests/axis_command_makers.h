// Every command maker of the axis layer in one table: the motion, special,
// valve and coupling makers, for an owner that takes all request kinds.
#pragma once

#include "axis/commands/axis_command_dispatcher.h"

MakerTable AllAxisCommandMakers();
