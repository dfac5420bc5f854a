// The five-link model base: clearing, and the model's own bodies on the
// base and tool links when no node contributes rigid bodies.
#include "kinematics/models/five_link_models.h"

#include <gtest/gtest.h>

TEST(FiveLinkModel, ClearAndModelBodiesOnBaseAndToolLinks) {
    CFiveLinkModel m;
    for (uint32_t i = 0; i < kFiveLinkCount; ++i) m.linkBody[i].values[9] = 7.0 + i;
    m.linkScalar[2] = 3.0;
    ClearRigidBodies5(m);
    for (uint32_t i = 0; i < kFiveLinkCount; ++i) {
        EXPECT_EQ(m.linkScalar[i], 0.0);
        for (double v : m.linkBody[i].values) EXPECT_EQ(v, 0.0);
    }
    m.baseRigidBody = RigidBodyRecord{{1, 2, 3, 0, 0, 0, 0.5, 0, 0, 4}};
    m.toolRigidBody = RigidBodyRecord{{0, 0, 5, 0, 0, 0, 0, 0, 6, 2}};
    m.linkBody[2].values[9] = 9.0;  // stale: replaced by the gathered sums
    ASSERT_EQ(UpdateLinkMassProperties5(m, nullptr), 0);
    EXPECT_EQ(m.GetLinkBody(0).values[9], 4.0);
    EXPECT_EQ(m.GetLinkBody(0).values[6], 0.5);
    EXPECT_EQ(m.GetLinkBody(4).values[2], 5.0);
    EXPECT_EQ(m.GetLinkBody(4).values[8], 6.0);
    EXPECT_EQ(m.GetLinkBody(2).values[9], 0.0);
    for (double v : m.GetLinkBody(5).values) EXPECT_EQ(v, 0.0);
}
