// The NC link against the host's simulated NC axis, cycle by cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "axis/host_nc_axis.h"
#include "legacy/axis/nc_axis_link.h"
#include "ortelia/ortelia.h"
#include "runtime/platform_fakes.h"

namespace {

// Keeps each message in formatted form, so a test can compare the whole text and the type.
class Logs final : public McLogger {
public:
    Logs() : McLogger(nullptr, nullptr) {}
    void Log(uint32_t type, const char* format, ...) override {
        // vsnprintf writes at most 1023 characters and a terminator here, so a longer message is
        // cut short in the recorded entry.
        char buffer[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        entries.push_back({type, buffer});
    }
    struct Entry {
        uint32_t type;
        std::string text;
    };
    std::vector<Entry> entries;
};

constexpr int64_t kCycle = 1'000'000;

// The link gets the addresses of serverRef and logs, so both are declared before it and outlive
// it. The simulated axis is number 3 and is served under its own object id; the link has to reach
// it from axisId alone.
struct LinkFixture : ::testing::Test {
    LinkFixture() : nc(3, HostNcAxisSettings{}, kCycle), link(&serverRef, &logs) {
        server.Serve(nc.Oid(), kIidLegacyNcDriver, static_cast<ILegacyNcDriver*>(&nc));
        link.axisId = 3;
    }
    // A failing ASSERT leaves just this helper: the calling test runs on, with a link that may not
    // be mapped.
    void Connected() {
        ASSERT_EQ(link.Connect(), S_OK_);
        ASSERT_EQ(link.MapData(), S_OK_);
    }
    // Reads the word straight from the area the link writes, before the NC has run a cycle. The
    // link must be mapped.
    int32_t Changing() const { return *reinterpret_cast<const int32_t*>(link.setpointArea + nc_area::kChanging); }
    // The time advances before the call, so afterwards now is the time of the cycle that has just
    // run.
    void Step() { nc.Step(now += kCycle); }

    FakeObjectServer server;
    IObjectServer* serverRef = &server;
    HostNcAxis nc;
    Logs logs;
    LegacyNcAxisLink link;
    int64_t now = 0;
};

TEST_F(LinkFixture, ConnectsByNumberAndWarnsAboutAMissingDriver) {
    Connected();
    EXPECT_STREQ(link.GetAxisName(), "NC axis");
    // Object ids lie 0x10 apart by axis number: 0x05010000 + 3 * 0x10 = 0x05010030.
    EXPECT_EQ(link.ncAxisOid, 0x05010030u);
    EXPECT_EQ(NcAxisOid(0), 0x05010000u);
    link.Disconnect();
    EXPECT_FALSE(link.mapped);
    link.axisId = 7;  // nothing served there
    EXPECT_EQ(link.Connect(), Hr(0x98118122u));
    // The count spans the whole test, so the successful connect, the mapping and the disconnect
    // before it logged nothing.
    ASSERT_EQ(logs.entries.size(), 1u);
    EXPECT_EQ(logs.entries[0].type, kLogTypeWarning);
    EXPECT_EQ(logs.entries[0].text,
              "\"NC axis\" (Axis ID: 7): Incompatible DaRu driver. Please upgrade DoVi.rod to version from Korvant "
              "3.1.4018 or newer (error code 0x98118122).");
}

TEST_F(LinkFixture, MapDataFailsWithoutAreas) {
    ASSERT_EQ(link.Connect(), S_OK_);
    nc.nullAreas = true;
    EXPECT_EQ(link.MapData(), Hr(0x98118FFBu));
    EXPECT_FALSE(link.mapped);
    nc.nullAreas = false;
    // One bit stands for one driver slot; a call to a slot whose bit is set returns 0x98110001.
    // nullAreas is cleared first, so that this error is not hidden by the one for missing areas.
    nc.failingSlots = 1u << 5;
    EXPECT_EQ(link.MapData(), Hr(0x98110001u));
    EXPECT_FALSE(link.mapped);
    nc.failingSlots = 0;
    // Mapping succeeds without a second Connect: the two failures left the connection in place.
    EXPECT_EQ(link.MapData(), S_OK_);
}

TEST_F(LinkFixture, ChangingWordFollowsTwoWrites) {
    Connected();
    // In this aggregate the first value is the velocity, the third the position and the last the
    // time.
    const TimedAxisState s{0.0, 0.0, 5.0, 0, 1000};
    std::vector<int32_t> words;
    for (int i = 0; i < 3; ++i) {
        link.WriteSetpoint(s, false, {});
        words.push_back(Changing());
    }
    // The first write brings a change and sets the word, the second repeats the values and still
    // leaves it at 1, and the third clears it.
    EXPECT_EQ(words, (std::vector<int32_t>{1, 1, 0}));
    // Velocity, or an auxiliary value, counts as a change.
    link.WriteSetpoint({1e-7, 0.0, 5.0, 0, 2000}, true, {});
    // The position stayed at 5.0; a velocity step from 0 to 1e-7 is enough, so no tolerance of
    // that size may be applied.
    EXPECT_EQ(Changing(), 1);
    link.WriteSetpoint(s, false, {77.0, 1, {}});
    // The auxiliary argument carries 77.0 with a 1 behind it; bit 0x400 of the control word is
    // then set and the value lies in its own field.
    EXPECT_EQ(nc.ControlWord() & 0x400u, 0x400u);
    EXPECT_EQ(*reinterpret_cast<const double*>(link.setpointArea + nc_area::kAuxiliary), 77.0);
    // The write stamped 2000 came earlier, so the record follows the order of calls and not the
    // largest time.
    EXPECT_EQ(link.GetLastWrittenSetpoint().time, 1000);
    // Nothing that is not a number is written.
    link.WriteSetpoint({NAN, 0.0, 9.0, 0, 3000}, false, {});
    // The rejected state also held a valid position, 9.0. Position 5.0 and time 1000 show that the
    // write is dropped as a whole, not field by field.
    EXPECT_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 5.0);
    EXPECT_EQ(link.GetLastWrittenSetpoint().time, 1000);
}

TEST_F(LinkFixture, ExternalSetpointsSwitchOnACycleLater) {
    Connected();
    // The first call makes the request but reports an error, because the NC has not switched over
    // yet. Callers have to ask again after some cycles.
    EXPECT_EQ(link.EnableExternalSetpoints(), Hr(0x98118FFBu));
    ASSERT_GE(logs.entries.size(), 1u);
    EXPECT_EQ(logs.entries[0].type, 0u);
    EXPECT_EQ(logs.entries[0].text,
              "\"NC axis\" (Axis ID: 3): Trying to (re)enable external setpoint generation (at SetPos=0.000000)...");
    Step();
    Step();
    ASSERT_TRUE(link.IsExternalSetpointActive());
    // Once active, a repeated enable must cost nothing: these two baselines show that it neither
    // logs nor calls the driver.
    const size_t logged = logs.entries.size();
    const int calls = nc.driverCalls;
    EXPECT_EQ(link.EnableExternalSetpoints(), S_OK_);
    EXPECT_EQ(logs.entries.size(), logged);
    EXPECT_EQ(nc.driverCalls, calls);

    // While on, the NC follows the written setpoint.
    link.StoreLastWrittenSetpoint({0.0, 0.0, 0.0, 0, 0});
    link.WriteSetpoint({2.0, 0.5, 1.25, 0, now}, false, {0.0, 1, {}});
    Step();
    TimedAxisState actual{};
    link.ReadActual(now, actual);
    EXPECT_EQ(actual.position, 1.25);
    EXPECT_EQ(actual.velocity, 2.0);
    EXPECT_EQ(actual.time, now);  // before the first SetTimeStamp: the given time
    // From here on the stored stamp wins over the time passed to ReadActual: 42 comes back
    // although now is given.
    link.SetTimeStamp(42);
    link.ReadActual(now, actual);
    EXPECT_EQ(actual.time, 42);
    EXPECT_EQ(*link.GetActualPositionRef(), 1.25);

    // Off: the NC takes over at the last written position.
    link.WriteSetpoint({0.0, 0.0, 1.5, 0, now}, false, {});
    *reinterpret_cast<double*>(link.setpointArea + nc_area::kSetPosition) = 99.0;
    EXPECT_EQ(link.DisableExternalSetpoints(), S_OK_);
    // The 99.0 was put into the area behind the link's back, while its record of the last write
    // still says 1.5. Disabling copies the record back, so the NC takes over at 1.5 and the axis
    // does not jump.
    EXPECT_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 1.5);
    EXPECT_EQ(nc.ControlWord() & 0x400u, 0u);
    Step();
    EXPECT_FALSE(link.IsExternalSetpointActive());
    EXPECT_EQ(link.GetSetPosition(), 1.5);
    EXPECT_EQ(link.DisableExternalSetpoints(), S_OK_);  // already off
}

TEST_F(LinkFixture, ErrorsResetAndParameters) {
    Connected();
    EXPECT_TRUE(link.IsNcAxisErrorFree());
    EXPECT_EQ(link.RaiseNcAxisError(0x4711), S_OK_);
    EXPECT_TRUE(link.HasNcAxisError());
    EXPECT_EQ(link.GetNcAxisErrorId(), 0x4711u);
    // S_OK_ means that the request was taken; the error state is checked after the NC has run a
    // cycle.
    EXPECT_EQ(link.ResetNcAxis(), S_OK_);
    Step();
    EXPECT_TRUE(link.IsNcAxisErrorFree());
    nc.failingSlots = 1u << 9;
    EXPECT_EQ(link.ResetNcAxis(), Hr(0x98110001u));
    EXPECT_NE(logs.entries.back().text.find("Reset failed (error ID: 0x98110001)."), std::string::npos);
    nc.failingSlots = 0;

    nc.SetControlWord(1);
    Step();
    EXPECT_TRUE(link.IsEnableRequested());
    EXPECT_TRUE(link.IsNcAxisEnabled());

    const struct {
        uint32_t id;
        double value;
    } forwarded[] = {{0x5093009u, 100.0}, {0x509300Au, 500.0}, {0x5093015u, 5000.0}, {0x5094019u, 2.0},
                     {0x509401Au, 0.02},  {0x5094023u, 5.0}};
    for (const auto& f : forwarded) {
        double v = 0.0;
        uint32_t size = sizeof v;
        EXPECT_EQ(link.ReadParameter(f.id, &size, &v), S_OK_) << std::hex << f.id;
        EXPECT_EQ(v, f.value);
    }
    // Two bytes are too few for a 32-bit value. The call fails but stores the needed size, 4, in
    // the same variable, so the second call succeeds unchanged.
    uint32_t id = 0, size = 2;
    EXPECT_EQ(link.ReadParameter(0x5030042u, &size, &id), Hr(0x98110705u));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(link.ReadParameter(0x5030042u, &size, &id), S_OK_);
    EXPECT_EQ(id, 3u);
    uint8_t flag = 0;
    size = 1;
    EXPECT_EQ(link.ReadParameter(0x5094018u, &size, &flag), S_OK_);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(link.ReadParameter(0x5099999u, &size, &flag), Hr(0x98110703u));
    EXPECT_TRUE(link.ReadProfileTypeFlag());
    link.Disconnect();
    // The size is both input and output, so it is set again before each of these reads.
    size = 1;
    EXPECT_EQ(link.ReadParameter(0x5094022u, &size, &flag), Hr(0x98110712u));
    double v = 0.0;
    size = 8;
    // Without a connection the error depends on the parameter: this one gives 0x9811071A, the one
    // above 0x98110712.
    EXPECT_EQ(link.ReadParameter(0x5093009u, &size, &v), Hr(0x9811071Au));
    EXPECT_EQ(link.ResetNcAxis(), Hr(0x98118FFBu));
}

TEST_F(LinkFixture, WriteSetpointAndReadActualAllocateNothing) {
    Connected();
    link.EnableExternalSetpoints();
    Step();
    Step();
    ASSERT_TRUE(link.IsExternalSetpointActive());
    TimedAxisState actual{};
    double p = 0.0;
    auto cycle = [&] {
        p += 1e-3;
        // The setpoint is stamped with the time that the following Step will reach.
        link.WriteSetpoint({1.0, 0.0, p, 0, now + kCycle}, false, {});
        Step();
        link.ReadActual(now, actual);
    };
    // Ten cycles run before the baseline is taken, so that one-time allocations do not count
    // against the steady state.
    for (int i = 0; i < 10; ++i) cycle();
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 1000; ++i) cycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(actual.position, p);  // the NC followed every write
}

}  // namespace
