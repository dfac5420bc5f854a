// Records shared by the axis planner and the position-move command: the
// planner's instants, and the record of the profile-based move generator that
// the command keeps beside the planner in its motion slot.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/limit_record.h"

// An instant of the task clock: base nanoseconds plus an offset in seconds.
struct PlannerTime {
    int64_t base = 0;
    double offset = 0.0;
};

// What a profile move starts from.
struct ProfileMoveStart {
    const LimitRecord* limits = nullptr;
    const LimitRecord* second = nullptr;
    ExtendedPosition target;
    double velocity = 0.0;
    double acceleration = 0.0;
    PlannerTime start;
    double overrideFactor = 0.0;
};

// The profile-based move generator of the position-move command; only its
// record layout lives here, its behaviour belongs to the command layer.
struct ProfileMove {
    ProfileMoveStart start;
    ProfileMove* self = nullptr;
    bool selfFlag = false;
    uint64_t reserved[7] = {};
    bool flag = false;
    uint64_t state = 0;  // 0 or 1

    explicit ProfileMove(const ProfileMoveStart& s) : start(s), self(this) {}
    ProfileMove(const ProfileMove&) = delete;
    ProfileMove& operator=(const ProfileMove&) = delete;
};
