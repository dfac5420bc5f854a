// The spatial entities' common ground: CGeometry3D, the entity every query
// accepts (posed primitive or not); CPrimitive3D, the base of the posed
// primitives, which adds the pose node, the bounds and the shape setters;
// TPrimitive3D, the per-shape layer that copies; ISolid3D, the second face of
// the three solids.
//
// The pair queries (Contains, IsInside, Intersects, Distance, DistanceResult)
// join the interface with their pair routines.
#pragma once

#include <cstdint>

#include "geometry/type_codes.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/geometry_types.h"
#include "math/frames/pose_node.h"
#include "runtime/containers/rt_shared_ptr.h"

class CBox3D;
class CGeometry3D;
class CPrimitive3D;
class CSegment3D;
// Results are dropped as often as they are made.
std::true_type RtIdleRelease(const CSegment3D*);

// Volume and inside clearance of a solid (box, cylinder, sphere). The
// interface lives in the solid entity and shares its reference count.
class ISolid3D {
public:
    virtual double Volume() const = 0;
    // How far other stays inside the solid: the smallest inward distance of
    // its critical points to the boundary, 0 once one lies on or outside it.
    // The no-value marker for a partner the solids do not know.
    virtual double InsideClearance(const CGeometry3D& other) const = 0;
    // The same as a global segment from the boundary to the critical point;
    // empty for no result.
    virtual RtSharedPtr<CSegment3D> InsideClearanceResult(const CGeometry3D& other) const = 0;

protected:
    ~ISolid3D() = default;
};

// Type code, half extents along the entity's own axes and the radius of a
// sphere about its local origin that encloses it. Unbounded entities (line,
// plane) hold DBL_MAX in all four size fields.
class CGeometry3D {
public:
    explicit CGeometry3D(uint32_t code)
        : typeId(code), halfExtentX(0.0), halfExtentY(0.0), halfExtentZ(0.0), boundingRadius(0.0) {}
    CGeometry3D(const CGeometry3D&) = default;
    virtual ~CGeometry3D() = default;

    virtual uint32_t GetTypeId() const { return ::GetTypeId(*this); }
    virtual bool IsType(uint32_t code) const { return ::IsType(*this, code); }
    // 0 point; 1 line, segment, circle; 2 plane, triangle, disc, rectangle;
    // 3 box, cylinder, sphere.
    virtual int32_t GetDimension() const = 0;
    // False only for entities made of others.
    virtual bool IsElementary() const { return ::IsElementary(*this); }
    // Corners of the global axis-aligned bounding box.
    virtual Vec3 GetBoundsMin() const = 0;
    virtual Vec3 GetBoundsMax() const = 0;
    // Both corners at once, the bits of the two calls above (the box trees'
    // leaves: one global pose a child, not two).
    virtual void GetBounds(Vec3& lo, Vec3& hi) const {
        lo = GetBoundsMin();
        hi = GetBoundsMax();
    }
    // Twice the half extents.
    virtual Vec3 GetSize() const { return {2.0 * halfExtentX, 2.0 * halfExtentY, 2.0 * halfExtentZ}; }
    virtual double GetBoundingRadius() const { return boundingRadius; }
    // A deep copy in a new make-shared object.
    virtual RtSharedPtr<CGeometry3D> Clone() const = 0;
    // The solid face of box, cylinder and sphere; null for the others.
    virtual const ISolid3D* AsSolid() const { return nullptr; }

    // The pair queries. An entity or a pair that no routine knows answers
    // true for the three tests, the no-value marker for the distance and an
    // empty handle for the result (global, from this entity to other); an
    // elementary partner whose code stands in no table gives the zero-length
    // result at its origin.
    virtual bool Contains(const CGeometry3D& other) const;
    virtual bool IsInside(const CGeometry3D& other) const;
    virtual bool Intersects(const CGeometry3D& other) const;
    virtual double Distance(const CGeometry3D& other) const;
    virtual RtSharedPtr<CSegment3D> DistanceResult(const CGeometry3D& other) const;

    uint32_t typeId;
    double halfExtentX, halfExtentY, halfExtentZ;
    double boundingRadius;

protected:
    CGeometry3D& operator=(const CGeometry3D&) = default;
};

// Base of the posed shapes: the entity and a node of the pose tree. A copy
// names the same parent and children as its source (the parent does not list
// it), so it has the source's global pose while that parent lives.
class CPrimitive3D : public CGeometry3D, public CPoseNode {
public:
    explicit CPrimitive3D(uint32_t code) : CGeometry3D(code) {}
    CPrimitive3D(uint32_t code, const Frame3x4& pose) : CGeometry3D(code), CPoseNode(pose) {}
    CPrimitive3D(uint32_t code, PoseWrittenLater later) : CGeometry3D(code), CPoseNode(later) {}
    CPrimitive3D(const CPrimitive3D&) = default;
    ~CPrimitive3D() override = default;

    // The default bounds ignore the rotation: exact for point, sphere and the
    // unbounded shapes.
    Vec3 GetBoundsMin() const override;
    Vec3 GetBoundsMax() const override;
    void GetBounds(Vec3& lo, Vec3& hi) const override;

    // A composite partner gets the mirrored query; else the pair routine of
    // this shape runs with this entity's pose in the partner's frame.
    bool Contains(const CGeometry3D& other) const override;
    bool IsInside(const CGeometry3D& other) const override;
    bool Intersects(const CGeometry3D& other) const override;
    double Distance(const CGeometry3D& other) const override;
    RtSharedPtr<CSegment3D> DistanceResult(const CGeometry3D& other) const override;

    void SetLocalPose(const Frame3x4& pose) override { CPoseNode::SetLocalPose(pose); }
    // Same type, parameters and global placement, numbers compared with
    // IsNearlyEqual(a, b, tolerance, 1e-12).
    virtual bool IsEqual(const CGeometry3D& other, double tolerance) const = 0;
    virtual Frame3x4 GetLocalPose() const { return localPose; }
    virtual Frame3x4 GetGlobalPose() const { return GetNodeGlobalPose(); }
    // A root's without the rotation's product (which its translation does
    // not depend on).
    virtual Vec3 GetGlobalPosition() const {
        return parentLink.Expired() ? IdentityTimesTranslation(localPose.t) : GetNodeGlobalPose().t;
    }
    // Half extents and bounding radius from the shape parameters.
    virtual void UpdateBounds() = 0;
    virtual RtSharedPtr<CPrimitive3D> ClonePrimitive() const = 0;
    // Sets the shape parameters; false and no change when the shape has none
    // or a value it reads is out of range.
    virtual bool SetDimensions(const double* a, const double* b, const double* c) = 0;
    // Local translation along the axis := 0 when centred, else the half
    // extent (the lower extent then sits on the parent's origin).
    virtual void SetCenteredX(bool centred) { localPose.t.x = centred ? 0.0 : halfExtentX; }
    virtual void SetCenteredY(bool centred) { localPose.t.y = centred ? 0.0 : halfExtentY; }
    virtual void SetCenteredZ(bool centred) { localPose.t.z = centred ? 0.0 : halfExtentZ; }
    // A new axis-aligned box spanning the global bounds.
    virtual RtSharedPtr<CBox3D> GetBoundingBox() const;

protected:
    CPrimitive3D& operator=(const CPrimitive3D& other) {
        CGeometry3D::operator=(other);
        CPoseNode::operator=(other);
        return *this;
    }
};

// The per-shape layer: both clones through the shape's copy constructor.
template <class Shape>
class TPrimitive3D : public CPrimitive3D {
public:
    using CPrimitive3D::CPrimitive3D;

    RtSharedPtr<CGeometry3D> Clone() const override {
        return MakeSharedInPlace<Shape>(static_cast<const Shape&>(*this));
    }
    RtSharedPtr<CPrimitive3D> ClonePrimitive() const override {
        return MakeSharedInPlace<Shape>(static_cast<const Shape&>(*this));
    }
};

// An elementary partner is a posed primitive.
inline const CPrimitive3D& AsPrimitive(const CGeometry3D& entity) {
    return static_cast<const CPrimitive3D&>(entity);
}

// A result segment as the interfaces hand it out: empty for an infinite
// length (no result), else a make-shared copy (a NaN length included).
RtSharedPtr<CSegment3D> MakeSharedResultSegment(const CSegment3D& segment);
// The same for a segment of the given length and pose, built in place.
RtSharedPtr<CSegment3D> MakeSharedResultSegment(double length, const Frame3x4& pose);
// The same for the segment from start to end given in frame's coordinates,
// built once in place: the numbers of CSegment3D(start, end) posed by frame.
RtSharedPtr<CSegment3D> MakeSharedResultSegment(const Vec3& start, const Vec3& end, const Frame3x4& frame);
// (The same turned along a direction known apart from the ends:
// geometry/3d/result_segment_3d.h.)
