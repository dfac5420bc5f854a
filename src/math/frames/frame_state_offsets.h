// Base and tool frames put onto frame states and poses and taken off again,
// and the block copies of the small value records the kinematics pass around.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/frames/geometry_types.h"

// Offset settings of a kinematic transformation core. baseFrameInverse is
// kept as the exact rigid inverse of baseFrame by the owner; nothing here
// inverts a frame.
struct TrafoOffsetSettings {
    uint8_t baseOffsetActive;
    uint8_t toolOffsetActive;
    Frame3x4 baseFrameInverse;
    Frame3x4 baseFrame;    // B
    Frame3x4 toolFrame;    // T
};

// output := B * input * T^-1 (each factor only when its flag is set). Input
// and output are separate records.
void ApplyBaseAndToolOffsets(const TrafoOffsetSettings& settings, const FrameState& input, FrameState& output);
// output := B^-1 * input * T, the inverse map.
void RemoveBaseAndToolOffsets(const TrafoOffsetSettings& settings, const FrameState& input, FrameState& output);
// The pose alone: output := B * input * T^-1.
void ApplyBaseAndToolOffsetsToPose(const TrafoOffsetSettings& settings, const Frame3x4& input, Frame3x4& output);
// The state as seen from a frame in which the state's reference frame has
// pose F: pose := F * pose, twists mapped by the adjoint of F.
void PreMultiplyFrameStateByFrame(FrameState& state, const Frame3x4& frame);

void CopyFrameState(FrameState& destination, const FrameState& source);
void CopyCoordinateJets(CoordinateJet* destination, const CoordinateJet* source, uint32_t count);
// output[k] := jets[k].pos for k < count.
void GatherJetPositions(const CoordinateJet* jets, double* output, uint32_t count);
// Writes count copies of *value from destination on and returns the pointer
// behind the last; value may lie inside the destination range.
double* FillDoubles(double* destination, uint64_t count, const double* value);
void ClearTwist(Twist& twist);
