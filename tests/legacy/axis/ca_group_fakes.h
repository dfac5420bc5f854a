// A collision-avoidance group as a legacy axis sees it: the host that
// records each publication and the group view.
#pragma once

#include "legacy/axis/ca_membership.h"
#include "runtime/platform_fakes.h"

namespace legacy_axis_test {

// A served object that answers nothing but what a test overrides.
class StubServedObject : public FakeObject<IServedObject> {
public:
    // Every method here fails without writing its out parameter, so code under test has to look at
    // the result before using the value. A test object overrides just the calls it needs.
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t, uint32_t*, void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
};

// Records the arguments of the latest call and counts the calls, so a test can check afterwards
// what reached the group. Publishing and registering share lastIndex and last; the two counters
// tell which of them ran.
class FakeHost final : public ICaGroupHost {
public:
    // Returned by value on each call, so a test can change parameters between two commands and the
    // next read sees the change.
    CaGroupParameters ReadParameters() override { return parameters; }
    void PublishMember(int32_t index, const TimedAxisState& s, bool renew) override {
        lastIndex = index;
        last = s;
        renewed = renew;
        ++published;
    }
    // Records before it answers: a registration made to fail through registerResult still counts
    // and still overwrites last.
    HRESULT RegisterMember(int32_t index, const TimedAxisState& s) override {
        lastIndex = index;
        last = s;
        ++registered;
        return registerResult;
    }
    void RemoveAxisByOid(uint32_t oid) override { removedOid = oid; }
    CaGroupParameters parameters;
    uint32_t removedOid = 0;
    int registered = 0;
    HRESULT registerResult = S_OK_;
    // Stays -1 until a member is published or registered, which keeps "no call yet" apart from
    // member 0.
    int32_t lastIndex = -1;
    TimedAxisState last{};
    bool renewed = false;
    int published = 0;
};

class FakeGroup final : public ICaGroupView {
public:
    bool IsGroupOperational() override { return operational; }
    uint32_t GetGroupOid() override { return 0x05010777u; }
    // Operational by default; a test clears it to make the group view answer otherwise.
    bool operational = true;
};

}  // namespace legacy_axis_test
