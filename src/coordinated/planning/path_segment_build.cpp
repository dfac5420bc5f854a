/*
 * Builds the geometry of one linear or circular path element and checks where it ends.
 * BuildPathSegment reads the element's lists, gives the segment core its descriptor and lets
 * BuildLinearTarget or BuildCircularTarget add the segments; the position table is then built and
 * the end position compared with the limits. The order is fixed, because the builders take their
 * coordinate count from the core's descriptor and the end can be evaluated only on a finished
 * path. Failures come back as HRESULT codes, and the core may be partly filled by then, so a
 * caller should discard it.
 */
#include "coordinated/planning/path_segment_build.h"

#include <algorithm>
#include <cmath>

#include "coordinated/segments/planar_arcs.h"
#include "math/frames/frame_algebra.h"
#include "motion/segments/segment.h"
#include "motion/states/state_conversion.h"
#include "runtime/module/mc_logger.h"

namespace {

using Values = RtInlineVector<double, 12>;

bool AllFinite(const double* v, uint32_t n) {
    // An empty list counts as finite and v is not read, which lets BuildPathSegment pass the null
    // auxiliary list of a linear element.
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

HRESULT ExpressTargetInDescriptor(const double* values, uint32_t count, const StateDescriptor& from,
                                  const ChartFrameOffset* transform, Values& target, const StateDescriptor& to,
                                  const PositionSet& start, const PathPlannerOptions& options) {
    // The caller sizes target beforehand; its length is the number of coordinates the path
    // expects, and a command with more or fewer is refused.
    if (count != target.Count()) return kHrPathCountMismatch;
    for (uint32_t i = 0; i < count; ++i) target[i] = values[i];
    // Compares chart identity, not content. Unit conversion and the frame offset apply only to
    // targets given in the MCS chart itself; for any other chart the transform is not used.
    const bool inMcs = from.chart && from.chart.Get() == options.mcsChart.Get();
    if (inMcs) {
        // Units are converted before the offset is applied, so the transform works on converted
        // values.
        const HRESULT r = from.chart->ConvertPositionUnits(target.Data(), false);
        if (r < 0) return r;
        if (transform) {
            // Starts as a copy of the target, so a coordinate that the mapping does not write
            // keeps its value.
            Values mapped;
            mapped.Resize(target.Count(), 0.0);
            for (uint64_t i = 0; i < target.Count(); ++i) mapped[i] = target[i];
            HRESULT m = S_OK_;
            transform->MapCoordinates(m, target.Data(), mapped.Data(), uint32_t(target.Count()));
            if (m < 0) return m;
            for (uint64_t i = 0; i < target.Count(); ++i) target[i] = mapped[i];
        }
    }
    if (!IsSameStateDescriptor(from, to)) {
        // A separate buffer keeps the input unchanged while the conversion reads it; the start
        // position is handed over as a reference state.
        Values converted;
        converted.Resize(target.Count(), 0.0);
        HRESULT r = S_OK_;
        ConvertCoordinatesBetweenDescriptors(from, r, target.Data(), to, converted.Data(), &start);
        if (r < 0) return r;
        for (uint64_t i = 0; i < target.Count(); ++i) target[i] = converted[i];
    }
    return S_OK_;
}

HRESULT CollectStartCoordinates(const PathItem& item, const PositionSet& start, Values& out) {
    const PositionSetEntry* entry = FindPositionSetEntry(start, item.pathDescriptor.chart.Get());
    // Without an entry for the path's chart there is no start in the right coordinates, and
    // nothing can be built.
    if (!entry) return kHrPathNotReady;
    // Chart values come first and additional axes after them, so 6 chart values and 2 additional
    // axes give 8 coordinates, with the axes at index 6 and 7. The builders compare this length
    // with the target's.
    out.Resize(0);
    for (uint64_t i = 0; i < entry->valueCount; ++i) out.PushBack(entry->values[i]);
    for (uint64_t i = 0; i < start.additionalCount; ++i) out.PushBack(start.additionalValues[i]);
    return S_OK_;
}

// Points map by the whole frame, a vector by its rotation.
HRESULT TransformAuxiliaryValues(const double* values, uint32_t count, uint16_t mode,
                                 const ChartFrameOffset* transform, Values& aux) {
    if (count != 2 && count != 3) return kHrNoArc;
    // Two values are taken as a point in the plane z = 0, so that the frame can act on them as on
    // three.
    double v[3] = {values[0], values[1], count == 3 ? values[2] : 0.0};
    if (transform) {
        const Frame3x4& f = transform->OffsetFrame();
        const bool point = mode == kCircleThroughPoint || mode == kCircleAboutCentre;
        // The mode is checked here only when a transform has to be applied; BuildArc refuses
        // unknown modes in every case.
        if (!point && mode != kCircleRadiusVector) return kHrModeUnsupported;
        const Vec3 in{v[0], v[1], v[2]};
        Vec3 out = Rotate(f.R, in);
        if (point) out = out + f.t;
        v[0] = out.x;
        v[1] = out.y;
        v[2] = out.z;
    }
    // Planar input stays planar unless the frame moves it off z = 0. With no rotation and an
    // offset of (10, 0, 5), the point (1, 2) becomes (11, 2, 5) and is returned with three values,
    // which makes BuildArc choose the spatial arc; with an offset of (10, 0, 0) it stays at two.
    const bool three = count == 3 || !(v[2] == 0.0);
    aux.Resize(0);
    for (int i = 0; i < (three ? 3 : 2); ++i) aux.PushBack(v[i]);
    return S_OK_;
}

// The coordinates beyond the arc's k as one linear segment.
HRESULT AddRemainder(HRESULT& result, PathSegmentCore& core, const Values& start, const Values& target,
                     uint32_t k) {
    const uint32_t n = uint32_t(target.Count());
    // After an arc in three of six coordinates, k is 3 and the segment covers index 3 to 5. When
    // the arc used them all, the incoming result is returned as it is.
    if (n <= k) return result;
    return CreateLinearSegment(result, core, start.Data() + k, target.Data() + k, n - k);
}

HRESULT PlanarArc2Segment(HRESULT& result, PathSegmentCore& core, const PlanarArc& arc) {
    const double c[2] = {arc.centre.x, arc.centre.y};
    return CreateArcSegment(result, core, c, arc.radius, arc.startAngle, arc.endAngle);
}

HRESULT BuildArc(HRESULT& result, PathSegmentCore& core, uint16_t mode, uint16_t kind, const Values& start,
                 const Values& aux, const Values& target) {
    // From here on, start and target are indexed alike; BuildCircularTarget has already made sure
    // that both have the same length.
    if (start.Count() < 2) return result = kHrNoArc;
    // Two auxiliary values select a planar arc even if the path has three or more coordinates.
    // From (0, 0, 0) to (1, 1, 5) the arc then runs in x and y, and AddRemainder takes z from 0 to
    // 5 in a straight line.
    const bool spatial = aux.Count() == 3 && start.Count() >= 3;
    const Vec2 s{start[0], start[1]}, e{target[0], target[1]};
    const bool shortWay = kind == kArcCounterClockwise || kind == kArcShort;
    uint32_t k = 2;
    if (mode == kCircleThroughPoint || mode == kCircleAboutCentre) {
        if (spatial) {
            const double p0[3] = {start[0], start[1], start[2]}, p1[3] = {aux[0], aux[1], aux[2]},
                         p2[3] = {target[0], target[1], target[2]};
            if (mode == kCircleThroughPoint)
                CreateArcThroughPoints(result, core, p0, p1, p2);
            else
                CreateArcFromCentre(result, core, p0, p1, p2, shortWay);
            // Tells AddRemainder that the arc has used up three coordinates instead of two.
            k = 3;
        } else {
            const Vec2 a{aux[0], aux[1]};
            PlanarArc arc;
            // The planar helpers return their own code, which is copied into result only on
            // failure, so no segment is made from an arc that was not computed.
            HRESULT g = S_OK_;
            if (mode == kCircleThroughPoint) {
                g = ArcThroughThreePoints(s, a, e, arc);
            } else {
                ArcAngles angles;
                g = ComputeArcAngles(s, a, e, kind, angles);
                // In this mode the auxiliary point is the centre itself; only radius and angles
                // have to be computed.
                arc = {a, angles.radius, angles.startAngle, angles.endAngle};
            }
            if (g < 0) return result = g;
            PlanarArc2Segment(result, core, arc);
        }
    } else if (mode == kCircleRadiusVector) {
        if (aux.Count() != 3) return result = kHrNoArc;
        if (start.Count() < 3) {
            // With only two coordinates the arc lies in the xy plane, so its normal must point
            // along z; any x or y part is refused.
            if (!(aux[0] == 0.0 && aux[1] == 0.0)) return result = kHrNoArc;
            const bool negative = aux[2] < 0;
            // The vector's length is the radius and its sign turns the direction round. (0, 0, -5)
            // means radius 5, run clockwise for any kind but kArcClockwise, and counter-clockwise
            // for kArcClockwise.
            const bool clockwise = kind == kArcClockwise ? !negative : negative;
            PlanarArc arc;
            const HRESULT g = ArcFromChordAndRadius(s, std::fabs(aux[2]), e, clockwise, shortWay, arc);
            if (g < 0) return result = g;
            PlanarArc2Segment(result, core, arc);
        } else {
            const double sign = kind == kArcClockwise ? -1.0 : 1.0;
            // In space the direction is carried by the normal, so a clockwise arc is requested by
            // flipping the vector.
            double n[3] = {sign * aux[0], sign * aux[1], sign * aux[2]};
            const double p0[3] = {start[0], start[1], start[2]}, p2[3] = {target[0], target[1], target[2]};
            CreateArcFromRadiusVector(result, core, p0, n, p2, shortWay);
            k = 3;
        }
    } else {
        return result = kHrNoArc;
    }
    // The segment calls above report through result alone. Without this test the linear remainder
    // would be added to a core whose arc failed.
    if (result < 0) return result;
    return AddRemainder(result, core, start, target, k);
}

HRESULT BuildLinearTarget(const PathItem& item, const PositionSet& startState, const PathPlannerOptions& options,
                          PathSegmentCore& core, const double* values, uint32_t count) {
    const uint32_t n = PositionSizeOfDescriptor(core.Descriptor());
    Values target, start;
    target.Resize(n, 0.0);
    HRESULT r = ExpressTargetInDescriptor(values, count, item.targetDescriptor, item.transform.Get(), target,
                                          item.pathDescriptor, startState, options);
    if (r < 0) return r;
    if ((r = CollectStartCoordinates(item, startState, start)) < 0) return r;
    // The linear segment reads n values from both arrays, so a start of another length must stop
    // here.
    if (start.Count() != n) return kHrPathCountMismatch;
    const CMcsChart& chart = *item.pathDescriptor.chart;
    if ((item.option & 0xFF) != 0 && chart.GetChartType() != 0x0702) {
        const HRESULT a = AcceptTarget(chart, start.Data(), target.Data(), n);
        if (a < 0) return a;
        if (a >= 2) return Hr(uint32_t(a) | 0x98110000u);
    }
    HRESULT result = S_OK_;
    return CreateLinearSegment(result, core, start.Data(), target.Data(), n);
}

HRESULT BuildCircularTarget(const PathItem& item, const PositionSet& startState, const PathPlannerOptions& options,
                            PathSegmentCore& core, const double* values, uint32_t count, const double* auxValues,
                            uint32_t auxCount) {
    const uint32_t n = PositionSizeOfDescriptor(core.Descriptor());
    // An arc needs at least two coordinates, and BuildArc reads target[1] without a test of its
    // own.
    if (n < 2) return kHrNoArc;
    uint16_t mode = 0, kind = 0;
    item.element.ReadU16(path_element::kCircleMode, mode);
    item.element.ReadU16(path_element::kArcKind, kind);
    Values target, aux, start;
    target.Resize(n, 0.0);
    HRESULT r = ExpressTargetInDescriptor(values, count, item.targetDescriptor, item.transform.Get(), target,
                                          item.targetDescriptor, startState, options);
    if (r < 0) return r;
    // The auxiliary values pass through the same frame offset as the target, so that centre,
    // through point or radius vector fit the moved arc.
    if ((r = TransformAuxiliaryValues(auxValues, auxCount, mode, item.transform.Get(), aux)) < 0) return r;
    if ((r = CollectStartCoordinates(item, startState, start)) < 0) return r;
    if (start.Count() != n) return kHrPathCountMismatch;
    HRESULT result = S_OK_;
    return BuildArc(result, core, mode, kind, start, aux, target);
}

}  // namespace

HRESULT AcceptTarget(const CMcsChart&, const double*, const double*, uint32_t) { return S_OK_; }

HRESULT BuildPathSegment(const PathItem& item, const PositionSet& start, const PathPlannerOptions& options,
                         PathSegmentCore& core, RtSharedPtr<PositionTable> table, McLogger* logger) {
    const RtSharedPtr<CMcsChart> chart = item.pathDescriptor.chart;
    const PositionSetEntry* entry = FindPositionSetEntry(start, chart.Get());
    // The entry is needed twice: the builders take the start coordinates from it, and its context
    // supplies the descriptor options below.
    if (!chart || !entry) return kHrPathNotReady;

    // The element's lists first: nothing is built from a value that is not a
    // number (a NaN target passes every limit comparison).
    const uint32_t type = item.element.Type();
    const double* values = nullptr;
    const double* auxValues = nullptr;
    uint32_t count = 0, auxCount = 0;
    if (type == kElementLinear) {
        if (!item.element.ReadList(path_element::kLinearTargetCount, path_element::kLinearTargetOffset, values,
                                   count))
            return kHrPathBadArgument;
    } else if (type == kElementCircular) {
        if (!item.element.ReadList(path_element::kCircleTargetCount, path_element::kCircleTargetOffset, values,
                                   count) ||
            !item.element.ReadList(path_element::kCircleAuxCount, path_element::kCircleAuxOffset, auxValues,
                                   auxCount))
            return kHrPathBadArgument;
    } else {
        return kHrPathKindUnsupported;
    }
    if (!AllFinite(values, count) || !AllFinite(auxValues, auxCount)) return kHrPathBadArgument;

    StateDescriptor descriptor;
    descriptor.chart = chart;
    descriptor.additionalAxisCount = item.pathDescriptor.additionalAxisCount;
    // The options come from the start position's context, not from the item, so the path is
    // described under the same options as the point it leaves from.
    for (int i = 0; i < 16; ++i) descriptor.options[i] = entry->context.options[i];
    HRESULT result = S_OK_;
    // Has to come before the builders, which ask core.Descriptor() for the number of coordinates.
    core.SetDescriptor(result, std::move(descriptor));
    if (result < 0) return result;

    result = type == kElementLinear
                 ? BuildLinearTarget(item, start, options, core, values, count)
                 : BuildCircularTarget(item, start, options, core, values, count, auxValues, auxCount);
    if (result < 0) return result;
    // A builder can succeed and still leave dimensions that do not match or a table missing, and
    // the position table must not be built on that.
    if (!core.Descriptor().chart || !core.HasMatchingDimensions() || !core.LinearTable() || !core.PathTable())
        return kHrPathNotReady;
    result = S_OK_;
    core.BuildPositionTable(result, start, std::move(table));
    if (result < 0) return result;

    PositionSet end;
    result = S_OK_;
    // The limits are tested on the end of the finished path, not on the commanded numbers, so
    // frame offset and conversions are already included. Positions between start and end are not
    // compared.
    EvaluatePositionSetAtPathLength(core, result, core.GetPathLength(), end);
    if (result < 0) return result;
    if (item.positionLimits && !CheckTargetWithinLimits(end, *item.positionLimits, options, logger))
        return kHrTargetOutsideLimits;
    return S_OK_;
}

namespace {
bool WithinPairs(const double* values, uint64_t n, const PathPositionLimits& limits, uint64_t first,
                 const char* group, McLogger* logger) {
    // The caller guarantees that first + n stays within limits.pairs. Bounds are inclusive: with
    // limits [0, 100] the value 100 passes and 100.1 fails. The first violation ends the check, so
    // at most one message is logged per call.
    for (uint64_t i = 0; i < n; ++i) {
        const GroupPositionLimit& l = limits.pairs[first + i];
        const double v = values[i];
        if (l.minimum > v || v > l.maximum) {
            if (logger)
                logger->Log(kLogTypeError,
                            "Target position (%lf) for %s coordinate %u is outside of limits [%lf, %lf] (Error ID: "
                            "0x%08x)",
                            v, group, uint32_t(i + 1), l.minimum, l.maximum, uint32_t(kHrTargetOutsideLimits));
            return false;
        }
    }
    return true;
}
}  // namespace

bool CheckTargetWithinLimits(const PositionSet& end, const PathPositionLimits& limits,
                             const PathPlannerOptions& options, McLogger* logger) {
    const uint64_t pairs = limits.pairs.Count();
    // The pairs lie in one list: MCS, then auxiliary, then ACS. Counts of 3, 2 and 6 put them at 0
    // to 2, 3 to 4 and 5 to 10, and need 11 pairs. A shorter list counts as outside the limits,
    // without a message. The sum is widened to 64 bits so that it cannot wrap.
    if (pairs < uint64_t(options.auxCount) + options.mcsCount + options.acsCount) return false;
    // Each group reads no more pairs than its count gives it.
    if (const PositionSetEntry* mcs = FindPositionSetEntry(end, options.mcsChart.Get())) {
        const uint64_t n = std::min<uint64_t>(mcs->valueCount, options.mcsCount);
        if (!WithinPairs(mcs->values, n, limits, 0, "MCS", logger)) return false;
    }
    if (options.acsChart) {
        if (const PositionSetEntry* acs = FindPositionSetEntry(end, options.acsChart.Get())) {
            const uint64_t n = std::min<uint64_t>(acs->valueCount, options.acsCount);
            if (!WithinPairs(acs->values, n, limits, uint64_t(options.auxCount) + options.mcsCount, "ACS", logger))
                return false;
        }
    }
    // Auxiliary values come straight from the position set, independent of a chart, and their
    // pairs begin right behind the MCS ones.
    const uint64_t n = std::min<uint64_t>(end.additionalCount, options.auxCount);
    return WithinPairs(end.additionalValues, n, limits, options.mcsCount, "auxiliary", logger);
}
