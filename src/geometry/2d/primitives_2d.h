// The seven planar primitives: point, line, segment, rectangle, circle, disc
// and triangle. Each lies in its own frame (the frame origin its reference
// point) and answers the pair queries through the routines of
// containment_2d.h, intersection_2d.h and distance_2d.h.
#pragma once

#include "geometry/2d/entity_2d.h"
#include "geometry/2d/solid_2d.h"

// The origin of its frame.
class CPoint2D final : public CGeometry2D {
public:
    CPoint2D();
    CPoint2D(double x, double y);    // at global (x, y)
    CPoint2D(const CPoint2D&) = default;
    CPoint2D& operator=(const CPoint2D&) = default;

    int GetDimension() const override { return 0; }
    RtSharedPtr<CEntity2D> Clone() const override;
    bool IsEqual(const CEntity2D& other, double relTol) const override;
    double UpdateExtents() override;
    bool SetSize(double, double) override { return true; }
    void AlignX(bool) override {}
    void AlignY(bool) override {}

    bool ContainsEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IntersectsWith(const CGeometry2D& other, const Pose2D& P) const override;
    double DistanceTo(const CGeometry2D& other, const Pose2D& P) const override;
    CSegment2D ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const override;
};

// The x axis of its frame, unbounded both ways.
class CLine2D final : public CGeometry2D {
public:
    CLine2D();
    // Through global (x, y) along (dx, dy); a zero direction is the x axis.
    CLine2D(double x, double y, double dx, double dy);
    CLine2D(Vec2 p, Vec2 d) : CLine2D(p.x, p.y, d.x, d.y) {}
    CLine2D(const CLine2D&) = default;
    CLine2D& operator=(const CLine2D&) = default;

    int GetDimension() const override { return 1; }
    RtSharedPtr<CEntity2D> Clone() const override;
    bool IsEqual(const CEntity2D& other, double relTol) const override;
    double UpdateExtents() override;
    bool SetSize(double, double) override { return true; }
    void AlignX(bool) override {}
    void AlignY(bool) override {}

    bool ContainsEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IntersectsWith(const CGeometry2D& other, const Pose2D& P) const override;
    double DistanceTo(const CGeometry2D& other, const Pose2D& P) const override;
    CSegment2D ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const override;
};

// From (-L/2, 0) to (L/2, 0) of its frame: the origin is the midpoint, the x
// axis runs from start to end. It also carries the closest-point results; an
// infinite length stands for no result.
class CSegment2D final : public CGeometry2D {
public:
    CSegment2D();
    CSegment2D(double x1, double y1, double x2, double y2);    // global ends
    CSegment2D(Vec2 p, Vec2 q) : CSegment2D(p.x, p.y, q.x, q.y) {}
    CSegment2D(const CSegment2D&) = default;
    CSegment2D& operator=(const CSegment2D& other) {
        CGeometry2D::operator=(other);
        length = other.length;
        return *this;
    }

    int GetDimension() const override { return 1; }
    Vec2 GetBoxMin() const override;
    Vec2 GetBoxMax() const override;
    void GetBox(Vec2& lo, Vec2& hi) const override;
    RtSharedPtr<CEntity2D> Clone() const override;
    RtSharedPtr<CEntity2D> CloneShared() const override;
    bool IsEqual(const CEntity2D& other, double relTol) const override;
    double UpdateExtents() override;
    // The end moves to start + (sx, sy).
    bool SetSize(double sx, double sy) override;

    bool ContainsEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IntersectsWith(const CGeometry2D& other, const Pose2D& P) const override;
    double DistanceTo(const CGeometry2D& other, const Pose2D& P) const override;
    CSegment2D ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const override;

    // Sets the global ends; a parent is kept (the local pose follows).
    void SetEndpoints(double x1, double y1, double x2, double y2);
    void SetStart(double x, double y);
    CSegment2D& Reverse();
    Vec2 GetStart() const;    // global
    Vec2 GetEnd() const;
    // Empty for an infinite length, else a make-shared copy.
    static RtSharedPtr<CSegment2D> CloneShared(const CSegment2D& segment);

    double length;
};

// Filled, centred on its frame origin: |x| <= w/2, |y| <= h/2. Corners c0
// (-w/2, -h/2), c1 (w/2, -h/2), c2 (-w/2, h/2), c3 (w/2, h/2); edges bottom
// c0-c1, right c1-c3, top c3-c2, left c2-c0.
class CRectangle2D final : public CGeometry2D, public ISolid2D {
public:
    CRectangle2D(double width, double height);    // negative or NaN sizes give 0
    CRectangle2D(double x1, double y1, double x2, double y2);    // two opposite global corners
    CRectangle2D(const CRectangle2D&) = default;
    CRectangle2D& operator=(const CRectangle2D&) = default;

    int GetDimension() const override { return 2; }
    Vec2 GetBoxMin() const override;
    Vec2 GetBoxMax() const override;
    void GetBox(Vec2& lo, Vec2& hi) const override;
    RtSharedPtr<CEntity2D> Clone() const override;
    bool IsEqual(const CEntity2D& other, double relTol) const override;
    double UpdateExtents() override;
    // False (nothing changed) unless both sizes are positive.
    bool SetSize(double sx, double sy) override;

    ISolid2D* AsSolid() override { return this; }
    const ISolid2D* AsSolidConst() const override { return this; }
    double Area() const override;
    RtSharedPtr<CCompositeBody2D> Boundary() const override;
    double InsideClearance(const CEntity2D& other) const override;
    RtSharedPtr<CSegment2D> InsideClearanceResult(const CEntity2D& other) const override;
    RtSharedPtr<CPolygonMesh2D> ToMeshEntity() const override;
    RtSharedPtr<CTriangleMesh2D> Triangulate() const override;

    bool ContainsEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IntersectsWith(const CGeometry2D& other, const Pose2D& P) const override;
    double DistanceTo(const CGeometry2D& other, const Pose2D& P) const override;
    CSegment2D ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const override;

    void GetCorners(Vec2 out[4]) const;    // global, corner order
    void GetGlobalEdges(RtSharedPtr<CSegment2D> out[4]) const;
    void GetLocalEdges(CSegment2D out[4]) const;    // in the rectangle's frame
    // The chord the x axis cuts from the rectangle placed at P; false (out
    // untouched) unless two edge crossings are found.
    static bool ChordOnXAxis(const CRectangle2D& rectangle, const Pose2D& P, CSegment2D& out);

    double width, height;
};

// The curve x^2 + y^2 = r^2 of its frame.
class CCircle2D final : public CGeometry2D {
public:
    explicit CCircle2D(double radius);    // negative or NaN gives 0
    CCircle2D(const CCircle2D&) = default;
    CCircle2D& operator=(const CCircle2D&) = default;

    int GetDimension() const override { return 1; }
    RtSharedPtr<CEntity2D> Clone() const override;
    bool IsEqual(const CEntity2D& other, double relTol) const override;
    double UpdateExtents() override;
    // Radius width/2; false (nothing changed) for a negative or NaN width.
    bool SetSize(double width, double height) override;

    bool ContainsEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IntersectsWith(const CGeometry2D& other, const Pose2D& P) const override;
    double DistanceTo(const CGeometry2D& other, const Pose2D& P) const override;
    CSegment2D ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const override;

    double radius;
};

// The area x^2 + y^2 <= r^2 of its frame.
class CDisc2D final : public CGeometry2D, public ISolid2D {
public:
    explicit CDisc2D(double radius);
    CDisc2D(const CDisc2D&) = default;
    CDisc2D& operator=(const CDisc2D&) = default;

    int GetDimension() const override { return 2; }
    RtSharedPtr<CEntity2D> Clone() const override;
    bool IsEqual(const CEntity2D& other, double relTol) const override;
    double UpdateExtents() override;
    bool SetSize(double width, double height) override;

    ISolid2D* AsSolid() override { return this; }
    const ISolid2D* AsSolidConst() const override { return this; }
    double Area() const override;
    RtSharedPtr<CCompositeBody2D> Boundary() const override;
    double InsideClearance(const CEntity2D& other) const override;
    RtSharedPtr<CSegment2D> InsideClearanceResult(const CEntity2D& other) const override;
    RtSharedPtr<CPolygonMesh2D> ToMeshEntity() const override;
    RtSharedPtr<CTriangleMesh2D> Triangulate() const override;

    bool ContainsEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IntersectsWith(const CGeometry2D& other, const Pose2D& P) const override;
    double DistanceTo(const CGeometry2D& other, const Pose2D& P) const override;
    CSegment2D ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const override;

    double radius;
};

// Filled, vertices in its own frame, whose origin is their centroid; either
// winding.
class CTriangle2D final : public CGeometry2D, public ISolid2D {
public:
    CTriangle2D(Vec2 q0, Vec2 q1, Vec2 q2);    // global vertices
    CTriangle2D(double x1, double y1, double x2, double y2, double x3, double y3)
        : CTriangle2D(Vec2{x1, y1}, Vec2{x2, y2}, Vec2{x3, y3}) {}
    CTriangle2D(const CTriangle2D&) = default;
    CTriangle2D& operator=(const CTriangle2D&) = default;

    int GetDimension() const override { return 2; }
    Vec2 GetBoxMin() const override;
    Vec2 GetBoxMax() const override;
    void GetBox(Vec2& lo, Vec2& hi) const override;
    RtSharedPtr<CEntity2D> Clone() const override;
    bool IsEqual(const CEntity2D& other, double relTol) const override;
    // Half the local box; radius the largest vertex distance from the
    // centroid, at least sqrt of the smallest normal double.
    double UpdateExtents() override;
    // Scales the vertices within their local box to (sx, sy); the origin then
    // moves to the new centroid, the orientation kept.
    bool SetSize(double sx, double sy) override;

    ISolid2D* AsSolid() override { return this; }
    const ISolid2D* AsSolidConst() const override { return this; }
    double Area() const override;
    RtSharedPtr<CCompositeBody2D> Boundary() const override;
    double InsideClearance(const CEntity2D& other) const override;
    RtSharedPtr<CSegment2D> InsideClearanceResult(const CEntity2D& other) const override;
    RtSharedPtr<CPolygonMesh2D> ToMeshEntity() const override;
    RtSharedPtr<CTriangleMesh2D> Triangulate() const override;

    bool ContainsEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const override;
    bool IntersectsWith(const CGeometry2D& other, const Pose2D& P) const override;
    double DistanceTo(const CGeometry2D& other, const Pose2D& P) const override;
    CSegment2D ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const override;

    // Places the origin at the centroid of the global points (orientation
    // kept) and stores them in the own frame.
    void SetVertices(Vec2 q0, Vec2 q1, Vec2 q2);
    void GetGlobalVertices(Vec2 out[3]) const;
    void GetLocalEdges(CSegment2D out[3]) const;    // P0-P1, P1-P2, P2-P0
    void GetGlobalEdges(RtSharedPtr<CSegment2D> out[3]) const;
    // The point of the filled triangle nearest to a global point.
    Vec2 ClosestPoint(Vec2 point) const;

    Vec2 vertices[3];
};

// Creators: make-shared (entity and counts in one allocation) unless noted;
// an allocation failure raises 0xE8910102.
RtSharedPtr<CRectangle2D> MakeSharedRectangle2D(double width, double height);
RtSharedPtr<CRectangle2D> MakeSharedRectangle2DFromCorners(double x1, double y1, double x2, double y2);
RtSharedPtr<CSegment2D> MakeSharedSegment2D(Vec2 p, Vec2 q);
RtSharedPtr<CLine2D> MakeSharedLine2D(Vec2 point, Vec2 direction);
RtSharedPtr<CCircle2D> MakeSharedCircle2D(double radius);
// A handle with a separate count block over a point allocated on its own
// (MemNew); when the block cannot be had the point is deleted and
// 0xE8910102 raised.
RtSharedPtr<CPoint2D> AdoptSharedPoint2D(CPoint2D* point);
