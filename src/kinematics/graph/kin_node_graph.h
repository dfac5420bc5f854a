// The node graph of a physical configuration: every transformation core and
// body of a machine set-up as a node by id, which node is mounted on which
// (the pose tree), the composite of the bounded bodies, the DOF link
// registry, the axis links and the chains with the paths they evaluate.
// It takes no lock: it changes only in the components' life-cycle steps.
#pragma once

#include "geometry/bodies/composite_body_3d.h"
#include "kinematics/base/kin_node_graph.h"
#include "kinematics/graph/dof_link_registry.h"
#include "kinematics/graph/kin_chain_seam.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_tree_map.h"
#include "runtime/containers/rt_vector.h"

#include <cstdint>

class CPrimitive3D;

inline constexpr int32_t kGraphRefused = static_cast<int32_t>(0x98118F87u);
inline constexpr uint32_t kFirstAutoNodeId = 16;
inline constexpr uint32_t kFirstChainId = 16;
inline constexpr uint32_t kWorldNodeId = 0;

// The object server a configuration lends its graph for the axis links.
struct ServerHolder {
    IObjectServer* server;
    uint32_t value;
};

class CKinNodeGraph final : public IKinNodeGraph {
public:
    CKinNodeGraph();
    ~CKinNodeGraph() override;
    CKinNodeGraph(const CKinNodeGraph&) = delete;
    CKinNodeGraph& operator=(const CKinNodeGraph&) = delete;

    // ---- nodes ----
    int32_t AddBodyNode(const RtSharedPtr<CPrimitive3D>& body, uint32_t nodeId);
    void AddKinematicNode(const RtSharedPtr<CTrafoCoreBase>& node, uint32_t nodeId);
    // Ids from 16 for nodes without an object id of their own.
    uint32_t TakeNodeId() { return nextNodeId_++; }
    int32_t ConnectNodes(uint32_t parentId, uint32_t childId) override;
    bool SetParentNode(uint32_t parentId, uint32_t childId);
    uint32_t GetNodeKind(uint32_t nodeId) override;
    RtSharedPtr<CTrafoCoreBase> GetKinematicNode(uint32_t nodeId) override;
    RtSharedPtr<CPrimitive3D> GetBodyNode(uint32_t nodeId) const;
    RtSharedPtr<CPoseNode> GetPoseNode(uint32_t nodeId) const;
    RtSharedPtr<IKinChainElement> GetChainElement(uint32_t nodeId);
    void RemoveNodeRecursive(uint32_t nodeId) override;
    void RemoveAllNodes();
    uint32_t FindNodeIdOfObject(const CPoseNode* pose) const;
    bool IsValidNode(uint32_t nodeId) const;
    // From the topmost ancestor down to the node; empty when not registered.
    void GetRootPath(uint32_t nodeId, RtVector<uint32_t>& out) const;
    // The path from the start node q to the end node p.
    RtSharedPtr<NodePath> FindNodePath(uint32_t endId, uint32_t startId) const;
    uint32_t GetBodyIndex(uint32_t nodeId) const;
    const CCompositeBody3D& Bodies() const { return *bodies_; }
    const Vec3& gravity() const { return gravity_; }

    // ---- chains ----
    // Enters a chain under the next chain id and returns that id.
    uint32_t AddChain(const RtSharedPtr<IKinGraphChain>& chain);
    RtSharedPtr<IKinGraphChain> FindChainById(uint32_t chainId) const;
    uint64_t ChainCount() const { return chains_.Count(); }
    void RemoveAllChains();
    // Drops the map's handle of one chain (the chain's own detach).
    void RemoveChain(uint32_t chainId) { chains_.Erase(chainId); }
    uint32_t PeekNextChainId() const { return nextChainId_; }
    void RefreshChainsWithNode(uint32_t nodeId);
    int32_t RebuildChainsWithNode(uint32_t nodeId) override;
    void NotifyChainsNodeChanged(uint32_t nodeId) override;
    void SetChainFactory(IKinChainFactory* factory) { chainFactory_ = factory; }
    IKinChainFactory* chainFactory() const { return chainFactory_; }

    // ---- the registry ----
    CDofLinkRegistry& registry() { return *registry_; }
    DofLinkNodeInfo NodeInfo(uint32_t nodeId) const;
    uint32_t GetNodeDofCount(uint32_t nodeId) override;
    void CopyNodeDofJets(uint32_t nodeId, CoordinateJet* buffer) override;
    CoordinateJet GetNodeDofJet(uint32_t nodeId, uint32_t index) override;
    double GetNodeDofPosition(uint32_t nodeId, uint32_t index) override;
    int32_t SetNodeDofJets(uint32_t nodeId, const CoordinateJet* jets, uint32_t count) override;
    void UnregisterNodeDofs(uint32_t nodeId) override;
    int32_t BuildChainCoupling(uint32_t nodeId, AcsDofCoupling& coupling) override;
    int32_t BuildChainCoupling(const uint32_t* nodeIds, uint32_t count, AcsDofCoupling& coupling);
    int32_t RefreshNodeChains(uint32_t nodeId) override;
    void RecomputeChainsWithNode(uint32_t nodeId) override;
    int32_t AddDofLink(AcsToDofDescription& d);
    int32_t AddCoupling(AcsToDofDescription& d, uint32_t* outId);
    int32_t RegisterLinkRecord(const KinLinkRecord& record) override;
    int32_t BindNodeDofToLink(uint32_t nodeId, uint32_t index, uint32_t entryId) override;
    int32_t UnbindNodeDof(uint32_t nodeId, uint32_t index) override;

    // ---- axis links over the configuration's object server ----
    void SetServer(const ServerHolder& server) { server_ = server; }
    const ServerHolder& server() const { return server_; }
    RtSharedPtr<IKinAxisLink> MakeAxisLinkByNumber(uint32_t axisNumber, uint32_t serverValue) override;
    RtSharedPtr<IKinAxisLink> MakeAxisLinkByOid(uint32_t axisId, uint32_t serverValue) override;
    void MakeAxisLinkSlots(uint32_t count, RtVector<RtSharedPtr<IKinAxisLinkSlot>>& out) override;
    // 0; the refusal 0x98118F87 (nothing linked) when the lists differ in
    // length or a slot is not the registry's.
    int32_t ResolveAxisLinks(const RtVector<RtSharedPtr<IKinAxisLinkSlot>>& slots,
                             const RtVector<RtSharedPtr<DofDescriptor>>& descriptors) override;

    Vec3 GetGravityVector() override { return gravity_; }
    // The composite of the bounded bodies.
    RtSharedPtr<CGeometry3D> GetConfigurationEntity() override { return bodies_; }
    CKinNodeGraph* AsChainGraph() override { return this; }

private:
    struct NodeObject {
        RtSharedPtr<CPoseNode> pose;
        RtSharedPtr<CTrafoCoreBase> core;  // kinematic nodes
        RtSharedPtr<CPrimitive3D> body;    // body nodes
    };
    static bool PathHasNode(const IKinGraphChain& chain, uint32_t nodeId);
    void EraseObjectTree(uint32_t nodeId);

    uint32_t nextNodeId_ = kFirstAutoNodeId;
    RtTreeMap<uint32_t, uint32_t> nodeKinds_;
    RtTreeMap<uint32_t, RtSharedPtr<IKinGraphChain>> chains_;
    uint32_t nextChainId_ = kFirstChainId;
    RtTreeMap<uint32_t, NodeObject> nodeObjects_;
    RtSharedPtr<CCompositeBody3D> bodies_;
    RtTreeMap<uint32_t, uint32_t> bodyIndex_;
    RtSharedPtr<CDofLinkRegistry> registry_;
    Vec3 gravity_ = {0.0, 0.0, -9806.65};
    IKinChainFactory* chainFactory_ = nullptr;
    ServerHolder server_ = {nullptr, 0};
};

// A new graph behind a shared handle, with the module's chain factory.
RtSharedPtr<CKinNodeGraph> CreateKinNodeGraph();
