// The floor footprint of a region of parts: the outline of their tiles as
// border segments (edges met twice cancel), a composite body built from it,
// and the region's reservation as holder of kind 304.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "planar/environment/environment_faces.h"
#include "planar/environment/floor/reservation_table.h"
#include "runtime/containers/rt_tree_map.h"

inline constexpr uint64_t kDetailReservationRefused = 4;

// Kind 4 in the low word, the blocking holder's object id in the high word;
// the value holds the id's low 32 bits (kind and reserved field).
inline StatusDetail ReservationRefusedDetail(uint64_t reservationId) {
    return {kDetailReservationRefused | (reservationId & 0xFFFFFFFF00000000ull), uint32_t(reservationId)};
}

// A segment of the list equal to `segment` (within 1e-12, either direction)
// is removed; otherwise a parentless copy at its global place is appended.
void XorAddSegment(RtVector<CSegment2D>& segments, const CSegment2D& segment);
void ResizeSegmentList(RtVector<CSegment2D>& segments, uint64_t n);

struct OutlineEdge {
    double x;
    double y;
    double angleDeg;
    uint32_t regionId;
    double length;
};

class IStatusSource {
public:
    virtual ~IStatusSource() = default;
    virtual bool FlagA() const = 0;
    virtual bool FlagB() const = 0;
};

struct StatusAggregate {
    RtTreeMap<uint32_t, RtSharedPtr<IStatusSource>> sources;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
};

void RefreshStatusAggregate(StatusAggregate& aggregate);

class PartRegion final : public IReservationHolder {
public:
    ~PartRegion() override;
    bool IgnoresConflictWith(IReservationHolder& other) override;
    bool MayShareWith(const CEntity2D&, IReservationHolder&, const CEntity2D&) override { return false; }
    bool ResolveConflict(const RtSharedPtr<IReservationHolder>&) override { return false; }
    double DistanceTo(const CEntity2D& geometry) override;
    HolderMotionRates GetMotionRates() override { return {}; }
    OccupiedGeometries GetOccupiedGeometries() override;
    void MoveToReservationTable(const RtSharedPtr<ReservationTable>&, double, double) override {}
    ReservationId GetReservationId() override { return ReservationId::FromValue(reservationId); }

    RtWeakPtr<PartRegion> self;
    SlotHandle slot;
    RtSharedPtr<CCompositeBody2D> outlineBody;
    RtVector<CSegment2D> outlineSegments;
    uint32_t regionId = 0;
    RtWeakPtr<IFloorEnvironment> environment;
    RtVector<RtSharedPtr<IFloorPart>> parts;
    RtSharedPtr<ReservationTable> table;
    RtSharedPtr<StatusAggregate> status;
    uint64_t reservationId = 0;
};

RtSharedPtr<PartRegion> MakePartRegion(uint32_t partId, const RtWeakPtr<IFloorEnvironment>& environment);
void AddPartToRegion(PartRegion& region, const RtSharedPtr<IFloorPart>& part);
void RebuildRegionOutline(PartRegion& region);
void MergePartOutline(PartRegion& region, IFloorPart& part);
void RebuildOutlineBody(PartRegion& region);
bool ReserveRegion(PartRegion& region, const RtSharedPtr<ReservationTable>& table, uint64_t reservationId,
                   const CommandRef& status);
void ListOutlineEdges(const PartRegion& region, RtVector<OutlineEdge>& out);
