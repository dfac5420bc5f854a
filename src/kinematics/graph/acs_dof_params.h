// The parameter set of an actuator-to-DOF coupling: what its component
// configures (kind, indices into the parent node's lists, scales, the model
// parameters) and what the registry resolves (slot and DOF ids, unit factor).
// The mapping models keep their own copy of it (acs_dof_models.h).
#pragma once

#include <cstdint>

inline constexpr int32_t kAcsDofRefused = static_cast<int32_t>(0x98118F87u);

// Kinds: a direct link, the four one-input mechanisms, the two two-input maps.
inline constexpr int32_t kAcsDofLinear = 0x10;
inline constexpr int32_t kAcsDofSpiral = 0x11;
inline constexpr int32_t kAcsDofDrum = 0x12;
inline constexpr int32_t kAcsDofHydraulic = 0x13;
inline constexpr int32_t kAcsDofCrank = 0x14;
inline constexpr int32_t kAcsDofRatio = 0x20;
inline constexpr int32_t kAcsDofProject = 0x21;

inline constexpr int kAcsDofParamCount = 6;

struct CAcsDofParams {
    int32_t kind;
    uint32_t nodeId;      // the parent node
    uint32_t acsIndexA;   // zero-based into the node's linked slots
    double ratio;         // scale A: a direct link's coefficient, the spiral's and drum's k
    uint32_t slotA;       // resolved by the registry, 0 when out of range
    uint32_t acsIndexB;
    double scaleB;
    uint32_t slotB;
    uint32_t dofIndex;    // zero-based DOF of the node
    double unitFactor;    // resolved: the DOF's unit factor
    uint32_t dofId;       // resolved: the DOF's global id
    double scaleC;        // projection: stored and reported only
    // Model parameters 1..6 (the hydraulic and crank ones begin at the
    // first, the ratio keeps its split there).
    double p[kAcsDofParamCount];
    uint8_t branch;       // crank: 1 rod side positive, 0 negative
    // Derived by the checks.
    double spiralPitch;   // radial growth per radian
    int32_t drumTurns;    // turns on the first layer
    double drumRise;      // height gained per layer

    // Copies the numeric parameters of a set of the same kind (another kind:
    // 0x98118F87, nothing copied), then runs the spiral or drum check, whose
    // result is not returned.
    int32_t Assign(const CAcsDofParams& other);
    // One-input kinds always; ratio and projection need two distinct inputs.
    bool IsValid() const;
};

// Kind and the kind's defaults (scales 1.0 for spiral, drum, hydraulic,
// crank and projection, 0.0 for linear and ratio; branch 1).
void InitAcsDofParams(CAcsDofParams& set, int32_t kind);

// Each check refuses with 0x98118F87 and stops at its first failure. The
// spiral sets its pitch before checking; the drum sets turns and rise only
// when all its checks pass. Both refuse a scale k that is 0 or not finite
// (their inverses divide by it) and the drum a turn count beyond 32 bits.
int32_t CheckSpiralParams(CAcsDofParams& set);
int32_t CheckDrumParams(CAcsDofParams& set);
