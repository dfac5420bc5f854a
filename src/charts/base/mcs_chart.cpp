/*
 * Holds what charts have in common: the ordered list of coordinate codes, the reference and the
 * jet cache, all set up by InitChart. Lookups, unit conversion and the linear component work from
 * the code list, and the wraps from the reference. The conversions, configuration calls and turn
 * handling here are neutral defaults that report success and, with one exception, write nothing. A
 * caller therefore cannot take S_OK from them as proof that its output was filled.
 */
#include "charts/base/mcs_chart.h"

namespace {
namespace mcs_chart_detail {

// Indexed by the direction flag: to radians, to degrees.
constexpr double kUnitFactors[2] = {0.017453292519943295, 57.29577951308232};
// Written by FindDofIndex when the code is absent, so a caller that ignores the result does not
// mistake a miss for coordinate 0.
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// Narrower than the linear codes: a radius is a length too, but it does not lie along a fixed
// axis.
bool IsXyzCode(uint32_t code) { return code == kMcsDofX || code == kMcsDofY || code == kMcsDofZ; }

}  // namespace mcs_chart_detail
}  // namespace

// The members receive this chart's address before its construction is finished. There are no
// coordinate codes until InitChart has run.
CMcsChart::CMcsChart()
    : point2D_(this),
      point_(this),
      rotation2D_(this),
      rotation_(this),
      frame2D_(this),
      frame_(this),
      pose2DComposed_(this),
      poseComposed_(this) {}

// The cache is a raw allocation owned by the chart, so it is released by hand here.
CMcsChart::~CMcsChart() { FreeMcsJetCache(cache_); }

// May run again with other codes: the chart then gets a new reference that is not valid, and
// earlier reference positions are gone.
void CMcsChart::InitChart(const uint16_t* codes, uint32_t count) {
    RtVector<uint16_t> list;
    list.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) list.PushBack(codes[i]);
    reference_ = MakeMcsChartReference(list);
    // An existing cache is kept with its contents, so a second call neither leaks nor clears it.
    if (!cache_) AllocateMcsJetCache(&cache_);
    // Moved last, since MakeMcsChartReference still reads the list above.
    codes_ = static_cast<RtVector<uint16_t>&&>(list);
}

// The exception among the defaults: it clears the branch, the kind and the first two turn counts.
// The other turns and the half flags keep what the caller had, so the record should be initialised
// beforehand, for instance by MakeMcsConfiguration.
HRESULT CMcsChart::GetConfigurationFromPose(const Frame3x4*, McsConfiguration* out) {
    if (!out) return S_OK_;
    out->branch = 0;
    out->kind = 0;
    out->turns[0] = 0;
    out->turns[1] = 0;
    return S_OK_;
}
HRESULT CMcsChart::GetConfigurationFromPositions(const double*, McsConfiguration*) { return S_OK_; }
HRESULT CMcsChart::GetConfigurationFromJets(const CoordinateJet*, McsConfiguration*) { return S_OK_; }
// Selects nothing: the second array is not filled from the first.
HRESULT CMcsChart::SelectPositionsNearReference(const double*, double*) { return S_OK_; }
HRESULT CMcsChart::SelectJetsNearReference(const CoordinateJet*, CoordinateJet*) { return S_OK_; }
IMcsCouplingStage* CMcsChart::GetCouplingStage() { return nullptr; }

RtVector<uint16_t>* CMcsChart::GetDofCodes(RtVector<uint16_t>* out) const {
    if (out) *out = codes_;
    return out;
}

// 0 is not the code of any coordinate, so it marks an index past the end.
uint32_t CMcsChart::GetDofCode(uint32_t index) const { return index < codes_.Count() ? codes_[index] : 0; }

uint32_t CMcsChart::GetDofCount() const { return static_cast<uint32_t>(codes_.Count()); }

// Gives the first place that holds the code: with codes 0x11, 0x21, 0x64, looking for 0x64 yields
// 2. A null index turns the call into a plain test for presence.
HRESULT CMcsChart::FindDofIndex(uint16_t code, uint32_t* index) const {
    if (index) *index = mcs_chart_detail::kNoIndex;
    const uint32_t n = GetDofCount();
    // The second bound keeps the access inside the list whatever GetDofCount answers.
    for (uint32_t i = 0; i < n && i < codes_.Count(); ++i) {
        if (codes_[i] != code) continue;
        if (index) *index = i;
        return S_OK_;
    }
    return kHrMcsDofNotFound;
}

HRESULT CMcsChart::GetDofUnitTwist(uint32_t, const void*, double*) const { return kHrMcsIndexWithoutMeaning; }

// Scales in place, so converting the same array twice applies the factor twice. With toDegrees
// false, 90 on a rotary coordinate becomes about 1.5708, while lengths stay as they are.
HRESULT CMcsChart::ConvertPositionUnits(double* positions, bool toDegrees) const {
    if (!positions) return kHrMcsNullPointer;
    const double factor = mcs_chart_detail::kUnitFactors[toDegrees ? 1 : 0];
    const uint32_t n = GetDofCount();
    for (uint32_t i = 0; i < n && i < codes_.Count(); ++i)
        if (!IsLinearDofCode(codes_[i])) positions[i] *= factor;
    return S_OK_;
}

// The factor is constant, so it applies to the derivatives as well: 180 degrees per second becomes
// about 3.1416 radians per second.
HRESULT CMcsChart::ConvertJetUnits(CoordinateJet* jets, bool toDegrees) const {
    if (!jets) return kHrMcsNullPointer;
    const double factor = mcs_chart_detail::kUnitFactors[toDegrees ? 1 : 0];
    const uint32_t n = GetDofCount();
    for (uint32_t i = 0; i < n && i < codes_.Count(); ++i) {
        if (IsLinearDofCode(codes_[i])) continue;
        jets[i].pos *= factor;
        jets[i].vel *= factor;
        jets[i].acc *= factor;
        jets[i].jerk *= factor;
    }
    return S_OK_;
}

// Runs the pose through ProjectFrameState with zero derivatives, so a chart needs just one
// projection rule. The result is copied back on success alone; after a failure the caller's pose
// is unchanged.
HRESULT CMcsChart::ProjectPose(Frame3x4* pose) {
    if (!pose) return kHrMcsNullPointer;
    FrameState state = {*pose, {}, {}, {}};
    const HRESULT hr = ProjectFrameState(&state);
    if (Succeeded(hr)) *pose = state.pose;
    return hr;
}

// By default there is no restriction to project onto, so the state stays as given and ProjectPose
// returns its input.
HRESULT CMcsChart::ProjectFrameState(FrameState*) { return S_OK_; }

// The index is checked before the pointer, so a bad index wins when both are wrong. For codes X,
// Y, C and a value of 5, index 1 gives 5 and index 2 gives 0. A null value also reads as 0.
HRESULT CMcsChart::GetLinearComponent(uint32_t index, const double* value, double* out) const {
    if (index >= GetDofCount() || index >= codes_.Count()) return kHrMcsIndexWithoutMeaning;
    if (!out) return kHrMcsNullPointer;
    *out = (mcs_chart_detail::IsXyzCode(codes_[index]) && value) ? *value : 0.0;
    return S_OK_;
}

// Both preset setters ignore their input and leave cache set 1 alone; a newly allocated set 1
// therefore still reads as zeros in preset mode.
void CMcsChart::SetPresetFromPose(const Frame3x4*) {}
void CMcsChart::SetPresetAngles(const double*, const double*, const double*) {}

// The base chart claims none of the eight capabilities.
bool CMcsChart::GetCapabilityFlag0() const { return false; }
bool CMcsChart::GetCapabilityFlag1() const { return false; }
bool CMcsChart::GetCapabilityFlag2() const { return false; }
bool CMcsChart::GetCapabilityFlag3() const { return false; }
bool CMcsChart::GetCapabilityFlag4() const { return false; }
bool CMcsChart::GetCapabilityFlag5() const { return false; }
bool CMcsChart::GetCapabilityFlag6() const { return false; }
bool CMcsChart::GetCapabilityFlag7() const { return false; }

// Neither the split nor the apply calls copy input to output. A caller that wants the coordinates
// unchanged has to place them in the output itself.
HRESULT CMcsChart::SplitTurnsFromPositions(const double*, double*, McsConfiguration*) { return S_OK_; }
HRESULT CMcsChart::SplitTurnsFromJets(const CoordinateJet*, CoordinateJet*, McsConfiguration*) { return S_OK_; }
HRESULT CMcsChart::ApplyTurnsToPositions(const double*, const McsConfiguration*, double*) { return S_OK_; }
HRESULT CMcsChart::ApplyTurnsToJets(const CoordinateJet*, const McsConfiguration*, CoordinateJet*) { return S_OK_; }

// The leading :: is required: inside the class the plain name finds the member, which hides the
// free function. A null reference, as before InitChart, leaves the positions alone and returns
// S_OK.
HRESULT CMcsChart::WrapPositionsToReference(double* positions) {
    return ::WrapPositionsToReference(reference_.Get(), positions);
}
HRESULT CMcsChart::WrapJetsToReference(CoordinateJet* jets) { return ::WrapJetsToReference(reference_.Get(), jets); }

// The conversions from coordinates to a target start here. In this base form they read none of
// their arguments and leave the target unwritten, so null pointers do no harm.
HRESULT CMcsChart::ConvertToFrameState(McsChartRequest*, const CoordinateJet*, const McsConfiguration*,
                                       FrameState*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToPose(McsChartRequest*, const double*, const McsConfiguration*, Frame3x4*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToFrameState2D(McsChartRequest*, const CoordinateJet*, const McsConfiguration*,
                                         FrameState2D*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToPose2D(McsChartRequest*, const double*, const McsConfiguration*, Pose2D*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToRotationJets(McsChartRequest*, const CoordinateJet*, const McsConfiguration*,
                                         RotationState*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToRotation(McsChartRequest*, const double*, const McsConfiguration*,
                                     RotationMatrix*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToRotation2DJets(McsChartRequest*, const CoordinateJet*, const McsConfiguration*,
                                           RotationState2D*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToRotation2D(McsChartRequest*, const double*, const McsConfiguration*, Rotation2D*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToPointJets(McsChartRequest*, const CoordinateJet*, const McsConfiguration*,
                                      PositionState*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToPoint(McsChartRequest*, const double*, const McsConfiguration*, Vec3*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToPoint2DJets(McsChartRequest*, const CoordinateJet*, const McsConfiguration*,
                                        PositionState2D*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertToPoint2D(McsChartRequest*, const double*, const McsConfiguration*, Vec2*) {
    return S_OK_;
}
// The opposite direction behaves alike. Nothing is committed either: the cache and the reference
// stay unchanged, and a wrap-once word remains set in the request.
HRESULT CMcsChart::ConvertFromFrameState(McsChartRequest*, const FrameState*, const McsConfiguration*,
                                         CoordinateJet*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromPose(McsChartRequest*, const Frame3x4*, const McsConfiguration*, double*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromFrameState2D(McsChartRequest*, const FrameState2D*, const McsConfiguration*,
                                           CoordinateJet*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromPose2D(McsChartRequest*, const Pose2D*, const McsConfiguration*, double*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromRotationJets(McsChartRequest*, const RotationState*, const McsConfiguration*,
                                           CoordinateJet*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromRotation(McsChartRequest*, const RotationMatrix*, const McsConfiguration*,
                                       double*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromRotation2DJets(McsChartRequest*, const RotationState2D*, const McsConfiguration*,
                                             CoordinateJet*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromRotation2D(McsChartRequest*, const Rotation2D*, const McsConfiguration*,
                                         double*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromPointJets(McsChartRequest*, const PositionState*, const McsConfiguration*,
                                        CoordinateJet*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromPoint(McsChartRequest*, const Vec3*, const McsConfiguration*, double*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromPoint2DJets(McsChartRequest*, const PositionState2D*, const McsConfiguration*,
                                          CoordinateJet*) {
    return S_OK_;
}
HRESULT CMcsChart::ConvertFromPoint2D(McsChartRequest*, const Vec2*, const McsConfiguration*, double*) {
    return S_OK_;
}

// False goes with an output that was not written, so the result must be tested before the value is
// read.
bool CMcsChart::OriginSpeedSquaredFromCoordinates(const double*, const double*, double*) const { return false; }

// Null means the base chart has no layout to offer, whichever flag is passed; a caller must check
// before using it.
const McsComponentLayout* CMcsChart::ModeZeroKernelLayout(bool) const { return nullptr; }

// The answer is no for all three targets, so by default none of them may be taken to fix the full
// set of coordinates.
bool CMcsChart::Point2DDeterminesAllCoordinates() const { return false; }
bool CMcsChart::PointDeterminesAllCoordinates() const { return false; }
bool CMcsChart::Frame2DDeterminesAllCoordinates() const { return false; }
