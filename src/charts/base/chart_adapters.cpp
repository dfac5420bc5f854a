// The adapter interfaces of every chart. Each slot checks its pointers,
// works on a copy of the caller's request (so the caller's order flags and
// wrap word never change), sets the copy's order word (position only for the
// positions forms; every order up to the highest requested for the jets and
// split forms) and forwards to its target's main slots. The composed frame
// adapters run the point and then the rotation conversion; the split forms
// gather the four order arrays into jets, and scatter them back.
#include "charts/base/mcs_chart.h"

#include "charts/kernels/derivative_orders.h"

namespace {
namespace chart_adapters_detail {

using mcs_adapters::Target;

// At most this many coordinates pass through an adapter's buffers.
constexpr uint32_t kMaxAdapterCoordinates = 8;

// The copy is returned by value and lives in the calling slot's stack frame, so the pointer to it
// that the chart's conversions receive is valid only for the length of that one call.
McsChartRequest CopyWithOrders(const McsChartRequest* request, uint32_t word) {
    McsChartRequest copy = *request;
    SetMcsOrderWord(copy, word);
    return copy;
}

// Left undefined on purpose of the lookup: a target without a specialization below stops the build
// when its adapter is instantiated, instead of failing at run time.
template <Target T>
struct Slots;

// Binds one target to the four chart methods that serve it. POSE and JETS must be the types the
// target's interface declares, because the adapter passes its own Pose and Jets pointers straight
// through. The methods are given in the order to-pose, to-jets, from-pose, from-jets; the chart's
// result code is returned unchanged.
#define KV_CHART_ADAPTER_SLOTS(TARGET, POSE, JETS, TO_POSE, TO_JETS, FROM_POSE, FROM_JETS)                      \
    template <>                                                                                               \
    struct Slots<mcs_adapters::TARGET> {                                                                      \
        static HRESULT ToPose(CMcsChart* c, McsChartRequest* r, const double* p, const McsConfiguration* o, \
                              POSE* out) {                                                                    \
            return c->TO_POSE(r, p, o, out);                                                                  \
        }                                                                                                     \
        static HRESULT ToJets(CMcsChart* c, McsChartRequest* r, const CoordinateJet* j,                   \
                              const McsConfiguration* o, JETS* out) {                                         \
            return c->TO_JETS(r, j, o, out);                                                                  \
        }                                                                                                     \
        static HRESULT FromPose(CMcsChart* c, McsChartRequest* r, const POSE* in, const McsConfiguration* o, \
                                double* out) {                                                                \
            return c->FROM_POSE(r, in, o, out);                                                               \
        }                                                                                                     \
        static HRESULT FromJets(CMcsChart* c, McsChartRequest* r, const JETS* in, const McsConfiguration* o, \
                                CoordinateJet* out) {                                                         \
            return c->FROM_JETS(r, in, o, out);                                                               \
        }                                                                                                     \
    };

// The two frame targets here call the chart's own whole-frame conversions; the composed targets
// further down reach the same pose types through separate point and rotation calls.
KV_CHART_ADAPTER_SLOTS(kPoint2D, Vec2, PositionState2D, ConvertToPoint2D, ConvertToPoint2DJets, ConvertFromPoint2D,
                       ConvertFromPoint2DJets)
KV_CHART_ADAPTER_SLOTS(kPoint, Vec3, PositionState, ConvertToPoint, ConvertToPointJets, ConvertFromPoint,
                       ConvertFromPointJets)
KV_CHART_ADAPTER_SLOTS(kRotation2D, Rotation2D, RotationState2D, ConvertToRotation2D, ConvertToRotation2DJets,
                       ConvertFromRotation2D, ConvertFromRotation2DJets)
KV_CHART_ADAPTER_SLOTS(kRotation, RotationMatrix, RotationState, ConvertToRotation, ConvertToRotationJets,
                       ConvertFromRotation, ConvertFromRotationJets)
KV_CHART_ADAPTER_SLOTS(kFrame2D, Pose2D, FrameState2D, ConvertToPose2D, ConvertToFrameState2D, ConvertFromPose2D,
                       ConvertFromFrameState2D)
KV_CHART_ADAPTER_SLOTS(kFrame, Frame3x4, FrameState, ConvertToPose, ConvertToFrameState, ConvertFromPose,
                       ConvertFromFrameState)
#undef KV_CHART_ADAPTER_SLOTS

// ---- The composed 2D pose: point (x, y) and rotation (sin, cos) --------------------

template <>
struct Slots<mcs_adapters::kPose2DComposed> {
    // Pose2D stores x, y, s and c side by side, so the point and rotation conversions work on
    // locals that are copied back. The point is written back before its result is tested, and it
    // stays in place when the rotation then fails: after a failing code the pose may be partly
    // new.
    static HRESULT ToPose(CMcsChart* c, McsChartRequest* r, const double* p, const McsConfiguration* o,
                          Pose2D* out) {
        // Seeded from the caller's pose, so a component that the conversion leaves unwritten keeps
        // its old value when the local is copied back. The rotation below is seeded for the same
        // reason.
        Vec2 point = {out->x, out->y};
        HRESULT hr = c->ConvertToPoint2D(r, p, o, &point);
        out->x = point.x;
        out->y = point.y;
        if (Failed(hr)) return hr;
        Rotation2D rotation = {out->s, out->c};
        hr = c->ConvertToRotation2D(r, p, o, &rotation);
        out->s = rotation.s;
        out->c = rotation.c;
        return hr;
    }
    // Unlike ToPose, both conversions finish in locals before the output is touched, so a failure
    // of either one leaves the caller's state as it was.
    static HRESULT ToJets(CMcsChart* c, McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* o,
                          FrameState2D* out) {
        PositionState2D point = {};
        HRESULT hr = c->ConvertToPoint2DJets(r, j, o, &point);
        if (Failed(hr)) return hr;
        // Starts as the identity at rest (sine 0, cosine 1): all zeros would not be a rotation,
        // and whatever the conversion leaves unwritten is copied out below.
        RotationState2D rotation = {0.0, 1.0, 0.0, 0.0, 0.0};
        hr = c->ConvertToRotation2DJets(r, j, o, &rotation);
        if (Failed(hr)) return hr;
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        // range[1] is the lowest order and range[0] the highest. With range {2, 0} the loop copies
        // pose, velocity and acceleration, and the jerk fields of the output keep their values. A
        // negative lowest order ends the loop at once, so nothing is copied.
        for (int32_t k = range[1]; k >= 0 && k <= range[0]; ++k) {
            switch (k) {
                case 0:
                    out->x = point.p.x, out->y = point.p.y, out->s = rotation.s, out->c = rotation.c;
                    break;
                case 1:
                    out->vx = point.v.x, out->vy = point.v.y, out->wz = rotation.w;
                    break;
                case 2:
                    out->ax = point.a.x, out->ay = point.a.y, out->alphaz = rotation.alpha;
                    break;
                default:
                    out->jx = point.j.x, out->jy = point.j.y, out->zetaz = rotation.zeta;
                    break;
            }
        }
        return hr;
    }
    // Both conversions write into the same coordinate array, so the order matters: where both set
    // a coordinate, the rotation's value stands. If the rotation fails, the array may already hold
    // the point's results.
    static HRESULT FromPose(CMcsChart* c, McsChartRequest* r, const Pose2D* in, const McsConfiguration* o,
                            double* out) {
        const Vec2 point = {in->x, in->y};
        const HRESULT hr = c->ConvertFromPoint2D(r, &point, o, out);
        if (Failed(hr)) return hr;
        const Rotation2D rotation = {in->s, in->c};
        return c->ConvertFromRotation2D(r, &rotation, o, out);
    }
    // Hands the conversions only the orders up to the highest one requested; the higher ones stay
    // at rest. For h = 1 the position, sine, cosine and both velocities are taken from the input,
    // while acceleration and jerk remain zero. A negative h leaves the origin and the identity.
    static HRESULT FromJets(CMcsChart* c, McsChartRequest* r, const FrameState2D* in, const McsConfiguration* o,
                            CoordinateJet* out) {
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        const int32_t h = range[0];
        PositionState2D point = {};
        RotationState2D rotation = {0.0, 1.0, 0.0, 0.0, 0.0};
        // The comma joins the point and rotation assignments into one statement, so the condition
        // governs both halves. Splitting them with a semicolon would make the rotation part
        // unconditional.
        if (h >= 0) point.p = {in->x, in->y}, rotation.s = in->s, rotation.c = in->c;
        if (h >= 1) point.v = {in->vx, in->vy}, rotation.w = in->wz;
        if (h >= 2) point.a = {in->ax, in->ay}, rotation.alpha = in->alphaz;
        if (h >= 3) point.j = {in->jx, in->jy}, rotation.zeta = in->zetaz;
        const HRESULT hr = c->ConvertFromPoint2DJets(r, &point, o, out);
        if (Failed(hr)) return hr;
        return c->ConvertFromRotation2DJets(r, &rotation, o, out);
    }
};

// ---- The composed 3D pose: point and rotation ------------------------------------------

template <>
struct Slots<mcs_adapters::kPoseComposed> {
    // Frame3x4 holds the translation and the rotation as separate members of the types the
    // conversions take, so they write into the output directly. When the rotation fails, the new
    // translation is already in place.
    static HRESULT ToPose(CMcsChart* c, McsChartRequest* r, const double* p, const McsConfiguration* o,
                          Frame3x4* out) {
        const HRESULT hr = c->ConvertToPoint(r, p, o, &out->t);
        if (Failed(hr)) return hr;
        return c->ConvertToRotation(r, p, o, &out->R);
    }
    // Works through locals as the 2D form does, so the output changes only after both conversions
    // have succeeded.
    static HRESULT ToJets(CMcsChart* c, McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* o,
                          FrameState* out) {
        PositionState point = {};
        HRESULT hr = c->ConvertToPointJets(r, j, o, &point);
        if (Failed(hr)) return hr;
        RotationState rotation = kIdentityRotationState;
        hr = c->ConvertToRotationJets(r, j, o, &rotation);
        if (Failed(hr)) return hr;
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        // Same selection by order as in 2D: with range {1, 0} only the pose and the velocity twist
        // are written, and acceleration and jerk in the output are left alone.
        for (int32_t k = range[1]; k >= 0 && k <= range[0]; ++k) {
            switch (k) {
                case 0:
                    out->pose.t = point.p, out->pose.R = rotation.R;
                    break;
                case 1:
                    out->vel.v = point.v, out->vel.w = rotation.w;
                    break;
                case 2:
                    out->acc.v = point.a, out->acc.w = rotation.alpha;
                    break;
                default:
                    out->jerk.v = point.j, out->jerk.w = rotation.zeta;
                    break;
            }
        }
        return hr;
    }
    // The rotation runs second on the same array and therefore has the last word on a coordinate
    // that both conversions set; it is skipped when the point conversion fails.
    static HRESULT FromPose(CMcsChart* c, McsChartRequest* r, const Frame3x4* in, const McsConfiguration* o,
                            double* out) {
        const HRESULT hr = c->ConvertFromPoint(r, &in->t, o, out);
        if (Failed(hr)) return hr;
        return c->ConvertFromRotation(r, &in->R, o, out);
    }
    static HRESULT FromJets(CMcsChart* c, McsChartRequest* r, const FrameState* in, const McsConfiguration* o,
                            CoordinateJet* out) {
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        const int32_t h = range[0];
        PositionState point = {};
        RotationState rotation = kIdentityRotationState;
        // Every step also requires h to be at most 3, the jerk order. For h = 2 the first three
        // steps apply and the jerk stays zero; for an h outside 0 to 3 none applies, and the
        // conversions receive the origin with the identity rotation.
        if (h >= 0 && h <= 3) point.p = in->pose.t, rotation.R = in->pose.R;
        if (h >= 1 && h <= 3) point.v = in->vel.v, rotation.w = in->vel.w;
        if (h >= 2 && h <= 3) point.a = in->acc.v, rotation.alpha = in->acc.w;
        if (h == 3) point.j = in->jerk.v, rotation.zeta = in->jerk.w;
        const HRESULT hr = c->ConvertFromPointJets(r, &point, o, out);
        if (Failed(hr)) return hr;
        return c->ConvertFromRotationJets(r, &rotation, o, out);
    }
};

// The branch is picked at compile time. The final false serves the five targets whose interfaces
// have no such slot: the explicit instantiations at the end of the file compile this member for
// them as well, so it needs an answer there.
template <Target T>
bool DeterminesAll(const CMcsChart* c) {
    if constexpr (T == mcs_adapters::kPoint2D) return c->Point2DDeterminesAllCoordinates();
    if constexpr (T == mcs_adapters::kPoint) return c->PointDeterminesAllCoordinates();
    if constexpr (T == mcs_adapters::kFrame2D) return c->Frame2DDeterminesAllCoordinates();
    return false;
}

}  // namespace chart_adapters_detail
}  // namespace

namespace mcs_adapters {

// The options pointer is not checked but passed on as it is, here and in the other slots. The
// caller's order word has no influence: even a request with no orders set gets its positions
// converted.
template <class I, Target T>
HRESULT Adapter<I, T>::ToTargetPositions(const McsChartRequest* request, const double* positions,
                                         const McsConfiguration* options, Pose* out) {
    if (!request || !positions || !out) return kHrMcsNullPointer;
    McsChartRequest copy = chart_adapters_detail::CopyWithOrders(request, kMcsOrdersPos);
    return chart_adapters_detail::Slots<T>::ToPose(chart_, &copy, positions, options, out);
}

// The order of the checks is part of the behaviour. The request comes first because the order word
// is read from it; an empty word then succeeds before the data pointers are looked at, so a caller
// that asks for no orders may pass null for both and nothing is written.
template <class I, Target T>
HRESULT Adapter<I, T>::ToTargetJets(const McsChartRequest* request, const CoordinateJet* jets,
                                    const McsConfiguration* options, Jets* out) {
    if (!request) return kHrMcsNullPointer;
    const uint32_t word = PromotedMcsOrderWord(*request);
    if (word == 0) return S_OK_;
    if (!jets || !out) return kHrMcsNullPointer;
    McsChartRequest copy = chart_adapters_detail::CopyWithOrders(request, word);
    return ForwardJets(&copy, jets, options, out);
}

// Only the positions array is mandatory. A missing velocity, acceleration or jerk array counts as
// zeros: a coordinate at 5.0 with no other arrays becomes the jet {5, 0, 0, 0}, even when higher
// orders are requested.
template <class I, Target T>
HRESULT Adapter<I, T>::ToTargetSplit(const McsChartRequest* request, const McsSplitJets* split,
                                     const McsConfiguration* options, Jets* out) {
    if (!request) return kHrMcsNullPointer;
    const uint32_t word = PromotedMcsOrderWord(*request);
    if (word == 0) return S_OK_;
    if (!split || !split->positions || !out) return kHrMcsNullPointer;
    CoordinateJet jets[chart_adapters_detail::kMaxAdapterCoordinates] = {};
    uint32_t n = chart_->GetDofCount();
    // Keeps the loop inside the fixed stack buffer: a count of 10 is cut to 8. Entries past the
    // chart's own count stay zero from the initialisation.
    if (n > chart_adapters_detail::kMaxAdapterCoordinates) n = chart_adapters_detail::kMaxAdapterCoordinates;
    for (uint32_t i = 0; i < n; ++i) {
        jets[i].pos = split->positions[i];
        jets[i].vel = split->velocities ? split->velocities[i] : 0.0;
        jets[i].acc = split->accelerations ? split->accelerations[i] : 0.0;
        jets[i].jerk = split->jerks ? split->jerks[i] : 0.0;
    }
    McsChartRequest copy = chart_adapters_detail::CopyWithOrders(request, word);
    return ForwardJets(&copy, jets, options, out);
}

template <class I, Target T>
HRESULT Adapter<I, T>::FromTargetPositions(const McsChartRequest* request, const Pose* in,
                                           const McsConfiguration* options, double* positions) {
    if (!request || !in || !positions) return kHrMcsNullPointer;
    McsChartRequest copy = chart_adapters_detail::CopyWithOrders(request, kMcsOrdersPos);
    return chart_adapters_detail::Slots<T>::FromPose(chart_, &copy, in, options, positions);
}

// The conversion writes straight into the caller's jets, so a coordinate it does not set keeps its
// old value, and a failure can leave some of them changed.
template <class I, Target T>
HRESULT Adapter<I, T>::FromTargetJets(const McsChartRequest* request, const Jets* in, const McsConfiguration* options,
                                      CoordinateJet* jets) {
    if (!request) return kHrMcsNullPointer;
    const uint32_t word = PromotedMcsOrderWord(*request);
    if (word == 0) return S_OK_;
    if (!in || !jets) return kHrMcsNullPointer;
    McsChartRequest copy = chart_adapters_detail::CopyWithOrders(request, word);
    return InverseJets(&copy, in, options, jets);
}

// The results pass through a local buffer and are scattered only after success, so a failure
// leaves the caller's arrays untouched.
template <class I, Target T>
HRESULT Adapter<I, T>::FromTargetSplit(const McsChartRequest* request, const Jets* in,
                                       const McsConfiguration* options, McsSplitJets* split) {
    if (!request) return kHrMcsNullPointer;
    const uint32_t word = PromotedMcsOrderWord(*request);
    if (word == 0) return S_OK_;
    if (!split || !split->positions || !in) return kHrMcsNullPointer;
    // Zeroed because every entry up to the count is copied out: a coordinate that the conversion
    // does not set comes back as 0, not as the caller's earlier value.
    CoordinateJet jets[chart_adapters_detail::kMaxAdapterCoordinates] = {};
    McsChartRequest copy = chart_adapters_detail::CopyWithOrders(request, word);
    const HRESULT hr = InverseJets(&copy, in, options, jets);
    if (Failed(hr)) return hr;
    uint32_t n = chart_->GetDofCount();
    if (n > chart_adapters_detail::kMaxAdapterCoordinates) n = chart_adapters_detail::kMaxAdapterCoordinates;
    // Each array that is present is written whatever orders were requested. A caller that wants
    // its velocities kept must pass a null velocities pointer, not merely leave that order out.
    for (uint32_t i = 0; i < n; ++i) {
        split->positions[i] = jets[i].pos;
        if (split->velocities) split->velocities[i] = jets[i].vel;
        if (split->accelerations) split->accelerations[i] = jets[i].acc;
        if (split->jerks) split->jerks[i] = jets[i].jerk;
    }
    return hr;
}

template <class I, Target T>
bool Adapter<I, T>::DeterminesAllCoordinates() {
    return chart_adapters_detail::DeterminesAll<T>(chart_);
}

// The jets and split forms meet here. The request must already be the adapter's copy with the
// promoted order word, since it goes to the chart as a mutable pointer.
template <class I, Target T>
HRESULT Adapter<I, T>::ForwardJets(McsChartRequest* request, const CoordinateJet* jets,
                                   const McsConfiguration* options, Jets* out) {
    return chart_adapters_detail::Slots<T>::ToJets(chart_, request, jets, options, out);
}

template <class I, Target T>
HRESULT Adapter<I, T>::InverseJets(McsChartRequest* request, const Jets* in, const McsConfiguration* options,
                                   CoordinateJet* jets) {
    return chart_adapters_detail::Slots<T>::FromJets(chart_, request, in, options, jets);
}

// The member bodies are visible only in this source file, so each adapter has to be instantiated
// here for other files to link against it. A new target needs a Slots specialization above and a
// line in this list.
template class Adapter<IMcsPoint2DAdapter, kPoint2D>;
template class Adapter<IMcsPointAdapter, kPoint>;
template class Adapter<IMcsRotation2DAdapter, kRotation2D>;
template class Adapter<IMcsRotationAdapter, kRotation>;
template class Adapter<IMcsFrame2DAdapter, kFrame2D>;
template class Adapter<IMcsFrameAdapter, kFrame>;
template class Adapter<IMcsPose2DComposedAdapter, kPose2DComposed>;
template class Adapter<IMcsPoseComposedAdapter, kPoseComposed>;

}  // namespace mcs_adapters
