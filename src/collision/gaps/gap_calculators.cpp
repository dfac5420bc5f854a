/*
 * Measures the gap between two stop predictions by one of five rules and turns a mode number into
 * the calculator for it. The rail rules use positions alone. The planar rules first lock the weak
 * path and shape references, then pose centres or stack copies of the shapes along the paths and
 * reduce the measured distances to one smallest value. Each ComputeGap declares its release guard
 * before it locks anything, so the locked pointers go first and the weak references after them, on
 * early returns too.
 */
#include "collision/gaps/gap_calculators.h"

#include <cmath>

#include "geometry/2d/primitives_2d.h"

namespace {

// The smaller of two; NaN when either is (a measurement that failed on one
// side must not be hidden by the other).
inline double MinOrNaN(double a, double b) {
    // The explicit test is needed because a comparison with NaN is false: without it MinOrNaN(3,
    // NaN) would answer 3.
    if (std::isnan(a) || std::isnan(b)) return std::nan("");
    return b < a ? b : a;
}

inline double CentreDistance(const Pose2D& a, const Pose2D& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Both references go when the calculation ends, whichever way it ends.
class GeometryRelease {
public:
    GeometryRelease(CaGeometryRef& a, CaGeometryRef& b) : a_(a), b_(b) {}
    GeometryRelease(const GeometryRelease&) = delete;
    GeometryRelease& operator=(const GeometryRelease&) = delete;
    ~GeometryRelease() {
        a_.path.Reset();
        a_.shape.Reset();
        b_.path.Reset();
        b_.shape.Reset();
    }

private:
    // These refer to the parameters of the ComputeGap that declares the guard, so the guard must
    // not outlive that call.
    CaGeometryRef& a_;
    CaGeometryRef& b_;
};

// Strong references that keep path and shape alive while a calculator works on them. The shape
// stays empty when it was not asked for.
struct LockedGeometry {
    RtSharedPtr<ICaTrackPath> path;
    RtSharedPtr<CGeometry2D> shape;
};

// False when disengaged or when a needed reference has expired.
bool LockGeometry(const CaGeometryRef& g, bool withShape, LockedGeometry& out) {
    // On a false answer the output may already hold the path, so callers must go by the result and
    // not by the fields.
    if (!g.engaged) return false;
    out.path = g.path.Lock();
    if (!out.path) return false;
    if (!withShape) return true;
    out.shape = g.shape.Lock();
    return static_cast<bool>(out.shape);
}

// The four placements of two reach ranges on their paths: [0] at the
// minimum, [1] at the maximum.
struct EndPoses {
    Pose2D a[2];
    Pose2D b[2];
};

EndPoses PlaceRanges(const CaPositionRange& ra, int32_t spaceA, const ICaTrackPath& pathA, const CaPositionRange& rb,
                     int32_t spaceB, const ICaTrackPath& pathB) {
    // Each range end is posed on its own member's path, in the space the caller names for that
    // member.
    return {{pathA.PoseAt({ra.min, spaceA}), pathA.PoseAt({ra.max, spaceA})},
            {pathB.PoseAt({rb.min, spaceB}), pathB.PoseAt({rb.max, spaceB})}};
}

// Compares all four pairings of end poses. With A at x 0 and 2 and B at x 5 and 9 on a straight
// line the distances are 5, 9, 3 and 7, so the answer is 3. It is unsigned, and one NaN pose makes
// the whole answer NaN.
double SmallestCentreDistance(const EndPoses& e) {
    double m = CentreDistance(e.a[0], e.b[0]);
    m = MinOrNaN(m, CentreDistance(e.a[0], e.b[1]));
    m = MinOrNaN(m, CentreDistance(e.a[1], e.b[0]));
    return MinOrNaN(m, CentreDistance(e.a[1], e.b[1]));
}

// An independent stack copy of a rectangle or circle: posing it never moves
// the member's own shape, which its owner and other members read.
class ShapeCopy {
public:
    // False for any other shape type.
    bool CopyFrom(const CGeometry2D& shape) {
        // Only the dimensions are copied, not the pose, so a copy must be posed before it is
        // measured. UpdateExtents has to follow the direct writes to the dimensions.
        if (const auto* r = dynamic_cast<const CRectangle2D*>(&shape)) {
            rectangle_.width = r->width;
            rectangle_.height = r->height;
            rectangle_.UpdateExtents();
            active_ = &rectangle_;
            return true;
        }
        if (const auto* c = dynamic_cast<const CCircle2D*>(&shape)) {
            circle_.radius = c->radius;
            circle_.UpdateExtents();
            active_ = &circle_;
            return true;
        }
        return false;
    }
    bool IsRectangle() const { return active_ == &rectangle_; }
    CRectangle2D& Rectangle() { return rectangle_; }
    double CircleRadius() const { return circle_.radius; }
    // Needs a successful CopyFrom first, since the active pointer is null until then. The returned
    // reference is the one stored copy, so the next call moves it.
    CGeometry2D& Posed(const Pose2D& pose) {
        active_->SetLocalPose(pose);
        return *active_;
    }

private:
    CRectangle2D rectangle_{0.0, 0.0};
    CCircle2D circle_{0.0};
    // Points into this same object, so a filled ShapeCopy must be used in place and not copied.
    CGeometry2D* active_ = nullptr;
};

// The smallest distance of the rectangle posed at each of `rect` to a point
// at each of `points`.
double RectangleToPoints(CRectangle2D& rectangle, const Pose2D (&rect)[2], const Pose2D (&points)[2]) {
    CPoint2D point;
    double m = DBL_MAX;
    bool first = true;
    for (const Pose2D& r : rect) {
        rectangle.SetLocalPose(r);
        for (const Pose2D& p : points) {
            // Sine 0 and cosine 1: a point has no orientation, only the x and y of the pose
            // matter. The callers use the circle's centre as the point and subtract its radius
            // afterwards.
            point.SetLocalPose({0.0, 1.0, p.x, p.y});
            const double d = rectangle.DistanceTo(point, RelativePose2D(rectangle, &point));
            m = first ? d : MinOrNaN(m, d);
            first = false;
        }
    }
    return m;
}

}  // namespace

const char* GapModeName(int32_t mode) {
    switch (mode) {
        case 0: return "Invalid";
        case 1: return "Standard1D";
        case 2: return "Fast1D";
        case 3: return "Standard_2D_Geometries";
        case 4: return "Fast_2D_Geometries";
        case 5: return "Standard_2D_Centers";
        default: return "<Unknown Gap Mode>";
    }
}

CaGapCalculator GapCalculatorForMode(int32_t mode) {
    // The enum has a fixed underlying type, so the cast is defined for any number; a value such as
    // 9 simply reaches the default branch.
    switch (static_cast<CaGapMode>(mode)) {
        case CaGapMode::Fast1D: return CaGapCalculator(gap_calculators::Fast1D{});
        case CaGapMode::Standard2DGeometries: return CaGapCalculator(gap_calculators::Standard_2D_Geometries{});
        case CaGapMode::Fast2DGeometries: return CaGapCalculator(gap_calculators::Fast_2D_Geometries{});
        case CaGapMode::Standard2DCenters: return CaGapCalculator(gap_calculators::Standard_2D_Centers{});
        default: return CaGapCalculator(gap_calculators::Standard1D{});
    }
}

namespace gap_calculators {

CaGapResult Standard1D::ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                                   CaGeometryRef geometryB) const {
    const GeometryRelease release(geometryA, geometryB);
    const CaPositionRange ra = a.GetPositionRange(), rb = b.GetPositionRange();
    // With A at 10..12 and B at 3..5 the differences are 5, 7, 7 and 9, so the gap is 5. For
    // ordered ranges the first difference is already the smallest; the others carry a NaN from any
    // end into the result. A must be the member ahead, because swapping the two gives 3 - 12 = -9.
    double gap = MinOrNaN(ra.min - rb.max, ra.min - rb.min);
    gap = MinOrNaN(gap, ra.max - rb.max);
    gap = MinOrNaN(gap, ra.max - rb.min);
    return {gap, a.GetSpaceId()};
}

CaGapResult Fast1D::ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                               CaGeometryRef geometryB) const {
    const GeometryRelease release(geometryA, geometryB);
    // The geometry is not used here, yet the guard still has to drop the references that were
    // handed over.
    return a.MinimumGapTo(b);
}

CaGapResult Standard_2D_Centers::ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                                            CaGeometryRef geometryB) const {
    const GeometryRelease release(geometryA, geometryB);
    LockedGeometry ga, gb;
    // Only the paths are needed, so an expired shape does not make this mode fail.
    if (!LockGeometry(geometryA, false, ga) || !LockGeometry(geometryB, false, gb)) return kCaGapUnmeasurable;
    const int32_t spaceA = a.GetSpaceId();
    const EndPoses e = PlaceRanges(a.GetPositionRange(), spaceA, *ga.path, b.GetPositionRange(), b.GetSpaceId(),
                                   *gb.path);
    return {SmallestCentreDistance(e), spaceA};
}

CaGapResult Standard_2D_Geometries::ComputeGap(const ICaPrediction& a, const ICaPrediction& b,
                                               CaGeometryRef geometryA, CaGeometryRef geometryB) const {
    const GeometryRelease release(geometryA, geometryB);
    LockedGeometry ga, gb;
    if (!LockGeometry(geometryA, true, ga) || !LockGeometry(geometryB, true, gb)) return kCaGapUnmeasurable;
    const int32_t spaceA = a.GetSpaceId(), spaceB = b.GetSpaceId();
    const CaPositionRange ra = a.GetPositionRange(), rb = b.GetPositionRange();
    // The common part of the two ranges.
    const TaggedValue hi = ra.maxSpaceId == rb.maxSpaceId && ra.max > rb.max ? TaggedValue{rb.max, rb.maxSpaceId}
                                                                             : TaggedValue{ra.max, ra.maxSpaceId};
    // Ends are compared only within one space; otherwise A's own end is kept. A at -5..-1 and B at
    // -3..2 give hi -1 and lo -3.
    const TaggedValue lo = ra.minSpaceId == rb.minSpaceId && rb.min > ra.min ? TaggedValue{rb.min, rb.minSpaceId}
                                                                             : TaggedValue{ra.min, ra.minSpaceId};
    const double radiusA = ga.shape->GetBoundingRadius(), radiusB = gb.shape->GetBoundingRadius();
    // Overlapping behind the path start, where the paths place nothing.
    if (!(hi.spaceId == lo.spaceId && lo.value > hi.value) && hi.value < 0.0) {
        // Ends in different spaces cannot be subtracted, so the depth is answered as NaN.
        if (hi.spaceId != lo.spaceId) return {kNoValueMarker, spaceA};
        // The overlap length counts as negative distance and both bounding radii deepen it: hi -1,
        // lo -3 and radii of 0.5 give -2 - 0.5 - 0.5 = -3.
        return {-(hi.value - lo.value) - radiusA - radiusB, spaceA};
    }
    // A reaching behind its path start: both placed on B's path.
    if (ra.min < 0.0) {
        const double d = CentreDistance(gb.path->PoseAt({ra.min, spaceA}), gb.path->PoseAt({rb.max, spaceB}));
        return {d - radiusA - radiusB, spaceA};
    }
    const EndPoses e = PlaceRanges(ra, spaceA, *ga.path, rb, spaceB, *gb.path);
    ShapeCopy copyA, copyB;
    // Shapes other than rectangles and circles cannot be copied and end as unmeasurable.
    if (!copyA.CopyFrom(*ga.shape) || !copyB.CopyFrom(*gb.shape)) return kCaGapUnmeasurable;
    if (copyA.IsRectangle() && copyB.IsRectangle()) {
        CRectangle2D& rectA = copyA.Rectangle();
        CRectangle2D& rectB = copyB.Rectangle();
        double m = DBL_MAX;
        bool first = true;
        for (const Pose2D& pa : {e.a[1], e.a[0]}) {
            rectA.SetLocalPose(pa);
            for (const Pose2D& pb : {e.b[1], e.b[0]}) {
                rectB.SetLocalPose(pb);
                const double d = rectA.DistanceTo(rectB, RelativePose2D(rectA, &rectB));
                m = first ? d : MinOrNaN(m, d);
                first = false;
            }
        }
        // Touching placements say nothing about how deep they overlap.
        if (std::fabs(m) <= kGapTouchTolerance) return {SmallestCentreDistance(e) - radiusA - radiusB, spaceA};
        // A NaN minimum fails the touch test above and is returned as NaN.
        return {m, spaceA};
    }
    // A rectangle edge 5 away from the circle's centre with radius 2 leaves a gap of 3. The next
    // line swaps the pose arrays so that the rectangle's poses still come first.
    if (copyA.IsRectangle()) return {RectangleToPoints(copyA.Rectangle(), e.a, e.b) - copyB.CircleRadius(), spaceA};
    if (copyB.IsRectangle()) return {RectangleToPoints(copyB.Rectangle(), e.b, e.a) - copyA.CircleRadius(), spaceA};
    return {SmallestCentreDistance(e) - copyA.CircleRadius() - copyB.CircleRadius(), spaceA};
}

CaGapResult Fast_2D_Geometries::ComputeGap(const ICaPrediction& a, const ICaPrediction& b, CaGeometryRef geometryA,
                                           CaGeometryRef geometryB) const {
    const GeometryRelease release(geometryA, geometryB);
    LockedGeometry ga, gb;
    if (!LockGeometry(geometryA, true, ga) || !LockGeometry(geometryB, true, gb)) return kCaGapUnmeasurable;
    ShapeCopy copyA, copyB;
    if (!copyA.CopyFrom(*ga.shape) || !copyB.CopyFrom(*gb.shape)) return kCaGapUnmeasurable;
    const double radiusA = ga.shape->GetBoundingRadius(), radiusB = gb.shape->GetBoundingRadius();
    const int32_t spaceA = a.GetSpaceId(), spaceB = b.GetSpaceId();

    const CaTimeStamp t0 = a.GetReferenceTime();
    const CaTimeStamp endA = a.GetEndTime(), endB = b.GetEndTime();
    // Sampling runs from A's reference time to the later of the two ends. With A's start at 0 and
    // ends at 2 and 3 the span is 3, which gives ten steps of 0.3 and eleven samples.
    const CaTimeStamp tEnd = StampDifference(endB, endA) > 0.0 ? endB : endA;
    const double span = StampDifference(tEnd, t0);
    // The steps are counted, not summed against tEnd: a sum that lands an ulp
    // past tEnd must not lose the last sample.
    uint32_t steps = 0;
    double step = kFastGapMinimumStep;
    if (span / kFastGapSteps >= kFastGapMinimumStep) {
        steps = kFastGapSteps;
        step = span / kFastGapSteps;
    } else if (span > 0.0) {
        // A very short span keeps the minimum step and takes fewer of them: 3.5e-12 gives 3 steps,
        // so 4 samples. A zero, negative or NaN span leaves steps at 0 and only the start is
        // sampled.
        steps = static_cast<uint32_t>(std::floor(span / kFastGapMinimumStep));
    }

    double m = DBL_MAX;
    bool measured = false;
    CaTimeStamp t = t0;
    for (uint32_t k = 0; k <= steps; ++k) {
        // Sets the eleventh sample exactly on the end, free of the rounding gathered by the
        // repeated additions.
        if (k == kFastGapSteps) t = tEnd;
        const CaEvaluation sa = a.EvaluateAt(t), sb = b.EvaluateAt(t);
        // Where a prediction does not answer the instant, the member is taken to stand at its end
        // position.
        const double pa = sa.valid ? sa.state.state.position : a.GetEndPosition().value;
        const double pb = sb.valid ? sb.state.state.position : b.GetEndPosition().value;
        // A position behind A's path start is placed on B's path, still tagged with A's space.
        const Pose2D poseA = (pa < 0.0 ? *gb.path : *ga.path).PoseAt({pa, spaceA});
        const Pose2D poseB = gb.path->PoseAt({pb, spaceB});
        const CGeometry2D& shapeA = copyA.Posed(poseA);
        const CGeometry2D& shapeB = copyB.Posed(poseB);
        double d = shapeA.Distance(shapeB);
        // A touching or overlapping pair can read as zero, so the depth is estimated from the
        // centres: 1.5 apart with bounding radii of 1 each gives -0.5.
        if (std::fabs(d) <= kGapTouchTolerance) d = CentreDistance(poseA, poseB) - radiusA - radiusB;
        if (!std::isnan(d)) measured = true;
        // A NaN distance fails this comparison and is skipped, unlike in the end point modes,
        // where one NaN decides the result. The measured flag covers the case in which every
        // sample is NaN.
        if (d < m) m = d;
        t.offset += step;
    }
    // Not one sample measured: unknown, never free.
    if (!measured) return {kNoValueMarker, spaceA};
    return {m, spaceA};
}

}  // namespace gap_calculators
