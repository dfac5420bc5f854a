// The frame transformations, each the hook set of the shared core
// CTrafoCore<Class> without DOFs: the constant offset and displacement
// (KyT0D_Offset, KyT0D_Displacement), the frame an NC axis slides along z
// (KyT1D_Linear), the frame two angles place in its x-y plane
// (KyT2D_Dynamic), the static frame (KyFrame_Static) and the tracking frame
// (KyFrame_Tracking). The output is B inner T; the classes differ in what
// they make of the inner frame state (the context's mechanism frame state).
// The oval track of a linear mover, with one DOF, is made here too
// (KyS1D_RukCircular, ruk_circular.h).
//
// Masses: the model's total, about the node's input frame, rides with the
// node's end; a chain's passes carry it (end state, inertial wrench at the
// base) and the energy counts it on the end link. A moving parent carries
// the chain's end on (B inner T, then the parent's current state) and its
// base body rides with the frame's end in the wrench pass, as in the serial
// dynamics; the energy leaves it out.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/frame_models.h"

#include <cstdint>

inline constexpr uint32_t kClassIdT0DOffset = 0x05010032;
inline constexpr uint32_t kClassIdT0DDisplacement = 0x05010131;
inline constexpr uint32_t kClassIdT1DLinear = 0x05010045;
inline constexpr uint32_t kClassIdT2DDynamic = 0x05010044;
inline constexpr uint32_t kClassIdFrameStatic = 0x0501007E;
inline constexpr uint32_t kClassIdFrameTracking = 0x0501011A;

// ---- what the classes share ----
// The chain's link pass: end := base * (B inner T) up to accelerations, the
// inner state from the class's step (identity when the step failed, whose
// code is the result); the end is kept in the context for the wrench pass.
int32_t FrameChainLinkPass(const CKinModelBase& model, int32_t innerCode, CalcContext& context,
                           const FrameState& base, FrameState& end);
// base += the inertial wrench of a moving parent's base body riding with the
// end the link pass kept (world coordinates about the world origin); nothing
// without a parent.
int32_t FrameChainParentWrench(const CKinModelBase& model, CalcContext& context, Twist& base);
// base := end + the inertial wrench of the model's total moving with the
// end the link pass kept, and a moving parent's (world coordinates about the
// world origin).
int32_t FrameChainWrenchPass(const CFrameModel& model, CalcContext& context, const Twist& end, Twist& base);
// The total about the end's origin in its axes (the end at rest is B T).
SpatialInertia FrameEndBody(const CFrameModel& model);
void FrameLinkEnergy(const CFrameModel& model, const FrameState* links, const Vec3& gravity, bool withPotential,
                     double& kinetic, double& potential);
// After the link pass on the same context: the body's energies at the kept
// end, in the context's gravity (potential with the request's gravity flag).
void FrameChainLinkEnergy(const CFrameModel& model, const CalcContext& context, double& kinetic, double& potential);

template <class M, uint32_t kId, uint32_t kMissing>
struct KyFrameClassBase {
    using Model = M;
    static constexpr uint32_t kClassId = kId;
    static constexpr uint32_t kDofCount = 0;
    static constexpr uint32_t kMcsChartType = 1;
    static constexpr bool kModelHoldsLinkBodies = true;
    // The code of an evaluation without its output record.
    static constexpr int32_t kMissingInput = static_cast<int32_t>(kMissing);
    static const uint16_t* DofCodes() {
        static const uint16_t none[1] = {0};
        return none;
    }
};

// The offset's steps: the inner state as the context holds it.
template <class M, uint32_t kId, uint32_t kMissing>
struct KyMassFrameClass : KyFrameClassBase<M, kId, kMissing> {
    static void LinkEnergy(const M& m, const FrameState* links, const Vec3& g, bool withPotential, double& kinetic,
                           double& potential) {
        FrameLinkEnergy(m, links, g, withPotential, kinetic, potential);
    }
    static int32_t ChainWrenchPass(const M& m, CalcContext& c, const Twist& end, double*, Twist& base) {
        return FrameChainWrenchPass(m, c, end, base);
    }
    static int32_t ChainLinkEnergy(const M& m, CalcContext& c, double& kinetic, double& potential) {
        FrameChainLinkEnergy(m, c, kinetic, potential);
        return 0;
    }
};

template <uint32_t kId, uint32_t kMissing>
struct KyOffsetClass : KyMassFrameClass<CFrameModel, kId, kMissing> {
    static int32_t Forward(const CFrameModel&, CalcContext&) { return 0; }
    static int32_t Inverse(const CFrameModel&, CalcContext&) { return 0; }
    static int32_t ChainLinkPass(const CFrameModel& m, CalcContext& c, const FrameState& base, FrameState& end) {
        return FrameChainLinkPass(m, 0, c, base, end);
    }
};

class CFrameOffsetModel : public CFrameModel {
public:
    CFrameOffsetModel() : CFrameModel(FrameModelKind::kOffset) {}
};
class CFrameDisplacementModel : public CFrameModel {
public:
    CFrameDisplacementModel() : CFrameModel(FrameModelKind::kDisplacement) {}
};
class CFrameStaticModel : public CFrameModel {
public:
    CFrameStaticModel() : CFrameModel(FrameModelKind::kStatic) {}
};

struct KyT0D_Offset : KyOffsetClass<kClassIdT0DOffset, 0x98118F9Du> {
    using Model = CFrameOffsetModel;
};
struct KyT0D_Displacement : KyOffsetClass<kClassIdT0DDisplacement, 0x98118F46u> {
    using Model = CFrameDisplacementModel;
};

struct KyT1D_Linear : KyMassFrameClass<CKinModelLinear, kClassIdT1DLinear, 0x98118F9Cu> {
    // A failed axis read leaves the context as it was.
    static int32_t Forward(const Model& m, CalcContext& c) { return m.ApplyAxisToFrameState(c.mechanismFrameState); }
    static int32_t Inverse(const Model& m, CalcContext& c) { return m.ApplyAxisToFrameState(c.mechanismFrameState); }
    static int32_t ChainLinkPass(const Model& m, CalcContext& c, const FrameState& base, FrameState& end) {
        return FrameChainLinkPass(m, m.ApplyAxisToFrameState(c.mechanismFrameState), c, base, end);
    }
};

struct KyT2D_Dynamic : KyMassFrameClass<CKinModelDynamic, kClassIdT2DDynamic, 0x98118F9Bu> {
    static int32_t Forward(const Model& m, CalcContext& c) {
        m.ApplyDofAnglesToFramePosition(c.dofJets, c.mechanismFrameState);
        return 0;
    }
    // The angles are never solved for: x and y are theirs again.
    static int32_t Inverse(const Model& m, CalcContext& c) { return Forward(m, c); }
    static int32_t ChainLinkPass(const Model& m, CalcContext& c, const FrameState& base, FrameState& end) {
        return FrameChainLinkPass(m, Forward(m, c), c, base, end);
    }
};

struct KyFrame_Static : KyMassFrameClass<CFrameStaticModel, kClassIdFrameStatic, 0x98118F9Fu> {
    static constexpr bool kAttachOnRevalidate = true;
    // Whatever the context held, the inner state is the identity.
    static int32_t Forward(const Model&, CalcContext& c) {
        IdentityFrameState(c.mechanismFrameState);
        return 0;
    }
    static int32_t Inverse(const Model& m, CalcContext& c) { return Forward(m, c); }
    static int32_t ChainLinkPass(const Model& m, CalcContext& c, const FrameState& base, FrameState& end) {
        return FrameChainLinkPass(m, Forward(m, c), c, base, end);
    }
};

// No mass: the chain passes the end's wrench on, with a moving parent's
// base body.
struct KyFrame_Tracking : KyFrameClassBase<CTrackingFrameModel, kClassIdFrameTracking, 0x98118F87u> {
    static constexpr bool kAttachOnRevalidate = true;
    static bool HasDynamicsModel(const Model&) { return false; }
    static int32_t Forward(const Model&, CalcContext&) { return 0; }
    static int32_t Inverse(const Model&, CalcContext&) { return 0; }
    static int32_t ChainLinkPass(const Model& m, CalcContext& c, const FrameState& base, FrameState& end) {
        return FrameChainLinkPass(m, 0, c, base, end);
    }
    static int32_t ChainWrenchPass(const Model& m, CalcContext& c, const Twist& end, double*, Twist& base) {
        base = end;
        return FrameChainParentWrench(m, c, base);
    }
    static int32_t ChainLinkEnergy(const Model&, CalcContext&, double&, double&) { return 0; }
};

// The bare core of a frame class by the first word of its class id; empty
// for any other id.
RtSharedPtr<CTrafoCoreBase> CreateFrameCore(uint32_t classId);

// Compiled once, in objects/rows/frame_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyT0D_Offset>;
extern template class CTrafoCore<KyT0D_Offset>;
extern template class CTrafoCoreDynamics<KyT0D_Displacement>;
extern template class CTrafoCore<KyT0D_Displacement>;
extern template class CTrafoCoreDynamics<KyT1D_Linear>;
extern template class CTrafoCore<KyT1D_Linear>;
extern template class CTrafoCoreDynamics<KyT2D_Dynamic>;
extern template class CTrafoCore<KyT2D_Dynamic>;
extern template class CTrafoCoreDynamics<KyFrame_Static>;
extern template class CTrafoCore<KyFrame_Static>;
extern template class CTrafoCoreDynamics<KyFrame_Tracking>;
extern template class CTrafoCore<KyFrame_Tracking>;
