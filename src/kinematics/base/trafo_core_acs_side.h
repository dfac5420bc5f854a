// The ACS side of a transformation core, compiled once: it reads the class
// only through the slot count (GetCount), the core's strict-domain check and
// the dynamics step, which CTrafoCore<Class>'s side supplies; the rest goes
// through the core's DOF side, coupling and held frame state.
#pragma once

#include "kinematics/base/trafo_core_base.h"

class CTrafoAcsSideBase : public ITrafoAcsSide {
public:
    CTrafoAcsSideBase(CTrafoCoreBase& core, ITrafoDofSide& dofSide, IKinCoupling& coupling,
                      IKinHeldFrameState& frameStore, const uint8_t& publish)
        : core_(core), dofSide_(dofSide), coupling_(coupling), frameStore_(frameStore), publish_(publish) {}

    CalcContext* AcquireContext(const KinEvalRequest& request) override;
    void ReleaseContext(CalcContext* context) override;
    int32_t StepWithDynamics(CalcContext& context, int32_t direction) override;

    int32_t CheckModel() override;
    int32_t GetSolutionConfiguration(const double* positions, McsConfiguration* config) override;
    int32_t GetJetConfiguration(const CoordinateJet* jets, McsConfiguration* config) override;
    int32_t WrapPositions(const double* reference, double* values) override;
    int32_t WrapJets(const CoordinateJet* reference, CoordinateJet* jets) override;
    int32_t PrepareContext(CalcContext* context, CoordinateJet* jets) override;
    int32_t LoadDofInputs(CalcContext& context) override;
    // Nodes above 16 slots copy nothing.
    void CopyJets(CoordinateJet* buffer) override;
    void GetJets(RtVector<CoordinateJet>& out) override;
    CoordinateJet GetJet(uint32_t index) override;
    void GetPositions(RtVector<double>& out) override;
    double GetPosition(uint32_t index) override;
    // ConvertResultToAcs.
    int32_t FinishOutputs(CalcContext& context, double* forces) override;
    int32_t WrapToRequestReference(CalcContext& context) override;
    int32_t Forward(CalcContext& context) override;
    int32_t Inverse(CalcContext& context) override;
    int32_t EvaluateAndCommit(const CoordinateJet* jets) override;
    // PublishAcsValues.
    void WriteBack(CalcContext& context) override;
    int32_t StoreResultFromContext(CalcContext& context) override;

protected:
    // The slot count of a node whose actuators are the graph's.
    uint32_t GraphSlotCount();
    // The class's strict domain of a commit.
    virtual int32_t CheckStrictDomain(const CalcContext& context) = 0;

    CTrafoCoreBase& core_;

private:
    static uint32_t Clamp16(uint32_t n) {
        return n > static_cast<uint32_t>(kTrafoMaxCoordinates) ? static_cast<uint32_t>(kTrafoMaxCoordinates) : n;
    }

    ITrafoDofSide& dofSide_;
    IKinCoupling& coupling_;
    IKinHeldFrameState& frameStore_;
    const uint8_t& publish_;
};
