#include "modules/movarin/movarin_module.h"

#include "modules/movarin/movarin_build.h"
#include "modules/movarin/movarin_classes.h"
#include "json/json_app.h"
#include "kinematics/chain/kin_chain.h"
#include "runtime/util/aes128.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/module/driver_identity.h"
#include "runtime/module/function_table.h"
#include "runtime/module/instance_registry.h"
#include "runtime/module/mc_logger.h"
#include "runtime/module/module_references.h"
#include "runtime/module/movarin_function_blocks.h"
#include "runtime/containers/rt_block_pool.h"
#include "runtime/services/spin_lock.h"


namespace {

// The identity function: the id all motion drivers share, no export name.
constexpr SingleFunction<DriverIdentityFunction> kIdentityFunction = {
    &kDriverIdentityFunctionId, FunctionId{}, &GetDriverIdentity, ""};

// The libraries whose live instances the stop reports.
constexpr char kCoordinatedMotionLibrary[] = "Ky3_Qd6CoordinatedMotion_Core";
constexpr char kBaseLibrary[] = "Ky3_Qd6Base_Core";
constexpr char kDriverLibrary[] = "Movarin";

void BuildClassFactoryTable() {
    ClassFactoryTable* table = TheClassFactoryTable();
    // Built once per load: a second module object finds it ready.
    if (!table || !table->Empty()) return;
    if (table->Capacity() < kMovarinClassCount) table->Reserve(kMovarinClassCount);
    for (const ClassArray& array : kMovarinClassArrays) AppendClassFactoryEntries(*table, array.entries, array.count);
}

void BuildFunctionTable() {
    FunctionTable* table = TheFunctionTable();
    if (!table || !table->Empty()) return;
    table->Reserve(kMovarinFunctionEntryCount);
    table->PushBack(SingleFunctionEntry(kIdentityFunction));
    table->PushBack(FunctionBlockEntry(kZn5TestNotSupportedCommandBlock));
    table->PushBack(FunctionBlockEntry(kZn5TestFailProcessCommandBlock));
    table->PushBack(FunctionBlockEntry(kFbMcForceGroupErrorBlock));
}

void Follow(IObjectServer*& ref, IObjectServer* target) {
    if (ref == target) return;
    if (target) target->AddRef();
    IObjectServer* previous = ref;
    ref = target;
    if (previous) previous->Release();
}

constexpr StaticInitializer kMovarinInitializers[] = {
    nullptr,
    &DetectRing0,
    &InitClassFactoryTable,
    &InitFunctionTable,
    &InitModuleReferences,
    &InitBlockPoolStatics,
    &InitKinChainFactory,
};
constexpr StaticInitializerTable kMovarinStatics = {
    kMovarinInitializers, sizeof(kMovarinInitializers) / sizeof(kMovarinInitializers[0]), nullptr, 0};

}  // namespace

const StaticInitializerTable& MovarinStaticTable() { return kMovarinStatics; }

MovarinModule::MovarinModule() {
    Info().SetName(kMovarinBuild.fileName);
    const ModuleVersionRecord& v = kMovarinBuild.version;
    Info().SetVersion(v.major, v.minor, v.build, v.revision);
    BuildClassFactoryTable();
    BuildFunctionTable();
    // The McInstances reach the module's JSON application through this.
    SetJsonAppAccessor(&GetJsonAppInstance);
}

MovarinModule::~MovarinModule() = default;

uint32_t MovarinModule::AddRef() { return ModuleBase::AddRef(); }

uint32_t MovarinModule::Release() { return ModuleBase::Release(); }

HRESULT MovarinModule::QueryInterface(const Guid& iid, void** out) {
    if (out && iid == kIidModuleHandshake) {
        AddRef();
        *out = static_cast<IModuleHandshake*>(this);
        return S_OK_;
    }
    return ModuleBase::QueryInterface(iid, out);
}

HRESULT MovarinModule::Answer(uint32_t, const uint8_t challenge[16], uint8_t answer[16]) {
    if (!challenge || !answer) return E_POINTER_;
    Aes128Encrypt(challenge, kHandshakeBlock.bytes, answer);
    return S_OK_;
}

void MovarinModule::Start(LoaderContext* context) { NcModuleStart(context); }

void MovarinModule::Stop() { NcModuleStop(); }

void MovarinModule::NcModuleStart(LoaderContext* context) {
    IObjectServer*& checkServer = DriverCheckServerRef();
    IObjectServer* server = ObjectServerFromLoader(context);
    ReleaseInterfaceRef(&checkServer);
    checkServer = server;
    if (!checkServer || !CheckMotionDriverConflict(&checkServer, kMovarinBuild.identity)) return;

    SetPublishedDriverIdentity(&kMovarinBuild.identity);
    ModuleStart(context);
    IObjectServer*& logServer = LogServerRef();
    Follow(logServer, Server());
    if (logServer) logServer->ServerLog(kTraceInfo, "Loading PLC-CLibrary: %s", kMovarinBuild.versionText);
}

void MovarinModule::NcModuleStop() {
    IObjectServer*& logServer = LogServerRef();
    if (logServer) {
        logServer->ServerLog(kTraceInfo, "Unloaded PLC-CLibrary: %s", kMovarinBuild.versionText);
        ReleaseInterfaceRef(&logServer);
    }
    ReportLeaks(ServerRef(), kCoordinatedMotionLibrary);
    ReleaseInterfaceRef(&JsonAppRef());
    ReportLeaks(ServerRef(), kBaseLibrary);
    const Zn5DrvRegistry& drivers = TheZn5DrvRegistry();
    ReportInstanceLeaks(ServerRef(), kDriverLibrary, drivers.name, drivers.counters, 2);
    ReportLeaks(ServerRef(), kDriverLibrary);
    ModuleStop();
}

HRESULT MovarinModule::ClassFactoryQuery(uint32_t type, int32_t index, Guid* classId, const Guid* iid,
                                         void** object, const char** name) {
    const ClassFactoryTable* table = TheClassFactoryTable();
    return ClassFactoryTableQuery(table ? table->Data() : nullptr, table ? table->Count() : 0, type, index, classId,
                                  iid, object, name);
}

HRESULT MovarinModule::PlcFunctionQuery(uint32_t type, int32_t index, FunctionId* id, void** function,
                                        const char** name, const char** exportName, uint32_t* property1,
                                        uint32_t* property2) {
    const FunctionTable* table = TheFunctionTable();
    return PlcFunctionTableQuery(table ? table->Data() : nullptr, table ? table->Count() : 0, type, index, id,
                                 function, name, exportName, property1, property2);
}
