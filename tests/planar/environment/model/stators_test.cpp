/*
 * Adds stators to a single part and checks what the part derives from them: the outline, whether
 * the tiles are connected, the basic tile width and the distance from a point. The first tests use
 * small layouts that can be counted by hand, including refused sizes and overlaps. The last one
 * builds random grids and works out the same answers independently from the set of occupied cells.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <set>

#include "model_test_support.h"

namespace {

using namespace model_test;

double Length(const CSegment2D& s) {
    const Vec2 a = s.GetStart(), b = s.GetEnd();
    return std::hypot(b.x - a.x, b.y - a.y);
}

struct OnePart : Model {
    OnePart() {
        model->AddPart(1, CommandRef());
        p = Part(1);
    }
    RtSharedPtr<PlanarPart> p;
};

TEST(PartStators, OutlinePiecesOfSimpleLayouts) {
    OnePart pair;
    EXPECT_EQ(pair.p->AddStator(0, 0, 240, 240), 0);
    EXPECT_EQ(pair.p->AddStator(240, 0, 240, 240), 0);
    // Two tiles have eight sides, and the shared one drops out of both, which leaves six. In the
    // square below, four shared sides take 8 of 16 away.
    EXPECT_EQ(pair.p->OutlineEdges().Count(), 6u);

    OnePart square;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(square.p->AddStator(240.0 * (i % 2), 240.0 * (i / 2), 240, 240), 0);
    EXPECT_EQ(square.p->OutlineEdges().Count(), 8u);
    EXPECT_TRUE(square.p->AreTilesConnected());
}

TEST(PartStators, TileWidthRules) {
    OnePart m;
    EXPECT_EQ(m.p->AddStator(0, 0, 160, 160), 0);
    EXPECT_EQ(m.p->BasicTileWidth(), 160.0);
    // With a basic width of 160 the outline is cut into pieces of 20: 160 / 20 = 8 for each side,
    // 32 for the tile.
    ASSERT_EQ(m.p->OutlineEdges().Count(), 32u);
    for (const CSegment2D& s : m.p->OutlineEdges()) EXPECT_NEAR(Length(s), 20.0, 1e-12);
    EXPECT_EQ(uint32_t(m.p->AddStator(160, 0, 240, 240)), 0x98118148u);
    ASSERT_EQ(m.log.lines.size(), 1u);
    EXPECT_EQ(m.log.lines[0],
              "Stator geometry not supported (either 240mm or 160/320mm basic tile width for all stators, error ID: "
              "0x98118148).");
    // Widths of 320 belong with 160, so this tile fits where the 240 one was refused. The count of
    // two shows that the refused tile was not kept.
    EXPECT_EQ(m.p->AddStator(160, 0, 320, 160), 0);
    EXPECT_EQ(m.p->Stators().Count(), 2u);

    OnePart first;
    EXPECT_EQ(uint32_t(first.p->AddStator(0, 0, 240, 160)), 0x98118148u);
    EXPECT_EQ(first.p->BasicTileWidth(), 240.0);

    OnePart negative;
    // No tolerance applies to the sign: even -1e-11 is refused.
    EXPECT_EQ(uint32_t(negative.p->AddStator(0, 0, -1e-11, 240)), 0x98118148u);
    EXPECT_EQ(negative.log.lines.at(0), "Negative width/height not supported. (error ID: 0x98118148).");
    // Width 0 passes; its left and right pieces cancel.
    EXPECT_EQ(negative.p->AddStator(0, 0, 0, 240), 0);
    EXPECT_EQ(negative.p->OutlineEdges().Count(), 0u);
}

TEST(PartStators, TouchingAndOverlap) {
    OnePart corner;
    corner.p->AddStator(0, 0, 240, 240);
    // The tiles meet in the point (240, 240). That is no overlap, so the second is accepted, but
    // without a shared edge they don't count as connected.
    EXPECT_EQ(corner.p->AddStator(240, 240, 240, 240), 0);
    EXPECT_FALSE(corner.p->AreTilesConnected());

    OnePart tiny;
    tiny.p->AddStator(0, 0, 240, 240);
    // An overlap of 1e-13 is taken as touching, while the tile at x = 120 reaches 120 into its
    // neighbours and is refused without a log line.
    EXPECT_EQ(tiny.p->AddStator(240 - 1e-13, 0, 240, 240), 0);
    EXPECT_EQ(uint32_t(tiny.p->AddStator(120, 0, 240, 240)), 0x98118186u);
    EXPECT_TRUE(tiny.log.lines.empty());
    EXPECT_EQ(tiny.p->Stators().Count(), 2u);
}

// Independent truth over cell grids: exposed unit edges, BFS over shared
// edges, and the distance to the union as the minimum over rectangle edges.
TEST(PartStators, SeededGridsAgainstCellCounts) {
    std::mt19937 rng(115);
    for (int round = 0; round < 120; ++round) {
        OnePart m;
        std::set<std::pair<int, int>> cells;
        const int n = int(rng() % 9);
        // Cells run from -1 to 2 on both axes. The set drops repeated draws, which would otherwise
        // be refused as overlaps, and n = 0 gives a part without stators.
        for (int i = 0; i < n; ++i) cells.insert({int(rng() % 4) - 1, int(rng() % 4) - 1});
        for (auto [cx, cy] : cells) ASSERT_EQ(m.p->AddStator(240.0 * cx, 240.0 * cy, 240, 240), 0);
        int exposed = 0;
        for (auto [cx, cy] : cells) {
            const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            // A side is exposed when the cell across it is empty. At a width of 240 each exposed
            // side is one outline piece, so the counts can be compared directly.
            for (auto& d : nb) exposed += cells.count({cx + d[0], cy + d[1]}) ? 0 : 1;
        }
        EXPECT_EQ(int(m.p->OutlineEdges().Count()), exposed);
        double total = 0;
        for (const CSegment2D& s : m.p->OutlineEdges()) total += Length(s);
        EXPECT_NEAR(total, 240.0 * exposed, 1e-9);

        std::set<std::pair<int, int>> seen;
        std::vector<std::pair<int, int>> todo;
        if (!cells.empty()) {
            todo.push_back(*cells.begin());
            seen.insert(*cells.begin());
        }
        while (!todo.empty()) {
            auto [x, y] = todo.back();
            todo.pop_back();
            for (auto q : {std::pair{x + 1, y}, std::pair{x - 1, y}, std::pair{x, y + 1}, std::pair{x, y - 1}})
                if (cells.count(q) && seen.insert(q).second) todo.push_back(q);
        }
        // An empty part counts as connected, since both sizes are 0.
        EXPECT_EQ(m.p->AreTilesConnected(), seen.size() == cells.size());

        for (int k = 0; k < 10; ++k) {
            // Points range from -800 to 1199 and the cells from -240 to 720, so there are hits
            // inside, on edges and far outside.
            const double px = double(int(rng() % 2000)) - 800.0, py = double(int(rng() % 2000)) - 800.0;
            // Without stators the distance is expected to be DBL_MAX; 1e300 is just a start value
            // for the minimum.
            double want = cells.empty() ? DBL_MAX : 1e300;
            for (auto [cx, cy] : cells) {
                const double x0 = 240.0 * cx, y0 = 240.0 * cy, x1 = x0 + 240, y1 = y0 + 240;
                // Edges count as part of the tile. Once the value is 0, later cells can't raise
                // it, because the minimum is taken below.
                if (px >= x0 && px <= x1 && py >= y0 && py <= y1) want = 0;
                const double corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
                for (int e = 0; e < 4; ++e) {
                    const double ax = corners[e][0], ay = corners[e][1];
                    const double bx = corners[e + 1][0], by = corners[e + 1][1];
                    const double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
                    double t = ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / len2;
                    // Keeps the nearest point on the edge. For (300, 100) and the right edge of
                    // cell (0, 0), t = 100 / 240, and the distance is 60; beyond a corner, t stops
                    // at 0 or 1.
                    t = std::fmax(0.0, std::fmin(1.0, t));
                    want = std::fmin(want, std::hypot(px - ax - t * (bx - ax), py - ay - t * (by - ay)));
                }
            }
            double got = -1;
            ASSERT_EQ(m.p->DistanceToStators({px, py, 1}, got), 0);
            EXPECT_NEAR(got, want, 1e-9);
            // IsOnPart answers 0 for a point on the part, so it must agree with a distance of
            // exactly 0.
            EXPECT_EQ(m.p->IsOnPart({px, py, 1}) == 0, want == 0.0);
        }
    }
}

}  // namespace
