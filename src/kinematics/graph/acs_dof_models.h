// Mapping models of the actuator-to-DOF couplings: each turns the jets of one
// or two actuators (ACS ids are the registry's slot ids) into the jet of one
// intermediate joint (the coupling's output slot) and back. The registry makes
// them with MakeAcsToDofModel, configures them with the coupling's parameter
// set and hands them to the coupling record as IAcsDofCouplingModel.
//
// Every map works in local storage and allocates nothing.
#pragma once

#include "kinematics/base/acs_dof_coupling.h"
#include "kinematics/graph/acs_dof_params.h"
#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_shared_ptr.h"

#include <cstdint>

inline constexpr double kAcsDofRadToDeg = 57.29577951308232;

class IAcsDofModel {
public:
    virtual ~IAcsDofModel() = default;
    // Adopts a set of the model's kind when its check passes; otherwise
    // 0x98118F87 and the model keeps its previous set.
    virtual int32_t SetParameters(const CAcsDofParams& set) = 0;
    // One ACS jet to the joint jet (one-input kinds); null pointers 0x80004003,
    // 0x98118F87 before a parameter set has been adopted.
    virtual int32_t Forward(const CoordinateJet* acs, CoordinateJet* joint) = 0;
    // The joint jet from the model's inputs found in an id list (first match).
    virtual int32_t ForwardFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                                   CoordinateJet& joint) = 0;
    virtual int32_t Inverse(const CoordinateJet* joint, CoordinateJet* acs) = 0;
    // Writes the model's entries of the ACS jet list.
    virtual int32_t InverseToAcs(const CoordinateJet& joint, const uint32_t* acsIds, uint32_t count,
                                 CoordinateJet* acsJets) = 0;
    virtual double OffsetFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                                 const double* values) = 0;
    // Adopt the current ACS positions (after an ACS-to-DOF map) resp. the
    // written targets (after a DOF-to-ACS map).
    virtual void SyncFromAcs(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) = 0;
    virtual void SyncFromAcsTargets(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) = 0;
};

// The base of every model: ids, the weights of its inputs and its own copy of
// the parameter set. The coupling record's interface forwards to the model's.
class CAcsDofModel : public IAcsDofModel, public IAcsDofCouplingModel {
public:
    CAcsDofModel(int32_t kind, int32_t couplingId, uint32_t jointId, uint32_t acsIdA, uint32_t acsIdB,
                 uint32_t inputCount);

    int32_t Kind() const { return params_.kind; }
    int32_t CouplingId() const { return couplingId_; }
    uint32_t JointId() const { return jointId_; }
    uint32_t InputCount() const { return inputCount_; }
    uint32_t AcsId(uint32_t i) const { return acsIds_[i]; }
    double Weight(uint32_t i) const { return weights_[i]; }
    const CAcsDofParams& Params() const { return params_; }

    // Defaults: SetParameters, Forward and Inverse return 0 and do nothing;
    // ForwardFromAcs and InverseToAcs look input A up and call Forward resp.
    // Inverse (not found: 0x98118F87, a zero joint jet resp. nothing written);
    // OffsetFromAcs is 0.0 and the syncs change nothing.
    int32_t SetParameters(const CAcsDofParams& set) override;
    int32_t Forward(const CoordinateJet* acs, CoordinateJet* joint) override;
    int32_t ForwardFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                           CoordinateJet& joint) override;
    int32_t Inverse(const CoordinateJet* joint, CoordinateJet* acs) override;
    int32_t InverseToAcs(const CoordinateJet& joint, const uint32_t* acsIds, uint32_t count,
                         CoordinateJet* acsJets) override;
    double OffsetFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                         const double* values) override;
    void SyncFromAcs(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) override;
    void SyncFromAcsTargets(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) override;

    // IAcsDofCouplingModel
    uint32_t OutputSlotId() const override { return jointId_; }
    int32_t JetFromActuators(const CoordinateJet* acsJets, const uint32_t* actuatorSlotIds, uint32_t count,
                             CoordinateJet& out) override {
        return ForwardFromAcs(acsJets, actuatorSlotIds, count, out);
    }
    int32_t ActuatorsFromJet(const CoordinateJet& out, const uint32_t* actuatorSlotIds, uint32_t count,
                             CoordinateJet* acsJets) override {
        return InverseToAcs(out, actuatorSlotIds, count, acsJets);
    }
    void UpdateAfterForward(const uint32_t* actuatorSlotIds, uint32_t count, const CoordinateJet* acsJets) override {
        SyncFromAcs(actuatorSlotIds, count, acsJets);
    }
    void UpdateAfterInverse(const uint32_t* actuatorSlotIds, uint32_t count, const CoordinateJet* acsJets) override {
        SyncFromAcsTargets(actuatorSlotIds, count, acsJets);
    }

protected:
    // Position of input i (0 = A, 1 = B) in an id list, -1 when absent.
    int FindInput(uint32_t i, const uint32_t* acsIds, uint32_t count) const;
    // Both inputs by their weights; a zero jet when either is absent (result 0).
    int32_t WeightedSum(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                        CoordinateJet& joint) const;

    int32_t couplingId_;
    uint32_t acsIds_[2];
    uint32_t jointId_;
    uint32_t inputCount_;
    double weights_[2];
    CAcsDofParams params_;
    // A one-input model maps nothing before it has adopted a set: its
    // defaults describe no mechanism.
    bool adopted_ = false;
};

// Free length of a band wound on an Archimedean spiral r = b theta.
class CAcsDofModel_Spiral final : public CAcsDofModel {
public:
    CAcsDofModel_Spiral(int32_t couplingId, uint32_t jointId, uint32_t acsId);
    int32_t SetParameters(const CAcsDofParams& set) override;
    int32_t Forward(const CoordinateJet* acs, CoordinateJet* joint) override;
    int32_t Inverse(const CoordinateJet* joint, CoordinateJet* acs) override;
    double OffsetFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                         const double* values) override;
    void SyncFromAcs(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) override;
    void SyncFromAcsTargets(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) override;

    double StartAngle() const { return theta0_; }
    double MaxLength() const { return sMax_; }
    double WarmStart() const { return warmStart_; }

    static constexpr int kIterationLimit = 10;

private:
    double theta0_ = 0.0;
    double s0_ = 0.0;
    double sMax_ = 0.0;
    double warmStart_ = 0.0;
};

// Free length of a rope wound on a drum in layers.
class CAcsDofModel_Drum final : public CAcsDofModel {
public:
    CAcsDofModel_Drum(int32_t couplingId, uint32_t jointId, uint32_t acsId);
    int32_t SetParameters(const CAcsDofParams& set) override;
    int32_t Forward(const CoordinateJet* acs, CoordinateJet* joint) override;
    int32_t Inverse(const CoordinateJet* joint, CoordinateJet* acs) override;
    void SyncFromAcs(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) override;
    void SyncFromAcsTargets(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) override;

    double OffsetAngle() const { return phi0_; }
    double WarmStart() const { return warmStart_; }

    static constexpr int kEvaluationLimit = 50;

private:
    double phi0_ = 0.0;
    double warmStart_ = 0.0;
};

// Joint angle of a triangle whose third side is a cylinder of length x.
class CAcsDofModel_Hydraulic final : public CAcsDofModel {
public:
    CAcsDofModel_Hydraulic(int32_t couplingId, uint32_t jointId, uint32_t acsId);
    int32_t SetParameters(const CAcsDofParams& set) override;
    int32_t Forward(const CoordinateJet* acs, CoordinateJet* joint) override;
    int32_t Inverse(const CoordinateJet* joint, CoordinateJet* acs) override;

private:
    double alpha_ = 0.0, beta_ = 0.0, c2_ = 0.0, k2_ = 0.0;
};

// Slider position of an offset slider crank; the crank angle in radians.
class CAcsDofModel_Crank final : public CAcsDofModel {
public:
    CAcsDofModel_Crank(int32_t couplingId, uint32_t jointId, uint32_t acsId);
    int32_t SetParameters(const CAcsDofParams& set) override;
    int32_t Forward(const CoordinateJet* acs, CoordinateJet* joint) override;
    int32_t Inverse(const CoordinateJet* joint, CoordinateJet* acs) override;
};

// Sum of both inputs; back: split by the ratio of the last synced positions.
class CAcsDofModel_Ratio final : public CAcsDofModel {
public:
    CAcsDofModel_Ratio(int32_t couplingId, uint32_t jointId, uint32_t acsIdA, uint32_t acsIdB);
    int32_t ForwardFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                           CoordinateJet& joint) override;
    int32_t InverseToAcs(const CoordinateJet& joint, const uint32_t* acsIds, uint32_t count,
                         CoordinateJet* acsJets) override;
    void SyncFromAcs(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) override;

    double Split() const { return params_.p[0]; }
};

// Second input minus the first; no back map.
class CAcsDofModel_Project final : public CAcsDofModel {
public:
    CAcsDofModel_Project(int32_t couplingId, uint32_t jointId, uint32_t acsIdA, uint32_t acsIdB);
    int32_t ForwardFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                           CoordinateJet& joint) override;
};

// A new model of the kind, or an empty handle: kinds 0x11 to 0x14 over input
// A (empty when the joint id equals A), 0x20 and 0x21 over A and B (empty
// when A equals B), no model for any other kind.
RtSharedPtr<CAcsDofModel> MakeAcsToDofModel(int32_t kind, int32_t couplingId, uint32_t jointId, uint32_t acsIdA,
                                            uint32_t acsIdB);
