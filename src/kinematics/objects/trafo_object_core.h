// The core of a transformation object: a class core with the faces that
// component objects reach it through, and the core factory of the classes.
#pragma once

#include <bit>
#include <cstdint>

#include "kinematics/base/trafo_core.h"
#include "kinematics/base/trafo_core_face.h"
#include "kinematics/graph/axis_links.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/module/mc_logger.h"

// Joins one class core to the interfaces through which the object layer reaches it. The forwarding
// methods name Core:: explicitly, which matters where the names match: an unqualified Start()
// would find this override and call itself without end. The message sink is a private base, so
// outside code cannot convert the object to one.
template <class Class>
class CTrafoObjectCore final : public CTrafoCore<Class>,
                               public ITrafoCore,
                               public ITrafoDofLinks,
                               public ITrafoGeometry,
                               private IKinMessageSink {
    using Core = CTrafoCore<Class>;

public:
    explicit CTrafoObjectCore(const Guid& classId) : classId_(classId) {}
    // Unlinks while the members still exist: the cached axis links go first, then the counted
    // server reference, and the core's message sink is cleared.
    ~CTrafoObjectCore() override { SetServerLink(nullptr, 0); }

    // ITrafoCore
    CTrafoCoreBase& Access() override { return *this; }
    void GetClassId(Guid* out) override {
        if (out != nullptr) *out = classId_;
    }
    // The node's class id as the chain reads it (a container stands alone).
    const Guid* GetClassId() const override { return &classId_; }
    uint32_t GetDofCount() override { return Core::DofCount(); }
    int32_t GetCoreParameter(uint32_t pid, uint32_t* length, void* data) override {
        // The core is handed *length, so a null pointer has to be refused before it is
        // dereferenced.
        if (length == nullptr) return E_POINTER_;
        return Core::GetCoreParameter(pid, *length, data);
    }
    int32_t SetCoreParameter(uint32_t pid, uint32_t length, const void* data) override {
        return Core::SetCoreParameter(pid, length, data);
    }
    int32_t GetStoredParameter(uint32_t pid, uint32_t* length, void* data) override {
        if (length == nullptr) return E_POINTER_;
        return Core::GetStoredParameter(pid, *length, data);
    }
    int32_t Start() override { return Core::Start(); }
    void Stop() override { Core::Stop(); }
    ITrafoDofLinks* GetDofLinks() override { return this; }
    ITrafoGeometry* GetGeometry() override { return this; }
    // Unlinking (OP to SAFEOP) empties the numbered-link cache first, so an
    // axis made since is found at the next start.
    void SetServerLink(IObjectServer* server, uint32_t id) override {
        links_.ReleaseLinks();
        // The new server is retained before the old one is released, so linking the same server
        // again cannot drop its last reference in between.
        if (server != nullptr) server->AddRef();
        if (server_ != nullptr) server_->Release();
        server_ = server;
        serverId_ = id;
        if (server != nullptr) links_.SetServer(ServerHolder{server, id});
        // The sink follows the link: messages reach LogMessage while a server is held, and the
        // sink is null after unlinking. The this-> is needed because the base class depends on the
        // template parameter.
        this->SetMessageSink(server != nullptr ? static_cast<IKinMessageSink*>(this) : nullptr);
    }
    RtSharedPtr<IKinAxisLink> ResolveAxisLinkByNumber(uint32_t number) override {
        RtSharedPtr<AxisLinkHolder> link = links_.GetAxisLinkByNumber(number);
        if (!link) return {};
        // The result shares ownership with the holder but points at its IKinAxisLink face, so the
        // holder lives as long as a caller keeps the link.
        return RtSharedPtr<IKinAxisLink>(link, static_cast<IKinAxisLink*>(link.Get()));
    }

    // ITrafoDofLinks
    bool AreAllDofsLinked() override { return Core::AreAllDofsLinked(); }
    int32_t PushDofJets(CoordinateJet* jets) override { return Core::ReadAxisJets(jets); }
    void CollectLinks(RtVector<RtSharedPtr<IKinAxisLinkSlot>>& out, bool resolve) override {
        Core::CollectLinks(out, resolve);
    }
    int32_t LinkDofToAxisNumber(uint32_t index, uint32_t axisNumber, uint32_t server) override {
        return Core::LinkDofToAxisNumber(index, axisNumber, server);
    }
    int32_t LinkDofToAxisOid(uint32_t index, uint32_t axisOid, uint32_t server) override {
        return Core::LinkDofToAxisOid(index, axisOid, server);
    }
    int32_t BindDof(uint32_t index, uint32_t target) override { return Core::BindDof(index, target); }
    int32_t UnbindDof(uint32_t index) override { return Core::UnbindDof(index); }

    // ITrafoGeometry
    bool GetLinkNestingFlag() override { return Core::GetLinkNestingFlag() != 0; }
    RtSharedPtr<CRigidBodySet> GetRigidBodySet() override { return Core::GetRigidBodySet(); }
    RtSharedPtr<CCollisionBodySet> GetCollisionBodySet() override { return Core::GetCollisionBodySet(); }
    uint32_t AddRigidBody(uint32_t link, const SpatialInertia& record) override {
        // The bytes are taken over unconverted. This compiles only while both records have the
        // same size and are trivially copyable; their field order must match too, which the
        // compiler does not check.
        return Core::AddRigidBody(link, std::bit_cast<RigidBodyRecord>(record));
    }
    void GatherRigidBodies() override { Core::GatherRigidBodies(); }
    void SetWorkspaceSolidType(uint32_t type) override { Core::SetWorkspaceSolidType(type); }
    void SetWorkspaceSolidSize(const double* x, const double* y, const double* z) override {
        // One null dimension drops the whole call. The interface returns nothing, so the core's
        // result ends here.
        if (x != nullptr && y != nullptr && z != nullptr) (void)Core::SetWorkspaceSolidSize(*x, *y, *z);
    }
    void SetWorkspaceSolidPose(const Frame3x4& pose) override { (void)Core::SetWorkspaceSolidPose(pose); }
    bool IntersectsConfigurationEntity() override { return Core::IntersectsConfigurationEntity(); }
    double DistanceToConfigurationEntity() override { return Core::DistanceToConfigurationEntity(); }
    bool IsOutsideWorkspace() override { return Core::IsOutsideWorkspace(); }
    double WorkspaceClearance() override { return Core::WorkspaceClearance(); }

    // A borrowed pointer: no reference is added, so the caller may rely on it only while the link
    // stands.
    IObjectServer* linkedServer() const { return server_; }

private:
    void LogMessage(uint32_t traceCode, int32_t code, const char* text) override {
        (void)code;
        // The text is passed as an argument and not as the format, so a percent sign in it is not
        // read as a placeholder. Without a linked server the message is dropped.
        if (server_ != nullptr) server_->ServerLog(traceCode, "%hs", text);
    }

    Guid classId_;
    CAxisLinkCache links_;
    // Holds one counted reference, taken and given back in SetServerLink alone.
    IObjectServer* server_ = nullptr;
    uint32_t serverId_ = 0;
};

// A new core of the class, held through its ITrafoCore face. Memory that
// cannot be had raises 0xE8910102: the object must never go on without one.
template <class Class>
RtSharedPtr<ITrafoCore> CreateTrafoObjectCore(const Guid& classId) {
    RtSharedPtr<CTrafoObjectCore<Class>> core = MakeShared<CTrafoObjectCore<Class>>(classId);
    // Shares ownership with the full object, so the last release destroys the whole
    // CTrafoObjectCore although callers see just ITrafoCore.
    return RtSharedPtr<ITrafoCore>(core, static_cast<ITrafoCore*>(core.Get()));
}
