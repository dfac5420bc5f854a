// Skewed slides (KyS2D_XY) of the loaded Movarin through the host: created
// by class id with the skew angle as init parameter, walked to OP; the
// transform gives the closed form both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/base/kin_interfaces.h"
#include "movarin_host_support.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kTwoAxisMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

constexpr uint32_t kTwoAxisXyClass = 0x0501007D;
constexpr uint32_t kTwoAxisConfigOid = 0x05010410;
constexpr uint32_t kTwoAxisNodeOid = 0x05010411;

// Drives one point forward and back through the transform interface. The configuration reaches OP
// before the slides are walked, and the interface reference is released before the teardown checks
// for leaks.
TEST(TwoAxisHost, SkewedSlidesTransformBothWays) {
    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(kTwoAxisMovarin), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* slides = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), kTwoAxisConfigOid, 0, "Machine", &config),
              S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kTwoAxisXyClass), kTwoAxisNodeOid, 0, "Slides", &slides),
              S_OK_);
    InitParamListBuilder list;
    // The skew angle is given in degrees: the expected values below fit 30 degrees, not 30
    // radians.
    list.Add<double>(0x05010060, 30.0);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    // Any non-negative result counts as success here, while the configuration's walk must return
    // exactly S_OK_.
    ASSERT_GE(WalkComponentObject(host.server, slides, kHostStateOp, list.List()), 0);

    IKinTransform* t = nullptr;
    ASSERT_EQ(slides->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    const CoordinateJet in[2] = {{1.0, 0.0, 0.0, 0.0}, {2.0, 0.0, 0.0, 0.0}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, in, &s), S_OK_);
    // With joints 1 and 2 and a skew of 30 degrees, x = 1 - 2 sin 30 = 0 and y = 2 cos 30 =
    // 1.7320508. The y tolerance is wider because the literal is rounded to seven decimals.
    EXPECT_NEAR(s.pose.t.x, 0.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, 1.7320508, 1e-7);
    EXPECT_NEAR(s.pose.t.z, 0.0, 1e-12);
    CoordinateJet back[2] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &s, back), S_OK_);
    EXPECT_NEAR(back[0].pos, 1.0, 1e-12);
    EXPECT_NEAR(back[1].pos, 2.0, 1e-12);
    // Starting from 7 shows that the call really writes the 0 expected afterwards.
    uint32_t word = 7;
    ASSERT_EQ(t->QueryDofWord(&word), S_OK_);
    EXPECT_EQ(word, 0u);
    t->Release();

    TearDownAndCheckLeaks(host, slides, config);
}

}  // namespace
