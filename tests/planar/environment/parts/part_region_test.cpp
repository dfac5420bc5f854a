/*
 * Checks the outline of a region made of several parts, and how the region reserves its area.
 * Random tile patterns are spread over three parts and the rebuilt outline is compared with a
 * border found cell by cell, for each order of the parts. Smaller cases cover the cancelling of
 * shared edges and the edge records. The last test reserves the region in a table against a mover
 * and a track, and checks what a refusal reports and leaves behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <tuple>

#include "planar/support/counting_status.h"
#include "../floor_test_objects.h"

using namespace floor_test;

namespace {

constexpr double kCell = 10.0;
constexpr int kGrid = 6;

// An edge by its midpoint, rounded to half cells.
using EdgeKey = std::tuple<long, long>;

// One coordinate of the key is odd and the other even, so vertical and horizontal edges can't
// collide: the edge between cells (0, 0) and (1, 0) has midpoint (10, 5) and key (2, 1), the one
// between (0, 0) and (0, 1) has (5, 10) and (1, 2). Rounding absorbs floating-point noise.
EdgeKey KeyOf(double x, double y) { return {std::lround(2 * x / kCell), std::lround(2 * y / kCell)}; }

// The border of the union of cells, edge by edge: an edge is on it when
// exactly one of its two cells is taken.
std::set<EdgeKey> BruteBoundary(const std::vector<std::vector<bool>>& taken) {
    // Cells outside the grid count as free, which lets the loops start at -1 and find the grid's
    // outer edges with the same comparison.
    auto at = [&](int i, int j) { return i >= 0 && j >= 0 && i < kGrid && j < kGrid && taken[i][j]; };
    std::set<EdgeKey> edges;
    for (int i = -1; i < kGrid; ++i)
        for (int j = -1; j <= kGrid; ++j) {
            // vertical edge between (i, j) and (i + 1, j)
            if (at(i, j) != at(i + 1, j)) edges.insert(KeyOf((i + 1) * kCell, (j + 0.5) * kCell));
            // horizontal edge between (j, i) and (j, i + 1)
            if (at(j, i) != at(j, i + 1)) edges.insert(KeyOf((j + 0.5) * kCell, (i + 1) * kCell));
        }
    return edges;
}

// Relies on a segment's global pose being its midpoint. The set would hide a duplicated segment,
// so the caller also compares the segment count and the total length.
std::set<EdgeKey> OutlineKeys(const PartRegion& region, double& totalLength) {
    std::set<EdgeKey> keys;
    totalLength = 0;
    for (const CSegment2D& s : region.outlineSegments) {
        const Pose2D p = s.GetGlobalPose();
        keys.insert(KeyOf(p.x, p.y));
        EXPECT_NEAR(s.length, kCell, 1e-9);
        totalLength += s.length;
    }
    return keys;
}

TEST(PartRegionOutline, EqualsTheBruteForceBoundaryInAnyMergeOrder) {
    std::mt19937 rng(118);
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<std::vector<bool>> taken(kGrid, std::vector<bool>(kGrid, false));
        std::vector<RtSharedPtr<Part>> parts;
        for (uint32_t k = 0; k < 3; ++k) parts.push_back(MakePart(10 + k));
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) {
                if (rng() % 2) continue;
                taken[i][j] = true;
                parts[rng() % 3]->AddTile(i * kCell, j * kCell, kCell, kCell);
            }
        const std::set<EdgeKey> truth = BruteBoundary(taken);

        // Must start sorted, since next_permutation stops after the last order in sequence; from
        // here it runs through all six.
        std::vector<int> order = {0, 1, 2};
        std::set<EdgeKey> first;
        do {
            auto region = MakePartRegion(1, {});
            for (int k : order) region->parts.PushBack(parts[k]);
            RebuildRegionOutline(*region);
            double length = 0;
            const std::set<EdgeKey> got = OutlineKeys(*region, length);
            ASSERT_EQ(region->outlineSegments.Count(), truth.size()) << trial;
            EXPECT_EQ(got, truth) << trial;
            EXPECT_NEAR(length, kCell * double(truth.size()), 1e-9);
            EXPECT_EQ(region->outlineBody->ChildCount(), truth.size());
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(PartRegionOutline, SegmentCancellationAndEdgeRecords) {
    RtVector<CSegment2D> list;
    XorAddSegment(list, CSegment2D(0, 0, 240, 0));
    XorAddSegment(list, CSegment2D(0, 0, 0, 120));
    // Of the three segments added, the first and this one cover the same stretch and both vanish,
    // leaving the one that ends at y 120.
    XorAddSegment(list, CSegment2D(240, 0, 0, 0));    // opposite direction cancels
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_NEAR(list[0].GetEnd().y, 120.0, 1e-12);
    ResizeSegmentList(list, 0);
    EXPECT_TRUE(list.Empty());

    // Two adjacent equal tiles: six segments.
    auto part = MakePart(5);
    part->AddTile(0, 0, 120, 120);
    part->AddTile(120, 0, 120, 120);
    auto region = MakePartRegion(5, {});
    AddPartToRegion(*region, part);    // no body yet: only listed
    EXPECT_TRUE(region->outlineSegments.Empty());
    RebuildRegionOutline(*region);
    // Two tiles bring eight edges; the shared one at x 120 occurs twice and cancels, leaving six.
    EXPECT_EQ(region->outlineSegments.Count(), 6u);
    EXPECT_EQ(region->GetOccupiedGeometries().Count(), 5u);

    auto flat = MakePartRegion(7, {});
    flat->outlineBody = CreateSharedCompositeBody2D();
    flat->outlineSegments.PushBack(CSegment2D(0, 0, 240, 0));
    flat->outlineSegments.PushBack(CSegment2D(240, 10, 0, 10));
    RtVector<OutlineEdge> edges;
    ListOutlineEdges(*flat, edges);
    ASSERT_EQ(edges.Count(), 2u);
    EXPECT_NEAR(edges[0].x, 120.0, 1e-12);
    EXPECT_NEAR(edges[0].y, 0.0, 1e-12);
    EXPECT_NEAR(edges[0].angleDeg, 0.0, 1e-12);
    EXPECT_NEAR(edges[0].length, 240.0, 1e-12);
    EXPECT_EQ(edges[0].regionId, 7u);
    // Runs from x 240 to 0, so its heading is half a turn; the sign is dropped because 180 and
    // -180 are the same direction.
    EXPECT_NEAR(std::fabs(edges[1].angleDeg), 180.0, 1e-9);
}

TEST(PartRegionReservation, RefusalNamesTheMoverAndTracksMayIgnoreParts) {
    auto table = MakeReservationTable(0);
    auto part = MakePart(5);
    part->AddTile(0, 0, 120, 120);
    auto region = MakePartRegion(5, {});
    const uint64_t regionRid = ReservationId{kReservationKindPart, 0, 0x0A000005}.Value();

    // A region whose outline has not been built is refused with an error of its own.
    CountedCommand noBody;
    EXPECT_FALSE(ReserveRegion(*region, table, regionRid, noBody.Ref()));
    EXPECT_EQ(uint32_t(noBody.Error()), kErrNoOutline);
    EXPECT_EQ(noBody.Detail().word & 0xFFFFFFFF, 6u);

    region->parts.PushBack(part);
    RebuildRegionOutline(*region);
    // A mover's footprint across the part's right edge.
    RtSharedPtr<IReservationHolder> mover = MakeHolder(0x01010002);
    SlotHandle moverSlot;
    ASSERT_EQ(Reserve(*table, Circle(20, 120, 60), mover, moverSlot, 0), kReservationGranted);
    CountedCommand refused;
    EXPECT_FALSE(ReserveRegion(*region, table, regionRid, refused.Ref()));
    EXPECT_EQ(uint32_t(refused.Error()), kErrReservationRefused);
    EXPECT_EQ(refused.Detail().word & 0xFFFFFFFF, kDetailReservationRefused);
    // The detail word holds the reason in its low 32 bits and the id of the blocking holder in its
    // high 32 bits.
    EXPECT_EQ(refused.Detail().word >> 32, 0x01010002u);
    EXPECT_EQ(refused.Detail().value, uint32_t(kReservationKindMover));
    // A refusal must leave the region without an id and without a slot, so that the later attempt
    // starts afresh.
    EXPECT_EQ(region->reservationId, 0u);
    EXPECT_FALSE(region->slot.table.Lock());

    // A track that ignores parts lets the region through.
    ReleaseSlotHandle(moverSlot);
    RtSharedPtr<IReservationHolder> track = MakeHolder(0x01060001, kReservationKindTrack);
    static_cast<Holder&>(*track).ignores = true;
    SlotHandle trackSlot;
    ASSERT_EQ(Reserve(*table, Circle(20, 120, 60), track, trackSlot, 0), kReservationGranted);
    CountedCommand granted;
    EXPECT_TRUE(ReserveRegion(*region, table, regionRid, granted.Ref()));
    EXPECT_EQ(region->GetReservationId().Value(), regionRid);
    EXPECT_TRUE(IsSlotActive(region->slot));
    // The region answers for itself as a holder: a mover touching it is refused.
    SlotHandle again;
    // A refused Reserve returns the id of the reservation in the way. This circle spans x -5 to 5,
    // clear of the track's at 100 to 140, so the region must be the one that answers.
    EXPECT_EQ(Reserve(*table, Circle(5, 0, 60), mover, again, 0), regionRid);
    // The region's right edge is at x 120, 10 short of the point.
    EXPECT_EQ(region->DistanceTo(CPoint2D(130, 60)), 10.0);
}

}  // namespace
