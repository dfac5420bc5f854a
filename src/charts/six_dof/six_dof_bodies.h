// The slot bodies of the six-coordinate charts (X, Y, Z and three angles of
// one sequence), written once for every sequence and angle order, and the
// bodies the charts with two to five coordinates take over from them.
//
// A layout names the sequence and where its angles stand: place[p] is the
// coordinate of the angle at place p + 1. Conversions decode the request's
// order range first: a range outside the ten returns 0 and writes nothing,
// and the position-only forms act only for ranges that start at position.
// The To forms read a missing input as zeros; a missing output is refused
// with 0x98118148 (the From frame forms follow the commit's rule instead).
// Nothing here allocates.
#pragma once

#include <cstdint>

#include "charts/base/chart_commit.h"
#include "charts/six_dof/six_dof_sequences.h"

struct McsSixDofLayout {
    const McsSixDofSequence* sequence;
    uint8_t place[3];
};

// The layout of six DOF codes (X, Y, Z, then three angle codes whose letter
// names the axis and whose low nibble the place); false when they are not.
bool MakeMcsSixDofLayout(const uint16_t* codes, McsSixDofLayout& out);

// ---- Conversions (slots 34, 35, 38, 39, 46, 47, 50, 51) ----------------------------
// Slot 34 for one range: pose and twists of the range; mode 2 stores the
// input (orders above the range zero) in cache set 0 and makes the input
// jets the reference.
HRESULT SixDofJetsToFrameState(CMcsChart* chart, const McsSixDofLayout& layout, McsOrderRange range,
                               McsChartRequest* request, const CoordinateJet* jets, FrameState* out);
HRESULT SixDofToFrameState(CMcsChart* chart, const McsSixDofLayout& layout, McsChartRequest* request,
                           const CoordinateJet* jets, FrameState* out);
HRESULT SixDofToPose(CMcsChart* chart, const McsSixDofLayout& layout, McsChartRequest* request,
                     const double* positions, Frame3x4* out);
HRESULT SixDofToRotationState(const McsSixDofLayout& layout, McsChartRequest* request, const CoordinateJet* jets,
                              RotationState* out);
HRESULT SixDofToRotation(const McsSixDofLayout& layout, McsChartRequest* request, const double* positions,
                         RotationMatrix* out);
// Slots 46 and 47: the requested orders into the output, then the commit
// (cache set 0 unsnapped, the snap under the wrap word, the reference).
HRESULT SixDofFromFrameState(CMcsChart* chart, const McsSixDofLayout& layout, McsChartRequest* request,
                             const FrameState* in, CoordinateJet* out);
HRESULT SixDofFromPose(CMcsChart* chart, const McsSixDofLayout& layout, McsChartRequest* request,
                       const Frame3x4* in, double* out);
// Slots 50 and 51: the angle coordinates only; no commit.
HRESULT SixDofFromRotationState(const McsSixDofLayout& layout, McsChartRequest* request, const RotationState* in,
                                CoordinateJet* out);
HRESULT SixDofFromRotation(const McsSixDofLayout& layout, McsChartRequest* request, const RotationMatrix* in,
                           double* out);

// ---- Solutions ----------------------------------------------------------------------
// Slots 32, 33: nothing while the reference is not valid; angles within
// 0.2 rad of the reference (modulo 2 pi) are wrapped next to it; else the
// second solution is tried (on jets with the middle angle's derivatives
// negated) and 0x9811815D returned, the second solution kept, when it fails
// too.
HRESULT SixDofSnapPositions(const McsChartReference* reference, const McsSixDofLayout& layout, double* positions);
HRESULT SixDofSnapJets(const McsChartReference* reference, const McsSixDofLayout& layout, CoordinateJet* jets);
// Slots 3, 4: of the angle triple wrapped next to the given reference and
// its second solution the nearer one (ties: the second), wrapped again.
HRESULT SixDofSelectPositions(const McsSixDofLayout& layout, const double* reference, double* positions);
HRESULT SixDofSelectJets(const McsSixDofLayout& layout, const CoordinateJet* reference, CoordinateJet* jets);

// ---- Reference and preset ---------------------------------------------------------------
// Slot 18: X, Y, Z and the sequence's angles in rotation order into the
// positions of cache set 1; nothing without pose or cache.
void SixDofStorePreset(CMcsChart* chart, const McsSixDofSequence& sequence, const Frame3x4* pose);
void SetReferencePose_CBA(CMcsChart* chart, const Frame3x4* pose);
void SetReferencePose_CAB(CMcsChart* chart, const Frame3x4* pose);
void SetReferencePose_BCA(CMcsChart* chart, const Frame3x4* pose);
void SetReferencePose_BAC(CMcsChart* chart, const Frame3x4* pose);
void SetReferencePose_ABC(CMcsChart* chart, const Frame3x4* pose);
void SetReferencePose_CBC(CMcsChart* chart, const Frame3x4* pose);
void SetReferencePose_BCB(CMcsChart* chart, const Frame3x4* pose);
// Slot 19: three angles in degrees into the reference positions of
// coordinates 3 to 5 and both cache sets; the reference becomes valid.
void SetReferenceAngles(CMcsChart* chart, const double* a, const double* b, const double* c);

// ---- Proper-Euler frame kernels ---------------------------------------------------------------
// Slot 34 of XYZCAC, XYZBAB, XYZACA and XYZABA for one range, with the
// mode-2 bookkeeping (a missing input is six zero jets everywhere).
#define KV_SIX_DOF_JETS_TO_FRAME_STATE(NAME)                                                                  \
    HRESULT NAME(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,                     \
                 const McsConfiguration* options, FrameState* out);
#define KV_SIX_DOF_JETS_TO_FRAME_STATE_SET(S)                                                                 \
    KV_SIX_DOF_JETS_TO_FRAME_STATE(JetsToFrameStateVel_##S)                                                   \
    KV_SIX_DOF_JETS_TO_FRAME_STATE(JetsToFrameStateAcc_##S)                                                   \
    KV_SIX_DOF_JETS_TO_FRAME_STATE(JetsToFrameStateJerk_##S)                                                  \
    KV_SIX_DOF_JETS_TO_FRAME_STATE(JetsToFrameStateVelAcc_##S)                                                \
    KV_SIX_DOF_JETS_TO_FRAME_STATE(JetsToFrameStateAccJerk_##S)                                               \
    KV_SIX_DOF_JETS_TO_FRAME_STATE(JetsToFrameStatePosVelAcc_##S)                                             \
    KV_SIX_DOF_JETS_TO_FRAME_STATE(JetsToFrameStateVelToJerk_##S)                                             \
    KV_SIX_DOF_JETS_TO_FRAME_STATE(JetsToFrameStatePosToJerk_##S)
KV_SIX_DOF_JETS_TO_FRAME_STATE_SET(CAC)
KV_SIX_DOF_JETS_TO_FRAME_STATE_SET(BAB)
KV_SIX_DOF_JETS_TO_FRAME_STATE_SET(ACA)
KV_SIX_DOF_JETS_TO_FRAME_STATE_SET(ABA)
KV_SIX_DOF_JETS_TO_FRAME_STATE(JetsToFrameStatePosVel_ABA)
#undef KV_SIX_DOF_JETS_TO_FRAME_STATE_SET
#undef KV_SIX_DOF_JETS_TO_FRAME_STATE
// X, Y, Z and the angles of XYZABA / XYZCAC (six doubles).
void FrameToPositionAndEuler_ABA(const Frame3x4& frame, double* sixValues);
void FrameToPositionAndEuler_CAC(const Frame3x4& frame, double* sixValues);

// ---- Bodies any chart takes over --------------------------------------------------------------
// Slot 0 of the charts with one representation: the branch record (branch,
// kind word, the first two turns) zero; the rest of the configuration stays.
HRESULT GetBranchNone(CMcsChart* chart, const Frame3x4* pose, McsConfiguration* out);
// A representation the chart does not express: the range decoded, nothing
// written, 0.
template <class In, class Out>
HRESULT ConversionNotSupported(CMcsChart*, McsChartRequest* request, const In*, const McsConfiguration*, Out*) {
    (void)McsOrderRangeOf(request);
    return S_OK_;
}
// The requested orders of coordinates 0 to 2 (0 and 1) to and from a point.
HRESULT CoordinatesToPositionStateCopy(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,
                                       const McsConfiguration* options, PositionState* out);
HRESULT PositionStateToCoordinatesCopy(CMcsChart* chart, McsChartRequest* request, const PositionState* in,
                                       const McsConfiguration* options, CoordinateJet* jets);
HRESULT CoordinatesToPositionState2DCopy(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,
                                         const McsConfiguration* options, PositionState2D* out);
HRESULT PositionState2DToCoordinatesCopy(CMcsChart* chart, McsChartRequest* request, const PositionState2D* in,
                                         const McsConfiguration* options, CoordinateJet* jets);
HRESULT PositionCopy3(CMcsChart* chart, McsChartRequest* request, const double* positions,
                      const McsConfiguration* options, Vec3* out);
HRESULT PositionCopy3(CMcsChart* chart, McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                      double* positions);
HRESULT PositionCopy2(CMcsChart* chart, McsChartRequest* request, const double* positions,
                      const McsConfiguration* options, Vec2* out);
HRESULT PositionCopy2(CMcsChart* chart, McsChartRequest* request, const Vec2* in, const McsConfiguration* options,
                      double* positions);
// The planar forms through the chart's own spatial conversions (slots 36,
// 37, 40, 41, 52, 53): heading of the rotation and the z components; a
// failure of the spatial slot is returned and nothing is written.
HRESULT CoordinatesToFrameState2DViaFrame(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,
                                          const McsConfiguration* options, FrameState2D* out);
HRESULT CoordinatesToPose2DViaFrame(CMcsChart* chart, McsChartRequest* request, const double* positions,
                                    const McsConfiguration* options, Pose2D* out);
HRESULT CoordinatesToRotationState2DViaRotation(CMcsChart* chart, McsChartRequest* request,
                                                const CoordinateJet* jets, const McsConfiguration* options,
                                                RotationState2D* out);
HRESULT CoordinatesToRotation2DViaRotation(CMcsChart* chart, McsChartRequest* request, const double* positions,
                                           const McsConfiguration* options, Rotation2D* out);
HRESULT RotationState2DToCoordinatesViaRotation(CMcsChart* chart, McsChartRequest* request,
                                                const RotationState2D* in, const McsConfiguration* options,
                                                CoordinateJet* jets);
HRESULT Rotation2DToCoordinatesViaRotation(CMcsChart* chart, McsChartRequest* request, const Rotation2D* in,
                                           const McsConfiguration* options, double* positions);
