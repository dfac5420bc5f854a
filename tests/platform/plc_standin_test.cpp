// The PLC stand-in: a block's functions bound by id through the server's
// function provider and called on instance memory with the PLC's records.
#include "host/plc_standin.h"

#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "host/host_codes.h"
#include "platform/probe/probe_modes.h"

namespace {

const std::string kProbe = std::string(KV_TEST_PROBE_DIR) + "/HostProbe.kmx";
const std::string kMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";

class PlcStandInTest : public ::testing::Test {
protected:
    PlcStandInTest() {
        host.trace.SetEcho(false);
        void* p = nullptr;
        EXPECT_EQ(host.server.QueryInterface(kIidPlcFunctionProvider, &p), S_OK_);
        functions = static_cast<IPlcFunctionProvider*>(p);
    }
    ~PlcStandInTest() override {
        functions->Release();
        host.loader.UnloadAll();
        EXPECT_TRUE(host.CheckLeaks().Clean());
    }

    // The main id of the loaded block whose main export is `exportName`.
    bool FindMainId(const std::string& exportName, FunctionId* id) {
        for (const auto& f : host.server.Functions()) {
            const char* name = nullptr;
            if (Succeeded(functions->GetExportName(f.id, &name)) && name && exportName == name) {
                *id = f.id;
                return true;
            }
        }
        return false;
    }

    Host host;
    IPlcFunctionProvider* functions = nullptr;
};

TEST_F(PlcStandInTest, CallsInitMainAndExitOfALoadedBlockOnItsInstance) {
    ASSERT_EQ(host.loader.Load(kProbe), S_OK_);
    EXPECT_TRUE(PlcBlockInitId(kProbeFunctionId) == kProbeInitId);
    EXPECT_TRUE(PlcBlockExitId(kProbeFunctionId) == kProbeExitId);
    std::unique_ptr<PlcFunctionBlockInstance> block;
    ASSERT_EQ(PlcFunctionBlockInstance::Create(*functions, kProbeFunctionId, kProbeBlockSize, &block), S_OK_);
    block->Init(true, false);
    EXPECT_EQ(block->Get<uint32_t>(kProbeBlockInitCalls), 1u);
    EXPECT_EQ(block->Get<uint8_t>(kProbeBlockInitRetains), 1);
    EXPECT_EQ(block->Get<uint8_t>(kProbeBlockOnlineCopy), 0);
    for (int i = 0; i < 5; ++i) block->Main();
    EXPECT_EQ(block->Get<uint32_t>(kProbeBlockMainCalls), 5u);
    block->Exit(true);
    EXPECT_EQ(block->Get<uint32_t>(kProbeBlockExitCalls), 1u);
    EXPECT_EQ(block->Get<uint8_t>(kProbeBlockExitInCopy), 1);
    EXPECT_EQ(block->Get<uint32_t>(kProbeBlockSize), 0u);  // outside: nothing read
    EXPECT_FALSE(block->Set<uint32_t>(kProbeBlockSize - 2, 1));
    block.reset();  // gives the functions back before the module goes
}

TEST_F(PlcStandInTest, AnUnknownBlockOrATooSmallInstanceBindsNothing) {
    ASSERT_EQ(host.loader.Load(kProbe), S_OK_);
    std::unique_ptr<PlcFunctionBlockInstance> block;
    FunctionId unknown = kProbeFunctionId;
    unknown.bytes[15] ^= 0x80;
    EXPECT_EQ(PlcFunctionBlockInstance::Create(*functions, unknown, kProbeBlockSize, &block), kHrNotFound);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(PlcFunctionBlockInstance::Create(*functions, kProbeFunctionId, 4, &block), kHostHrBadArgument);
    EXPECT_EQ(PlcFunctionBlockInstance::Create(*functions, kProbeFunctionId, kProbeBlockSize, nullptr), E_POINTER_);
}

TEST_F(PlcStandInTest, BindsTheMotionDriversBlocksByTheirIds) {
    ASSERT_EQ(host.loader.Load(kMovarin), S_OK_);
    for (const char* name : {"Zn5Test_NotSupportedCommand", "Zn5Test_FailProcessCommand", "FB_McForceGroupError"}) {
        FunctionId id{};
        ASSERT_TRUE(FindMainId(std::string(name) + "__main", &id)) << name;
        std::unique_ptr<PlcFunctionBlockInstance> block;
        EXPECT_EQ(PlcFunctionBlockInstance::Create(*functions, id, 112, &block), S_OK_) << name;
        EXPECT_NE(block, nullptr);
    }
}

}  // namespace
