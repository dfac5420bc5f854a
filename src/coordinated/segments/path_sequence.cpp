/*
 * Chains pieces into one path by giving each of the n pieces an equal share 1/n of the parameter
 * t, whatever its length. Running sums of both lengths, kept in step with the list of pieces,
 * locate a piece by length. A query finds the piece, converts to its local parameter or length,
 * and converts the answer back. Appending a state closes a gap from the current end with a line or
 * a quintic. The appends that may do this save a snapshot first and restore it on failure.
 */
#include "coordinated/segments/path_sequence.h"

#include <cmath>
#include <typeinfo>

#include "coordinated/segments/path_segment_core.h"
#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"
#include "math/nearly_equal.h"
#include "motion/states/state_conversion.h"

namespace {
namespace path_sequence_detail {

bool SameValue(double a, double b, double tolerance) { return IsNearlyEqual(a, b, tolerance, tolerance); }

// GetDerivativeDimension of a piece; a segment core is read in place, the
// descriptor it holds now, without the copy (and its reference count) that
// GetStateDescriptor returns.
uint32_t PieceDerivativeDimension(IPathGeometry& piece) {
    // typeid compares the exact dynamic type, which the static_cast below relies on; other
    // implementations take the general route.
    if (typeid(piece) == typeid(PathSegmentCore))
        return VelocityLevelSizeOfDescriptor(static_cast<PathSegmentCore&>(piece).Descriptor());
    return GetDerivativeDimension(piece);
}

// The Frobenius norm of the twist as a 4x4 matrix, in which each component of w occurs twice. For
// v = (3, 0, 0) and w = (0, 0, 2) it is sqrt(9 + 8), about 4.12.
double TwistNorm(const Twist& t) { return std::sqrt(Dot(t.v, t.v) + 2 * Dot(t.w, t.w)); }

// The relative pose of other seen from x, as a twist.
Twist RelativeTwist(const CMotionState& x, const CMotionState& other) {
    // InvertFrame works in place, so the pose is copied first. The product is inverse(x) * other,
    // which leaves the result in the axes of x.
    Frame3x4 relative = x.frame.pose;
    InvertFrame(relative);
    PostMultiplyFrame(relative, other.frame.pose);
    return LogOfFrame(relative);
}

// A missing piece 0x98118F48, an invalid one 0x9811819C.
HRESULT PieceCheck(const RtSharedPtr<IPathGeometry>& piece) {
    if (!piece) return kHrSegmentBadInput;
    return piece->IsValid() ? S_OK_ : kHrSegmentDoesNotFit;
}

// Finds a kind both states can be converted to, using the numbers of ConvertToKind. Kind 0 (XY)
// gives way to the other: 0 and 2 give 2. Two different kinds that are both not 0, such as 1 and
// 2, meet in the generic pose, 3.
int CommonKind(int ka, int kb) {
    if (ka == kb) return ka;
    if (ka == 0) return kb;
    if (kb == 0) return ka;
    return 3;
}

void ConvertToKind(CMotionState& target, const CMotionState& source, int kind, uint8_t positionOnly) {
    switch (kind) {
        case 0: ConvertMotionStateToXY(target, source, positionOnly); break;
        case 1: ConvertMotionStateToXYZ(target, source, positionOnly); break;
        case 2: ConvertMotionStateToXYC(target, source, positionOnly); break;
        default: ConvertMotionStateToGenericPose(target, source, positionOnly); break;
    }
}

}  // namespace path_sequence_detail
}  // namespace

// What an append may change. The pieces need only their count, because appending adds at the end
// and leaves earlier ones alone; the start state is copied whole because a join may replace it.
struct CPathSequence::Snapshot {
    uint64_t count;
    CMotionState start;
    uint8_t hasStart;
    uint8_t derivativesGiven;
};

CPathSequence::Snapshot CPathSequence::Save() const {
    return {segments_.Count(), startState_, hasStartState_, startDerivativesGiven_};
}

// The three lists share one index and are cut to the same length. This works as long as nothing
// was removed since Save.
void CPathSequence::Restore(const Snapshot& s) {
    segments_.Truncate(s.count);
    cumulativeLinear_.Truncate(s.count);
    cumulativePath_.Truncate(s.count);
    AssignMotionState(startState_, s.start);
    hasStartState_ = s.hasStart;
    startDerivativesGiven_ = s.derivativesGiven;
}

// ---- Locating ---------------------------------------------------------------------------------

uint32_t CPathSequence::SegmentIndexOfParameter(double t) const {
    // A parameter on a joint belongs to the later piece: with n = 4, t = 0.5 gives piece 2. At t =
    // 1 the product is 4, which is clamped to piece 3.
    const uint64_t n = segments_.Count();
    if (n == 0 || t < 0) return 0;
    if (t > 1) return uint32_t(n - 1);
    // 0 <= x <= n: the truncation is the floor, without the library call;
    // n fits a signed word, whose conversions take one instruction each.
    const double x = double(n) * t;
    const double k = x == x ? double(int64_t(x)) : std::floor(x);
    return k >= double(n - 1) ? uint32_t(n - 1) : uint32_t(k);
}

uint32_t CPathSequence::SegmentIndexOfLength(double s, const RtVector<double>& table) const {
    const uint64_t n = segments_.Count();
    // The empty case is tested before Back(), which needs an element. Lengths outside the table go
    // to the first or last piece.
    if (n == 0 || s < 0 || s > table.Back()) return n == 0 || s < 0 ? 0 : uint32_t(n - 1);
    for (uint64_t k = 0; k < n; ++k)
        if (s <= table[k]) return uint32_t(k);
    return uint32_t(n - 1);
}

uint32_t CPathSequence::SegmentIndexOfLinearLength(double s) { return SegmentIndexOfLength(s, cumulativeLinear_); }
uint32_t CPathSequence::SegmentIndexOfPathLength(double s) { return SegmentIndexOfLength(s, cumulativePath_); }

// Maps piece k's share [k/n, (k + 1)/n] onto [0, 1]. For n = 4, t = 0.6 and k = 2 this is (0.6 -
// 0.5) * 4 = 0.4. The division is in double because n is.
double CPathSequence::LocalParameter(double t, uint32_t k) const {
    const double n = double(segments_.Count());
    return (t - k / n) * n;
}

// On a closed loop the length wraps: with L = 10, 12 becomes 2 and -3 becomes 7, while 10 itself
// becomes 0. On an open path a small overshoot is pulled back to the end it passed; anything
// further out is returned unchanged.
double CPathSequence::NormaliseLength(double s, double L) const {
    if (closedLoop) {
        // fmod by 0 would give NaN.
        if (L == 0) return s;
        s = std::fmod(s, L);
        // fmod keeps the sign of s, so a negative remainder is moved up by one lap.
        return s < 0 ? s + L : s;
    }
    if (s > L && s < L * (1 + 1e-12) + 1e-10) return L;
    if (s > -1e-10 && s < 0) return 0;
    return s;
}

// ---- Path interface -----------------------------------------------------------------------------

void CPathSequence::Evaluate(double t, double* position, double* velocity, double* acceleration, double* jerk) {
    const uint64_t n = segments_.Count();
    if (n == 0) {
        // A start state without pieces is a path of one point: it answers at t = 0, and otherwise
        // the arrays stay untouched.
        if (t != 0 || !hasStartState_) return;
        AxisValueVector* v[4] = {&startState_.position, &startState_.velocity, &startState_.acceleration,
                                 &startState_.jerk};
        double* out[4] = {position, velocity, acceleration, jerk};
        for (int k = 0; k < 4; ++k)
            if (out[k])
                for (uint64_t i = 0; i < v[k]->Count(); ++i) out[k][i] = (*v[k])[i];
        return;
    }
    const uint32_t k = SegmentIndexOfParameter(t);
    IPathGeometry& piece = *segments_[k];
    piece.Evaluate(LocalParameter(t, k), position, velocity, acceleration, jerk);
    // Positions alone need no dimension (it costs a descriptor).
    const uint32_t d = velocity || acceleration || jerk ? path_sequence_detail::PieceDerivativeDimension(piece) : 0;
    // Chain rule: the local parameter runs n times as fast as t, so the derivatives grow by n, n^2
    // and n^3. With two pieces a local velocity of 3 becomes 6, and accelerations are multiplied
    // by 4 and jerks by 8.
    const double f1 = double(n), f2 = f1 * f1, f3 = f2 * f1;
    // One loop per array: the arrays' checks once, not per coordinate.
    if (velocity)
        for (uint32_t i = 0; i < d; ++i) velocity[i] *= f1;
    if (acceleration)
        for (uint32_t i = 0; i < d; ++i) acceleration[i] *= f2;
    if (jerk)
        for (uint32_t i = 0; i < d; ++i) jerk[i] *= f3;
}

// An empty sequence has length 0, so DoAppendSegment can add the first piece to it without a
// special case.
double CPathSequence::GetLinearLength() { return cumulativeLinear_.Empty() ? 0.0 : cumulativeLinear_.Back(); }
double CPathSequence::GetPathLength() { return cumulativePath_.Empty() ? 0.0 : cumulativePath_.Back(); }

double CPathSequence::LinearToPathLength(double s) {
    if (segments_.Empty()) return s;
    // The length before piece k is taken off in one metric and added back in the other. With
    // linear sums 10, 25 and path sums 12, 30, s = 15 is 5 into piece 1, and the piece's answer is
    // added to 12.
    const uint32_t k = SegmentIndexOfLinearLength(s);
    return segments_[k]->LinearToPathLength(s - Offset(cumulativeLinear_, k)) + Offset(cumulativePath_, k);
}

double CPathSequence::PathToLinearLength(double s) {
    if (segments_.Empty()) return s;
    const uint32_t k = SegmentIndexOfPathLength(s);
    return segments_[k]->PathToLinearLength(s - Offset(cumulativePath_, k)) + Offset(cumulativeLinear_, k);
}

// DoAppendSegment admits only pieces of the kind the sequence already has, so one piece speaks for
// the rest. An empty sequence answers 0.
int CPathSequence::GetLengthMetricKind() {
    for (const RtSharedPtr<IPathGeometry>& p : segments_)
        if (p->GetLengthMetricKind() != 0) return 1;
    return 0;
}

// An empty sequence counts as valid, though CanFillPositionSet answers false for it.
bool CPathSequence::IsValid() {
    for (const RtSharedPtr<IPathGeometry>& p : segments_)
        if (!p->IsValid()) return false;
    return true;
}

void CPathSequence::ParameterAtLength(HRESULT& result, double s, double& t, bool pathLength) {
    const uint64_t n = segments_.Count();
    if (n == 0) {
        // Without pieces the one length that exists is 0, at the start state.
        result = hasStartState_ && s == 0 ? S_OK_ : kHrSegmentDoesNotFit;
        if (result == S_OK_) t = 0;
        return;
    }
    const RtVector<double>& table = pathLength ? cumulativePath_ : cumulativeLinear_;
    // Wrapping has to use the total of the same metric as s, hence the table chosen above.
    s = NormaliseLength(s, table.Back());
    const uint32_t k = SegmentIndexOfLength(s, table);
    double c = 0;
    if (pathLength)
        segments_[k]->ParameterAtPathLength(result, s - Offset(table, k), c);
    else
        segments_[k]->ParameterAtLinearLength(result, s - Offset(table, k), c);
    // The inverse of LocalParameter: k = 2 and c = 0.4 of 4 pieces give 0.6. It is written after a
    // failed look-up too, so callers test result first.
    t = (k + c) / double(n);
}

void CPathSequence::LengthAtParameter(HRESULT& result, double t, double& s, bool pathLength) {
    if (segments_.Empty()) {
        result = kHrSegmentBadInput;
        return;
    }
    // t is not wrapped on a closed loop as a length is; values outside [0, 1] go to the first or
    // last piece.
    const uint32_t k = SegmentIndexOfParameter(t);
    double local = 0;
    if (pathLength)
        segments_[k]->PathLengthAtParameter(result, LocalParameter(t, k), local);
    else
        segments_[k]->LinearLengthAtParameter(result, LocalParameter(t, k), local);
    s = local + Offset(pathLength ? cumulativePath_ : cumulativeLinear_, k);
}

void CPathSequence::ParameterAtLinearLength(HRESULT& result, double s, double& t) {
    ParameterAtLength(result, s, t, false);
}

void CPathSequence::ParameterAtPathLength(HRESULT& result, double s, double& t) {
    ParameterAtLength(result, s, t, true);
}

void CPathSequence::LinearLengthAtParameter(HRESULT& result, double t, double& s) {
    LengthAtParameter(result, t, s, false);
}

void CPathSequence::PathLengthAtParameter(HRESULT& result, double t, double& s) {
    LengthAtParameter(result, t, s, true);
}

StateDescriptor CPathSequence::GetStateDescriptor(double t) {
    if (segments_.Empty()) return startState_.descriptor;
    const uint32_t k = SegmentIndexOfParameter(t);
    return segments_[k]->GetStateDescriptor(LocalParameter(t, k));
}

bool CPathSequence::HasUniformDescriptor() {
    if (segments_.Empty()) return true;
    const StateDescriptor first = segments_[0]->GetStateDescriptor(0.0);
    // Comparing at 0.0 is enough because a piece must first report one descriptor for its whole
    // range.
    for (const RtSharedPtr<IPathGeometry>& p : segments_)
        if (!p->HasUniformDescriptor() || !IsSameStateDescriptor(p->GetStateDescriptor(0.0), first)) return false;
    return true;
}

bool CPathSequence::CanFillPositionSet() {
    if (segments_.Empty()) return false;
    for (const RtSharedPtr<IPathGeometry>& p : segments_)
        if (!p->CanFillPositionSet()) return false;
    return true;
}

void CPathSequence::FillPositionSet(HRESULT& result, double t, PositionSet& set) {
    if (segments_.Empty()) {
        result = kHrSegmentBadInput;
        return;
    }
    const uint32_t k = SegmentIndexOfParameter(t);
    segments_[k]->FillPositionSet(result, LocalParameter(t, k), set);
}

// ---- Building ------------------------------------------------------------------------------------

void CPathSequence::AppendSegment(HRESULT& result, RtSharedPtr<IPathGeometry> piece) {
    DoAppendSegment(result, static_cast<RtSharedPtr<IPathGeometry>&&>(piece));
}

void CPathSequence::DoAppendSegment(HRESULT& result, RtSharedPtr<IPathGeometry> piece) {
    result = path_sequence_detail::PieceCheck(piece);
    if (result < 0) return;
    if (completed) {
        result = kHrSequenceCompleted;
        return;
    }
    // The running path lengths would otherwise add up two different metrics. The first piece sets
    // the kind for the sequence.
    if (!segments_.Empty() && piece->GetLengthMetricKind() != GetLengthMetricKind()) {
        result = kHrSegmentDoesNotFit;
        return;
    }
    // Both sums are read before the push, which moves piece away and leaves the handle unusable.
    const double linear = GetLinearLength() + piece->GetLinearLength();
    const double path = GetPathLength() + piece->GetPathLength();
    segments_.PushBack(static_cast<RtSharedPtr<IPathGeometry>&&>(piece));
    cumulativeLinear_.PushBack(linear);
    cumulativePath_.PushBack(path);
    result = S_OK_;
}

// The snapshot matters when the transition was already added and the piece itself is then refused:
// both go.
void CPathSequence::AppendSegmentWithTransition(HRESULT& result, RtSharedPtr<IPathGeometry> piece) {
    const Snapshot snapshot = Save();
    DoAppendSegmentWithTransition(result, static_cast<RtSharedPtr<IPathGeometry>&&>(piece));
    if (result < 0) Restore(snapshot);
}

void CPathSequence::DoAppendSegmentWithTransition(HRESULT& result, RtSharedPtr<IPathGeometry> piece) {
    result = path_sequence_detail::PieceCheck(piece);
    if (result < 0) return;
    // A piece with path length but no linear length is refused, a test AppendSegment does not
    // make. A piece where both are about zero passes this line.
    if (std::fabs(piece->GetLinearLength()) <= 1e-12 && std::fabs(piece->GetPathLength()) > 1e-12) {
        result = kHrPathWithoutLength;
        return;
    }
    CMotionState start;
    EvaluateAtLinearLength(*piece, result, 0.0, start, 2);
    if (result < 0) return;
    // The piece's start is joined as a state with given derivatives, so a transition must arrive
    // with the piece's own velocity, and without a gap the tangents must agree.
    DoAppendState(result, start, 0);
    if (result < 0) return;
    DoAppendSegment(result, static_cast<RtSharedPtr<IPathGeometry>&&>(piece));
}

void CPathSequence::AppendState(HRESULT& result, const CMotionState& state, uint8_t derivativesFree) {
    const Snapshot snapshot = Save();
    DoAppendState(result, state, derivativesFree);
    if (result < 0) Restore(snapshot);
}

// The state is joined to the end of the last piece, or else to the stored start state. With
// neither, it becomes the start state and no piece is made.
void CPathSequence::DoAppendState(HRESULT& result, const CMotionState& state, uint8_t derivativesFree) {
    if (completed) {
        result = kHrSequenceCompleted;
        return;
    }
    if (!segments_.Empty()) {
        CMotionState end;
        EvaluateAtLinearLength(*this, result, GetLinearLength(), end, 2);
        if (result < 0) return;
        // The end of an existing piece is fixed, hence 0 for its free flag.
        JoinStates(result, end, 0, state, derivativesFree);
        return;
    }
    if (hasStartState_) {
        // A copy: the join may replace the start state.
        const CMotionState start(startState_);
        JoinStates(result, start, startDerivativesGiven_ ? 0 : 1, state, derivativesFree);
        return;
    }
    AssignMotionState(startState_, state);
    hasStartState_ = 1;
    // The stored flag has the opposite sense of the argument; it is turned round again when the
    // next state is joined.
    startDerivativesGiven_ = derivativesFree ? 0 : 1;
    result = S_OK_;
}

void CPathSequence::AppendLine(HRESULT& result, const CMotionState& from, const CMotionState& to) {
    if (completed) {
        result = kHrSequenceCompleted;
        return;
    }
    if (!IsSameStateDescriptor(from.descriptor, to.descriptor)) {
        result = kHrSegmentDoesNotFit;
        return;
    }
    const uint64_t n = from.position.Count() < to.position.Count() ? from.position.Count() : to.position.Count();
    bool same = true;
    for (uint64_t i = 0; i < n && same; ++i) same = IsNearlyEqual(from.position[i], to.position[i], 1e-12, 1e-12);
    // A line between equal points would have no length, so no line is made. The point is still
    // appended as a state with free derivatives, which bridges any gap up to it.
    if (same) {
        AppendState(result, from, 1);
        return;
    }
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(from.descriptor);
    CreateLinearSegment(result, *core, from.position.Data(), to.position.Data(), uint32_t(n));
    if (result < 0) return;
    // The core is complete by now: its tables were built when the last coordinate was filled. A
    // gap between the current end and from is closed by a transition.
    AppendSegmentWithTransition(result, RtSharedPtr<IPathGeometry>(static_cast<RtSharedPtr<PathSegmentCore>&&>(core)));
}

// The core is filled in coordinate order, so the arc has to come first for x and y, and the
// heading follows as the third coordinate. The heading is not derived from the arc's tangent; it
// runs from startHeading to endHeading.
void CPathSequence::AppendArc(HRESULT& result, const Vec2& start, const Vec2& end, double startHeading,
                              double endHeading, const Vec2& centre, bool clockwise) {
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(MakeStateDescriptor(kMcsChartXYC, 0));
    ArcAngles angles;
    result = ComputeArcAngles(start, centre, end, clockwise ? kArcClockwise : kArcCounterClockwise, angles);
    if (result < 0) return;
    const double c[2] = {centre.x, centre.y};
    CreateArcSegment(result, *core, c, angles.radius, angles.startAngle, angles.endAngle);
    if (result < 0) return;
    CreateLinearSegment1D(result, *core, startHeading, endHeading);
    if (result < 0) return;
    AppendSegmentWithTransition(result, RtSharedPtr<IPathGeometry>(static_cast<RtSharedPtr<PathSegmentCore>&&>(core)));
}

void CPathSequence::JoinStates(HRESULT& result, const CMotionState& a, uint8_t aFree, const CMotionState& b,
                               uint8_t bFree) {
    using namespace path_sequence_detail;
    // No conversion can make up for a different number of additional axes.
    if (a.descriptor.additionalAxisCount != b.descriptor.additionalAxisCount) {
        result = kHrSegmentDoesNotFit;
        return;
    }
    // Equal descriptors with as many velocities as positions can be joined coordinate by
    // coordinate. The 4 is none of the kinds with a conversion of its own, and
    // ComputeFreeBoundaryVelocity then works on plain coordinate differences.
    if (IsSameStateDescriptor(a.descriptor, b.descriptor) && a.velocity.Count() == a.position.Count()) {
        BuildTransition(result, a, aFree, b, bFree, 4);
        return;
    }
    const int kind = CommonKind(GetStateDescriptorKind(a.descriptor), GetStateDescriptorKind(b.descriptor));
    CMotionState ca, cb;
    // A free state is converted by position only, as its derivatives carry no meaning.
    ConvertToKind(ca, a, kind, aFree);
    ConvertToKind(cb, b, kind, bFree);
    for (CMotionState* s : {&ca, &cb}) {
        // The frames have to follow the converted coordinates, since the free boundary velocities
        // are computed from them.
        result = UpdateFrameStateFromCoordinates(*s, 3);
        if (result < 0) return;
    }
    BuildTransition(result, ca, aFree, cb, bFree, kind);
}

// Positions that agree need no piece. Two free ends get a straight line, and any other gap a
// quintic, after velocities have been made up for the free ends.
void CPathSequence::BuildTransition(HRESULT& result, const CMotionState& a, uint8_t aFree, const CMotionState& b,
                                    uint8_t bFree, int kind) {
    using namespace path_sequence_detail;
    const uint64_t n = a.position.Count() < b.position.Count() ? a.position.Count() : b.position.Count();
    bool differ = false;
    for (uint64_t i = 0; i < n && !differ; ++i) differ = !SameValue(a.position[i], b.position[i], 1e-10);
    if (!differ) {
        result = S_OK_;
        // Free derivatives at b leave nothing to compare once the positions agree.
        if (bFree) return;
        if (aFree) {
            AssignMotionState(startState_, b);
            startDerivativesGiven_ = 1;
        }
        // Position and tangent must agree; the curvature may jump (a line
        // into a tangent arc is the normal joint of a track).
        result = IsNearlyEqualMotionState(a, b, 1, 1e-10, 1e-10) ? S_OK_ : kHrSegmentDoesNotFit;
        return;
    }
    // With no velocity to meet at either end the straight line is enough. It needs equal numbers
    // of velocities and positions, as it is laid directly through the coordinates.
    if (aFree && bFree && a.velocity.Count() == a.position.Count()) {
        RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(a.descriptor);
        CreateLinearSegment(result, *core, a.position.Data(), b.position.Data(), uint32_t(n));
        if (result < 0) return;
        DoAppendSegment(result, RtSharedPtr<IPathGeometry>(static_cast<RtSharedPtr<PathSegmentCore>&&>(core)));
        return;
    }
    // Copies, because the free ends get computed velocities while the caller's states are const.
    CMotionState ca(a), cb(b);
    for (CMotionState* s : {&ca, &cb}) {
        result = UpdateFrameStateFromCoordinates(*s, 1);
        if (result < 0) return;
    }
    if (aFree) {
        // Against a given end the share is 0.5, so its velocity bends the free one. Against
        // another free end it is 0, leaving the plain difference, so the order of these two calls
        // does not matter.
        result = ComputeFreeBoundaryVelocity(ca, cb, kind, 1.0, bFree ? 0.0 : 0.5);
        if (result < 0) return;
    }
    if (bFree) {
        // The sign is -1 because the difference is taken from x to other, which at the end of the
        // piece points backwards.
        result = ComputeFreeBoundaryVelocity(cb, ca, kind, -1.0, aFree ? 0.0 : 0.5);
        if (result < 0) return;
    }
    // Starts without a descriptor, unlike the line above. DoAppendSegment accepts the core only
    // with a chart, matching counts and tables, so the builder has to supply these.
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore();
    if (a.velocity.Count() == a.position.Count())
        BuildQuinticSegment(result, *core, ca, cb, 1.0, 1.0, -1.0, -1.0);
    else
        BuildCartesianQuinticSegments(result, *core, ca, cb, 1.0, 1.0, -1.0, -1.0);
    if (result < 0) return;
    DoAppendSegment(result, RtSharedPtr<IPathGeometry>(static_cast<RtSharedPtr<PathSegmentCore>&&>(core)));
}

// Moves s towards the foot of the perpendicular from point, by projecting the remaining offset
// onto the tangent. With the tangent along x and the point 3 ahead and 4 aside, the step is 3, and
// on a straight path the distance falls from 5 to 4. Only x and y count. An s at or beyond either
// end is returned unchanged.
double CPathSequence::RefineLinearLengthToPoint(const Vec2& point, double s) {
    const double L = GetLinearLength();
    if (s <= 1e-12 || s >= L - 1e-10 || (s < L && L - s <= 5e-13 * std::fabs(L + s))) return s;
    CMotionState state;
    HRESULT r = S_OK_;
    EvaluateAtLinearLength(*this, r, s, state, 1);
    if (r < 0) return s;
    auto distance = [&](const CMotionState& st) {
        const double dx = point.x - st.frame.pose.t.x, dy = point.y - st.frame.pose.t.y;
        return std::sqrt(dx * dx + dy * dy);
    };
    double d = distance(state);
    // The limit counts accepted steps; a rejected one leaves the loop at once.
    for (int accepted = 0; d > 1e-20 && accepted < 10; ++accepted) {
        Vec3 v, a;
        OriginVelAccOfFrameState(state.frame, v, a);
        double tx = v.x, ty = v.y;
        const double lt = std::sqrt(tx * tx + ty * ty);
        // Normalised so that the projection is a length and can be added to s. A near-zero tangent
        // is left as it is, which avoids a division by zero.
        if (lt > 1e-12) tx /= lt, ty /= lt;
        const double step = tx * (point.x - state.frame.pose.t.x) + ty * (point.y - state.frame.pose.t.y);
        if (std::fabs(step) <= 1e-8) break;
        const double guess = s + step;
        // A step past an end settles on that end, without comparing distances.
        if (guess < 0) return 0;
        if (guess > L) return L;
        CMotionState next;
        EvaluateAtLinearLength(*this, r, guess, next, 1);
        if (r < 0) break;
        const double dn = distance(next);
        // The step must bring the point noticeably nearer, in absolute and relative terms. The
        // negated form also stops on a NaN, and s keeps the last accepted value.
        if (!(d - dn > 1e-12) || std::fabs(d - dn) <= 5e-11 * std::fabs(d + dn)) break;
        s = guess;
        d = dn;
        AssignMotionState(state, next);
    }
    return s;
}

// Makes up a velocity for the free end x from the difference to other, less c times other's
// velocity. In one coordinate, with x at 0, other at 10 moving at 2 and share 0.5, c is 0.5 * 10 /
// 2 = 2.5 and the velocity is 10 - 2.5 * 2 = 5. With share 0 it is the full 10.
HRESULT ComputeFreeBoundaryVelocity(CMotionState& x, const CMotionState& other, int kind, double sign, double share) {
    using namespace path_sequence_detail;
    double c = 0;
    if (share != 0) {
        Vec3 v, a;
        OriginVelAccOfFrameState(other.frame, v, a);
        const double g = std::sqrt(Dot(v, v));
        if (g > 1e-12) {
            const Vec3 d = other.frame.pose.t - x.frame.pose.t;
            // Scales other's velocity to share times the distance, so its magnitude drops out and
            // its direction stays.
            c = share * std::sqrt(Dot(d, d)) / g;
        }
        // No translation to measure by, for instance a turn on the spot, so the whole relative
        // pose is compared with the whole twist.
        if (c == 0) {
            const double m = TwistNorm(other.frame.vel);
            if (m > 1e-12) c = share * TwistNorm(RelativeTwist(x, other)) / m;
        }
        // Last measure: the additional axes, which sit at the end of the vectors and are therefore
        // indexed from Count() - k.
        const uint32_t k = x.descriptor.additionalAxisCount;
        if (c == 0 && k > 0 && x.position.Count() >= k && other.position.Count() >= k && other.velocity.Count() >= k) {
            double dp = 0, vv = 0;
            for (uint32_t i = 0; i < k; ++i) {
                const double e = x.position[x.position.Count() - k + i] - other.position[other.position.Count() - k + i];
                const double w = other.velocity[other.velocity.Count() - k + i];
                dp += e * e;
                vv += w * w;
            }
            // vv is a sum of squares, so 1e-24 here matches the 1e-12 used for the norms above.
            if (vv > 1e-24) c = share * std::sqrt(dp / vv);
        }
        // Nothing moves or nothing is apart in any of the measures; share itself is then the
        // factor.
        if (c == 0) c = share;
    }
    const uint64_t nv = x.velocity.Count();
    if (other.velocity.Count() < nv || x.acceleration.Count() < nv) return kHrSegmentDoesNotFit;
    // For a generic pose the positions and velocities need not correspond one to one, so the first
    // six velocities come from the relative twist. The additional axes after them still use plain
    // differences.
    if (kind == 3) {
        const Twist t = RelativeTwist(x, other);
        const double tw[6] = {t.v.x, t.v.y, t.v.z, t.w.x, t.w.y, t.w.z};
        const uint64_t np = x.position.Count();
        for (uint64_t i = 0; i < nv; ++i) {
            double d;
            if (i < 6) {
                d = tw[i];
            } else {
                // Shifts a velocity index to its position index: with 8 positions and 7
                // velocities, velocity 6 belongs to position 7.
                const uint64_t j = i + np - nv;
                d = j < other.position.Count() ? other.position[j] - x.position[j] : 0.0;
            }
            x.velocity[i] = sign * d - c * other.velocity[i];
            x.acceleration[i] = 0;
        }
    } else {
        if (other.position.Count() < nv || x.position.Count() < nv) return kHrSegmentDoesNotFit;
        for (uint64_t i = 0; i < nv; ++i) {
            x.velocity[i] = sign * (other.position[i] - x.position[i]) - c * other.velocity[i];
            x.acceleration[i] = 0;
        }
    }
    // Brings the frame state in line with the new velocity and the zeroed acceleration.
    return UpdateFrameStateFromCoordinates(x, 2);
}
