// The second interface of the filled planar shapes (rectangle, disc,
// triangle): what only an area can answer. Results are new objects; the
// shape keeps no reference to them.
#pragma once

#include "runtime/containers/rt_shared_ptr.h"

class CEntity2D;
class CSegment2D;
class CCompositeBody2D;
class CPolygonMesh2D;
class CTriangleMesh2D;

class ISolid2D {
public:
    virtual double Area() const = 0;
    // The outline as curves in global coordinates, ids 1, 2, ... in order.
    virtual RtSharedPtr<CCompositeBody2D> Boundary() const = 0;
    // How deep other lies inside the area (0 when it does not); the
    // no-value marker for a partner without a rule (composites among them).
    virtual double InsideClearance(const CEntity2D& other) const = 0;
    // From the boundary point nearest to other's critical point to that
    // point, global; zero length when other does not lie inside.
    virtual RtSharedPtr<CSegment2D> InsideClearanceResult(const CEntity2D& other) const = 0;
    virtual RtSharedPtr<CPolygonMesh2D> ToMeshEntity() const = 0;
    // The triangulation in global coordinates.
    virtual RtSharedPtr<CTriangleMesh2D> Triangulate() const = 0;

protected:
    ~ISolid2D() = default;
};
