// A linear-mover system of the loaded Movarin through the host: a standard
// track of 2000 with a mover blueprint below it (lateral offset 10) and the
// oval track, walked to OP. The mover converts between the track line and
// its mover line both ways; the oval's forward gives the closed form and it
// has no inverse of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/base/kin_interfaces.h"
#include "kinematics/objects/ruk_track_objects.h"
#include "movarin_host_support.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kRukMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kRukConfigOid = 0x05010400;
constexpr uint32_t kRukTrackOid = 0x05010401;
constexpr uint32_t kRukMoverOid = 0x05010402;
constexpr uint32_t kRukOvalOid = 0x05010403;

TEST(RukTrackHost, MoverConvertsAndTheOvalTransforms) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kRukMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* track = nullptr;
    IComponentObject* mover = nullptr;
    IComponentObject* oval = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kRukConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kRukStandardClass), kRukTrackOid, 0, "Track", &track),
              S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kRukMoverBlueprintClass), kRukMoverOid, kRukTrackOid,
                                    "Mover", &mover),
              S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x0501014B), kRukOvalOid, 0, "Oval", &oval), S_OK_);
    InitParamListBuilder rail, lateral, straight;
    rail.Add<double>(kPidRukTotalRailLength, 2000.0);
    lateral.Add<double>(0x05010024, 10.0);
    straight.Add<double>(0x05010020, 1000.0);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, track, kHostStateOp, rail.List()), 0);
    ASSERT_GE(WalkComponentObject(host.server, mover, kHostStateOp, lateral.List()), 0);
    ASSERT_GE(WalkComponentObject(host.server, oval, kHostStateOp, straight.List()), 0);

    ILegacyNcPosition* nc = nullptr;
    ASSERT_EQ(mover->QueryInterface(kIidLegacyNcPosition, reinterpret_cast<void**>(&nc)), S_OK_);
    // On the first straight both lines run alike; beyond it they part and
    // the round trip still returns the position.
    for (double x : {100.0, 480.0, 700.0, 1250.0, 1900.0, -300.0}) {
        const NcPositionRecord in = {0xABCDu, x, 50.0, 2.0};
        NcPositionRecord onMover{}, back{};
        ASSERT_EQ(nc->TrackToMover(&in, &onMover), S_OK_) << x;
        ASSERT_EQ(nc->MoverToTrack(&onMover, &back), S_OK_) << x;
        EXPECT_EQ(back.tag, 0xABCDu);
        EXPECT_NEAR(std::remainder(back.position - x, 2000.0), 0.0, 1e-8) << x;
        EXPECT_NEAR(back.velocity, 50.0, 1e-8) << x;
        if (x == 100.0) {
            EXPECT_NEAR(onMover.position, 100.0, 1e-9);
        }
    }
    nc->Release();

    IKinTransform* t = nullptr;
    ASSERT_EQ(oval->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const CoordinateJet in[1] = {{2000.597260168349, 637.0, 0.0, 0.0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 1637.0, 1e-9);
    EXPECT_NEAR(s.pose.t.y, 0.0, 1e-9);
    EXPECT_NEAR(s.vel.w.z, -1.0, 1e-12);
    EXPECT_NEAR(s.vel.v.y, 1000.0, 1e-9);
    CoordinateJet back[1] = {{-7.0, -7.0, -7.0, -7.0}};
    EXPECT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), Hr(0x98118F86u));
    EXPECT_EQ(back[0].pos, -7.0);
    t->Release();

    EXPECT_EQ(WalkComponentObject(host.server, oval, kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(WalkComponentObject(host.server, mover, kHostStateInit, nullptr), S_OK_);
    oval->Release();
    mover->Release();
    TearDownAndCheckLeaks(host, track, config);
}

}  // namespace
