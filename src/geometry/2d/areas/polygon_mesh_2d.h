// A planar entity made of triangles over a shared vertex array, in global
// coordinates and without a pose of its own. Besides the faces it keeps each
// distinct edge once and the boundary (the edges of one face only) ordered
// into chains. It is built from a triangle mesh and answers the pair queries
// face by face, each face rebuilt as a triangle.
#pragma once

#include <cstdint>

#include "geometry/2d/areas/triangle_mesh_2d.h"
#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/primitives_2d.h"
#include "runtime/interfaces/result_codes.h"

class CPolygonMesh2D : public CUnposedGeometry2D {
public:
    CPolygonMesh2D();
    CPolygonMesh2D(const CPolygonMesh2D& other);
    CPolygonMesh2D& operator=(const CPolygonMesh2D&) = delete;
    ~CPolygonMesh2D() override = default;

    int GetDimension() const override { return 2; }
    bool IsElementary() const override { return false; }
    Vec2 GetBoxMin() const override { return boxMin; }
    Vec2 GetBoxMax() const override { return boxMax; }
    // A mesh holds nothing and lies in nothing: its answers are false.
    bool Contains(const CEntity2D&) const override { return false; }
    bool IsContainedIn(const CEntity2D&) const override { return false; }
    bool Intersects(const CEntity2D& other) const override;
    // The no-value marker without faces.
    double Distance(const CEntity2D& other) const override;
    // Empty without faces.
    RtSharedPtr<CSegment2D> DistanceResult(const CEntity2D& other) const override;
    RtSharedPtr<CEntity2D> Clone() const override { return CloneShared(); }
    // Box corners, half extents and radius from the vertices; nothing
    // changes without vertices.
    double UpdateExtents() override;

    RtSharedPtr<CEntity2D> CloneShared() const;
    // Replaces all four arrays with the content of mesh; the boundary is
    // computed from the faces when the mesh has no boundary edges.
    void BuildFromTriangleMesh(const CTriangleMesh2D& mesh);
    // The same with only the given faces and no boundary computed. A handle
    // that names no occupied face slot refuses the whole call (kHrNotFound,
    // nothing changed).
    HRESULT BuildFromFaces(const CTriangleMesh2D& mesh, const MeshFaceHandle* faceHandles, uint64_t count);

    uint64_t VertexCount() const { return vertices.Count() / 2; }
    uint64_t FaceCount() const { return faces.Count() / 3; }
    // Face i as a triangle; the triangle of three zero points for an index
    // past the faces.
    CTriangle2D GetFaceTriangle(uint64_t i) const;
    // The queries over the faces [first, end); end is cut to the face count.
    bool IntersectsFaces(const CEntity2D& other, uint64_t first, uint64_t end) const;
    double DistanceFaces(const CEntity2D& other, uint64_t first, uint64_t end) const;
    CSegment2D DistanceResultFaces(const CEntity2D& other, uint64_t first, uint64_t end) const;

    // Edges and boundary from the faces (boundary = edges met an odd number
    // of times), then the boundary ordered into chains.
    void ComputeBoundary();
    // Chains each closed loop on its own, the loops in the order their first
    // edges appear.
    void OrderBoundary();
    void ToggleBoundaryEdge(uint64_t a, uint64_t b);
    void AddEdgeIfAbsent(uint64_t a, uint64_t b);

    RtVector<double> vertices;    // x0, y0, x1, y1, ...
    RtVector<uint64_t> edges;     // two indices per distinct edge
    RtVector<uint64_t> faces;     // three ascending indices per face
    RtVector<uint64_t> boundary;  // two indices per boundary edge, chained
    Vec2 boxMin{0.0, 0.0};
    Vec2 boxMax{0.0, 0.0};
    uint8_t boundaryFromFaces = 0;

private:
    void ExportFrom(const CTriangleMesh2D& mesh, CTriangleMesh2D::ExportMap& map);
    void BoundaryFrom(const CTriangleMesh2D& mesh, CTriangleMesh2D::ExportMap& map);
};

RtSharedPtr<CPolygonMesh2D> MakeSharedMeshEntity2D();
