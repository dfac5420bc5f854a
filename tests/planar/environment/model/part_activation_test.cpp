/*
 * Drives PlanarPart::ActivatePosition and the connection queries on a small fixed layout and
 * compares the outcome with predictions made in the test. Layout places the parts, Take records
 * what an activation may change, and a refused activation must leave that record equal. A move
 * that succeeds closes part 1's side at the old entry, opens it at the new one, changes the
 * coordinate system if needed and tells the listeners. The last test adds a reservation table,
 * where a mover on a crossing can refuse the move as well.
 */
#include <gtest/gtest.h>

#include <random>

#include "../floor_test_objects.h"
#include "model_test_support.h"

namespace {

using namespace model_test;

// Counts the move notices and keeps the latest one, so a test can compare the number of calls with
// the number of real moves.
class CountingListener final : public IPartListener {
public:
    void OnPartMoved(const RtSharedPtr<CoordinateSystem>& target, double dx, double dy) override {
        ++calls;
        lastFrame = target->frameId;
        lastDx = dx;
        lastDy = dy;
    }
    int calls = 0;
    uint32_t lastFrame = 0;
    double lastDx = 0, lastDy = 0;
};

// Parts 2 and 3 fixed at (0, 0) and (480, 0) on coordinate system 100; the movable part 1 has
// entries around it (index 1 on 100 at (240, 0), 2 at (-240, 0), 3 at (0, 240),
// 4 at (480, 480) with no neighbour).
struct Layout : Model {
    // The order matters for the connections: part 2 already stands on 100 when part 1 gets its
    // entries, while part 3 comes after them. Pairs therefore have to form both when an entry is
    // added beside a standing part and when a neighbour arrives later. Part 1 itself is never
    // activated here and stays at entry 0 on coordinate system 1.
    Layout() {
        model->EnvironmentId() = 0x77;
        model->AddPart(1, CommandRef());
        model->AddPart(2, CommandRef());
        Tile(1, 0, 0);
        Tile(2, 0, 0);
        Position(2, 100, 0, 0);
        model->ActivatePosition(1, 2);
        Part(2)->SetMayMove(false);
        const double at[4][2] = {{240, 0}, {-240, 0}, {0, 240}, {480, 480}};
        for (auto& a : at) Position(1, 100, a[0], a[1]);
        // A second neighbour of the entry at (240, 0).
        model->AddPart(3, CommandRef());
        Tile(3, 0, 0);
        Position(3, 100, 480, 0);
        model->ActivatePosition(1, 3);
        Part(3)->SetMayMove(false);
        part = Part(1);
    }
    RtSharedPtr<PlanarPart> part;
};

// A pair may hold the two parts in either order, so the side is looked up by part ID. The ID must
// belong to the pair, as any other value yields side B.
bool SideOpen(const PartPositionPair& p, uint32_t id) { return id == p.sideAId ? p.sideAOpen : p.sideBOpen; }

// The list holds interface pointers, so the part is cast to IFloorPart before the addresses are
// compared.
bool Stands(const CoordinateSystem& cs, const PlanarPart* p) {
    for (const auto& q : cs.connectedParts)
        if (q.Get() == static_cast<const IFloorPart*>(p)) return true;
    return false;
}

// Equality is exact, also for the doubles: a refused activation must not touch the origin at all,
// so no tolerance is wanted.
struct Snapshot {
    uint32_t index;
    double ox, oy;
    std::vector<uint8_t> flags;
    bool on1, on100;
    bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& s, std::ostream* os) {
    *os << "index " << s.index << " at " << s.ox << "," << s.oy << " on1 " << s.on1 << " on100 " << s.on100 << " flags";
    for (uint8_t f : s.flags) *os << ' ' << int(f);
}

Snapshot Take(Layout& m) {
    Snapshot s{m.part->ActiveIndex(), m.part->FrameOrigin().x, m.part->FrameOrigin().y, {}, false, false};
    // Flags are gathered entry by entry and pair by pair, two for each pair. Two snapshots compare
    // correctly as long as no entry or pair is added between them.
    for (const auto& e : m.part->Entries())
        for (const auto& p : e.pairs) {
            s.flags.push_back(p->sideAOpen);
            s.flags.push_back(p->sideBOpen);
        }
    s.on1 = Stands(*m.model->FindCoordinateSystem(1), m.part.Get());
    s.on100 = Stands(*m.model->FindCoordinateSystem(100), m.part.Get());
    return s;
}

TEST(PartActivation, ConnectionsOfTheLayout) {
    Layout m;
    const auto& e = m.part->Entries();
    ASSERT_EQ(e.Count(), 5u);
    // At (240, 0) the part fills the gap between part 2, which ends at x = 240, and part 3, which
    // begins at x = 480. That gives two pairs, with part 2's first.
    EXPECT_EQ(e[1].pairs.Count(), 2u);
    EXPECT_TRUE(SideOpen(*e[1].pairs[1], 3));
    EXPECT_EQ(e[2].pairs.Count(), 1u);
    EXPECT_EQ(e[3].pairs.Count(), 1u);
    // At (480, 480) the nearest tile is part 3's, which ends at y = 240, so no edge is shared.
    EXPECT_EQ(e[4].pairs.Count(), 0u);
    // Part 2 stands at its entry: its side is open from the start.
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(SideOpen(*e[uint64_t(i)].pairs[0], 2));
    EXPECT_EQ(m.part->GetStatus().frameId, 1u);
}

TEST(PartActivation, RefusalsOfTheChecks) {
    Layout m;
    // There are five entries, so 9 is out of range. This refusal writes no log line, unlike the
    // one for a fixed part below.
    ActivationResult r = m.part->ActivatePosition(9, 0x77);
    EXPECT_EQ(uint32_t(r.error), 0x98118198u);
    EXPECT_TRUE(m.log.lines.empty());
    // Entry 0 is already active, and asking for it again counts as success.
    r = m.part->ActivatePosition(0, 0x77);
    EXPECT_TRUE(r.ok);
    m.part->SetMayMove(false);
    r = m.part->ActivatePosition(1, 0x77);
    EXPECT_EQ(uint32_t(r.error), 0x98118199u);
    EXPECT_EQ(r.detailWord, 6u);
    EXPECT_EQ(m.log.lines.at(0), "Part is fixed and not allowed to change position (error ID: 0x98118199).");
}

// Seeded blockers (crossings in use, overlapping neighbours) against the
// predicted outcome; every failure leaves everything as it was.
TEST(PartActivation, SeededActivationsKeepTheFailureRule) {
    // The fixed seed makes a failing round repeatable. The draws below depend on the state of the
    // pairs, so adding or reordering one changes all later rounds.
    std::mt19937 rng(116);
    int blocked = 0, collided = 0, halfway = 0;
    for (int round = 0; round < 60; ++round) {
        Layout m;
        auto fresh = MakeSharedInPlace<CountingListener>();
        auto gone = MakeSharedInPlace<CountingListener>();
        m.part->InsertListener(RtWeakPtr<IPartListener>(RtSharedPtr<IPartListener>(fresh)));
        m.part->InsertListener(RtWeakPtr<IPartListener>(RtSharedPtr<IPartListener>(gone)));
        // The part holds its listeners weakly, so this one is gone before the first move. Each
        // notice then has to skip the dead entry and still reach the other listener.
        gone.Reset();
        int moves = 0;
        for (int step = 0; step < 12; ++step) {
            // Random blockers on the pairs: a crossing only where both sides
            // are open, an overlap only away from where the part stands.
            for (uint64_t i = 0; i < m.part->Entries().Count(); ++i)
                for (auto& p : m.part->Entries()[i].pairs) {
                    p->useCount = p->sideAOpen && p->sideBOpen && rng() % 3 == 0 ? 1 : 0;
                    p->overlap = i != m.part->ActiveIndex() && rng() % 5 == 0 ? 1 : 0;
                }
            // Values run from 0 to 5, and 5 is one past the last entry, so the range refusal is
            // drawn too.
            const uint32_t target = uint32_t(rng() % 6);
            const uint32_t current = m.part->ActiveIndex();
            // The prediction has two halves. Leaving fails when a crossing of the current entry is
            // in use; arriving fails when a pair of the target overlaps while the neighbour's side
            // is open.
            bool closable = true, openable = true;
            if (current < m.part->Entries().Count())
                for (auto& p : m.part->Entries()[current].pairs) closable = closable && p->useCount == 0;
            if (target < m.part->Entries().Count())
                for (auto& p : m.part->Entries()[target].pairs)
                    openable = openable && !(p->overlap && SideOpen(*p, p->sideAId == 1 ? p->sideBId : p->sideAId));
            // Taken after the blockers are set, so the comparison sees just what the activation
            // did.
            const Snapshot before = Take(m);
            const ActivationResult r = m.part->ActivatePosition(target, 0x77);
            // Staying at the current entry succeeds even when its crossings are in use. Otherwise
            // both halves must hold: with target 3, a use count of 1 on the current entry is
            // enough to refuse.
            const bool expectOk = target == current || (target < 5 && closable && openable);
            ASSERT_EQ(r.ok != 0, expectOk) << "round " << round << " step " << step << " target " << target;
            if (!r.ok) {
                EXPECT_EQ(Take(m), before);
                // Leaving is judged before arriving, so when both are blocked the error is the one
                // for a crossing in use. Target 5 falls in neither branch and is not counted.
                if (target < 5 && closable && !openable) {
                    ++collided;
                    // Entry 1 is the one with two pairs. Here its first pair is free and the
                    // second one blocks, so anything already done for the first has to be undone.
                    if (target == 1 && !m.part->Entries()[1].pairs[0]->overlap) ++halfway;
                    EXPECT_EQ(uint32_t(r.error), 0x98118186u);
                    EXPECT_EQ(r.detailWord, 4u | (304ull << 32));
                    // The value passed as the second argument of ActivatePosition comes back as
                    // the detail of an overlap.
                    EXPECT_EQ(r.detailValue, 0x77u);
                } else if (target < 5) {
                    ++blocked;
                    EXPECT_EQ(uint32_t(r.error), 0x9811813Eu);
                }
                continue;
            }
            if (target == current) {
                EXPECT_EQ(Take(m), before);
                continue;
            }
            ++moves;
            EXPECT_EQ(m.part->ActiveIndex(), target);
            const auto& t = m.part->Entries()[target];
            EXPECT_EQ(m.part->FrameOrigin().x, t.x);
            EXPECT_EQ(m.part->FrameOrigin().y, t.y);
            // After a move, part 1's side is open at the pairs of the new entry and closed at
            // those of all others, the old entry included.
            for (uint64_t i = 0; i < m.part->Entries().Count(); ++i)
                for (auto& p : m.part->Entries()[i].pairs) EXPECT_EQ(SideOpen(*p, 1), i == target);
            // Entry 0 lies on coordinate system 1 and entries 1 to 4 on 100, so the part must be
            // listed in exactly one of the two.
            EXPECT_EQ(Stands(*m.model->FindCoordinateSystem(1), m.part.Get()), target == 0);
            EXPECT_EQ(Stands(*m.model->FindCoordinateSystem(100), m.part.Get()), target != 0);
            EXPECT_EQ(fresh->lastFrame, target == 0 ? 1u : 100u);
        }
        // Refusals and repeated activations of the current entry must not send a notice.
        EXPECT_EQ(fresh->calls, moves);
    }
    // Guards against a test that proves nothing: if another seed or blocker rate no longer reaches
    // one of these cases, it fails here.
    EXPECT_GT(blocked, 0);
    EXPECT_GT(collided, 0);
    EXPECT_GT(halfway, 0);
}

}  // namespace

namespace {

TEST(PartConnections, QueriesByPointsAndEntries) {
    Layout m;
    const RtSharedPtr<PlanarPart> other = m.Part(2);
    // The first point is given in part 1's own frame and tried at each of its entries. (0, 100)
    // becomes (240, 100) at entry 1, on part 2's right edge; (240, 100) becomes (0, 100) at entry
    // 2, on its left edge.
    const auto& e = m.part->Entries();
    // Entry 1 at (240, 0): its passage to part 2 is x = 240 there.
    PairList at = m.part->FindConnectionsAt(*other, {0, 100});
    ASSERT_EQ(at.Count(), 1u);
    EXPECT_EQ(at[0].Get(), e[1].pairs[0].Get());
    at = m.part->FindConnectionsAt(*other, {240, 100});
    ASSERT_EQ(at.Count(), 1u);
    EXPECT_EQ(at[0].Get(), e[2].pairs[0].Get());
    EXPECT_EQ(m.part->FindConnectionsAt(*other, {10, 100}).Count(), 0u);
    // A part has no connections with itself.
    EXPECT_EQ(m.part->FindConnectionsAt(*m.part, {0, 100}).Count(), 0u);

    // b in part 2's frame: the same place, or not.
    EXPECT_EQ(m.part->FindConnectionsBetween(*other, {0, 100}, {240, 100}).Count(), 1u);
    // One unit off is enough: part 2 stands at (0, 0), so its point lies at x = 241 while part 1's
    // lies at 240.
    EXPECT_EQ(m.part->FindConnectionsBetween(*other, {0, 100}, {241, 100}).Count(), 0u);
    // The first point belongs to the part that is called, so swapping the parts means swapping the
    // points.
    EXPECT_EQ(other->FindConnectionsBetween(*m.part, {240, 100}, {0, 100}).Count(), 1u);

    RtSharedPtr<PartPositionPair> pair;
    EXPECT_EQ(m.part->FindConnection(*other, 1, 1, pair), 0);
    EXPECT_EQ(pair.Get(), e[1].pairs[0].Get());
    EXPECT_EQ(uint32_t(m.part->FindConnection(*other, 9, 1, pair)), 0x98118198u);
    EXPECT_TRUE(m.log.lines.empty());
    // Index 4 is valid but has no neighbour, which gives another error than index 9 and, unlike
    // it, a log line.
    EXPECT_EQ(uint32_t(m.part->FindConnection(*other, 4, 1, pair)), 0x98118148u);
    EXPECT_EQ(m.log.lines.at(0), "No connection between tracks possible with given part position indices (error ID: 0x98118148).");
    // The pair held the result of the first query, so a failed query has to clear it.
    EXPECT_FALSE(pair);
}

}  // namespace

namespace {

TEST(PartActivation, DependantsFollowThePartToItsCoordinateSystem) {
    Layout m;
    auto link = MakePlanarStateLink();
    m.part->Node().AddDependant(RtSharedPtr<IPlanarStateListener>(link));
    auto* own = static_cast<PositionStateMirror*>(m.model->FindCoordinateSystem(1)->stateMirror.Get());
    auto* shared = static_cast<PositionStateMirror*>(m.model->FindCoordinateSystem(100)->stateMirror.Get());
    EXPECT_TRUE(own->listeners.Contains(link.Get()));
    // The link was added to the part's node, not to a mirror. The move has to take it from the
    // mirror of coordinate system 1 to that of 100.
    ASSERT_TRUE(m.part->ActivatePosition(4, 0x77).ok);
    EXPECT_FALSE(own->listeners.Contains(link.Get()));
    EXPECT_TRUE(shared->listeners.Contains(link.Get()));
    EXPECT_TRUE(m.part->Node().Dependants().Contains(shared));
    // A cycle on the same coordinate system changes nothing.
    uint16_t cw = 0;
    m.part->CyclicUpdate(1, 0x0040, cw);
    EXPECT_TRUE(shared->listeners.Contains(link.Get()));
}

}  // namespace

namespace {

// Inside a group the current entry's crossings are reserved while the part
// moves; a mover on a crossing refuses the move.
TEST(PartActivation, CrossingsAreReservedForTheMove) {
    // Starts at entry 1, whose crossings lie at x = 240 and x = 480. Entry 4, the target below,
    // has no pairs, so a conflict can come just from the entry being left.
    Layout m;
    ASSERT_TRUE(m.part->ActivatePosition(1, 0x77).ok);
    RtSharedPtr<ReservationTable> table = MakeReservationTable(1);
    RtSharedPtr<IReservationHolder> target = floor_test::MakeHolder(0x77, kReservationKindPart);
    RtSharedPtr<IReservationHolder> mover = floor_test::MakeHolder(55);
    SlotHandle moverSlot;
    // The circle of radius 10 reaches from x = 230 to 250 and so lies across the crossing to part
    // 2.
    ASSERT_TRUE(IsReservationGranted(Reserve(*table, floor_test::Circle(10, 240, 100), mover, moverSlot, 0)));
    const Snapshot before = Take(m);
    ActivationResult r = m.part->ActivatePosition(4, 0x77, table, target);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(uint32_t(r.error), 0x98118186u);
    // The upper half of the detail word is the kind of the holder in the way, and the detail value
    // is its ID.
    EXPECT_EQ(r.detailWord, 4u | (uint64_t(kReservationKindMover) << 32));
    EXPECT_EQ(r.detailValue, 55u);
    EXPECT_EQ(Take(m), before);

    // An expired target holder: answer 0.
    RtWeakPtr<IReservationHolder> gone;
    {
        RtSharedPtr<IReservationHolder> h = floor_test::MakeHolder(0x78, kReservationKindPart);
        gone = h;
    }
    r = m.part->ActivatePosition(4, 0x77, table, gone);
    EXPECT_EQ(uint32_t(r.error), 0x98118186u);
    // The mover still holds its slot, yet the upper half stays 0, so the answer names no kind of
    // holder.
    EXPECT_EQ(r.detailWord, 4u);
    EXPECT_EQ(Take(m), before);

    ReleaseSlotHandle(moverSlot);
    r = m.part->ActivatePosition(4, 0x77, table, target);
    EXPECT_TRUE(r.ok);
    // The leases are gone with the move.
    for (const ReservationEntry& e : table->entries) EXPECT_NE(e.holder.Lock().Get(), target.Get());
}

}  // namespace
