// Per-coordinate limits of a moving group: machine coordinates by DOF code,
// axes by index, additional axes by index. Entries are bound to the group's
// charts before evaluation; each bound entry knows its chart and index.
#pragma once

#include "runtime/util/coordinate_id.h"
#include "motion/dynlimits/dyn_limit.h"
#include "runtime/containers/rt_inline_vector.h"

inline constexpr HRESULT kHrCoordinateNotInChart = Hr(0x98118153u);
inline constexpr HRESULT kHrCoordinatesBindState = Hr(0x98118F48u);
inline constexpr HRESULT kHrCoordinatesNoChart = Hr(0x98118F3Bu);

inline constexpr uint32_t kCoordinateRecordSize = 40;

// Kind 1 compares only the DOF code in the low 16 bits.
bool IsSameCoordinate(const CoordinateId& a, const CoordinateId& b);

struct CoordinateLimitEntry {
    CoordinateId id{kCoordinateKindNone, 0xFFFFFFFFu};
    LimitSet limits{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker};
    int32_t boundIndex = -1;
    // Not owned: the limit's chart list keeps it alive.
    const CMcsChart* boundChart = nullptr;
};

using CoordinateLimitEntries = RtInlineVector<CoordinateLimitEntry, 12>;
using CoordinateChartList = RtInlineVector<RtSharedPtr<CMcsChart>, 2>;

// One entry's share of the time scale at a point (MotionScaleOfBox): its d1,
// its d2 above the bounds' threshold and what its limits allow of them.
struct CoordinateMotionTerm {
    double d1;
    double d2;
    // The range of its acceleration, where the acceleration counts.
    double down;
    double up;
    // 3 |d2| and |d3|, and its jerk limit, where the jerk counts.
    double c2;
    double c3;
    double jerk;
    bool acceleration;
    bool jerked;
};

// A point's terms of one coordinate limit, for any number of boxes: only
// the entries a curve moves there (none on a line). Where more of them
// move than it holds, it is not held and the scale reads the jets.
struct CoordinateMotionPoint {
    static constexpr uint32_t kCapacity = 12;
    CoordinateMotionTerm terms[kCapacity];
    uint32_t count = 0;
    bool held = true;
    // A term's acceleration range reaches below 0 (limits never do).
    bool negativeRange = false;
};

// The last point TightenBoundsAtRest(jets, box, point, memo) worked out:
// its entries' derivatives, the box it was given and what it answered. A
// point whose every entry has the same derivatives to the bit (each
// sample along a line) gets the same answer again without the work.
struct CoordinateRestMemo {
    static constexpr uint32_t kCapacity = CoordinateMotionPoint::kCapacity;
    bool valid = false;
    uint32_t count = 0;
    uint32_t found = 0;  // bit i: entry i's derivatives are in the set
    double q[kCapacity][3];
    LimitBox given;
    LimitBox box;
    CoordinateMotionPoint point;
};

struct CoordinateEntryResult {
    CoordinateLimitEntry* entry;
    HRESULT hr;
};

class CoordinatesDynLimit final : public DynLimit {
public:
    CoordinatesDynLimit() = default;
    CoordinatesDynLimit(const CoordinatesDynLimit& other) { Assign(other); }
    CoordinatesDynLimit& operator=(const CoordinatesDynLimit&) = delete;
    ~CoordinatesDynLimit() override;

    uint32_t GetDescriptorSize() const override;
    HRESULT WriteDescriptor(uint8_t* buffer, uint32_t capacity) const override;
    HRESULT ReadDescriptor(const uint8_t* d, uint32_t available) override;
    RtSharedPtr<DynLimit> Clone() const override;
    int32_t GetKind() const override { return kDynLimitCoordinates; }
    void MergeDefaults(const DynLimit& other) override;
    bool HasInvalidLimits() const override;
    HRESULT BindCharts(const RtSharedPtr<CMcsChart>& chart, uint32_t additionalAxisCount,
                       const RtSharedPtr<CMcsChart>& secondChart) override;
    void GetRequiredFrameDerivatives(uint8_t& translational, uint8_t& angular) const override;
    bool GetVelocityBounds(const JetSet& jets, double& lower, double& upper) const override;
    bool GetAccelerationBounds(const JetSet& jets, double sd, double& lower, double& upper) const override;
    bool GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower,
                       double& upper) const override;
    bool GetVelocityBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double& lower,
                                     double& upper) const override;
    bool GetAccelerationBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                         double& lower, double& upper) const override;
    bool GetJerkBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                 double sdd, double& lower, double& upper) const override;
    bool IsWithinLimits(const JetSet& jets, uint32_t order,
                        const DynLimitTolerances& tolerances) const override;
    // One entry's velocity, acceleration and jerk against its limits, as
    // IsWithinLimits compares each entry's.
    static bool AreRatesWithinLimits(const LimitSet& limits, double velocity, double acceleration, double jerk,
                                     uint32_t order, const DynLimitTolerances& tolerances);
    // The three bounds at path speed and acceleration 0 tightened into the
    // box, each entry's derivatives looked up once: what the three calls
    // with sd = sdd = 0 give, to the bit (each bound reads only its own pair).
    void TightenBoundsAtRest(const JetSet& jets, LimitBox& box) const;
    // The same, and the point's motion terms from the same derivatives.
    void TightenBoundsAtRest(const JetSet& jets, LimitBox& box, CoordinateMotionPoint& point) const;
    // The same, answered from the memo where its derivatives and box are the
    // point's (to the bit), else worked out and kept in it.
    void TightenBoundsAtRest(const JetSet& jets, LimitBox& box, CoordinateMotionPoint& point,
                             CoordinateRestMemo& memo) const;
    // The point's motion terms alone.
    void TakeMotionPoint(const JetSet& jets, CoordinateMotionPoint& point) const;
    // The largest time scale f in (0, 1] for which every motion of the path
    // parameter inside the box scaled by it (velocities by f, accelerations
    // by f^2, jerks by f^3) keeps each coordinate's acceleration and jerk at
    // this point, the terms in the path speed and acceleration included:
    // d1 s'' + d2 s'^2 and d1 s''' + 3 d2 s' s'' + d3 s'^3. A coordinate's
    // terms scale as the box does, so one root per bound gives f. 0 where
    // the box cannot be kept at any scale.
    double MotionScaleOfBox(const JetSet& jets, const LimitBox& box) const;
    // The same from a held point's terms, to the bit.
    static double MotionScaleOfBox(const CoordinateMotionPoint& point, const LimitBox& box);
    // MotionScaleOfBox(point, box) >= 1, to the bit, from the first terms
    // that decide it.
    static bool KeepsBox(const CoordinateMotionPoint& point, const LimitBox& box);

    void Assign(const CoordinatesDynLimit& other);
    CoordinateEntryResult FindOrAdd(const CoordinateId& id);
    HRESULT AddChart(const RtSharedPtr<CMcsChart>& chart);
    // One limit set per chart coordinate, in chart order.
    HRESULT SetChartLimits(const RtSharedPtr<CMcsChart>& chart, const LimitSet* limits);

    const CoordinateLimitEntries& Entries() const { return entries_; }
    const CoordinateChartList& Charts() const { return charts_; }
    uint32_t AdditionalAxisCount() const { return additionalAxisCount_; }
    bool IsBound() const { return bound_; }

private:
    bool IsEntryResolved(const CoordinateLimitEntry& e) const;
    // The entry's index in a path state, or -1 when it is skipped there.
    int64_t OffsetIndexOf(const CoordinateLimitEntry& e, const CMotionState& path) const;

    CoordinateLimitEntries entries_;
    CoordinateChartList charts_;
    uint32_t additionalAxisCount_ = 0;
    bool bound_ = false;
};

HRESULT BindEntryToChart(const CMcsChart& chart, CoordinateLimitEntry& entry);

RtSharedPtr<DynLimit> ConstructCoordinatesDynLimit();
