// Position spaces: a state exchanged between axes, movers and the collision
// avoidance carries the id of the space its position is given in. Space 0
// is the axis's own coordinate; an axis on a track of parts also speaks the
// track's space (its own id) and each part's space (the part's id); an axis
// behind a position transform speaks the transform's space.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "axis/requests/axis_interfaces.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrSpaceNotBound = Hr(0x98118F59u);
inline constexpr HRESULT kHrSpaceUnknown = Hr(0x9811816Du);
inline constexpr HRESULT kHrSpaceOffTrack = Hr(0x9811816Bu);
inline constexpr HRESULT kHrSpaceNoTransform = Hr(0x98118F71u);
inline constexpr HRESULT kHrSpaceBadTrack = Hr(0x98118148u);

inline constexpr uint32_t kPidTrackClosed = 0x0308021Du;
inline constexpr uint32_t kPidTrackStartOffset = 0x03080202u;
inline constexpr uint32_t kPidTrackParts = 0x03080205u;
inline constexpr uint32_t kPidTrackDirection = 0x03080201u;
inline constexpr uint32_t kPidSpaceReference = 0x050300AFu;
// More parts than any track has: a larger answer is refused unread.
inline constexpr uint32_t kMaxTrackParts = 65536;

// The remainder of a by |b| in [0, |b|).
inline double FmodPositive(double a, double b) {
    const double m = std::fabs(b);
    double r = std::fmod(a, m);
    if (r < 0.0) r += m;
    return r >= m ? 0.0 : r;
}

struct SpaceState {
    double velocity;
    double acceleration;
    double position;
    int32_t spaceId;
};

// As the track object delivers it; the middle fields are carried, not read.
struct TrackPart {
    uint32_t id;
    uint32_t word;
    double value;
    double length;
};
static_assert(sizeof(TrackPart) == 24);

// The reference record of parameter 0x050300AF.
struct SpaceReferenceRecord {
    SpaceState state;
    uint8_t rest[16];
};
static_assert(sizeof(SpaceReferenceRecord) == 48);

class TrackDescription {
public:
    RtVector<TrackPart> parts;  // in the direction of the track
    bool closed = false;
    double startOffset = 0.0;
    int32_t direction = 1;  // 1 along the parts, -1 against them
    int32_t trackId = 0;
    double totalLength = 0.0;

    const TrackPart* FindPart(int32_t id, double* start) const;
};

struct TrackDescriptionResult {
    HRESULT result;
    RtSharedPtr<TrackDescription> track;
};
// Reads the track object's id and its four parameters; the part list is
// reversed for direction -1.
TrackDescriptionResult ReadTrackDescription(IComponentObject* track);

// Where a reference to be read lives.
class SpaceParameterSource {
public:
    virtual ~SpaceParameterSource() = default;
    virtual HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) = 0;
};

// Scalar and record conversions of a position transform; answers of 2 and
// above are errors.
struct TransformRecord {
    double position;
    double velocity;
    double acceleration;
};
class PositionTransform {
public:
    virtual ~PositionTransform() = default;
    virtual int32_t Forward(TransformRecord& record) = 0;
    virtual int32_t Inverse(TransformRecord& record) = 0;
    virtual int32_t ForwardValue(double value, double at, double& out) = 0;
    virtual int32_t InverseValue(double value, double at, double& out) = 0;
};

struct ValueResult {
    HRESULT result;
    double value;
};

class PositionSpace {
public:
    virtual ~PositionSpace() = default;                                                       // 0
    virtual HRESULT ToAxisSpace(SpaceState& state) = 0;                                       // 1
    virtual HRESULT SetReference(const SpaceState& state) = 0;                                // 2
    virtual HRESULT FromAxisSpace(const SpaceState& state, SpaceState& out) = 0;              // 3
    virtual HRESULT ToAxisSpaceChecked(const SpaceState& state, SpaceState& out) = 0;         // 4
    virtual ValueResult ConvertValue(double value, double at) = 0;                           // 5
    virtual ValueResult ConvertValueBack(double value, double at) = 0;                       // 6
    virtual HRESULT ValidateState(const SpaceState& state) = 0;                               // 7
    virtual bool IsKnownSpace(int32_t id) = 0;                                                // 8
    virtual HRESULT ConvertForTarget(SpaceState& state, int32_t* record) = 0;                 // 9: id first
    virtual HRESULT ConvertForTargetSecond(SpaceState& state, int32_t* record) = 0;           // 10: id second
    virtual int32_t GetSpaceId() = 0;                                                         // 11
};

class TrackSpace final : public PositionSpace {
public:
    explicit TrackSpace(RtSharedPtr<SpaceParameterSource> source) : parameterSource(static_cast<RtSharedPtr<SpaceParameterSource>&&>(source)) {}
    TrackSpace(const TrackSpace& other);
    TrackSpace& operator=(const TrackSpace&) = delete;

    HRESULT ToAxisSpace(SpaceState& state) override;
    HRESULT SetReference(const SpaceState& state) override;
    HRESULT FromAxisSpace(const SpaceState& state, SpaceState& out) override;
    HRESULT ToAxisSpaceChecked(const SpaceState& state, SpaceState& out) override;
    ValueResult ConvertValue(double value, double) override { return {S_OK_, value}; }
    ValueResult ConvertValueBack(double value, double) override { return {S_OK_, value}; }
    HRESULT ValidateState(const SpaceState& state) override;
    bool IsKnownSpace(int32_t id) override;
    HRESULT ConvertForTarget(SpaceState& state, int32_t* record) override;
    HRESULT ConvertForTargetSecond(SpaceState& state, int32_t* record) override;
    int32_t GetSpaceId() override { return ownSpaceId; }

    // A part's state on the track, false when it is not on its part.
    bool PartToTrack(const SpaceState& s, SpaceState& out) const;
    // A track state on its part, false when it is not on the track.
    bool TrackToPart(const SpaceState& s, SpaceState& out) const;

    HRESULT BindTrackSpace(IAxis* axis, const SpaceState& start, double startOffset);

    int32_t ownSpaceId = 0;
    bool bound = false;
    SpaceState reference = {0.0, 0.0, 0.0, 0};  // in part coordinates
    RtSharedPtr<TrackDescription> track;
    double offset = 0.0;  // axis position = track position + offset
    RtCallable<void(double offset)> offsetListener;
    RtSharedPtr<TrackDescription> activeTrack;
    RtSharedPtr<SpaceParameterSource> parameterSource;

private:
    // The state on the track (own space) from any space the track knows.
    HRESULT OnTrack(const SpaceState& s, SpaceState& out, HRESULT unknown) const;
    HRESULT ConvertForRecord(SpaceState& state, int32_t& id);
};

struct TrackSpaceResult {
    HRESULT result;
    RtSharedPtr<TrackSpace> space;
};
// A copy of `existing` or a new space on the parameter source, bound to the axis.
TrackSpaceResult CreateTrackSpace(IAxis* axis, const TrackSpace* existing,
                                  const RtSharedPtr<SpaceParameterSource>& source, const SpaceState& start,
                                  double startOffset);

class TransformSpace final : public PositionSpace {
public:
    TransformSpace(int32_t id, PositionTransform* transform) : ownSpaceId(id), transform(transform) {}

    HRESULT ToAxisSpace(SpaceState& state) override;
    HRESULT SetReference(const SpaceState&) override { return S_OK_; }
    HRESULT FromAxisSpace(const SpaceState& state, SpaceState& out) override;
    HRESULT ToAxisSpaceChecked(const SpaceState& state, SpaceState& out) override;
    ValueResult ConvertValue(double value, double at) override;
    ValueResult ConvertValueBack(double value, double at) override;
    HRESULT ValidateState(const SpaceState& state) override;
    bool IsKnownSpace(int32_t id) override { return id == 0 || id == ownSpaceId; }
    HRESULT ConvertForTarget(SpaceState& state, int32_t* record) override;
    HRESULT ConvertForTargetSecond(SpaceState& state, int32_t* record) override;
    int32_t GetSpaceId() override { return ownSpaceId; }

    // Into space 0 or the own space.
    HRESULT ConvertTo(const SpaceState& state, int32_t targetSpace, SpaceState& out);

    int32_t ownSpaceId;
    PositionTransform* transform;
};
