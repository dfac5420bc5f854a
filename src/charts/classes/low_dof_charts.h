// The charts whose coordinates are components of a frame's C1-B2-A3 kernel
// vector: XYZ (with its base and tool frames, the other components zero) and
// the two-coordinate XY (the other components from the jet cache by the
// request mode).
#pragma once

#include "charts/classes/mcs_chart_classes.h"
#include "charts/low_dof/component_bodies.h"

// The classes' layouts: XYZ, XY (z and the angles cached), ZC (x, y and the
// tilts cached; from a frame C takes the turns of configuration entry 1) and
// XYC (z and the tilts cached; the turns of entry 0).
inline constexpr McsComponentLayout kMcsXyzLayout = {3, {0, 1, 2}, false, -1, kMcsComponentsCBA};
// The first number is the count of coordinates, and the braces give the kernel component each one
// fills: coordinate 0 goes to component 0, coordinate 1 to component 1. The third index lies past
// the count of 2, so its 0 is filler and does not name x a second time. The -1 says that no
// configuration entry supplies turns, as neither coordinate is an angle; it has to be negative
// because 0 is a real entry, used by XYC.
inline constexpr McsComponentLayout kMcsXyLayout = {2, {0, 1, 0}, true, -1, kMcsComponentsCBA};
// Coordinate slot and kernel component differ here. For the coordinates {5, 30}, the 5 goes to
// component 2 (z) and the 30 to component 3 (the angle about z). The order in the braces is
// therefore the order of the caller's arrays, and swapping the two indices would exchange height
// and angle. The last 0 is again past the count.
inline constexpr McsComponentLayout kMcsZcLayout = {2, {2, 3, 0}, true, 1, kMcsComponentsCBA};
// The turns entry cannot be derived from the angle's slot. Here the angle is coordinate 2 while
// its turns stand in entry 0; in ZC both numbers happen to be 1. A change to the coordinate order
// must leave the entry number alone.
inline constexpr McsComponentLayout kMcsXycLayout = {3, {0, 1, 3}, true, 0, kMcsComponentsCBA};

// XYZ: left = the base frame B, right = the tool frame U; F = B T(p) U.
class CMcsChartXYZ final : public CMcsFramedChart {
public:
    // No layout is registered here. The members left and right, which Base() and Tool() read, are
    // inherited and not set in this constructor body.
    explicit CMcsChartXYZ(const McsChartClassTraits& traits) : CMcsFramedChart(traits) {}

    // All four charts pass themselves and the pose to the same helper, so a preset is handled
    // alike whichever chart is in use. The pointer goes on unchecked, so the treatment of a null
    // pose is decided in the helper.
    void SetPresetFromPose(const Frame3x4* pose) override { SetReferencePose_CBA(this, pose); }
    // Both frames are plain Frame3x4 values without rates, so in F = B T(p) U all motion comes
    // from p. The origin of F then moves with the rates of p turned by B's rotation, and the
    // tool's offset adds nothing to that velocity.
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    // Example without rotations: with B at (10, 0, 0), p = (1, 2, 3) and U at (0, 0, 5), the
    // origin of F is (11, 2, 8). The order of the product matters once B is turned, because B then
    // turns p and the tool offset with it.
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
    HRESULT ConvertToFrameState2D(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, FrameState2D* out) override;
    HRESULT ConvertToPose2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                            Pose2D* out) override;
    // T(p) is a pure translation, so the rotation of F is B's rotation times U's, whatever the
    // jets hold. With fixed frames its rates are zero.
    HRESULT ConvertToRotationJets(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, RotationState* out) override;
    // If B is turned 90 degrees about z and U is not turned, the product above gives 90 degrees
    // for p = (0, 0, 0) and for p = (1, 2, 3) alike.
    HRESULT ConvertToRotation(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                              RotationMatrix* out) override;
    HRESULT ConvertToRotation2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                    const McsConfiguration* options, RotationState2D* out) override;
    HRESULT ConvertToRotation2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                                Rotation2D* out) override;
    HRESULT ConvertToPointJets(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                               PositionState* out) override;
    // The origin of B T(p) U is B applied to p plus the tool's offset. The tool's own rotation has
    // no effect on it, while its offset does.
    HRESULT ConvertToPoint(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                           Vec3* out) override;
    HRESULT ConvertToPoint2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                 const McsConfiguration* options, PositionState2D* out) override;
    HRESULT ConvertToPoint2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                             Vec2* out) override;
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    // Solving F = B T(p) U for the coordinates gives T(p) = inverse(B) F inverse(U): the base is
    // undone on the left and the tool on the right. Exchanging the sides gives wrong coordinates
    // as soon as one of the frames is turned.
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;
    HRESULT ConvertFromFrameState2D(McsChartRequest* request, const FrameState2D* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPose2D(McsChartRequest* request, const Pose2D* in, const McsConfiguration* options,
                              double* out) override;
    HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in, const McsConfiguration* options,
                                 CoordinateJet* out) override;
    // A point is enough to settle all three coordinates: undo B, then subtract the tool's offset.
    // With the frames of the example above, (11, 2, 8) becomes (1, 2, 8) and then (1, 2, 3).
    HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                             double* out) override;
    HRESULT ConvertFromPoint2DJets(McsChartRequest* request, const PositionState2D* in,
                                   const McsConfiguration* options, CoordinateJet* out) override;
    // A Vec2 has no third component, so z cannot be read from the input. The class goes on to no
    // overrides for input from a rotation, which says nothing about x, y or z; the inherited
    // behaviour applies there.
    HRESULT ConvertFromPoint2D(McsChartRequest* request, const Vec2* in, const McsConfiguration* options,
                               double* out) override;

private:
    // Null stands for "no base frame", so callers must test for it before reading. Otherwise the
    // pointer leads into this chart's own member: it must not outlive the chart, and it shows
    // later changes to left.
    const Frame3x4* Base() const { return left.present ? &left.frame : nullptr; }
    // The same rule holds for the tool frame, and the two are independent: one can be present
    // while the other is null.
    const Frame3x4* Tool() const { return right.present ? &right.frame : nullptr; }
};

// XY: x and y of the frame; z and the angles from the cache.
class CMcsChartXY final : public CMcsTableChart {
public:
    explicit CMcsChartXY(const McsChartClassTraits& traits) : CMcsTableChart(traits) {
        // Only the address is handed over. The layout is a namespace-scope constant with static
        // storage, so the pointer outlives every chart; a layout local to this constructor would
        // leave it dangling.
        SetDirectFrameLayout(&kMcsXyLayout);
    }

    // While x, y and their rates are finite.
    bool OriginSpeedSquaredFromCoordinates(const double* positions, const double* velocities,
                                           double* squared) const override;
    // A fixed answer that depends on no instance state. It belongs with the query above, whose
    // condition covers the positions as well as the rates, and the two must be changed together.
    bool OriginSpeedTakesPositionsAsFinite() const override { return true; }
    void SetPresetFromPose(const Frame3x4* pose) override { SetReferencePose_CBA(this, pose); }
    // The frame depends on the request as well as on the jets: the same x and y can give different
    // frames when the mode or the cached components differ.
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    // Two values are expected, x in slot 0 and y in slot 1. A bare pointer carries no length, so
    // the caller must supply enough elements.
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
    HRESULT ConvertToFrameState2D(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, FrameState2D* out) override;
    HRESULT ConvertToPose2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                            Pose2D* out) override;
    HRESULT ConvertToRotationJets(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, RotationState* out) override;
    // Neither x nor y turns the frame, so the rotation rests wholly on the angles that do not come
    // from the coordinates.
    HRESULT ConvertToRotation(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                              RotationMatrix* out) override;
    HRESULT ConvertToRotation2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                    const McsConfiguration* options, RotationState2D* out) override;
    HRESULT ConvertToRotation2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                                Rotation2D* out) override;
    HRESULT ConvertToPointJets(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                               PositionState* out) override;
    HRESULT ConvertToPoint(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                           Vec3* out) override;
    HRESULT ConvertToPoint2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                 const McsConfiguration* options, PositionState2D* out) override;
    HRESULT ConvertToPoint2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                             Vec2* out) override;
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    // The output has room for x and y alone; z and the angles of the frame are not returned.
    // Converting back gives the same frame only if those other components are supplied with the
    // same values.
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;
    HRESULT ConvertFromFrameState2D(McsChartRequest* request, const FrameState2D* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPose2D(McsChartRequest* request, const Pose2D* in, const McsConfiguration* options,
                              double* out) override;
    HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in, const McsConfiguration* options,
                                 CoordinateJet* out) override;
    HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                             double* out) override;
    HRESULT ConvertFromPoint2DJets(McsChartRequest* request, const PositionState2D* in,
                                   const McsConfiguration* options, CoordinateJet* out) override;
    // Both coordinates are present in a planar point, unlike in XYZ, where z is missing.
    HRESULT ConvertFromPoint2D(McsChartRequest* request, const Vec2* in, const McsConfiguration* options,
                               double* out) override;
};

// ZC: z and the angle about z of the frame; x, y and the tilt from the cache.
// From a frame the angle gets the whole turns of the configuration's entry 1.
class CMcsChartZC final : public CMcsTableChart {
public:
    // Unlike XY, this constructor registers no direct frame layout, although both charts share the
    // same base class.
    explicit CMcsChartZC(const McsChartClassTraits& traits) : CMcsTableChart(traits) {}

    void SetPresetFromPose(const Frame3x4* pose) override { SetReferencePose_CBA(this, pose); }
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    // Slot 0 is z and slot 1 the angle. Angles a whole turn apart give the same frame, so the
    // number of turns is lost in this direction.
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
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
    HRESULT ConvertToPointJets(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                               PositionState* out) override;
    // The position depends on z and on the x and y that are not coordinates here. The angle turns
    // the frame about its own origin and does not move that point.
    HRESULT ConvertToPoint(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                           Vec3* out) override;
    HRESULT ConvertToPoint2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                 const McsConfiguration* options, PositionState2D* out) override;
    HRESULT ConvertToPoint2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                             Vec2* out) override;
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    // A frame fixes its angle only up to whole turns, which is why the configuration is needed. A
    // frame turned 30 degrees, with 2 turns in entry 1, reads as 30 + 2 * 360 = 750 degrees.
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;
    HRESULT ConvertFromFrameState2D(McsChartRequest* request, const FrameState2D* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPose2D(McsChartRequest* request, const Pose2D* in, const McsConfiguration* options,
                              double* out) override;
    HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in, const McsConfiguration* options,
                                 CoordinateJet* out) override;
    // A point yields z but holds nothing about the angle, so the input settles one of the two
    // coordinates.
    HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                             double* out) override;
    HRESULT ConvertFromPoint2DJets(McsChartRequest* request, const PositionState2D* in,
                                   const McsConfiguration* options, CoordinateJet* out) override;
    // A planar point contains neither z nor an angle, so neither coordinate can be read from it.
    HRESULT ConvertFromPoint2D(McsChartRequest* request, const Vec2* in, const McsConfiguration* options,
                               double* out) override;
    HRESULT ConvertFromRotationJets(McsChartRequest* request, const RotationState* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    // The reverse of the point case: a rotation determines the angle, up to whole turns, and says
    // nothing about z. XYZ and XY have no such overrides because none of their coordinates is an
    // angle.
    HRESULT ConvertFromRotation(McsChartRequest* request, const RotationMatrix* in, const McsConfiguration* options,
                                double* out) override;
    HRESULT ConvertFromRotation2DJets(McsChartRequest* request, const RotationState2D* in,
                                      const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromRotation2D(McsChartRequest* request, const Rotation2D* in, const McsConfiguration* options,
                                  double* out) override;
};

// XYC: x, y and the angle about z of the frame, with the base and tool
// frames of XYZ; z and the tilt from the cache. From a frame the angle gets
// the whole turns of the configuration's entry 0.
class CMcsChartXYC final : public CMcsFramedChart {
public:
    // As in XYZ, the frames are inherited state and are not set up here, so the chart's
    // conversions depend on what left and right hold when they are called.
    explicit CMcsChartXYC(const McsChartClassTraits& traits) : CMcsFramedChart(traits) {}

    // Without base frame, while x, y and c are finite and c' is 0.
    bool OriginSpeedSquaredFromCoordinates(const double* positions, const double* velocities,
                                           double* squared) const override;
    // The rate of c matters to the query above because a tool offset swings around when c turns,
    // so x' and y' alone would no longer give the origin's speed. With c' = 0 that share vanishes:
    // x' = 3 and y' = 4 contribute 3 * 3 + 4 * 4 = 25.
    bool OriginSpeedTakesPositionsAsFinite() const override { return true; }
    // x, y and c into the kernel (z and the tilt zero); the planar forms
    // take no frames, the frame state its base and tool frames.
    const McsComponentLayout* ModeZeroKernelLayout(bool withFrames) const override;
    void SetPresetFromPose(const Frame3x4* pose) override { SetReferencePose_CBA(this, pose); }
    HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                                FrameState* out) override;
    // Unlike in XYZ, the tool's offset is turned by a coordinate. With no base and no tilt, x = 1,
    // y = 2, c = 90 degrees and a tool at (10, 0, 0) put the origin at x = 1, y = 12.
    HRESULT ConvertToPose(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                          Frame3x4* out) override;
    HRESULT ConvertToFrameState2D(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, FrameState2D* out) override;
    HRESULT ConvertToPose2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                            Pose2D* out) override;
    HRESULT ConvertToRotationJets(McsChartRequest* request, const CoordinateJet* jets,
                                  const McsConfiguration* options, RotationState* out) override;
    // Of the three coordinates only c affects the rotation; x and y drop out, while the rotations
    // of the base and tool frames remain in the product.
    HRESULT ConvertToRotation(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                              RotationMatrix* out) override;
    HRESULT ConvertToRotation2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                    const McsConfiguration* options, RotationState2D* out) override;
    HRESULT ConvertToRotation2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                                Rotation2D* out) override;
    HRESULT ConvertToPointJets(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                               PositionState* out) override;
    HRESULT ConvertToPoint(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                           Vec3* out) override;
    HRESULT ConvertToPoint2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                 const McsConfiguration* options, PositionState2D* out) override;
    HRESULT ConvertToPoint2D(McsChartRequest* request, const double* positions, const McsConfiguration* options,
                             Vec2* out) override;
    HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                                  CoordinateJet* out) override;
    // The base and tool must be undone before c is read. With a base turned 20 degrees about z, no
    // tilt and no tool, a frame at 50 degrees means c = 30; one whole turn in entry 0 makes that
    // 390.
    HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in, const McsConfiguration* options,
                            double* out) override;
    HRESULT ConvertFromFrameState2D(McsChartRequest* request, const FrameState2D* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPose2D(McsChartRequest* request, const Pose2D* in, const McsConfiguration* options,
                              double* out) override;
    HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in, const McsConfiguration* options,
                                 CoordinateJet* out) override;
    // With a tool offset, the origin's x and y depend on c as well, and a point does not contain
    // c. The point alone therefore does not settle x and y in that case.
    HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in, const McsConfiguration* options,
                             double* out) override;
    HRESULT ConvertFromPoint2DJets(McsChartRequest* request, const PositionState2D* in,
                                   const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromPoint2D(McsChartRequest* request, const Vec2* in, const McsConfiguration* options,
                               double* out) override;
    HRESULT ConvertFromRotationJets(McsChartRequest* request, const RotationState* in,
                                    const McsConfiguration* options, CoordinateJet* out) override;
    // A rotation gives c, up to whole turns, and leaves x and y open.
    HRESULT ConvertFromRotation(McsChartRequest* request, const RotationMatrix* in, const McsConfiguration* options,
                                double* out) override;
    HRESULT ConvertFromRotation2DJets(McsChartRequest* request, const RotationState2D* in,
                                      const McsConfiguration* options, CoordinateJet* out) override;
    HRESULT ConvertFromRotation2D(McsChartRequest* request, const Rotation2D* in, const McsConfiguration* options,
                                  double* out) override;

private:
    // Null means no base frame, the case which the origin speed query requires. A present frame
    // gives a non-null pointer even if it is the identity, so the two cases stay distinct.
    const Frame3x4* Base() const { return left.present ? &left.frame : nullptr; }
    // The pointer refers to the chart's inherited member and is not a copy, so it is valid only
    // during the chart's lifetime.
    const Frame3x4* Tool() const { return right.present ? &right.frame : nullptr; }
};
