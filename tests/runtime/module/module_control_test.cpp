#include "runtime/module/module_control.h"

#include <gtest/gtest.h>

#include "ortelia/ortelia.h"
#include "runtime/module/module_base.h"
#include "runtime/module_fakes.h"

namespace {

int g_liveModules = 0;

class CountedModule : public ModuleBase {
public:
    CountedModule() {
        ++g_liveModules;
        Info().SetName("Counted.kmx");
    }
    ~CountedModule() override { --g_liveModules; }
};

class ModuleControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateModuleControl<CountedModule>(&control), S_OK_);
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override {
        while (control && control->Release() != 0) {
        }
    }
    IModuleControl* control = nullptr;
};

TEST(ModuleControlCreation, ANullOutPointerGetsNothing) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    EXPECT_EQ(CreateModuleControl<CountedModule>(nullptr), E_POINTER_);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
    EXPECT_EQ(g_liveModules, 0);
}

TEST(ModuleControlCreation, NoMemoryMeansNoControl) {
    IModuleControl* control = reinterpret_cast<IModuleControl*>(1);
    OrteliaInjectAllocFailure(0, 1);
    EXPECT_EQ(CreateModuleControl<CountedModule>(&control), E_OUTOFMEMORY_);
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(control, nullptr);
    EXPECT_EQ(g_liveModules, 0);
}

TEST_F(ModuleControlTest, CountsReferencesAndDestroysTheModuleAtTheLastRelease) {
    const int64_t live = OrteliaGetMemStats().liveBlocks;
    EXPECT_EQ(g_liveModules, 1);
    EXPECT_EQ(control->AddRef(), 2u);
    EXPECT_EQ(control->Release(), 1u);
    EXPECT_EQ(g_liveModules, 1);
    EXPECT_EQ(control->Release(), 0u);
    control = nullptr;
    EXPECT_EQ(g_liveModules, 0);
    EXPECT_LT(OrteliaGetMemStats().liveBlocks, live);
}

TEST_F(ModuleControlTest, TheVersionInterfaceSharesTheCount) {
    IModuleVersion* version = ModuleVersionOf(control);
    EXPECT_EQ(version, static_cast<IModuleVersion*>(static_cast<ModuleControlBlock<CountedModule>*>(control)));
    EXPECT_EQ(version->AddRef(), 2u);
    EXPECT_EQ(control->Release(), 1u);
    uint32_t word = 0;
    EXPECT_EQ(version->GetVersion(12345, &word), S_OK_);
    EXPECT_EQ(word, kModuleVersionWord);
    EXPECT_EQ(version->GetVersion(0, nullptr), E_POINTER_);
}

TEST_F(ModuleControlTest, AnswersNoInterfaceAndWritesNothing) {
    for (const Guid& iid : {kIidComponentBase, kIidObjectServer, kIidClassFactoryProvider, kIidModuleHandshake}) {
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(control->QueryInterface(iid, &out), E_NOINTERFACE_);
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
        EXPECT_EQ(ModuleVersionOf(control)->QueryInterface(iid, &out), E_NOINTERFACE_);
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    }
}

TEST_F(ModuleControlTest, ReservedSlotsAnswerAsTheLoaderExpects) {
    EXPECT_EQ(control->Reserved7(), S_OK_);
    EXPECT_EQ(control->Reserved8(), S_OK_);
    EXPECT_EQ(control->Reserved9(), E_NOTIMPL_);
}

TEST_F(ModuleControlTest, ForwardsTheLifeCycleToTheModule) {
    CountedModule& module = ModuleOfControl<CountedModule>(control);
    // No server yet: the attach reports status 2 as result 1.
    EXPECT_EQ(control->AttachRtContext(nullptr), S_NOTHING_DONE);
    ModuleServer server;
    FakeLoader loader(&server);
    EXPECT_EQ(control->Start(loader.Context()), S_OK_);
    EXPECT_EQ(module.Server(), &server);
    EXPECT_EQ(control->AttachRtContext(nullptr), S_OK_);
    EXPECT_TRUE(module.Attached());
    EXPECT_EQ(control->DetachRtContext(), S_OK_);
    EXPECT_FALSE(module.Attached());
    EXPECT_EQ(control->Stop(), S_OK_);
    EXPECT_EQ(module.Server(), nullptr);
    EXPECT_EQ(control->Release(), 0u);
    control = nullptr;
    EXPECT_EQ(server.refs, 1);
    EXPECT_EQ(server.context.refs, 1);
    EXPECT_EQ(server.runtime.refs, 1);
}

}  // namespace
