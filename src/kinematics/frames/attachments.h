// The attachments, each the hook set of the shared core CTrafoCore<Class>
// over CAttachModel: a payload carried by two to eight hook chains.
//   KyAttach_XYZCB  the payload turns about z of hook 0's chain end by C,
//                   then about the new y by B (chart 1281);
//   KyAttach_XYZC   about z only; each hook pair keeps its height and the
//                   chain ends turn against each other about z only (1024);
//   KyAttach_XYZ    rigidly on every hook: all hooks give one pose and one
//                   motion (1024).
// Forward: the chains' end frames give the payload pose (inner state =
// E0 Rz(C) Ry(B) H0^-1). Inverse: the payload pose gives each chain its hook
// point (the full hook pose for XYZ) and runs the chain's inverse.
// Dynamics: the payload wrench split over the hooks, each chain's inverse
// dynamics with its share at its end.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/attach_models.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kClassIdAttachXyzcb = 0x0501015A;
inline constexpr uint32_t kClassIdAttachXyzc = 0x05010159;
inline constexpr uint32_t kClassIdAttachXyz = 0x05010105;
inline constexpr uint32_t kClassIdRoboticHook = 0x05010112;

// The calculation context of an attachment: per hook the end frame of its
// chain (forward) or the target given to it (inverse), and the angles of
// hook pair (0, i) at index i - 1.
struct AttachContext {
    CalcContext base;
    FrameState endFrames[kAttachMaxHooks];
    CoordinateJet pairC[kAttachMaxHooks];
    CoordinateJet pairB[kAttachMaxHooks];
};

// The pair angles of the two-angle class: C := atan2(p) - atan2(h) about z,
// B about the new y; `second` picks the other solution (C + pi, pi - B).
// 0x98118F80 when the squared distances differ.
int32_t HookPairAnglesCB(const Frame3x4& h, const FrameState& p, uint32_t order, bool second, CoordinateJet& c,
                         CoordinateJet& b);
// The pair angle of the one-angle class: heights and distances must agree
// and the ends turn against each other about z only.
int32_t HookPairAngleC(const Frame3x4& h, const FrameState& p, uint32_t order, CoordinateJet& c);
// 1 when the pose's z axis points down (z of its z axis below 0), else 2.
uint32_t ClassifyAttachPose(const Frame3x4& pose);
// The hook's share of the payload force: ((S - d) / S) / (n - 1); the
// shares sum to 1. All hooks at the origin: equal shares.
double HookForceWeight(double distance, double distanceSum, uint32_t hookCount);

int32_t AttachForward(const CAttachModel& model, CalcContext& context);
int32_t AttachInverse(const CAttachModel& model, CalcContext& context);
// The payload's wrench split over the hooks into each chain's joint forces
// (the DOF forces in hook order); the context holds the last forward.
int32_t AttachPayloadDynamics(const CAttachModel& model, CalcContext& context, double* forces);
// Each hook chain's own coupling over its slices, in hook order (null
// arrays stay null); the first failure is the result.
int32_t AttachAcsToDof(const CAttachModel& model, const KinEvalRequest& request, const McsConfiguration* config,
                       const CoordinateJet* acsJets, const double* acsForces, CoordinateJet* dofJets,
                       double* dofForces);
int32_t AttachDofToAcs(const CAttachModel& model, const KinEvalRequest& request, const McsConfiguration* config,
                       const CoordinateJet* dofJets, const double* dofForces, CoordinateJet* acsJets,
                       double* acsForces);

template <AttachKind K>
class CAttachModelOf : public CAttachModel {
public:
    CAttachModelOf() : CAttachModel(K) {}
};

template <AttachKind K, uint32_t kId, uint32_t kChart>
struct KyAttachClass {
    using Model = CAttachModelOf<K>;
    static constexpr uint32_t kClassId = kId;
    // The capacity; the active block's count is the chains' total.
    static constexpr uint32_t kDofCount = kTrafoMaxCoordinates;
    static constexpr uint32_t kMcsChartType = kChart;
    static constexpr int32_t kMissingInput = kAttachHookFault;
    static constexpr size_t kContextSize = sizeof(AttachContext);
    static constexpr bool kModelHoldsLinkBodies = true;
    static const uint16_t* DofCodes() {
        static const uint16_t codes[kTrafoMaxCoordinates] = {};
        return codes;
    }
    static uint32_t DofCountOf(const Model& m) { return m.dofCount(); }
    // The actuators are those of the chains' nodes.
    static uint32_t AcsCountOf(const Model& m) { return m.acsCount(); }
    static int32_t AcsToDof(const Model& m, const KinEvalRequest& r, const McsConfiguration* c,
                            const CoordinateJet* acs, const double* acsForces, CoordinateJet* dof, double* dofForces) {
        return AttachAcsToDof(m, r, c, acs, acsForces, dof, dofForces);
    }
    static int32_t DofToAcs(const Model& m, const KinEvalRequest& r, const McsConfiguration* c,
                            const CoordinateJet* dof, const double* dofForces, CoordinateJet* acs, double* acsForces) {
        return AttachDofToAcs(m, r, c, dof, dofForces, acs, acsForces);
    }
    static int32_t Forward(const Model& m, CalcContext& c) { return AttachForward(m, c); }
    static int32_t Inverse(const Model& m, CalcContext& c) { return AttachInverse(m, c); }
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
        return AttachPayloadDynamics(m, c, forces);
    }
};

struct KyAttach_XYZCB : KyAttachClass<AttachKind::kXyzcb, kClassIdAttachXyzcb, 1281> {};
struct KyAttach_XYZC : KyAttachClass<AttachKind::kXyzc, kClassIdAttachXyzc, 1024> {};
struct KyAttach_XYZ : KyAttachClass<AttachKind::kXyz, kClassIdAttachXyz, 1024> {};

// What the hooks reach on an attachment's core, whatever its class.
class IAttachHookAccess {
public:
    // Claims the pending block, adds or replaces the hook, commits (and
    // activates on success); the chains through the node are refreshed in
    // every case. 0x98110708 when no block could be claimed, the commit's
    // failure, 0x98118F80 with eight other hooks held, else 0.
    virtual int32_t AddHookFrame(uint32_t startNodeId, uint32_t endNodeId, const Frame3x4& frame) = 0;
    // Reads of the active block: 0, an empty handle, the identity without a
    // valid model or beyond the count.
    virtual uint32_t GetHookCount() = 0;
    virtual RtSharedPtr<CKinChain> GetHookChain(uint32_t index) = 0;
    virtual Frame3x4 GetHookFrame(uint32_t index) = 0;
    // The node ids of every hook chain's path, in hook order.
    virtual void GetHookPathNodeIds(RtVector<uint32_t>& out) = 0;

protected:
    ~IAttachHookAccess() = default;
};

template <class Class>
class CAttachHookAccess final : public IAttachHookAccess {
public:
    using Core = CTrafoCore<Class>;
    explicit CAttachHookAccess(Core& core) : core_(core) {}

    int32_t AddHookFrame(uint32_t startNodeId, uint32_t endNodeId, const Frame3x4& frame) override {
        int32_t code = 0;
        {
            auto edit = core_.parameters().BeginParameterEdit();
            if (edit.block() == nullptr) {
                code = kParamEditBusy;
            } else {
                const bool taken = edit.block()->model.AddHook(startNodeId, endNodeId, frame);
                code = edit.Commit();
                edit.Release();
                if (code >= 0 && !taken) code = kAttachHookFault;
                if (code >= 0) code = core_.ApplyActiveModel();
            }
        }
        if (code < 0) {
            RtSharedPtr<IKinNodeGraph> graph = core_.GetNodeGraphHandle();
            if (graph) (void)graph->RefreshNodeChains(core_.nodeId());
        }
        return code < 0 ? code : 0;
    }
    uint32_t GetHookCount() override {
        ActiveModelGuard<typename Core::Block> guard(core_.parameters());
        return guard.result() < 0 ? 0u : guard->model.hookCount;
    }
    RtSharedPtr<CKinChain> GetHookChain(uint32_t index) override {
        ActiveModelGuard<typename Core::Block> guard(core_.parameters());
        if (guard.result() < 0 || index >= guard->model.hookCount) return {};
        return guard->model.hooks[index].chain;
    }
    Frame3x4 GetHookFrame(uint32_t index) override {
        ActiveModelGuard<typename Core::Block> guard(core_.parameters());
        if (guard.result() < 0 || index >= guard->model.hookCount) return kIdentityFrame;
        return guard->model.hooks[index].hookFrame;
    }
    void GetHookPathNodeIds(RtVector<uint32_t>& out) override {
        out.Clear();
        ActiveModelGuard<typename Core::Block> guard(core_.parameters());
        if (guard.result() < 0) return;
        for (uint32_t i = 0; i < guard->model.hookCount; ++i) {
            const RtSharedPtr<CKinChain>& chain = guard->model.hooks[i].chain;
            const NodePath* path = chain ? chain->GetNodePath() : nullptr;
            if (path == nullptr) continue;
            for (uint64_t k = 0; k < path->entries.Count(); ++k) out.PushBack(path->entries[k].nodeId);
        }
    }

private:
    Core& core_;
};

// The bare core of an attachment class by its class id; empty for any other.
RtSharedPtr<CTrafoCoreBase> CreateAttachCore(uint32_t classId);

// Compiled once, in attachments.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyAttach_XYZCB>;
extern template class CTrafoCore<KyAttach_XYZCB>;
extern template class CTrafoCoreDynamics<KyAttach_XYZC>;
extern template class CTrafoCore<KyAttach_XYZC>;
extern template class CTrafoCoreDynamics<KyAttach_XYZ>;
extern template class CTrafoCore<KyAttach_XYZ>;
