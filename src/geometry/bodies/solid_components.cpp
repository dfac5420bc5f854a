/*
 * Turns the entered values of a parameter block into its derived ones, in place: position and
 * angles into a pose, dimensions into a size triple, mass into an inertia. The commits are
 * layered, the rigid body running its solid's commit or the pose commit first and passing on a
 * failure at once. Apart from them, closest-point segments are unpacked into plain records.
 */
#include "geometry/bodies/solid_components.h"

#include <cstddef>

#include "math/frames/angle_sequences.h"
#include "math/frames/frame_algebra.h"
#include "runtime/services/memory.h"

namespace {
namespace solid_components_detail {

constexpr double kDegToRad = 0.01745329251994329;

SpatialInertia Diagonal(double ixx, double iyy, double izz, double m) {
    SpatialInertia s{};
    s.Ixx = ixx;
    s.Iyy = iyy;
    s.Izz = izz;
    s.m = m;
    return s;
}

void PutPoint(double out[3], const Vec3& p) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

}  // namespace solid_components_detail
}  // namespace

FieldTable* CreateSolidPoseParameterMap() {
    FieldTable* table = FieldTable::CreateMap();
    const uint32_t ids[6] = {kPidSolidX, kPidSolidY, kPidSolidZ, kPidSolidA, kPidSolidB, kPidSolidC};
    // Each id is bound to the offset of x plus an index, so x, y, z, A, B, C must stay six
    // adjacent doubles in the order of ids.
    for (uint64_t i = 0; i < 6; ++i) RegisterArrayParam8(*table, ids[i], offsetof(SolidPoseParams, x), i);
    return table;
}

HRESULT CommitSolidPose(SolidPoseParams& block) {
    const double k = solid_components_detail::kDegToRad;
    RotationFromAnglesZYX(Vec3{block.A * k, block.B * k, block.C * k}, block.pose.R);
    block.pose.t = Vec3{block.x, block.y, block.z};
    return S_OK_;
}

HRESULT CommitSphereSolid(SphereSolidParams& block) {
    const HRESULT hr = CommitSolidPose(block.place);
    if (hr != S_OK_) return hr;
    block.size[0] = block.size[1] = block.size[2] = 2.0 * block.radius;
    return S_OK_;
}

HRESULT CommitCylinderSolid(CylinderSolidParams& block) {
    const HRESULT hr = CommitSolidPose(block.place);
    if (hr != S_OK_) return hr;
    block.size[0] = block.size[1] = 2.0 * block.radius;
    block.size[2] = block.height;
    return S_OK_;
}

HRESULT CommitCuboidSolid(CuboidSolidParams& block) {
    const HRESULT hr = CommitSolidPose(block.place);
    if (hr != S_OK_) return hr;
    block.size[0] = block.lengthX;
    block.size[1] = block.lengthY;
    block.size[2] = block.lengthZ;
    return S_OK_;
}

HRESULT CommitSphereRigidBody(SphereRigidParams& block) {
    const HRESULT hr = CommitSphereSolid(block.solid);
    if (hr != S_OK_) return hr;
    const double r = block.solid.radius, m = block.mass;
    // Written as a negated "greater than zero" so that NaN is refused too. Pose and size are
    // already new at this point.
    if (!(m > 0.0 && r > 0.0)) return kHrSolidInvalidDimension;
    // Radius 0.5 and mass 10 give 0.25 * 4 = 1 about each axis.
    const double i = (r * r) * (m * 0.4);
    block.inertia = solid_components_detail::Diagonal(i, i, i, m);
    return S_OK_;
}

HRESULT CommitCylinderRigidBody(CylinderRigidParams& block) {
    const HRESULT hr = CommitCylinderSolid(block.solid);
    if (hr != S_OK_) return hr;
    const double r = block.solid.radius, h = block.solid.height, m = block.mass;
    if (!(m > 0.0 && r > 0.0 && h > 0.0)) return kHrSolidInvalidDimension;
    // The cylinder's axis is z. With r = 1, h = 3 and m = 4, the cross axes get (9 + 3) * 4 / 12 =
    // 4 and z gets 2.
    const double i = (h * h + r * r * 3.0) * m / 12.0;
    block.inertia = solid_components_detail::Diagonal(i, i, m * 0.5 * (r * r), m);
    return S_OK_;
}

HRESULT CommitCuboidRigidBody(CuboidRigidParams& block) {
    const HRESULT hr = CommitCuboidSolid(block.solid);
    if (hr != S_OK_) return hr;
    const double a = block.solid.lengthX, b = block.solid.lengthY, c = block.solid.lengthZ, m = block.mass;
    // Fails with E_FAIL_, unlike the sphere and the cylinder, so a caller cannot test for one code
    // alone.
    if (!(m > 0.0 && a > 0.0 && b > 0.0 && c > 0.0)) return E_FAIL_;
    const double e = m / 12.0;
    // Sides 1, 2, 3 with mass 12 give 13, 10 and 5.
    block.inertia = solid_components_detail::Diagonal((c * c + b * b) * e, (c * c + a * a) * e, (b * b + a * a) * e, m);
    return S_OK_;
}

HRESULT CommitGenericRigidBody(GenericRigidParams& block) {
    const HRESULT hr = CommitSolidPose(block.place);
    if (hr != S_OK_) return hr;
    const double* v = block.inertiaValues;
    const double m = block.mass;
    // Filled by position, so this depends on the member order of SpatialInertia.
    block.inertia = SpatialInertia{v[0], v[1], v[2], v[3], v[4], v[5],
                                   block.centre[0] * m, block.centre[1] * m, block.centre[2] * m, m};
    return S_OK_;
}

void StoreDistanceResultPoints(DistanceResultPoints& out, const RtSharedPtr<CSegment3D>& result) {
    // The valid flags stay as they were, so whoever reuses a record has to clear them before the
    // query.
    if (!result) return;
    const double length = result->length;
    out.distance = length;
    out.distanceValid = 1;
    const Frame3x4 g = result->GetGlobalPose();
    const double half = length > 1e-6 ? 0.5 * length : 0.0;
    const Vec3 u{g.R(0, 0), g.R(1, 0), g.R(2, 0)};
    // The segment's pose sits at its middle with local x along it: length 2 around (5,0,0) along x
    // gives (4,0,0) and (6,0,0).
    solid_components_detail::PutPoint(out.first, g.t + (-half) * u);
    solid_components_detail::PutPoint(out.second, g.t + half * u);
    out.firstValid = out.secondValid = 1;
}
