/*
 * Checks CPolygonMesh2D against answers known in closed form or asked of the shape that was
 * triangulated. A mesh comes either from ToMeshEntity on a shape, or from a CTriangleMesh2D filled
 * by hand and handed to BuildFromTriangleMesh; BuildFromFaces takes chosen faces of such a source.
 * The tests then read the flat index lists, the box, and the distance and intersection answers.
 * Those lists hold vertex numbers, three per face and two per edge, so expected counts are given
 * in numbers rather than in edges. Several tests rebuild one mesh object, so later checks also
 * cover the replacement of its earlier content.
 */
#include "geometry/2d/areas/polygon_mesh_2d.h"

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/2d/shapes_2d_support.h"
#include "runtime/util/no_value.h"

namespace {
namespace polygon_mesh_2d_test {

using geo2dtest::PoseOfAngle;

std::vector<uint64_t> Values(const RtVector<uint64_t>& v) { return std::vector<uint64_t>(v.begin(), v.end()); }

// Each loop of a chained boundary: every edge starts where the one before
// ends, and the loop closes on its first vertex.
std::vector<std::vector<uint64_t>> LoopsOf(const RtVector<uint64_t>& b) {
    // A finished loop repeats its first vertex at the end, so its edge count is size() - 1. The
    // rectangle boundary {0,1, 1,3, 3,2, 2,0} becomes the single loop {0,1,3,2,0}.
    std::vector<std::vector<uint64_t>> loops;
    std::vector<uint64_t> loop;
    for (uint64_t i = 0; i < b.Count(); i += 2) {
        if (!loop.empty()) {
            // A non-fatal check, because gtest's ASSERT macros return without a value and cannot
            // stand in a function that returns the loops.
            EXPECT_EQ(b[i], loop.back()) << "edge " << i / 2;
        }
        if (loop.empty()) loop.push_back(b[i]);
        loop.push_back(b[i + 1]);
        if (b[i + 1] == loop.front()) {
            loops.push_back(loop);
            loop.clear();
        }
    }
    EXPECT_TRUE(loop.empty()) << "an open chain";
    return loops;
}

TEST(PolygonMesh2D, RectangleThroughItsTriangleMesh) {
    const double w = 4.0, h = 1.5;
    CRectangle2D rect(w, h);
    const RtSharedPtr<CPolygonMesh2D> mesh = rect.ToMeshEntity();
    EXPECT_EQ(mesh->GetTypeId(), 0x2211u);
    EXPECT_FALSE(mesh->IsElementary());
    EXPECT_EQ(mesh->VertexCount(), 4u);
    // Vertices 1 and 2 are the shared diagonal of the two faces.
    EXPECT_EQ(Values(mesh->faces), (std::vector<uint64_t>{0, 1, 2, 1, 2, 3}));
    // Edges appear where a face first brings them: the second face adds only 2-3 and 3-1, since
    // 1-2 is already listed. That makes five edges, ten numbers.
    EXPECT_EQ(Values(mesh->edges), (std::vector<uint64_t>{0, 1, 1, 2, 2, 0, 2, 3, 3, 1}));
    // The diagonal 1-2 has two faces and drops out. The other four edges are chained head to tail,
    // so 3-1 is walked here as 1-3.
    EXPECT_EQ(Values(mesh->boundary), (std::vector<uint64_t>{0, 1, 1, 3, 3, 2, 2, 0}));
    EXPECT_EQ(mesh->boundaryFromFaces, 1);
    EXPECT_EQ(mesh->GetBoxMin().x, -w / 2);
    EXPECT_EQ(mesh->GetBoxMin().y, -h / 2);
    EXPECT_EQ(mesh->GetBoxMax().x, w / 2);
    EXPECT_EQ(mesh->GetBoxMax().y, h / 2);
    // Half the diagonal: sqrt(16 + 2.25) / 2, about 2.136.
    EXPECT_DOUBLE_EQ(mesh->GetBoundingRadius(), std::sqrt(w * w + h * h) / 2);
    // The extent fields follow the box.
    EXPECT_DOUBLE_EQ(mesh->GetSize().x, w);
    EXPECT_DOUBLE_EQ(mesh->GetSize().y, h);
}

TEST(PolygonMesh2D, SingleTriangleKeepsItsEdgesInFaceOrder) {
    const RtSharedPtr<CPolygonMesh2D> mesh = CTriangle2D(0, 0, 3, 0, 0, 2).ToMeshEntity();
    EXPECT_EQ(Values(mesh->boundary), (std::vector<uint64_t>{0, 1, 1, 2, 2, 0}));
    EXPECT_EQ(Values(mesh->edges), (std::vector<uint64_t>{0, 1, 1, 2, 2, 0}));
}

TEST(PolygonMesh2D, EmptyMeshHasNothingToMeasure) {
    CTriangleMesh2D empty;
    CPolygonMesh2D mesh;
    mesh.BuildFromTriangleMesh(empty);
    EXPECT_EQ(mesh.VertexCount() + mesh.FaceCount() + mesh.edges.Count() + mesh.boundary.Count(), 0u);
    EXPECT_EQ(mesh.boundaryFromFaces, 1);
    EXPECT_EQ(mesh.GetBoxMin().x, 0.0);
    EXPECT_EQ(mesh.GetBoxMax().y, 0.0);
    const CPoint2D p(1, 1);
    EXPECT_FALSE(mesh.Intersects(p));
    // Compared as bits because the no-value answer is one exact pattern. A comparison of doubles
    // could not pin it down: 0.0 equals -0.0, and a NaN equals nothing.
    EXPECT_EQ(std::bit_cast<uint64_t>(mesh.Distance(p)), kNoValueBits);
    EXPECT_FALSE(mesh.DistanceResult(p));
    // A primitive asks the mesh the mirrored question.
    EXPECT_EQ(std::bit_cast<uint64_t>(p.Distance(mesh)), kNoValueBits);

    // Vertices without faces still export and give the box.
    CTriangleMesh2D loose;
    loose.AddVertex({-1, 2});
    loose.AddVertex({3, -4});
    mesh.BuildFromTriangleMesh(loose);
    EXPECT_EQ(mesh.VertexCount(), 2u);
    // The low corner (-1, -4) is neither vertex: x comes from the first and y from the second, so
    // each axis has to be reduced separately.
    EXPECT_EQ(mesh.GetBoxMin().x, -1.0);
    EXPECT_EQ(mesh.GetBoxMin().y, -4.0);
    EXPECT_EQ(mesh.GetBoxMax().x, 3.0);
    EXPECT_EQ(mesh.GetBoxMax().y, 2.0);
}

TEST(PolygonMesh2D, NeverContainsButTouchesAPointInAFace) {
    const RtSharedPtr<CPolygonMesh2D> mesh = CRectangle2D(2, 2).ToMeshEntity();
    const CPoint2D inside(0.3, -0.2);
    // Containment is refused in both directions even though the point lies inside a face; only
    // intersection and zero distance report the overlap.
    EXPECT_FALSE(mesh->Contains(inside));
    EXPECT_FALSE(mesh->IsContainedIn(inside));
    EXPECT_FALSE(inside.Contains(*mesh));
    EXPECT_TRUE(mesh->Intersects(inside));
    EXPECT_LT(mesh->Distance(inside), 1e-12);
    const RtSharedPtr<CSegment2D> r = mesh->DistanceResult(inside);
    ASSERT_TRUE(r);
    EXPECT_LT(r->length, 1e-12);
}

// The mesh of a rectangle or a triangle is the shape: its distance and
// intersection answers against random partners are the shape's own. A
// disc's mesh is its inscribed 16-gon: farther by at most the chord sag.
TEST(PolygonMesh2D, MeshAnswersLikeTheShapeItTriangulates) {
    using geo2dtest::Kind;
    std::mt19937_64 rng(2024);
    std::vector<geo2dtest::EntityRef> shapes;
    auto rect = MakeSharedInPlace<CRectangle2D>(2.5, 1.2);
    // The pose is not the identity, so a mesh that lost the shape's rotation or offset would give
    // visibly different distances.
    rect->SetLocalPose(PoseOfAngle(0.7, 0.4, -0.3));
    shapes.push_back(rect);
    shapes.push_back(MakeSharedInPlace<CTriangle2D>(-1.0, -0.5, 1.8, 0.2, 0.1, 1.6));
    auto disc = MakeSharedInPlace<CDisc2D>(1.3);
    disc->SetLocalPose(PoseOfAngle(0.0, 0.5, 0.2));
    shapes.push_back(disc);
    // Each chord of the 16-gon spans a half angle of pi/16, and its middle lies r * (1 -
    // cos(pi/16)) inside the circle, here about 0.025.
    const double sag = 1.3 * (1 - std::cos(M_PI / 16));
    for (const geo2dtest::EntityRef& shape : shapes) {
        const bool isDisc = shape->IsType(0x2203);
        const RtSharedPtr<CPolygonMesh2D> mesh = shape->AsSolid()->ToMeshEntity();
        for (Kind k : {Kind::Point, Kind::Segment, Kind::Circle, Kind::Disc}) {
            for (int i = 0; i < 40; ++i) {
                const geo2dtest::EntityRef other = geo2dtest::RandomEntity(k, rng);
                const double truth = shape->Distance(*other);
                const double d = mesh->Distance(*other);
                // The polygon lies within the disc, so its distance cannot be smaller than the
                // disc's, and exceeds it by no more than the sag. The 1e-9 on both sides absorbs
                // rounding.
                if (isDisc) {
                    EXPECT_GE(d, truth - 1e-9);
                    EXPECT_LE(d, truth + sag + 1e-9);
                    if (truth > sag + 1e-9) {
                        EXPECT_FALSE(mesh->Intersects(*other));
                    }
                    // The converse direction: whatever meets the inscribed polygon also meets the
                    // disc, so the true distance must be zero up to rounding.
                    if (mesh->Intersects(*other)) {
                        EXPECT_LT(truth, 1e-9);
                    }
                    continue;
                }
                EXPECT_NEAR(d, truth, 1e-9) << geo2dtest::KindName(k);
                // The sampled truth stays independent of both.
                EXPECT_NEAR(d, geo2dtest::SampledDistance(geo2dtest::Describe(*shape), geo2dtest::Describe(*other),
                                                          0.02, 5.0),
                            0.03);
                // Distances above zero but within 1e-9 are skipped, since rounding may tip the two
                // intersection tests different ways there. Clear gaps and exact zeros must agree.
                if (truth > 1e-9 || truth == 0.0) {
                    EXPECT_EQ(mesh->Intersects(*other), shape->Intersects(*other));
                }
                const RtSharedPtr<CSegment2D> r = mesh->DistanceResult(*other);
                ASSERT_TRUE(r);
                EXPECT_NEAR(r->length, truth, 1e-9);
                // Its first end lies on the mesh, its second on the other.
                const CPoint2D a(r->GetStart().x, r->GetStart().y), b(r->GetEnd().x, r->GetEnd().y);
                // The end is measured against the shape instead of the mesh, which is an
                // independent check because both cover the same region here.
                EXPECT_LT(shape->Distance(a), 1e-9);
                EXPECT_LT(other->Distance(b), 1e-9);
            }
        }
    }
}

TEST(PolygonMesh2D, BoundaryOfSeveralLoopsChainsEachLoop) {
    // A square ring: outer square of side 4, hole of side 2, eight triangles.
    CTriangleMesh2D t;
    const Vec2 outer[4] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}, inner[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    MeshVertexHandle o[4], in[4];
    // The order of adding fixes the slots: outer corners 0 to 3, inner corners 4 to 7, and later
    // the far triangle 8 to 10.
    for (int i = 0; i < 4; ++i) o[i] = t.AddVertex(outer[i]);
    for (int i = 0; i < 4; ++i) in[i] = t.AddVertex(inner[i]);
    // Each step fills the strip between one outer side and the inner side facing it with two
    // triangles. The modulo joins the last strip to the first; without it the ring would stay open
    // and have one boundary loop instead of two.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(t.AddFace(o[i], o[(i + 1) % 4], in[i]).IsValid());
        ASSERT_TRUE(t.AddFace(in[i], o[(i + 1) % 4], in[(i + 1) % 4]).IsValid());
    }
    // And a separate triangle far away.
    t.AddFace(t.AddVertex({10, 0}), t.AddVertex({11, 0}), t.AddVertex({10, 1}));
    CPolygonMesh2D mesh;
    mesh.BuildFromTriangleMesh(t);
    // Four outer edges, four around the hole and three of the far triangle, two numbers each: 22.
    EXPECT_EQ(mesh.boundary.Count(), 2u * (4 + 4 + 3));
    const std::vector<std::vector<uint64_t>> loops = LoopsOf(mesh.boundary);
    ASSERT_EQ(loops.size(), 3u);
    std::vector<size_t> sizes;
    for (const auto& l : loops) sizes.push_back(l.size() - 1);
    // Sorted because the order in which the loops come out is not part of the check.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<size_t>{3, 4, 4}));
    // The far triangle's vertices make one loop of their own.
    for (const auto& l : loops)
        if (l.size() == 4) {
            // Size 4 is three edges plus the repeated first vertex; both squares give size 5.
            for (uint64_t v : l) EXPECT_GE(v, 8u);
        }
}

TEST(PolygonMesh2D, SweptStripIsOneBoundaryLoop) {
    // An outline segment from (i, 0) to (i, 1) moved along x: every pose's
    // points looked up first, the strip between poses added as two faces.
    for (int n : {1, 5, 40}) {
        CTriangleMesh2D t;
        // Reusing a vertex already found there is what makes neighbouring strips share their
        // upright edge. Separate vertices would leave every strip with a loop of its own.
        auto at = [&](double x, double y) {
            RtVector<MeshVertexHandle> f = t.FindVerticesAt({x, y});
            return f.Empty() ? t.AddVertex({x, y}) : f[0];
        };
        RtVector<MeshFaceHandle> kept;
        for (int i = 0; i < n; ++i) {
            const MeshFaceHandle a = t.AddFace(at(i, 0), at(i + 1, 0), at(i, 1));
            const MeshFaceHandle b = t.AddFace(at(i + 1, 0), at(i + 1, 1), at(i, 1));
            if (a.IsValid()) kept.PushBack(a);
            if (b.IsValid()) kept.PushBack(b);
        }
        CPolygonMesh2D mesh;
        mesh.BuildFromTriangleMesh(t);
        EXPECT_EQ(mesh.VertexCount(), 2u * (n + 1));
        EXPECT_EQ(mesh.FaceCount(), 2u * n);
        // There are n + 1 uprights, 2n horizontal edges and n diagonals, so 4n + 1 in all. For n =
        // 5 that is 21 edges, or 42 numbers.
        EXPECT_EQ(mesh.edges.Count(), 2u * (4 * n + 1));
        const auto loops = LoopsOf(mesh.boundary);
        ASSERT_EQ(loops.size(), 1u);
        // The inner uprights and the diagonals have two faces each, leaving 2n horizontal edges
        // and the two end uprights: 12 for n = 5.
        EXPECT_EQ(loops[0].size() - 1, 2u * n + 2);

        CPolygonMesh2D part;
        ASSERT_EQ(part.BuildFromFaces(t, kept.Data(), kept.Count()), S_OK_);
        EXPECT_EQ(part.FaceCount(), kept.Count());
        // Building from a face list leaves the boundary empty and the flag at 0, even when the
        // list names every face. Distance still works, as it is answered from the faces: the strip
        // ends at x = n, two short of the point.
        EXPECT_TRUE(part.boundary.Empty());
        EXPECT_EQ(part.boundaryFromFaces, 0);
        EXPECT_NEAR(part.Distance(CPoint2D(n + 2.0, 0.5)), 2.0, 1e-12);
    }
}

TEST(PolygonMesh2D, RefusesFaceHandlesThatNameNoFace) {
    const RtSharedPtr<CTriangleMesh2D> t = CRectangle2D(2, 1).Triangulate();
    CPolygonMesh2D mesh;
    mesh.BuildFromTriangleMesh(*t);
    const std::vector<uint64_t> before = Values(mesh.faces);
    // The source has two faces, so slot 2 is one past the end. One bad entry refuses the whole
    // list, whatever the entries before it.
    const MeshFaceHandle bad[] = {{nullptr, 0}, {nullptr, 2}};
    EXPECT_EQ(mesh.BuildFromFaces(*t, bad, 2), kHrNotFound);
    const MeshFaceHandle invalid[] = {{}};
    EXPECT_EQ(mesh.BuildFromFaces(*t, invalid, 1), kHrNotFound);
    EXPECT_EQ(mesh.BuildFromFaces(*t, nullptr, 3), E_POINTER_);
    // The refused calls must leave the mesh as it was: same faces, and still four boundary edges,
    // that is 8 numbers.
    EXPECT_EQ(Values(mesh.faces), before);
    EXPECT_EQ(mesh.boundary.Count(), 8u);
    const MeshFaceHandle second[] = {{nullptr, 1}};
    ASSERT_EQ(mesh.BuildFromFaces(*t, second, 1), S_OK_);
    // A subset keeps the source's vertex numbers and all four vertices, though vertex 0 is no
    // longer used by a face.
    EXPECT_EQ(Values(mesh.faces), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(mesh.VertexCount(), 4u);
}

TEST(PolygonMesh2D, FaceRangesAndIndicesStayInBounds) {
    const RtSharedPtr<CPolygonMesh2D> mesh = CRectangle2D(2, 2).ToMeshEntity();
    const CTriangle2D past = mesh->GetFaceTriangle(2);
    // An index past the last face gives a triangle with all corners at the origin. The sum of
    // squares is zero only if both coordinates are.
    for (const Vec2& v : past.vertices) EXPECT_EQ(v.x * v.x + v.y * v.y, 0.0);
    Vec2 g[3];
    mesh->GetFaceTriangle(1).GetGlobalVertices(g);
    EXPECT_NEAR(g[2].x, 1.0, 1e-15);
    EXPECT_NEAR(g[2].y, 1.0, 1e-15);
    const CPoint2D p(5, 0);
    // A range running past the two faces is cut to those that exist; the nearest point is on the
    // side x = 1, four away from x = 5.
    EXPECT_NEAR(mesh->DistanceFaces(p, 0, 1000), 4.0, 1e-12);
    EXPECT_EQ(std::bit_cast<uint64_t>(mesh->DistanceFaces(p, 5, 1000)), kNoValueBits);
    EXPECT_FALSE(mesh->IntersectsFaces(CPoint2D(0.5, 0.5), 0, 1));    // face 0 is the lower-left half
    EXPECT_TRUE(mesh->IntersectsFaces(CPoint2D(0.5, 0.5), 1, UINT64_MAX));
    // With no face in range this call still returns a result, of infinite length, where
    // DistanceFaces gives the no-value pattern.
    EXPECT_TRUE(std::isinf(mesh->DistanceResultFaces(p, 2, 9).length));

    // A copy stands alone.
    const RtSharedPtr<CEntity2D> copy = mesh->Clone();
    // Emptying the original's faces would change the copy's answer if the two shared their list.
    mesh->faces.Clear();
    EXPECT_NEAR(copy->Distance(p), 4.0, 1e-12);
}

}  // namespace polygon_mesh_2d_test
}  // namespace
