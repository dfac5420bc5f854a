/*
 * Implements the motion state: coordinate vectors for position, velocity, acceleration and jerk, a
 * Cartesian frame with its twists, and a descriptor naming the chart and the additional axes. The
 * descriptor determines the vector sizes, with the chart's values first and the additional axes
 * last. Coordinates are the source and the frame is derived from them by
 * UpdateFrameStateFromCoordinates, so code that changes coordinates has to refresh the frame.
 * Reparametrization is the exception, as it applies the same chain rule to both. The metrics read
 * the frame's twists and, for metric 2, the last values of the vectors.
 */
#include "motion/states/motion_state.h"

#include <cmath>
#include <cstring>

#include "charts/classes/chart_factory.h"
#include "charts/generic/generic_chart.h"
#include "charts/low_dof/component_bodies.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

namespace {
namespace motion_state_detail {

// Types 512 to 1791: the charts of a fixed machine structure.
bool IsFixedChartType(McsChartType t) { return t >= 512 && t <= 1791; }

// The chart handle is shared, so both descriptors refer to one chart object; the options are
// copied as raw bytes.
void CopyDescriptor(StateDescriptor& target, const StateDescriptor& source) {
    target.chart = source.chart;
    target.additionalAxisCount = source.additionalAxisCount;
    std::memcpy(target.options, source.options, sizeof(target.options));
}

// Null for any order outside 1 to 3, which BodyTwistOfMotionState turns into a zero twist.
const Twist* TwistOfOrder(const FrameState& frame, int order) {
    switch (order) {
        case 1:
            return &frame.vel;
        case 2:
            return &frame.acc;
        case 3:
            return &frame.jerk;
        default:
            return nullptr;
    }
}

const AxisValueVector* VectorOfOrder(const CMotionState& state, int order) {
    switch (order) {
        case 1:
            return &state.velocity;
        case 2:
            return &state.acceleration;
        case 3:
            return &state.jerk;
        default:
            return nullptr;
    }
}

// The additional axes' part of the metric between two derivative orders.
double AdditionalAxisProduct(const CMotionState& state, int order1, int order2) {
    const AxisValueVector* x = VectorOfOrder(state, order1);
    const AxisValueVector* y = VectorOfOrder(state, order2);
    if (!x || !y) return 0.0;
    const uint64_t n = state.descriptor.additionalAxisCount;
    double sum = 0.0;
    // Pairs the values from the back, where the axes lie: with 8 velocities and 2 axes it reads
    // indices 7 and 6. The count tests end the sum early when a vector is shorter than the axis
    // count.
    for (uint64_t k = 1; k <= n && k <= x->Count() && k <= y->Count(); ++k)
        sum += x->Data()[x->Count() - k] * y->Data()[y->Count() - k];
    return sum;
}

// Rotation weighs double: a body velocity of (3, 0, 0) with angular velocity (0, 0, 1) gives 9 + 2
// * 1 = 11 for orders 1 and 1. Both twists are taken in the body's own frame, so the value does
// not depend on the choice of base frame.
double BodyInnerProduct(const CMotionState& state, int order1, int order2) {
    const Twist a = BodyTwistOfMotionState(state, order1);
    const Twist b = BodyTwistOfMotionState(state, order2);
    return Dot(a.v, b.v) + 2.0 * Dot(a.w, b.w);
}

bool NearlyEqualValue(double x, double y, double relTol, double absTol) {
    // Equal infinities match, while NaN matches nothing, itself included.
    if (!std::isfinite(x) || !std::isfinite(y)) return x == y;
    const double d = std::fabs(x - y);
    // The relative tolerance applies to the magnitude of the mean: 100 and 101 with relTol 0.01
    // differ by 1, within 100.5 * 0.01 = 1.005. For values of opposite sign the mean shrinks
    // towards 0, which leaves the decision mostly to absTol.
    return d <= absTol || d <= std::fabs(x + y) * relTol / 2.0;
}

// Compares the first count values only; a longer vector is accepted, a shorter one is not.
bool NearlyEqualVectors(const AxisValueVector& a, const AxisValueVector& b, uint64_t count, double relTol,
                        double absTol) {
    if (a.Count() < count || b.Count() < count) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (!NearlyEqualValue(a.Data()[i], b.Data()[i], relTol, absTol)) return false;
    return true;
}

// Chain rule for a new parameter, where a, b and c are the first, second and third derivatives of
// the old parameter by the new one. With a = 2, b = 1, c = 0 and vel 3, acc 5, jerk 1 the results
// are 2 * 3 = 6, 4 * 5 + 1 * 3 = 23 and 8 * 1 + 3 * 2 * 1 * 5 = 38. Derivatives above order stay
// unchanged.
void ReparametrizeValues(double& vel, double& acc, double& jerk, double a, double b, double c, int order) {
    // The formulas need the old values, so these are saved before any is overwritten.
    const double v = vel, ac = acc, j = jerk;
    if (order >= 3) jerk = a * a * a * j + 3.0 * a * b * ac + c * v;
    if (order >= 2) acc = a * a * ac + b * v;
    if (order >= 1) vel = a * v;
}

}  // namespace motion_state_detail
}  // namespace

namespace {
namespace motion_state_detail {

// The chart reads its coordinate count from every array; vectors resized
// elsewhere than by SetStateDescriptor may hold fewer.
bool HoldsChartValues(const CMotionState& state, const CMcsChart& chart) {
    // Position and rate vectors are measured separately, because a generic chart can have
    // different counts for them.
    const uint64_t rates = VelocityLevelCountOfChart(chart);
    return state.position.Count() >= chart.GetDofCount() && state.velocity.Count() >= rates &&
           state.acceleration.Count() >= rates && state.jerk.Count() >= rates;
}

}  // namespace motion_state_detail
}  // namespace

// ---- Vectors -------------------------------------------------------------------------------

void CopyConstructAxisValueVector(AxisValueVector& target, const AxisValueVector& source) {
    // Runs without a self check, so target and source must be different vectors.
    target.Destroy();
    if (source.Count() > AxisValueVector::kInlineCapacity) target.Reserve(source.Count());
    target.Assign(source.begin(), source.end());
}

void MoveConstructAxisValueVector(AxisValueVector& target, AxisValueVector& source) {
    target.Destroy();
    // Inline values live inside the vector and have to be copied, which leaves them in the source
    // as well; a heap block changes hands by the swap.
    if (source.IsInline())
        target.Assign(source.begin(), source.end());
    else
        target.Swap(source);
}

void CopyAssignAxisValueVector(AxisValueVector& target, const AxisValueVector& source) {
    if (&target == &source) return;
    target.Assign(source.begin(), source.end());
}

// What remains in source depends on the storage: inline values stay there, a heap source gets an
// emptied vector from an inline target, or the target's old contents when both are on the heap.
// Callers cannot rely on a moved-from vector being empty.
void MoveAssignAxisValueVector(AxisValueVector& target, AxisValueVector& source) {
    if (&target == &source) return;
    if (source.IsInline()) {
        target.Assign(source.begin(), source.end());
    } else if (target.IsInline()) {
        // Emptied first, so that the swap does not carry the target's old values into source.
        target.Clear();
        target.Swap(source);
    } else {
        target.Swap(source);
    }
}

void ResizeAxisValueVector(AxisValueVector& vector, uint64_t n) {
    if (n > vector.Capacity()) vector.Reserve(n);
    // Values added by growth are filled with 0.0.
    vector.Resize(n, 0.0);
}

// ---- States --------------------------------------------------------------------------------

CMotionState::CMotionState() { IdentityFrameState(frame); }
CMotionState::CMotionState(const CMotionState& other) { CopyConstructMotionState(*this, other); }
CMotionState::CMotionState(CMotionState&& other) noexcept { MoveConstructMotionState(*this, other); }
CMotionState& CMotionState::operator=(const CMotionState& other) {
    AssignMotionState(*this, other);
    return *this;
}
CMotionState& CMotionState::operator=(CMotionState&& other) noexcept {
    MoveAssignMotionState(*this, other);
    return *this;
}

// Serves the copy constructor, whose members are already default-constructed when it runs.
void CopyConstructMotionState(CMotionState& target, const CMotionState& source) {
    CopyConstructAxisValueVector(target.position, source.position);
    CopyConstructAxisValueVector(target.velocity, source.velocity);
    CopyConstructAxisValueVector(target.acceleration, source.acceleration);
    CopyConstructAxisValueVector(target.jerk, source.jerk);
    target.frame = source.frame;
    motion_state_detail::CopyDescriptor(target.descriptor, source.descriptor);
}

void MoveConstructMotionState(CMotionState& target, CMotionState& source) {
    MoveConstructAxisValueVector(target.position, source.position);
    MoveConstructAxisValueVector(target.velocity, source.velocity);
    MoveConstructAxisValueVector(target.acceleration, source.acceleration);
    MoveConstructAxisValueVector(target.jerk, source.jerk);
    target.frame = source.frame;
    // Only the chart handle is handed over; the axis count and the options are copied and remain
    // in source.
    target.descriptor.chart = static_cast<RtSharedPtr<CMcsChart>&&>(source.descriptor.chart);
    target.descriptor.additionalAxisCount = source.descriptor.additionalAxisCount;
    std::memcpy(target.descriptor.options, source.descriptor.options, sizeof(target.descriptor.options));
}

void AssignMotionState(CMotionState& target, const CMotionState& source) {
    // Nothing may be handed over when both are the same state, so assignment to itself ends here.
    if (&target == &source) return;
    CopyAssignAxisValueVector(target.position, source.position);
    CopyAssignAxisValueVector(target.velocity, source.velocity);
    CopyAssignAxisValueVector(target.acceleration, source.acceleration);
    CopyAssignAxisValueVector(target.jerk, source.jerk);
    target.frame = source.frame;
    motion_state_detail::CopyDescriptor(target.descriptor, source.descriptor);
}

void MoveAssignMotionState(CMotionState& target, CMotionState& source) {
    // Needed because the steps below would otherwise move the chart handle onto itself.
    if (&target == &source) return;
    MoveAssignAxisValueVector(target.position, source.position);
    MoveAssignAxisValueVector(target.velocity, source.velocity);
    MoveAssignAxisValueVector(target.acceleration, source.acceleration);
    MoveAssignAxisValueVector(target.jerk, source.jerk);
    target.frame = source.frame;
    target.descriptor.chart = static_cast<RtSharedPtr<CMcsChart>&&>(source.descriptor.chart);
    target.descriptor.additionalAxisCount = source.descriptor.additionalAxisCount;
    std::memcpy(target.descriptor.options, source.descriptor.options, sizeof(target.descriptor.options));
}

// ---- Descriptors ---------------------------------------------------------------------------

StateDescriptor MakeStateDescriptor(uint32_t chartTypeCode, uint32_t additionalAxisCount) {
    StateDescriptor d;
    d.chart = CreateMcsChart(chartTypeCode);
    d.additionalAxisCount = additionalAxisCount;
    return d;
}

// Looser than IsSameStateDescriptor: a generic chart matches a fixed one when their coordinate
// codes agree one by one. Two fixed charts are decided by type alone, and any type that is neither
// fixed nor generic matches only the identical object. Two null pointers are not the same chart.
bool IsSameChart(const CMcsChart* a, const CMcsChart* b) {
    if (a == b) return a != nullptr;
    if (a == nullptr || b == nullptr) return false;
    const McsChartType ta = a->GetChartType(), tb = b->GetChartType();
    if (motion_state_detail::IsFixedChartType(ta) && motion_state_detail::IsFixedChartType(tb)) return ta == tb;
    if (!(motion_state_detail::IsFixedChartType(ta) || ta == kMcsChartGeneric) || !(motion_state_detail::IsFixedChartType(tb) || tb == kMcsChartGeneric))
        return false;
    const uint32_t n = a->GetDofCount();
    if (n != b->GetDofCount()) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (a->GetDofCode(i) != b->GetDofCode(i)) return false;
    return true;
}

// Two descriptors without a chart are the same if their axis counts agree. The options take no
// part in the comparison.
bool IsSameStateDescriptor(const StateDescriptor& a, const StateDescriptor& b) {
    if (a.additionalAxisCount != b.additionalAxisCount) return false;
    const CMcsChart* x = a.chart.Get();
    const CMcsChart* y = b.chart.Get();
    if (x == y) return true;
    if (!x || !y) return false;
    const McsChartType type = x->GetChartType();
    if (type != y->GetChartType()) return false;
    // Only generic and kinematic charts need their coordinates compared; for the other types an
    // equal type is enough.
    if (type != kMcsChartGeneric && type != kMcsChartKinematic) return true;
    const uint32_t n = x->GetDofCount();
    if (n != y->GetDofCount()) return false;
    // Only the low 16 bits of each code count here: 0x10001 and 0x00001 are equal, whereas
    // IsSameChart tells them apart.
    for (uint32_t i = 0; i < n; ++i)
        if (uint16_t(x->GetDofCode(i)) != uint16_t(y->GetDofCode(i))) return false;
    return true;
}

// The first adapter that determines all coordinates decides, so the order of the tests matters: a
// chart that satisfies several gets the lowest number. A missing chart counts as kind 3.
int GetStateDescriptorKind(const StateDescriptor& descriptor) {
    CMcsChart* chart = descriptor.chart.Get();
    if (!chart) return 3;
    if (chart->Point2DAdapter()->DeterminesAllCoordinates()) return 0;
    if (chart->PointAdapter()->DeterminesAllCoordinates()) return 1;
    if (chart->Frame2DAdapter()->DeterminesAllCoordinates()) return 2;
    return 3;
}

uint32_t VelocityLevelCountOfChart(const CMcsChart& chart) {
    if (chart.GetChartType() == kMcsChartGeneric) {
        // The type is tested first to spare other charts the cast. Should the cast fail, the
        // coordinate count is used as for any other chart.
        if (const auto* generic = dynamic_cast<const CMcsGenericChart*>(&chart))
            return static_cast<uint32_t>(generic->Spatial().Dims());
    }
    return chart.GetDofCount();
}

// Without a chart the size is 0 even if additional axes are set. A chart of 7 coordinates and 6
// rates with 2 axes needs 9 positions here and 8 values per vector in
// VelocityLevelSizeOfDescriptor.
uint32_t PositionSizeOfDescriptor(const StateDescriptor& descriptor) {
    const CMcsChart* chart = descriptor.chart.Get();
    return chart ? descriptor.additionalAxisCount + chart->GetDofCount() : 0;
}

uint32_t VelocityLevelSizeOfDescriptor(const StateDescriptor& descriptor) {
    const CMcsChart* chart = descriptor.chart.Get();
    return chart ? descriptor.additionalAxisCount + VelocityLevelCountOfChart(*chart) : 0;
}

void SetStateDescriptor(CMotionState& state, const StateDescriptor& descriptor) {
    // An equal descriptor leaves the whole state untouched, its values and stored options
    // included.
    if (IsSameStateDescriptor(state.descriptor, descriptor)) return;
    motion_state_detail::CopyDescriptor(state.descriptor, descriptor);
    ResizeAxisValueVector(state.position, PositionSizeOfDescriptor(descriptor));
    // One size for all three rate vectors, which is what HoldsChartValues later relies on.
    const uint32_t n = VelocityLevelSizeOfDescriptor(descriptor);
    ResizeAxisValueVector(state.velocity, n);
    ResizeAxisValueVector(state.acceleration, n);
    ResizeAxisValueVector(state.jerk, n);
}

// The 16 option bytes become the first 16 bytes of the configuration, and everything behind them
// is zero. The configuration must therefore stay plain data of at least that size.
McsConfiguration ConfigurationOfOptions(const uint8_t options[16]) {
    McsConfiguration c;
    std::memset(&c, 0, sizeof(c));
    std::memcpy(&c, options, 16);
    return c;
}

McsChartRequest MotionStateChartRequest(int order) {
    // Orders above 3 request the jerk and orders below 1 positions only, so callers need not
    // clamp.
    const uint32_t word = order >= 3   ? kMcsOrdersPosToJerk
                          : order == 2 ? kMcsOrdersPosVelAcc
                          : order == 1 ? kMcsOrdersPosVel
                                       : kMcsOrdersPos;
    return MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, word);
}

// ---- Cartesian frame -----------------------------------------------------------------------

HRESULT UpdateFrameStateFromCoordinates(CMotionState& state, int order) {
    CMcsChart* chart = state.descriptor.chart.Get();
    if (!chart) return kHrMotionStateNoChart;
    // The conversions get bare pointers without lengths, so the sizes have to be verified before
    // the arrays are passed on.
    if (!motion_state_detail::HoldsChartValues(state, *chart)) return kHrWrongSize;
    const McsSplitJets split = {state.position.Data(), state.velocity.Data(), state.acceleration.Data(),
                                state.jerk.Data()};
    // Path sampling converts here hundreds of times per item: a chart that
    // only lays its coordinates out skips the request and the adapter.
    if (const McsComponentLayout* layout = chart->DirectFrameLayout()) {
        // Clamps the order to 0 to 3, matching what MotionStateChartRequest does for the adapter
        // path.
        ComponentsToFrameStateSplit(*layout, order >= 3 ? 3 : order < 0 ? 0 : order, split, state.frame);
        return ChartAnswerAsResult(S_OK_);
    }
    const McsChartRequest request = MotionStateChartRequest(order);
    const McsConfiguration options = ConfigurationOfOptions(state.descriptor.options);
    const HRESULT r = chart->FrameAdapter()->ToTargetSplit(&request, &split, &options, &state.frame);
    // For a generic chart the conversion's answer is not passed on; the caller gets S_OK_.
    if (chart->GetChartType() == kMcsChartGeneric) return S_OK_;
    return ChartAnswerAsResult(r);
}

// Without a chart or with short vectors the preset values come back, and the adapter's answer is
// not reported. HoldsChartValues tells beforehand whether a conversion will take place.
FrameState2D GetFrameState2D(const CMotionState& state, int order) {
    FrameState2D out = {0.0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CMcsChart* chart = state.descriptor.chart.Get();
    if (!chart || !motion_state_detail::HoldsChartValues(state, *chart)) return out;
    const McsChartRequest request = MotionStateChartRequest(order);
    const McsConfiguration options = ConfigurationOfOptions(state.descriptor.options);
    // The adapter only reads the arrays.
    const McsSplitJets split = {const_cast<double*>(state.position.Data()), const_cast<double*>(state.velocity.Data()),
                                const_cast<double*>(state.acceleration.Data()), const_cast<double*>(state.jerk.Data())};
    chart->Frame2DAdapter()->ToTargetSplit(&request, &split, &options, &out);
    return out;
}

// ---- Metrics -------------------------------------------------------------------------------

Vec3 OriginDerivativeOfMotionState(const CMotionState& state, int order) {
    Vec3 v, a, j;
    switch (order) {
        case 1:
            return state.frame.vel.v + Cross(state.frame.vel.w, state.frame.pose.t);
        case 2:
            // The helper delivers the lower derivative along with the wanted one; v is discarded.
            OriginVelAccOfFrameState(state.frame, v, a);
            return a;
        case 3:
            OriginVelAccJerkOfFrameState(state.frame, v, a, j);
            return j;
        default:
            return {0, 0, 0};
    }
}

Twist BodyTwistOfMotionState(const CMotionState& state, int order) {
    const Twist* twist = motion_state_detail::TwistOfOrder(state.frame, order);
    if (!twist) return {{0, 0, 0}, {0, 0, 0}};
    // Inverts a copy, since the state is const and its pose must stay as it is.
    Frame3x4 inverse = state.frame.pose;
    InvertFrame(inverse);
    return TransformTwist(inverse, *twist);
}

// Returns the square, so ScaleTangentsToDistance takes the root itself. For an origin speed of 3,
// an angular speed of 1 and one additional axis at velocity 2, metric 0 gives 9, metric 1 gives 9
// + 2 = 11 and metric 2 gives 11 + 4 = 15. Any other metric gives 0, which that caller treats as a
// state at rest.
double SquaredSpeedNorm(const CMotionState& state, int metric) {
    switch (metric) {
        case 0: {
            const Vec3 v = OriginDerivativeOfMotionState(state, 1);
            return Dot(v, v);
        }
        case 1:
            return motion_state_detail::BodyInnerProduct(state, 1, 1);
        case 2:
            return motion_state_detail::BodyInnerProduct(state, 1, 1) +
                   motion_state_detail::AdditionalAxisProduct(state, 1, 1);
        default:
            return 0.0;
    }
}

// Generalizes SquaredSpeedNorm, which is the case of orders 1 and 1, and has to keep the same
// meaning for each metric. With metric 0 and orders 1 and 2 it is the origin's velocity times its
// acceleration, half the rate at which the squared speed changes.
double DerivativeInnerProduct(const CMotionState& state, int metric, int order1, int order2) {
    switch (metric) {
        case 0:
            return Dot(OriginDerivativeOfMotionState(state, order1), OriginDerivativeOfMotionState(state, order2));
        case 1:
            return motion_state_detail::BodyInnerProduct(state, order1, order2);
        case 2:
            return motion_state_detail::BodyInnerProduct(state, order1, order2) +
                   motion_state_detail::AdditionalAxisProduct(state, order1, order2);
        default:
            return 0.0;
    }
}

void ReparametrizeCoordinates(CMotionState& state, double a, double b, double c, int order) {
    if (order <= 0) return;
    uint64_t n = state.velocity.Count();
    // All three vectors are indexed together whatever the order, so the shortest one sets the
    // limit; values beyond it stay unchanged.
    if (state.acceleration.Count() < n) n = state.acceleration.Count();
    if (state.jerk.Count() < n) n = state.jerk.Count();
    for (uint64_t i = 0; i < n; ++i)
        motion_state_detail::ReparametrizeValues(state.velocity.Data()[i], state.acceleration.Data()[i],
                                                 state.jerk.Data()[i], a, b, c, order);
}

// Public form of the check above that also answers false when there is no chart.
bool HoldsChartValues(const CMotionState& state) {
    const CMcsChart* chart = state.descriptor.chart.Get();
    return chart && motion_state_detail::HoldsChartValues(state, *chart);
}

void ReparametrizeMotionState(CMotionState& state, double a, double b, double c, int order) {
    if (order <= 0) return;
    // Coordinates and twists get the same a, b, c and order, which keeps the frame consistent
    // without another chart conversion. Positions and pose do not depend on the parametrization
    // and stay.
    ReparametrizeCoordinates(state, a, b, c, order);
    double vel[6], acc[6], jerk[6];
    // Copied out as six doubles per twist so that one loop covers the linear and angular parts;
    // this requires Twist to hold exactly six contiguous doubles.
    std::memcpy(vel, &state.frame.vel, sizeof(vel));
    std::memcpy(acc, &state.frame.acc, sizeof(acc));
    std::memcpy(jerk, &state.frame.jerk, sizeof(jerk));
    for (int k = 0; k < 6; ++k) motion_state_detail::ReparametrizeValues(vel[k], acc[k], jerk[k], a, b, c, order);
    std::memcpy(&state.frame.vel, vel, sizeof(vel));
    std::memcpy(&state.frame.acc, acc, sizeof(acc));
    std::memcpy(&state.frame.jerk, jerk, sizeof(jerk));
}

// The counts of a decide how many values are compared, so b may hold more but not fewer. Frames,
// descriptors and jerks are not looked at, and order 3 therefore compares the same as order 2.
bool IsNearlyEqualMotionState(const CMotionState& a, const CMotionState& b, int order, double relTol, double absTol) {
    if (!motion_state_detail::NearlyEqualVectors(a.position, b.position, a.position.Count(), relTol, absTol))
        return false;
    if (order >= 1 &&
        !motion_state_detail::NearlyEqualVectors(a.velocity, b.velocity, a.velocity.Count(), relTol, absTol))
        return false;
    // Accelerations are compared over a's velocity count, so both vectors must hold at least that
    // many values.
    if (order >= 2 &&
        !motion_state_detail::NearlyEqualVectors(a.acceleration, b.acceleration, a.velocity.Count(), relTol, absTol))
        return false;
    return true;
}
