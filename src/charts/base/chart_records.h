// The records every chart conversion takes: the request, the configuration
// (options and configuration results), the split layout of the adapters, and
// the representation types of the chart interface. Field order and widths
// are an interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charts/kernels/chart_kernel_types.h"
#include "runtime/interfaces/result_codes.h"

// Modes of a request (how coordinates the chart lacks are filled, and whether
// conversions from a 3D frame commit their result).
inline constexpr int32_t kMcsModeZero = 0;       // missing coordinates zero
inline constexpr int32_t kMcsModeCached = 1;     // from jet cache set 0
inline constexpr int32_t kMcsModeCommit = 2;     // as 1, and commit into set 0 and the reference
inline constexpr int32_t kMcsModePreset = 3;     // positions of set 1, derivatives zero

// Wrap word: 0 none, 1 once (the conversion that acts on it resets it), any
// other value at every commit.
inline constexpr int32_t kMcsWrapNone = 0;
inline constexpr int32_t kMcsWrapOnce = 1;
inline constexpr int32_t kMcsWrapAlways = 2;

struct McsChartRequest {
    int32_t mode;
    int32_t wrap;
    uint16_t unused16;          // 1 in every request the system builds
    uint8_t orders[4];          // position, velocity, acceleration, jerk: non-zero = wanted
    uint8_t unused8[2];         // 1, 1
    int32_t unused32;           // 50
    double unusedDouble;        // 100.0
    double unusedTolerance;     // 1e-8
};
static_assert(offsetof(McsChartRequest, orders) == 10 && offsetof(McsChartRequest, unused32) == 16 &&
              sizeof(McsChartRequest) == 40);

// The four order flags as one little-endian word.
inline constexpr uint32_t kMcsOrdersPos = 0x00000001;
inline constexpr uint32_t kMcsOrdersPosVel = 0x00000101;
inline constexpr uint32_t kMcsOrdersPosVelAcc = 0x00010101;
inline constexpr uint32_t kMcsOrdersPosToJerk = 0x01010101;

// A request with the system's defaults, the mode, the wrap word and the
// order word given.
McsChartRequest MakeMcsChartRequest(int32_t mode, int32_t wrap, uint32_t orderWord);
void SetMcsOrderWord(McsChartRequest& request, uint32_t orderWord);
uint32_t McsOrderWord(const McsChartRequest& request);
// The word of every order from position up to the highest one requested;
// 0 when none is.
uint32_t PromotedMcsOrderWord(const McsChartRequest& request);

// Branch, whole turns and half flags; turns and half have one entry per
// coordinate place (which coordinate uses which is fixed per chart class).
struct McsConfiguration {
    int32_t branch;    // 0 not set; 1 or 2 per chart (1 the alternate solution)
    int32_t kind;      // 5 in the defaults the system builds
    int32_t turns[8];
    int32_t half[8];   // 1 or 2 (2 for linear coordinates)
};
static_assert(sizeof(McsConfiguration) == 72);
inline constexpr int32_t kMcsConfigurationKind = 5;
// All zero except the kind word.
McsConfiguration MakeMcsConfiguration();

// Four arrays by order, one double per coordinate each; a null velocity,
// acceleration or jerk array is read as 0.0 and not written.
struct McsSplitJets {
    double* positions;
    double* velocities;
    double* accelerations;
    double* jerks;
};

// The representation types of the 2D targets.
struct RotationState2D {
    double s, c;       // sine and cosine of the planar angle
    double w, alpha, zeta;
};
struct Rotation2D {
    double s, c;
};
// (x, y) and their velocity, acceleration and jerk.
struct PositionState2D {
    Vec2 p, v, a, j;
};
// The 3D point target is the geometry kernel's PointJet (position, velocity,
// acceleration, jerk), its position-only form a Vec3.
using PositionState = PointJet;
