// YZA: y, z and the first A1-B2-C3 angle of a frame turned by pi about its
// own z axis (F = [Rx(A) Ry(b) Rz(c), (x, Y, Z)] Rz(pi)); x and the other
// angles from the jet cache. It has no planar forms: every planar
// conversion it would answer is refused with 0x80070057.
#pragma once

#include "charts/classes/mcs_chart_classes.h"
#include "charts/low_dof/component_bodies.h"

// The value is the standard E_INVALIDARG code, with its top bit set, so a test for failed results
// catches it. As an inline constant it is one entity across every source file that includes this
// header.
inline constexpr HRESULT kHrMcsInvalidArgument = Hr(0x80070057u);

// Because Rz(c) Rz(pi) = Rz(c + pi), the turn shifts the third angle of the frame by pi and leaves
// the other two angles as they are: c = 0 gives a frame whose third A1-B2-C3 angle is pi. A
// rotation on the right does not move the origin, so the translation stays (x, Y, Z).
class CMcsChartYZA final : public CMcsTableChart {
public:
    explicit CMcsChartYZA(const McsChartClassTraits& traits);

    // The reference is taken in the A-B-C sequence, the same angle order as in the frame formula;
    // the pose is handed on as it comes.
    void SetPresetFromPose(const Frame3x4* pose) override { SetReferencePose_ABC(this, pose); }
    // The turn is constant, so the frame keeps its rates in fixed axes, while rates in the frame's
    // own axes change sign in x and y: (wx, wy, wz) becomes (-wx, -wy, wz).
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
    // The planar overrides report their refusal through the result, so a caller has to test it
    // before it reads the output.
    HRESULT ConvertToFrameState2D(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, FrameState2D* out) override;
    HRESULT ConvertToPose2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                            Pose2D* out) override;
    HRESULT ConvertToRotationJets(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, RotationState* out) override;
    HRESULT ConvertToRotation(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                              RotationMatrix* out) override;
    HRESULT ConvertToRotation2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                    const McsConfiguration* options, RotationState2D* out) override;
    HRESULT ConvertToRotation2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                                Rotation2D* out) override;
    // The origin of the frame is (x, Y, Z) for whatever A, since the turn and the three angles act
    // on the axes alone.
    HRESULT ConvertToPointJets(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                               PositionState* out) override;
    HRESULT ConvertToPoint(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                           Vec3* out) override;
    HRESULT ConvertToPoint2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                 const McsConfiguration* options, PositionState2D* out) override;
    HRESULT ConvertToPoint2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                             Vec2* out) override;
    // Rz(pi) keeps the third column of the matrix, (sin b, -sin A cos b, cos A cos b), so A is the
    // same before and after the turn; with b = 0 and A = 0.5 the column is (0, -sin 0.5, cos 0.5)
    // in both. Where cos b = 0 that column no longer fixes A.
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;
    HRESULT ConvertFromFrameState2D(McsChartRequest* request, const FrameState2D* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPose2D(McsChartRequest* request, const Pose2D* in, const McsConfiguration* options,
                              double* out) override;
    HRESULT ConvertFromRotationJets(McsChartRequest* request, const RotationState* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromRotation(McsChartRequest* request, const RotationMatrix* in, const McsConfiguration* options,
                                double* out) override;
    HRESULT ConvertFromRotation2DJets(McsChartRequest* request, const RotationState2D* in,
                                      const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromRotation2D(McsChartRequest* request, const Rotation2D* in, const McsConfiguration* options,
                                  double* out) override;
    HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in, const McsConfiguration* options,
                                 CoordinateJet* out) override;
    HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                             double* out) override;
    HRESULT ConvertFromPoint2DJets(McsChartRequest* request, const PositionState2D* in,
                                   const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPoint2D(McsChartRequest* request, const Vec2* in, const McsConfiguration* options,
                               double* out) override;

private:
    // It multiplies on the right; on the left it would also swing the origin about the base z
    // axis. Exact, it is its own inverse, but a rounded sine of pi makes two turns equal the
    // identity only to rounding.
    Frame3x4 turn_;    // Rz(pi) with the library's sine and cosine of pi
};
