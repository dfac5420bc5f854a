// The transformation core of a class: CTrafoCoreBase with the class's two
// parameter blocks, its DOF descriptors, both evaluation sides, the coupling
// face, the held frame state and the life cycle (Start, Stop, parameter
// writes, ApplyActiveModel).
//
// Class requirements:
//   using Model = ...;                 derived from CKinModelBase, copyable
//   static constexpr uint32_t kDofCount;          at most 16
//   static const uint16_t* DofCodes();            kDofCount codes
//   static constexpr int32_t kMissingInput;       no jets in the context
//   static int32_t Forward(const Model&, CalcContext&);  DOF jets -> mechanismFrameState
//   static int32_t Inverse(const Model&, CalcContext&);  mechanismFrameState -> DOF jets
// optional:
//   static constexpr uint32_t kMcsChartType;     else the model's chart type
//   static constexpr uint32_t kDofWord;          the word beside the DOF count, else 0
//   static bool HasDynamicsModel(const Model&);     else the model's own answer
//   static int32_t SolutionConfiguration(const Model&, const double* positions, McsConfiguration*);
//   static int32_t InverseWithConfiguration(const Model&, CalcContext&, const McsConfiguration*, CoordinateJet* out);
//       the DOF side's CheckInverseConfiguration, else the model's check
//   static int32_t CheckStrictDomain(const Model&, const CoordinateJet* dofJets);
//       the DOF domain of a commit (also of a frame state), the Jacobians,
//       the link records and the dynamics where it is narrower than the
//       forward's; else the forward's
//   static constexpr size_t kContextSize;         a context larger than CalcContext
//   static uint32_t DofCountOf(const Model&);     a count the parameters set (kDofCount
//       is then the capacity); the active block's, 0 without a valid one
//   static uint32_t AcsCountOf(const Model&);     with AcsToDof and DofToAcs: a class
//       whose actuators are other nodes' (the coupling face forwards to them)
//   static constexpr bool kAttachOnRevalidate;    Revalidate binds the coupling first
//   static int32_t ChainLinkPass(const Model&, CalcContext&, const FrameState& base, FrameState& end);
//   static int32_t ChainWrenchPass(const Model&, CalcContext&, const Twist& end, double* forces, Twist& base);
//   static int32_t ChainLinkEnergy(const Model&, CalcContext&, double& kinetic, double& potential);
//       the chain's Newton-Euler passes and energies through the node (CTrafoCoreBase)
//   static const uint16_t* InternalJointCodes();  with kInternalJointCount: joints
//       that follow the DOFs, their positions in the context's extra outputs
//   static constexpr bool kFramesWithoutOrders;  a class that refuses every order flag:
//       its default request (its commits, its children's reads of it) asks none
//   static constexpr bool kNoJacobian;           a forward of positions only: the
//       Jacobians answer empty and the determinant the NaN marker (zero rows
//       would read as a singular machine)
//   the dynamics and link hooks of trafo_core_dynamics.h
#pragma once

#include "charts/classes/chart_factory.h"
#include "geometry/bodies/body_sets.h"
#include "geometry/bodies/collision_body_set.h"
#include "kinematics/base/kin_param_block.h"
#include "kinematics/base/param_double_buffer.h"
#include "kinematics/base/trafo_core_acs_side.h"
#include "kinematics/base/trafo_core_base.h"
#include "kinematics/base/trafo_core_dynamics.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"
#include "runtime/module/class_factory_table.h"
#include "math/frames/pose_node.h"
#include "math/linalg/dense_matrix.h"
#include "runtime/util/no_value.h"

#include <bit>
#include <cmath>
#include <cstring>

inline constexpr double kTrafoWrapTolerance = 0.5;
// KyFrame_Static's class id: its commits also free the frames chains fixed.
inline constexpr uint32_t kStaticFrameClassId = 0x0501007E;
inline constexpr uint64_t kTrafoQuietNanBits = 0x7FF8000000000000ull;
inline constexpr int32_t kTrafoDofIndexOutOfRange = static_cast<int32_t>(0x98118198u);
inline constexpr int32_t kTrafoDofIndexAtCount = static_cast<int32_t>(0x98110706u);
inline constexpr double kTrafoWrapToCurrentTolerance = 0.25;
inline constexpr int32_t kTrafoNoChart = static_cast<int32_t>(0x98118153u);
// A Jacobian's rows times columns, both at most 16.
inline constexpr uint32_t kTrafoJacobianCapacity = kTrafoMaxCoordinates * kTrafoMaxCoordinates;

template <class Class>
class CTrafoCore : public CTrafoCoreBase, public CTrafoCoreDynamics<Class> {
    friend class CTrafoCoreDynamics<Class>;

public:
    using Model = typename Class::Model;
    using Block = CKinParamBlock<Model>;
    static constexpr uint32_t kDofCount = Class::kDofCount;
    static_assert(kDofCount <= static_cast<uint32_t>(kTrafoMaxCoordinates), "a side holds at most 16 coordinates");

    CTrafoCore()
        : dofSide_(*this), acsSide_(*this), coupling_(*this), frameStore_(*this), dofMapping_(dofSide_, true),
          acsMapping_(acsSide_, false) {
        buffer_.blockA().owner = this;
        buffer_.blockB().owner = this;
        if constexpr (requires { Class::kMcsChartType; }) {
            buffer_.blockA().classChartType = Class::kMcsChartType;
            buffer_.blockB().classChartType = Class::kMcsChartType;
        }
        MakeDofDescriptors(dofs_, Class::DofCodes(), kDofCount);
        if constexpr (requires { Class::kFramesWithoutOrders; })
            for (uint8_t& order : defaultRequest_.orders) order = 0;
        if constexpr (requires { Class::InternalJointCodes(); })
            MakeDofDescriptors(extras_, Class::InternalJointCodes(), Class::kInternalJointCount);
        CreateContextPool();
    }
    ~CTrafoCore() override { ClearCalcContextPool(poolHolder_); }

    void CreateContextPool() override {
        size_t size = sizeof(CalcContext);
        if constexpr (requires { Class::kContextSize; }) size = Class::kContextSize;
        ResetCalcContextPool(poolHolder_, size);
    }

    // The DOFs of the class, or of the active block where the parameters set
    // them: a validation of the pending block never changes what callers size
    // their buffers by.
    uint32_t DofCount() {
        if constexpr (requires(const Model& m) { Class::DofCountOf(m); }) {
            ActiveModelGuard<Block> guard(buffer_);
            return guard.result() < 0 ? 0u : Class::DofCountOf(guard->model);
        } else {
            return kDofCount;
        }
    }

    int32_t ActivateTrafoCore() override { return Start(); }
    void DeactivateTrafoCore() override { Stop(); }
    ITrafoDofSide* GetDofSide() override { return &dofSide_; }
    ITrafoAcsSide* GetAcsSide() override { return &acsSide_; }
    IKinCoupling* GetCoupling() override { return &coupling_; }
    IKinHeldFrameState* GetFrameStore() override { return &frameStore_; }
    IKinFrameMapping* GetDofFrameMapping() override { return &dofMapping_; }
    IKinFrameMapping* GetAcsFrameMapping() override { return &acsMapping_; }
    IKinJacobian* GetJacobian() override { return &jacobian_; }

    // Validates the parameters once; from then on every commit validates.
    int32_t Start() {
        if (activated_ != 0) return 0;
        const int32_t code = buffer_.Activate();
        if (code < 0) return code;
        activated_ = 1;
        return ApplyActiveModel();
    }
    // Commits swap unvalidated (and run invalid) until the next Start.
    void Stop() {
        activated_ = 0;
        frameStore_.ClearHeldFrameState();
        buffer_.Deactivate();
    }

    // A started core commits its current DOF values; chains holding the node
    // re-read their coupling and are rebuilt on the node's new geometry (a
    // closed form or a chart recognised from the old one would answer it),
    // started or not. A static frame frees what chains folded of it.
    int32_t ApplyActiveModel() {
        if (activated_ != 0) {
            CoordinateJet jets[kTrafoMaxCoordinates] = {};
            for (uint32_t i = 0, n = DofCount(); i < n; ++i) jets[i].pos = dofs_[i]->current.pos;
            (void)dofSide_.EvaluateAndCommit(jets);
        }
        RtSharedPtr<IKinNodeGraph> graph = graph_;
        if (!graph) return 0;
        if constexpr (requires { Class::kClassId; }) {
            if (static_cast<uint32_t>(Class::kClassId) == kStaticFrameClassId) graph->NotifyChainsNodeChanged(nodeId_);
        }
        const int32_t code = graph->RefreshNodeChains(nodeId_);
        if (code < 0) return code;
        return graph->RebuildChainsWithNode(nodeId_);
    }

    // The claimed copy committed unchanged (validated while started), without
    // ApplyActiveModel; classes with kAttachOnRevalidate bind the coupling to
    // the configuration first and commit only when that succeeds.
    int32_t Revalidate() {
        ParamEditHandle<Block> edit = buffer_.BeginParameterEdit();
        if (edit.block() == nullptr) return kParamEditBusy;
        if constexpr (requires { Class::kAttachOnRevalidate; }) {
            const int32_t code = AttachCouplingToConfiguration(edit.block()->coupling);
            if (code < 0) return code;
        }
        return edit.Commit();
    }

    // The chain's passes through the node, by the class's hooks.
    int32_t ChainLinkPass(CalcContext& context, const FrameState& base, FrameState& end) override {
        if constexpr (requires(const Model& m) { Class::ChainLinkPass(m, context, base, end); }) {
            ActiveModelGuard<Block> guard(buffer_);
            if (guard.result() < 0) return guard.result();
            return Class::ChainLinkPass(guard->model, context, base, end);
        }
        return this->ChainNodeLinkPass(context, base, end);
    }
    int32_t ChainWrenchPass(CalcContext& context, const Twist& end, double* forces, Twist& base) override {
        if constexpr (requires(const Model& m) { Class::ChainWrenchPass(m, context, end, forces, base); }) {
            ActiveModelGuard<Block> guard(buffer_);
            if (guard.result() < 0) return guard.result();
            return Class::ChainWrenchPass(guard->model, context, end, forces, base);
        }
        if constexpr (TrafoSerialChainDynamics<Class> || TrafoTreeChainDynamics<Class>)
            return this->ChainNodeWrenchPass(context, end, forces, base);
        return CTrafoCoreBase::ChainWrenchPass(context, end, forces, base);
    }
    int32_t ChainLinkEnergy(CalcContext& context, double& kinetic, double& potential) override {
        if constexpr (requires(const Model& m) { Class::ChainLinkEnergy(m, context, kinetic, potential); }) {
            ActiveModelGuard<Block> guard(buffer_);
            if (guard.result() < 0) return guard.result();
            return Class::ChainLinkEnergy(guard->model, context, kinetic, potential);
        }
        return this->ChainNodeLinkEnergy(context, kinetic, potential);
    }

    // The writer protocol: claim, write, commit, ApplyActiveModel.
    int32_t SetCoreParameter(uint32_t pid, uint64_t size, const void* data) {
        ParamEditHandle<Block> edit = buffer_.BeginParameterEdit();
        if (edit.block() == nullptr) return kParamEditBusy;
        int32_t code = edit.block()->SetParameter(pid, size, data);
        if (code < 0) return code;
        code = edit.Commit();
        edit.Release();
        if (code < 0) return code;
        return ApplyActiveModel();
    }
    int32_t GetCoreParameter(uint32_t pid, uint64_t size, void* out) {
        ActiveModelGuard<Block> guard(buffer_);
        if (guard.result() < 0) return guard.result();
        return guard->GetParameter(pid, size, out);
    }
    // The front block's value whether or not a start validated it: before
    // the first start every commit swaps in an unvalidated block.
    int32_t GetStoredParameter(uint32_t pid, uint64_t size, void* out) {
        FrontBlockGuard<Block> guard(buffer_);
        return guard->GetParameter(pid, size, out);
    }
    // A base chart type without a chart refuses the frame (0x98118153) and
    // nothing is committed.
    int32_t SetBaseFrame(const Frame3x4& frame) {
        return EditModelOrRefuse([&](Model& m) { return m.SetBaseFrame(frame); });
    }
    // Identity when the active model is not valid.
    void GetBaseFrame(Frame3x4& out) {
        ActiveModelGuard<Block> guard(buffer_);
        out = kIdentityFrame;
        if (guard.result() >= 0) guard->model.GetBaseFrame(out);
    }

    // ---- node operations ----
    // Stopped, identity local pose, out of the pose tree both ways.
    void ResetNode() {
        Stop();
        node_.SetLocalPose(kIdentityFrame);
        node_.UnlinkFromParent();
        node_.UnlinkChildren();
    }
    // No live parent and no live child.
    bool IsIsolatedNode() const {
        if (node_.HasParentNode()) return false;
        for (uint64_t i = 0; i < node_.childLinks.Count(); ++i)
            if (node_.childLinks[i].Lock()) return false;
        return true;
    }
    // The class's hook, else the active model's own answer; false without a
    // valid model.
    bool HasDynamicsModel() {
        ActiveModelGuard<Block> guard(buffer_);
        if (guard.result() < 0) return false;
        if constexpr (requires { Class::HasDynamicsModel(guard->model); })
            return Class::HasDynamicsModel(guard->model);
        return guard->model.HasDynamicsParameters();
    }
    // The class's narrower domain of the evaluations that keep or
    // differentiate a pose; 0 without the hook.
    int32_t CheckStrictDomain(const CalcContext& context) {
        if constexpr (requires(const Model& m) { Class::CheckStrictDomain(m, context.dofJets); }) {
            ActiveModelGuard<Block> guard(buffer_);
            if (guard.result() < 0) return guard.result();
            return Class::CheckStrictDomain(guard->model, context.dofJets);
        }
        (void)context;
        return 0;
    }

    // Re-bases so that the current DOFs put the node at `pose`: new base :=
    // delta * base with delta = pose * current^-1. Without a held frame state
    // nothing changes and the refusal is reported.
    int32_t SetLocalPose(const Frame3x4& pose) {
        if (record_.heldSet == 0) return kTrafoNoHeldFrameState;
        Frame3x4 delta = pose;
        PostMultiplyFrameInverse(delta, node_.localPose);
        Frame3x4 base;
        GetBaseFrame(base);
        PreMultiplyFrame(base, delta);
        const int32_t code = SetBaseFrame(base);
        if (code < 0) return code;
        node_.localPose = pose;
        return code;
    }
    // The pose of the held frame state (the last stored evaluation's, not
    // the pose node's current one, which the pose tree may have moved since);
    // 0x98118F4C when stopped or nothing is held.
    int32_t GetHeldPose(Frame3x4& out) {
        if (activated_ == 0 || record_.heldSet == 0) return kTrafoNoHeldFrameState;
        out = record_.held.pose;
        return 0;
    }
    int32_t SetOffsetVector(const Vec3& offset) {
        return EditModel([&](Model& m) { m.baseOffset = offset; });
    }
    int32_t SetOffsetXYZ(double x, double y, double z) { return SetOffsetVector({x, y, z}); }
    // One component of the pending model's offset vector; the other two stay.
    int32_t SetOffsetX(double x) {
        return EditModel([&](Model& m) { m.baseOffset.x = x; });
    }
    int32_t SetOffsetY(double y) {
        return EditModel([&](Model& m) { m.baseOffset.y = y; });
    }
    int32_t SetOffsetZ(double z) {
        return EditModel([&](Model& m) { m.baseOffset.z = z; });
    }

    // ---- rigid body and tool faces ----
    // The model's first rigid-body record.
    int32_t SetRigidBody(const RigidBodyRecord& record) {
        return EditModel([&](Model& m) { m.baseRigidBody = record; });
    }
    void GetRigidBody(RigidBodyRecord& out) {
        ActiveModelGuard<Block> guard(buffer_);
        if (guard.result() >= 0) out = guard->model.baseRigidBody;
        else std::memset(&out, 0, sizeof(out));
    }
    // The second record; a payload the commit refuses answers the commit's
    // code and the old one stays active.
    int32_t SetPayload(const RigidBodyRecord& record) {
        return EditModel([&](Model& m) { m.toolRigidBody = record; });
    }
    void GetPayload(RigidBodyRecord& out) {
        ActiveModelGuard<Block> guard(buffer_);
        if (guard.result() >= 0) out = guard->model.toolRigidBody;
        else std::memset(&out, 0, sizeof(out));
    }
    // The frame as the six tool values in the tool chart type; refused as
    // SetBaseFrame is.
    int32_t SetToolFrame(const Frame3x4& frame) {
        return EditModelOrRefuse([&](Model& m) { return FrameToChartCoords6(m.toolCoords, frame); });
    }
    // The tool chart type and its six values (lengths, angles in degrees).
    int32_t SetToolCoords(int32_t chartType, const double (&values)[6]) {
        return EditModel([&](Model& m) {
            m.toolCoords.chartType = chartType;
            std::memcpy(m.toolCoords.values, values, sizeof(values));
        });
    }
    // Tool values 1 to 3; the other three and the chart type stay.
    int32_t SetToolTranslation(const Vec3& t) {
        return EditModel([&](Model& m) {
            m.toolCoords.values[0] = t.x;
            m.toolCoords.values[1] = t.y;
            m.toolCoords.values[2] = t.z;
        });
    }
    // The computed tool frame; identity when the model is not valid.
    void GetToolFrame(Frame3x4& out) {
        ActiveModelGuard<Block> guard(buffer_);
        out = guard.result() >= 0 ? guard->model.toolFrame : kIdentityFrame;
    }
    // The local pose without the tool frame.
    void GetFlangePose(Frame3x4& out) {
        Frame3x4 tool;
        GetToolFrame(tool);
        out = node_.localPose;
        PostMultiplyFrameInverse(out, tool);
    }

    uint32_t GetDofWord() const override {
        if constexpr (requires { Class::kDofWord; }) return Class::kDofWord;
        return 0;
    }

    // A core that no shell wraps answers its class's id itself.
    const Guid* GetClassId() const override {
        if constexpr (requires { Class::kCoreClassId; }) {
            static constexpr Guid id = ClassIdFrom(Class::kCoreClassId);
            return &id;
        }
        return nullptr;
    }

    // The class's chart type, else the active model's; 1 (none) when invalid.
    uint32_t GetMcsChartType() {
        if constexpr (requires { Class::kMcsChartType; }) return Class::kMcsChartType;
        ActiveModelGuard<Block> guard(buffer_);
        return guard.result() < 0 ? 1u : static_cast<uint32_t>(guard->model.mcsChartType);
    }
    // A new chart of the class's type on every call (empty when the type has
    // none), so callers never share one chart's state.
    RtSharedPtr<CMcsChart> GetNodeChart() { return CreateMcsChart(GetMcsChartType()); }
    uint32_t GetNodeChartType() override { return GetMcsChartType(); }
    uint32_t GetLinkFrameCount() override { return this->GetLinkCount(); }
    void GetNodeLinkBody(uint32_t link, RigidBodyRecord& out) override { this->GetLinkBody(out, link); }
    // A class with a chart of its own frames (CreateChart) fills it from the
    // active model and the frames around the node.
    RtSharedPtr<CMcsChart> CreateNodeChart(const Frame3x4& base, const Frame3x4& tool) override {
        if constexpr (requires(const Model* m) { Class::CreateChart(m, base, tool); }) {
            ActiveModelGuard<Block> guard(buffer_);
            return Class::CreateChart(guard.result() < 0 ? nullptr : &guard->model, base, tool);
        }
        return GetNodeChart();
    }

    // ---- DOF links: one axis-link holder per DOF ----
    bool AreAllDofsLinked() const {
        if (links_.Count() != kDofCount) return false;
        for (uint32_t i = 0; i < kDofCount; ++i)
            if (!links_[i]) return false;
        return true;
    }
    // Jet i from holder i; nothing is written to the axes. Stops at the
    // first failure. A node without DOFs reads nothing, so needs no buffer;
    // one with DOFs refuses a null buffer as an unlinked read.
    int32_t ReadAxisJets(CoordinateJet* jets) override {
        if (!AreAllDofsLinked()) return kTrafoNoFreeContext;
        if constexpr (kDofCount == 0) return 0;
        if (jets == nullptr) return kTrafoNoFreeContext;
        for (uint32_t i = 0; i < kDofCount; ++i) {
            RtSharedPtr<IKinAxisLink> link = links_[i];
            const int32_t code = link->ReadJet(jets[i]);
            if (code < 0) return code;
        }
        return 0;
    }
    int32_t LinkDofToAxisNumber(uint32_t index, uint32_t axisNumber, uint32_t server) {
        return LinkDofWith(index, [&](IKinNodeGraph& g) { return g.MakeAxisLinkByNumber(axisNumber, server); });
    }
    int32_t LinkDofToAxisOid(uint32_t index, uint32_t axisId, uint32_t server) {
        return LinkDofWith(index, [&](IKinNodeGraph& g) { return g.MakeAxisLinkByOid(axisId, server); });
    }
    // The node's registry slots, one per DOF, and with `resolve` slot i
    // linked to DOF i. The holder vector is sized to the DOF count in every
    // case.
    void CollectLinks(RtVector<RtSharedPtr<IKinAxisLinkSlot>>& out, bool resolve) {
        out.Clear();
        if (links_.Count() != kDofCount) links_.Resize(kDofCount);
        RtSharedPtr<IKinNodeGraph> graph = graph_;
        if (!graph || kDofCount == 0) return;
        graph->MakeAxisLinkSlots(kDofCount, out);
        if (resolve) (void)graph->ResolveAxisLinks(out, dofs_);
    }
    RtSharedPtr<IKinAxisLink> GetDofLink(uint32_t index) const {
        return index < links_.Count() ? links_[index] : RtSharedPtr<IKinAxisLink>();
    }
    int32_t BindDofLink(uint32_t link, uint32_t dofIndex, double value) {
        RtSharedPtr<IKinNodeGraph> graph = graph_;
        if (!graph) return kTrafoNoSolution;
        if (dofIndex >= kDofCount) return kTrafoDofIndexAtCount;
        const KinLinkRecord record = {kKinLinkRecordKindDofLink, nodeId_, link, dofIndex, value};
        return graph->RegisterLinkRecord(record);
    }
    int32_t BindDof(uint32_t index, uint32_t target) {
        RtSharedPtr<IKinNodeGraph> graph = graph_;
        return graph ? graph->BindNodeDofToLink(nodeId_, index, target) : kTrafoNotAttached;
    }
    int32_t UnbindDof(uint32_t index) {
        RtSharedPtr<IKinNodeGraph> graph = graph_;
        return graph ? graph->UnbindNodeDof(nodeId_, index) : kTrafoNotAttached;
    }

    // ---- workspace and collision bodies over the node's link chain ----
    // Empties the set and adds one solid of the type; its id (0 for a type
    // without a solid) becomes the current solid.
    void SetWorkspaceSolidType(uint32_t type) {
        workspace_->ClearBodies();
        currentSolid_ = workspace_->AddSolid(type);
    }
    uint32_t GetCurrentWorkspaceSolid() const { return currentSolid_; }
    RtSharedPtr<CWorkspaceSolidSet> GetWorkspaceSet() const { return workspace_; }
    RtSharedPtr<CCollisionBodySet> GetCollisionBodySet() const { return collisions_; }
    RtSharedPtr<CLinkFrameChain> GetLinkFrameChain() const { return this->linkChain_; }
    // False unless both sets hold bodies and the machine's bodies leave the
    // workspace.
    bool IsOutsideWorkspace() const {
        if (!HasWorkspaceAndBodies()) return false;
        RtSharedPtr<CCompositeBody3D> bodies = collisions_->Composite().CloneShared();
        return !workspace_->ContainsBody(*bodies);
    }
    // The quiet NaN when either set is empty.
    double WorkspaceClearance() const {
        if (!HasWorkspaceAndBodies()) return std::bit_cast<double>(kTrafoQuietNanBits);
        RtSharedPtr<CCompositeBody3D> bodies = collisions_->Composite().CloneShared();
        return workspace_->InsideClearance(*bodies);
    }
    RtSharedPtr<CSegment3D> WorkspaceClearanceResult() const {
        if (!HasWorkspaceAndBodies()) return {};
        RtSharedPtr<CCompositeBody3D> bodies = collisions_->Composite().CloneShared();
        return workspace_->InsideClearanceResult(*bodies);
    }

    // ---- model getters: the active model, defaults when it is not valid ----
    double GetOffsetX() {
        ActiveModelGuard<Block> guard(buffer_);
        return guard.result() < 0 ? kNoValueMarker : guard->model.baseOffset.x;
    }
    double GetOffsetY() {
        ActiveModelGuard<Block> guard(buffer_);
        return guard.result() < 0 ? kNoValueMarker : guard->model.baseOffset.y;
    }
    double GetOffsetZ() {
        ActiveModelGuard<Block> guard(buffer_);
        return guard.result() < 0 ? kNoValueMarker : guard->model.baseOffset.z;
    }
    void GetOffsetVector(Vec3& out) {
        ActiveModelGuard<Block> guard(buffer_);
        out = guard.result() < 0 ? Vec3{0.0, 0.0, 0.0} : guard->model.baseOffset;
    }
    int32_t GetBaseChartType() {
        ActiveModelGuard<Block> guard(buffer_);
        return guard.result() < 0 ? static_cast<int32_t>(kChartTypeXyzTcCba) : guard->model.baseCoords.chartType;
    }
    int32_t GetFrameMode() {
        ActiveModelGuard<Block> guard(buffer_);
        return guard.result() < 0 ? 1 : guard->model.baseFrameMode;
    }
    // The moving parent's node id (the parameter behind GetLinkedParentId);
    // the commit's code when it is refused.
    int32_t SetParentNodeId(int32_t id) {
        return EditModel([&](Model& m) { m.parentNodeId = id; });
    }
    // Words 2 to 17 of the status record (turns and half flags) into `out`;
    // its first two words stay.
    void GetStatusIndices(McsConfiguration& out) const {
        std::memcpy(out.turns, record_.config.turns, sizeof(out.turns));
        std::memcpy(out.half, record_.config.half, sizeof(out.half));
    }
    int32_t GetLinkedParentId() {
        ActiveModelGuard<Block> guard(buffer_);
        return guard.result() < 0 ? 0 : guard->model.linkedParentId;
    }
    // The model option is the moving parent's node id and the status word
    // beside it the parent it is linked to now.
    int32_t SetModelOption(int32_t value) { return SetParentNodeId(value); }
    int32_t GetModelStatusWord() { return GetLinkedParentId(); }

    // ---- Jacobian ----
    // Twist rows at the DOF positions: column i holds the velocity of the
    // tool origin (rows 0-2) and the angular velocity (rows 3-5), both in base
    // coordinates, for a unit rate of DOF i. `out` gets 1 + 6 n values: element
    // 0 is the determinant of six DOFs' square rows, else 0, then the rows. A
    // request copy carries the orders, so the caller's default request is
    // never changed.
    int32_t GetTwistJacobian(const double* positions, RtVector<double>& out) {
        return JacobianToVector(dofSide_, DofCount(), false, false, positions, out);
    }
    // The same over the node's axis-link slots: the DOF rows times the
    // coupling, one column per slot.
    int32_t GetAcsTwistJacobian(const double* positions, RtVector<double>& out) {
        return JacobianToVector(acsSide_, Clamp16(acsSide_.GetCount()), true, false, positions, out);
    }

    // ---- chart rows, determinant, spectrum ----
    // Chart rows: column i holds the velocities of the active model's chart
    // coordinates (ChartInverse of the forward's frame state) for a unit rate
    // of coordinate i. Element 0 is the determinant when the rows are
    // square, else 0. A failing column leaves `out` empty with its code;
    // 0x98118153 without a chart.
    int32_t GetChartJacobian(const double* positions, RtVector<double>& out) {
        return JacobianToVector(dofSide_, DofCount(), false, true, positions, out);
    }
    int32_t GetAcsChartJacobian(const double* positions, RtVector<double>& out) {
        return JacobianToVector(acsSide_, Clamp16(acsSide_.GetCount()), true, true, positions, out);
    }
    // The active model's chart; 0 without a valid model or a chart.
    uint32_t GetChartDofCount() {
        ActiveModelGuard<Block> guard(buffer_);
        if (guard.result() < 0 || !guard->chart) return 0;
        return guard->chart->GetDofCount();
    }
    // Frame state to chart jets with the request's orders (position to
    // acceleration at most).
    int32_t ChartInverse(const McsChartRequest& request, const FrameState& state, McsConfiguration* status,
                         CoordinateJet* out) {
        if (out == nullptr) return kHrMcsNullPointer;
        ActiveModelGuard<Block> guard(buffer_);
        if (guard.result() < 0) return guard.result();
        if (!guard->chart) return kTrafoNoChart;
        McsChartRequest copy = request;
        copy.orders[3] = 0;
        return guard->chart->ConvertFromFrameState(&copy, &state, status, out);
    }
    // Element 0 of the chart rows at the context's DOF positions and on its
    // solution branch (in a context of its own with copies of the context's
    // records, so the caller's results stay): the determinant, 0 for rows
    // that are not square, the NaN marker when a column fails.
    double GetDeterminant(const CalcContext& context) {
        double positions[kTrafoMaxCoordinates] = {};
        if (context.dofJets != nullptr) GatherJetPositions(context.dofJets, positions, DofCount());
        return DeterminantAt(positions, &context);
    }
    // What the last own evaluation stored when it had one, else computed at
    // the current DOF positions.
    double GetCurrentDeterminant() {
        if (record_.determinantValid != 0) return record_.determinant;
        double positions[kTrafoMaxCoordinates] = {};
        dofSide_.CopyDofPositions(positions);
        return DeterminantAt(positions);
    }
    // The spectrum of the DOF-side chart rows (see GetJacobianSpectrum of a
    // result); empty unless they are square. A reused `out` allocates
    // nothing.
    void GetJacobianSpectrum(const double* positions, bool useGram, RtVector<double>& out) {
        double values[1 + kTrafoJacobianCapacity] = {};
        uint32_t rows = 0;
        if (JacobianColumns(dofSide_, DofCount(), false, true, positions, values + 1, rows) < 0 || rows != DofCount()) {
            out.Clear();
            return;
        }
        ::GetJacobianSpectrum(values, 1 + static_cast<uint64_t>(rows) * DofCount(), useGram, out);
    }

    // The base frame's translation by GetBaseFrame's reading; the NaN marker
    // per component when the model is not valid.
    Vec3 GetBaseTranslation() {
        ActiveModelGuard<Block> guard(buffer_);
        if (guard.result() < 0) return {kNoValueMarker, kNoValueMarker, kNoValueMarker};
        Frame3x4 base;
        guard->model.GetBaseFrame(base);
        return base.t;
    }
    // The pending model's base frame with its translation replaced, written
    // back by SetBaseFrame's rule.
    int32_t SetBaseTranslation(const Vec3& t) {
        return EditModelOrRefuse([&](Model& m) {
            Frame3x4 base;
            m.GetBaseFrame(base);
            base.t = t;
            return m.SetBaseFrame(base);
        });
    }
    // One translation component replaced; the rotation and the other two stay.
    int32_t SetBaseX(double x) {
        return EditBaseTranslation([&](Vec3& t) { t.x = x; });
    }
    int32_t SetBaseY(double y) {
        return EditBaseTranslation([&](Vec3& t) { t.y = y; });
    }
    int32_t SetBaseZ(double z) {
        return EditBaseTranslation([&](Vec3& t) { t.z = z; });
    }
    double GetBaseX() { return GetBaseTranslation().x; }
    double GetBaseY() { return GetBaseTranslation().y; }
    double GetBaseZ() { return GetBaseTranslation().z; }

    int32_t SetMovingParentId(uint32_t id) override { return SetParentNodeId(static_cast<int32_t>(id)); }
    int32_t EvaluateNodeLinkStates(const KinEvalRequest& request, const CoordinateJet* dofJets,
                                   FrameState* links) override {
        return this->EvaluateLinkStates(request, dofJets, links);
    }
    int32_t EvaluateNodeLinkFrames(const KinEvalRequest& request, const double* positions,
                                   Frame3x4* links) override {
        return this->EvaluateLinkFrames(request, positions, links);
    }
    uint32_t GetMovingParentId() override {
        ActiveModelGuard<Block> guard(buffer_);
        return guard.result() < 0 ? 0 : static_cast<uint32_t>(guard->model.linkedParentId);
    }

    // ---- the dynamics steps and faces (trafo_core_dynamics.h) ----
    int32_t StepBefore(CalcContext& context, int32_t) override { return this->PrepareDynamicsInputs(context); }
    int32_t StepAfter(CalcContext& context) override { return this->StoreGeometryResults(context); }
    IKinDynamics* GetDynamics() override { return this->DynamicsFace(); }
    void GatherLinkMasses(SpatialInertia* out, uint32_t capacity) override {
        this->GatherLinkMassesInto(out, capacity);
    }

    int32_t StoreResult(CalcContext& context, TrafoEvaluationRecord* record) override {
        if (record == nullptr || context.request == nullptr || context.request->mode != kTrafoOwnEvaluationMode)
            return 0;
        record->determinantValid = 0;
        (void)dofSide_.GetJetConfiguration(context.dofJets, &record->config);
        if (context.forwardData != nullptr) record->forwardData = *context.forwardData;
        ExportDofStates(context, *record);
        node_.localPose = context.localToolFrameState.pose;
        // The working frame: its pose is the local pose GetHeldFrameState reports.
        frameStore_.HoldFrameState(context.localToolFrameState);
        this->StoreLinkChain(context, *record);
        record->frameState = context.toolFrameState;
        record->determinant = context.jacobianDeterminant;
        record->determinantValid = context.jacobianValid;
        return 0;
    }

    // AdoptDofJets, the jets into the record, PublishAcsValues.
    void ExportDofStates(CalcContext& context, TrafoEvaluationRecord& record) {
        dofSide_.WriteBack(context);
        CopyCoordinateJets(record.jets, context.dofJets, DofCount());
        acsSide_.WriteBack(context);
    }

    // Descriptor i gets global index base + i; returns the DOF count.
    uint32_t AssignDofIndices(uint32_t base) override {
        baseDofIndex_ = base;
        for (uint32_t i = 0, n = DofCount(); i < n; ++i) dofs_[i]->globalDofId = base + i;
        return DofCount();
    }
    uint32_t GetInternalJointCount() override { return static_cast<uint32_t>(extras_.Count()); }
    RtSharedPtr<DofDescriptor> GetInternalJoint(uint32_t index) override {
        return index < extras_.Count() ? extras_[index] : RtSharedPtr<DofDescriptor>();
    }

    ParamDoubleBuffer<Block>& parameters() { return buffer_; }
    const Frame3x4& localPose() const { return node_.localPose; }
    CPoseNode& poseNode() { return node_; }
    CPoseNode* GetPoseNode() override { return &node_; }
    RtVector<RtSharedPtr<DofDescriptor>>& extraEntries() { return extras_; }
    void SetPublishAcsValues(bool on) { publish_ = on ? 1 : 0; }

private:
    // The writer protocol for a model edit: claim, edit, commit, then
    // ApplyActiveModel; a refused claim or commit is the result.
    template <class Edit>
    int32_t EditModel(Edit edit) {
        ParamEditHandle<Block> handle = buffer_.BeginParameterEdit();
        if (handle.block() == nullptr) return kParamEditBusy;
        edit(handle.block()->model);
        const int32_t code = handle.Commit();
        handle.Release();
        if (code < 0) return code;
        return ApplyActiveModel();
    }

    // The pending model's base frame by GetBaseFrame's reading, its
    // translation changed, written back by SetBaseFrame's rule.
    template <class Change>
    int32_t EditBaseTranslation(Change change) {
        return EditModelOrRefuse([&](Model& m) {
            Frame3x4 base;
            m.GetBaseFrame(base);
            change(base.t);
            return m.SetBaseFrame(base);
        });
    }

    // The same, for an edit that can refuse: its code, and the claim is
    // released uncommitted.
    template <class Edit>
    int32_t EditModelOrRefuse(Edit edit) {
        ParamEditHandle<Block> handle = buffer_.BeginParameterEdit();
        if (handle.block() == nullptr) return kParamEditBusy;
        int32_t code = edit(handle.block()->model);
        if (code < 0) return code;
        code = handle.Commit();
        handle.Release();
        if (code < 0) return code;
        return ApplyActiveModel();
    }

    bool HasWorkspaceAndBodies() const { return workspace_->BodyCount() != 0 && collisions_->BodyCount() != 0; }

    // The holder vector is sized to the DOF count before any holder is set,
    // so a link made before the links are collected stays in bounds.
    template <class Make>
    int32_t LinkDofWith(uint32_t index, Make make) {
        if (index >= kDofCount) return kTrafoDofIndexOutOfRange;
        RtSharedPtr<IKinNodeGraph> graph = graph_;
        if (!graph) return kTrafoNotAttached;
        RtSharedPtr<IKinAxisLink> link = make(*graph);
        if (!link) return kTrafoNotAttached;
        if (links_.Count() != kDofCount) links_.Resize(kDofCount);
        links_[index] = link;
        return 0;
    }

    // One forward per column with a unit rate on coordinate i of the side;
    // `matrix` gets `rows` x n values by rows (rows: 6 twist rows, or the
    // chart's count). A request copy carries the orders, so the caller's
    // flags stay as they were. The rates of a forward with every rate zero
    // (a moving parent's motion) are taken off each column: they are no
    // rate of the node's coordinates, and the rows are linear in the frame
    // state's twist at one pose.
    int32_t JacobianColumns(ITrafoSide& side, uint32_t n, bool acs, bool chartRows, const double* positions,
                            double* matrix, uint32_t& rows, const CalcContext* caller = nullptr) {
        rows = 0;
        if (positions == nullptr) return Class::kMissingInput;
        ActiveModelGuard<Block> guard(buffer_);
        if (guard.result() < 0) return guard.result();
        if constexpr (requires { Class::kNoJacobian; }) return 0;
        CMcsChart* chart = guard->chart.Get();
        uint32_t e = 6;
        if (chartRows) {
            if (chart == nullptr) return kTrafoNoChart;
            e = chart->GetDofCount();
            if (e == 0 || e > static_cast<uint32_t>(kTrafoMaxCoordinates)) return kTrafoNoChart;
        }
        KinEvalRequest request = defaultRequest_;
        request.orders[0] = 1;
        request.orders[1] = 1;
        request.orders[2] = 0;
        request.orders[3] = 0;
        request.jointTorque = 0;
        request.jacobianFlags[0] = 0;
        request.jacobianFlags[1] = 0;
        // A query, not the core's own evaluation: the coupling models keep
        // the state they track along the evaluations.
        if (request.mode == kTrafoOwnEvaluationMode) request.mode = 0;
        // One context for every column: each forward rewrites what it reads.
        CalcContext* context = side.AcquireContext(request);
        if (context == nullptr) return kTrafoNoFreeContext;
        // The solution and seed records of the core's own evaluations, so a
        // forward with several solutions differentiates the one they hold;
        // a caller's context differentiates the one its records hold.
        context->configRecord = &record_.config;
        context->forwardData = &record_.forwardData;
        McsConfiguration callerConfig;
        TrafoForwardData callerData;
        if (caller != nullptr && caller->configRecord != nullptr) {
            callerConfig = *caller->configRecord;
            context->configRecord = &callerConfig;
        }
        if (caller != nullptr && caller->forwardData != nullptr) {
            callerData = *caller->forwardData;
            context->forwardData = &callerData;
        }
        // Column `rated` (n: none) into `column`.
        auto rates = [&](uint32_t rated, double* column) {
            CoordinateJet* jets = acs ? context->acsJets : context->dofJets;
            for (uint32_t j = 0; j < n; ++j) jets[j] = {positions[j], j == rated ? 1.0 : 0.0, 0.0, 0.0};
            int32_t status = side.Forward(*context);
            if (status >= 0) status = CheckStrictDomain(*context);
            if (status < 0) return status;
            const FrameState& state = context->toolFrameState;
            if (chartRows) {
                McsChartRequest chartRequest = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVel);
                McsConfiguration config = MakeMcsConfiguration();
                CoordinateJet coordinates[kTrafoMaxCoordinates] = {};
                status = chart->ConvertFromFrameState(&chartRequest, &state, &config, coordinates);
                for (uint32_t r = 0; r < e; ++r) column[r] = coordinates[r].vel;
                return status;
            }
            // The spatial twist's v is the velocity of the point at the base origin.
            const Vec3 origin = state.vel.v + Cross(state.vel.w, state.pose.t);
            const double twist[6] = {origin.x, origin.y, origin.z, state.vel.w.x, state.vel.w.y, state.vel.w.z};
            for (uint32_t r = 0; r < 6; ++r) column[r] = twist[r];
            return status;
        };
        double drift[kTrafoMaxCoordinates] = {};
        int32_t code = n == 0 ? 0 : rates(n, drift);
        for (uint32_t i = 0; i < n && code >= 0; ++i) {
            double column[kTrafoMaxCoordinates];
            code = rates(i, column);
            if (code < 0) break;
            for (uint32_t r = 0; r < e; ++r) matrix[r * n + i] = column[r] - drift[r];
        }
        side.ReleaseContext(context);
        if (code < 0) return code;
        rows = e;
        return 0;
    }

    int32_t JacobianToVector(ITrafoSide& side, uint32_t n, bool acs, bool chartRows, const double* positions,
                             RtVector<double>& out) {
        out.Clear();
        double matrix[kTrafoJacobianCapacity];
        uint32_t rows = 0;
        const int32_t code = JacobianColumns(side, n, acs, chartRows, positions, matrix, rows);
        if (code < 0) return code;
        // No inputs: an empty result.
        if (rows * n == 0) return 0;
        out.PushBack(rows == n ? SquareDeterminant(matrix, n) : 0.0);
        for (uint32_t k = 0; k < rows * n; ++k) out.PushBack(matrix[k]);
        return 0;
    }

    // Element 0 of the chart rows (on the branch of `caller`'s records when
    // given); the NaN marker when they fail or are empty.
    double DeterminantAt(const double* positions, const CalcContext* caller = nullptr) {
        double matrix[kTrafoJacobianCapacity];
        uint32_t rows = 0;
        if (JacobianColumns(dofSide_, DofCount(), false, true, positions, matrix, rows, caller) < 0 || rows == 0)
            return kNoValueMarker;
        return rows == DofCount() ? SquareDeterminant(matrix, DofCount()) : 0.0;
    }

    // Elimination works in place: on a copy.
    static double SquareDeterminant(const double* matrix, uint32_t n) {
        double scratch[kTrafoJacobianCapacity];
        std::memcpy(scratch, matrix, sizeof(double) * n * n);
        DenseMatrix view{scratch, n, n};
        int32_t status = 0;
        double determinant = 0.0;
        MatrixDeterminant(view, status, determinant);
        return status == 0 ? determinant : 0.0;
    }

    static uint32_t Clamp16(uint32_t n) {
        return n > static_cast<uint32_t>(kTrafoMaxCoordinates) ? static_cast<uint32_t>(kTrafoMaxCoordinates) : n;
    }

    // The context slots both sides share.
    template <class Face>
    class SideSlots : public Face {
    public:
        explicit SideSlots(CTrafoCore& core) : c_(core) {}
        CalcContext* AcquireContext(const KinEvalRequest& request) override {
            return AcquireCalcContext(c_.poolHolder_, request);
        }
        void ReleaseContext(CalcContext* context) override { ReleaseCalcContext(context); }
        int32_t StepWithDynamics(CalcContext& context, int32_t direction) override {
            return c_.StepWithDynamics(context, direction);
        }

    protected:
        CTrafoCore& c_;
    };

    class DofSide final : public SideSlots<ITrafoDofSide> {
    public:
        explicit DofSide(CTrafoCore& core) : SideSlots<ITrafoDofSide>(core) {}
        using SideSlots<ITrafoDofSide>::AcquireContext;
        using SideSlots<ITrafoDofSide>::ReleaseContext;
        using SideSlots<ITrafoDofSide>::StepWithDynamics;

        int32_t CheckModel() override {
            ActiveModelGuard<Block> guard(c_.buffer_);
            return guard.result();
        }
        int32_t GetSolutionConfiguration(const double* positions, McsConfiguration* config) override {
            ActiveModelGuard<Block> guard(c_.buffer_);
            if (guard.result() < 0) return guard.result();
            if constexpr (requires { Class::SolutionConfiguration(guard->model, positions, config); })
                return Class::SolutionConfiguration(guard->model, positions, config);
            return 0;
        }
        int32_t GetJetConfiguration(const CoordinateJet* jets, McsConfiguration* config) override {
            double positions[kTrafoMaxCoordinates] = {};
            if (jets != nullptr) GatherJetPositions(jets, positions, c_.DofCount());
            return GetSolutionConfiguration(positions, config);
        }
        int32_t WrapPositions(const double* reference, double* values) override {
            if (reference == nullptr || values == nullptr) return 0;
            const double tolerance = kTrafoWrapTolerance;
            for (uint32_t i = 0, n = c_.DofCount(); i < n; ++i)
                WrapToReferencePeriod(&reference[i], &c_.dofs_[i]->chart.period, &tolerance, &values[i]);
            return 0;
        }
        int32_t WrapJets(const CoordinateJet* reference, CoordinateJet* jets) override {
            if (reference == nullptr || jets == nullptr) return 0;
            const double tolerance = kTrafoWrapTolerance;
            for (uint32_t i = 0, n = c_.DofCount(); i < n; ++i)
                WrapToReferencePeriod(&reference[i].pos, &c_.dofs_[i]->chart.period, &tolerance, &jets[i].pos);
            return 0;
        }
        int32_t PrepareContext(CalcContext* context, CoordinateJet* jets) override {
            if (context == nullptr) return kTrafoNoFreeContext;
            if (jets != nullptr) context->dofJets = jets;
            return 0;
        }
        int32_t LoadDofInputs(CalcContext& context) override {
            if (context.request != nullptr && context.request->startJets != nullptr)
                CopyCoordinateJets(context.dofJets, context.request->startJets, c_.DofCount());
            else
                CopyJets(context.dofJets);
            return 0;
        }
        uint32_t GetCount() override { return c_.DofCount(); }
        void CopyJets(CoordinateJet* buffer) override {
            if (buffer == nullptr) return;
            for (uint32_t i = 0, n = c_.DofCount(); i < n; ++i) buffer[i] = c_.dofs_[i]->current;
        }
        void GetJets(RtVector<CoordinateJet>& out) override {
            out.Clear();
            for (uint32_t i = 0, n = c_.DofCount(); i < n; ++i) out.PushBack(c_.dofs_[i]->current);
        }
        CoordinateJet GetJet(uint32_t index) override {
            if (index >= c_.DofCount()) return {0.0, 0.0, 0.0, 0.0};
            return c_.dofs_[index]->current;
        }
        void GetPositions(RtVector<double>& out) override {
            out.Clear();
            for (uint32_t i = 0, n = c_.DofCount(); i < n; ++i) out.PushBack(c_.dofs_[i]->current.pos);
        }
        double GetPosition(uint32_t index) override {
            return index < c_.DofCount() ? c_.dofs_[index]->current.pos : kNoValueMarker;
        }
        int32_t FinishOutputs(CalcContext& context, double* forces) override {
            if (forces != nullptr) std::memcpy(forces, context.dofForces, sizeof(double) * c_.DofCount());
            return 0;
        }
        int32_t WrapToRequestReference(CalcContext& context) override {
            if (context.request == nullptr || context.request->referenceJets == nullptr) return 0;
            return WrapJets(context.request->referenceJets, context.dofJets);
        }
        int32_t Forward(CalcContext& context) override {
            ActiveModelGuard<Block> guard(c_.buffer_);
            if (guard.result() < 0) return guard.result();
            // A node without DOFs reads no jets; its class decides.
            if (c_.DofCount() != 0 && context.dofJets == nullptr) return Class::kMissingInput;
            const Model& model = guard->model;
            const int32_t code = Class::Forward(model, context);
            if (code < 0) return code;
            const TrafoOffsetSettings offsets = model.OffsetSettings();
            RemoveBaseAndToolOffsets(offsets, context.mechanismFrameState, context.localToolFrameState);
            context.toolFrameState = context.localToolFrameState;
            if (model.hasParent()) {
                FrameState parent;
                model.GetParentFrameState(parent);
                PostMultiplyFrameState(context.toolFrameState, parent);
            }
            return code;
        }
        int32_t Inverse(CalcContext& context) override {
            ActiveModelGuard<Block> guard(c_.buffer_);
            if (guard.result() < 0) return guard.result();
            const Model& model = guard->model;
            model.RemoveParentMotion(context.toolFrameState, context.localToolFrameState);
            const TrafoOffsetSettings offsets = model.OffsetSettings();
            ApplyBaseAndToolOffsets(offsets, context.localToolFrameState, context.mechanismFrameState);
            if (c_.DofCount() != 0 && context.dofJets == nullptr) return Class::kMissingInput;
            return Class::Inverse(model, context);
        }
        int32_t EvaluateAndCommit(const CoordinateJet* jets) override {
            const KinEvalRequest& request = c_.defaultRequest_;
            CalcContext* context = AcquireContext(request);
            int32_t code = PrepareContext(context, nullptr);
            if (code < 0) return code;
            if (jets != nullptr) CopyCoordinateJets(context->dofJets, jets, c_.DofCount());
            context->configRecord = &c_.record_.config;
            context->forwardData = &c_.record_.forwardData;
            code = Forward(*context);
            if (code >= 0) code = c_.CheckStrictDomain(*context);
            if (code >= 0)
                code = c_.coupling_.DofToAcs(request, context->configRecord, context->dofJets, context->dofForces,
                                             context->acsJets, context->acsForces);
            if (code >= 0) code = StepWithDynamics(*context, kTrafoDirectionForward);
            if (code >= 0) code = StoreResultFromContext(*context);
            ReleaseContext(context);
            return code;
        }
        // AdoptDofJets.
        void WriteBack(CalcContext& context) override {
            for (uint32_t i = 0, n = c_.DofCount(); i < n; ++i) c_.dofs_[i]->current = context.dofJets[i];
            if (context.needsState == 0) return;
            const uint32_t extras = Clamp16(static_cast<uint32_t>(c_.extras_.Count()));
            for (uint32_t i = 0; i < extras; ++i)
                if (c_.extras_[i]) c_.extras_[i]->current.pos = context.auxOutputs[i];
        }
        int32_t StoreResultFromContext(CalcContext& context) override { return c_.StoreResult(context, &c_.record_); }

        void UnregisterDofs() override {
            RtSharedPtr<IKinNodeGraph> graph = c_.graph_;
            if (graph) graph->UnregisterNodeDofs(c_.nodeId_);
        }
        RtSharedPtr<DofDescriptor> GetDofDescriptor(uint32_t index) override {
            if (index >= c_.DofCount()) return RtSharedPtr<DofDescriptor>();
            return c_.dofs_[index];
        }
        void GetDofCodes(RtVector<uint16_t>& out) override {
            out.Clear();
            for (uint32_t i = 0, n = c_.DofCount(); i < n; ++i) out.PushBack(c_.dofs_[i]->chart.code);
        }
        uint32_t GetGlobalDofIndex(uint32_t localIndex) override { return c_.baseDofIndex_ + localIndex; }
        void CopyDofPositions(double* values) override {
            if (values == nullptr) return;
            for (uint32_t i = 0, n = c_.DofCount(); i < n; ++i) values[i] = c_.dofs_[i]->current.pos;
        }
        RtSharedPtr<McsChartReference> MakeChartReference() override {
            RtVector<uint16_t> codes;
            GetDofCodes(codes);
            return MakeMcsChartReference(codes);
        }
        int32_t WrapJetsToCurrent(CoordinateJet* jets) override {
            if (jets == nullptr) return 0;
            const double tolerance = kTrafoWrapToCurrentTolerance;
            for (uint32_t i = 0, n = c_.DofCount(); i < n; ++i)
                WrapToReferencePeriod(&c_.dofs_[i]->current.pos, &c_.dofs_[i]->chart.period, &tolerance,
                                      &jets[i].pos);
            return 0;
        }
        // The class's branch change (ConvertToConfiguration), else a copy.
        int32_t FlipSolutionBranch(const CoordinateJet* jets, const McsConfiguration* target,
                                   CoordinateJet* out) override {
            ActiveModelGuard<Block> guard(c_.buffer_);
            if (guard.result() < 0) return guard.result();
            if (jets == nullptr || out == nullptr) return Class::kMissingInput;
            if constexpr (requires(const Model& m, const McsConfiguration& t) {
                              Class::ConvertToConfiguration(m, jets, t, out);
                          }) {
                if (target != nullptr) return Class::ConvertToConfiguration(guard->model, jets, *target, out);
            }
            if (out != jets) CopyCoordinateJets(out, jets, c_.DofCount());
            return 0;
        }
        int32_t FlipSolutionBranchWithContext(const CoordinateJet* jets, const McsConfiguration* target,
                                              CoordinateJet* out) override {
            KinEvalRequest request = KinematicDefaultRequest();
            request.mode = 1;
            CalcContext* context = AcquireContext(request);
            if (context == nullptr) return kTrafoNoFreeContext;
            if (jets != nullptr) CopyCoordinateJets(context->dofJets, jets, c_.DofCount());
            const int32_t code = FlipSolutionBranch(jets != nullptr ? context->dofJets : nullptr, target, out);
            ReleaseContext(context);
            return code;
        }
        int32_t CheckInverseConfiguration(CalcContext& context, const McsConfiguration* config,
                                          CoordinateJet* out) override {
            ActiveModelGuard<Block> guard(c_.buffer_);
            if (guard.result() < 0) return guard.result();
            if constexpr (requires(const Model& m) { Class::InverseWithConfiguration(m, context, config, out); })
                return Class::InverseWithConfiguration(guard->model, context, config, out);
            (void)context;
            (void)config;
            (void)out;
            return 0;
        }
        int32_t CheckModelWithJets(const CoordinateJet* jets) override {
            KinEvalRequest request = KinematicDefaultRequest();
            request.mode = 1;
            CalcContext* context = AcquireContext(request);
            if (context == nullptr) return kTrafoNoFreeContext;
            if (jets != nullptr) CopyCoordinateJets(context->dofJets, jets, c_.DofCount());
            const int32_t code = CheckModel();
            ReleaseContext(context);
            return code;
        }

    private:
        using SideSlots<ITrafoDofSide>::c_;
    };

    // What the ACS side takes from the class: its slot count and its strict
    // domain; the rest is compiled once (trafo_core_acs_side.cpp).
    class AcsSide final : public CTrafoAcsSideBase {
    public:
        explicit AcsSide(CTrafoCore& core)
            : CTrafoAcsSideBase(core, core.dofSide_, core.coupling_, core.frameStore_, core.publish_), c_(core) {}

        uint32_t GetCount() override {
            if constexpr (requires(const Model& m) { Class::AcsCountOf(m); }) {
                ActiveModelGuard<Block> guard(c_.buffer_);
                return guard.result() < 0 ? 0u : Class::AcsCountOf(guard->model);
            }
            return GraphSlotCount();
        }

    private:
        int32_t CheckStrictDomain(const CalcContext& context) override { return c_.CheckStrictDomain(context); }

        CTrafoCore& c_;
    };

    // The determinants the pipeline and the grid sampler ask for.
    class JacobianFace final : public IKinJacobian {
    public:
        explicit JacobianFace(CTrafoCore& core) : c_(core) {}
        int32_t GetDeterminantForJets(const CoordinateJet* dofJets, double* out) override {
            if (dofJets == nullptr || out == nullptr) return Class::kMissingInput;
            double positions[kTrafoMaxCoordinates] = {};
            GatherJetPositions(dofJets, positions, c_.DofCount());
            *out = c_.DeterminantAt(positions);
            return std::isnan(*out) ? kTrafoNoChart : 0;
        }
        // The NaN marker is a value here: an evaluation asking for the
        // determinant when the rows fail still succeeds.
        int32_t GetDeterminant(CalcContext& context, double* out) override {
            if (out != nullptr) *out = c_.GetDeterminant(context);
            return 0;
        }

    private:
        CTrafoCore& c_;
    };

    class Coupling final : public IKinCoupling {
    public:
        explicit Coupling(CTrafoCore& core) : c_(core) {}
        int32_t AcsToDof(const KinEvalRequest& request, const McsConfiguration* config, const CoordinateJet* acsJets,
                         const double* acsForces, CoordinateJet* dofJets, double* dofForces) override {
            ActiveModelGuard<Block> guard(c_.buffer_);
            if (guard.result() < 0) return guard.result();
            if constexpr (requires(const Model& m) {
                              Class::AcsToDof(m, request, config, acsJets, acsForces, dofJets, dofForces);
                          })
                return Class::AcsToDof(guard->model, request, config, acsJets, acsForces, dofJets, dofForces);
            (void)config;
            (void)acsForces;
            (void)dofForces;
            return MapAcsToDofJets(guard->coupling, request, acsJets, dofJets);
        }
        int32_t DofToAcs(const KinEvalRequest& request, const McsConfiguration* config, const CoordinateJet* dofJets,
                         const double* dofForces, CoordinateJet* acsJets, double* acsForces) override {
            ActiveModelGuard<Block> guard(c_.buffer_);
            if (guard.result() < 0) return guard.result();
            if constexpr (requires(const Model& m) {
                              Class::DofToAcs(m, request, config, dofJets, dofForces, acsJets, acsForces);
                          })
                return Class::DofToAcs(guard->model, request, config, dofJets, dofForces, acsJets, acsForces);
            (void)config;
            return MapDofToAcsJets(guard->coupling, request, dofJets, dofForces, acsJets, acsForces);
        }

    private:
        CTrafoCore& c_;
    };

    class FrameStore final : public IKinHeldFrameState {
    public:
        explicit FrameStore(CTrafoCore& core) : c_(core) {}
        void ClearHeldFrameState() override { c_.record_.heldSet = 0; }
        bool HasHeldFrameState() override { return c_.record_.heldSet != 0; }
        int32_t GetHeldFrameState(FrameState& out) override {
            if (c_.record_.heldSet == 0) return kTrafoNoHeldFrameState;
            out = c_.record_.held;
            out.pose = c_.node_.localPose;
            return 0;
        }
        int32_t GetCurrentPose(Frame3x4& out) override {
            if (c_.record_.heldSet == 0) return kTrafoNoHeldFrameState;
            out = c_.node_.localPose;
            return 0;
        }
        int32_t ApplyFrameState(const FrameState& state) override {
            CalcContext* context = c_.acsSide_.AcquireContext(c_.defaultRequest_);
            if (context == nullptr) return kTrafoNoFreeContext;
            context->torqueFlag = 0;
            CoordinateJet acs[kTrafoMaxCoordinates] = {};
            int32_t code = RunInverseFromFrameState(c_.acsSide_, state, &c_.record_.config, acs, nullptr, context);
            if (code >= 0) code = c_.CheckStrictDomain(*context);
            if (code >= 0) code = c_.acsSide_.StoreResultFromContext(*context);
            c_.acsSide_.ReleaseContext(context);
            if (code >= 0) RecomputeChains();
            return code;
        }
        void HoldFrameState(const FrameState& state) override {
            c_.record_.held = state;
            c_.record_.heldSet = 1;
        }
        void RecomputeChains() override {
            RtSharedPtr<IKinNodeGraph> graph = c_.graph_;
            if (graph) graph->RecomputeChainsWithNode(c_.nodeId_);
        }

    private:
        CTrafoCore& c_;
    };

    ParamDoubleBuffer<Block> buffer_;
    RtVector<RtSharedPtr<DofDescriptor>> dofs_;
    RtVector<RtSharedPtr<DofDescriptor>> extras_;
    RtVector<RtSharedPtr<IKinAxisLink>> links_;
    RtSharedPtr<CWorkspaceSolidSet> workspace_ = MakeShared<CWorkspaceSolidSet>(this->linkChain_);
    RtSharedPtr<CCollisionBodySet> collisions_ = MakeShared<CCollisionBodySet>(this->linkChain_);
    uint32_t currentSolid_ = 0;
    uint32_t baseDofIndex_ = kDofNotNumbered;
    uint8_t publish_ = 1;
    CPoseNode node_;
    DofSide dofSide_;
    AcsSide acsSide_;
    Coupling coupling_;
    FrameStore frameStore_;
    JacobianFace jacobian_{*this};
    CTrafoFrameMapping dofMapping_;
    CTrafoFrameMapping acsMapping_;
};
