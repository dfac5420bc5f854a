#include "geometry/2d/areas/triangle_mesh_2d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/services/fatal.h"

namespace {
namespace triangle_mesh_2d_test {

std::vector<uint64_t> SlotsOf(const RtVector<MeshVertexHandle>& found) {
    std::vector<uint64_t> out;
    for (const MeshVertexHandle& v : found) out.push_back(v.slot);
    std::sort(out.begin(), out.end());
    return out;
}

// The search radius of FindVerticesAt, by a plain scan over every vertex.
std::vector<uint64_t> LinearScan(const CTriangleMesh2D& mesh, Vec2 p) {
    std::vector<uint64_t> out;
    const RtVector<MeshVertexSlot>& slots = mesh.Vertices().slots;
    for (uint64_t s = 0; s < slots.Count(); ++s) {
        const double dx = slots[s].x - p.x, dy = slots[s].y - p.y, d2 = dx * dx + dy * dy;
        if (d2 <= 1e-24 + 1e-12 || d2 <= 1e-24 + std::fabs((1e-24 + d2) * 5e-13)) out.push_back(s);
    }
    return out;
}

struct WeldCase {
    Vec2 a, b;
    bool merged;
};

TEST(TriangleMesh2D, WeldsPointsWithinTheTolerantEquality) {
    const WeldCase cases[] = {
        {{0.5, 0.25}, {0.5, 0.25}, true},
        {{0.5, 0.25}, {0.5 + 9e-13, 0.25 - 9e-13}, true},
        {{0.5, 0.25}, {0.5 + 2e-12, 0.25}, false},
        {{0.1, -0.7}, {0.1, -0.7 + 2e-12}, false},
        // |a + b| * 5e-13 = 1e-9 at 1000: relative welding reaches further.
        {{1000.0, 3.0}, {1000.0 + 5e-10, 3.0}, true},
        {{1000.0, 3.0}, {1000.0 + 5e-9, 3.0}, false},
    };
    for (const WeldCase& c : cases) {
        CTriangleMesh2D mesh;
        const MeshVertexHandle a = mesh.AddVertex(c.a), b = mesh.AddVertex(c.b);
        EXPECT_EQ(a.slot == b.slot, c.merged) << c.b.x << " " << c.b.y;
        EXPECT_EQ(mesh.VertexCount(), c.merged ? 1u : 2u);
    }
}

TEST(TriangleMesh2D, RefusesNonFiniteCoordinates) {
    CTriangleMesh2D mesh;
    mesh.AddVertex({1, 1});
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY};
    for (double v : bad) {
        EXPECT_FALSE(mesh.AddVertex({v, 0}).IsValid());
        EXPECT_FALSE(mesh.AddVertex({0, v}).IsValid());
        EXPECT_TRUE(mesh.FindVerticesAt({v, 1}).Empty());
    }
    EXPECT_EQ(mesh.VertexCount(), 1u);
    EXPECT_TRUE(CTriangleMesh2D().FindVerticesAt({0, 0}).Empty());
}

// A grid of n x n squares, each cut by a diagonal, fed triangle by triangle
// as a sweep would: every corner looked up or added again, with jitter
// below the weld tolerance. Vertices, faces and edges have closed counts.
TEST(TriangleMesh2D, GridFedByCornersWeldsToClosedCounts) {
    for (int n : {1, 3, 12}) {
        CTriangleMesh2D mesh;
        std::mt19937_64 rng(n);
        std::uniform_real_distribution<double> jitter(-4e-13, 4e-13);
        auto corner = [&](int i, int j) {
            const Vec2 p{0.37 * i + jitter(rng), -0.21 * j + 5.0 + jitter(rng)};
            RtVector<MeshVertexHandle> found = mesh.FindVerticesAt(p);
            return found.Empty() ? mesh.AddVertex(p) : found[0];
        };
        int accepted = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                accepted += mesh.AddFace(corner(i, j), corner(i + 1, j), corner(i, j + 1)).IsValid();
                accepted += mesh.AddFace(corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)).IsValid();
            }
        EXPECT_EQ(mesh.VertexCount(), static_cast<uint64_t>((n + 1) * (n + 1)));
        EXPECT_EQ(accepted, 2 * n * n);
        EXPECT_EQ(mesh.FaceCount(), static_cast<uint64_t>(2 * n * n));
        RtVector<double> xy;
        CTriangleMesh2D::ExportMap map;
        mesh.ExportVertices(xy, map);
        EXPECT_EQ(xy.Count(), 2 * mesh.VertexCount());
        RtVector<uint64_t> edges;
        mesh.ExportEdges(edges, map);
        EXPECT_EQ(edges.Count(), static_cast<uint64_t>(2 * (3 * n * n + 2 * n)));
        for (uint64_t e = 0; e < edges.Count(); e += 2) EXPECT_LT(edges[e], edges[e + 1]);
    }
}

TEST(TriangleMesh2D, WeldsAcrossACellBorder) {
    // Nine vertices split the root; the tenth lies 3e-13 across the x = 0
    // border from the ninth, in the neighbouring child.
    CTriangleMesh2D mesh;
    for (int i = 1; i <= 8; ++i) mesh.AddVertex({i * ((i % 2) ? 1.0 : -1.0), i * ((i % 3) ? 1.0 : -1.0)});
    const MeshVertexHandle left = mesh.AddVertex({-1e-13, 0.5});
    ASSERT_FALSE(mesh.Vertices().root->IsLeaf());
    const MeshVertexHandle right = mesh.AddVertex({2e-13, 0.5});
    EXPECT_EQ(right.slot, left.slot);
    EXPECT_EQ(mesh.VertexCount(), 9u);
    // Both ways, and across both borders at the centre.
    const MeshVertexHandle corner = mesh.AddVertex({4e-13, -4e-13});
    EXPECT_EQ(mesh.AddVertex({-4e-13, 4e-13}).slot, corner.slot);
    EXPECT_EQ(SlotsOf(mesh.FindVerticesAt({3e-13, 0.5})), std::vector<uint64_t>{left.slot});
}

TEST(TriangleMesh2D, NinthVertexSplitsACellByQuadrant) {
    CTriangleMesh2D mesh(0.0, 0.0, 8.0, 8, 8);
    const Vec2 pts[8] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {0, 0}, {0, -3}, {-3, 0}, {2, 5}};
    for (const Vec2& p : pts) mesh.AddVertex(p);
    const MeshQuadCell2D* root = mesh.Vertices().root;
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->items.Count(), 8u);
    mesh.AddVertex({-5, -5});
    ASSERT_FALSE(root->IsLeaf());
    EXPECT_EQ(root->items.Count(), 0u);
    // On a centre line a vertex goes to the upper or right side.
    const std::vector<uint64_t> expected[4] = {{0, 8}, {1, 6}, {2, 5}, {3, 4, 7}};
    for (int q = 0; q < 4; ++q) {
        std::vector<uint64_t> got;
        for (const MeshVertexHandle& v : root->children[q]->items) got.push_back(v.slot);
        EXPECT_EQ(got, expected[q]) << "quadrant " << q;
        EXPECT_EQ(root->children[q]->depth, 1u);
        EXPECT_DOUBLE_EQ(root->children[q]->half, 4.0);
    }
}

TEST(TriangleMesh2D, QuadtreeQueriesMatchALinearScan) {
    struct Tree {
        double half;
        uint64_t depth, capacity;
    };
    const Tree trees[] = {{CTriangleMesh2D::kDefaultHalfSize, 8, 8}, {16.0, 12, 2}, {4.0, 3, 1}};
    for (const Tree& t : trees) {
        CTriangleMesh2D mesh(0.0, 0.0, t.half, t.depth, t.capacity);
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> pos(-3.7, 3.9), small(-4e-7, 4e-7);
        std::vector<Vec2> added;
        // Clusters of vertices 1e-7 apart: distinct, but all within the
        // search radius of one another.
        for (int c = 0; c < 60; ++c) {
            const Vec2 centre{pos(rng), pos(rng)};
            for (int k = 0; k < 3; ++k) {
                const Vec2 p{centre.x + small(rng), centre.y + small(rng)};
                if (mesh.AddVertex(p).IsValid()) added.push_back(p);
            }
        }
        // Points that grow the root beyond its first square.
        for (const Vec2& p : {Vec2{40.0, -33.0}, Vec2{-70.0, 90.0}}) {
            added.push_back(p);
            mesh.AddVertex(p);
        }
        // The clusters lie inside single leaves here, so the scan's answer
        // is the tree's (a neighbour leaf is searched only within 1e-12 of
        // its border).
        for (const Vec2& p : added) {
            EXPECT_EQ(SlotsOf(mesh.FindVerticesAt(p)), LinearScan(mesh, p));
            const uint64_t before = mesh.VertexCount();
            mesh.AddVertex(p);
            EXPECT_EQ(mesh.VertexCount(), before);
        }
        for (int q = 0; q < 200; ++q) {
            const Vec2 p{pos(rng), pos(rng)};
            EXPECT_EQ(SlotsOf(mesh.FindVerticesAt(p)), LinearScan(mesh, p));
        }
        EXPECT_EQ(mesh.VertexCount(), added.size());
        EXPECT_GE(mesh.MaxDepth(), t.depth);
    }
}

TEST(TriangleMesh2D, GrowingTheRootKeepsEveryVertexFindable) {
    CTriangleMesh2D mesh(0.0, 0.0, 1.0, 2, 1);
    const Vec2 pts[] = {{0.5, 0.5}, {-0.5, 0.5}, {0.25, -0.75}, {5.0, -3.0}, {-20.0, 17.0}, {0.1, 0.1}};
    for (const Vec2& p : pts) ASSERT_TRUE(mesh.AddVertex(p).IsValid());
    EXPECT_TRUE(mesh.Vertices().root->InRange(-20.0, 17.0));
    EXPECT_GT(mesh.MaxDepth(), 2u);    // leaves pushed below the old limit
    for (uint64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(SlotsOf(mesh.FindVerticesAt(pts[i])), std::vector<uint64_t>{i});
        EXPECT_EQ(mesh.AddVertex(pts[i]).slot, i);
    }
}

TEST(TriangleMesh2D, FacesAreUniqueAndAnEdgeCarriesAtMostTwo) {
    CTriangleMesh2D mesh;
    MeshVertexHandle v[6];
    const Vec2 pts[6] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, -1}, {2, 2}};
    for (int i = 0; i < 6; ++i) v[i] = mesh.AddVertex(pts[i]);

    EXPECT_FALSE(mesh.AddFace(v[0], v[0], v[1]).IsValid());
    EXPECT_FALSE(mesh.AddFace(v[0], v[1], v[1]).IsValid());
    const MeshFaceHandle f = mesh.AddFace(v[2], v[0], v[1]);
    ASSERT_TRUE(f.IsValid());
    const MeshVertexHandle* orders[][3] = {{&v[0], &v[1], &v[2]}, {&v[1], &v[2], &v[0]}, {&v[2], &v[1], &v[0]}};
    for (auto& o : orders) EXPECT_EQ(mesh.AddFace(*o[0], *o[1], *o[2]).slot, f.slot);
    const MeshFaceSlot& stored = mesh.Faces().slots[f.slot];
    EXPECT_EQ(stored.v[0].slot, 0u);
    EXPECT_EQ(stored.v[1].slot, 1u);
    EXPECT_EQ(stored.v[2].slot, 2u);

    // Edge (1, 2) gets its second face, then no third, whichever vertex
    // pair of the new face it is.
    ASSERT_TRUE(mesh.AddFace(v[1], v[3], v[2]).IsValid());
    EXPECT_FALSE(mesh.AddFace(v[5], v[1], v[2]).IsValid());
    EXPECT_FALSE(mesh.AddFace(v[2], v[5], v[1]).IsValid());
    EXPECT_FALSE(mesh.AddFace(v[1], v[2], v[5]).IsValid());
    EXPECT_TRUE(mesh.AddFace(v[0], v[4], v[1]).IsValid());
    EXPECT_EQ(mesh.FaceCount(), 3u);
}

TEST(TriangleMesh2D, RefusesHandlesThatNameNoVertex) {
    CTriangleMesh2D mesh;
    const MeshVertexHandle a = mesh.AddVertex({0, 0}), b = mesh.AddVertex({1, 0}), c = mesh.AddVertex({0, 1});
    const MeshVertexHandle invalid{}, foreign{nullptr, 3}, huge{nullptr, UINT64_MAX - 1};
    for (const MeshVertexHandle& bad : {invalid, foreign, huge}) {
        EXPECT_FALSE(mesh.AddFace(bad, b, c).IsValid());
        EXPECT_FALSE(mesh.AddFace(a, bad, c).IsValid());
        EXPECT_FALSE(mesh.AddFace(a, b, bad).IsValid());
    }
    EXPECT_EQ(mesh.FaceCount(), 0u);
    EXPECT_TRUE(mesh.AddFace(a, b, c).IsValid());
}

TEST(TriangleMesh2D, FaceTableDoublesItsBucketsPastLoadOne) {
    CTriangleMesh2D mesh;
    // A fan around one centre: 65 faces over 66 rim points, no edge shared
    // by more than two.
    const MeshVertexHandle centre = mesh.AddVertex({0, 0});
    MeshVertexHandle rim[66];
    for (int i = 0; i < 66; ++i) rim[i] = mesh.AddVertex({std::cos(i * 0.09), std::sin(i * 0.09)});
    for (int i = 0; i < 65; ++i) {
        EXPECT_EQ(mesh.FaceBucketCount(), 64u);
        ASSERT_TRUE(mesh.AddFace(rim[i], rim[i + 1], centre).IsValid());
    }
    EXPECT_EQ(mesh.FaceBucketCount(), 128u);
    // Every face sits in the bucket of its triple among the new count.
    const MeshFaceTable& table = mesh.Faces();
    for (uint64_t f = 0; f < 65; ++f) {
        const uint64_t key[3] = {table.slots[f].v[0].slot, table.slots[f].v[1].slot, table.slots[f].v[2].slot};
        const RtVector<uint64_t>& bucket = table.buckets[MeshFaceHash(key, 128)];
        EXPECT_NE(std::find(bucket.begin(), bucket.end(), f), bucket.end()) << f;
    }
    // Asked again, a face whose edge already carries two faces is refused
    // by the edge count before the table is looked at.
    EXPECT_FALSE(mesh.AddFace(centre, rim[1], rim[0]).IsValid());
    EXPECT_EQ(mesh.FaceCount(), 65u);
}

TEST(TriangleMesh2D, FaceHashFollowsTheCombineRule) {
    // Independent form: FNV-1a over eight little-endian bytes, combined.
    auto fnv = [](uint64_t v) {
        uint64_t h = 0xcbf29ce484222325ull;
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
        return h;
    };
    const uint64_t triples[][3] = {{0, 1, 2}, {5, 17, 1000}, {7, 7, 7}};
    for (const auto& t : triples) {
        uint64_t seed = 0;
        for (uint64_t k : t) seed ^= fnv(k) + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
        EXPECT_EQ(MeshFaceHash(t, 64), seed % 64);
        EXPECT_EQ(MeshFaceHash(t, 97), seed % 97);
    }
}

TEST(TriangleMesh2D, ExportsTwoTrianglesOnASharedEdgeAsFiveEdges) {
    CTriangleMesh2D mesh;
    const MeshVertexHandle a = mesh.AddVertex({0, 0}), b = mesh.AddVertex({1, 0}), c = mesh.AddVertex({0, 1}),
                           d = mesh.AddVertex({1, 1});
    mesh.AddVertex({9, 9});    // a vertex without faces exports too
    mesh.AddFace(a, b, c);
    mesh.AddFace(d, c, b);
    RtVector<double> xy;
    CTriangleMesh2D::ExportMap map;
    mesh.ExportVertices(xy, map);
    ASSERT_EQ(xy.Count(), 10u);
    EXPECT_EQ(xy[8], 9.0);
    RtVector<uint64_t> edges;
    mesh.ExportEdges(edges, map);
    const std::vector<uint64_t> expected = {0, 1, 1, 2, 0, 2, 2, 3, 1, 3};
    EXPECT_EQ(std::vector<uint64_t>(edges.begin(), edges.end()), expected);
}

}  // namespace triangle_mesh_2d_test
}  // namespace
