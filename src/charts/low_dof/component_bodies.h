// The slot bodies of the charts whose coordinates are components of the
// C1-B2-A3 kernel vector (x, y, z, c, b, a) of a frame (XYZ, XYC, XY, ZC and
// the polar charts), of the A1-B2-C3 one (YZA) or the B1-A2-C3 one (ZBA), and the planar and
// identity forms the Cartesian charts share.
//
// A component layout names the kernel component of each coordinate. The
// components a chart does not own come from its jet cache by the request
// mode (cached charts) or are zero (XYZ). Optional base and tool frames put
// the coordinate frame anywhere: F = B T(p) U. Conversions decode the order
// range first (ten ranges; the position-only forms need the lowest order 0)
// and write only the requested orders. Nothing here allocates.
#pragma once

#include <cstdint>

#include "charts/six_dof/six_dof_bodies.h"

struct McsComponentLayout {
    uint8_t count;
    uint8_t component[6];    // 0 x, 1 y, 2 z, then the three angles of the sequence
    bool cached;             // the other components from the cache, else zero
    int8_t turnsIndex;       // configuration turns added to the first angle from a frame (-1: none)
    uint8_t sequence;        // the kernel vector's sequence
    uint8_t turnsComponent = 3;    // the component that takes the turns
};
inline constexpr uint8_t kMcsComponentsCBA = 0;    // (x, y, z, c, b, a)
inline constexpr uint8_t kMcsComponentsABC = 1;    // (x, y, z, a, b, c)
inline constexpr uint8_t kMcsComponentsBAC = 2;    // (x, y, z, b, a, c)
inline constexpr uint8_t kMcsComponentsBCA = 3;    // (x, y, z, b, c, a)
inline constexpr uint8_t kMcsComponentsCAB = 4;    // (x, y, z, c, a, b)
inline constexpr uint8_t kMcsComponentsCBC = 5;    // (x, y, z, c1, b2, c3)
inline constexpr uint8_t kMcsComponentsBCB = 6;    // (x, y, z, b1, c2, b3)

// Null frames are absent. To a frame: the cache (or zeros), the owned
// components of the orders 0 .. highest, the C1-B2-A3 kernel of that span on
// a local state, then the orders of the range through the frames into the
// output. Nothing is committed. A null chart reads no cache: the other
// components zero, as every chart gives them in mode 0, so the conversion
// needs no chart object at all.
HRESULT ComponentsToFrameState(CMcsChart* chart, const McsComponentLayout& layout, McsChartRequest* request,
                               const CoordinateJet* jets, const Frame3x4* base, const Frame3x4* tool,
                               FrameState* out);
HRESULT ComponentsToPose(CMcsChart* chart, const McsComponentLayout& layout, McsChartRequest* request,
                         const double* positions, const Frame3x4* base, const Frame3x4* tool, Frame3x4* out);
// Whether the layout lays its coordinates into x, y and z only, so that up
// to the jerk, where the position, velocity and acceleration are finite, the
// frame state's rotation rests (every angular rate +0) and each linear rate
// is the coordinates' (a zero or NaN less the cross products of the resting
// rates with the position, whose signs give the zero's): the frame's
// origin moves as the coordinates do.
bool ConvertsAsTranslation(const McsComponentLayout& layout);
// Where ComponentsToFrameStateSplit(layout, 3, split, f) takes that route
// (finite position, velocity and acceleration), the origin's velocity,
// acceleration and jerk OriginVelAccJerkOfFrameState(f) gives, to the bit,
// without the frame; false (nothing written) elsewhere.
bool TranslationOriginRates(const McsComponentLayout& layout, const McsSplitJets& split, Vec3& velocity,
                            Vec3& acceleration, Vec3& jerk);
// ComponentsToFrameState without chart or frames in mode zero, for the orders
// 0 .. highest (0 to 3), the coordinates in one array per order (a null
// array reads zero): the same frame state, without the request and the jets.
void ComponentsToFrameStateSplit(const McsComponentLayout& layout, int highest, const McsSplitJets& split,
                                 FrameState& out);
// From a frame: L = B^-1 F U^-1, the kernel of the highest order, the owned
// components of the requested orders, the commit of the whole kernel
// vector. The result is 0 (a failed wrap only skips the reference update).
HRESULT ComponentsFromFrameState(CMcsChart* chart, const McsComponentLayout& layout, McsChartRequest* request,
                                 const FrameState* in, const McsConfiguration* options, const Frame3x4* base,
                                 const Frame3x4* tool, CoordinateJet* out);
HRESULT ComponentsFromPose(CMcsChart* chart, const McsComponentLayout& layout, McsChartRequest* request,
                           const Frame3x4* in, const McsConfiguration* options, const Frame3x4* base,
                           const Frame3x4* tool, double* out);

// ---- Shared planar and identity forms ------------------------------------------------
// Heading (0, 1), position (X, Y) from coordinates 0 and 1, zero planar rates.
HRESULT CartesianCoordinatesToFrameState2D(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,
                                           const McsConfiguration* options, FrameState2D* out);
HRESULT CartesianCoordinatesToPose2D(CMcsChart* chart, McsChartRequest* request, const double* positions,
                                     const McsConfiguration* options, Pose2D* out);
// x, y and their derivatives into coordinates 0 and 1 (the heading is not read).
HRESULT FrameState2DToCartesianXY(CMcsChart* chart, McsChartRequest* request, const FrameState2D* in,
                                  const McsConfiguration* options, CoordinateJet* jets);
HRESULT Pose2DToCartesianXY(CMcsChart* chart, McsChartRequest* request, const Pose2D* in,
                            const McsConfiguration* options, double* positions);
// The identity whatever the coordinates (the state form writes the whole
// record for every known range).
HRESULT IdentityRotationState(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,
                              const McsConfiguration* options, RotationState* out);
HRESULT IdentityRotation(CMcsChart* chart, McsChartRequest* request, const double* positions,
                         const McsConfiguration* options, RotationMatrix* out);
HRESULT IdentityRotationState2D(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,
                                const McsConfiguration* options, RotationState2D* out);
HRESULT IdentityRotation2D(CMcsChart* chart, McsChartRequest* request, const double* positions,
                           const McsConfiguration* options, Rotation2D* out);
// Coordinates 0 and 1 as the x and y of a point with z zero (the requested
// orders), and back from x and y of a point.
HRESULT PlanarCoordinatesToPositionState(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,
                                         const McsConfiguration* options, PositionState* out);
HRESULT PlanarPositionCopyZeroThird(CMcsChart* chart, McsChartRequest* request, const double* positions,
                                    const McsConfiguration* options, Vec3* out);
HRESULT PositionStateToPlanarCoordinates(CMcsChart* chart, McsChartRequest* request, const PositionState* in,
                                         const McsConfiguration* options, CoordinateJet* jets);
HRESULT PositionToPlanarCoordinates(CMcsChart* chart, McsChartRequest* request, const Vec3* in,
                                    const McsConfiguration* options, double* positions);
// The planar rotation of angle coordinate k: (sin, cos) of its position and
// its requested rates; back, atan2 of the heading and the requested rates.
HRESULT AngleCoordinateToRotationState2D(uint32_t k, McsChartRequest* request, const CoordinateJet* jets,
                                         RotationState2D* out);
HRESULT AngleCoordinateToRotation2D(uint32_t k, McsChartRequest* request, const double* positions,
                                    Rotation2D* out);
HRESULT RotationState2DToAngleCoordinate(uint32_t k, McsChartRequest* request, const RotationState2D* in,
                                         CoordinateJet* jets);
HRESULT Rotation2DToAngleCoordinate(uint32_t k, McsChartRequest* request, const Rotation2D* in, double* positions);
// The kernel vector of orders 0 .. hi of L = B^-1 F U^-1 (null frames absent).
void ComponentsKernelVector(const FrameState& in, const Frame3x4* base, const Frame3x4* tool, int hi,
                            StackedJets6& out, uint8_t sequence = kMcsComponentsCBA);
