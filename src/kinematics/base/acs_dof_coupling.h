// The coupling between a transformation's DOFs and the actuators (ACS) of
// the machine: linear through a coefficient matrix over the linked slots,
// and through coupling models where a linked slot is driven by a mechanism.
// Every table is fixed at 16 entries, so the mappings allocate nothing.
#pragma once

#include "kinematics/base/calc_context.h"

#include <cstdint>

inline constexpr int32_t kCouplingListTooLong = static_cast<int32_t>(0x9811070Bu);
// Degrees to radians in the drive-torque term.
inline constexpr double kCouplingDegToRad = 0.01745329251994329;

// A mechanism between input actuators and one linked slot.
class IAcsDofCouplingModel {
public:
    virtual uint32_t OutputSlotId() const = 0;
    // The output slot's jet from the ACS jets (indexed as actuatorSlotIds).
    virtual int32_t JetFromActuators(const CoordinateJet* acsJets, const uint32_t* actuatorSlotIds, uint32_t count,
                                     CoordinateJet& out) = 0;
    // Writes the input actuators' jets for the given output jet.
    virtual int32_t ActuatorsFromJet(const CoordinateJet& out, const uint32_t* actuatorSlotIds, uint32_t count,
                                     CoordinateJet* acsJets) = 0;
    // The model's own state after a mode-2 forward or inverse mapping.
    virtual void UpdateAfterForward(const uint32_t* actuatorSlotIds, uint32_t count, const CoordinateJet* acsJets) = 0;
    virtual void UpdateAfterInverse(const uint32_t* actuatorSlotIds, uint32_t count, const CoordinateJet* acsJets) = 0;

protected:
    ~IAcsDofCouplingModel() = default;
};

// Drive parameters of one actuator.
struct AxisLinkDrive {
    uint8_t present;
    double J1, J2, g, Fc, d;
};

struct AcsDofCoupling {
    uint32_t actuatorCount;
    uint32_t linkedSlotCount;
    uint32_t dofCount;
    uint32_t directPairCount;
    int32_t directPairs[kTrafoMaxCoordinates][2];  // (actuator index, linked-slot index)
    double coefficientMatrix[kTrafoMaxCoordinates * kTrafoMaxCoordinates];  // ND x NL, row-major
    double inverseMatrix[kTrafoMaxCoordinates * kTrafoMaxCoordinates];      // NL x ND, row-major
    double dofOffsets[kTrafoMaxCoordinates];
    uint32_t actuatorSlotIds[kTrafoMaxCoordinates];
    uint32_t linkedSlotIds[kTrafoMaxCoordinates];
    uint32_t dofIds[kTrafoMaxCoordinates];
    uint32_t modelCount;
    IAcsDofCouplingModel* couplingModels[kTrafoMaxCoordinates];
    AxisLinkDrive axisLinks[kTrafoMaxCoordinates];
};

void InitAcsDofCoupling(AcsDofCoupling& c);
// 0x9811070B (nothing changed) when a list holds more than 16 ids.
int32_t SetCouplingIndexMaps(AcsDofCoupling& c, const uint32_t* a, uint32_t na, const uint32_t* l, uint32_t nl,
                             const uint32_t* d, uint32_t nd);
// Inverse (ND = NL) or right pseudo-inverse (ND < NL); zero when ND > NL or
// the matrix is singular.
void ComputeCouplingInverse(AcsDofCoupling& c);
int32_t MapAcsToDofJets(const AcsDofCoupling& c, const KinEvalRequest& request, const CoordinateJet* acsJets,
                        CoordinateJet* dofJets);
int32_t MapDofToAcsJets(const AcsDofCoupling& c, const KinEvalRequest& request, const CoordinateJet* dofJets,
                        const double* dofForces, CoordinateJet* acsJets, double* acsForces);
