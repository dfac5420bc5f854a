#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plclib/brisko/brisko_module.h"
#include "plclib/quandel/quandel_module.h"
#include "plclib/trelvan/trelvan_module.h"
#include "runtime/module/module_control.h"
#include "runtime/module_fakes.h"
#include "runtime/services/runtime_services.h"

namespace {

struct Library {
    const char* fileName;
    const char* textStart;
    HRESULT (*create)(IModuleControl** out);
    PlcLibraryModule& (*module)(IModuleControl* control);
    const StaticInitializerTable& (*statics)();
    size_t functions;  // registered at start: one per PLC function, three per block
};

template <class M>
PlcLibraryModule& ModuleOf(IModuleControl* control) {
    return ModuleOfControl<M>(control);
}

const Library kLibraries[] = {
    {"Trelvan.kmx", "Ky3_RaRevuduvererOruziv 3.4.67.0, built on ", &CreateModuleControl<TrelvanModule>,
     &ModuleOf<TrelvanModule>, &TrelvanStaticTable, 4 + 3 * 27 + 1},
    {"Brisko.kmx", "Ky3_VaRovizidazIvedavedi 3.4.67.0, built on ", &CreateModuleControl<BriskoModule>,
     &ModuleOf<BriskoModule>, &BriskoStaticTable, 3 * 6},
    {"Quandel.kmx", "Ky3_DuVadiruderoviz 3.4.67.0, built on ", &CreateModuleControl<QuandelModule>,
     &ModuleOf<QuandelModule>, &QuandelStaticTable, 3 * 2},
};

class PlcLibraryModuleTest : public ::testing::TestWithParam<Library> {
protected:
    void SetUp() override {
        AcquireRuntimeServices(nullptr, nullptr, false);
        RunStaticInitializers(GetParam().statics());
        ASSERT_EQ(GetParam().create(&control), S_OK_);
    }
    void TearDown() override {
        EXPECT_EQ(control->Release(), 0u);
        RunStaticDestructors();
        EXPECT_EQ(server.refs, 1);
    }
    PlcLibraryModule& Module() { return GetParam().module(control); }

    IModuleControl* control = nullptr;
    ModuleServer server;
    FakeLoader loader{&server};
};

TEST_P(PlcLibraryModuleTest, LoadsAndUnloadsWithItsMessages) {
    EXPECT_STREQ(Module().Info().Name(), GetParam().fileName);
    ModuleVersionRecord v{};
    Module().GetModuleVersion(&v);
    EXPECT_EQ(v.major * 1000000 + v.minor * 10000 + v.build * 10 + v.revision, 3040670u);
    EXPECT_EQ(PlcLibraryServer(), nullptr);

    control->Start(loader.Context());
    EXPECT_EQ(PlcLibraryServer(), &server);
    const std::vector<std::string> loading = server.TextsWithCode(145);
    ASSERT_EQ(loading.size(), 1u);
    const std::string text = std::string(GetParam().textStart);
    EXPECT_EQ(loading[0].rfind("Loading PLC-CLibrary: " + text, 0), 0u) << loading[0];
    EXPECT_GT(loading[0].size(), ("Loading PLC-CLibrary: " + text).size());
    EXPECT_EQ(server.infos.registered.size(), 1u);
    EXPECT_EQ(control->AttachRtContext(nullptr), S_OK_);
    EXPECT_EQ(control->DetachRtContext(), S_OK_);

    control->Stop();
    EXPECT_EQ(PlcLibraryServer(), nullptr);
    const std::vector<std::string> lines = server.TextsWithCode(145);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Unloaded PLC-CLibrary: " + loading[0].substr(sizeof("Loading PLC-CLibrary: ") - 1));
    EXPECT_EQ(server.infos.unregistered.size(), 1u);
}

TEST_P(PlcLibraryModuleTest, HasNoClassesNoHandshakeAndItsFunctions) {
    control->Start(loader.Context());
    EXPECT_TRUE(server.registeredClasses.empty());
    EXPECT_EQ(server.functions.registered.size(), GetParam().functions);
    int32_t index = 0;
    Guid id{};
    EXPECT_EQ(Module().EnumClassIds(&index, &id), S_NOTHING_DONE);
    void* out = nullptr;
    EXPECT_EQ(Module().CreateInstance(ClassIdFrom(0x05030084u), kIidComponentBase, &out), kHrNotFound);
    const char* name = nullptr;
    EXPECT_EQ(Module().GetClassName(ClassIdFrom(0x05030084u), &name), kHrNotFound);
    EXPECT_EQ(Module().QueryInterface(kIidModuleHandshake, &out), kHrInterfaceMissing);
    EXPECT_EQ(out, nullptr);
    FunctionId fid{};
    void* function = nullptr;
    EXPECT_EQ(Module().GetFunction(fid, &function, nullptr, nullptr), kHrNotFound);
    control->Stop();
}

TEST_P(PlcLibraryModuleTest, AnUnloadWithoutStopStillLetsTheServerGo) {
    control->Start(loader.Context());
    EXPECT_EQ(control->Release(), 0u);
    ASSERT_TRUE(GetParam().create(&control) == S_OK_);
    EXPECT_EQ(PlcLibraryServer(), nullptr);
    // The runtime services stay counted for the missing stop.
    AcquireRuntimeServices(nullptr, nullptr, false);
}

INSTANTIATE_TEST_SUITE_P(Libraries, PlcLibraryModuleTest, ::testing::ValuesIn(kLibraries),
                         [](const auto& info) {
                             std::string n = info.param.fileName;
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
