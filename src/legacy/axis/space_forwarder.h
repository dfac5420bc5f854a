// The space operations of a provider face (length or modulo) answered by a
// position space the provider holds.
#pragma once

#include "axis/commands/companions/position_spaces.h"

// The derived class owns the position space and names it through Inner, which is asked again on
// each call. This base therefore stores no pointer that could go stale.
template <class Face>
class SpaceForwarder : public Face {
public:
    HRESULT ToAxisSpace(SpaceState& s) override { return Inner().ToAxisSpace(s); }
    HRESULT SetReference(const SpaceState& s) override { return Inner().SetReference(s); }
    HRESULT FromAxisSpace(const SpaceState& s, SpaceState& out) override { return Inner().FromAxisSpace(s, out); }
    HRESULT ToAxisSpaceChecked(const SpaceState& s, SpaceState& out) override {
        return Inner().ToAxisSpaceChecked(s, out);
    }
    ValueResult ConvertValue(double v, double at) override { return Inner().ConvertValue(v, at); }
    ValueResult ConvertValueBack(double v, double at) override { return Inner().ConvertValueBack(v, at); }
    HRESULT ValidateState(const SpaceState& s) override { return Inner().ValidateState(s); }
    bool IsKnownSpace(int32_t id) override { return Inner().IsKnownSpace(id); }
    HRESULT ConvertForTarget(SpaceState& s, int32_t* r) override { return Inner().ConvertForTarget(s, r); }
    HRESULT ConvertForTargetSecond(SpaceState& s, int32_t* r) override { return Inner().ConvertForTargetSecond(s, r); }
    int32_t GetSpaceId() override { return Inner().GetSpaceId(); }

protected:
    // Returns a reference, so the space must exist before a forwarded operation is called;
    // ReferenceTrackLink dereferences its shared pointer here. It is pure virtual, so a
    // constructor or destructor of this base must not use it.
    virtual PositionSpace& Inner() = 0;
};
