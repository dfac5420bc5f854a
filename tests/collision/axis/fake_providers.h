// Axis providers with closed-form maps: the own space's position is
// k * common + c (velocities and accelerations scaled by k). They count
// their conversions and can be told to fail.
#pragma once

#include "collision/axis/axis_providers.h"

namespace axis_proxy_test {

// One linear map for several provider interfaces: Face is the interface to implement, and derived
// fakes add only what theirs needs beyond it. Tests may change failing and read calls directly. k
// must not be 0, since the way back divides by it.
template <class Face>
class LinearMap : public Face {
public:
    LinearMap(int32_t id, double k, double c) : id(id), k(k), c(c) {}

    // Converts into a temporary and copies it back only on success, so a failed call leaves the
    // caller's state as it was.
    HRESULT ToAxisSpace(SpaceState& s) override {
        SpaceState out{};
        const HRESULT r = ToAxisSpaceChecked(s, out);
        if (r == S_OK_) s = out;
        return r;
    }
    HRESULT SetReference(const SpaceState&) override { return S_OK_; }
    // The call is counted before it can fail, and failing is checked before the space. A failing
    // fake thus answers kHrSpaceNotBound even for a space it does not know.
    HRESULT FromAxisSpace(const SpaceState& s, SpaceState& out) override {
        ++calls;
        if (failing) return kHrSpaceNotBound;
        if (s.spaceId != 0) return kHrSpaceUnknown;
        out = {k * s.velocity, k * s.acceleration, k * s.position + c, id};
        return S_OK_;
    }
    HRESULT ToAxisSpaceChecked(const SpaceState& s, SpaceState& out) override {
        ++calls;
        if (failing) return kHrSpaceNotBound;
        if (s.spaceId != id) return kHrSpaceUnknown;
        out = {s.velocity / k, s.acceleration / k, (s.position - c) / k, 0};
        return S_OK_;
    }
    // Values ignore the failing switch and the call counter; the second argument has no effect on
    // a linear map.
    ValueResult ConvertValue(double value, double) override { return {S_OK_, k * value + c}; }
    ValueResult ConvertValueBack(double value, double) override { return {S_OK_, (value - c) / k}; }
    HRESULT ValidateState(const SpaceState&) override { return S_OK_; }
    bool IsKnownSpace(int32_t s) override { return s == 0 || s == id; }
    HRESULT ConvertForTarget(SpaceState&, int32_t*) override { return kHrSpaceUnknown; }
    HRESULT ConvertForTargetSecond(SpaceState&, int32_t*) override { return kHrSpaceUnknown; }
    int32_t GetSpaceId() override { return id; }

    int32_t id;
    double k, c;
    int calls = 0;
    bool failing = false;
};

using FakeAxis = LinearMap<PositionSpace>;

// Secondary conversion: into space `secondaryId` at common position + 100.
class FakeModulo final : public LinearMap<ICaModuloProvider> {
public:
    FakeModulo(int32_t id, double k, double c, int32_t secondaryId, double period)
        : LinearMap(id, k, c), secondaryId(secondaryId), period(period) {}
    bool SecondaryEnabled() override { return secondary; }
    // Takes states in space 0 only and uses neither k nor c: 3 becomes 103. It follows neither
    // failing nor calls, so the main and the secondary conversion are switched separately.
    int32_t ConvertSecondary(const SpaceState& s, SpaceState& out) override {
        if (s.spaceId != 0) return -1;
        out = {s.velocity, s.acceleration, s.position + 100.0, secondaryId};
        return 0;
    }
    // The period is reported even with isModulo off, so a caller has to look at the flag.
    CaModuloSettings ModuloSettings() override { return {0.0, period, isModulo}; }

    int32_t secondaryId;
    double period;
    bool secondary = true;
    bool isModulo = true;
};

// Periods scale like positions.
class FakeLength final : public LinearMap<ICaLengthProvider> {
public:
    using LinearMap::LinearMap;
    // A period is a distance, so the offset c is left out: with k = 2, 100 becomes 200. On failure
    // out is not written.
    int32_t ConvertLength(double common, double& out) override {
        if (lengthFails) return -1;
        out = k * common;
        return 0;
    }
    bool lengthFails = false;
};

}  // namespace axis_proxy_test
