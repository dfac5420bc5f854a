// Bounds on the magnitudes of the frame origin's velocity, acceleration and
// jerk vectors, normal parts included, in the XY plane or in space.
#pragma once

#include "motion/dynlimits/dyn_limit.h"

class CartesianDynLimit : public DynLimit {
public:
    uint32_t GetDescriptorSize() const override { return 32; }
    HRESULT WriteDescriptor(uint8_t* buffer, uint32_t capacity) const override;
    HRESULT ReadDescriptor(const uint8_t* d, uint32_t available) override;
    int32_t GetKind() const override { return xyz_ ? kDynLimitCartesianXYZ : kDynLimitCartesianXY; }
    void MergeDefaults(const DynLimit& other) override;
    bool HasInvalidLimits() const override;
    HRESULT BindCharts(const RtSharedPtr<CMcsChart>&, uint32_t, const RtSharedPtr<CMcsChart>&) override {
        return S_OK_;
    }
    void GetRequiredFrameDerivatives(uint8_t& translational, uint8_t&) const override {
        translational = 1;
    }
    bool GetVelocityBounds(const JetSet& jets, double& lower, double& upper) const override;
    bool GetAccelerationBounds(const JetSet& jets, double sd, double& lower, double& upper) const override;
    bool GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower,
                       double& upper) const override;
    bool GetVelocityBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double& lower,
                                     double& upper) const override;
    bool GetAccelerationBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                         double& lower, double& upper) const override;
    bool GetJerkBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                 double sdd, double& lower, double& upper) const override;
    bool IsWithinLimits(const JetSet& jets, uint32_t order,
                        const DynLimitTolerances& tolerances) const override;
    virtual double Dot(const Vec3& x, const Vec3& y) const = 0;

    double velocity;
    double acceleration;
    double jerk;

protected:
    explicit CartesianDynLimit(bool xyz);
    uint16_t TypeCode() const { return xyz_ ? kDynLimitTypeCartesianXYZ : kDynLimitTypeCartesianXY; }

private:
    bool xyz_;
};

class CartesianXYDynLimit final : public CartesianDynLimit {
public:
    CartesianXYDynLimit() : CartesianDynLimit(false) {}
    RtSharedPtr<DynLimit> Clone() const override;
    double Dot(const Vec3& x, const Vec3& y) const override { return x.x * y.x + x.y * y.y; }
};

class CartesianXYZDynLimit final : public CartesianDynLimit {
public:
    CartesianXYZDynLimit() : CartesianDynLimit(true) {}
    RtSharedPtr<DynLimit> Clone() const override;
    double Dot(const Vec3& x, const Vec3& y) const override { return x.x * y.x + x.y * y.y + x.z * y.z; }
};

RtSharedPtr<DynLimit> ConstructCartesianXYDynLimit();
RtSharedPtr<DynLimit> ConstructCartesianXYZDynLimit();
