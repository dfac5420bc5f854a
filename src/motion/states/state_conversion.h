// Motion states in the four common representations (XY, XYZ, XYC and the
// generic pose of translation and rotation matrix), the conversions between a
// frame state and a chart's coordinates, and the planar pose state of the
// planar track's points. A state converted to a common representation is read
// from its frame, which the caller keeps current; the result's frame is left
// at the identity until the caller updates it.
#pragma once

#include "motion/states/motion_state.h"
#include "motion/states/position_set.h"

// A generic chart of a 3-value translation and a 9-value rotation-matrix part,
// both layouts extended by n axis values; the descriptor's own count is 0.
StateDescriptor MakeGenericPoseDescriptor(uint32_t additionalAxisCount);

// The converted state replaces the target. positionOnly: derivatives stay 0.0.
// A source holding fewer values than its additional axes copies no axes.
void ConvertMotionStateToXY(CMotionState& target, const CMotionState& source, uint8_t positionOnly);
void ConvertMotionStateToXYZ(CMotionState& target, const CMotionState& source, uint8_t positionOnly);
void ConvertMotionStateToXYC(CMotionState& target, const CMotionState& source, uint8_t positionOnly);
void ConvertMotionStateToGenericPose(CMotionState& target, const CMotionState& source, uint8_t positionOnly);

// The chart's coordinates of a frame state up to order, through its frame
// adapter. A seed entry holding the same chart gives the configuration the
// conversion reads (its answer above 1 ends it). Derivative arrays may be
// null. No chart: 0x98118F48.
void ComputeCoordinatesFromFrameState(CMcsChart* chart, HRESULT& result, const FrameState& frame, double* position,
                                      double* velocity, double* acceleration, double* jerk, const PositionSet* seed,
                                      int order);
// Positions from one descriptor's chart to another's through the pose, then
// the source's additional axes behind the target's coordinates.
void ConvertCoordinatesBetweenDescriptors(const StateDescriptor& source, HRESULT& result, const double* coordinates,
                                          const StateDescriptor& target, double* targetPositions,
                                          const PositionSet* seed);
// XYC at (x, y, angle), at rest, with its frame updated up to acceleration.
void MakePlanarPoseMotionState(CMotionState& target, const double point[2], double angle);
