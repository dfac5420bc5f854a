// The multi-axis motion state: position, velocity, acceleration and jerk of a
// chart's coordinates followed by the additional axes, the equivalent frame
// state, and the descriptor that says how the vectors are read. States are
// built on the stack in cyclic code: each vector keeps twelve values inline
// (the generic pose layout has twelve positions) and spills to the heap only
// beyond that.
#pragma once

#include <cstdint>

#include "charts/base/mcs_chart.h"
#include "runtime/containers/rt_inline_vector.h"

// No chart where one is needed.
inline constexpr HRESULT kHrMotionStateNoChart = Hr(0x98118F48u);

// A chart answer as a result: 0 and 1 succeed, a failure passes through,
// any other r becomes r OR 0x98110000.
inline HRESULT ChartAnswerAsResult(HRESULT r) { return r < 2 ? r : Hr(uint32_t(r) | 0x98110000u); }
inline bool ChartAnswerFailed(HRESULT r) { return r < 0 || r >= 2; }

struct StateDescriptor {
    RtSharedPtr<CMcsChart> chart;
    uint32_t additionalAxisCount = 0;
    // Opaque chart options: the first four words of a McsConfiguration.
    uint8_t options[16] = {};
};

class CMotionState {
public:
    // Empty: sizes 0, identity frame at rest, no chart.
    CMotionState();
    CMotionState(const CMotionState& other);
    CMotionState(CMotionState&& other) noexcept;
    CMotionState& operator=(const CMotionState& other);
    CMotionState& operator=(CMotionState&& other) noexcept;
    ~CMotionState() = default;

    AxisValueVector position;
    AxisValueVector velocity;
    AxisValueVector acceleration;
    AxisValueVector jerk;
    FrameState frame;
    StateDescriptor descriptor;
};

// ---- Vectors and value semantics --------------------------------------------------

void CopyConstructAxisValueVector(AxisValueVector& target, const AxisValueVector& source);
// A heap source hands over its buffer and is left empty inline; an inline
// source is copied.
void MoveConstructAxisValueVector(AxisValueVector& target, AxisValueVector& source);
void CopyAssignAxisValueVector(AxisValueVector& target, const AxisValueVector& source);
// Inline source: copied. Inline target: takes the source's buffer, the source
// is left empty inline. Both on the heap: buffers swapped.
void MoveAssignAxisValueVector(AxisValueVector& target, AxisValueVector& source);
// Grows to exactly n (new entries 0.0) when n exceeds the capacity; shrinking
// only sets the count.
void ResizeAxisValueVector(AxisValueVector& vector, uint64_t n);

// The targets are constructed states (the constructors above use these).
void CopyConstructMotionState(CMotionState& target, const CMotionState& source);
void MoveConstructMotionState(CMotionState& target, CMotionState& source);
void AssignMotionState(CMotionState& target, const CMotionState& source);
void MoveAssignMotionState(CMotionState& target, CMotionState& source);

// ---- Descriptors ----------------------------------------------------------------------

// The chart of the code (none for a code without chart class), options zero.
StateDescriptor MakeStateDescriptor(uint32_t chartTypeCode, uint32_t additionalAxisCount);
// The options are not compared; generic and kinematic charts compare by codes.
bool IsSameStateDescriptor(const StateDescriptor& a, const StateDescriptor& b);
// The same chart object; or two fixed charts of one type; or fixed and
// generic charts with the same codes in order.
bool IsSameChart(const CMcsChart* a, const CMcsChart* b);
// 0 planar point, 1 spatial point, 2 planar pose, 3 anything else or no chart.
int GetStateDescriptorKind(const StateDescriptor& descriptor);
// Velocity-level coordinates of a chart: the generic chart's layout keeps its
// own count, every other chart has one per coordinate.
uint32_t VelocityLevelCountOfChart(const CMcsChart& chart);
// Position and velocity-level sizes of a descriptor (0 without chart).
uint32_t PositionSizeOfDescriptor(const StateDescriptor& descriptor);
uint32_t VelocityLevelSizeOfDescriptor(const StateDescriptor& descriptor);
// Nothing for the same descriptor; else takes it over and resizes (values
// kept, new ones 0.0).
void SetStateDescriptor(CMotionState& state, const StateDescriptor& descriptor);

// The whole record a conversion reads: the descriptor's 16 bytes, the rest 0.
McsConfiguration ConfigurationOfOptions(const uint8_t options[16]);
// Position flag and the derivative flags up to order, the solver defaults.
McsChartRequest MotionStateChartRequest(int order);

// ---- Cartesian frame --------------------------------------------------------------------

// The frame from the coordinates up to order (0 to 3). No chart: 0x98118F48,
// vectors shorter than the chart's counts: 0x98110705, both with the frame
// unchanged; the generic chart answers 0.
HRESULT UpdateFrameStateFromCoordinates(CMotionState& state, int order);
// Heading (0, 1) and zeros without chart (or with vectors shorter than the
// chart's counts); the adapter's code is not looked at.
FrameState2D GetFrameState2D(const CMotionState& state, int order);

// ---- Metrics --------------------------------------------------------------------------------

// Velocity (1), acceleration (2) or jerk (3) of the frame origin; else zero.
Vec3 OriginDerivativeOfMotionState(const CMotionState& state, int order);
// The order's twist seen from the moving frame; zero for other orders.
Twist BodyTwistOfMotionState(const CMotionState& state, int order);
// Metric 0: |origin velocity|^2; 1: |v_b|^2 + 2 |w_b|^2; 2: 1 plus the
// additional axes' squared rates; any other: 0.
double SquaredSpeedNorm(const CMotionState& state, int metric);
// The bilinear form of the same metric between two derivative orders.
double DerivativeInnerProduct(const CMotionState& state, int metric, int order1, int order2);
// Chain rule for a new parameter with dt/ds = a, d2t/ds2 = b, d3t/ds3 = c,
// on the derivative vectors and the frame's twists up to order.
void ReparametrizeMotionState(CMotionState& state, double a, double b, double c, int order);
// The same chain rule on the derivative vectors alone (the frame as it was).
void ReparametrizeCoordinates(CMotionState& state, double a, double b, double c, int order);
// Whether the state has a chart and its vectors hold the chart's
// coordinates at every order (what a frame conversion reads).
bool HoldsChartValues(const CMotionState& state);
// Positions, then velocities (order >= 1) and accelerations (order >= 2)
// over a's sizes; false when b holds fewer values. The frame is not compared.
bool IsNearlyEqualMotionState(const CMotionState& a, const CMotionState& b, int order, double relTol, double absTol);
