/*
 * Carries axis values to the track and back through a position object and turns its HRESULTs into
 * small integer answers. TrackSpaceLink hands its own transform to the space, and the forwarded
 * operations work on that space.
 */
#include "legacy/axis/track_space_link.h"

namespace {

constexpr int32_t kNoTransformAnswer = 0x8F71;

int32_t AnswerOf(HRESULT hr) {
    if (!Failed(hr)) return 0;
    // The low 16 bits become the answer: 0x80070005 gives 5. A low part of 0 would read as
    // success, so 0 and 1 are replaced by the general failure answer.
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(hr) & 0xFFFFu);
    return low >= 2 ? low : kNoTransformAnswer;
}

}  // namespace

NcPositionTransform::NcPositionTransform(ILegacyNcPosition* p) : position_(p) {
    if (position_) position_->AddRef();
}

NcPositionTransform::~NcPositionTransform() {
    if (position_) position_->Release();
}

int32_t NcPositionTransform::Forward(TransformRecord& r) {
    if (!position_) return kNoTransformAnswer;
    const NcPositionRecord in{0, r.position, r.velocity, r.acceleration};
    NcPositionRecord out{};
    const int32_t a = AnswerOf(position_->MoverToTrack(&in, &out));
    // The caller's record is overwritten on success only; after a failure it still holds the
    // input.
    if (a == 0) r = {out.position, out.velocity, out.acceleration};
    return a;
}

int32_t NcPositionTransform::Inverse(TransformRecord& r) {
    if (!position_) return kNoTransformAnswer;
    const NcPositionRecord in{0, r.position, r.velocity, r.acceleration};
    NcPositionRecord out{};
    const int32_t a = AnswerOf(position_->TrackToMover(&in, &out));
    if (a == 0) r = {out.position, out.velocity, out.acceleration};
    return a;
}

int32_t NcPositionTransform::ForwardValue(double value, double at, double& out) {
    if (!position_) return kNoTransformAnswer;
    return AnswerOf(position_->MoverToTrackDistance(&at, &value, &out));
}

int32_t NcPositionTransform::InverseValue(double value, double at, double& out) {
    if (!position_) return kNoTransformAnswer;
    return AnswerOf(position_->TrackToMoverDistance(&at, &value, &out));
}

TrackSpaceLink::TrackSpaceLink(int32_t trackId, ILegacyNcPosition* position)
    : transform_(position), space_(trackId, &transform_) {}

int32_t TrackSpaceLink::ConvertLength(double commonPeriod, double& out) {
    // The period is converted at position 0, and out stays untouched on failure.
    const ValueResult r = space_.ConvertValue(commonPeriod, 0.0);
    if (Failed(r.result)) return -1;
    out = r.value;
    return 0;
}
