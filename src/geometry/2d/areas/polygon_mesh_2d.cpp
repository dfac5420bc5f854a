#include "geometry/2d/areas/polygon_mesh_2d.h"

#include <cfloat>
#include <cmath>

#include "math/tolerant_compare.h"
#include "runtime/services/fatal.h"
#include "runtime/util/no_value.h"

namespace {
namespace polygon_mesh_2d_detail {

uint64_t OutputIndex(CTriangleMesh2D::ExportMap& map, uint64_t slot) {
    auto p = map.Find(slot);
    if (!p.node) RaiseFatal(kRaiseBadIndex);
    return p.node->Value();
}

bool SamePair(const uint64_t* v, uint64_t a, uint64_t b) { return (v[0] == a && v[1] == b) || (v[0] == b && v[1] == a); }

void Swap(uint64_t& a, uint64_t& b) {
    const uint64_t t = a;
    a = b;
    b = t;
}

}  // namespace polygon_mesh_2d_detail
}  // namespace

namespace pmd2 = polygon_mesh_2d_detail;

CPolygonMesh2D::CPolygonMesh2D() : CUnposedGeometry2D(geometry_type::kPolygonMesh2D) {}

CPolygonMesh2D::CPolygonMesh2D(const CPolygonMesh2D& other)
    : CUnposedGeometry2D(other),
      vertices(other.vertices),
      edges(other.edges),
      faces(other.faces),
      boundary(other.boundary),
      boxMin(other.boxMin),
      boxMax(other.boxMax),
      boundaryFromFaces(other.boundaryFromFaces) {}

RtSharedPtr<CEntity2D> CPolygonMesh2D::CloneShared() const { return MakeSharedInPlace<CPolygonMesh2D>(*this); }

double CPolygonMesh2D::UpdateExtents() {
    const uint64_t n = VertexCount();
    if (n == 0) return boundingRadius;
    Vec2 lo{vertices[0], vertices[1]}, hi = lo;
    for (uint64_t i = 1; i < n; ++i) {
        const double x = vertices[2 * i], y = vertices[2 * i + 1];
        if (x < lo.x) lo.x = x;
        if (y < lo.y) lo.y = y;
        if (x > hi.x) hi.x = x;
        if (y > hi.y) hi.y = y;
    }
    boxMin = lo;
    boxMax = hi;
    halfExtentX = 0.5 * (hi.x - lo.x);
    halfExtentY = 0.5 * (hi.y - lo.y);
    boundingRadius = std::sqrt(halfExtentX * halfExtentX + halfExtentY * halfExtentY);
    return boundingRadius;
}

void CPolygonMesh2D::ExportFrom(const CTriangleMesh2D& mesh, CTriangleMesh2D::ExportMap& map) {
    mesh.ExportVertices(vertices, map);
    mesh.ExportEdges(edges, map);
}

void CPolygonMesh2D::BoundaryFrom(const CTriangleMesh2D& mesh, CTriangleMesh2D::ExportMap& map) {
    boundary.Clear();
    for (const MeshBoundaryEdge& e : mesh.BoundaryEdges()) {
        uint64_t a = pmd2::OutputIndex(map, e.a.slot), b = pmd2::OutputIndex(map, e.b.slot);
        if (a > b) pmd2::Swap(a, b);
        boundary.PushBack(a);
        boundary.PushBack(b);
    }
}

void CPolygonMesh2D::BuildFromTriangleMesh(const CTriangleMesh2D& mesh) {
    CTriangleMesh2D::ExportMap map;
    ExportFrom(mesh, map);
    faces.Clear();
    faces.Reserve(3 * mesh.FaceCount());
    for (const MeshFaceSlot& f : mesh.Faces().slots) {
        if (!f.occupied) continue;
        for (const MeshVertexHandle& v : f.v) faces.PushBack(pmd2::OutputIndex(map, v.slot));
    }
    BoundaryFrom(mesh, map);
    UpdateExtents();
    if (mesh.BoundaryEdges().Empty()) {
        ComputeBoundary();
        boundaryFromFaces = 1;
    }
}

HRESULT CPolygonMesh2D::BuildFromFaces(const CTriangleMesh2D& mesh, const MeshFaceHandle* faceHandles,
                                       uint64_t count) {
    if (count != 0 && !faceHandles) return E_POINTER_;
    for (uint64_t i = 0; i < count; ++i) {
        if (!mesh.Faces().IsOccupied(faceHandles[i].slot)) return kHrNotFound;
    }
    CTriangleMesh2D::ExportMap map;
    ExportFrom(mesh, map);
    faces.Clear();
    faces.Reserve(3 * count);
    for (uint64_t i = 0; i < count; ++i) {
        for (const MeshVertexHandle& v : mesh.Faces().slots[faceHandles[i].slot].v)
            faces.PushBack(pmd2::OutputIndex(map, v.slot));
    }
    BoundaryFrom(mesh, map);
    UpdateExtents();
    return S_OK_;
}

CTriangle2D CPolygonMesh2D::GetFaceTriangle(uint64_t i) const {
    CTriangle2D triangle(Vec2{0.0, 0.0}, Vec2{0.0, 0.0}, Vec2{0.0, 0.0});
    if (i >= FaceCount()) return triangle;
    Vec2 q[3];
    for (int k = 0; k < 3; ++k) {
        const uint64_t v = faces[3 * i + k];
        // A face naming no vertex stays the zero triangle.
        if (v >= VertexCount()) return triangle;
        q[k] = {vertices[2 * v], vertices[2 * v + 1]};
    }
    triangle.SetVertices(q[0], q[1], q[2]);
    return triangle;
}

bool CPolygonMesh2D::IntersectsFaces(const CEntity2D& other, uint64_t first, uint64_t end) const {
    if (end > FaceCount()) end = FaceCount();
    for (uint64_t i = first; i < end; ++i) {
        const CTriangle2D tri = GetFaceTriangle(i);
        if (tri.Intersects(other)) return true;
    }
    return false;
}

double CPolygonMesh2D::DistanceFaces(const CEntity2D& other, uint64_t first, uint64_t end) const {
    if (end > FaceCount()) end = FaceCount();
    double best = kNoValueMarker;
    for (uint64_t i = first; i < end; ++i) {
        const CTriangle2D tri = GetFaceTriangle(i);
        const double d = tri.Distance(other);
        if (std::isnan(best) || best > d) best = d;
        if (best < 1e-12) break;
    }
    return best;
}

CSegment2D CPolygonMesh2D::DistanceResultFaces(const CEntity2D& other, uint64_t first, uint64_t end) const {
    if (end > FaceCount()) end = FaceCount();
    CSegment2D result;
    result.SetEndpoints(0.0, 0.0, DBL_MAX, 0.0);
    double best = DBL_MAX;
    for (uint64_t i = first; i < end && std::fabs(best) > 1e-12; ++i) {
        const CTriangle2D tri = GetFaceTriangle(i);
        const CSegment2D r = tri.GlobalClosestPoints(other);
        if (IsClearlyLess(r.length, best)) {
            result = r;
            best = r.length;
        }
    }
    return result;
}

bool CPolygonMesh2D::Intersects(const CEntity2D& other) const { return IntersectsFaces(other, 0, FaceCount()); }

double CPolygonMesh2D::Distance(const CEntity2D& other) const { return DistanceFaces(other, 0, FaceCount()); }

RtSharedPtr<CSegment2D> CPolygonMesh2D::DistanceResult(const CEntity2D& other) const {
    const CSegment2D r = DistanceResultFaces(other, 0, FaceCount());
    if (std::isinf(r.length)) return {};
    return CSegment2D::CloneShared(r);
}

void CPolygonMesh2D::AddEdgeIfAbsent(uint64_t a, uint64_t b) {
    for (uint64_t i = 0; i + 1 < edges.Count(); i += 2) {
        if (pmd2::SamePair(&edges[i], a, b)) return;
    }
    edges.PushBack(a);
    edges.PushBack(b);
}

void CPolygonMesh2D::ToggleBoundaryEdge(uint64_t a, uint64_t b) {
    for (uint64_t i = 0; i + 1 < boundary.Count(); i += 2) {
        if (!pmd2::SamePair(&boundary[i], a, b)) continue;
        boundary.Erase(boundary.begin() + i);
        boundary.Erase(boundary.begin() + i);
        return;
    }
    boundary.PushBack(a);
    boundary.PushBack(b);
}

void CPolygonMesh2D::ComputeBoundary() {
    edges.Clear();
    boundary.Clear();
    edges.Reserve(faces.Count());
    boundary.Reserve(faces.Count());
    const uint64_t n = FaceCount();
    if (n == 0) return;
    for (uint64_t f = 0; f < n; ++f) {
        const uint64_t a = faces[3 * f], b = faces[3 * f + 1], c = faces[3 * f + 2];
        AddEdgeIfAbsent(a, b);
        AddEdgeIfAbsent(b, c);
        AddEdgeIfAbsent(c, a);
        if (f == 0) {
            const uint64_t first[6] = {a, b, b, c, c, a};
            for (uint64_t v : first) boundary.PushBack(v);
        } else {
            ToggleBoundaryEdge(a, b);
            ToggleBoundaryEdge(b, c);
            ToggleBoundaryEdge(c, a);
        }
    }
    OrderBoundary();
}

void CPolygonMesh2D::OrderBoundary() {
    const uint64_t m = boundary.Count() / 2;
    uint64_t* v = boundary.Data();
    for (uint64_t k = 1; k < m; ++k) {
        const uint64_t t = v[2 * k - 1];
        uint64_t j = 2 * k;
        while (j < 2 * m && v[j] != t) ++j;
        // The loop closed: edge k starts the next one where it stands.
        if (j == 2 * m) continue;
        pmd2::Swap(v[2 * k], v[j]);
        if (j % 2 == 0) {
            pmd2::Swap(v[2 * k + 1], v[j + 1]);
        } else if (j != 2 * k + 1) {
            pmd2::Swap(v[2 * k + 1], v[j - 1]);
        }
    }
}

RtSharedPtr<CPolygonMesh2D> MakeSharedMeshEntity2D() { return MakeSharedInPlace<CPolygonMesh2D>(); }
