// Trelvan's function table as the PLC runtime queries it, and a block run
// before the module has started.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "plclib/trelvan/group_blocks.h"
#include "plclib/trelvan/path_blocks.h"
#include "plclib/trelvan/trelvan_module.h"
#include "runtime/module/module_control.h"
#include "runtime/module_fakes.h"
#include "runtime/services/runtime_services.h"

namespace {

class TrelvanTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        AcquireRuntimeServices(nullptr, nullptr, false);
        RunStaticInitializers(TrelvanStaticTable());
        ASSERT_EQ(CreateModuleControl<TrelvanModule>(&control), S_OK_);
    }
    void TearDown() override {
        EXPECT_EQ(control->Release(), 0u);
        RunStaticDestructors();
    }
    PlcLibraryModule& Module() { return ModuleOfControl<TrelvanModule>(control); }

    IModuleControl* control = nullptr;
    ModuleServer server;
    FakeLoader loader{&server};
};

bool SameId(const FunctionId& a, const FunctionId& b) { return a == b; }

TEST_F(TrelvanTableTest, EnumeratesFourFunctionsThreePerBlockAndThePathsMethod) {
    control->Start(loader.Context());
    const std::vector<std::string> loading = server.TextsWithCode(145);
    ASSERT_EQ(loading.size(), 1u);
    EXPECT_EQ(loading[0].rfind("Loading PLC-CLibrary: Ky3_RaRevuduvererOruziv 3.4.67.0, built on ", 0), 0u);

    int named = 0, inits = 0, exits = 0, methods = 0;
    int32_t index = 0;
    for (;; ++index) {
        FunctionId id{};
        const char* name = reinterpret_cast<const char*>(1);
        const HRESULT hr = Module().PlcFunctionQuery(0, index, &id, nullptr, &name, nullptr, nullptr, nullptr);
        if (hr != S_OK_) {
            EXPECT_EQ(hr, S_NOTHING_DONE);  // the index after the last
            break;
        }
        if (!name) continue;
        ++named;
        inits += std::string(name) == "FB_INIT";
        exits += std::string(name) == "FB_EXIT";
        methods += std::string(name) == "CLEARPATH";
    }
    EXPECT_EQ(index, 86);
    EXPECT_EQ(named, 55);
    EXPECT_EQ(inits, 27);
    EXPECT_EQ(exits, 27);
    EXPECT_EQ(methods, 1);
    // Every registered id is its own.
    std::set<std::string> ids;
    for (const auto& e : server.functions.registered)
        ids.insert(std::string(reinterpret_cast<const char*>(e.id.bytes), 16));
    EXPECT_EQ(ids.size(), 86u);
    control->Stop();
    EXPECT_EQ(server.functions.unregistered.size(), 86u);
}

TEST_F(TrelvanTableTest, ThePathsMethodHasItsOwnIdNameAndExport) {
    control->Start(loader.Context());
    FunctionId method = FunctionBlockMainId(trelvan::kMcPathDataRef);
    FoldFunctionName(method, "CLEARPATH");
    const char* name = nullptr;
    const char* exportName = nullptr;
    void* function = nullptr;
    EXPECT_EQ(Module().PlcFunctionQuery(2, 0, &method, nullptr, &name, nullptr, nullptr, nullptr), S_OK_);
    EXPECT_STREQ(name, "CLEARPATH");
    EXPECT_EQ(Module().PlcFunctionQuery(3, 0, &method, nullptr, nullptr, &exportName, nullptr, nullptr), S_OK_);
    EXPECT_STREQ(exportName, "MC_PATH_DATA_REF__ClearPath");
    EXPECT_EQ(Module().PlcFunctionQuery(1, 0, &method, &function, nullptr, nullptr, nullptr, nullptr), S_OK_);
    EXPECT_EQ(function, reinterpret_cast<void*>(trelvan::kMcPathDataRef.method));
    // No other block answers the folded name.
    FunctionId other = FunctionBlockMainId(trelvan::kMcMovePath);
    FoldFunctionName(other, "CLEARPATH");
    EXPECT_EQ(Module().PlcFunctionQuery(1, 0, &other, &function, nullptr, nullptr, nullptr, nullptr), kHrNotFound);
    control->Stop();
}

TEST_F(TrelvanTableTest, AnswersNamesAndExportNamesById) {
    control->Start(loader.Context());
    FunctionId main = FunctionBlockMainId(trelvan::kMcGroupEnable);
    const char* name = nullptr;
    const char* exportName = nullptr;
    // A body has no name: its entry says so, and the table goes on asking
    // the others, which do not know the id.
    EXPECT_EQ(Module().PlcFunctionQuery(2, 0, &main, nullptr, &name, nullptr, nullptr, nullptr), Hr(0x9811071Cu));
    int32_t counter = 0;
    EXPECT_EQ(FunctionBlockQuery(&trelvan::kMcGroupEnable, 2, -1, &counter, &main, nullptr, &name, nullptr, nullptr,
                                 nullptr),
              Hr(0x98110718u));
    EXPECT_EQ(Module().PlcFunctionQuery(3, 0, &main, nullptr, nullptr, &exportName, nullptr, nullptr), S_OK_);
    EXPECT_STREQ(exportName, "MC_GroupEnable__main");
    FunctionId init = main;
    FoldFunctionName(init, "FB_INIT");
    EXPECT_EQ(Module().PlcFunctionQuery(2, 0, &init, nullptr, &name, nullptr, nullptr, nullptr), S_OK_);
    EXPECT_STREQ(name, "FB_INIT");
    EXPECT_EQ(Module().PlcFunctionQuery(3, 0, &init, nullptr, nullptr, &exportName, nullptr, nullptr), S_OK_);
    EXPECT_STREQ(exportName, "MC_GroupEnable__FB_init");
    uint32_t property = 7;
    EXPECT_EQ(Module().PlcFunctionQuery(4, 0, &init, nullptr, nullptr, nullptr, &property, nullptr), S_OK_);
    EXPECT_EQ(property, 0u);
    FunctionId unknown{};
    EXPECT_EQ(Module().PlcFunctionQuery(1, 0, &unknown, nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER_);
    void* function = nullptr;
    EXPECT_EQ(Module().PlcFunctionQuery(1, 0, &unknown, &function, nullptr, nullptr, nullptr, nullptr), kHrNotFound);
    EXPECT_EQ(Module().PlcFunctionQuery(9, 0, &unknown, &function, nullptr, nullptr, nullptr, nullptr), E_FAIL_);
    // The ids stand masked in the module: the main id is not the stored one.
    EXPECT_FALSE(SameId(main, *trelvan::kMcGroupEnable.storedId));
    control->Stop();
}

TEST_F(TrelvanTableTest, ABlockBeforeTheModuleStartReports071A) {
    alignas(8) uint8_t instance[88] = {};
    alignas(8) uint8_t group[256] = {};
    const uint32_t oid = 0x05030100;
    std::memcpy(group + 128, &oid, 4);
    struct {
        uint8_t* instance;
        uint8_t retains, onlineChangeCopy;
    } init{instance, 0, 0};
    trelvan::kMcGroupEnable.init(&init);
    uint8_t* reference = group;
    std::memcpy(instance + 8, &reference, sizeof reference);
    instance[16] = 1;  // Execute
    uint8_t* call = instance;
    trelvan::kMcGroupEnable.main(&call);
    uint32_t errorId = 0;
    std::memcpy(&errorId, instance + 20, 4);
    EXPECT_EQ(instance[19], 1);  // Error
    EXPECT_EQ(errorId, 0x071Au);
    struct {
        uint8_t* instance;
        uint8_t onlineChangeCopy;
    } exit{instance, 0};
    trelvan::kMcGroupEnable.exit(&exit);
    for (int i = 32; i < 80; ++i) EXPECT_EQ(instance[i], 0) << i;
}

}  // namespace
