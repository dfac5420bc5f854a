// The position conversion a compensation object offers a legacy NC axis:
// between the axis's plain position and the object's own terms. Declared
// once here because it crosses modules: Movarin's mover blueprint answers
// it, Quandel's blocks and the legacy axis call it.
#pragma once

#include <cstdint>

#include "runtime/interfaces/interfaces.h"

// The record of the conversions; the tag passes through unchanged. A caller
// may hand a longer record that begins with this one.
struct NcPositionRecord {
    uint64_t tag;
    double position;
    double velocity;
    double acceleration;
};
static_assert(sizeof(NcPositionRecord) == 32);

inline constexpr Guid kIidLegacyNcPosition = GuidFrom("0FAA50FA-344E-4819-9A29-FB6BEBA8DBAD");

// Results: 0 or 1 success; above 1 a code of the runtime's facility
// (value | 0x98110000); negative a result code.
class ILegacyNcPosition : public IComponentBase {
public:
    virtual HRESULT TrackToMover(const NcPositionRecord* in, NcPositionRecord* out) = 0;                // 3
    virtual HRESULT MoverToTrack(const NcPositionRecord* in, NcPositionRecord* out) = 0;                // 4
    virtual HRESULT TrackToMoverDistance(const double* start, const double* distance, double* out) = 0;  // 5
    virtual HRESULT MoverToTrackDistance(const double* start, const double* distance, double* out) = 0;  // 6

protected:
    ~ILegacyNcPosition() = default;
};
