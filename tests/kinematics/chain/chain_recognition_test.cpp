// Recognition of a run of joints: the geometry a builder is handed.
#include "kinematics/chain/chain_recognition.h"

#include "kinematics/chain/chain_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using chain_test::ChainFixture;
using chain_test::MakeFrame;
using chain_test::OffsetModel;

std::vector<ArmBuildInput> g_recorded;

RtSharedPtr<CTrafoCoreBase> RecordingBuilder(const ArmBuildInput& input) {
    g_recorded.push_back(input);
    return {};
}

class ChainRecognitionTest : public ChainFixture {
protected:
    void SetUp() override {
        ChainFixture::SetUp();
        g_recorded.clear();
        SetArmBuilder(0, &RecordingBuilder);
    }
    void TearDown() override {
        SetArmBuilder(0, nullptr);
        ChainFixture::TearDown();
    }
    RtSharedPtr<CKinChain> ThreeRevoluteZ(const Vec3* links) {
        for (uint32_t i = 0; i < 3; ++i) AddStub<6>(i + 1, i, OffsetModel(MakeFrame(2, 0.0, links[i])));
        return CreateKinematicChain(graph, 3, 0);
    }
};

TEST_F(ChainRecognitionTest, PlanarRevoluteRunReachesTheCccBuilder) {
    const Vec3 links[3] = {{100, 0, 50}, {200, 0, -30}, {0, 0, 20}};
    RtSharedPtr<CKinChain> chain = ThreeRevoluteZ(links);
    ASSERT_TRUE(chain);
    ASSERT_FALSE(g_recorded.empty());
    const ArmBuildInput& in = g_recorded.back();
    EXPECT_EQ(in.pattern, 0u);
    ASSERT_EQ(in.jointCount, 3u);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(in.links[j].x, links[j].x, 1e-12);
        EXPECT_NEAR(in.links[j].y, links[j].y, 1e-12);
        EXPECT_NEAR(in.links[j].z, links[j].z, 1e-12);
        EXPECT_EQ(in.directions[j], 1);
    }
    // The builder built nothing: the chain solves numerically.
    EXPECT_FALSE(chain->HasClosedFormElement());
    EXPECT_FALSE(chain->HasKinematicElement());
}

TEST_F(ChainRecognitionTest, OutOfPlaneLinkIsNotRecognised) {
    const Vec3 links[3] = {{100, 0, 50}, {200, 1e-6, -30}, {50, 0, 20}};
    RtSharedPtr<CKinChain> chain = ThreeRevoluteZ(links);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(g_recorded.empty());
}

TEST_F(ChainRecognitionTest, EmptyTableBuildsNothing) {
    SetArmBuilder(0, nullptr);
    const Vec3 links[3] = {{100, 0, 50}, {200, 0, -30}, {0, 0, 20}};
    RtSharedPtr<CKinChain> chain = ThreeRevoluteZ(links);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(g_recorded.empty());
    for (uint32_t p = 0; p < kArmPatternCount; ++p) EXPECT_EQ(GetArmBuilder(p), nullptr);
}

}  // namespace
