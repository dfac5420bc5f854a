// The read-out of a slave's cam couplings: the active couplings and the
// pending activations as records. It reads the manager's lists without a
// lock, so it belongs to the slave's execution task; a reader in another
// task goes through the axis's command queue.
#pragma once

#include <cstdint>

#include "axis/coupling/cam_coupling_manager.h"

// Nine 8-byte fields; an empty record has both ids 0 and every value the
// no-value marker.
struct CamCouplingInfo {
    int32_t masterId;
    int32_t camId;
    double masterPosition;
    double masterCoordinate;
    double masterOffset;
    double masterScaling;
    double slavePosition;
    double slaveCoordinate;
    double slaveOffset;
    double slaveScaling;
};
static_assert(sizeof(CamCouplingInfo) == 72);

CamCouplingInfo EmptyCamCouplingInfo();
// Zeros, scalings 1.0 and the no-value marker as position.
CamActivationInfo EmptyCamActivationInfo();

class CamCouplingQuery {
public:
    explicit CamCouplingQuery(CamCouplingManager* manager) : manager_(manager) {}
    virtual ~CamCouplingQuery() = default;                                              // 0
    virtual uint64_t GetCouplingCount() const;                                          // 1
    virtual uint64_t GetActivationCount() const;                                        // 2
    // False for id 0 whatever uses it.
    virtual bool HasCoupling(uint32_t camId) const;                                     // 3
    virtual CamCouplingInfo GetCouplingInfo(uint32_t camId) const;                      // 4
    // n records, the empty ones behind the couplings; min(n, count).
    virtual uint64_t GetCouplingInfos(CamCouplingInfo* out, uint64_t n) const;          // 5
    virtual uint64_t GetActivationInfos(CamActivationInfo* out, uint64_t n) const;      // 6

private:
    CamCouplingManager* manager_;
};

// Raises its construction's failure; 0xE8910102 when it cannot allocate.
RtSharedPtr<CamCouplingQuery> MakeCamQueryObject(CamCouplingManager* manager);
