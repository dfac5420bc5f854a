// The loader against the probe module: the whole life of a module, the
// handshake, raises out of a module, what a module leaves behind, and
// modules that are not modules.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>

#include "host/host.h"
#include "host/host_codes.h"
#include "platform/probe/probe_modes.h"

namespace {

// Two probe files that register the same class and function ids, so loading both makes the second
// collide with the first.
const std::string kProbe = std::string(KV_TEST_PROBE_DIR) + "/HostProbe.kmx";
const std::string kProbe2 = std::string(KV_TEST_PROBE_DIR) + "/HostProbe2.kmx";

class LoaderTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each starts with its own host and an empty
    // trace. Capture has to be on for the tests to count trace lines.
    LoaderTest() {
        host.trace.SetEcho(false);
        host.trace.SetCapture(true);
    }

    // Open, tell the probe what to do, start.
    HRESULT LoadProbe(const std::string& path, uint32_t mode, LoadedModule** out = nullptr) {
        // Open and Start are separate calls because the mode has to be set between them, before
        // the probe's start code acts on it. The setter is looked up through this module's own
        // handle, so with two probes loaded each gets its own mode. If Open or the lookup fails,
        // out is left untouched, which is why callers initialise it to null.
        LoadedModule* m = nullptr;
        HRESULT hr = host.loader.Open(path, &m);
        if (Failed(hr)) return hr;
        auto set = reinterpret_cast<ProbeSetModeFunction>(dlsym(m->handle, "ProbeSetMode"));
        if (!set) return E_FAIL_;
        set(mode);
        hr = host.loader.Start(*m);
        // A module refused by Start is gone from the loader's list, so its pointer is not handed
        // out.
        if (out) *out = Succeeded(hr) ? m : nullptr;
        return hr;
    }

    // Meant for the end of a test, once modules are unloaded and references returned. The counts
    // are printed so that a failure shows which kind of thing was left.
    void ExpectClean() {
        HostLeakReport r = host.CheckLeaks();
        EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                               << ", registrations " << r.registrations << ", modules " << r.modules;
    }

    Host host;
};

TEST_F(LoaderTest, ProbeLoadsStartsAttachesAndUnloadsWithoutLeftovers) {
    LoadedModule* m = nullptr;
    ASSERT_EQ(LoadProbe(kProbe, 0, &m), S_OK_);
    EXPECT_TRUE(m->started);
    EXPECT_EQ(m->handshake, HandshakeResult::Verified);
    EXPECT_EQ(m->classFactories, 1u);
    EXPECT_EQ(m->functions, kProbeFunctionCount);
    EXPECT_EQ(m->moduleInfos, 1u);
    EXPECT_FALSE(m->Empty());
    // The module's "%hs" and 32-bit "%ld" as its platform reads them.
    EXPECT_EQ(host.trace.Count("HostProbe.kmx starting (probe, 7)"), 1u);

    EXPECT_EQ(host.loader.Attach(*m), S_OK_);
    // Checking the count on both sides of DetachAll ties the one outstanding server reference to
    // the attachment rather than to the module's start.
    EXPECT_EQ(host.server.Context().OutstandingReferences(), 1);
    host.loader.DetachAll();
    EXPECT_EQ(host.server.Context().OutstandingReferences(), 0);

    EXPECT_EQ(host.loader.Unload(*m), S_OK_);
    EXPECT_EQ(host.trace.Count("HostProbe.kmx stopped"), 1u);
    ExpectClean();
}

// A loaded module's pages are all mapped once it is open (the platform loads
// a module into resident memory): the first cycle that runs some code of it
// takes no fault for that code's pages. A library module, most of whose code
// its load does not run.
TEST_F(LoaderTest, AnOpenModulesPagesAreMapped) {
    LoadedModule* m = nullptr;
    ASSERT_EQ(host.loader.Load(std::string(KV_TEST_MODULE_DIR) + "/Trelvan.kmx", &m), S_OK_);
    ASSERT_NE(m, nullptr);
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(m->handle, RTLD_DI_LINKMAP, &map), 0);
    // The load address from the link map picks this module out of all the objects that
    // dl_iterate_phdr visits.
    struct Count {
        ElfW(Addr) base;
        uint64_t pages = 0, absent = 0;
    } count{map->l_addr};
    const int pagemap = open("/proc/self/pagemap", O_RDONLY);
    ASSERT_GE(pagemap, 0);
    // The callback is passed as a plain function pointer, so the lambda cannot capture; a static
    // local is reachable without capturing.
    static int fd;
    fd = pagemap;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& c = *static_cast<Count*>(data);
            // Returning 0 continues with the next object; the 1 at the end stops the walk once the
            // module has been counted.
            if (info->dlpi_addr != c.base) return 0;
            const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& p = info->dlpi_phdr[i];
                if (p.p_type != PT_LOAD) continue;
                const uintptr_t first = (info->dlpi_addr + p.p_vaddr) / page;
                // The last byte, not the end address, gives the last page. With 4096-byte pages, a
                // segment at 0x1000 of size 0x1000 ends at 0x1FFF, so first and last are both page
                // 1; without the -1, page 2 would be counted too.
                const uintptr_t last = (info->dlpi_addr + p.p_vaddr + p.p_memsz - 1) / page;
                for (uintptr_t k = first; k <= last; ++k) {
                    uint64_t entry = 0;
                    ++c.pages;
                    // The pagemap file holds one 64-bit entry per virtual page, indexed by page
                    // number, and bit 63 says the page is present in memory. A short or failed
                    // read counts as absent, so it cannot hide a missing page.
                    if (pread(fd, &entry, sizeof entry, off_t(k * sizeof entry)) != sizeof entry ||
                        !(entry >> 63))
                        ++c.absent;
                }
            }
            return 1;
        },
        &count);
    close(pagemap);
    // Guards the next check: had the callback never matched the module, zero absent pages would
    // pass without proving anything.
    EXPECT_GT(count.pages, 10u);
    EXPECT_EQ(count.absent, 0u) << "of " << count.pages << " pages";
    host.loader.UnloadAll();
    ExpectClean();
}

TEST_F(LoaderTest, DllGetKyCtrlWithoutOutAnswersPointerError) {
    LoadedModule* m = nullptr;
    // The entry point is callable after Open alone, and UnloadAll must also clean up a module that
    // was never started.
    ASSERT_EQ(host.loader.Open(kProbe, &m), S_OK_);
    EXPECT_EQ(m->getKyCtrl(nullptr), E_POINTER_);
    host.loader.UnloadAll();
    ExpectClean();
}

// One row of the handshake table, accepted cases included; mode combines probe flags with bitwise
// or.
struct RefusedCase {
    const char* name;
    uint32_t mode;
    HRESULT expected;
};

// A wrong answer is refused, while a missing handshake is refused only if the module registers
// class factories. With neither, the module loads and is marked NotOffered.
TEST_F(LoaderTest, HandshakeDecidesWhetherAModuleMayServe) {
    const RefusedCase cases[] = {
        {"wrong answer", kProbeWrongHandshake, kHostHrHandshakeRefused},
        {"factories without handshake", kProbeNoHandshake, kHostHrHandshakeRefused},
        {"neither factories nor handshake", kProbeNoHandshake | kProbeNoFactory, S_OK_},
        {"functions only, right answer", kProbeNoFactory, S_OK_},
    };
    for (const RefusedCase& c : cases) {
        LoadedModule* m = nullptr;
        EXPECT_EQ(LoadProbe(kProbe, c.mode, &m), c.expected) << c.name;
        if (Succeeded(c.expected)) {
            ASSERT_NE(m, nullptr) << c.name;
            EXPECT_EQ(m->handshake,
                      (c.mode & kProbeNoHandshake) ? HandshakeResult::NotOffered : HandshakeResult::Verified)
                << c.name;
            host.loader.Unload(*m);
        } else {
            EXPECT_TRUE(host.loader.Modules().empty()) << c.name;
            // Even a refused module has its stop run, exactly once, before it is dropped.
            EXPECT_EQ(host.trace.Count("HostProbe.kmx stopped"), 1u) << c.name;
        }
        ExpectClean();
        // The host is shared by all rows, so without this the second refused row would count two
        // stop lines instead of one.
        host.trace.Clear();
    }
}

// The raise ends as a failure code from Start, and the server keeps its code and arguments for
// inspection.
TEST_F(LoaderTest, RaiseDuringStartRefusesTheModule) {
    EXPECT_EQ(LoadProbe(kProbe, kProbeRaiseInStart), kHostHrModuleRaised);
    auto raises = host.server.Raises();
    ASSERT_EQ(raises.size(), 1u);
    EXPECT_EQ(raises[0].code, kProbeRaiseCode);
    EXPECT_EQ(raises[0].args[0], 42u);
    EXPECT_TRUE(host.loader.Modules().empty());
    ExpectClean();
}

TEST_F(LoaderTest, WhatAStopLeavesBehindIsReleasedBeforeUnload) {
    LoadedModule* m = nullptr;
    ASSERT_EQ(LoadProbe(kProbe, kProbeKeepRegistrations, &m), S_OK_);
    EXPECT_EQ(host.loader.Unload(*m), S_OK_);
    ExpectClean();
}

TEST_F(LoaderTest, TwoModulesCannotTakeTheSameIdsNorWithdrawEachOthers) {
    LoadedModule* first = nullptr;
    LoadedModule* second = nullptr;
    ASSERT_EQ(LoadProbe(kProbe, 0, &first), S_OK_);
    // Losing its ids to the first module does not make the second one's start fail.
    ASSERT_EQ(LoadProbe(kProbe2, 0, &second), S_OK_);
    // The second's class and function ids were taken; its information is
    // its own.
    EXPECT_EQ(second->classFactories, 0u);
    EXPECT_EQ(second->functions, 0u);
    EXPECT_EQ(second->moduleInfos, 1u);
    EXPECT_EQ(host.loader.Find("HostProbe2.kmx"), second);
    // Its stop withdraws the same ids, which are not its own.
    EXPECT_EQ(host.loader.Unload(*second), S_OK_);
    // What remains is the first module's full set; only the second's module information has gone.
    EXPECT_EQ(host.server.ClassFactories().size(), 1u);
    EXPECT_EQ(host.server.Functions().size(), size_t{kProbeFunctionCount});
    EXPECT_EQ(host.server.ModuleInfos().size(), 1u);
    host.loader.UnloadAll();
    ExpectClean();
}

TEST_F(LoaderTest, FilesThatAreNoModulesAreRefused) {
    // Starts as a non-null junk value, so the null check after the failed Open proves that the
    // loader wrote the pointer.
    LoadedModule* m = reinterpret_cast<LoadedModule*>(1);
    EXPECT_EQ(host.loader.Open("/nonexistent/Nothing.kmx", &m), kHostHrModuleNotFound);
    EXPECT_EQ(m, nullptr);
    // This library exists but lacks a required export, which gives a different code from a path
    // with no file.
    EXPECT_EQ(host.loader.Open(KV_TEST_ORTELIA, &m), kHostHrExportMissing);
    EXPECT_EQ(host.loader.Load("/nonexistent/Nothing.kmx"), kHostHrModuleNotFound);
    EXPECT_TRUE(host.loader.Modules().empty());
    ExpectClean();
}

TEST_F(LoaderTest, LoaderContextAnswersOnlyTheServerSelector) {
    LoaderContext* c = host.loader.Context();
    EXPECT_EQ(c->query(c->userData, 0xBF0Au), nullptr);
    LoaderDescriptor* d = c->query(c->userData, kLoaderQueryObjectServer);
    ASSERT_NE(d, nullptr);
    void* p = nullptr;
    ASSERT_EQ(d->interfaceMember->QueryInterface(kIidObjectServer, &p), S_OK_);
    // Cast to the interface first, because the comparison is between raw addresses and a base
    // subobject need not share its object's address.
    EXPECT_EQ(p, static_cast<void*>(static_cast<IObjectServer*>(&host.server)));
    static_cast<IObjectServer*>(p)->Release();
}

// The block is allocated by the test itself, so the report must see it with no module loaded.
TEST_F(LoaderTest, LeakReportSeesLiveOrteliaBlocks) {
    void* block = KyMemAllocate(16, nullptr, 0);
    HostLeakReport r = host.CheckLeaks();
    EXPECT_EQ(r.liveBlocks, 1);
    EXPECT_EQ(r.liveBytes, 16);
    EXPECT_FALSE(r.Clean());
    KyMemFree(block);
    ExpectClean();
}

}  // namespace
