// The makers of the track jobs and of the shapes they use: each object and
// its counts in one block. A failed allocation raises 0xE8910102; a
// constructor that reports a code frees the block and raises the code
// (MakeSharedInPlaceChecked).
#pragma once

#include "geometry/2d/primitives_2d.h"
#include "planar/motion/track/jobs/axis_command_track_job.h"
#include "planar/motion/track/jobs/idle_track_job.h"

inline RtSharedPtr<CGeometry2D> NewSharedRectangle2D(double width, double height) {
    return MakeSharedInPlace<CRectangle2D>(width, height);
}

// The circle footprint is an area: a holder wholly inside it conflicts too.
inline RtSharedPtr<CGeometry2D> NewSharedDisc2D(double radius) { return MakeSharedInPlace<CDisc2D>(radius); }

inline RtSharedPtr<AxisCommandTrackJob> MakeAxisCommandTrackJob(McLogger& logger, const AxisJobLimits& limits,
                                                                int64_t axisParameter) {
    return MakeSharedInPlace<AxisCommandTrackJob>(logger, limits, axisParameter);
}
