// The solid elements on the node elements: frame charts and DOF containers
// carry a link chain of one frame, their root, which is also the nesting
// parent's link 0.
#include <gtest/gtest.h>

#include "kinematics/objects/collider.h"
#include "kinematics/objects/node_classes.h"
#include "kinematics/objects/rigid_body.h"
#include "kinematics/objects/solid_elements_test_support.h"

namespace {
namespace solid_on_nodes_test_detail {

using solid_test::kElementOid;
using solid_test::kParentOid;
using solid_test::kChart2D;
using solid_test::kChart3D;
using solid_test::kChart4D;
using solid_test::kContainer2;
using solid_test::kContainer8;


class SolidOnNodeTest : public solid_test::SolidFixture {};

// Only link 0 exists on a node: every other index, the end link 8 among
// them, is refused by the set; a collider finds no frame below the root.
TEST_F(SolidOnNodeTest, OnlyTheRootLinkAttaches) {
    const struct {
        uint32_t classId, dofs;
    } nodes[] = {{kChart2D, 2}, {kChart3D, 3}, {kChart4D, 4}, {kContainer2, 2}, {kContainer8, 8}};
    uint32_t parentOid = kParentOid, oid = kElementOid;
    for (const auto& n : nodes) {
        SCOPED_TRACE(testing::Message() << std::hex << n.classId);
        CTrafoBase* parent = Node(n.classId, ++parentOid);
        ASSERT_NE(parent, nullptr);
        ITrafoGeometry& geometry = GeometryOf(parent);
        EXPECT_TRUE(geometry.GetLinkNestingFlag());
        EXPECT_EQ(geometry.GetRigidBodySet()->Chain()->FrameCount(), 1u);
        for (uint32_t index : {0u, 1u, n.dofs, 8u}) {
            IServedObject* rigid = Element(CreateRigidGeneric, parentOid, ++oid);
            ASSERT_EQ(Write(rigid, kPidSolidLinkIndex, index), S_OK_);
            EXPECT_EQ(To(rigid, kObjStateSafeop), index == 0 ? S_OK_ : kHrSolidNotAttached) << index;
            IServedObject* collider = Element(CreateColliderSphere, parentOid, ++oid);
            ASSERT_EQ(Write(collider, kPidSolidLinkIndex, index), S_OK_);
            EXPECT_EQ(To(collider, kObjStateSafeop), index == 0 ? S_OK_ : kHrSolidNotAttached) << index;
        }
        // A depth below the root is no frame of a one-frame chain.
        IServedObject* deep = Element(CreateColliderSphere, parentOid, ++oid);
        ASSERT_EQ(Write(deep, kPidSolidLinkDepth, 1u), S_OK_);
        EXPECT_EQ(To(deep, kObjStateSafeop), kHrSolidNotAttached);
        EXPECT_EQ(geometry.GetRigidBodySet()->BodyCount(), 1u);
        EXPECT_EQ(geometry.GetCollisionBodySet()->BodyCount(), 1u);
    }
}

}  // namespace solid_on_nodes_test_detail
}  // namespace
