// Crossing plan of a free path: the passages it crosses over the connected
// parts of the start position, in path order, with the part entered and the
// path length at each border.
#pragma once

#include "geometry/2d/paths/sampled_path_curve_2d.h"
#include "planar/environment/floor/crossing_lease.h"
#include "planar/environment/parts/coordinate_system.h"

struct PlanItem {
    RtSharedPtr<IFloorPart> enteredPart;
    RtSharedPtr<PartPositionPair> pair;
    CrossingLease lease;    // empty when the plan is made
    double crossingLength = 0.0;

    PlanItem() = default;
    PlanItem(RtSharedPtr<IFloorPart> part, RtSharedPtr<PartPositionPair> p, double length)
        : enteredPart(std::move(part)), pair(std::move(p)), crossingLength(length) {}
    PlanItem(const PlanItem&) = delete;
    PlanItem& operator=(const PlanItem&) = delete;
    PlanItem(PlanItem&&) = default;
    PlanItem& operator=(PlanItem&& other) {
        if (this != &other) {
            ResetLeaseHandle(lease);
            enteredPart = std::move(other.enteredPart);
            pair = std::move(other.pair);
            lease.pair = std::move(other.lease.pair);
            crossingLength = other.crossingLength;
        }
        return *this;
    }
    ~PlanItem() { ResetLeaseHandle(lease); }
};

using CrossingPlan = RtVector<PlanItem>;

// The smallest crossing length of the pair's gate strictly after u, +inf
// when none; onGate is set when the path touches the gate at u.
double FindFirstCrossing(const PartPositionPair& pair, const CSampledPathCurve2D& path, double u, bool& onGate);
// True when the path's end lies on the last part reached (or the path has
// zero length); false when it leaves the connected parts. Items appended so
// far stay for the caller.
bool PlanCrossings(const CoordinateSystem& start, const CSampledPathCurve2D& path, const IFloorPart& startPart,
                   CrossingPlan& plan);
