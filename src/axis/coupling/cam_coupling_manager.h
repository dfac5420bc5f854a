// The cam couplings of one slave: its master sources, the activation
// records waiting for their condition, and the list of active couplings.
// The slave's cam coupling command runs it once per execution cycle.
#pragma once

#include <cstdint>

#include "axis/coupling/cam_activation.h"
#include "runtime/commands/coupling_graph.h"

class McLogger;
class CamCouplingQuery;

// An object input of a cam command: the interface and its object id.
struct CamObjectInput {
    IComponentBase* object = nullptr;
    uint32_t oid = 0;
};

// What the checks read of MC_CamIn, MC_CamAdd, MC_CamExchange,
// MC_CamScaling and MC_CamRemove. `camTable` is CamObject (for
// MC_CamExchange the table to be added), `removeTable` MC_CamExchange's
// table to be removed.
struct CamCommandData {
    int16_t activationMode = kCamImmediate;
    double activationPosition = 0;
    CamObjectInput referenceObject;
    RtSharedPtr<CommandStatus> status;
    CamObjectInput camTable;
    CamScalingData scaling;
    CamObjectInput removeTable;
};

// What MC_CamIn, MC_CamAdd and MC_CamExchange hand the manager beyond the
// checks' data: the master and its object id.
struct CamCouplingRequest {
    RtSharedPtr<AxisObject> master;
    uint32_t masterId = 0;
    CamCommandData data;
};

class CamCouplingManager {
public:
    explicit CamCouplingManager(McLogger* logger);
    CamCouplingManager(const CamCouplingManager&) = delete;
    CamCouplingManager& operator=(const CamCouplingManager&) = delete;

    // One execution cycle: master sources, activations, coupling list, in
    // that order; the first failure ends it. On success the list's sums
    // become the summed output.
    HRESULT RunCycle(int64_t time);
    HRESULT ProcessActivations(int64_t time);
    HRESULT Activate(CamActivation& record);
    void Abort(HRESULT result);
    HRESULT StartPhasing(const PhasingCommandData& command);
    RtSharedPtr<CamCoupling> FindCoupling(uint32_t camId) const;
    bool Idle() const { return couplings_.Empty() && activations_.Empty(); }

    CamCheckResult CheckCamIn(const CamCommandData& command, RtSharedPtr<CamCoupling> newCoupling);
    CamCheckResult CheckCamAdd(const CamCommandData& command, RtSharedPtr<CamCoupling> newCoupling);
    CamCheckResult CheckCamExchange(const CamCommandData& command, RtSharedPtr<CamCoupling> newCoupling);
    CamCheckResult CheckCamScaling(const CamCommandData& command);
    CamCheckResult CheckCamRemove(const CamCommandData& command);
    // What the command layer does with a check's result: the command Ready
    // and the record appended, or the command completed with the failure.
    HRESULT Admit(CamCheckResult&& check, CommandStatus* status);

    // A new coupling from a cam command, checked and admitted; the edge of
    // the coupling graph is consumed either way.
    HRESULT AddCamIn(const CamCouplingRequest& request, CouplingResult&& edge);
    HRESULT AddCamAdd(const CamCouplingRequest& request, CouplingResult&& edge);
    HRESULT AddCamExchange(const CamCouplingRequest& request, CouplingResult&& edge);

    // The summed output and the list's sums from a start state, times 0.
    void StartFrom(const CamSlaveState& state);

    McLogger* Logger() const { return logger_; }
    const CamSlaveState& Summed() const { return summed_; }
    int64_t SummedTime() const { return summedTime_; }
    CamMasterSourceList& Sources() { return sources_; }
    CamActivationList& Activations() { return activations_; }
    CamActivationList& Ready() { return ready_; }
    CamCouplingList& Couplings() { return couplings_; }

private:
    RtSharedPtr<CamCoupling> SelectReference(const CamCommandData& command,
                                             const RtSharedPtr<CamCoupling>& newCoupling) const;
    RtSharedPtr<CamCoupling> SelectNamedReference(const CamCommandData& command, IComponentBase* ownTable,
                                                  const RtSharedPtr<CamCoupling>& own) const;
    CamCheckResult CheckInOrAdd(uint32_t kind, const CamCommandData& command, RtSharedPtr<CamCoupling> newCoupling,
                                const char* const* messages);
    CamCheckResult Refuse(HRESULT code, const char* format) const;
    HRESULT AddCoupling(uint32_t kind, const CamCouplingRequest& request, CouplingResult&& edge);
    CamCheckResult MakeRecord(uint32_t kind, const CamCommandData& command, const CamScalingData& scaling,
                              const RtSharedPtr<CamCoupling>& reference, const RtSharedPtr<CamCoupling>& target,
                              RtSharedPtr<CamCoupling> newCoupling) const;

    McLogger* logger_;
    CamSlaveState summed_{0, 0, 0};
    int64_t summedTime_ = 0;
    CamMasterSourceList sources_;
    CamActivationList activations_;
    CamActivationList ready_;
    CamCouplingList couplings_;
};
