// One cam coupling of a slave (a master through a cam table to a
// contribution of the slave setpoint) and the list of a slave's active
// couplings, whose contributions sum to the slave setpoint.
#pragma once

#include <cstdint>

#include "axis/coupling/cam_master_source.h"
#include "axis/coupling/cam_table_interface.h"
#include "axis/requests/request_records.h"
#include "runtime/commands/coupling_graph.h"

// Master then slave: {offset mode, offset, scaling}.
struct CamScalingData {
    int16_t masterOffsetMode = 0;
    double masterOffset = 0;
    double masterScaling = 1.0;
    int16_t slaveOffsetMode = 0;
    double slaveOffset = 0;
    double slaveScaling = 1.0;
};

enum CamOffsetMode : int16_t {
    kCamOffsetNone = 0,
    kCamOffsetAbsolute = 1,
    kCamOffsetRelative = 2,
    kCamOffsetAuto = 3,
};

struct CamSlaveState {
    double velocity;
    double acceleration;
    double position;
};

struct CamEvaluation {
    HRESULT result;
    CamSlaveState state;
    int64_t time;
};

class CamCoupling {
public:
    CamCoupling(RtSharedPtr<CamMasterSource> source, InterfaceRef<ICamTable> table, uint32_t camId,
                RtSharedPtr<CommandStatus> status, Subscription subscription, CouplingLink link,
                const CamScalingData& scaling);
    ~CamCoupling();
    CamCoupling(const CamCoupling&) = delete;
    CamCoupling& operator=(const CamCoupling&) = delete;

    CamEvaluation Evaluate(const MasterSample& sample) const;
    CamEvaluation EvaluateAt(int64_t time) const;
    double MasterCoordinate(double masterPosition) const;
    // Ends the coupling's command: Aborted for a result >= 0, else completed
    // with it; a Done command stays Done.
    void Finish(HRESULT result);

    const RtSharedPtr<CamMasterSource>& Source() const { return source_; }
    ICamTable* Table() const { return table_.Get(); }
    uint32_t CamId() const { return camId_; }
    const RtSharedPtr<CommandStatus>& Status() const { return status_; }

    double masterScaling = 1.0;
    double masterOffset = 0;
    double slaveScaling = 1.0;
    double slaveOffset = 0;
    CamSlaveState last{0, 0, 0};
    int64_t lastTime = kCamNoTime;
    MasterSample lastSample;

private:
    // Released in reverse: link, subscription, status, table, source.
    RtSharedPtr<CamMasterSource> source_;
    InterfaceRef<ICamTable> table_;
    uint32_t camId_;
    RtSharedPtr<CommandStatus> status_;
    Subscription subscription_;
    CouplingLink link_;
};

// Offsets and scalings by mode: none gives (0, 1); absolute and relative
// take the command's; AutoOffset takes the scaling, its offset comes at
// activation.
RtSharedPtr<CamCoupling> MakeCamCoupling(RtSharedPtr<CamMasterSource> source, InterfaceRef<ICamTable> table,
                                         uint32_t camId, RtSharedPtr<CommandStatus> status,
                                         Subscription subscription, CouplingLink link, const CamScalingData& scaling);

// Both queried for IComponentBase and compared; equal pointers (both null
// included) are the same object.
bool IsSameObject(IComponentBase* a, IComponentBase* b);

class CamCouplingList {
public:
    CamCouplingList();
    HRESULT Update(int64_t time);
    bool Add(RtSharedPtr<CamCoupling> coupling);
    bool Remove(IComponentBase* table);
    RtWeakPtr<CamCoupling> FindByCamId(uint32_t camId) const;
    bool ContainsCamId(uint32_t camId) const;
    void ResetSums(const CamSlaveState& sums, int64_t time) {
        sums_ = sums;
        updateTime_ = time;
    }
    // Releases every coupling (finished with result 0) and empties the list.
    void Clear();

    uint64_t Count() const { return couplings_.Count(); }
    bool Empty() const { return couplings_.Empty(); }
    const RtSharedPtr<CamCoupling>& operator[](uint64_t i) const { return couplings_[i]; }
    const CamSlaveState& Sums() const { return sums_; }
    int64_t UpdateTime() const { return updateTime_; }

private:
    RtInlineVector<RtSharedPtr<CamCoupling>, 10> couplings_;
    CamSlaveState sums_;
    int64_t updateTime_ = kCamNoTime;
};
