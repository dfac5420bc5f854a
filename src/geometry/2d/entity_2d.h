// The planar entities' common ground: the entity core that every 2D entity
// begins with (posed or not), and CGeometry2D, the base of the posed
// primitives, which adds the pose node and the double dispatch of the pair
// queries.
#pragma once

#include <cstdint>

#include "geometry/2d/pose_node_2d.h"
#include "geometry/type_codes.h"
#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

class ISolid2D;    // the area-solid interface of the filled shapes
class CRectangle2D;
class CSegment2D;

// Entity core: type code, half extents of the bounding box (in the entity's
// own frame for the posed primitives) and the radius of a circle about the
// reference point that encloses the entity. An unbounded entity holds
// DBL_MAX in all three. The operations are the first sixteen of every 2D
// entity interface, posed or not.
class CEntity2D {
public:
    explicit CEntity2D(uint32_t code) : typeId(code), halfExtentX(0.0), halfExtentY(0.0), boundingRadius(0.0) {}
    CEntity2D(const CEntity2D&) = default;
    virtual ~CEntity2D() = default;

    virtual uint32_t GetTypeId() const { return ::GetTypeId(*this); }
    virtual bool IsType(uint32_t code) const { return ::IsType(*this, code); }
    // 0 point, 1 curve, 2 area.
    virtual int GetDimension() const = 0;
    // Not made of other entities.
    virtual bool IsElementary() const { return ::IsElementary(*this); }
    // Corners of the global axis-aligned bounding box.
    virtual Vec2 GetBoxMin() const = 0;
    virtual Vec2 GetBoxMax() const = 0;
    // Both corners at once, the bits of the two calls above (the box trees'
    // leaves: one global pose a child, not two).
    virtual void GetBox(Vec2& lo, Vec2& hi) const {
        lo = GetBoxMin();
        hi = GetBoxMax();
    }
    // Full width and height of the box (twice the half extents).
    virtual Vec2 GetSize() const { return {2.0 * halfExtentX, 2.0 * halfExtentY}; }
    virtual double GetBoundingRadius() const { return boundingRadius; }
    // Every point of other belongs to this entity (within tolerance).
    virtual bool Contains(const CEntity2D& other) const = 0;
    virtual bool IsContainedIn(const CEntity2D& other) const = 0;
    // The two share a point (within tolerance).
    virtual bool Intersects(const CEntity2D& other) const = 0;
    // Shortest distance of the two point sets, 0 when they meet or one holds
    // the other; the no-value marker for a partner no pair routine knows.
    virtual double Distance(const CEntity2D& other) const = 0;
    // The segment from this entity's closest point to the other's, in global
    // coordinates; empty when there is no result (an infinite length).
    virtual RtSharedPtr<CSegment2D> DistanceResult(const CEntity2D& other) const = 0;
    virtual ISolid2D* AsSolid() { return nullptr; }
    virtual const ISolid2D* AsSolidConst() const { return nullptr; }
    virtual RtSharedPtr<CEntity2D> Clone() const = 0;

    uint32_t typeId;
    double halfExtentX, halfExtentY;
    double boundingRadius;

protected:
    CEntity2D& operator=(const CEntity2D&) = default;
};

// Base of every posed primitive (point, line, segment, circle, rectangle,
// disc, triangle): the core and a node of the planar pose tree. Every
// elementary entity is one of these.
//
// The pair queries follow one double dispatch: a partner that is not
// elementary is asked the mirrored question; otherwise the class's pair
// routine runs with P, the pose of this entity in the partner's frame.
class CGeometry2D : public CEntity2D, public CPoseNode2D {
public:
    explicit CGeometry2D(uint32_t code) : CEntity2D(code) {}
    CGeometry2D(const CGeometry2D&) = default;
    ~CGeometry2D() override = default;

    Vec2 GetBoxMin() const override;
    Vec2 GetBoxMax() const override;
    void GetBox(Vec2& lo, Vec2& hi) const override;
    bool Contains(const CEntity2D& other) const override;
    bool IsContainedIn(const CEntity2D& other) const override;
    bool Intersects(const CEntity2D& other) const override;
    double Distance(const CEntity2D& other) const override;
    RtSharedPtr<CSegment2D> DistanceResult(const CEntity2D& other) const override;
    // The closest-point segment from this entity to other, global.
    CSegment2D GlobalClosestPoints(const CEntity2D& other) const;

    // Stored unchanged (no renormalisation).
    void SetLocalPose(const Pose2D& pose) override { CPoseNode2D::SetLocalPose(pose); }
    // Same type, size and global placement within relTol (and 1e-12 absolute).
    virtual bool IsEqual(const CEntity2D& other, double relTol) const = 0;
    // The common part as new entities (crossing points, coincident pieces).
    virtual RtVector<RtSharedPtr<CEntity2D>> Intersection(const CEntity2D& other) const;
    virtual Pose2D GetLocalPose() const { return localPose; }
    Pose2D GetGlobalPose() const override { return CPoseNode2D::GetGlobalPose(); }
    virtual Vec2 GetGlobalPosition() const;
    // Half extents and bounding radius from the shape's size fields; answers
    // the radius.
    virtual double UpdateExtents() = 0;
    // As Clone; the segment's answers empty for an infinite length.
    virtual RtSharedPtr<CEntity2D> CloneShared() const { return Clone(); }
    // Fits the entity to a bounding size; false (nothing changed) when the
    // class refuses the size.
    virtual bool SetSize(double sx, double sy) = 0;
    // Centred: local x := 0; else local x := the half extent (left edge on 0).
    virtual void AlignX(bool centred);
    virtual void AlignY(bool centred);
    // The axis-aligned rectangle of the global box.
    virtual RtSharedPtr<CRectangle2D> GetBoundingRectangle() const;

    // The class pair routines, P the pose of this entity in other's frame.
    virtual bool ContainsEntity(const CGeometry2D& other, const Pose2D& P) const = 0;
    virtual bool IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const = 0;
    virtual bool IntersectsWith(const CGeometry2D& other, const Pose2D& P) const = 0;
    virtual double DistanceTo(const CGeometry2D& other, const Pose2D& P) const = 0;
    // The segment from this entity to other in other's frame.
    virtual CSegment2D ClosestPointsTo(const CGeometry2D& other, const Pose2D& P) const = 0;

protected:
    CGeometry2D& operator=(const CGeometry2D& other) {
        CEntity2D::operator=(other);
        CPoseNode2D::CopyAssign(other);
        return *this;
    }
};

// An elementary partner is posed.
inline const CGeometry2D& AsPosed(const CEntity2D& entity) { return static_cast<const CGeometry2D&>(entity); }

// The bounding-circle reject: the reference points d apart may have entities
// of bounding radii summing to r meet. A NaN answers false.
bool BoundingCirclesMayMeet(const Pose2D& P, double radiusSum);
