#include "motion/dynlimits/container_dyn_limit.h"

#include "motion/dynlimits/cartesian_dyn_limit.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"

void ContainerDynLimit::ClearChildren() { children_.Clear(); }

uint32_t ContainerDynLimit::GetDescriptorSize() const {
    uint32_t size = 16;
    for (const auto& c : children_) size += c->GetDescriptorSize();
    return size;
}

HRESULT ContainerDynLimit::WriteDescriptor(uint8_t* buffer, uint32_t capacity) const {
    const uint32_t length = GetDescriptorSize();
    if (buffer == nullptr || capacity < length) return kHrDynLimitBadDescriptor;
    WriteDynLimitHeader(buffer, kDynLimitTypeContainer, length);
    StoreDescriptorU32(buffer + 8, static_cast<uint32_t>(children_.Count()));
    StoreDescriptorU32(buffer + 12, 0);
    uint32_t position = 16;
    for (const auto& c : children_) {
        // Each child gets only what is left, so a child can never write past the buffer.
        const uint32_t room = capacity - position;
        if (room == 0) break;
        const HRESULT hr = c->WriteDescriptor(buffer + position, room);
        if (Failed(hr)) return hr;
        const uint32_t written = LoadDescriptorU32(buffer + position + 4);
        if (written > room) return kHrDynLimitBadDescriptor;
        position += written;
    }
    return position == length ? S_OK_ : kHrDynLimitBadDescriptor;
}

HRESULT ContainerDynLimit::ReadDescriptor(const uint8_t* d, uint32_t available) {
    return ReadDescriptorAtDepth(d, available, 0);
}

HRESULT ContainerDynLimit::ReadDescriptorAtDepth(const uint8_t* d, uint32_t available, uint32_t depth) {
    DynLimitHeader h;
    if (!ReadDynLimitHeader(d, available, h) || h.version != kDynLimitDescriptorVersion ||
        h.type != kDynLimitTypeContainer || h.length < 16)
        return kHrDynLimitBadDescriptor;
    if (depth >= kDynLimitMaxNesting) return kHrDynLimitBadDescriptor;
    const uint32_t count = LoadDescriptorU32(d + 8);
    // Every kind needs at least 16 bytes: a count beyond that is refused before reserving.
    if (count > (h.length - 16) / 16) return kHrDynLimitBadDescriptor;
    ClearChildren();
    children_.Reserve(count);
    uint32_t position = 16;
    for (uint32_t i = 0; i < count; ++i) {
        if (position >= h.length) return kHrDynLimitBadDescriptor;
        DynLimitHeader ch;
        if (!ReadDynLimitHeader(d + position, h.length - position, ch)) return kHrDynLimitBadDescriptor;
        DynLimitResult r = CreateDynLimitAtDepth(d + position, ch.length, depth + 1);
        if (Failed(r.hr)) return r.hr;
        children_.PushBack(std::move(r.limit));
        position += ch.length;
    }
    return position == h.length ? S_OK_ : kHrDynLimitBadDescriptor;
}

RtSharedPtr<DynLimit> ContainerDynLimit::Clone() const {
    RtSharedPtr<ContainerDynLimit> copy = MakeSharedInPlace<ContainerDynLimit>();
    copy->children_.Reserve(children_.Count());
    for (const auto& c : children_) copy->children_.PushBack(c->Clone());
    return RtSharedPtr<DynLimit>(std::move(copy));
}

void ContainerDynLimit::MergeDefaults(const DynLimit& other) {
    for (auto& c : children_) c->MergeDefaults(other);
}

bool ContainerDynLimit::HasInvalidLimits() const {
    for (const auto& c : children_)
        if (c->HasInvalidLimits()) return true;
    return false;
}

HRESULT ContainerDynLimit::BindCharts(const RtSharedPtr<CMcsChart>& chart, uint32_t additionalAxisCount,
                                      const RtSharedPtr<CMcsChart>& secondChart) {
    for (auto& c : children_) {
        const HRESULT hr = c->BindCharts(chart, additionalAxisCount, secondChart);
        if (hr < 0) return hr;
    }
    return S_OK_;
}

void ContainerDynLimit::GetRequiredFrameDerivatives(uint8_t& translational, uint8_t& angular) const {
    for (const auto& c : children_) c->GetRequiredFrameDerivatives(translational, angular);
}

bool ContainerDynLimit::GetVelocityBounds(const JetSet& jets, double& lower, double& upper) const {
    bool changed = false;
    for (const auto& c : children_) changed |= c->GetVelocityBounds(jets, lower, upper);
    return changed;
}

bool ContainerDynLimit::GetAccelerationBounds(const JetSet& jets, double sd, double& lower,
                                              double& upper) const {
    bool changed = false;
    for (const auto& c : children_) changed |= c->GetAccelerationBounds(jets, sd, lower, upper);
    return changed;
}

bool ContainerDynLimit::GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower,
                                      double& upper) const {
    bool changed = false;
    for (const auto& c : children_) changed |= c->GetJerkBounds(jets, sd, sdd, lower, upper);
    return changed;
}

bool ContainerDynLimit::GetVelocityBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                                    double& lower, double& upper) const {
    bool changed = false;
    for (const auto& c : children_) changed |= c->GetVelocityBoundsWithOffset(path, offset, lower, upper);
    return changed;
}

bool ContainerDynLimit::GetAccelerationBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                                        double sd, double& lower, double& upper) const {
    bool changed = false;
    for (const auto& c : children_)
        changed |= c->GetAccelerationBoundsWithOffset(path, offset, sd, lower, upper);
    return changed;
}

bool ContainerDynLimit::GetJerkBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                                double sdd, double& lower, double& upper) const {
    bool changed = false;
    for (const auto& c : children_)
        changed |= c->GetJerkBoundsWithOffset(path, offset, sd, sdd, lower, upper);
    return changed;
}

bool ContainerDynLimit::IsWithinLimits(const JetSet& jets, uint32_t order,
                                       const DynLimitTolerances& tolerances) const {
    for (const auto& c : children_)
        if (!c->IsWithinLimits(jets, order, tolerances)) return false;
    return true;
}

RtSharedPtr<DynLimit> ConstructContainerDynLimit() {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<ContainerDynLimit>());
}

DynLimitResult CreateDynLimit(const uint8_t* d, uint32_t available) { return CreateDynLimitAtDepth(d, available, 0); }

DynLimitResult CreateDynLimitAtDepth(const uint8_t* d, uint32_t available, uint32_t depth) {
    DynLimitResult result{RtSharedPtr<DynLimit>(), kHrDynLimitBadDescriptor};
    if (d == nullptr || available < 2 || LoadDescriptorU16(d) != kDynLimitDescriptorVersion) return result;
    if (available < 4) return result;
    HRESULT hr = S_OK_;
    switch (LoadDescriptorU16(d + 2)) {
    case kDynLimitTypeContainer: {
        RtSharedPtr<ContainerDynLimit> c = MakeSharedInPlace<ContainerDynLimit>();
        hr = c->ReadDescriptorAtDepth(d, available, depth);
        result.limit = std::move(c);
        break;
    }
    case kDynLimitTypePathXYZ: result.limit = ConstructPathXYZDynLimit(); break;
    case kDynLimitTypePathXY: result.limit = ConstructPathXYDynLimit(); break;
    case kDynLimitTypeCartesianXYZ: result.limit = ConstructCartesianXYZDynLimit(); break;
    case kDynLimitTypeCartesianXY: result.limit = ConstructCartesianXYDynLimit(); break;
    case kDynLimitTypeCoordinates: result.limit = ConstructCoordinatesDynLimit(); break;
    default: result.hr = kHrDynLimitUnknownType; return result;
    }
    if (LoadDescriptorU16(d + 2) != kDynLimitTypeContainer) hr = result.limit->ReadDescriptor(d, available);
    if (Failed(hr)) {
        result.limit.Reset();
        result.hr = hr;
        return result;
    }
    result.hr = S_OK_;
    return result;
}
