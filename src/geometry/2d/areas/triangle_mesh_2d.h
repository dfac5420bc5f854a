// An incremental triangle mesh in global coordinates: corners that coincide
// within the tolerant equality weld into one vertex (looked up in a quadtree
// over the vertices), faces are unique (a hashed face table) and an edge
// carries at most two faces (every vertex knows the faces that use it). The
// polygon mesh entity copies its vertices, edges and faces out of it.
#pragma once

#include <cstdint>

#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

// Slot index of an invalid handle.
inline constexpr uint64_t kInvalidMeshSlot = UINT64_MAX;

struct MeshVertexTable;
struct MeshFaceTable;

// Compared and hashed by slot index only; the table pointer says whose.
struct MeshVertexHandle {
    const MeshVertexTable* table = nullptr;
    uint64_t slot = kInvalidMeshSlot;
    bool IsValid() const { return slot != kInvalidMeshSlot; }
    bool operator==(const MeshVertexHandle& other) const { return slot == other.slot; }
};

struct MeshFaceHandle {
    const MeshFaceTable* table = nullptr;
    uint64_t slot = kInvalidMeshSlot;
    bool IsValid() const { return slot != kInvalidMeshSlot; }
    bool operator==(const MeshFaceHandle& other) const { return slot == other.slot; }
};

struct MeshVertexSlot {
    double x, y;
    uint8_t occupied;
};

struct MeshFaceSlot {
    MeshVertexHandle v[3];    // ascending slot indices
    uint8_t occupied;
};

// A square cell [centre - half, centre + half) on each axis. Child index
// 2 * [x >= cx] + [y >= cy]: 0 lower-left, 1 upper-left, 2 lower-right,
// 3 upper-right.
struct MeshQuadCell2D {
    MeshQuadCell2D(MeshQuadCell2D* parentCell, double x, double y, double halfSize, uint64_t level);
    ~MeshQuadCell2D();
    MeshQuadCell2D(const MeshQuadCell2D&) = delete;
    MeshQuadCell2D& operator=(const MeshQuadCell2D&) = delete;

    bool IsLeaf() const { return children[0] == nullptr; }
    bool InRange(double x, double y) const;
    int ChildIndexOf(double x, double y) const { return 2 * (cx <= x ? 1 : 0) + (cy <= y ? 1 : 0); }

    MeshQuadCell2D* parent;
    double cx, cy, half;
    uint64_t depth;
    RtVector<MeshVertexHandle> items;
    MeshQuadCell2D* children[4] = {nullptr, nullptr, nullptr, nullptr};
};

struct MeshVertexTable {
    uint64_t liveCount = 0;
    RtVector<uint64_t> freeSlots;
    RtVector<MeshVertexSlot> slots;
    uint64_t maxDepth = 8;
    uint64_t cellCapacity = 8;
    MeshQuadCell2D* root = nullptr;

    bool IsOccupied(uint64_t slot) const { return slot < slots.Count() && slots[slot].occupied != 0; }
};

struct MeshFaceTable {
    uint64_t liveCount = 0;
    RtVector<uint64_t> freeSlots;
    RtVector<MeshFaceSlot> slots;
    RtVector<RtVector<uint64_t>> buckets;
    double maxLoadFactor = 1.0;

    // The slot of the sorted triple, a new one when it is not there yet.
    MeshFaceHandle Insert(const MeshVertexHandle sorted[3], bool& inserted);
    bool IsOccupied(uint64_t slot) const { return slot < slots.Count() && slots[slot].occupied != 0; }
};

struct MeshBoundaryEdge {
    MeshVertexHandle a, b;
};

// The bucket of a sorted face triple among n.
uint64_t MeshFaceHash(const uint64_t slots[3], uint64_t n);

class CTriangleMesh2D {
public:
    using FaceSet = RtHashMap<uint64_t, uint8_t>;
    using VertexFaces = RtHashMap<uint64_t, FaceSet>;
    // Vertex slot index to output index, filled by ExportVertices.
    using ExportMap = RtHashMap<uint64_t, uint64_t>;

    static constexpr double kDefaultHalfSize = 8.988465674311579e307;    // DBL_MAX / 2
    static constexpr uint64_t kDefaultMaxDepth = 8;
    static constexpr uint64_t kDefaultCellCapacity = 8;
    static constexpr uint64_t kInitialFaceBuckets = 64;

    CTriangleMesh2D();
    // A capacity of 0 becomes 1; a root that is not a finite positive square
    // takes the default one.
    CTriangleMesh2D(double centreX, double centreY, double halfSize, uint64_t maxDepth, uint64_t cellCapacity);
    ~CTriangleMesh2D();
    CTriangleMesh2D(const CTriangleMesh2D&) = delete;
    CTriangleMesh2D& operator=(const CTriangleMesh2D&) = delete;

    // The existing vertex at p (tolerant equality), else a new one; the
    // invalid handle for a coordinate that is not finite.
    MeshVertexHandle AddVertex(Vec2 p);
    // The vertices within about 1e-6 of p (squared-distance tolerance), in
    // the order found; nothing for a coordinate that is not finite.
    RtVector<MeshVertexHandle> FindVerticesAt(Vec2 p) const;
    // The face over a, b, c (its first handle when the three are there
    // already); the invalid handle when a handle names no vertex, two are
    // equal, or an edge would get a third face.
    MeshFaceHandle AddFace(MeshVertexHandle a, MeshVertexHandle b, MeshVertexHandle c);

    // Coordinates of the occupied vertex slots in slot order (two values
    // each) and the map from slot to output index.
    void ExportVertices(RtVector<double>& out, ExportMap& map) const;
    // The distinct edges of the faces as (smaller, larger) output indices.
    void ExportEdges(RtVector<uint64_t>& out, ExportMap& map) const;

    uint64_t VertexCount() const { return vertexTable_.liveCount; }
    uint64_t FaceCount() const { return faceTable_.liveCount; }
    uint64_t FaceBucketCount() const { return faceTable_.buckets.Count(); }
    const MeshVertexTable& Vertices() const { return vertexTable_; }
    const MeshFaceTable& Faces() const { return faceTable_; }
    const RtVector<MeshBoundaryEdge>& BoundaryEdges() const { return boundaryEdges_; }
    Vec2 VertexPosition(MeshVertexHandle v) const { return {vertexTable_.slots[v.slot].x, vertexTable_.slots[v.slot].y}; }
    uint64_t MaxDepth() const { return vertexTable_.maxDepth; }

private:
    void GrowRoot(double x, double y);
    void InsertIntoCell(MeshQuadCell2D* cell, MeshVertexHandle handle);
    void SplitCell(MeshQuadCell2D* cell);
    bool FindEqual(const MeshQuadCell2D* cell, double x, double y, double reach, MeshVertexHandle& found) const;
    void FindNear(const MeshQuadCell2D* cell, double x, double y, double r, RtVector<MeshVertexHandle>& out) const;
    uint64_t FacesWith(uint64_t vertex, uint64_t other) const;

    mutable VertexFaces vertexFaces_;
    MeshVertexTable vertexTable_;
    MeshFaceTable faceTable_;
    RtVector<MeshBoundaryEdge> boundaryEdges_;
};

RtSharedPtr<CTriangleMesh2D> MakeSharedTriangleMesh2D();
