// Obstacles: free-standing solids of the machine's surroundings. Each
// becomes a body node of the physical configuration's node graph under its
// own object id, mounted on its parent's node when the parent answers
// IKinObstacleGeometry; the graph's composite of these bodies is what the
// transformations' collision queries measure against. The node is made at
// PREOP to SAFEOP with a new solid and removed again on the way back. A
// private configuration the obstacle had to make stays its own until its
// PREOP to INIT.
#pragma once

#include <cstdint>

#include "kinematics/base/kin_interfaces.h"
#include "kinematics/objects/collider.h"

class CSolidObstacle;

class CObstacleGeometryFace final : public IKinObstacleGeometry {
public:
    explicit CObstacleGeometryFace(CSolidObstacle& owner) : owner_(owner) {}
    CObstacleGeometryFace(const CObstacleGeometryFace&) = delete;
    CObstacleGeometryFace& operator=(const CObstacleGeometryFace&) = delete;
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    // The solid's local pose, and its pose through the parent nodes; the
    // identity while there is no solid.
    HRESULT QueryCurrentPose(Frame3x4* out) override;
    HRESULT GetGlobalPose(Frame3x4* out) override;

private:
    CSolidObstacle& owner_;
};

class CSolidObstacle : public CSolidElement {
public:
    explicit CSolidObstacle(const Guid& classId);
    ~CSolidObstacle() override;

    // 0 while no node was made.
    uint32_t NodeId() const { return nodeId_; }
    const RtSharedPtr<CKinNodeGraph>& Graph() const { return graph_; }
    const RtSharedPtr<CPrimitive3D>& Solid() const { return solid_; }

    // A new solid as the graph's node of the own id, RefreshSolid, then the
    // parent's node carries it when the parent has one. The graph's and
    // the connection's refusals are returned.
    HRESULT AttachSolid() override;
    // The node and what depends on it leave the graph; id and handles stay.
    HRESULT DetachSolid() override;
    // Size (only positive extents are taken) and local pose of the solid;
    // a value that is no number 0x98114C02; no node: 0x98118F3D.
    HRESULT RefreshSolid() override;

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // The configuration (found, else a private one), its graph, AttachSolid;
    // the configuration's reference goes in every case.
    HRESULT BindToParent() override;
    HRESULT UnbindFromParent() override;

    virtual RtSharedPtr<CPrimitive3D> MakeSolid() const = 0;
    virtual HRESULT UpdateBlock() = 0;
    virtual const double* Extents() = 0;
    virtual bool BlockIsFinite() const = 0;

private:
    CObstacleGeometryFace face_;
    uint32_t nodeId_ = 0;
    RtSharedPtr<CKinNodeGraph> graph_;
    RtSharedPtr<CPrimitive3D> solid_;
};

using ObstacleSphereClass = SolidClass<SolidSphere, 0x0501013B>;
using ObstacleCylinderClass = SolidClass<SolidCylinder, 0x0501013C>;
using ObstacleCuboidClass = SolidClass<SolidCuboid, 0x0501013D>;

template <class Class>
class KyObstacle final : public CSolidObstacle {
public:
    KyObstacle();

protected:
    void* Block() override { return &block_; }
    RtSharedPtr<CPrimitive3D> MakeSolid() const override;
    HRESULT UpdateBlock() override { return Class::Shape::Update(block_); }
    const double* Extents() override { return block_.size; }
    bool BlockIsFinite() const override { return SolidValuesFinite(block_); }

private:
    typename Class::Params block_{};
};

extern template class KyObstacle<ObstacleSphereClass>;
extern template class KyObstacle<ObstacleCylinderClass>;
extern template class KyObstacle<ObstacleCuboidClass>;

using KyObstacle_Sphere = KyObstacle<ObstacleSphereClass>;
using KyObstacle_Cylinder = KyObstacle<ObstacleCylinderClass>;
using KyObstacle_Cuboid = KyObstacle<ObstacleCuboidClass>;

// The classes' creators: null when the object's memory is exhausted.
IComponentBase* CreateObstacleSphere();
IComponentBase* CreateObstacleCylinder();
IComponentBase* CreateObstacleCuboid();
