// The host's track connection: its init parameters, the data the tests
// write at run time, and the planar side's holder it keeps and lets go.
#include "planar/host_track_connection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/init_param_builder.h"
#include "runtime/platform_fakes.h"

namespace {

// A holder that counts its references.
class Holder final : public IComponentBase {
public:
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE_; }
    uint32_t refs = 1;
};

TEST(HostTrackConnection, ParametersDataAndTheHolder) {
    FakeObjectServer server;
    auto* c = new HostTrackConnection;
    c->SetObjectId(0x05FF0700);
    const double pose[3] = {100, 50, 90}, tangent[3] = {0, 1, 0}, bad[3] = {0, NAN, 0};
    InitParamListBuilder badList;
    badList.AddBytes(kPidHostConnectionPose, bad, 24);
    EXPECT_NE(c->SetObjState(2, &server, badList.List()), S_OK_);
    InitParamListBuilder list;
    list.AddBytes(kPidHostConnectionPose, pose, 24);
    list.AddBytes(kPidHostConnectionTangent, tangent, 24);
    ASSERT_EQ(c->SetObjState(2, &server, list.List()), S_OK_);
    double v[6] = {};
    ASSERT_EQ(c->GetConfiguredPose(v), S_OK_);
    EXPECT_EQ(v[1], 50);
    EXPECT_EQ(v[2], 90);
    EXPECT_EQ(v[4], 1);
    // The pose is fixed once configured.
    EXPECT_EQ(c->SetObjPara(kPidHostConnectionPose, 24, pose, 0), kHrUnknownParameter);

    uint8_t in[16] = {4, 0, 0, 0, 7}, out[16] = {};
    EXPECT_EQ(c->SetObjPara(kPidHostConnectionInData, 8, in, 0), kHrWrongSize);
    ASSERT_EQ(c->SetObjPara(kPidHostConnectionInData, 16, in, 0), S_OK_);
    ASSERT_EQ(c->ReadInConnectionData(out), S_OK_);
    EXPECT_EQ(std::memcmp(in, out, 16), 0);
    EXPECT_EQ(c->IsOutConnectionReady(), 0);
    const uint8_t one = 1;
    ASSERT_EQ(c->SetObjPara(kPidHostConnectionOutReady, 1, &one, 0), S_OK_);
    EXPECT_EQ(c->IsOutConnectionReady(), 1);

    void* face = nullptr;
    ASSERT_EQ(c->QueryInterface(kIidTrackConnectionSource, &face), S_OK_);
    static_cast<ITrackConnectionSource*>(face)->Release();
    Holder h;
    ASSERT_EQ(c->SetHolder(&h), S_OK_);
    EXPECT_EQ(h.refs, 2u);
    IComponentBase* got = c->GetHolder();
    EXPECT_EQ(got, &h);
    got->Release();
    // Back to INIT lets the holder go.
    ASSERT_EQ(c->SetObjState(1, &server, nullptr), S_OK_);
    EXPECT_EQ(h.refs, 1u);
    EXPECT_EQ(c->GetHolder(), nullptr);
    EXPECT_EQ(c->Release(), 0u);
}

}  // namespace
