// A mover coordinate's actual values as the hardware exchange last wrote
// them, read by that coordinate's planner. Written and read in the
// execution task.
#pragma once

#include <cstdint>

#include "planar/motion/coordinates/coordinate_planner.h"

// "Not available" until the first write.
inline constexpr int64_t kFeedbackNoTime = -1234567890;

struct FeedbackStateRecord {
    double velocity;
    double zero;  // the planner's acceleration
    double position;
    int64_t time;
};
struct FeedbackForceRecord {
    double force;
    double forceRate;
    int64_t time;
};
static_assert(sizeof(FeedbackStateRecord) == 32 && sizeof(FeedbackForceRecord) == 24);

class FeedbackChannel final : public CoordinateStateSource {
public:
    MotionState1D GetCoordinateState() override { return {state.velocity, state.zero, state.position}; }
    RampState GetPushState() override { return {force.force, force.forceRate, force.time}; }

    void WriteState(double velocity, double position, int64_t time) { state = {velocity, 0.0, position, time}; }
    void WriteForce(double value, double rate, int64_t time) { force = {value, rate, time}; }

    FeedbackStateRecord state{0, 0, 0, kFeedbackNoTime};
    FeedbackForceRecord force{0, 0, kFeedbackNoTime};
};
