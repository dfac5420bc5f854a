// A coordinate system of an environment inside a planar group: it holds
// the area of the parts standing there in its group entry's table.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "planar/environment/parts/coordinate_system.h"
#include "planar/group/group_core.h"

// {304, environment id in the upper 32 bits}.
inline uint64_t EnvironmentGroupIdentity(uint32_t environmentId) {
    return ReservationId{kReservationKindPart, 0, environmentId}.Value();
}

// False when refused; the command is then finished with the refusal
// (0x98118186 with the blocking holder, or 0x9811813E without a table).
bool JoinGroup(CoordinateSystem& cs, const RtSharedPtr<GroupEntry>& entry, uint64_t identity,
               const CommandRef& command);
// Releases its slot and identity; the entry reference stays.
void LeaveGroup(CoordinateSystem& cs);
