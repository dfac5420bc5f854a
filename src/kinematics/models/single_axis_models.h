// Models of the single-axis transformations: one linear axis (x, y, z), one
// rotary axis (about x, y, z) and one Denavit-Hartenberg joint (prismatic or
// revolute). Each holds the mass properties of its three links (base side,
// moving link, tool end) as the core's rigid bodies and the body parameters
// make them, and the class's geometric parameters. No parameter check ever
// fails.
#pragma once

#include "kinematics/base/kin_model_base.h"

#include <cstdint>

enum class SingleAxisKind : uint8_t { kX, kY, kZ, kA, kB, kC, kZdh, kCdh };

inline constexpr uint32_t kPidSingleAxisP20 = 0x05010020;
inline constexpr uint32_t kPidSingleAxisP21 = 0x05010021;
inline constexpr uint32_t kPidSingleAxisP22 = 0x05010022;
inline constexpr uint32_t kPidSingleAxisLinkBody0 = 0x05010050;
inline constexpr uint32_t kPidSingleAxisDhTheta = 0x05010060;
inline constexpr uint32_t kPidSingleAxisDhAlpha = 0x05010061;
inline constexpr double kSingleAxisDegToRad = 0.01745329251994329;
inline constexpr double kSingleAxisMassThreshold = 1e-9;

constexpr bool IsLinearSingleAxis(SingleAxisKind k) {
    return k == SingleAxisKind::kX || k == SingleAxisKind::kY || k == SingleAxisKind::kZ;
}
constexpr bool IsRotarySingleAxis(SingleAxisKind k) {
    return k == SingleAxisKind::kA || k == SingleAxisKind::kB || k == SingleAxisKind::kC;
}
// 0, 1, 2 for the axis x, y, z of the linear and rotary kinds; z for DH.
constexpr int SingleAxisIndex(SingleAxisKind k) {
    switch (k) {
    case SingleAxisKind::kX:
    case SingleAxisKind::kA: return 0;
    case SingleAxisKind::kY:
    case SingleAxisKind::kB: return 1;
    default: return 2;
    }
}

class CSingleAxisModel : public CKinModelBase {
public:
    explicit CSingleAxisModel(SingleAxisKind kind);

    // The per-link sums of the core's rigid bodies, plus the base body on
    // link 0 and the load on link 2.
    int32_t ClassStepAfterBase(CTrafoCoreBase* node) override;
    int32_t DerivedValues() override;
    bool HasDynamicsParameters() const override;
    RigidBodyRecord GetLinkBody(uint32_t linkIndex) const override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    SingleAxisKind kind() const { return kind_; }
    // Offset of link 2 from the axis in the axis frame (rotary kinds).
    Vec3 ToolOffset() const { return {derived[0], derived[1], derived[2]}; }
    double DhTheta() const { return derived[1]; }
    double DhAlpha() const { return derived[2]; }
    double DhD() const { return p[1]; }
    double DhA() const { return p[2]; }

    RigidBodyRecord linkBody[3] = {};
    // Rotary: p20, p21, p22. DH: theta (degrees), d, a.
    double p[3] = {0.0, 0.0, 0.0};
    // Rotary: the tool offset d. DH: alpha (degrees), theta and alpha in radians.
    double derived[3] = {0.0, 0.0, 0.0};

private:
    SingleAxisKind kind_;
};

// The oval track of a linear mover: two straights of length L joined by two
// half circles of radius R (fixed), one lap T = 2 (pi R + L). The links are
// the track, the mover (fixed mass properties whatever bodies are attached)
// and the tool end.
inline constexpr uint32_t kPidRukStraightLength = 0x05010020;
inline constexpr double kRukArcRadius = 637.0;
inline constexpr double kRukMoverMass = 0.665;
inline constexpr double kRukMoverInertia[3] = {662.5755208333334, 630.6555208333334, 575.0033333333333};

class CRukCircularModel : public CSingleAxisModel {
public:
    CRukCircularModel() : CSingleAxisModel(SingleAxisKind::kX) {}

    int32_t ClassStepAfterBase(CTrafoCoreBase* node) override;
    int32_t DerivedValues() override;
    // A negative or NaN straight is refused (the message is the one the
    // class has always logged for it).
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override { return true; }
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    // 0 <= h < T for every finite s.
    double LapPosition(double s) const;
    // The track's weight of the mover's moment about z in the joint force:
    // 0 on the straights, -1/R on the arcs.
    double ArcWeight(double s) const;

    double straightLength = 0.0;
    double arcRadius = kRukArcRadius;
    double trackLength = 0.0;
};

template <SingleAxisKind K>
class CSingleAxisModelOf : public CSingleAxisModel {
public:
    CSingleAxisModelOf() : CSingleAxisModel(K) {}
};
