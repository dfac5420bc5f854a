/*
 * Converts motion states and plain coordinates from one chart to another, in two ways. The
 * ConvertMotionStateTo functions share Convert, which writes four known layouts straight from the
 * source's frame, so that frame must already match the source's coordinates. The two functions
 * working on raw arrays go through the charts' frame adapters instead, with a configuration that a
 * seed set may supply. New states are built in a local and moved into the target last.
 */
#include "motion/states/state_conversion.h"

#include <cmath>

#include "charts/generic/generic_chart.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace state_conversion_detail {

enum class Target { kXY, kXYZ, kXYC, kGenericPose };

// The chart part of one target from the source's frame.
void FillChartPart(Target target, const CMotionState& source, CMotionState& out, bool positionOnly) {
    // Writes through raw pointers without checking sizes; Convert makes sure of the room first.
    // Only the frame is read here, except for kXYC, which goes through GetFrameState2D.
    const FrameState& f = source.frame;
    double* p = out.position.Data();
    double* v = out.velocity.Data();
    double* a = out.acceleration.Data();
    Vec3 ov, oa;
    OriginVelAccOfFrameState(f, ov, oa);
    switch (target) {
        case Target::kXY:
            p[0] = f.pose.t.x, p[1] = f.pose.t.y;
            if (!positionOnly) v[0] = ov.x, v[1] = ov.y, a[0] = oa.x, a[1] = oa.y;
            break;
        case Target::kXYZ:
            p[0] = f.pose.t.x, p[1] = f.pose.t.y, p[2] = f.pose.t.z;
            if (!positionOnly) v[0] = ov.x, v[1] = ov.y, v[2] = ov.z, a[0] = oa.x, a[1] = oa.y, a[2] = oa.z;
            break;
        case Target::kXYC: {
            // For a source without a chart this answers zeros, so x and y become 0 even if the
            // frame holds a pose; the other targets read the frame directly.
            const FrameState2D s = GetFrameState2D(source, 2);
            // atan2 keeps the angle within -pi to pi, so whole turns are lost: a heading of 2.5 pi
            // comes out as 0.5 pi.
            p[0] = s.x, p[1] = s.y, p[2] = std::atan2(s.s, s.c);
            if (positionOnly) break;
            // Moves the twist's linear part to the frame's own origin (v + w x p). With x = 2, y =
            // 0, wz = 3 and vx = vy = 0 this gives ux = 0, uy = 6.
            const double ux = s.vx - s.y * s.wz, uy = s.vy + s.x * s.wz;
            v[0] = ux, v[1] = uy, v[2] = s.wz;
            // The time derivative of ux, where y changes at the rate uy; the next line does the
            // same for uy. In the example above, with no acceleration terms, a[0] = -6 * 3 = -18,
            // the centripetal part.
            a[0] = s.ax - s.y * s.alphaz - uy * s.wz;
            a[1] = s.ay + s.x * s.alphaz + ux * s.wz;
            a[2] = s.alphaz;
            break;
        }
        case Target::kGenericPose:
            p[0] = f.pose.t.x, p[1] = f.pose.t.y, p[2] = f.pose.t.z;
            // The pose takes twelve positions (origin and nine matrix entries) but only six values
            // per derivative, since the rotation's rate is the angular velocity. Position and
            // velocity indices therefore don't correspond beyond the first three.
            for (int k = 0; k < 9; ++k) p[3 + k] = f.pose.R.m[k];
            if (positionOnly) break;
            v[0] = ov.x, v[1] = ov.y, v[2] = ov.z, v[3] = f.vel.w.x, v[4] = f.vel.w.y, v[5] = f.vel.w.z;
            a[0] = oa.x, a[1] = oa.y, a[2] = oa.z, a[3] = f.acc.w.x, a[4] = f.acc.w.y, a[5] = f.acc.w.z;
            break;
    }
}

// The last n values of source behind target's chart part (nothing when the
// source holds fewer).
void CopyTail(AxisValueVector& target, const AxisValueVector& source, uint64_t n) {
    if (source.Count() < n || target.Count() < n) return;
    // Counted from the end because the chart parts differ in length. From XYZ with two additional
    // axes to XY, source[4] goes to target[3] and source[3] to target[2].
    for (uint64_t k = 1; k <= n; ++k) target.Data()[target.Count() - k] = source.Data()[source.Count() - k];
}

void Convert(Target kind, CMotionState& target, const CMotionState& source, uint8_t positionOnly) {
    const uint32_t n = source.descriptor.additionalAxisCount;
    StateDescriptor descriptor;
    switch (kind) {
        case Target::kXY:
            descriptor = MakeStateDescriptor(kMcsChartXY, n);
            break;
        case Target::kXYZ:
            descriptor = MakeStateDescriptor(kMcsChartXYZ, n);
            break;
        case Target::kXYC:
            descriptor = MakeStateDescriptor(770, n);
            break;
        case Target::kGenericPose:
            descriptor = MakeGenericPoseDescriptor(n);
            break;
    }
    // A source already in the target layout is copied whole, derivatives and frame included,
    // whatever positionOnly says. This also keeps an angle's full turns, which the way through the
    // frame would lose.
    if (IsSameStateDescriptor(descriptor, source.descriptor)) {
        CMotionState copy(source);
        MoveAssignMotionState(target, copy);
        return;
    }
    // Starts with zeros, so derivatives skipped by positionOnly read as 0.0. Jerk is not carried
    // over on this path.
    CMotionState result;
    SetStateDescriptor(result, descriptor);
    // A target without chart class has no room for the chart part.
    if (result.position.Count() >= n + (kind == Target::kGenericPose ? 12u : kind == Target::kXY ? 2u : 3u)) {
        FillChartPart(kind, source, result, positionOnly != 0);
        CopyTail(result.position, source.position, n);
        if (!positionOnly) {
            CopyTail(result.velocity, source.velocity, n);
            CopyTail(result.acceleration, source.acceleration, n);
        }
    }
    // Target may be the source itself, so it is written only after the last read.
    MoveAssignMotionState(target, result);
}

// The configuration a conversion into chart reads: the options, overwritten
// by the chart's answer for the seed's values when the seed holds the chart.
HRESULT SeededConfiguration(CMcsChart* chart, const PositionSet* seed, McsConfiguration& config) {
    // Without a usable seed the configuration stays as the caller set it, and that counts as
    // success.
    if (!seed) return S_OK_;
    const PositionSetEntry* entry = FindPositionSetEntry(*seed, chart);
    // The entry's room is six values.
    if (!entry || chart->GetDofCount() > 6) return S_OK_;
    const HRESULT r = chart->GetConfigurationFromPositions(entry->values, &config);
    // An answer of 1 is folded into S_OK_ because the callers compare with S_OK_ exactly and would
    // otherwise stop on a success.
    return r > 1 || r < 0 ? ChartAnswerAsResult(r) : S_OK_;
}

}  // namespace state_conversion_detail
}  // namespace

StateDescriptor MakeGenericPoseDescriptor(uint32_t additionalAxisCount) {
    RtSharedPtr<CMcsGenericChart> chart = MakeCoordinateLayout();
    AddScalarCoordinate(*chart);
    AddRotationCoordinate(*chart);
    AddVectorCoordinates(chart->Planar(), int32_t(additionalAxisCount));
    AddVectorCoordinates(chart->Spatial(), int32_t(additionalAxisCount));
    StateDescriptor d;
    // The descriptor's additionalAxisCount stays 0: the additional axes are already coordinates of
    // this chart's layout. Convert expects 12 + n positions from it and fills in nothing if there
    // are fewer.
    d.chart = chart;
    return d;
}

void ConvertMotionStateToXY(CMotionState& target, const CMotionState& source, uint8_t positionOnly) {
    state_conversion_detail::Convert(state_conversion_detail::Target::kXY, target, source, positionOnly);
}
void ConvertMotionStateToXYZ(CMotionState& target, const CMotionState& source, uint8_t positionOnly) {
    state_conversion_detail::Convert(state_conversion_detail::Target::kXYZ, target, source, positionOnly);
}
void ConvertMotionStateToXYC(CMotionState& target, const CMotionState& source, uint8_t positionOnly) {
    state_conversion_detail::Convert(state_conversion_detail::Target::kXYC, target, source, positionOnly);
}
void ConvertMotionStateToGenericPose(CMotionState& target, const CMotionState& source, uint8_t positionOnly) {
    state_conversion_detail::Convert(state_conversion_detail::Target::kGenericPose, target, source, positionOnly);
}

void ComputeCoordinatesFromFrameState(CMcsChart* chart, HRESULT& result, const FrameState& frame, double* position,
                                      double* velocity, double* acceleration, double* jerk, const PositionSet* seed,
                                      int order) {
    if (!chart) {
        result = kHrMotionStateNoChart;
        return;
    }
    // There is no descriptor to take options from, so they are all zero unless the seed settles
    // the configuration.
    McsConfiguration config = ConfigurationOfOptions(StateDescriptor().options);
    const HRESULT s = state_conversion_detail::SeededConfiguration(chart, seed, config);
    if (s != S_OK_) {
        result = s;
        return;
    }
    const McsChartRequest request = MotionStateChartRequest(order);
    // Orders that aren't requested get a null pointer, so the caller's arrays for them aren't
    // handed to the adapter. Order 1 passes position and velocity only.
    McsSplitJets split = {position, order >= 1 ? velocity : nullptr, order >= 2 ? acceleration : nullptr,
                          order >= 3 ? jerk : nullptr};
    result = ChartAnswerAsResult(chart->FrameAdapter()->FromTargetSplit(&request, &frame, &config, &split));
}

void ConvertCoordinatesBetweenDescriptors(const StateDescriptor& source, HRESULT& result, const double* coordinates,
                                          const StateDescriptor& target, double* targetPositions,
                                          const PositionSet* seed) {
    CMcsChart* from = source.chart.Get();
    CMcsChart* to = target.chart.Get();
    if (!from || !to) {
        result = kHrMotionStateNoChart;
        return;
    }
    const McsChartRequest request = MotionStateChartRequest(0);
    const McsConfiguration sourceOptions = ConfigurationOfOptions(source.options);
    // The pose is the common ground between the two charts; only positions are converted, hence
    // the request of order 0.
    Frame3x4 pose = kIdentityFrame;
    HRESULT r = from->FrameAdapter()->ToTargetPositions(&request, coordinates, &sourceOptions, &pose);
    if (ChartAnswerFailed(r)) {
        result = ChartAnswerAsResult(r);
        return;
    }
    McsConfiguration targetOptions = ConfigurationOfOptions(target.options);
    // The seed is searched for the target's chart, since only the way from pose to coordinates
    // needs a configuration chosen.
    r = state_conversion_detail::SeededConfiguration(to, seed, targetOptions);
    if (r != S_OK_) {
        result = r;
        return;
    }
    r = to->FrameAdapter()->FromTargetPositions(&request, &pose, &targetOptions, targetPositions);
    if (ChartAnswerFailed(r)) {
        result = ChartAnswerAsResult(r);
        return;
    }
    const uint32_t fromCount = from->GetDofCount(), toCount = to->GetDofCount();
    // The source's axis count decides, so targetPositions needs room for toCount plus that many
    // values. With three source and two target coordinates, coordinates[3] goes to
    // targetPositions[2]. A failed conversion returns before this and leaves the tail unwritten.
    for (uint32_t i = 0; i < source.additionalAxisCount; ++i)
        targetPositions[toCount + i] = coordinates[fromCount + i];
    result = r;
}

void MakePlanarPoseMotionState(CMotionState& target, const double point[2], double angle) {
    CMotionState state;
    SetStateDescriptor(state, MakeStateDescriptor(770, 0));
    if (state.position.Count() >= 3) {
        state.position.Data()[0] = point[0];
        state.position.Data()[1] = point[1];
        // The angle is stored as given, without wrapping, so whole turns survive in the
        // coordinates.
        state.position.Data()[2] = angle;
    }
    // Writing the coordinates doesn't touch the frame, so it has to be brought up to date before
    // the state is handed over. The derivatives are still zero here.
    UpdateFrameStateFromCoordinates(state, 2);
    MoveAssignMotionState(target, state);
}
