// The solid elements of the generic-core test build of Movarin through the
// host: a transformation with a rigid sphere, a collider box and a
// workspace box below it and an obstacle sphere beside it, created by class
// id with their init parameters, walked to OP and back; the core answers
// its geometry queries with the configured placements, and nothing leaks.
#include <gtest/gtest.h>

#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/base/trafo_core_face.h"
#include "kinematics/graph/physical_configuration.h"
#include "runtime/module/class_factory_table.h"

namespace {
namespace solid_elements_host_detail {

// Each test loads the generic-core module into a fresh host, creates six objects from a table by
// class id, walks them towards OP with parameter lists that share the table's index, and then
// queries the core of the object at index 1. That core is fetched through the object's axis link
// interface, so the checks show what the other objects handed over on their way up. The table
// order matters: a parent stands before its children, and teardown runs through the table
// backwards. Both tests end by unloading the modules and asking the host for leaks.
const std::string kGenericMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin_generic.kmx";

TEST(SolidElementsHost, ElementsReachTheirParentsCoreThroughTheHost) {
    Host host;
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
    ASSERT_EQ(host.loader.Load(kGenericMovarin), S_OK_);
    const uint32_t kTrafo = 0x05010401;
    struct Made {
        uint32_t classId, oid, parent;
        const char* name;
        IComponentObject* object;
    } made[] = {
        {0x05010092, 0x05010400, 0, "Machine", nullptr},        // KyPhysicalConfiguration
        {0x05010088, kTrafo, 0, "Gantry", nullptr},             // KyS3D_XYZ
        {0x05010146, 0x05010402, kTrafo, "Mass", nullptr},      // KyRigid_Sphere
        {0x05010135, 0x05010403, kTrafo, "Tool", nullptr},      // KyCollider_Cuboid
        {0x05010138, 0x05010404, kTrafo, "Cell", nullptr},      // KyWorkspace_Cuboid
        {0x0501013B, 0x05010405, 0, "Post", nullptr},           // KyObstacle_Sphere
    };
    InitParamListBuilder lists[6];
    // The 0.5 is the sphere's radius and the 2.0 comes back below as the body's mass; the inertia
    // expected there is derived from these two.
    lists[2].Add<double>(0x05010020, 0.5).Add<double>(0x05010040, 2.0).Add<uint32_t>(0x05010141, 8);
    lists[3].Add<double>(0x05010020, 1.0).Add<double>(0x05010021, 1.0).Add<double>(0x05010022, 1.0);
    lists[4].Add<double>(0x05010020, 10.0).Add<double>(0x05010021, 10.0).Add<double>(0x05010022, 10.0);
    lists[5].Add<double>(0x05010020, 0.5).Add<double>(0x0501002A, 3.0);
    for (int i = 0; i < 6; ++i) {
        Made& m = made[i];
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(m.classId), m.oid, m.parent, m.name, &m.object),
                  S_OK_)
            << m.name;
        // Success codes other than S_OK_ are accepted here, unlike on the way back to INIT, where
        // S_OK_ is required.
        ASSERT_GE(WalkComponentObject(host.server, m.object, kHostStateOp, lists[i].List()), 0) << m.name;
    }

    IKinAxisLinkTarget* target = nullptr;
    ASSERT_EQ(made[1].object->QueryInterface(kIidKinAxisLinkTarget, reinterpret_cast<void**>(&target)), S_OK_);
    {
        // The inner scope makes the shared pointers to the core and its body set let go before the
        // target is released and the objects are torn down; held longer, they would outlive the
        // module they came from.
        RtSharedPtr<ITrafoCore> core;
        ASSERT_EQ(target->GetCore(&core), S_OK_);
        ITrafoGeometry& geometry = *core->GetGeometry();
        // Box face at x = 0.5, sphere surface at x = 2.5.
        EXPECT_NEAR(geometry.DistanceToConfigurationEntity(), 2.0, 1e-12);
        EXPECT_FALSE(geometry.IntersectsConfigurationEntity());
        // The tool's edge of 1 puts its face at 0.5, so a workspace edge of 10 reaches 5 to each
        // side and the tool lies well within it.
        EXPECT_FALSE(geometry.IsOutsideWorkspace());
        RtSharedPtr<CRigidBodySet> bodies = geometry.GetRigidBodySet();
        ASSERT_EQ(bodies->BodyCount(), 1u);
        // With a body count of one, the lowest id can only be that of the sphere "Mass".
        const RigidBodyEntry* mass = bodies->FindBody(bodies->LowestId());
        ASSERT_NE(mass, nullptr);
        EXPECT_EQ(mass->link, 4);
        EXPECT_EQ(mass->massProperties.m, 2.0);
        // A solid sphere has 2/5 * m * r * r, here 0.4 * 2.0 * 0.25 = 0.2.
        EXPECT_NEAR(mass->massProperties.Izz, 0.2, 1e-15);
    }
    target->Release();

    // Backwards through the table, so that children leave their parent's core while the parent
    // still exists and the configuration goes last.
    for (int i = 5; i >= 0; --i) {
        EXPECT_EQ(WalkComponentObject(host.server, made[i].object, kHostStateInit, nullptr), S_OK_) << made[i].name;
        made[i].object->Release();
    }
    // Unloading comes after the last Release, which still runs code of the module, and before the
    // leak check, so that whatever the module holds until its unload is not counted.
    host.loader.UnloadAll();
    const HostLeakReport r = host.CheckLeaks();
    EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                           << ", registrations " << r.registrations;
}

// A collider or obstacle whose size its solid cannot take stays in PREOP
// with 0x98118156 and leaves no body behind; the valid obstacle beside them
// is the only thing the transformation measures against.
TEST(SolidElementsHost, UnusableSizesStayInPreop) {
    Host host;
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
    ASSERT_EQ(host.loader.Load(kGenericMovarin), S_OK_);
    const uint32_t kTrafo = 0x05010411;
    struct Made {
        uint32_t classId, oid, parent;
        const char* name;
        // The result expected of the walk to OP; S_OK_ stands for any success code, a failure code
        // must match exactly.
        HRESULT walked;
        IComponentObject* object;
    } made[] = {
        {0x05010092, 0x05010410, 0, "Machine", S_OK_, nullptr},                   // KyPhysicalConfiguration
        {0x05010088, kTrafo, 0, "Gantry", S_OK_, nullptr},                        // KyS3D_XYZ
        {0x05010135, 0x05010412, kTrafo, "Tool", Hr(0x98118156u), nullptr},       // KyCollider_Cuboid
        {0x0501013B, 0x05010413, 0, "Pillar", Hr(0x98118156u), nullptr},          // KyObstacle_Sphere
        {0x0501013C, 0x05010414, 0, "Column", Hr(0x98118156u), nullptr},          // KyObstacle_Cylinder
        {0x0501013B, 0x05010415, 0, "Post", S_OK_, nullptr},                      // KyObstacle_Sphere
    };
    InitParamListBuilder lists[6];
    // Two usable edges and a negative third: one bad size is enough to refuse the box.
    lists[2].Add<double>(0x05010020, 1.0).Add<double>(0x05010021, 1.0).Add<double>(0x05010022, -1.0);
    lists[3].Add<double>(0x05010020, -0.5);
    lists[4].Add<double>(0x05010020, 0.5);  // a radius without a height
    lists[5].Add<double>(0x05010020, 0.5).Add<double>(0x0501002A, 3.0);
    for (int i = 0; i < 6; ++i) {
        Made& m = made[i];
        ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(m.classId), m.oid, m.parent, m.name, &m.object),
                  S_OK_)
            << m.name;
        // The result is not asserted at once, because three of the six walks are meant to fail and
        // the loop has to go on to the objects after them.
        const HRESULT hr = WalkComponentObject(host.server, m.object, kHostStateOp, lists[i].List());
        uint32_t state = 0;
        ASSERT_EQ(m.object->GetObjState(&state), S_OK_);
        if (m.walked == S_OK_) {
            EXPECT_GE(hr, 0) << m.name;
            EXPECT_EQ(state, kHostStateOp) << m.name;
        } else {
            EXPECT_EQ(hr, m.walked) << m.name;
            // The failed walk stops one state short of OP and does not fall back to INIT.
            EXPECT_EQ(state, kHostStatePreop) << m.name;
        }
    }

    IKinAxisLinkTarget* target = nullptr;
    ASSERT_EQ(made[1].object->QueryInterface(kIidKinAxisLinkTarget, reinterpret_cast<void**>(&target)), S_OK_);
    {
        RtSharedPtr<ITrafoCore> core;
        ASSERT_EQ(target->GetCore(&core), S_OK_);
        // The refused tool would have been the one collider here. The count is 0 although the
        // obstacle "Post" reached OP, so obstacles are not counted in this set.
        EXPECT_EQ(core->GetGeometry()->GetCollisionBodySet()->BodyCount(), 0u);
    }
    target->Release();

    // The three objects left in PREOP take the same way back as those in OP and must also answer
    // S_OK_.
    for (int i = 5; i >= 0; --i) {
        EXPECT_EQ(WalkComponentObject(host.server, made[i].object, kHostStateInit, nullptr), S_OK_) << made[i].name;
        made[i].object->Release();
    }
    host.loader.UnloadAll();
    const HostLeakReport r = host.CheckLeaks();
    EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                           << ", registrations " << r.registrations;
}

}  // namespace solid_elements_host_detail
}  // namespace
