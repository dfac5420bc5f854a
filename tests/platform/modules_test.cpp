// The four deliverables loaded through the host: their life cycle, what
// they register, the control object as the loader sees it, and the
// motion-driver check between two loaded drivers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "host/host.h"
#include "host/host_codes.h"
#include "platform/probe/probe_modes.h"

namespace {

const std::string kModuleDir = KV_TEST_MODULE_DIR;
const char* const kDeliverables[] = {"Movarin.kmx", "Trelvan.kmx", "Brisko.kmx", "Quandel.kmx"};
// A second build of the motion driver, of build 66 instead of 67.
const char* const kOlderMovarin = "Movarin_v2.kmx";

constexpr size_t kMovarinClassFactories = 136;
constexpr size_t kMovarinFunctions = 10;
constexpr size_t kMcInstanceIndex = 2;
constexpr char kMcInstanceName[] = "Ky3_Qd6Base_Core!DaRu::MCInstance_KCOM";
constexpr char kConflictStart[] = "Incompatible combination of motion drivers detected: ";

std::string ModulePath(const char* file) { return kModuleDir + "/" + file; }

// Each test gets its own host. Modules may be left loaded at the end of a test, because the
// destructor unloads them and then checks for leaks.
class ModulesTest : public ::testing::Test {
protected:
    ModulesTest() {
        host.trace.SetEcho(false);
        // Lines() and the trace counts read the captured lines, so they depend on this.
        host.trace.SetCapture(true);
    }
    ~ModulesTest() override {
        // Unloading comes first; whatever the modules still hold or have registered would
        // otherwise be reported as a leak.
        host.loader.UnloadAll();
        HostLeakReport r = host.CheckLeaks();
        EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", bytes " << r.liveBytes << ", references "
                               << r.serverReferences << ", registrations " << r.registrations;
    }

    // A failed load is recorded but does not end the test, so callers check the pointer before
    // using it.
    LoadedModule* Load(const char* file) {
        LoadedModule* m = nullptr;
        EXPECT_EQ(host.loader.Load(ModulePath(file), &m), S_OK_) << file;
        return m;
    }

    // Counts lines, not occurrences: a line with the right code that holds the fragment twice
    // still adds one.
    size_t Lines(uint32_t code, const std::string& fragment) const {
        size_t n = 0;
        for (const TraceLine& l : host.trace.Lines())
            if (l.code == code && l.text.find(fragment) != std::string::npos) ++n;
        return n;
    }

    Host host;
};

TEST_F(ModulesTest, AllFourLoadStartAttachDetachStopAndUnload) {
    for (const char* file : kDeliverables) {
        LoadedModule* m = Load(file);
        ASSERT_NE(m, nullptr) << file;
        EXPECT_TRUE(m->started) << file;
        EXPECT_EQ(m->moduleInfos, 1u) << file;
    }
    LoadedModule* movarin = host.loader.Find("Movarin.kmx");
    EXPECT_EQ(movarin->handshake, HandshakeResult::Verified);
    EXPECT_EQ(movarin->classFactories, kMovarinClassFactories);
    EXPECT_EQ(movarin->functions, kMovarinFunctions);
    // With all four modules loaded the total is still Movarin's own number, so the other three add
    // no class factories.
    EXPECT_EQ(host.server.ClassFactories().size(), kMovarinClassFactories);
    EXPECT_EQ(Lines(145, "Loading PLC-CLibrary: 3.4.67.0"), 1u);

    for (const auto& m : host.loader.Modules()) EXPECT_EQ(host.loader.Attach(*m), S_OK_) << m->fileName;
    host.loader.DetachAll();
    // Whatever references the modules took through their contexts on attaching must be back before
    // anything is unloaded.
    EXPECT_EQ(host.server.Context().OutstandingReferences(), 0);

    host.loader.UnloadAll();
    EXPECT_EQ(Lines(145, "Unloaded PLC-CLibrary: 3.4.67.0"), 1u);
    EXPECT_TRUE(host.server.ClassFactories().empty());
    EXPECT_TRUE(host.server.Functions().empty());
    EXPECT_TRUE(host.server.ModuleInfos().empty());
    // The static-object checks and the leak reports stay silent.
    EXPECT_EQ(host.trace.Count("Too many static objects"), 0u);
    EXPECT_EQ(host.trace.Count("Memory Leak"), 0u);
    EXPECT_TRUE(host.server.Raises().empty());
}

TEST_F(ModulesTest, DllGetKyCtrlWithoutOutAnswersPointerError) {
    for (const char* file : kDeliverables) {
        LoadedModule* m = nullptr;
        // Opened but not started: the export has to answer this way before any start.
        ASSERT_EQ(host.loader.Open(ModulePath(file), &m), S_OK_) << file;
        EXPECT_EQ(m->getKyCtrl(nullptr), E_POINTER_) << file;
    }
}

TEST_F(ModulesTest, MovarinBuildsItsFourBlockPoolsAtLoadAndEndsThemAtUnload) {
    // Each pool record holds two spin locks (the pool's and its own), which
    // is all of it that leaves the module: the PLC libraries have no pools.
    const struct {
        const char* file;
        int64_t locks;
    } cases[] = {{"Movarin.kmx", 8}, {"Trelvan.kmx", 0}, {"Brisko.kmx", 0}, {"Quandel.kmx", 0}};
    for (const auto& c : cases) {
        // The count may include locks from elsewhere, so each case compares against its own
        // baseline.
        const int64_t before = OrteliaLiveSpinLocks();
        LoadedModule* m = nullptr;
        ASSERT_EQ(host.loader.Open(ModulePath(c.file), &m), S_OK_) << c.file;
        // Measured between opening and starting, which shows that the pools come from loading the
        // file and not from its start. For Movarin, four pools with two locks each give 8.
        EXPECT_EQ(OrteliaLiveSpinLocks() - before, c.locks) << c.file;
        ASSERT_EQ(host.loader.Start(*m), S_OK_) << c.file;
        EXPECT_EQ(host.loader.Unload(*m), S_OK_) << c.file;
        EXPECT_EQ(OrteliaLiveSpinLocks(), before) << c.file;
    }
}

TEST_F(ModulesTest, ControlObjectAsTheLoaderSeesIt) {
    for (const char* file : kDeliverables) {
        LoadedModule* m = nullptr;
        ASSERT_EQ(host.loader.Open(ModulePath(file), &m), S_OK_) << file;
        IModuleControl* c = m->control;
        // An answer of 2 means that exactly one reference was held before; the release brings it
        // back to 1.
        EXPECT_EQ(c->AddRef(), 2u) << file;
        EXPECT_EQ(c->Release(), 1u) << file;
        // A recognisable value, to show that a refused query leaves the caller's pointer untouched
        // instead of clearing it.
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(c->QueryInterface(kIidComponentBase, &out), E_NOINTERFACE_) << file;
        EXPECT_EQ(c->QueryInterface(kIidModuleHandshake, &out), E_NOINTERFACE_) << file;
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1234)) << file;
        EXPECT_EQ(c->Reserved7(), S_OK_) << file;
        EXPECT_EQ(c->Reserved8(), S_OK_) << file;
        EXPECT_EQ(c->Reserved9(), E_NOTIMPL_) << file;
        uint32_t version = 0;
        IModuleVersion* v = ModuleVersionOf(c);
        EXPECT_EQ(v->GetVersion(0, &version), S_OK_) << file;
        EXPECT_EQ(version, kModuleVersionWord) << file;
        // Added through the version interface and released through the control interface; the
        // count returns to 1 only if both share it.
        EXPECT_EQ(v->AddRef(), 2u) << file;  // one count for both interfaces
        EXPECT_EQ(c->Release(), 1u) << file;
        // Attached before any start: no server, so no context.
        EXPECT_EQ(host.loader.Attach(*m), S_NOTHING_DONE) << file;
    }
}

TEST_F(ModulesTest, MovarinRegistersItsClassFactoriesInTableOrder) {
    LoadedModule* movarin = Load("Movarin.kmx");
    ASSERT_NE(movarin, nullptr);
    auto factories = host.server.ClassFactories();
    ASSERT_EQ(factories.size(), kMovarinClassFactories);
    EXPECT_EQ(GuidText(factories[kMcInstanceIndex].classId), "{05030084-0000-0000-F000-000000000064}");

    // The first entry's provider is asked about every registered class, so it has to know the
    // whole table.
    IClassFactoryProvider* provider = factories[0].provider;
    for (size_t i = 0; i < factories.size(); ++i) {
        // The index is read and written: the call answers the class at that position and advances
        // it by one, so 0 comes back as 1.
        int32_t index = static_cast<int32_t>(i);
        Guid id{};
        ASSERT_EQ(provider->EnumClassIds(&index, &id), S_OK_) << i;
        EXPECT_EQ(index, static_cast<int32_t>(i + 1));
        EXPECT_TRUE(id == factories[i].classId) << i;
        const char* name = nullptr;
        ASSERT_EQ(provider->GetClassName(id, &name), S_OK_) << i;
        ASSERT_NE(name, nullptr);
        EXPECT_NE(std::strchr(name, '!'), nullptr) << name;
        if (i == kMcInstanceIndex) {
            EXPECT_STREQ(name, kMcInstanceName);
        }
        // Creation through the server by class id: built, or honestly not yet.
        void* object = nullptr;
        // Either outcome is accepted, but a created object arrives with a reference that must be
        // released, or the leak check at tear-down fails.
        HRESULT hr = host.server.CreateInstance(id, kIidComponentBase, &object);
        EXPECT_TRUE(hr == S_OK_ || hr == kHrCreationFailed) << name << " 0x" << std::hex << hr;
        if (object) static_cast<IComponentBase*>(object)->Release();
    }
    // Valid positions run from 0 to 135, so 136 is the first past the end and ends the enumeration
    // without an error.
    int32_t end = static_cast<int32_t>(kMovarinClassFactories);
    Guid id{};
    EXPECT_EQ(provider->EnumClassIds(&end, &id), S_NOTHING_DONE);
    // The served-class query of the driver check sees McInstance now.
    void* served = nullptr;
    EXPECT_EQ(host.server.QueryServedClass(kMcInstanceClassId, kIidServedObject, &served), S_OK_);
    ASSERT_NE(served, nullptr);
    static_cast<IComponentBase*>(served)->Release();
}

// XORs the name into a copy of the id, byte by byte, starting over at byte 0 after 16 characters.
// "FB_INIT" changes bytes 0 to 6; "FB_EXIT" differs from it only at bytes 3 and 4. Folding the
// same name in twice restores the id.
FunctionId Folded(FunctionId id, const char* name) {
    for (size_t i = 0; name[i]; ++i) id.bytes[i % 16] ^= static_cast<uint8_t>(name[i]);
    return id;
}

TEST_F(ModulesTest, EveryRegisteredFunctionIdAnswersAFunction) {
    for (const char* file : kDeliverables) ASSERT_NE(Load(file), nullptr) << file;
    auto functions = host.server.Functions();
    // Only a lower bound, since the other modules may register functions of their own.
    EXPECT_GE(functions.size(), kMovarinFunctions);
    void* provider = nullptr;
    // The server itself acts as a provider for the functions of all loaded modules; the reference
    // is released at the end of the test.
    ASSERT_EQ(host.server.QueryInterface(kIidPlcFunctionProvider, &provider), S_OK_);
    auto* all = static_cast<IPlcFunctionProvider*>(provider);

    // Filled completely before blocks are looked up, so the order in which a block's main, init
    // and exit were registered does not matter.
    std::map<std::string, std::string> exportOf;  // id text -> export name
    size_t identityFunctions = 0;
    for (const auto& f : functions) {
        void* fn = nullptr;
        HRESULT hr = all->GetFunction(f.id, &fn, nullptr, nullptr);
        EXPECT_TRUE(hr == S_OK_ || hr == S_NOTHING_DONE) << FunctionIdText(f.id);
        EXPECT_NE(fn, nullptr) << FunctionIdText(f.id);
        const char* name = nullptr;
        EXPECT_EQ(all->GetExportName(f.id, &name), S_OK_) << FunctionIdText(f.id);
        ASSERT_NE(name, nullptr);
        exportOf[FunctionIdText(f.id)] = name;
        // Adds one for an empty export name.
        identityFunctions += *name == '\0';
    }
    EXPECT_EQ(identityFunctions, 1u);  // Movarin's driver identity
    // Each block's init and exit stand under its main id folded with
    // "FB_INIT" and "FB_EXIT", as the module start registered them.
    size_t blocks = 0;
    for (const auto& f : functions) {
        // The lookups below may insert into the map, but a std::map keeps references to its
        // elements valid when it grows.
        const std::string& main = exportOf[FunctionIdText(f.id)];
        const std::string suffix = "__main";
        // Skips names that do not end in the suffix, and the bare suffix itself, which would leave
        // an empty block name. "X__main" passes and gives the block "X".
        if (main.size() <= suffix.size() || main.compare(main.size() - suffix.size(), suffix.size(), suffix)) continue;
        std::string block = main.substr(0, main.size() - suffix.size());
        // An id that was never registered yields an empty string from the map, so a missing init
        // shows as a failed comparison.
        EXPECT_EQ(exportOf[FunctionIdText(Folded(f.id, "FB_INIT"))], block + "__FB_init");
        EXPECT_EQ(exportOf[FunctionIdText(Folded(f.id, "FB_EXIT"))], block + "__FB_exit");
        ++blocks;
    }
    // Keeps the loop from passing merely because no block was found.
    EXPECT_GE(blocks, 3u);
    all->Release();
}

TEST_F(ModulesTest, OlderSecondMovarinIsRefusedByTheDriverCheck) {
    ASSERT_NE(Load("Movarin.kmx"), nullptr);
    // Load still answers S_OK for the refused driver; the refusal shows only in the module's state
    // and in the trace.
    LoadedModule* older = Load(kOlderMovarin);
    ASSERT_NE(older, nullptr);
    // The older file starts but loads nothing of its content.
    EXPECT_TRUE(older->Empty());
    EXPECT_EQ(older->handshake, HandshakeResult::NotAsked);
    EXPECT_EQ(Lines(148, std::string(kConflictStart) +
                             "'Movarin [3.4.66]' found 'Movarin [3.4.67]' already loaded (error ID: 0x98118122)!"),
              1u);
    // Still 136: the second driver added no factories beside the first one's.
    EXPECT_EQ(host.server.ClassFactories().size(), kMovarinClassFactories);
    // Its stop withdraws nothing of the first driver's.
    EXPECT_EQ(host.loader.Unload(*older), S_OK_);
    EXPECT_EQ(host.server.ClassFactories().size(), kMovarinClassFactories);
    EXPECT_EQ(host.server.Functions().size(), kMovarinFunctions);
}

// The order of loading decides, not the build: whichever driver is there first stays, and the
// later one comes up empty.
TEST_F(ModulesTest, NewerMovarinAfterTheOlderOneIsRefusedToo) {
    ASSERT_NE(Load(kOlderMovarin), nullptr);
    LoadedModule* newer = Load("Movarin.kmx");
    ASSERT_NE(newer, nullptr);
    EXPECT_TRUE(newer->Empty());
    EXPECT_EQ(Lines(148, std::string(kConflictStart) + "'Movarin [3.4.67]' found 'Movarin [3.4.66]' already loaded"),
              1u);
}

TEST_F(ModulesTest, DriverWithoutIdentityServingMcInstanceIsShownUnknown) {
    LoadedModule* probe = nullptr;
    ASSERT_EQ(host.loader.Open(std::string(KV_TEST_PROBE_DIR) + "/HostProbe.kmx", &probe), S_OK_);
    // Opening and starting are separate here because the mode has to be set in the loaded file
    // before its start runs.
    reinterpret_cast<ProbeSetModeFunction>(dlsym(probe->handle, "ProbeSetMode"))(kProbeServeMcInstance);
    ASSERT_EQ(host.loader.Start(*probe), S_OK_);
    LoadedModule* movarin = Load("Movarin.kmx");
    ASSERT_NE(movarin, nullptr);
    EXPECT_TRUE(movarin->Empty());
    // The probe serves the class the check asks for but gives no identity, so the message has a
    // placeholder where the version would stand.
    EXPECT_EQ(Lines(148, std::string(kConflictStart) +
                             "'Movarin [3.4.67]' found 'Movarin [<unknown>]' already loaded (error ID: 0x98118122)!"),
              1u);
}

}  // namespace
