// Calculation contexts: each transformation core owns a pool of four, so an
// evaluation needs no allocation and up to four evaluations of one core run
// at once. A context is claimed for one evaluation and released at its end.
#pragma once

#include "charts/base/chart_records.h"
#include "geometry/bodies/solid_components.h"
#include "math/frames/geometry_types.h"
#include "runtime/services/spin_lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Every side of a transformation holds at most this many coordinates, every
// transformation at most this many links.
inline constexpr int kTrafoMaxCoordinates = 16;
inline constexpr int kTrafoMaxLinks = 32;
inline constexpr int kTrafoMaxResiduals = 16;
inline constexpr int kCalcContextSlots = 4;

inline constexpr int32_t kTrafoNoFreeContext = static_cast<int32_t>(0x98118F8Au);
inline constexpr int32_t kTrafoNotConverged = static_cast<int32_t>(0x98118F83u);

// The request of every evaluation of the kinematic layer.
struct KinEvalRequest {
    uint32_t mode;              // 2: the core's own evaluation
    uint32_t reserved;
    uint8_t writeBack;          // ACS results go to the node's axis-link slots
    uint8_t stateFlag;
    uint8_t linkFrameFlag;
    const CoordinateJet* referenceJets;
    const CoordinateJet* startJets;
    const void* pointers[4];
    uint8_t orders[4];          // position, velocity, acceleration, jerk
    uint8_t jointTorque;        // compute the DOF forces
    uint8_t stateFlag2;
    uint8_t distanceFlags[2];
    uint8_t extendedFlag;
    uint8_t jacobianFlags[2];   // determinant on forward, on inverse
    uint32_t workspaceHandling;
    uint8_t flags[2];           // the second: gravity in the dynamics
    const void* pointer;
    uint32_t iterationLimit;
    double stepValue;
    double tolerance;
    uint64_t reserved2;
};

// The request values of every evaluation the kinematic layer starts itself.
// Inline: the PLC libraries build it too, without the kinematic layer.
inline KinEvalRequest KinematicDefaultRequest() {
    KinEvalRequest r{};
    r.writeBack = 1;
    r.orders[0] = r.orders[1] = r.orders[2] = 1;
    r.flags[0] = r.flags[1] = 1;
    r.iterationLimit = 50;
    r.stepValue = 100.0;
    r.tolerance = 1e-8;
    return r;
}

struct TrafoForwardData {
    uint64_t a;
    uint64_t b;
};

struct IterationState {
    uint8_t running;
    uint8_t converged;
    int32_t status;
    double tolerance;
    uint32_t iterationLimit;
    double residuals[kTrafoMaxResiduals];
};

struct CalcContextPool;
class CLinkFrameChain;

// The header common to all classes; the class's working area follows it.
struct CalcContext {
    const KinEvalRequest* request;
    McsConfiguration* configRecord;
    TrafoForwardData* forwardData;
    int32_t slotIndex;
    CalcContextPool* pool;      // the pool the context was claimed from
    CoordinateJet* acsJets;
    double* acsForces;
    CoordinateJet ownAcsJets[kTrafoMaxCoordinates];
    double ownAcsForces[kTrafoMaxCoordinates];
    CoordinateJet* dofJets;
    double* dofForces;
    CoordinateJet ownDofJets[kTrafoMaxCoordinates];
    double ownDofForces[kTrafoMaxCoordinates];
    double dofPositions[kTrafoMaxCoordinates];
    FrameState localToolFrameState;
    FrameState toolFrameState;
    FrameState mechanismFrameState;
    FrameState* localLinkStates;
    Frame3x4* linkPoses;
    FrameState* globalLinkStates;
    FrameState* globalLinkStatesEnd;
    FrameState ownLocalLinkStates[kTrafoMaxLinks];
    Frame3x4 ownLinkPoses[kTrafoMaxLinks];
    FrameState ownGlobalLinkStates[kTrafoMaxLinks];
    double auxOutputs[kTrafoMaxCoordinates];
    IterationState iteration;
    void* solverWorkspace;
    double jacobianDeterminant;
    uint8_t jacobianValid;
    double gravityVector[3];
    double baseReactionWrench[6];
    uint8_t orderFlags[4];
    uint8_t torqueFlag;
    uint8_t needsState;
    uint8_t needsExtended;
    McsConfiguration ownConfigRecord;
    TrafoForwardData ownForwardData;
    // Dynamics and geometry: the node's link chain, lent for one call; the
    // obstacle-distance and workspace-clearance results of a store.
    const CLinkFrameChain* linkChain;
    DistanceResultPoints obstacleResult;
    DistanceResultPoints workspaceResult;
    uint8_t linkPosesFilled;    // the link-frame array holds this evaluation's frames
};

// Four contexts of one size, allocated once. Counted: the holder's
// reference and one per claimed context, so a pool replaced while a context
// is claimed lives until that context is released.
struct CalcContextPool {
    size_t contextSize;
    void* buffers[kCalcContextSlots];
    uint8_t busy[kCalcContextSlots];
    RtSpinLock lock;
    std::atomic<int32_t> refs;
};

struct CalcContextPoolHolder {
    CalcContextPool* pool = nullptr;
};

// Builds a pool of four contexts of the given size (at least the header)
// and drops the holder's old one.
void ResetCalcContextPool(CalcContextPoolHolder& holder, size_t contextSize);
// Drops the holder's pool.
void ClearCalcContextPool(CalcContextPoolHolder& holder);
// The number of live pools of the module.
int32_t LiveCalcContextPools();

// Null when the holder has no pool, all slots are taken or the slot has no
// buffer.
CalcContext* AcquireCalcContext(CalcContextPoolHolder& holder, const KinEvalRequest& request);
void ReleaseCalcContext(CalcContext* context);
void InitCalcContext(CalcContext& context, int32_t slot);
void BindCalcContextRequest(CalcContext& context, const KinEvalRequest& request);

// Sum of squares of the first n residuals below the tolerance; for n = 0,
// whether the tolerance is positive.
bool CheckResidualConverged(IterationState& state, int n);
