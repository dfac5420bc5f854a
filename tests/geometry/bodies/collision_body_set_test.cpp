// The collision body set: default bodies on link frames, their sizes, and
// the composite that follows the set.
#include <gtest/gtest.h>

#include <random>

#include "geometry/3d/shapes_3d_support.h"
#include "geometry/bodies/collision_body_set.h"
#include "geometry/type_codes.h"

TEST(CollisionBodySet3D, BodiesOnLinksAndTheComposite) {
    namespace gt = geometry_type;
    using namespace geo3dtest;
    // An empty chain handle yields an empty set handle, not a set without links.
    EXPECT_FALSE(CreateCollisionBodySet(RtSharedPtr<CLinkFrameChain>()));
    const RtSharedPtr<CLinkFrameChain> chain = CreateLinkFrameChain();
    chain->Init(2);    // frames 0 .. 3
    const RtSharedPtr<CCollisionBodySet> set = CreateCollisionBodySet(chain);
    ASSERT_TRUE(set);
    // Id 0 means refused. The line and the plane are unbounded, and link 4 lies past the last
    // frame, 3. None of the three refusals uses up an id, as the first accepted body below still
    // gets 16.
    EXPECT_EQ(set->AddBody(gt::kLine3D, 1), 0u);
    EXPECT_EQ(set->AddBody(gt::kPlane3D, 1), 0u);
    EXPECT_EQ(set->AddBody(gt::kSphere3D, 4), 0u);
    const uint32_t codes[] = {gt::kPoint3D, gt::kSegment3D, gt::kCircle3D, gt::kDisc3D,
                              gt::kRectangle3D, gt::kBox3D, gt::kCylinder3D, gt::kSphere3D};
    uint32_t id = 16;
    for (uint32_t c : codes) {
        // The link cycles through 1 to 3: id 16 goes to link 2, id 17 to link 3, id 18 to link 1.
        // Link 3 thus ends up with ids 17, 20 and 23.
        EXPECT_EQ(set->AddBody(c, 1 + id % 3), id) << std::hex << c;
        const CollisionBodyRecord* r = set->FindBody(id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->entity->GetTypeId(), c);
        // The composite numbers its children from 1 while the set starts at 16, so body 16 is
        // child 1 and body 23 is child 8.
        EXPECT_EQ(r->compositeId, id - 15);
        EXPECT_EQ(r->entity->parentLink.Lock().Get(), chain->LinkFrame(r->link).Get());
        ++id;
    }
    EXPECT_EQ(set->Composite().ChildCount(), 8u);
    // Sizes: a sphere with a = 0 stays; a box needs all three above 0.
    const uint32_t sphere = 23, box = 21;
    const double zero = 0, one = 1, two = 2;
    // True says that the body was found, not that its size changed. Only the unknown id 99 below
    // gives false.
    EXPECT_TRUE(set->SetBodySize(sphere, &zero, &zero, &zero));
    EXPECT_EQ(static_cast<const CSphere3D&>(*set->FindBody(sphere)->entity).radius, 0.05);
    EXPECT_TRUE(set->SetBodySize(sphere, &two, &zero, &two));
    EXPECT_EQ(static_cast<const CSphere3D&>(*set->FindBody(sphere)->entity).radius, 0.05);
    // The arguments are full extents, so a size of 2 becomes a radius of 1.
    EXPECT_TRUE(set->SetBodySize(sphere, &two, &two, &two));
    EXPECT_EQ(static_cast<const CSphere3D&>(*set->FindBody(sphere)->entity).radius, 1.0);
    EXPECT_TRUE(set->SetBodySize(box, &one, &zero, &two));
    EXPECT_EQ(static_cast<const CBox3D&>(*set->FindBody(box)->entity).sizeX, 0.1);
    EXPECT_TRUE(set->SetBodySize(box, &one, &one, &two));
    EXPECT_EQ(static_cast<const CBox3D&>(*set->FindBody(box)->entity).sizeZ, 2.0);
    EXPECT_FALSE(set->SetBodySize(99, &one, &one, &one));
    // The bodies follow their link frames, and so does the composite.
    const RtSharedPtr<CPrimitive3D> ball = set->FindBody(sphere)->entity;
    const uint32_t link = set->FindBody(sphere)->link;
    Frame3x4 poses[4] = {kIdentityFrame, kIdentityFrame, kIdentityFrame, kIdentityFrame};
    poses[1].t = Vec3{0, 0, 1};
    poses[2].t = Vec3{0, 3, 0};
    poses[3].t = Vec3{5, 0, 0};
    chain->SetLocalPoses(poses);
    // Sums the translations up the chain to the sphere's link. Id 23 sits on link 3, so the result
    // is (0, 0, 1) + (0, 3, 0) + (5, 0, 0) = (5, 3, 1).
    Vec3 where{0, 0, 1};
    for (uint32_t k = 2; k <= link; ++k) where = where + poses[k].t;
    EXPECT_NEAR(Len3(ball->GetGlobalPosition() - where), 0, 1e-12);
    CSphere3D probe(0.5);
    probe.SetLocalPose(Frame3x4{kIdentityRotation, where + Vec3{0, 0, 10}});
    // The sphere is one of the composite's children, so its distance bounds the composite's from
    // above. Another body may be nearer, hence no equality.
    EXPECT_LE(set->Composite().Distance(probe), ball->Distance(probe));
    // Removing a body takes it off its frame and out of the composite.
    EXPECT_TRUE(set->RemoveBody(sphere));
    EXPECT_FALSE(set->RemoveBody(sphere));
    EXPECT_FALSE(ball->HasParentNode());
    EXPECT_EQ(set->Composite().ChildCount(), 7u);
    EXPECT_FALSE(set->Composite().GetEntity(8));
    // A clone made before keeps answering with what it had.
    const RtSharedPtr<CCompositeBody3D> snapshot = set->Composite().CloneShared();
    // Link 3 still holds ids 17 and 20, so the live composite falls from 7 children to 5 while the
    // snapshot keeps its 7.
    EXPECT_TRUE(set->RemoveBodiesOfLink(link));
    EXPECT_FALSE(set->RemoveBodiesOfLink(4));
    EXPECT_EQ(snapshot->ChildCount(), 7u);
    EXPECT_LT(set->Composite().ChildCount(), 7u);
    EXPECT_TRUE(set->ClearBodies());
    EXPECT_EQ(set->BodyCount(), 0u);
    EXPECT_EQ(set->Composite().ChildCount(), 0u);
    EXPECT_EQ(set->AddBody(gt::kBox3D, 0), 24u);    // ids are not given again
    // Composite ids do start over once the composite is emptied, unlike the set's own ids.
    EXPECT_EQ(set->FindBody(24)->compositeId, 1u);
    // An empty frame handle attaches nothing.
    CollisionBodyRecord loose;
    loose.entity = MakeSharedSphere3D(1.0);
    CCompositeBody3D other;
    EXPECT_FALSE(AttachBodyToLink(loose, RtSharedPtr<CPoseNode>(), other));
    EXPECT_EQ(loose.compositeId, 0u);
    EXPECT_EQ(other.ChildCount(), 0u);
}

TEST(CollisionBodySet3D, WorkspaceOfTheCollisionComposite) {
    namespace gt = geometry_type;
    const RtSharedPtr<CLinkFrameChain> chain = CreateLinkFrameChain();
    chain->Init(1);
    const RtSharedPtr<CCollisionBodySet> bodies = CreateCollisionBodySet(chain);
    const RtSharedPtr<CWorkspaceSolidSet> space = CreateWorkspaceSolidSet(chain);
    const uint32_t room = space->AddSolid(gt::kBox3D);
    const double ten = 10;
    space->FindSolid(room)->entity->SetDimensions(&ten, &ten, &ten);
    bodies->AddBody(gt::kSphere3D, 1);
    bodies->AddBody(gt::kBox3D, 2);
    Frame3x4 poses[3] = {kIdentityFrame, kIdentityFrame, kIdentityFrame};
    poses[1].t = Vec3{1, 0, 0};
    poses[2].t = Vec3{2, 0, 0};    // the box at x = 3
    chain->SetLocalPoses(poses);
    // The clone is taken once and never refreshed. It shares the bodies with the set, so the later
    // frame poses still reach it and change its answers.
    const RtSharedPtr<CCompositeBody3D> clone = bodies->Composite().CloneShared();
    EXPECT_TRUE(space->ContainsBody(*clone));
    // The room's wall is at x = 5, and the default box reaches 0.05 past its centre at 1 + 2 = 3.
    // The expected clearance is therefore 1.95, decided by the box and not by the sphere at x = 1.
    EXPECT_NEAR(space->InsideClearance(*clone), 5 - 3 - 0.05, 1e-12);
    poses[2].t = Vec3{3, 0, 0};
    chain->SetLocalPoses(poses);
    EXPECT_NEAR(space->InsideClearance(*clone), 5 - 4 - 0.05, 1e-12);
    poses[2].t = Vec3{10, 0, 0};
    chain->SetLocalPoses(poses);
    EXPECT_FALSE(space->ContainsBody(*clone));
    // At x = 1 + 10 = 11 the box is wholly past the wall. The clearance stops at 0 and doesn't
    // turn negative.
    EXPECT_EQ(space->InsideClearance(*clone), 0.0);
}
