// A list of dynamic limits that all apply: ranges are the children's
// intersection. Also the factory that builds any kind from a descriptor.
#pragma once

#include "motion/dynlimits/dyn_limit.h"
#include "runtime/containers/rt_inline_vector.h"

using DynLimitVector = RtInlineVector<RtSharedPtr<DynLimit>, 4>;

// Containers nested deeper than this are refused as malformed.
inline constexpr uint32_t kDynLimitMaxNesting = 8;

class ContainerDynLimit final : public DynLimit {
public:
    ContainerDynLimit() = default;
    ~ContainerDynLimit() override { ClearChildren(); }

    uint32_t GetDescriptorSize() const override;
    HRESULT WriteDescriptor(uint8_t* buffer, uint32_t capacity) const override;
    HRESULT ReadDescriptor(const uint8_t* d, uint32_t available) override;
    RtSharedPtr<DynLimit> Clone() const override;
    int32_t GetKind() const override { return kDynLimitContainer; }
    void MergeDefaults(const DynLimit& other) override;
    bool HasInvalidLimits() const override;
    HRESULT BindCharts(const RtSharedPtr<CMcsChart>& chart, uint32_t additionalAxisCount,
                       const RtSharedPtr<CMcsChart>& secondChart) override;
    void GetRequiredFrameDerivatives(uint8_t& translational, uint8_t& angular) const override;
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

    // Last first.
    void ClearChildren();
    void AddChild(const RtSharedPtr<DynLimit>& child) { children_.PushBack(child); }
    const DynLimitVector& Children() const { return children_; }

    // `depth` counts the Containers around this one.
    HRESULT ReadDescriptorAtDepth(const uint8_t* d, uint32_t available, uint32_t depth);

private:
    DynLimitVector children_;
};

RtSharedPtr<DynLimit> ConstructContainerDynLimit();

struct DynLimitResult {
    RtSharedPtr<DynLimit> limit;
    HRESULT hr;
};

// Builds a limit of any kind from a descriptor of which `available` bytes
// are readable; nothing survives a failure.
DynLimitResult CreateDynLimit(const uint8_t* d, uint32_t available);
DynLimitResult CreateDynLimitAtDepth(const uint8_t* d, uint32_t available, uint32_t depth);
