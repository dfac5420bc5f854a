// The elements of a kinematic chain: one per node on the chain's path. An
// element evaluates its node inside the chain's calculation context, in a
// sub-context of its own at a fixed offset, and reads and writes its slice
// of the chain's DOF arrays through its offsets.
#pragma once

#include "kinematics/base/trafo_core_base.h"
#include "kinematics/graph/kin_chain_seam.h"

#include <cstddef>
#include <cstdint>

class CMcsChart;
class CPrimitive3D;

// Sub-contexts start on this boundary inside the chain's context.
inline constexpr size_t kChainContextAlign = 16;

inline size_t AlignChainContextSize(size_t size) {
    return (size + kChainContextAlign - 1) & ~(kChainContextAlign - 1);
}

class IChainElement : public IKinChainElement {
public:
    virtual uint32_t GetNodeId() = 0;                                              // 1
    virtual uint32_t GetChildNodeCount() = 0;                                      // 2
    virtual bool HasParentNode() = 0;                                              // 3
    virtual size_t GetContextSize() = 0;                                           // 5
    virtual int32_t CopyConfigRecord(McsConfiguration& out) = 0;                   // 6
    virtual int32_t GetHeldFrameState(FrameState& out) = 0;                        // 7
    virtual uint32_t GetAlternativeSolutionCount() = 0;                            // 8
    virtual uint32_t GetChartType() = 0;                                           // 9
    virtual RtSharedPtr<CMcsChart> CreateElementChart(const Frame3x4& base, const Frame3x4& tool) = 0;  // 10
    virtual bool IsDofContainer() = 0;                                             // 11
    // Folds a static frame into `frame` and fixes the element.
    virtual bool FoldStaticFrame(FrameState& frame) = 0;                           // 24
    virtual int32_t ConfigFromPositions(CalcContext& chainContext) = 0;            // 25
    virtual int32_t RunEvaluationSteps(CalcContext& chainContext, int32_t direction) = 0;  // 26
    virtual int32_t StoreModeTwoResult(CalcContext& chainContext) = 0;             // 27
    // The closed-form element's reversed presentation; twice restores.
    virtual void OrderDofSlice(CalcContext& sub) { (void)sub; }                    // 28

    // ---- active-DOF view ----
    virtual uint32_t GetNodeDofCount() = 0;
    uint32_t GetActiveDofCount() { return active != 0 ? GetNodeDofCount() : 0; }
    uint32_t GetPassiveDofCount() { return active != 0 ? 0 : GetNodeDofCount(); }
    virtual void GetNodeDofCodes(RtVector<uint16_t>& out) = 0;
    virtual RtSharedPtr<DofDescriptor> GetDofDescriptor(uint32_t index) = 0;
    // The node's last jets (positions) at `buffer` + the active-DOF offset.
    virtual void CopyLastJets(CoordinateJet* buffer) = 0;
    virtual void CopyLastPositions(double* buffer) = 0;
    virtual int32_t WrapJetsToCurrent(CoordinateJet* jets) = 0;
    virtual int32_t ElementFrameState(CalcContext& chainContext, FrameState& out) = 0;       // 8
    virtual int32_t ElementInverse(CalcContext& chainContext, const FrameState& target) = 0;  // 9

    // ---- link-state view: N joints give N moving links and N + 2 frames ----
    virtual uint32_t GetMovingLinkCount() = 0;
    virtual uint32_t GetLinkFrameCount() = 0;
    // The node's link frame states (`states`) or poses (else) for the chain
    // context's DOF jets, at `states` / `poses` + the link-frame offset.
    virtual int32_t ElementLinkStates(CalcContext& chainContext, FrameState* states, Frame3x4* poses) = 0;

    // ---- dynamics view ----
    virtual bool HasDynamics() = 0;
    // `state`: the element's base state in, its end state out.
    virtual int32_t ElementLinkPass(CalcContext& chainContext, FrameState& state) = 0;
    // `wrench`: the wrench at the element's end in, at its base out.
    virtual int32_t ElementWrenchPass(CalcContext& chainContext, Twist& wrench) = 0;
    // After the link pass: adds the energies of the node's links.
    virtual int32_t ElementLinkEnergy(CalcContext& chainContext, double& kinetic, double& potential) = 0;

    virtual CTrafoCoreBase* GetCore() { return nullptr; }

    // The element's sub-context inside the chain's context, bound to the
    // chain's request, flags and DOF arrays at the element's offset.
    CalcContext& CarveSubContext(CalcContext& chainContext);

    uint8_t fixed = 0;
    uint8_t active = 1;
    uint8_t reversed = 0;
    uint64_t subContextOffset = 0;
    uint32_t activeDofOffset = 0;
    uint32_t passiveDofOffset = 0;
    uint32_t allDofOffset = 0;
    uint32_t linkFrameOffset = 0;
};

// A kinematic node: a transformation core (frame, offset, DOF container).
class CChainTrafoElement : public IChainElement {
public:
    explicit CChainTrafoElement(const RtSharedPtr<CTrafoCoreBase>& node) : node_(node) {}

    uint32_t GetNodeId() override;
    uint32_t GetChildNodeCount() override;
    bool HasParentNode() override;
    size_t GetContextSize() override;
    int32_t CopyConfigRecord(McsConfiguration& out) override;
    int32_t GetHeldFrameState(FrameState& out) override;
    uint32_t GetAlternativeSolutionCount() override { return node_->GetAlternativeSolutionCount(); }
    uint32_t GetChartType() override { return node_->GetNodeChartType(); }
    RtSharedPtr<CMcsChart> CreateElementChart(const Frame3x4& base, const Frame3x4& tool) override {
        return node_->CreateNodeChart(base, tool);
    }
    bool IsDofContainer() override;
    bool FoldStaticFrame(FrameState& frame) override;
    int32_t ConfigFromPositions(CalcContext& chainContext) override;
    int32_t RunEvaluationSteps(CalcContext& chainContext, int32_t direction) override;
    int32_t StoreModeTwoResult(CalcContext& chainContext) override;

    uint32_t GetNodeDofCount() override;
    void GetNodeDofCodes(RtVector<uint16_t>& out) override;
    RtSharedPtr<DofDescriptor> GetDofDescriptor(uint32_t index) override;
    void CopyLastJets(CoordinateJet* buffer) override;
    void CopyLastPositions(double* buffer) override;
    int32_t WrapJetsToCurrent(CoordinateJet* jets) override;
    int32_t ElementFrameState(CalcContext& chainContext, FrameState& out) override;
    int32_t ElementInverse(CalcContext& chainContext, const FrameState& target) override;

    uint32_t GetMovingLinkCount() override { return GetNodeDofCount(); }
    // The node writes all its frames: a class chaining more than N + 2 (a
    // parallel machine's passive joints) gets room for them.
    uint32_t GetLinkFrameCount() override { return node_->GetLinkFrameCount(); }
    int32_t ElementLinkStates(CalcContext& chainContext, FrameState* states, Frame3x4* poses) override;

    bool HasDynamics() override;
    int32_t ElementLinkPass(CalcContext& chainContext, FrameState& state) override;
    int32_t ElementWrenchPass(CalcContext& chainContext, Twist& wrench) override;
    int32_t ElementLinkEnergy(CalcContext& chainContext, double& kinetic, double& potential) override;

    CTrafoCoreBase* GetCore() override { return node_.Get(); }

protected:
    // A passive node's DOF jets, local to the sub-context: from its axis
    // links when every DOF has one (true), else its last jets (false).
    bool LoadPassiveJets(CalcContext& sub);

    RtSharedPtr<CTrafoCoreBase> node_;
};

// A transformation built for a recognised run of joints; it stands for
// `span` further path elements besides its own index.
class CChainClosedFormElement final : public CChainTrafoElement {
public:
    CChainClosedFormElement(const RtSharedPtr<CTrafoCoreBase>& core, int32_t span)
        : CChainTrafoElement(core), span_(span < 0 ? 0 : span) {}
    int32_t span() const { return span_; }
    void OrderDofSlice(CalcContext& sub) override;
    int32_t ElementFrameState(CalcContext& chainContext, FrameState& out) override;
    int32_t ElementInverse(CalcContext& chainContext, const FrameState& target) override;
    int32_t ConfigFromPositions(CalcContext& chainContext) override;

private:
    int32_t span_;
};

// A body mounted in the node tree: a fixed frame, no DOFs.
class CChainBodyElement final : public IChainElement {
public:
    explicit CChainBodyElement(const RtSharedPtr<CPrimitive3D>& body) : body_(body) {}

    uint32_t GetNodeId() override;
    uint32_t GetChildNodeCount() override;
    bool HasParentNode() override;
    size_t GetContextSize() override { return AlignChainContextSize(sizeof(CalcContext)); }
    int32_t CopyConfigRecord(McsConfiguration&) override { return 0; }
    int32_t GetHeldFrameState(FrameState& out) override;
    uint32_t GetAlternativeSolutionCount() override { return 0; }
    uint32_t GetChartType() override { return 1; }
    RtSharedPtr<CMcsChart> CreateElementChart(const Frame3x4&, const Frame3x4&) override { return {}; }
    bool IsDofContainer() override { return false; }
    bool FoldStaticFrame(FrameState& frame) override;
    int32_t ConfigFromPositions(CalcContext&) override { return 0; }
    int32_t RunEvaluationSteps(CalcContext&, int32_t) override { return 0; }
    int32_t StoreModeTwoResult(CalcContext&) override { return 0; }

    uint32_t GetNodeDofCount() override { return 0; }
    void GetNodeDofCodes(RtVector<uint16_t>& out) override { out.Clear(); }
    RtSharedPtr<DofDescriptor> GetDofDescriptor(uint32_t) override { return {}; }
    void CopyLastJets(CoordinateJet*) override {}
    void CopyLastPositions(double*) override {}
    int32_t WrapJetsToCurrent(CoordinateJet*) override { return 0; }
    int32_t ElementFrameState(CalcContext& chainContext, FrameState& out) override;
    int32_t ElementInverse(CalcContext&, const FrameState&) override { return 0; }

    uint32_t GetMovingLinkCount() override { return 0; }
    uint32_t GetLinkFrameCount() override { return 1; }
    int32_t ElementLinkStates(CalcContext&, FrameState*, Frame3x4*) override { return 0; }

    bool HasDynamics() override { return false; }
    int32_t ElementLinkPass(CalcContext& chainContext, FrameState& state) override;
    int32_t ElementWrenchPass(CalcContext&, Twist&) override { return 0; }
    int32_t ElementLinkEnergy(CalcContext&, double&, double&) override { return 0; }

private:
    RtSharedPtr<CPrimitive3D> body_;
};

// The passive form of a DOF code in the all-DOF view.
uint16_t PassiveDofCode(uint16_t code);
