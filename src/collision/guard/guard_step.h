// The per-cycle guard of a member: compares the candidate setpoint with the
// member's last state and its braking, replaces it when it would break the
// gap, brings it to the task time and publishes what the member will follow.
#pragma once

#include <cstdint>

#include "collision/members/member.h"

// 0: S passes unchanged; 1: the guard changed it or did not accept it (use
// member.guard.setpoint). mode 0 commits at once, 1 waits for the commit.
uint8_t GuardMemberSetpoint(CaMember& member, const TimedMotionState& s, int64_t now, int32_t mode);
// The second half of a mode-1 step.
void CommitMemberSetpoint(CaMember& member, const TimedMotionState& s);

// The pending state when one is held, else the newer published snapshot.
TimedMotionState LastMemberState(CaMember& member);
