// The per-class answers of the 49 chart classes, one record per chart type,
// from which the classes are generated (mcs_chart_classes.h): coordinates,
// constant answers, and the rules of their selection, unit twists and
// projection.
#pragma once

#include <cstdint>

// Rotation sequence of a class's frame kernels for the projection.
enum class McsProjectionSequence : uint8_t { kCBA, kBAC, kABC, kBCA };

enum class McsProjectionRule : uint8_t {
    kUnchanged,
    kKeep,    // stacked coordinates outside the keep mask zeroed in all orders
    kCxRule,  // the rotation about z that points x at (X, Y, 0), at rest
};

// How SplitTurnsFromPositions / FromJets split a class's coordinates.
enum class McsSplitRule : uint8_t {
    kCopy,                    // every coordinate linear
    kWrapOne,                 // the other coordinates linear, one WrapAngleCoordinate
    kLinearAngle,
    kXYZAngle,
    kLinearLinearAngleAngle,
    kLinearAngleAngle,
    kLinearAngleLinear,
    kNotSupported,            // answers 1
    kSixAngles,               // X, Y, Z linear, the three angles split
};

// GetConfigurationFromPositions / FromJets of a class.
enum class McsConfigurationRule : uint8_t { kDefault, kHalfFromMagnitude, kHalfFromNegative, kHalfFromPositive };

enum class McsAddedMembers : uint8_t { kNone, kFrames, kFramesAndParameters };

// A unit twist axis: vx, vy, vz, wx, wy, wz = 0 .. 5; kNoTwist refused.
inline constexpr int8_t kNoTwist = -1;

struct McsChartClassTraits {
    uint32_t type;
    const char* className;
    uint8_t count;
    uint16_t codes[6];
    uint8_t capabilityFlags;      // bit k: GetCapabilityFlag k
    uint8_t determinesAll;        // bit 0 2D point, bit 1 3D point, bit 2 2D frame
    uint8_t selectMask;           // coordinates moved next to the reference (0: none)
    bool selectSolution;          // six coordinates: the nearer angle triple
    int8_t twist[6];              // per index
    McsProjectionRule projection;
    McsProjectionSequence projectionSequence;
    uint8_t keepMask;             // stacked coordinates 0 .. 5 kept
    McsSplitRule split;
    uint8_t splitIndex;           // the coordinate of kWrapOne
    McsConfigurationRule configuration;
    McsAddedMembers members;
};

inline constexpr int kMcsChartClassCount = 49;
extern const McsChartClassTraits kMcsChartClasses[kMcsChartClassCount];

// The record of a type; null for a type without class.
const McsChartClassTraits* FindMcsChartClass(uint32_t type);
