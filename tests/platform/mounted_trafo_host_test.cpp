// Two transformation objects of the generic-core test build of Movarin,
// KyS4D_XYZA (a translation, then a turn about x; the XYZA chart) or
// KyS4D_XYZC (its arm at 0: a translation, then a turn about z; the XYZC
// chart), the upper mounted on the lower: the Pex point transform of the
// upper runs the chain through both cores, each in a context the chain
// carves from its own, so forward gives the composed translation and turn;
// backward, with both cores' axes to solve for, is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "axis/host_nc_axis.h"
#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "host/pex_dispatcher.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kMountedGenericMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin_generic.kmx";

// The point request: eight values, the point configuration, the direction.
std::vector<uint8_t> MountedPointRequest(const double (&values)[8], bool forward) {
    std::vector<uint8_t> w(88, 0);
    std::memcpy(w.data(), values, sizeof values);
    w[80] = forward ? 1 : 0;
    return w;
}

struct MountedTrafoHost : ::testing::Test {
    static constexpr uint32_t kLower = 0x05010401;
    static constexpr uint32_t kUpper = 0x05010403;
    // KyS4D_XYZA.
    virtual uint32_t ClassId() const { return 0x0501007B; }

    void SetUp() override {
        host.trace.SetEcho(false);
        host.trace.SetCapture(true);
        ASSERT_EQ(host.loader.Load(kMountedGenericMovarin), S_OK_);
        ASSERT_EQ(host.tasks.AddTask({kNcAxisTaskOid, "NC", 1000000, 0, 0}), S_OK_);
        for (uint32_t n = 1; n <= 8; ++n)
            ASSERT_EQ(host.server.AddHostObject(NcAxisObjectId(n), axes[n - 1].Object()), S_OK_);
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), 0x05010400, 0, "Machine", &config),
                  S_OK_);
        ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
        // Both with the base frame given as itself (mode 1).
        InitParamListBuilder lowerList;
        lowerList.Add<double>(0x05010110, kLowerBase[0])
            .Add<double>(0x05010111, kLowerBase[1])
            .Add<double>(0x05010112, kLowerBase[2])
            .Add<int32_t>(0x05010117, 1);
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(ClassId()), kLower, 0, "Gantry", &lower), S_OK_);
        ASSERT_GE(WalkComponentObject(host.server, lower, kHostStateOp, lowerList.List()), 0);
        InitParamListBuilder upperList;
        upperList.Add<double>(0x05010110, kUpperBase[0])
            .Add<double>(0x05010111, kUpperBase[1])
            .Add<double>(0x05010112, kUpperBase[2])
            .Add<int32_t>(0x05010117, 1)
            .Add<uint32_t>(0x0501007B, kLower);
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(ClassId()), kUpper, 0, "Head", &upper), S_OK_);
        ASSERT_GE(WalkComponentObject(host.server, upper, kHostStateOp, upperList.List()), 0);
        Link(0x05010402, kLower, 1, &lowerLink);
        Link(0x05010404, kUpper, 5, &upperLink);
    }

    void Link(uint32_t oid, uint32_t parent, uint32_t firstAxis, IComponentObject** out) {
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010156), oid, parent, "Axes", out), S_OK_);
        InitParamListBuilder numbers;
        for (uint32_t i = 0; i < 4; ++i) numbers.Add<int32_t>(0x05010160 + i, int32_t(firstAxis + i));
        ASSERT_EQ(WalkComponentObject(host.server, *out, kHostStateOp, numbers.List()), S_OK_);
    }

    void TearDown() override {
        for (IComponentObject* o : {upperLink, lowerLink, upper, lower, config}) {
            if (o == nullptr) continue;
            EXPECT_EQ(WalkComponentObject(host.server, o, kHostStateInit, nullptr), S_OK_);
            o->Release();
        }
        host.loader.UnloadAll();
        for (uint32_t n = 1; n <= 8; ++n) {
            EXPECT_EQ(host.server.RemoveHostObject(NcAxisObjectId(n)), S_OK_);
            EXPECT_EQ(axes[n - 1].refs, 1u) << n;  // the host's own
        }
        const HostLeakReport r = host.CheckLeaks();
        EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                               << ", registrations " << r.registrations;
    }

    PexReply Point(const double (&values)[8], bool forward, uint32_t oid = kUpper) {
        return SendPexRequest(host.server, oid, kPexCommandReadWrite, 0x0503020D, 80,
                              MountedPointRequest(values, forward));
    }
    // The lower's own forward point: its base, translation and turn.
    void ExpectLowerForward() {
        const double values[8] = {kLowerQ[0], kLowerQ[1], kLowerQ[2], kLowerQ[3] * 180.0 / M_PI, 0, 0, 0, 0};
        const PexReply reply = Point(values, true, kLower);
        ASSERT_EQ(reply.result, S_OK_);
        ASSERT_EQ(reply.data.size(), 80u);
        double out[8];
        std::memcpy(out, reply.data.data(), sizeof out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], kLowerBase[i] + kLowerQ[i], 1e-9) << i;
        EXPECT_NEAR(out[3], kLowerQ[3] * 180.0 / M_PI, 1e-9);  // the turn in degrees, as the axis
    }
    // A forward point: its translation and turn (radians in `expected`, in
    // degrees through the transform) against the closed form.
    void ExpectForward(const double (&values)[8], const double (&expected)[4]) {
        const PexReply forward = Point(values, true);
        ASSERT_EQ(forward.result, S_OK_);
        ASSERT_EQ(forward.data.size(), 80u);
        double out[8];
        std::memcpy(out, forward.data.data(), sizeof out);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], i == 3 ? expected[3] * 180.0 / M_PI : expected[i], 1e-9) << i;
        // The XYZA and XYZC charts have four coordinates.
        for (int i = 4; i < 8; ++i) EXPECT_EQ(out[i], 0.0) << i;
    }
    // Lower axes 1-4, upper axes 5-8 at the fixture's joints (the rotary axes
    // in degrees): forward, the refused backward, forward again.
    void ExpectForwardAndRefusedBackward(const double (&expected)[4]) {
        const double kDegrees = 180.0 / M_PI;
        const double values[8] = {kLowerQ[0], kLowerQ[1], kLowerQ[2], kLowerQ[3] * kDegrees,
                                  kUpperQ[0], kUpperQ[1], kUpperQ[2], kUpperQ[3] * kDegrees};
        ExpectForward(values, expected);
        // Back from four coordinates to eight active joint DOFs (two kinematic
        // elements, so the numeric inverse) is refused, unanswered: the axes
        // are not determined by the point.
        double mcs[8] = {expected[0], expected[1], expected[2], expected[3] * kDegrees, 0, 0, 0, 0};
        const PexReply backward = Point(mcs, false);
        EXPECT_EQ(static_cast<uint32_t>(backward.result), 0x98118F83u);
        EXPECT_FALSE(backward.answeredByHandler);
        // The same refusal leaves the chain sound: forward again is unchanged.
        ExpectForward(values, expected);
    }

    static constexpr double kLowerBase[3] = {100.0, 50.0, 0.0};
    static constexpr double kUpperBase[3] = {4.0, -3.0, 2.0};
    static constexpr double kLowerQ[4] = {10.0, -20.0, 5.0, 0.6};
    static constexpr double kUpperQ[4] = {3.0, 7.0, -1.5, -0.4};
    // b_U + q_U.
    static constexpr double kUpperOffset[3] = {kUpperBase[0] + kUpperQ[0], kUpperBase[1] + kUpperQ[1],
                                               kUpperBase[2] + kUpperQ[2]};
    Host host;
    HostNcAxis axes[8];
    IComponentObject* config = nullptr;
    IComponentObject* lower = nullptr;
    IComponentObject* upper = nullptr;
    IComponentObject* lowerLink = nullptr;
    IComponentObject* upperLink = nullptr;
};

TEST_F(MountedTrafoHost, PointForwardComposesBothCoresAndBackwardIsRefused) {
    // world <- lower: B_L Trans(q_L) Rx(a_L); lower <- upper: B_U Trans(q_U) Rx(a_U).
    // The upper's origin: t_L + Rx(a_L) (b_U + q_U).
    const double c = std::cos(kLowerQ[3]), s = std::sin(kLowerQ[3]);
    const double* u = kUpperOffset;
    const double expected[4] = {kLowerBase[0] + kLowerQ[0] + u[0], kLowerBase[1] + kLowerQ[1] + c * u[1] - s * u[2],
                                kLowerBase[2] + kLowerQ[2] + s * u[1] + c * u[2], kLowerQ[3] + kUpperQ[3]};
    ExpectForwardAndRefusedBackward(expected);
}

// The upper's chain runs through the lower's node; the lower's point
// transform still answers with the lower's own pose, whichever chain was
// made first.
TEST_F(MountedTrafoHost, TheLowerAnswersForItselfWhicheverChainCameFirst) {
    const double kDegrees = 180.0 / M_PI;
    const double both[8] = {kLowerQ[0], kLowerQ[1], kLowerQ[2], kLowerQ[3] * kDegrees,
                            kUpperQ[0], kUpperQ[1], kUpperQ[2], kUpperQ[3] * kDegrees};
    ASSERT_EQ(Point(both, true).result, S_OK_);
    ExpectLowerForward();
    ExpectLowerForward();
}

TEST_F(MountedTrafoHost, TheLowerAnswersTheSameBeforeAndAfterTheUppersChain) {
    ExpectLowerForward();
    const double kDegrees = 180.0 / M_PI;
    const double both[8] = {kLowerQ[0], kLowerQ[1], kLowerQ[2], kLowerQ[3] * kDegrees,
                            kUpperQ[0], kUpperQ[1], kUpperQ[2], kUpperQ[3] * kDegrees};
    ASSERT_EQ(Point(both, true).result, S_OK_);
    ExpectLowerForward();
}

struct MountedXyzcHost : MountedTrafoHost {
    uint32_t ClassId() const override { return 0x05010174; }
};

TEST_F(MountedXyzcHost, PointForwardComposesBothCoresAndBackwardIsRefused) {
    // world <- lower: B_L Trans(q_L) Rz(a_L); lower <- upper: B_U Trans(q_U) Rz(a_U).
    // The upper's origin: t_L + Rz(a_L) (b_U + q_U).
    const double c = std::cos(kLowerQ[3]), s = std::sin(kLowerQ[3]);
    const double* u = kUpperOffset;
    const double expected[4] = {kLowerBase[0] + kLowerQ[0] + c * u[0] - s * u[1],
                                kLowerBase[1] + kLowerQ[1] + s * u[0] + c * u[1], kLowerBase[2] + kLowerQ[2] + u[2],
                                kLowerQ[3] + kUpperQ[3]};
    ExpectForwardAndRefusedBackward(expected);
}

}  // namespace
