// How a legacy axis maps error codes between the NC (16-bit error ids) and
// the runtime (0x9811xxxx), and the NC's position limits a group reads.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command_dispatcher.h"
#include "legacy/axis/nc_axis_link.h"

// An NC error id as a runtime code: id | 0x98110000 from 2 on, else as is.
int32_t RuntimeCodeOfNcError(int32_t ncErrorId);
// The code of a trigger-error command's value: 0 and 1 give 0x98118FFB, a
// negative value stays, any other gets the runtime facility.
int32_t TriggerErrorCode(uint32_t value);
// What the NC axis gets when the axis enters Error by a record: from the
// axis's own queue the low 16 bits of a runtime code, 0x4004 for any other
// negative code, 0 for a success code; from another queue (a group) 0x42A0.
uint32_t NcCodeOfAxisError(int32_t code, bool fromOwnQueue);
// What the NC gets for a failed setpoint evaluation while it runs its own
// setpoints: the low 16 bits of a runtime code, else 0x700.
uint32_t NcCodeOfFailedEvaluation(int32_t code);

// {-inf, +inf}, each bound read from the NC only when its enable flag
// (0x5093022, 0x5093024) reads non-zero.
AxisPositionRange ReadNcPositionLimits(LegacyNcAxisLink& link);
