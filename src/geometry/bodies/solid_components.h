// What the solid component classes (workspaces, colliders, obstacles, rigid
// bodies) compute on a parameter commit: the pose from position and angles,
// the size handed to the body's SetDimensions and, for rigid bodies, the
// mass properties about the body origin. Also the record a transformation
// reports a closest-point result in.
#pragma once

#include <cstdint>

#include "geometry/3d/primitives_3d.h"
#include "runtime/component/parameter_bindings.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrSolidInvalidDimension = Hr(0x98118156u);

// Parameter ids of the pose block.
inline constexpr uint32_t kPidSolidX = 0x0501002A;
inline constexpr uint32_t kPidSolidY = 0x0501002B;
inline constexpr uint32_t kPidSolidZ = 0x0501002C;
inline constexpr uint32_t kPidSolidA = 0x05010060;
inline constexpr uint32_t kPidSolidB = 0x05010061;
inline constexpr uint32_t kPidSolidC = 0x05010062;

// Position, angles in degrees (Rz(A) Ry(B) Rx(C)) and the derived pose.
struct SolidPoseParams {
    double x, y, z;
    double A, B, C;
    Frame3x4 pose;
};

struct SphereSolidParams {
    SolidPoseParams place;
    double size[3];
    double radius;
};

struct CylinderSolidParams {
    SolidPoseParams place;
    double size[3];
    double radius, height;
};

struct CuboidSolidParams {
    SolidPoseParams place;
    double size[3];
    double lengthX, lengthY, lengthZ;
};

struct SphereRigidParams {
    SphereSolidParams solid;
    double mass;
    SpatialInertia inertia;
};

struct CylinderRigidParams {
    CylinderSolidParams solid;
    double mass;
    SpatialInertia inertia;
};

struct CuboidRigidParams {
    CuboidSolidParams solid;
    double mass;
    SpatialInertia inertia;
};

// Inertia Ixx, Iyy, Izz, Ixy, Iyz, Ixz about the centre of mass, the centre
// and the mass as given; the derived inertia has first moment centre x mass.
struct GenericRigidParams {
    SolidPoseParams place;
    double inertiaValues[6];
    double centre[3];
    double mass;
    SpatialInertia inertia;
};

// A new table binding the six pose ids to the block's first six doubles
// (the caller owns it: FieldTable::DestroyMap).
FieldTable* CreateSolidPoseParameterMap();

HRESULT CommitSolidPose(SolidPoseParams& block);
HRESULT CommitSphereSolid(SphereSolidParams& block);
HRESULT CommitCylinderSolid(CylinderSolidParams& block);
HRESULT CommitCuboidSolid(CuboidSolidParams& block);
// The size is written first; a non-positive size or mass fails and keeps
// the inertia.
HRESULT CommitSphereRigidBody(SphereRigidParams& block);
HRESULT CommitCylinderRigidBody(CylinderRigidParams& block);
HRESULT CommitCuboidRigidBody(CuboidRigidParams& block);
HRESULT CommitGenericRigidBody(GenericRigidParams& block);

struct DistanceResultPoints {
    double distance;
    uint8_t distanceValid;
    double first[3];
    uint8_t firstValid;
    double second[3];
    uint8_t secondValid;
};

// Distance and the two ends of the closest-point segment; a contact (length
// up to 1e-6) reports the segment's centre as both points, so a reused
// record never shows an earlier query's points. Nothing for an empty handle.
void StoreDistanceResultPoints(DistanceResultPoints& out, const RtSharedPtr<CSegment3D>& result);
