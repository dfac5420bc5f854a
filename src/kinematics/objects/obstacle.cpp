/*
 * Puts a sphere, cylinder or cuboid into the configuration's node graph and keeps its size and
 * local pose in step with the parameter block. Binding fetches the graph and runs AttachSolid,
 * which creates the solid, claims the node, calls RefreshSolid and then links the parent's node;
 * unbinding runs DetachSolid. These steps share graph_, solid_ and nodeId_, and RefreshSolid
 * refuses to work until the last two are set. The template at the end supplies the shape and its
 * block, while the geometry face reads poses from the current solid.
 */
#include "kinematics/objects/obstacle.h"

#include "runtime/component/cm_class_patterns.h"

namespace {
namespace obstacle_detail {

template <class S>
RtSharedPtr<CPrimitive3D> AsPrimitive(const RtSharedPtr<S>& solid) {
    return RtSharedPtr<CPrimitive3D>(solid, static_cast<CPrimitive3D*>(solid.Get()));
}

// The pointer is never read; its static type alone selects the overload, so a further shape needs
// its own NewSolid.
RtSharedPtr<CPrimitive3D> NewSolid(const SphereSolidParams*) { return AsPrimitive(MakeSharedSphere3D()); }
RtSharedPtr<CPrimitive3D> NewSolid(const CylinderSolidParams*) { return AsPrimitive(MakeSharedCylinder3D()); }
RtSharedPtr<CPrimitive3D> NewSolid(const CuboidSolidParams*) { return AsPrimitive(MakeSharedBox3D()); }

}  // namespace obstacle_detail
}  // namespace

// ---- IKinObstacleGeometry ----------------------------------------------------------

uint32_t CObstacleGeometryFace::AddRef() { return owner_.AddRef(); }
// The face is a member of the obstacle and has no count of its own: a reference to it keeps the
// whole obstacle alive.
uint32_t CObstacleGeometryFace::Release() { return owner_.Release(); }
HRESULT CObstacleGeometryFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }

HRESULT CObstacleGeometryFace::QueryCurrentPose(Frame3x4* out) {
    if (out == nullptr) return E_POINTER_;
    *out = owner_.Solid() ? owner_.Solid()->GetLocalPose() : kIdentityFrame;
    return S_OK_;
}

HRESULT CObstacleGeometryFace::GetGlobalPose(Frame3x4* out) {
    if (out == nullptr) return E_POINTER_;
    *out = owner_.Solid() ? owner_.Solid()->GetNodeGlobalPose() : kIdentityFrame;
    return S_OK_;
}

// ---- the obstacle ------------------------------------------------------------------

CSolidObstacle::CSolidObstacle(const Guid& classId) : CSolidElement(classId), face_(*this) {}

CSolidObstacle::~CSolidObstacle() = default;

HRESULT CSolidObstacle::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidKinObstacleGeometry) {
        AddRef();
        *out = static_cast<IKinObstacleGeometry*>(&face_);
        return S_OK_;
    }
    return CSolidElement::QueryClassInterface(iid, out);
}

HRESULT CSolidObstacle::BindToParent() {
    HRESULT hr = AcquireConfiguration();
    if (hr >= 0) {
        RtSharedPtr<CKinNodeGraph> graph;
        hr = PhysConfig()->GetGraph(&graph);
        if (hr >= 0) {
            // Keeping its own shared handle lets the obstacle reach the graph after the
            // configuration is released below.
            graph_ = graph;
            hr = AttachSolid();
        }
    }
    ReleaseConfiguration();
    return hr;
}

HRESULT CSolidObstacle::UnbindFromParent() { return DetachSolid(); }

HRESULT CSolidObstacle::AttachSolid() {
    solid_ = MakeSolid();
    if (!graph_) return kGraphRefused;
    HRESULT hr = graph_->AddBodyNode(solid_, ObjectId());
    if (hr < 0) return hr;
    // An id another node holds stays that node's: never refresh or later
    // remove what is not ours.
    if (graph_->GetBodyNode(ObjectId()).Get() != solid_.Get()) return kGraphRefused;
    // Set before RefreshSolid, which returns kHrSolidNotAttached while the id is 0.
    nodeId_ = ObjectId();
    hr = RefreshSolid();
    if (hr >= 0) {
        IKinObstacleGeometry* parent = nullptr;
        // The lookup result stays apart from hr: a parent without this interface leaves the
        // obstacle unconnected but attached.
        const HRESULT found = Server() != nullptr ? Server()->GetObjectByOid(ParentId(), kIidKinObstacleGeometry,
                                                                              reinterpret_cast<void**>(&parent))
                                                  : kHrNoObjectServer;
        // The pointer only proves that the parent offers the interface, so its reference can go at
        // once; below it is compared with null, not dereferenced.
        if (parent != nullptr) parent->Release();
        if (found >= 0 && parent != nullptr) hr = graph_->ConnectNodes(ParentId(), ObjectId());
    }
    // Staying in PREOP, the obstacle leaves no node behind.
    if (hr < 0) (void)DetachSolid();
    return hr;
}

HRESULT CSolidObstacle::DetachSolid() {
    if (nodeId_ != 0 && graph_) graph_->RemoveNodeRecursive(nodeId_);
    return S_OK_;
}

HRESULT CSolidObstacle::RefreshSolid() {
    // Update runs first because the checks below read the block it fills. The solid is touched
    // only after all of them pass, so a refused value leaves its former size and pose.
    const HRESULT hr = UpdateBlock();
    if (hr < 0) return hr;
    if (!BlockIsFinite()) return kHrNonFinite;
    if (nodeId_ == 0 || !solid_) return kHrSolidNotAttached;
    const double* e = Extents();
    if (SolidSizeUnusable(e)) return kHrSolidInvalidDimension;
    (void)solid_->SetDimensions(&e[0], &e[1], &e[2]);
    solid_->SetLocalPose(Place().pose);
    return S_OK_;
}

template <class Class>
KyObstacle<Class>::KyObstacle() : CSolidObstacle(ClassIdFrom(Class::kClassId)) {
    ResetSolidBlock(block_);
    FieldTable* table = CreateSolidPoseParameterMap();
    // Offset 0 fits because Block() hands out the shape parameters themselves, with no wrapper
    // around them.
    RegisterSolidShape<typename Class::Shape>(*table, 0);
    InstallTable(table);
}

template <class Class>
RtSharedPtr<CPrimitive3D> KyObstacle<Class>::MakeSolid() const {
    return obstacle_detail::NewSolid(&block_);
}

// The template's constructor and MakeSolid are defined only here and the header declares these
// instances extern, so a new obstacle class needs a line in both places.
template class KyObstacle<ObstacleSphereClass>;
template class KyObstacle<ObstacleCylinderClass>;
template class KyObstacle<ObstacleCuboidClass>;

IComponentBase* CreateObstacleSphere() { return CreateCmObject<KyObstacle_Sphere>(); }
IComponentBase* CreateObstacleCylinder() { return CreateCmObject<KyObstacle_Cylinder>(); }
IComponentBase* CreateObstacleCuboid() { return CreateCmObject<KyObstacle_Cuboid>(); }
