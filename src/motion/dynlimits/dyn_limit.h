// Dynamic limits: constraint objects a move command carries beside the moving
// object's own limits. Path planners ask them, at each path point, for the
// admissible range of the path parameter's velocity, acceleration and jerk.
// Objects live in the block of their RtSharedPtr; descriptors come from
// outside and are read only within the byte count given beside them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "math/frames/geometry_types.h"
#include "motion/states/motion_state.h"
#include "profiles/limits.h"
#include "runtime/util/no_value.h"

inline constexpr HRESULT kHrDynLimitBadDescriptor = Hr(0x98118148u);
inline constexpr HRESULT kHrDynLimitUnknownType = Hr(0x98118F73u);

inline bool IsDefaultMarker(double x) { return HasBits(x, kDefaultBits); }
// Neither infinite nor NaN.
inline bool IsFiniteLimit(double x) {
    return (std::bit_cast<uint64_t>(x) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
}
// A value still to be filled from another limit: the Default marker or its PLC form.
inline bool IsDefaultLimit(double x) { return IsDefaultMarker(x) || x == kPlcDefault; }
// The Invalid marker or its PLC form.
inline bool IsInvalidLimit(double x) { return IsNoValueMarker(x) || x == kPlcInvalid; }

enum DynLimitKind : int32_t {
    kDynLimitContainer = 1,
    kDynLimitCoordinates = 2,
    kDynLimitPathXY = 3,
    kDynLimitPathXYZ = 4,
    kDynLimitCartesianXY = 5,
    kDynLimitCartesianXYZ = 6,
};

inline constexpr uint16_t kDynLimitDescriptorVersion = 32;
inline constexpr uint16_t kDynLimitTypeContainer = 1;
inline constexpr uint16_t kDynLimitTypePathXYZ = 16;
inline constexpr uint16_t kDynLimitTypePathXY = 17;
inline constexpr uint16_t kDynLimitTypeCartesianXYZ = 32;
inline constexpr uint16_t kDynLimitTypeCartesianXY = 33;
inline constexpr uint16_t kDynLimitTypeCoordinates = 48;
inline constexpr uint32_t kDynLimitHeaderSize = 8;

struct DynLimitHeader {
    uint16_t version;
    uint16_t type;
    uint32_t length;
};

// Little-endian field access without alignment assumptions.
inline uint16_t LoadDescriptorU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t LoadDescriptorU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline double LoadDescriptorF64(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void StoreDescriptorU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void StoreDescriptorU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void StoreDescriptorF64(uint8_t* p, double v) { std::memcpy(p, &v, 8); }

// The header of a descriptor of `available` bytes; false when the header or
// its length does not fit.
bool ReadDynLimitHeader(const uint8_t* d, uint32_t available, DynLimitHeader& header);
void WriteDynLimitHeader(uint8_t* buffer, uint16_t type, uint32_t length);

struct ChartJetEntry {
    RtSharedPtr<CMcsChart> chart;
    uint8_t chartData[88];
    CoordinateJet jets[6];
    uint64_t jetCount;
};

// The evaluation input at one path point.
struct JetSet {
    FrameState frame;
    ChartJetEntry entries[3];
    uint64_t entryCount;
    CoordinateJet additionalAxes[8];
    uint64_t additionalAxisCount;
    Vec3 originVelocity;
    Vec3 originAcceleration;
    Vec3 originJerk;
    Vec3 angularVelocity;
    Vec3 angularAcceleration;
    Vec3 angularJerk;

    JetSet() : entryCount(0) { Init(); }
    JetSet(const JetSet&) = delete;
    JetSet& operator=(const JetSet&) = delete;

    void Init();
    // The derived vectors are not copied.
    void CopyFrom(const JetSet& other);
};

// {absolute, relative} tolerance pairs for velocity, acceleration, jerk.
struct DynLimitTolerances {
    double velocityAbsolute, velocityRelative;
    double accelerationAbsolute, accelerationRelative;
    double jerkAbsolute, jerkRelative;
};

bool PassesUpperLimit(double x, double limit, double absolute, double relative);
bool PassesLowerLimit(double x, double limit, double absolute, double relative);

// Narrowing of a caller's bound; true when it changed.
inline bool TightenLower(double& bound, double candidate) {
    if (bound != bound) {
        if (candidate != candidate) return false;
        bound = candidate;
        return true;
    }
    if (candidate > bound) {
        bound = candidate;
        return true;
    }
    return false;
}
inline bool TightenUpper(double& bound, double candidate) {
    if (bound != bound) {
        if (candidate != candidate) return false;
        bound = candidate;
        return true;
    }
    if (candidate < bound) {
        bound = candidate;
        return true;
    }
    return false;
}

class DynLimit {
public:
    virtual uint32_t GetDescriptorSize() const = 0;
    virtual HRESULT WriteDescriptor(uint8_t* buffer, uint32_t capacity) const = 0;
    // `available` bytes are readable from d.
    virtual HRESULT ReadDescriptor(const uint8_t* d, uint32_t available) = 0;
    virtual ~DynLimit() = default;
    virtual RtSharedPtr<DynLimit> Clone() const = 0;
    virtual int32_t GetKind() const = 0;
    virtual void MergeDefaults(const DynLimit& other) = 0;
    virtual bool HasInvalidLimits() const = 0;
    virtual HRESULT BindCharts(const RtSharedPtr<CMcsChart>& chart, uint32_t additionalAxisCount,
                               const RtSharedPtr<CMcsChart>& secondChart) = 0;
    virtual void GetRequiredFrameDerivatives(uint8_t& translational, uint8_t& angular) const = 0;
    virtual bool GetVelocityBounds(const JetSet& jets, double& lower, double& upper) const = 0;
    virtual bool GetAccelerationBounds(const JetSet& jets, double sd, double& lower,
                                       double& upper) const = 0;
    virtual bool GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower,
                               double& upper) const = 0;
    virtual bool GetVelocityBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                             double& lower, double& upper) const = 0;
    virtual bool GetAccelerationBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                                 double sd, double& lower, double& upper) const = 0;
    virtual bool GetJerkBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                         double sd, double sdd, double& lower, double& upper) const = 0;
    virtual bool IsWithinLimits(const JetSet& jets, uint32_t order,
                                const DynLimitTolerances& tolerances) const = 0;

    // Ranges for one motion direction {ox, oy, oz, wx, wy, wz}; untouched bounds
    // stay the Invalid marker.
    LimitBox EvaluateLimits(const double direction[6]) const;
};
