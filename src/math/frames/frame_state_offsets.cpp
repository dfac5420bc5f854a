/*
 * Applies the constant base and tool frames to a state or a bare pose, and takes them off a state
 * again. The base multiplies from the left and also maps the twists through
 * PreMultiplyFrameStateByFrame, while the tool touches the pose alone. The rest are small copy,
 * gather and fill helpers.
 */
#include "math/frames/frame_state_offsets.h"

#include <cstring>

#include "math/frames/frame_algebra.h"

void ApplyBaseAndToolOffsets(const TrafoOffsetSettings& settings, const FrameState& input, FrameState& output) {
    output = input;
    // A constant frame on the right leaves the spatial twists unchanged.
    if (settings.toolOffsetActive) PostMultiplyFrameInverse(output.pose, settings.toolFrame);
    if (settings.baseOffsetActive) PreMultiplyFrameStateByFrame(output, settings.baseFrame);
}

// With B a shift by (1, 0, 0) and T by (0, 0, 2), applying takes the identity to t = (1, 0, -2),
// and this brings it back to zero.
void RemoveBaseAndToolOffsets(const TrafoOffsetSettings& settings, const FrameState& input, FrameState& output) {
    output = input;
    if (settings.baseOffsetActive) PreMultiplyFrameStateByFrame(output, settings.baseFrameInverse);
    if (settings.toolOffsetActive) PostMultiplyFrame(output.pose, settings.toolFrame);
}

void ApplyBaseAndToolOffsetsToPose(const TrafoOffsetSettings& settings, const Frame3x4& input, Frame3x4& output) {
    output = input;
    if (settings.toolOffsetActive) PostMultiplyFrameInverse(output, settings.toolFrame);
    if (settings.baseOffsetActive) PreMultiplyFrame(output, settings.baseFrame);
}

// The frame has no motion of its own, so the bracket terms of PreMultiplyFrameState vanish and
// each twist needs only the adjoint.
void PreMultiplyFrameStateByFrame(FrameState& state, const Frame3x4& frame) {
    const Frame3x4 f = frame;    // frame may be the state's own pose
    Frame3x4 p = f;
    PostMultiplyFrame(p, state.pose);
    state.pose = p;
    state.vel = TransformTwist(f, state.vel);
    state.acc = TransformTwist(f, state.acc);
    state.jerk = TransformTwist(f, state.jerk);
}

void CopyFrameState(FrameState& destination, const FrameState& source) { destination = source; }

void CopyCoordinateJets(CoordinateJet* destination, const CoordinateJet* source, uint32_t count) {
    // Returns before memmove, whose pointers must be valid even for zero bytes. The ranges may
    // overlap.
    if (count == 0) return;
    std::memmove(destination, source, sizeof(CoordinateJet) * count);
}

void GatherJetPositions(const CoordinateJet* jets, double* output, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) output[k] = jets[k].pos;
}

double* FillDoubles(double* destination, uint64_t count, const double* value) {
    // With a zero count value is not read.
    if (count == 0) return destination;
    // Read first: the value may be one of the entries about to be written.
    const double v = *value;
    for (uint64_t k = 0; k < count; ++k) destination[k] = v;
    return destination + count;
}

void ClearTwist(Twist& twist) { twist = {{0, 0, 0}, {0, 0, 0}}; }
