// The body of a mover blueprint: the lateral offset of a kind of mover, the
// mover line it builds for the track it is registered with (sideways copies
// of the modules and the mover-line arc length of the standard curve), and
// the conversions of positions with their velocity and acceleration between
// the track line and the mover line. Positions on both lines are cyclic.
//
// A rebuild fills the second module set and publishes it by one swap; a
// conversion pins the set it reads, so the two never overlap.
#pragma once

#include <atomic>
#include <cstdint>

#include "kinematics/base/param_double_buffer.h"
#include "kinematics/tracks/curve_offset_table.h"
#include "kinematics/tracks/ruk_track.h"
#include "kinematics/tracks/track_elements.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/legacy_nc_position.h"

inline constexpr HRESULT kHrMoverInvalidParameter = Hr(0x98118156u);
inline constexpr HRESULT kHrMoverNoModuleTable = Hr(0x98118F76u);
inline constexpr HRESULT kHrMoverNonFinite = Hr(0x98114C02u);
inline constexpr HRESULT kHrMoverRebuildBusy = Hr(0x98110708u);

inline constexpr uint32_t kMoverMaxModules = 4;

// One published state of the mover line.
struct MoverModuleSet {
    std::atomic<uint8_t> valid{0};
    std::atomic<int32_t> useCount{0};
    bool built = false;
    uint32_t moduleCount = 0;
    bool curve[kMoverMaxModules] = {};
    double trackLengths[kMoverMaxModules] = {};
    double moverLengths[kMoverMaxModules] = {};
    double trackTotal = 0.0;
    double moverTotal = 0.0;
    double trackOrigin = 0.0;
    double lateralOffset = 0.0;
    RtVector<RtSharedPtr<CTrackElement>> modules;
    RukCurveTable table;

    // A rebuild writes every field, so nothing is carried over.
    void CopyEditableFrom(const MoverModuleSet&) {}
    int32_t ValidateTo() { return 0; }
};

class RukMoverBlueprint {
public:
    RukMoverBlueprint();
    RukMoverBlueprint(const RukMoverBlueprint&) = delete;
    RukMoverBlueprint& operator=(const RukMoverBlueprint&) = delete;

    uint32_t moverKey = 0;
    double offsetVector[3] = {0.0, 0.0, 0.0};
    double auxScalarA = 0.0;
    double auxScalarB = 0.0;
    double auxVector[3] = {0.0, 0.0, 0.0};
    // The track-line coordinate of the track's position origin.
    double trackOrigin = 0.0;

    double LateralOffset() const { return offsetVector[1]; }

    // 0x98118156 (nothing changed) for a lateral offset or origin that is not
    // finite or an offset below 0, more than four elements, an empty element
    // or one that is neither a line nor a standard curve.
    HRESULT BuildModuleTable(const RtVector<RtSharedPtr<CTrackElement>>& elements, uint32_t count);

    // 0x98118F76 before a module table is built, 0x98114C02 for a non-finite
    // input; the output is written only on success.
    HRESULT TrackToMover(const NcPositionRecord& in, NcPositionRecord& out);
    HRESULT MoverToTrack(const NcPositionRecord& in, NcPositionRecord& out);
    HRESULT TrackToMoverDistance(const double& p, const double& q, double& out);
    HRESULT MoverToTrackDistance(const double& p, const double& q, double& out);
    // S(trackOrigin), 0 for an origin within 1e-8 of 0 or without a table.
    double MoverLineOrigin();

    // The published set, for inspection (no concurrent rebuild).
    const MoverModuleSet& Published() const { return *sets_.front(); }

private:
    ParamDoubleBuffer<MoverModuleSet> sets_;
};

RtSharedPtr<RukMoverBlueprint> CreateMoverBlueprint();
