// Bounds on the speed along the path and on its tangential derivatives, in
// the XY plane or in space.
#pragma once

#include "motion/dynlimits/dyn_limit.h"

class PathDynLimit : public DynLimit {
public:
    uint32_t GetDescriptorSize() const override { return 56; }
    HRESULT WriteDescriptor(uint8_t* buffer, uint32_t capacity) const override;
    HRESULT ReadDescriptor(const uint8_t* d, uint32_t available) override;
    int32_t GetKind() const override { return xyz_ ? kDynLimitPathXYZ : kDynLimitPathXY; }
    void MergeDefaults(const DynLimit& other) override;
    bool HasInvalidLimits() const override;
    HRESULT BindCharts(const RtSharedPtr<CMcsChart>&, uint32_t, const RtSharedPtr<CMcsChart>&) override {
        return S_OK_;
    }
    void GetRequiredFrameDerivatives(uint8_t& translational, uint8_t&) const override {
        translational = 1;
    }
    bool GetVelocityBounds(const JetSet& jets, double& lower, double& upper) const final;
    bool GetAccelerationBounds(const JetSet& jets, double sd, double& lower, double& upper) const final;
    bool GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower, double& upper) const final;
    bool GetVelocityBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double& lower,
                                     double& upper) const override;
    bool GetAccelerationBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                         double& lower, double& upper) const override;
    bool GetJerkBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                 double sdd, double& lower, double& upper) const override;
    bool IsWithinLimits(const JetSet& jets, uint32_t order,
                        const DynLimitTolerances& tolerances) const override;

    // What the three bounds at path speed 0 (sd = sdd = 0) take of a point:
    // the same values the three calls form each on its own, so that path
    // sampling, which asks two limits at every sample, forms them once.
    struct TermsAtRest {
        bool moving;  // the cut origin velocity is not zero
        double r;     // 1 / |v|
        double n;     // |v|
        double accelerationOffset;
        double jerkOffset;
    };
    // From the origin's velocity, acceleration and jerk (a JetSet's origin
    // vectors).
    TermsAtRest GetTermsAtRest(const Vec3& velocity, const Vec3& acceleration, const Vec3& jerk) const;
    // The bounds of the three calls at sd = sdd = 0 narrowed into box, from
    // terms of a limit of the same plane.
    void TightenBoundsAtRest(const TermsAtRest& terms, LimitBox& box) const;
    bool SharesPlane(const PathDynLimit& other) const { return xyz_ == other.xyz_; }

    LimitBox limits;

protected:
    explicit PathDynLimit(bool xyz);
    uint16_t TypeCode() const { return xyz_ ? kDynLimitTypePathXYZ : kDynLimitTypePathXY; }
    Vec3 Cut(const Vec3& v) const { return xyz_ ? v : Vec3{v.x, v.y, 0.0}; }

private:
    bool xyz_;
};

class PathXYDynLimit final : public PathDynLimit {
public:
    PathXYDynLimit() : PathDynLimit(false) {}
    RtSharedPtr<DynLimit> Clone() const override;
};

class PathXYZDynLimit final : public PathDynLimit {
public:
    PathXYZDynLimit() : PathDynLimit(true) {}
    RtSharedPtr<DynLimit> Clone() const override;
};

RtSharedPtr<DynLimit> ConstructPathXYDynLimit();
RtSharedPtr<DynLimit> ConstructPathXYZDynLimit();
// vmin 0; the minima are the sign flips of deceleration and jerk.
RtSharedPtr<DynLimit> ConstructPathXYDynLimitFromLimitSet(const LimitSet& set);
// -x, except for the markers and their PLC forms, which keep their meaning.
double SignFlipLimit(double x);
