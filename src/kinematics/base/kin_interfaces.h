// The kinematic interfaces a transformation object answers, and those of
// its node in the physical configuration that it hands on.
#pragma once

#include <cstdint>

#include "kinematics/base/calc_context.h"
#include "math/frames/frame_state.h"
#include "runtime/component/component_interfaces.h"

inline constexpr Guid kIidKinTransform = GuidFrom("9CDB615C-35C5-4DE9-81C8-2456E7D657C2");
inline constexpr Guid kIidKinFrameSource = GuidFrom("A35A2E95-3D08-4FCD-AFB8-7C20B453FE44");
inline constexpr Guid kIidKinObstacleGeometry = GuidFrom("2DBB269B-4F0F-44EA-B516-2FF73E3954E6");
inline constexpr Guid kIidKinComponentRef = GuidFrom("1B356FD7-FAF2-4515-99DE-38A1FC52FEE1");
// Answered by the object's node (the chain wrapper of its configuration).
inline constexpr Guid kIidKinNodeA = GuidFrom("05010001-0000-0000-E000-000000000064");
inline constexpr Guid kIidKinNodeB = GuidFrom("05010005-0000-0000-E000-000000000064");
inline constexpr Guid kIidKinNodeC = GuidFrom("0500000F-0000-0000-E000-000000000064");
inline constexpr Guid kIidKinNodeD = GuidFrom("05010007-0000-0000-E000-000000000064");
inline constexpr Guid kIidKinChainMember = GuidFrom("75E72899-413E-4864-80DB-B2B9760F4BB1");
inline constexpr Guid kIidKinCoordTransform = GuidFrom("A5FCF52A-024B-49D8-A04D-13693374A622");

inline constexpr HRESULT kHrCountMismatch = Hr(0x98118154u);
inline constexpr HRESULT kHrFrameOpUnsupported = Hr(0x98118F73u);

// Conversions of the object's core. A null request is the core's default
// one; a null reference the core's own status record.
class IKinTransform : public IComponentBase {
public:
    virtual HRESULT QueryAcsCount(uint32_t* out) = 0;  // 3
    virtual HRESULT QueryDofWord(uint32_t* out) = 0;   // 4
    virtual HRESULT TransformAcsToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                      const CoordinateJet* input, FrameState* output) = 0;  // 5
    virtual HRESULT TransformMcsToAcs(const KinEvalRequest* request, McsConfiguration* reference,
                                      const FrameState* input, CoordinateJet* output) = 0;  // 6
    virtual HRESULT TransformDofToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                      const CoordinateJet* input, FrameState* output) = 0;  // 7
    virtual HRESULT TransformMcsToDof(const KinEvalRequest* request, McsConfiguration* reference,
                                      const FrameState* input, CoordinateJet* output) = 0;  // 8

protected:
    ~IKinTransform() = default;
};

// Forward and backward by DOF values; counts must be the DOF count.
class IKinFrameSource : public IComponentBase {
public:
    // The DOF count itself.
    virtual HRESULT QueryDofCount() = 0;  // 3
    virtual HRESULT Unsupported4() = 0;   // 4
    virtual HRESULT ForwardByValues(const KinEvalRequest* request, const void* ignored, const CoordinateJet* dofs,
                                    uint32_t count, FrameState* out) = 0;  // 5
    // Null pointers (or a null array) stand for zero jets.
    virtual HRESULT ForwardToFrame(const KinEvalRequest* request, const void* ignored,
                                   const CoordinateJet* const* dofs, uint32_t count, Frame3x4* out) = 0;  // 6
    virtual HRESULT Unsupported7() = 0;  // 7
    virtual HRESULT BackwardByValues(const KinEvalRequest* request, const void* ignored, const FrameState* input,
                                     CoordinateJet* out, uint32_t count) = 0;  // 8
    // The positions of the DOFs.
    virtual HRESULT BackwardFromFrame(const KinEvalRequest* request, const void* ignored, const Frame3x4* frame,
                                      double* out, uint32_t count) = 0;  // 9

protected:
    ~IKinFrameSource() = default;
};

class IKinObstacleGeometry : public IComponentBase {
public:
    virtual HRESULT QueryCurrentPose(Frame3x4* out) = 0;  // 3
    virtual HRESULT GetGlobalPose(Frame3x4* out) = 0;     // 4

protected:
    ~IKinObstacleGeometry() = default;
};

// The counts of a node's chain.
class IKinNodeC : public IComponentBase {
public:
    virtual HRESULT GetAcsCount(uint32_t* out) = 0;  // 3
    virtual HRESULT GetMcsCount(uint32_t* out) = 0;  // 4

protected:
    ~IKinNodeC() = default;
};

// The setters of a node that Pex writes reach.
class IKinNodeD : public IComponentBase {
public:
    virtual HRESULT SetNodeVector(const double* a, const double* b, const double* c) = 0;  // 3
    virtual HRESULT SetNodeMode(uint32_t mode) = 0;                                        // 4

protected:
    ~IKinNodeD() = default;
};

// The 16-byte configuration record of a point transformation.
struct KinPointConfig {
    uint32_t words[4];
};

// The default request of a point conversion (the Pex point services, the
// PLC's conversion block): the core's own evaluation when the record's last
// word is 1.
inline KinEvalRequest PointConversionRequest(const KinPointConfig& config) {
    KinEvalRequest r = KinematicDefaultRequest();
    r.mode = config.words[3] == 1 ? 2 : 0;
    r.stepValue = 100.0;
    r.tolerance = 1e-8;
    r.iterationLimit = 50;
    return r;
}

// Point transformations of a node's chain over plain values.
class IKinCoordTransform : public IComponentBase {
public:
    virtual HRESULT Forward(const KinEvalRequest& request, KinPointConfig* config, const double* in, uint32_t inCount,
                            double* out, uint32_t outCount) = 0;  // 3
    virtual HRESULT Backward(const KinEvalRequest& request, KinPointConfig* config, const double* in,
                             uint32_t inCount, double* out, uint32_t outCount) = 0;  // 4

protected:
    ~IKinCoordTransform() = default;
};
