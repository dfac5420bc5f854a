/*
 * Checks how a binding finds the physical configuration of a system. With exactly one configured
 * it uses that one, with none it makes and owns a private one, and with several it refuses. The
 * private object is registered with the server like any other, is stepped through the object
 * states by its owner and must be released through the binding. The live count of configurations
 * serves as the leak check throughout.
 */
#include "kinematics/objects/config_binding.h"

#include <gtest/gtest.h>

#include "kinematics/objects/objects_test_support.h"

namespace {

// A configuration added under `oid` and walked to PREOP, as the server would.
KyPhysicalConfiguration* AddConfiguration(objects_test::IndexedServer& server, uint32_t oid) {
    // The new object gets its first reference here, which DropConfiguration gives back. The walk
    // to PREOP is what makes the configuration visible to a binding.
    auto* config = NewComObject<KyPhysicalConfiguration>();
    config->AddRef();
    config->SetObjectId(oid);
    EXPECT_EQ(config->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    return config;
}

// Goes down to INIT before the release, so that the object is no longer listed when its last
// reference goes. This step needs no server.
void DropConfiguration(KyPhysicalConfiguration* config) {
    EXPECT_EQ(config->SetObjState(kObjStateInit, nullptr, nullptr), S_OK_);
    config->Release();
}

TEST(ConfigBindingTest, NoneConfiguredMakesAPrivateOneInPreop) {
    objects_test::IndexedServer server;
    {
        // The inner scope ends the binding before the last live count is taken, so anything it
        // still held would be counted.
        CPhysConfigBinding binding;
        ASSERT_EQ(binding.Acquire(&server), S_OK_);
        ASSERT_NE(binding.Config(), nullptr);
        ASSERT_NE(binding.PrivateConfig(), nullptr);
        uint32_t oid = 0, state = 0;
        binding.PrivateConfig()->GetObjectId(&oid);
        binding.PrivateConfig()->GetObjState(&state);
        EXPECT_EQ(oid, kPrivateConfigOid);
        EXPECT_EQ(state, kObjStatePreop);
        EXPECT_EQ(server.objects.count(kPrivateConfigOid), 1u);
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 1);
        // A second acquire keeps the private one.
        ASSERT_EQ(binding.Acquire(&server), S_OK_);
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 1);
        EXPECT_EQ(binding.StepPrivate(kObjStateSafeop, &server), S_OK_);
        // The step to OP may answer with a positive success code, so anything from S_OK_ upwards
        // passes; the state read next proves that it arrived.
        EXPECT_GE(binding.StepPrivate(kObjStateOp, &server), S_OK_);
        binding.PrivateConfig()->GetObjState(&state);
        EXPECT_EQ(state, kObjStateOp);
        EXPECT_EQ(binding.StepPrivate(kObjStateSafeop, &server), S_OK_);
        EXPECT_EQ(binding.StepPrivate(kObjStatePreop, &server), S_OK_);
        EXPECT_EQ(binding.ReleasePrivate(), S_OK_);
        EXPECT_EQ(binding.Config(), nullptr);
        EXPECT_EQ(binding.PrivateConfig(), nullptr);
        EXPECT_EQ(server.objects.count(kPrivateConfigOid), 0u);
    }
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
}

TEST(ConfigBindingTest, OneConfiguredIsUsedAndNoneMade) {
    objects_test::IndexedServer server;
    KyPhysicalConfiguration* config = AddConfiguration(server, 0x05010400);
    {
        CPhysConfigBinding binding;
        ASSERT_EQ(binding.Acquire(&server), S_OK_);
        EXPECT_EQ(binding.Config(), config->ConfigA());
        EXPECT_EQ(binding.PrivateConfig(), nullptr);
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 1);
        // With a configured object in use there is nothing private to step or release. Both calls
        // still succeed, so an owner can call them without asking first.
        EXPECT_EQ(binding.StepPrivate(kObjStateSafeop, &server), S_OK_);
        EXPECT_EQ(binding.ReleasePrivate(), S_OK_);
    }
    DropConfiguration(config);
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
}

TEST(ConfigBindingTest, TwoConfiguredAreAmbiguousAndNoServerIsRefused) {
    objects_test::IndexedServer server;
    KyPhysicalConfiguration* a = AddConfiguration(server, 0x05010400);
    KyPhysicalConfiguration* b = AddConfiguration(server, 0x05010401);
    {
        CPhysConfigBinding binding;
        EXPECT_EQ(binding.Acquire(&server), kHrConfigAmbiguous);
        EXPECT_EQ(binding.Config(), nullptr);
        // A missing server has its own code, distinct from ambiguity, and the free search function
        // reports the same one and leaves its result null.
        EXPECT_EQ(binding.Acquire(nullptr), kHrNoObjectServer);
        IPhysConfigA* found = nullptr;
        EXPECT_EQ(FindPhysicalConfiguration(nullptr, &found), kHrNoObjectServer);
        EXPECT_EQ(found, nullptr);
    }
    DropConfiguration(a);
    DropConfiguration(b);
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
}

// A server that cannot list categories holds none that could be found.
TEST(ConfigBindingTest, ServerWithoutIndexGetsAPrivateOne) {
    objects_test::IndexedServer server;
    server.hasIndex = false;
    CPhysConfigBinding binding;
    ASSERT_EQ(binding.Acquire(&server), S_OK_);
    EXPECT_NE(binding.PrivateConfig(), nullptr);
    EXPECT_EQ(binding.ReleasePrivate(), S_OK_);
}

// The private one fails to reach PREOP: nothing is held, nothing is left.
TEST(ConfigBindingTest, FailingPrivateConfigurationIsDestroyed) {
    objects_test::IndexedServer server;
    // Makes the server refuse the object. The code has to come out of Acquire unchanged, so that
    // the caller sees the real cause.
    server.addResult = Hr(0x98110720u);
    CPhysConfigBinding binding;
    EXPECT_EQ(binding.Acquire(&server), Hr(0x98110720u));
    EXPECT_EQ(binding.Config(), nullptr);
    EXPECT_EQ(binding.PrivateConfig(), nullptr);
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
}

}  // namespace
