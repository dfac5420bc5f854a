#include "modules/movarin/movarin_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "modules/movarin/movarin_build.h"
#include "modules/movarin/movarin_classes.h"
#include "runtime/util/aes128.h"
#include "runtime/component/component_object.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/module/driver_identity.h"
#include "runtime/module/function_table.h"
#include "runtime/module/instance_registry.h"
#include "runtime/module/module_control.h"
#include "runtime/module/module_references.h"
#include "runtime/module_fakes.h"
#include "runtime/services/runtime_services.h"
#include "ortelia/ortelia.h"


namespace {

constexpr Guid kMcInstance = GuidFrom("05030084-0000-0000-F000-000000000064");

class MovarinModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        AcquireRuntimeServices(nullptr, nullptr, false);
        RunStaticInitializers(MovarinStaticTable());
        ASSERT_EQ(CreateModuleControl<MovarinModule>(&control), S_OK_);
    }
    void TearDown() override {
        if (control) {
            EXPECT_EQ(control->Release(), 0u);
        }
        RunStaticDestructors();
        EXPECT_EQ(TheClassFactoryTable(), nullptr);
    }
    MovarinModule& Module() { return ModuleOfControl<MovarinModule>(control); }

    IModuleControl* control = nullptr;
    DriverServer server;
    FakeLoader loader{&server};
};

TEST_F(MovarinModuleTest, NamesItselfAndItsVersion) {
    EXPECT_STREQ(Module().Info().Name(), "Movarin.kmx");
    ModuleVersionRecord v{};
    ASSERT_EQ(Module().GetModuleVersion(&v), S_OK_);
    EXPECT_EQ(v.major, 3u);
    EXPECT_EQ(v.minor, 4u);
    EXPECT_EQ(v.build, 67u);
    EXPECT_EQ(v.revision, 0u);
    EXPECT_STREQ(kMovarinBuild.versionText, "3.4.67.0");
    EXPECT_EQ(kMovarinBuild.identity.version, 0x0304004300000000ull);
    uint32_t word = 0;
    ModuleVersionOf(control)->GetVersion(0, &word);
    EXPECT_EQ(word, kModuleVersionWord);
}

TEST_F(MovarinModuleTest, EnumeratesItsClassesInTheOrderOfTheArrays) {
    std::vector<Guid> ids;
    int32_t index = 0;
    Guid id{};
    while (Module().EnumClassIds(&index, &id) == S_OK_) ids.push_back(id);
    ASSERT_EQ(ids.size(), kMovarinClassCount);
    EXPECT_EQ(index, 136);
    EXPECT_EQ(ids[0], GuidFrom("0503003E-0000-0000-F000-000000000064"));
    EXPECT_EQ(ids[1], GuidFrom("05030031-0000-0000-F000-000000000064"));
    EXPECT_EQ(ids[2], kMcInstance);
    EXPECT_EQ(ids[3], GuidFrom("050300C5-0000-0000-F000-000000000064"));
    EXPECT_EQ(ids[7], GuidFrom("050300C6-0000-0000-F000-000000000064"));
    EXPECT_EQ(ids[14], GuidFrom("050300C3-0000-0000-F000-000000000064"));
    EXPECT_EQ(ids[135], GuidFrom("0501015D-0000-0000-F000-000000000064"));
    std::set<std::string> distinct;
    for (const Guid& g : ids) distinct.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
    EXPECT_EQ(distinct.size(), ids.size());

    for (int32_t end : {136, 137, -1, INT32_MIN}) {
        index = end;
        EXPECT_EQ(Module().EnumClassIds(&index, &id), S_NOTHING_DONE) << end;
        EXPECT_EQ(index, end);
    }
}

TEST_F(MovarinModuleTest, NamesEveryClassAfterItsLibrary) {
    const char* name = nullptr;
    ASSERT_EQ(Module().GetClassName(kMcInstance, &name), S_OK_);
    EXPECT_STREQ(name, "Ky3_Qd6Base_Core!DaRu::MCInstance_KCOM");
    const char* prefixes[] = {"Movarin!", "Ky3_Qd6Base_Core!", "Ky3_Qd6Base_Core!", "Ky3_Qd6PlanarMotion_Core!",
                              "Ky3_Qd6CoordinatedMotion_Core!"};
    size_t array = 0;
    for (const ClassArray& a : kMovarinClassArrays) {
        for (size_t i = 0; i < a.count; ++i) {
            ASSERT_EQ(Module().GetClassName(a.entries[i].classId, &name), S_OK_);
            EXPECT_EQ(std::string(name).rfind(prefixes[array], 0), 0u) << name;
            EXPECT_EQ(a.entries[i].guarded, 0);
        }
        ++array;
    }
    EXPECT_EQ(Module().GetClassName(ClassIdFrom(0x050399FFu), &name), kHrNotFound);
}

TEST_F(MovarinModuleTest, TheTestHarnessClassesAreCreated) {
    for (uint32_t id : {0x050300C5u, 0x050300C4u, 0x05030045u, 0x050300CAu}) {
        void* out = nullptr;
        ASSERT_EQ(Module().CreateInstance(ClassIdFrom(id), kIidComponentBase, &out), S_OK_) << std::hex << id;
        ASSERT_NE(out, nullptr);
        Guid classId{};
        void* object = nullptr;
        ASSERT_EQ(static_cast<IComponentBase*>(out)->QueryInterface(kIidComponentObject, &object), S_OK_);
        EXPECT_EQ(static_cast<IComponentObject*>(object)->GetClassId(&classId), S_OK_);
        EXPECT_TRUE(classId == ClassIdFrom(id));
        static_cast<IComponentBase*>(object)->Release();
        EXPECT_EQ(static_cast<IComponentBase*>(out)->Release(), 0u);
    }
}

TEST_F(MovarinModuleTest, TheLegacyClassesAreCreatedUnlessTheirMemoryIsShort) {
    // Every class of the table has its code now (the collision-avoidance group
    // was the last one); a class without a creator is covered by the table's
    // own test. A creation that fails answers kHrCreationFailed here.
    const Guid kGroupCa = ClassIdFrom(0x0503003Eu);
    void* out = nullptr;
    ASSERT_EQ(Module().CreateInstance(kGroupCa, kIidComponentBase, &out), S_OK_);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<IComponentBase*>(out)->Release(), 0u);
    OrteliaInjectAllocFailure(0, 1);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(Module().CreateInstance(kGroupCa, kIidComponentBase, &out), kHrCreationFailed);
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Module().CreateInstance(ClassIdFrom(0x050399FFu), kIidComponentBase, &out), kHrNotFound);
    control->Start(loader.Context());
    EXPECT_EQ(Module().GuardedCreateInstance(kGroupCa, kIidComponentBase, &out), kHrNotGuarded);
    EXPECT_EQ(Module().GuardedCreateInstance(ClassIdFrom(0x050399FFu), kIidComponentBase, &out), kHrNotFound);
    Guid id = kGroupCa;
    EXPECT_EQ(Module().ClassFactoryQuery(4, 0, &id, nullptr, nullptr, nullptr), E_FAIL_);
    control->Stop();
}

TEST_F(MovarinModuleTest, McInstanceIsCreatedInInit) {
    void* out = nullptr;
    ASSERT_EQ(Module().CreateInstance(kMcInstance, kIidComponentBase, &out), S_OK_);
    ASSERT_NE(out, nullptr);
    auto* object = static_cast<IComponentBase*>(out);
    void* served = nullptr;
    ASSERT_EQ(object->QueryInterface(kIidServedObject, &served), S_OK_);
    uint32_t state = 0;
    static_cast<IServedObject*>(served)->GetObjState(&state);
    EXPECT_EQ(state, kObjStateInit);
    static_cast<IServedObject*>(served)->Release();
    EXPECT_EQ(object->Release(), 0u);
}

TEST_F(MovarinModuleTest, APositionContainerIsCreatedInInitUnlessItsMemoryIsShort) {
    const Guid kPositionContainer = ClassIdFrom(0x05010162u);
    void* out = nullptr;
    ASSERT_EQ(Module().CreateInstance(kPositionContainer, kIidServedObject, &out), S_OK_);
    auto* object = static_cast<IServedObject*>(out);
    uint32_t state = 0;
    object->GetObjState(&state);
    EXPECT_EQ(state, kObjStateInit);
    Guid id{};
    object->GetClassId(&id);
    EXPECT_EQ(id, kPositionContainer);
    EXPECT_EQ(object->Release(), 0u);

    OrteliaInjectAllocFailure(0, 1);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(Module().CreateInstance(kPositionContainer, kIidServedObject, &out), kHrCreationFailed);
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(MovarinModuleTest, ElementClassesOfKinematicConfigurationsAreCreated) {
    // Axis links, couplings and the drive torque.
    const uint32_t ids[] = {0x05010165, 0x05010153, 0x05010154, 0x05010155, 0x05010156, 0x05010157,
                            0x05010158, 0x0501000B, 0x05010166, 0x05010167, 0x05010170, 0x05010173,
                            0x05010168, 0x05010169, 0x0501016A, 0x0501016B};
    for (uint32_t first : ids) {
        const Guid classId = ClassIdFrom(first);
        void* out = nullptr;
        ASSERT_EQ(Module().CreateInstance(classId, kIidServedObject, &out), S_OK_) << std::hex << first;
        auto* object = static_cast<IServedObject*>(out);
        uint32_t state = 0;
        object->GetObjState(&state);
        EXPECT_EQ(state, kObjStateInit);
        Guid id{};
        object->GetClassId(&id);
        EXPECT_EQ(id, classId) << std::hex << first;
        EXPECT_EQ(object->Release(), 0u);

        OrteliaInjectAllocFailure(0, 1);
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(Module().CreateInstance(classId, kIidServedObject, &out), kHrCreationFailed) << std::hex << first;
        OrteliaInjectAllocFailure(0, 0);
        EXPECT_EQ(out, nullptr);
    }
}

// The coordinated-motion library's entries, in the order and with the names
// and ids the configuration tools know; each creates an object in INIT that
// answers its own entry's id (the alias names included).
TEST_F(MovarinModuleTest, EveryCoordinatedMotionEntryCreatesItsOwnClass) {
    struct Entry {
        uint32_t first;
        const char* name;
    };
    const Entry expected[] = {
        {0x050300C3u, "DaRu::CM_Group_KCOM"}, {0x05010092u, "KyPhysicalConfiguration"},
        {0x0501011Bu, "KyNodeConnector_Frame"}, {0x05010094u, "KyNodeConnector_Trafo"},
        {0x05010163u, "KyNodeDependency"}, {0x0501009Cu, "KyToolRepository"}, {0x05010162u, "KyPositionContainer"},
        {0x05010165u, "KyAxisLink"}, {0x05010153u, "KyAxisLink1D"}, {0x05010154u, "KyAxisLink2D"},
        {0x05010155u, "KyAxisLink3D"}, {0x05010156u, "KyAxisLink4D"}, {0x05010157u, "KyAxisLink5D"},
        {0x05010158u, "KyAxisLink6D"}, {0x0501000Bu, "KyDriveTorque"}, {0x05010166u, "KyAcsToDof01_Stub"},
        {0x05010167u, "KyAcsToDof11_Linear"}, {0x05010170u, "KyAcsToDof11_Hydraulic"},
        {0x05010173u, "KyAcsToDof11_Crank"}, {0x05010168u, "KyAcsToDof11_Spiral"}, {0x05010169u, "KyAcsToDof11_Drum"},
        {0x0501016Au, "KyAcsToDof21_Ratio"}, {0x0501016Bu, "KyAcsToDof21_Project"},
        {0x05010110u, "KyRukMoverBlueprint"}, {0x05010138u, "KyWorkspace_Cuboid"},
        {0x05010139u, "KyWorkspace_Cylinder"}, {0x0501013Au, "KyWorkspace_Sphere"}, {0x05010135u, "KyCollider_Cuboid"},
        {0x05010134u, "KyCollider_Cylinder"}, {0x05010133u, "KyCollider_Sphere"}, {0x05010148u, "KyRigid_Cuboid"},
        {0x05010147u, "KyRigid_Cylinder"}, {0x05010146u, "KyRigid_Sphere"}, {0x05010145u, "KyRigid_Generic"},
        {0x0501013Du, "KyObstacle_Cuboid"}, {0x0501013Cu, "KyObstacle_Cylinder"}, {0x0501013Bu, "KyObstacle_Sphere"},
        {0x05010091u, "KyRukStandard"}, {0x0501014Bu, "KyS1D_RukCircular"}, {0x0501010Fu, "KyRukCustom"},
        {0x05010131u, "KyT0D_Displacement"}, {0x05010032u, "KyT0D_Offset"}, {0x05010045u, "KyT1D_Linear"},
        {0x05010044u, "KyT2D_Dynamic"}, {0x0501014Cu, "KyContainer_2Dofs"}, {0x0501014Du, "KyContainer_3Dofs"},
        {0x0501014Eu, "KyContainer_4Dofs"}, {0x0501014Fu, "KyContainer_5Dofs"}, {0x05010150u, "KyContainer_6Dofs"},
        {0x05010151u, "KyContainer_7Dofs"}, {0x05010152u, "KyContainer_8Dofs"}, {0x0501007Eu, "KyFrame_Static"},
        {0x0501012Bu, "KyFrame_Chart2D"}, {0x0501012Cu, "KyFrame_Chart3D"}, {0x0501012Du, "KyFrame_Chart4D"},
        {0x0501011Au, "KyFrame_Tracking"}, {0x05010105u, "KyAttach_XYZ"}, {0x05010159u, "KyAttach_XYZC"},
        {0x0501015Au, "KyAttach_XYZCB"}, {0x05010112u, "KyRoboticHook"}, {0x0501008Au, "KyS1D_A"},
        {0x0501008Bu, "KyS1D_B"}, {0x05010087u, "KyS1D_C"}, {0x0501008Cu, "KyS1D_X"}, {0x0501008Du, "KyS1D_Y"},
        {0x0501008Eu, "KyS1D_Z"}, {0x0501008Fu, "KyS1D_Cdh"}, {0x05010090u, "KyS1D_Zdh"}, {0x05010101u, "KyS2D_AB"},
        {0x0501011Fu, "KyS2D_BC"}, {0x05010124u, "KyS2D_CA"}, {0x05010093u, "KyS2D_CB"}, {0x0501007Du, "KyS2D_XY"},
        {0x0501011Du, "KyS2D_ZC"}, {0x05010088u, "KyS3D_XYZ"}, {0x05010056u, "KyP2D_2C"},
        {0x05010006u, "KyP2D_2Cpicker"}, {0x0501001Au, "KyP2D_2Cpicker2"}, {0x0501016Du, "KyP2D_2Cspecific"},
        {0x0501011Eu, "KyP2D_2L"}, {0x0501004Cu, "KyP2D_2X"}, {0x05010007u, "KyP2D_2Xscissors"},
        {0x05010046u, "KyP2D_2Xscissors2"}, {0x05010099u, "KyP2D_2Xscissors3"}, {0x05010096u, "KyP2D_2Xtable"},
        {0x0501000Fu, "KyP2D_2Y"}, {0x0501016Fu, "KyS2D_CCc2"}, {0x05010018u, "KyS2D_CCc"}, {0x05010141u, "KyS2D_XC"},
        {0x05010098u, "KyS2D_refXC"}, {0x0501009Au, "KyH3D_2CC"}, {0x0501009Du, "KyH3D_2XZ"}, {0x05010106u, "KyP3D_3C"},
        {0x05010015u, "KyP3D_3Cdelta2"}, {0x05010009u, "KyP3D_3Cdelta"}, {0x05010129u, "KyP3D_3CdeltaT"},
        {0x05010142u, "KyP3D_3CdeltaY"}, {0x05010115u, "KyP3D_3L"}, {0x0501010Au, "KyP3D_3Ltripod"},
        {0x05010086u, "KyP3D_3Xtripod"}, {0x05010005u, "KyP3D_3Ztriaglide"}, {0x05010073u, "KyP3D_3Ztriangle"},
        {0x05010130u, "KyS3D_CCC"}, {0x05010144u, "KyS3D_CCCscara"}, {0x05010100u, "KyS3D_XYC"},
        {0x05010160u, "KyS3D_ZCCc"}, {0x05010120u, "KyH4D_3CC"}, {0x05010080u, "KyP4D_4L"},
        {0x0501015Eu, "KyP4D_4Lsag"}, {0x0501009Eu, "KyP4D_4X"}, {0x05010127u, "KyS4D_CBBB"},
        {0x0501009Bu, "KyS4D_CBBbC"}, {0x0501002Au, "KyS4D_CCZC"}, {0x0501005Fu, "KyS4D_CZXC"},
        {0x0501016Eu, "KyS4D_XCBbC"}, {0x05010053u, "KyS4D_XCZC"}, {0x0501007Bu, "KyS4D_XYZA"},
        {0x05010174u, "KyS4D_XYZC"}, {0x05010064u, "KyS4D_XZCC"}, {0x0501010Bu, "KyS4D_XZCX"},
        {0x05010050u, "KyS4D_ZCBbC"}, {0x0501015Du, "KyS4D_ZCCC"},
    };
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), kCoordinatedMotionClassCount);
    for (size_t i = 0; i < kCoordinatedMotionClassCount; ++i) {
        const Entry& e = expected[i];
        SCOPED_TRACE(e.name);
        const ClassFactoryEntry& entry = kCoordinatedMotionClasses[i];
        EXPECT_EQ(entry.classId, ClassIdFrom(e.first));
        EXPECT_EQ(std::string(entry.name), std::string("Ky3_Qd6CoordinatedMotion_Core!") + e.name);
        EXPECT_EQ(entry.guarded, 0);
        void* out = nullptr;
        ASSERT_EQ(Module().CreateInstance(ClassIdFrom(e.first), kIidComponentObject, &out), S_OK_);
        auto* object = static_cast<IComponentObject*>(out);
        uint32_t state = 0;
        object->GetObjState(&state);
        EXPECT_EQ(state, kObjStateInit);
        Guid id{};
        EXPECT_EQ(object->GetClassId(&id), S_OK_);
        EXPECT_EQ(id, ClassIdFrom(e.first));
        EXPECT_EQ(object->Release(), 0u);
    }
}

TEST_F(MovarinModuleTest, ASecondModuleObjectFindsTheTablesBuilt) {
    IModuleControl* second = nullptr;
    ASSERT_EQ(CreateModuleControl<MovarinModule>(&second), S_OK_);
    EXPECT_EQ(TheClassFactoryTable()->Count(), kMovarinClassCount);
    EXPECT_EQ(TheFunctionTable()->Count(), kMovarinFunctionEntryCount);
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(MovarinModuleTest, OffersTenFunctions) {
    std::vector<FunctionId> ids;
    std::vector<std::string> names;
    int32_t counter = 0;
    FunctionId id{};
    const char* name = nullptr;
    while (Module().PlcFunctionEnum(&counter, &id, &name)) {
        ids.push_back(id);
        names.push_back(name ? name : "-");
        name = nullptr;
    }
    ASSERT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids[0], kDriverIdentityFunctionId);
    EXPECT_EQ(names, (std::vector<std::string>{"-", "-", "FB_INIT", "FB_EXIT", "-", "FB_INIT", "FB_EXIT", "-",
                                                "FB_INIT", "FB_EXIT"}));
    for (int block = 0; block < 3; ++block) {
        EXPECT_EQ(ids[1 + 3 * block], ids[2 + 3 * block]);
        EXPECT_EQ(ids[1 + 3 * block], ids[3 + 3 * block]);
    }
    EXPECT_EQ(Module().PlcFunctionQuery(0, 10, &id, nullptr, nullptr, nullptr, nullptr, nullptr), S_NOTHING_DONE);
}

TEST_F(MovarinModuleTest, EveryRegisteredFunctionIdFindsItsFunction) {
    control->Start(loader.Context());
    ASSERT_EQ(server.functions.registered.size(), 10u);
    std::vector<std::string> exports;
    for (const auto& entry : server.functions.registered) {
        void* function = nullptr;
        EXPECT_EQ(entry.provider->GetFunction(entry.id, &function, nullptr, nullptr), S_OK_);
        EXPECT_NE(function, nullptr);
        const char* exportName = nullptr;
        EXPECT_EQ(entry.provider->GetExportName(entry.id, &exportName), S_OK_);
        exports.push_back(exportName);
    }
    EXPECT_EQ(exports, (std::vector<std::string>{
                           "", "Zn5Test_NotSupportedCommand__main", "Zn5Test_NotSupportedCommand__FB_init",
                           "Zn5Test_NotSupportedCommand__FB_exit", "Zn5Test_FailProcessCommand__main",
                           "Zn5Test_FailProcessCommand__FB_init", "Zn5Test_FailProcessCommand__FB_exit",
                           "FB_McForceGroupError__main", "FB_McForceGroupError__FB_init",
                           "FB_McForceGroupError__FB_exit"}));

    // The identity function answers the driver's own identity.
    void* function = nullptr;
    ASSERT_EQ(Module().GetFunction(kDriverIdentityFunctionId, &function, nullptr, nullptr), S_OK_);
    DriverIdentity identity{};
    reinterpret_cast<DriverIdentityFunction>(function)(&identity);
    EXPECT_STREQ(identity.name, "Movarin");
    EXPECT_EQ(identity.version, kMovarinBuild.identity.version);
    control->Stop();
    EXPECT_EQ(server.functions.unregistered.size(), 10u);
    EXPECT_EQ(server.unregisteredClasses.size(), kMovarinClassCount);
}

TEST_F(MovarinModuleTest, StartAndStopAreAnnouncedOnTheTrace) {
    control->Start(loader.Context());
    EXPECT_EQ(loader.selectors, (std::vector<uint32_t>{kLoaderQueryObjectServer, kLoaderQueryObjectServer}));
    EXPECT_EQ(server.registeredClasses.size(), kMovarinClassCount);
    EXPECT_EQ(server.TextsWithCode(145), std::vector<std::string>{"Loading PLC-CLibrary: 3.4.67.0"});
    EXPECT_EQ(LogServerRef(), &server);
    EXPECT_EQ(DriverCheckServerRef(), &server);
    control->Stop();
    EXPECT_EQ(server.TextsWithCode(145),
              (std::vector<std::string>{"Loading PLC-CLibrary: 3.4.67.0", "Unloaded PLC-CLibrary: 3.4.67.0"}));
    EXPECT_EQ(LogServerRef(), nullptr);
    EXPECT_TRUE(server.TextsWithCode(148).empty());
    EXPECT_EQ(control->Release(), 0u);
    control = nullptr;
    // The driver-check server is held until the module file unloads.
    EXPECT_EQ(server.refs, 2);
    RunStaticDestructors();
    EXPECT_EQ(server.refs, 1);
    RunStaticInitializers(MovarinStaticTable());
}

TEST_F(MovarinModuleTest, AnotherDriverVersionKeepsTheContentOut) {
    server.OfferProvider();
    DriverServer::other = {"Movarin", DriverVersion(3, 4, 66, 0)};
    control->Start(loader.Context());
    EXPECT_EQ(server.TextsWithCode(148),
              std::vector<std::string>{"Incompatible combination of motion drivers detected: 'Movarin [3.4.67]' found "
                                       "'Movarin [3.4.66]' already loaded (error ID: 0x98118122)!"});
    EXPECT_TRUE(server.registeredClasses.empty());
    EXPECT_TRUE(server.functions.registered.empty());
    EXPECT_TRUE(server.infos.registered.empty());
    EXPECT_TRUE(server.TextsWithCode(145).empty());
    EXPECT_EQ(Module().Server(), nullptr);
    control->Stop();
    EXPECT_TRUE(server.unregisteredClasses.empty());
    EXPECT_TRUE(server.TextsWithCode(145).empty());

    // The same version loads.
    DriverServer::other = kMovarinBuild.identity;
    control->Start(loader.Context());
    EXPECT_EQ(server.registeredClasses.size(), kMovarinClassCount);
    control->Stop();
}

TEST_F(MovarinModuleTest, AnOlderDriverServingMcInstanceKeepsTheContentOut) {
    server.servedClassResult = S_OK_;
    control->Start(loader.Context());
    EXPECT_EQ(server.TextsWithCode(148),
              std::vector<std::string>{"Incompatible combination of motion drivers detected: 'Movarin [3.4.67]' found "
                                       "'Movarin [<unknown>]' already loaded (error ID: 0x98118122)!"});
    EXPECT_TRUE(server.registeredClasses.empty());
    control->Stop();
}

TEST_F(MovarinModuleTest, TheStopReportsLiveInstancesAndReleasesTheJsonApplication) {
    DebugCapture capture;
    control->Start(loader.Context());
    FakeComponent json;
    json.AddRef();
    JsonAppRef() = &json;
    TheZn5DrvRegistry().counters[1] += 2;
    control->Stop();
    TheZn5DrvRegistry().counters[1] -= 2;
    EXPECT_EQ(JsonAppRef(), nullptr);
    EXPECT_EQ(json.refs, 1);
    EXPECT_EQ(server.TextsWithCode(148),
              (std::vector<std::string>{
                  "Movarin: !!! ATTENTION: Found Memory Leak!!! Detected 2 lost class instance(s) from Zn5DrvRegistry "
                  "(code: 0x2)!",
                  "Movarin: An unreleased instance from Zn5DrvRegistry was detected! Note: This message appears once "
                  "for each lost instance."}));
    ASSERT_EQ(capture.prints.size(), 2u);
    EXPECT_EQ(capture.prints[0],
              "Movarin: !!! ATTENTION: Found Memory Leak!!! Detected 2 lost class instance(s) from Zn5DrvRegistry "
              "(code: 0x2)!!\n");
}

TEST_F(MovarinModuleTest, LibraryLeaksAreReportedForEachLibrary) {
    DebugCapture capture;
    control->Start(loader.Context());
    TheZn5LibRegistry().counters[0] += 1;
    TheZn5LibRegistry().counters[2] += 1;
    control->Stop();
    TheZn5LibRegistry().counters[0] -= 1;
    TheZn5LibRegistry().counters[2] -= 1;
    const std::vector<std::string> lines = server.TextsWithCode(148);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0],
              "Ky3_Qd6CoordinatedMotion_Core: !!! ATTENTION: Found Memory Leak!!! Detected 2 lost class instance(s) "
              "from Zn5LibRegistry (code: 0x5)!");
    EXPECT_EQ(lines[2].rfind("Ky3_Qd6Base_Core: ", 0), 0u);
    EXPECT_EQ(lines[4].rfind("Movarin: ", 0), 0u);
    EXPECT_EQ(capture.prints.size(), 6u);
}

TEST_F(MovarinModuleTest, AnswersTheHandshakeThroughAnyOfItsInterfaces) {
    void* p = nullptr;
    ASSERT_EQ(static_cast<IClassFactoryProvider&>(Module()).QueryInterface(kIidModuleHandshake, &p), S_OK_);
    auto* handshake = static_cast<IModuleHandshake*>(p);
    uint8_t challenge[16];
    for (int i = 0; i < 16; ++i) challenge[i] = uint8_t(i * 17);
    uint8_t answer[16] = {};
    EXPECT_EQ(handshake->Answer(0, nullptr, answer), E_POINTER_);
    ASSERT_EQ(handshake->Answer(0, challenge, answer), S_OK_);
    uint8_t expected[16];
    Aes128Encrypt(challenge, kHandshakeBlock.bytes, expected);
    EXPECT_EQ(std::memcmp(answer, expected, 16), 0);

    handshake->Release();
    // Its other interfaces answer as the base does.
    ASSERT_EQ(handshake->QueryInterface(kIidClassCreator, &p), S_OK_);
    static_cast<IClassCreator*>(p)->Release();
}

}  // namespace
