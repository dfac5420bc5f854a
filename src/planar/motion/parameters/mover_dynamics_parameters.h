// A planar mover's dynamics parameter set: default and maximum {V, A, D, J}
// of the XY path and of the six coordinates, the check run when parameters
// are applied, the dynLimits derived from it, and the completion and bounding
// of a command's limits. Also the checks of the mover's geometry and initial
// position groups. Everything here runs in the preparation task.
#pragma once

#include <cstdint>

#include "motion/dynlimits/dyn_limit.h"
#include "planar/common/command_log_format.h"
#include "runtime/component/parameter_bindings.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/module/mc_logger.h"

struct DynamicsBlock {
    double v;
    double a;
    double d;
    double j;
};
static_assert(sizeof(DynamicsBlock) == 32);

inline constexpr uint32_t kHrDynamicsParameterInvalid = 0x9811070Bu;

// Degrees outside, radians inside (kDegreesToRadians, kRadiansToDegrees).

// Parameter ids of the fourteen blocks.
namespace dynamics_pid {
inline constexpr uint32_t kMaxA = 0x050300CA, kMaxB = 0x050300CB, kMaxC = 0x050300B9, kMaxZ = 0x050300BA,
                          kMaxPath = 0x050300B8, kMaxX = 0x05030188, kMaxY = 0x05030189;
inline constexpr uint32_t kDefA = 0x050300CF, kDefB = 0x050300D0, kDefC = 0x050300CD, kDefZ = 0x050300CE,
                          kDefPath = 0x050300CC, kDefX = 0x050301D6, kDefY = 0x050301D7;
}  // namespace dynamics_pid

// Coordinate ids of the Coordinates dynLimits.
inline constexpr uint32_t kMoverCoordinateIds[6] = {0x11, 0x21, 0x31, 0x41, 0x51, 0x61};

// Default marker -> the default; Ignore or Maximum -> the maximum; any other
// NaN or infinity -> 0; finite values (1e302 included) stay.
void ResolveDynamicsMarker(double& value, double defaultValue, double maximumValue);

class MoverDynamicsParameters {
public:
    // Blocks in X, Y, Z, A, B, C order.
    enum Coordinate { kX, kY, kZ, kA, kB, kC };

    MoverDynamicsParameters();
    virtual ~MoverDynamicsParameters();
    MoverDynamicsParameters(const MoverDynamicsParameters&) = delete;
    MoverDynamicsParameters& operator=(const MoverDynamicsParameters&) = delete;

    // CheckDynamicsParameters, then the derived dynLimits on success.
    virtual HRESULT Validate();

    HRESULT CheckDynamicsParameters();
    void RebuildCoordinateDynLimits();
    void RebuildPathDynLimits();

    void ResolveDefaultPathDynamicsXY(DynamicsBlock& limits) const;
    void ClampToMaxPathDynamicsXY(DynamicsBlock& limits) const;
    // Take the command's dynLimit over (may be empty).
    RtSharedPtr<DynLimit> ComposePathMoveDynLimit(RtSharedPtr<DynLimit> command) const;
    RtSharedPtr<DynLimit> ComposeCoordinateMoveDynLimit(RtSharedPtr<DynLimit> command) const;

    DynamicsBlock& MaxPath() { return maxPath_.Value(); }
    DynamicsBlock& DefaultPath() { return defaultPath_.Value(); }
    DynamicsBlock& Max(Coordinate c) { return max_[c].Value(); }
    DynamicsBlock& Default(Coordinate c) { return default_[c].Value(); }
    const DynamicsBlock& MaxPath() const { return const_cast<MoverDynamicsParameters*>(this)->MaxPath(); }
    const DynamicsBlock& DefaultPath() const { return const_cast<MoverDynamicsParameters*>(this)->DefaultPath(); }

    ParameterMap parameters;
    McLogger* logger = nullptr;
    uint8_t valid = 0;
    uint32_t useCount = 0;

    RtSharedPtr<DynLimit> maxPathDynLimit;
    RtSharedPtr<DynLimit> maxCoordinateDynLimit;
    RtSharedPtr<DynLimit> defaultPathDynLimit;
    RtSharedPtr<DynLimit> defaultCoordinateDynLimit;

private:
    RtSharedPtr<DynLimit> BuildCoordinates(HeldParam<DynamicsBlock> (&blocks)[6]);

    HeldParam<DynamicsBlock> maxPath_;
    HeldParam<DynamicsBlock> defaultPath_;
    HeldParam<DynamicsBlock> max_[6];
    HeldParam<DynamicsBlock> default_[6];
};

// The part of the mover's motion object the initial-position check drives.
class IMoverPlacement {
public:
    virtual HRESULT SetInitialPosition(double x, double y, double c, uint32_t partObjectId) = 0;
    virtual void SetStandstillZ(double z) = 0;
    virtual void SetStandstillA(double a) = 0;
    virtual void SetStandstillB(double b) = 0;

protected:
    ~IMoverPlacement() = default;
};

struct MoverGeometryParameters {
    double width = 0;
    double height = 0;
    double gap2D = 0;
    double minCoordinates[6] = {};
    double maxCoordinates[6] = {};
    double cModulus = 0;
    double cTolerance = 0;
    McLogger* logger = nullptr;

    HRESULT Validate() const;
};

struct MoverInitialPositionParameters {
    double x = 0;
    double y = 0;
    double c = 0;
    uint32_t partObjectId = 0;
    double z = 0;
    double a = 0;
    double b = 0;
    IMoverPlacement* mover = nullptr;
    McLogger* logger = nullptr;

    HRESULT Validate() const;
};
