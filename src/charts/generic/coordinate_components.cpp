/*
 * Builds a frame, spatial or planar, by walking a list of coordinate blocks over split input
 * arrays, and manages the lists that own those blocks. ConvertBlocksToTarget finds the highest
 * requested order, lets the first block write the target and later ones compose onto it, and moves
 * the array pointers on by the sizes of each block. Those sizes are fixed when a block is made,
 * and the list keeps their totals. CollectCoordinateCodes walks the same list to describe the
 * stored values. The target travels as an untyped pointer, so the view of the list must match the
 * type passed in: FrameState for spatial blocks, FrameState2D for planar ones.
 */
#include "charts/generic/coordinate_components.h"

#include "charts/generic/generic_chart.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/planar_pose.h"
#include "runtime/services/memory.h"

namespace {
namespace coordinate_components_detail {

// Codes of the unnumbered X, Y, Z and the other stored-value codes.
constexpr uint16_t kUnnumberedX = 16, kUnnumberedY = 32, kUnnumberedZ = 48;
// These repeat the numbers that GetBlockDofCode returns for the rotation, axis and filler blocks,
// so both places have to change together.
constexpr uint16_t kRotationEntry = 274, kAxisValue = 2, kOpaqueValue = 1;
// Codes that keep the numbering of X, Y, Z going.
constexpr uint16_t kNumberingCodes[] = {0x11, 0x16, 0x21, 0x26, 0x31, 0x36, 0x71, 0x72, 0, 1, 2};

void AppendRepeated(RtVector<uint16_t>& out, uint16_t code, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out.PushBack(code);
}

// The translation state of a block: identity rotation, translation and
// linear parts from its values (z = 0 for the XY kinds) up to `highest`.
FrameState TranslationState(const ComponentTraversal& t, int highest, int dims) {
    // Orders above `highest` stay zero, so the result is a complete state whichever form is run.
    FrameState s = {kIdentityFrame, {}, {}, {}};
    Vec3* parts[4] = {&s.pose.t, &s.vel.v, &s.acc.v, &s.jerk.v};
    for (int k = 0; k <= highest; ++k) {
        const double* in = t.in[k];
        *parts[k] = {in[0], in[1], dims == 3 ? in[2] : 0.0};
    }
    return s;
}

// state := other * state for the orders up to `highest`; higher twists stay.
void PreMultiplyUpTo(FrameState& state, const FrameState& other, int highest) {
    // With position alone the twists of the target are neither read nor written.
    if (highest == 0) {
        PreMultiplyFrame(state.pose, other.pose);
        return;
    }
    // The full product works on copies, so the orders above `highest` can be blanked for the
    // calculation without being lost from the target.
    FrameState s = state, o = other;
    // Unrequested orders enter the product as zero, not as whatever the target happens to hold.
    if (highest < 3) s.jerk = o.jerk = {};
    if (highest < 2) s.acc = o.acc = {};
    PreMultiplyFrameState(s, o);
    state.pose = s.pose;
    state.vel = s.vel;
    // For highest = 1, the acceleration and jerk of the target come out unchanged, although the
    // product computed its own.
    if (highest >= 2) state.acc = s.acc;
    if (highest >= 3) state.jerk = s.jerk;
}

// The rotation block as a frame state: its matrix, its rates as angular parts.
FrameState RotationState(const ComponentTraversal& t, int highest) {
    FrameState s = {kIdentityFrame, {}, {}, {}};
    for (int i = 0; i < 9; ++i) s.pose.R.m[i] = t.in[0][i];
    Twist* twists[3] = {&s.vel, &s.acc, &s.jerk};
    // Angular rates start at in[1], since in[0] holds the nine matrix entries. The linear parts
    // stay zero: the block turns about its own origin.
    for (int k = 1; k <= highest; ++k) twists[k - 1]->w = {t.in[k][0], t.in[k][1], t.in[k][2]};
    return s;
}

FrameState2D PlanarTranslationState(const ComponentTraversal& t, int highest) {
    // Sine 0 and cosine 1 come first: the identity rotation, with position and derivatives zero.
    FrameState2D s = {0.0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s.x = t.in[0][0], s.y = t.in[0][1];
    // The comma makes both assignments one statement, so the condition guards the second as well;
    // a semicolon there would read a null array in the lower forms.
    if (highest >= 1) s.vx = t.in[1][0], s.vy = t.in[1][1];
    if (highest >= 2) s.ax = t.in[2][0], s.ay = t.in[2][1];
    if (highest >= 3) s.jx = t.in[3][0], s.jy = t.in[3][1];
    return s;
}

void WriteTranslation(const ComponentTraversal& t, int highest, int dims) {
    *static_cast<FrameState*>(t.target) = TranslationState(t, highest, dims);
}

void ComposeTranslation(const ComponentTraversal& t, int highest, int dims) {
    FrameState& target = *static_cast<FrameState*>(t.target);
    // Velocity and acceleration forms of an (x, y) block have kernels of their own that take the
    // arrays directly. The position and jerk forms, and (x, y, z) blocks at any order, use the
    // general product.
    if (dims == 2 && (highest == 1 || highest == 2)) {
        const PlanarTranslationRefs refs = {t.in[0], t.in[1], highest >= 2 ? t.in[2] : nullptr, nullptr};
        if (highest == 1)
            PreTranslateFrameStateVel(target, refs);
        else
            PreTranslateFrameStateAcc(target, refs);
        return;
    }
    PreMultiplyUpTo(target, TranslationState(t, highest, dims), highest);
}

}  // namespace coordinate_components_detail
}  // namespace

// The default adds nothing; the filler block is the kind that keeps it, so fillers are not carried
// over to another chart.
void CoordinateComponent::AddToGenericChart(CMcsGenericChart&) const {}
void CoordinateComponent::AppendCodes(RtVector<uint16_t>&) const {}

// ---- Lists ----------------------------------------------------------------------------

CoordinateComponentList::~CoordinateComponentList() { Clear(); }

// Capacity at least doubles when full, which keeps repeated appends cheap. Count 4 at capacity 4
// needs 5 and reserves 8; an empty list has doubled = 0 and reserves 1.
void CoordinateComponentList::ReserveOne() {
    const uint64_t needed = components_.Count() + 1;
    if (components_.Capacity() >= needed) return;
    const uint64_t doubled = 2 * components_.Capacity();
    components_.Reserve(doubled > needed ? doubled : needed);
}

// From here on the list owns the block and frees it with MemDelete, so it must come from MemNew
// and must not be appended twice. A null block changes no total.
void CoordinateComponentList::Append(CoordinateComponent* component) {
    if (!component) return;
    ReserveOne();
    components_.PushBack(component);
    dims_ += component->Dims();
    values_ += component->Values();
    extra_ += component->Extra();
    ++count_;
}

void CoordinateComponentList::Clear() {
    for (uint64_t i = 0; i < components_.Count(); ++i) MemDelete(components_[i]);
    components_.Clear();
    // The totals go back to zero with the blocks, or the next Append would add to the old sums.
    dims_ = values_ = extra_ = count_ = 0;
}

void AddVectorCoordinates(CoordinateComponentList& list, int32_t n) {
    if (n <= 0) return;
    // Reserving before the block is made means that a failed reservation leaves no block without
    // an owner, and a failed MemNew leaves the list with nothing worse than spare room.
    list.ReserveOne();
    list.Append(MemNew<AxisVectorComponent>(n));
}

// The sizes are not tested, unlike in AddVectorCoordinates, so a filler of size 0 still becomes a
// block and is counted.
void AddOpaqueComponent(CoordinateComponentList& list, int32_t dims, int32_t values) {
    list.ReserveOne();
    list.Append(MemNew<OpaqueComponent>(dims, values));
}

void AppendPlanarXYComponent(CoordinateComponentList& list) {
    list.ReserveOne();
    list.Append(MemNew<PlanarXYComponent>());
}

void AppendComponent(CoordinateComponentList& list, CoordinateComponent*& component) {
    if (!component) return;
    // If this raises, the caller still holds the pointer and still owns the block. After it, the
    // reservation inside Append finds room and returns at once.
    list.ReserveOne();
    list.Append(component);
    component = nullptr;
}

void ClearComponentVector(CoordinateComponentList& list) { list.Clear(); }

void CollectCoordinateCodes(const CoordinateComponentList& list, RtVector<uint16_t>& out) {
    using namespace coordinate_components_detail;
    // Earlier contents of `out` are discarded, even when the list has no values.
    out.Clear();
    if (list.Values() == 0) return;
    for (int32_t i = 0; i < list.Count(); ++i) list.At(i)->AppendCodes(out);
    for (uint64_t i = 0; i < out.Count(); ++i) {
        const uint16_t code = out[i];
        if (code == kUnnumberedX || code == kUnnumberedY || code == kUnnumberedZ) {
            // 16, 32 and 48 become 17, 33 and 49, the codes that GetBlockDofCode gives for the
            // same coordinates.
            out[i] = static_cast<uint16_t>(code + 1);
            continue;
        }
        bool keeps = false;
        for (uint16_t c : kNumberingCodes) keeps = keeps || code == c;
        // The codes 16, 32, 274, 16 become 17, 33, 274, 16: the rotation entry ends the pass and
        // the last X stays unnumbered. An axis value does not end it, so 2, 16 becomes 2, 17.
        if (!keeps) break;
    }
}

void ConvertBlocksToTarget(const CoordinateComponentList& list, const McsChartRequest* request,
                           const McsSplitJets* input, void* target, const McsSplitJets* extra) {
    if (!request || !input || !target) return;
    // The scan runs down from jerk and stops at the first order requested. A request for
    // acceleration alone gives highest = 2, and position and velocity are then needed and computed
    // too, because the composition of an order uses those below it.
    int highest = -1;
    for (int k = 3; k >= 0 && highest < 0; --k)
        if (request->orders[k]) highest = k;
    if (highest < 0) return;
    const double* in[4] = {input->positions, input->velocities, input->accelerations, input->jerks};
    // Null arrays are accepted when the list stores no values; otherwise one missing array up to
    // `highest` ends the call with the target untouched.
    if (list.Values() != 0)
        for (int k = 0; k <= highest; ++k)
            if (!in[k]) return;
    ComponentTraversal t = {{in[0], in[1], in[2], in[3]}, {nullptr, nullptr, nullptr, nullptr}, target};
    if (extra) {
        t.extra[0] = extra->positions, t.extra[1] = extra->velocities;
        t.extra[2] = extra->accelerations, t.extra[3] = extra->jerks;
    }
    // Blocks see null for the orders outside the form, in the inputs and in the extra outputs.
    for (int k = highest + 1; k < 4; ++k) t.in[k] = nullptr, t.extra[k] = nullptr;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const CoordinateComponent* c = list.At(i);
        // Axis and filler blocks do not write the target even in first place; it then keeps the
        // caller's contents, and the next block composes onto those.
        if (i == 0)
            c->WriteAsFirst(t, highest);
        else
            c->Compose(t, highest);
        // Positions advance by Values and derivatives by Dims, which differ for a rotation (9 and
        // 3). For XYZ, rotation, axis vector, the blocks start at 0, 3, 12 in the position array
        // and at 0, 3, 6 in the derivative arrays.
        t.in[0] += c->Values();
        for (int k = 1; k <= highest; ++k) t.in[k] += c->Dims();
        for (int k = 0; k <= highest; ++k)
            if (t.extra[k]) t.extra[k] += c->Extra();
    }
}

// ---- The kinds --------------------------------------------------------------------------

uint32_t PlanarXYComponent::GetBlockDofCode(uint32_t k) const { return k == 0 ? 17 : (k == 1 ? 33 : 0); }
void PlanarXYComponent::WriteAsFirst(const ComponentTraversal& t, int highest) const {
    *static_cast<FrameState2D*>(t.target) = coordinate_components_detail::PlanarTranslationState(t, highest);
}
void PlanarXYComponent::Compose(const ComponentTraversal& t, int highest) const {
    FrameState2D& target = *static_cast<FrameState2D*>(t.target);
    if (highest == 0) {
        const PlanarTranslationRefs refs = {t.in[0], nullptr, nullptr, nullptr};
        PreTranslatePose2D(target, refs);
        // Brings sine and cosine back to unit length; the forms with derivatives below have no
        // such step here.
        RenormalizeSinCos(target.s, target.c);
        return;
    }
    const FrameState2D other = coordinate_components_detail::PlanarTranslationState(t, highest);
    if (highest == 1) PreMultiplyFrameState2DVel(target, other);
    if (highest == 2) PreMultiplyFrameState2DAcc(target, other);
    if (highest == 3) PreMultiplyFrameState2D(target, other);
}
void PlanarXYComponent::AddToGenericChart(CMcsGenericChart& chart) const { AddXYCoordinates(chart); }
void PlanarXYComponent::AppendCodes(RtVector<uint16_t>& out) const {
    out.PushBack(coordinate_components_detail::kUnnumberedX);
    out.PushBack(coordinate_components_detail::kUnnumberedY);
}

// Any k past the last coordinate gives 0, which is not the code of a coordinate.
uint32_t SpatialXYComponent::GetBlockDofCode(uint32_t k) const { return k == 0 ? 17 : (k == 1 ? 33 : 0); }
void SpatialXYComponent::WriteAsFirst(const ComponentTraversal& t, int highest) const {
    coordinate_components_detail::WriteTranslation(t, highest, 2);
}
void SpatialXYComponent::Compose(const ComponentTraversal& t, int highest) const {
    coordinate_components_detail::ComposeTranslation(t, highest, 2);
}
void SpatialXYComponent::AddToGenericChart(CMcsGenericChart& chart) const { AddXYCoordinates(chart); }
void SpatialXYComponent::AppendCodes(RtVector<uint16_t>& out) const {
    out.PushBack(coordinate_components_detail::kUnnumberedX);
    out.PushBack(coordinate_components_detail::kUnnumberedY);
}

uint32_t SpatialXYZComponent::GetBlockDofCode(uint32_t k) const {
    return k == 0 ? 17 : (k == 1 ? 33 : (k == 2 ? 49 : 0));
}
void SpatialXYZComponent::WriteAsFirst(const ComponentTraversal& t, int highest) const {
    coordinate_components_detail::WriteTranslation(t, highest, 3);
}
void SpatialXYZComponent::Compose(const ComponentTraversal& t, int highest) const {
    coordinate_components_detail::ComposeTranslation(t, highest, 3);
}
void SpatialXYZComponent::AddToGenericChart(CMcsGenericChart& chart) const { AddScalarCoordinate(chart); }
void SpatialXYZComponent::AppendCodes(RtVector<uint16_t>& out) const {
    out.PushBack(coordinate_components_detail::kUnnumberedX);
    out.PushBack(coordinate_components_detail::kUnnumberedY);
    out.PushBack(coordinate_components_detail::kUnnumberedZ);
}

// First in a list, the block is the whole target: its rotation at the origin
// with its rates (it reads only its own values).
void RotationMatrixComponent::WriteAsFirst(const ComponentTraversal& t, int highest) const {
    *static_cast<FrameState*>(t.target) = coordinate_components_detail::RotationState(t, highest);
}
// Multiplying on the right turns the frame in its own axes and keeps its origin, while translation
// blocks multiply on the left and shift the origin in base axes. The pose is therefore the same
// for XY (1, 2) then R as for R then XY: rotation R at (1, 2, 0).
void RotationMatrixComponent::Compose(const ComponentTraversal& t, int highest) const {
    FrameState& target = *static_cast<FrameState*>(t.target);
    const FrameState other = coordinate_components_detail::RotationState(t, highest);
    switch (highest) {
        case 0:
            // The position form changes the matrix alone; the translation needs no update under a
            // rotation on the right.
            PostMultiplyRotation(target.pose.R, other.pose.R);
            break;
        case 1:
            PostMultiplyFrameStateVel(target, other);
            break;
        case 2:
            PostMultiplyFrameStateAcc(target, other);
            break;
        default:
            PostMultiplyFrameState(target, other);
            break;
    }
}
void RotationMatrixComponent::AddToGenericChart(CMcsGenericChart& chart) const { AddRotationCoordinate(chart); }
void RotationMatrixComponent::AppendCodes(RtVector<uint16_t>& out) const {
    coordinate_components_detail::AppendRepeated(out, coordinate_components_detail::kRotationEntry, 9);
}

void AxisVectorComponent::Compose(const ComponentTraversal& t, int highest) const {
    for (int k = 0; k <= highest; ++k) {
        // Callers may ask for the axis values of some orders and pass null for the rest. The
        // target is not touched.
        if (!t.extra[k]) continue;
        for (int32_t i = 0; i < Extra(); ++i) t.extra[k][i] = t.in[k][i];
    }
}
// Each view gets a block of its own, since each list deletes what it holds.
void AxisVectorComponent::AddToGenericChart(CMcsGenericChart& chart) const {
    AddVectorCoordinates(chart.Planar(), Dims());
    AddVectorCoordinates(chart.Spatial(), Dims());
}
void AxisVectorComponent::AppendCodes(RtVector<uint16_t>& out) const {
    coordinate_components_detail::AppendRepeated(out, coordinate_components_detail::kAxisValue, Values());
}

// The count follows the position values, not the derivative size, so the codes stay aligned with
// the position array when the two differ.
void OpaqueComponent::AppendCodes(RtVector<uint16_t>& out) const {
    coordinate_components_detail::AppendRepeated(out, coordinate_components_detail::kOpaqueValue, Values());
}
