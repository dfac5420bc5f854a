// The host's encoder axis: its records over a ramp on a test clock and over
// another axis's actual position, and the three commands it takes at once.
#include "axis/host_encoder_axis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/init_param_builder.h"
#include "host/requester_command.h"
#include "runtime/commands/command_status.h"
#include "runtime/platform_fakes.h"
#include "runtime/util/no_value.h"

namespace {

constexpr uint32_t kEncoderOid = 0x05010400;
constexpr uint32_t kSourceOid = 0x05010100;

// An axis whose actual values record is given.
class SourceAxis final : public FakeObject<IServedObject> {
public:
    double position = 0.0, velocity = 0.0;
    HRESULT GetClassId(Guid*) override { return S_OK_; }
    HRESULT GetObjectId(uint32_t*) override { return S_OK_; }
    HRESULT GetObjectName(char*, uint32_t) override { return S_OK_; }
    HRESULT SetObjectId(uint32_t) override { return S_OK_; }
    HRESULT SetObjectName(const char*) override { return S_OK_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return S_OK_; }
    HRESULT GetObjState(uint32_t* s) override { return *s = 8, S_OK_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (pid != 0x0503C014 || *length < 56) return kHrUnknownParameter;
        uint8_t r[56] = {};
        std::memcpy(r + 8, &position, 8);
        std::memcpy(r + 16, &velocity, 8);
        std::memcpy(data, r, 56);
        *length = 56;
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return S_OK_; }
    HRESULT GetParentId(uint32_t*) override { return S_OK_; }
    HRESULT SetParentId(uint32_t) override { return S_OK_; }
};

class HostEncoderAxisTest : public ::testing::Test {
protected:
    ~HostEncoderAxisTest() override {
        if (encoder) {
            encoder->SetObjState(1, &server, nullptr);
            encoder->Release();
        }
        for (HostRequesterCommand* c : commands) c->Release();
    }
    HRESULT Create(const InitParamListBuilder& list) {
        encoder = new HostEncoderAxis;
        encoder->SetObjectId(kEncoderOid);
        encoder->SetClock([this] { return now; });
        return encoder->SetObjState(2, &server, list.List());
    }
    template <class T>
    T Read(uint32_t pid, size_t at) {
        uint8_t r[32] = {};
        uint32_t length = sizeof r;
        EXPECT_EQ(encoder->GetObjPara(pid, &length, r, 0), S_OK_);
        T v;
        std::memcpy(&v, r + at, sizeof v);
        return v;
    }
    HostRequesterCommand* Send(uint32_t type, uint32_t size, uint16_t mode16, uint32_t mode32, double value) {
        std::vector<uint8_t> r(size, 0);
        const uint32_t head[2] = {type, size};
        std::memcpy(r.data(), head, 8);
        if (type == 0x1019) {
            std::memcpy(r.data() + 8, &mode16, 2);
            std::memcpy(r.data() + 16, &value, 8);
        } else if (type == 0xB4) {
            std::memcpy(r.data() + 8, &value, 8);
            std::memcpy(r.data() + 16, &mode32, 4);
        }
        auto* c = new HostRequesterCommand(r, 1, 8, 0, 0);
        commands.push_back(c);
        HRESULT code = E_FAIL_;
        encoder->SubmitCommand(&code, c);
        EXPECT_EQ(code, S_OK_);
        return c;
    }

    FakeObjectServer server;
    HostEncoderAxis* encoder = nullptr;
    int64_t now = 1'000'000'000;
    std::vector<HostRequesterCommand*> commands;
};

TEST_F(HostEncoderAxisTest, RampRecordsAndTheirOrigin) {
    InitParamListBuilder list;
    list.Add(kPidEncoderRampVelocity, 2.0);
    list.Add(kPidEncoderModuloPeriod, 10.0);
    ASSERT_EQ(Create(list), S_OK_);
    now += 3'500'000'000;  // 3.5 s: 7 units
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcAct, 8), 7.0);
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcAct, 16), 2.0);
    EXPECT_EQ(Read<uint32_t>(kPidEncoderMcToPlcStd, 0), kEncoderOid);
    EXPECT_EQ(Read<uint8_t>(kPidEncoderMcToPlcStd, 5), 1);
    EXPECT_EQ(Read<int64_t>(kPidEncoderMcToPlcStd, 16), now);
    now += 4'000'000'000;  // 15: turn 1 at 5
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcModulo, 8), 5.0);
    EXPECT_EQ(Read<int64_t>(kPidEncoderMcToPlcModulo, 16), 1);

    EXPECT_EQ(Send(0x1019, 32, 1, 0, 100.0)->State(), uint32_t(kCommandDone));
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcAct, 8), 100.0);
    now += 1'000'000'000;
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcAct, 8), 102.0);
    EXPECT_EQ(Send(0x1019, 32, 2, 0, -2.0)->Result(), 0);
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcAct, 8), 100.0);
    EXPECT_EQ(Send(0x1019, 32, 0, 0, 1.0)->Result(), Hr(0x98118148u));
    EXPECT_EQ(Send(0x1019, 32, 1, 0, kNoValueMarker)->Result(), Hr(0x98118148u));
    // Not valid, then valid again at a position.
    EXPECT_EQ(Send(0xB4, 24, 0, 1, 0.0)->Result(), 0);
    EXPECT_EQ(Read<uint8_t>(kPidEncoderMcToPlcStd, 5), 0);
    EXPECT_EQ(Send(0xB4, 24, 0, 2, -3.0)->Result(), 0);
    EXPECT_EQ(Read<uint8_t>(kPidEncoderMcToPlcStd, 5), 1);
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcAct, 8), -3.0);
    EXPECT_EQ(Send(0xB4, 24, 0, 3, 0.0)->Result(), Hr(0x98118148u));
    EXPECT_EQ(Send(0x1013, 16, 0, 0, 0.0)->State(), uint32_t(kCommandDone));
    // Other types, and a record of another size.
    EXPECT_EQ(Send(0x1088, 56, 0, 0, 0.0)->Result(), kHrCommandNotSupported);
    EXPECT_EQ(Send(0x1019, 24, 1, 0, 0.0)->Result(), Hr(0x98118FE3u));
}

TEST_F(HostEncoderAxisTest, FollowsAnotherAxisOrShowsNoValue) {
    SourceAxis source;
    InitParamListBuilder list;
    list.Add(kPidEncoderSourceAxis, kSourceOid);
    ASSERT_EQ(Create(list), S_OK_);
    EXPECT_EQ(std::bit_cast<uint64_t>(Read<double>(kPidEncoderMcToPlcAct, 8)), kNoValueBits);
    EXPECT_EQ(Read<uint8_t>(kPidEncoderMcToPlcStd, 5), 0);
    EXPECT_EQ(Send(0x1019, 32, 1, 0, 1.0)->Result(), Hr(0x98118148u));
    server.Serve(kSourceOid, kIidServedObject, &source);
    source.position = 12.5;
    source.velocity = -1.0;
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcAct, 8), 12.5);
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcAct, 16), -1.0);
    EXPECT_EQ(Send(0x1019, 32, 2, 0, 0.5)->Result(), 0);
    source.position = 20.0;
    EXPECT_EQ(Read<double>(kPidEncoderMcToPlcAct, 8), 20.5);
    EXPECT_EQ(source.refs, 1);
}

TEST_F(HostEncoderAxisTest, BadInitParameters) {
    InitParamListBuilder period;
    period.Add(kPidEncoderModuloPeriod, 0.0);
    EXPECT_LT(Create(period), 0);
    encoder->Release();
    InitParamListBuilder narrow;
    narrow.Add(kPidEncoderSourceAxis, uint16_t{1});
    EXPECT_LT(Create(narrow), 0);
    encoder->Release();
    encoder = nullptr;
}

}  // namespace
