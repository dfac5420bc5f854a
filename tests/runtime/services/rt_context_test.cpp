#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <functional>

#include "runtime/platform_fakes.h"
#include "runtime/services/processor_flags.h"
#include "runtime/services/rt_context.h"
#include "runtime/services/spin_lock.h"

namespace {

class FakeStackRange : public FakeObject<IRtStackRange> {
public:
    uint64_t base = 0, top = 0;
    uint32_t pages = 0;
    HRESULT GetStackRange(uint64_t* b, uint64_t* t, uint32_t* p) override {
        *b = base;
        *t = top;
        *p = pages;
        return S_OK_;
    }
};

class FakeStackInfo : public FakeObject<IRtStackInfo> {
public:
    uint64_t base = 0;
    HRESULT GetStackBase(uint64_t* b) override {
        *b = base;
        return S_OK_;
    }
};

class FakeCoreQuery : public FakeObject<ICurrentCoreQuery> {
public:
    static uint32_t Core() { return 3; }
    HRESULT GetCurrentCoreFunction(CurrentCoreFunction* fn) override {
        *fn = &Core;
        return S_OK_;
    }
};

class FakeStackInfo2 : public FakeObject<IRtStackInfo2> {};
class FakeCallHook : public FakeObject<IRtCallHook> {};

// Runs `body` on a thread whose stack is `size` bytes at a `size`-aligned
// address, the way real-time stacks are laid out. Returns that address.
uint64_t RunOnAlignedStack(size_t size, const std::function<void(uint64_t base)>& body) {
    void* region = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(region, MAP_FAILED);
    uint64_t base = (reinterpret_cast<uint64_t>(region) + size - 1) & ~uint64_t(size - 1);
    struct Job {
        const std::function<void(uint64_t)>* body;
        uint64_t base;
    } job{&body, base};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, reinterpret_cast<void*>(base), size);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            (*j->body)(j->base);
            return nullptr;
        },
        &job);
    EXPECT_EQ(rc, 0);
    if (rc == 0) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    munmap(region, 2 * size);
    return base;
}

int g_slotValue = 0;
int g_fallbackValue = 0;
constexpr uint32_t kSlot = 3;

class RtContextTest : public ::testing::Test {
protected:
    void SetUp() override { OrteliaTlsSetValue(kSlot, &g_fallbackValue); }
    void TearDown() override {
        OrteliaTlsSetValue(kSlot, nullptr);
        EXPECT_EQ(context.refs, 1);
    }
    FakeRtContext context;
};

TEST_F(RtContextTest, WithoutStackInterfacesTaskLocalValuesComeFromOrtelia) {
    EXPECT_EQ(RtTlsGetValue(kSlot), &g_fallbackValue);
    InitRtStackInfo(&context);
    EXPECT_EQ(RtTlsGetValue(kSlot), &g_fallbackValue);
    EXPECT_EQ(RtTlsGetValue(kNoTlsIndex), nullptr);
    InitRtStackInfo(nullptr);
}

TEST_F(RtContextTest, OnTheRealTimeStackValuesComeFromItsTable) {
    constexpr size_t kStack = 64 * 4096;
    FakeStackRange range;
    context.Answer(kIidRtStackRange, &range);
    RunOnAlignedStack(kStack, [&](uint64_t base) {
        range.base = base;
        range.top = base + kStack - 1;
        range.pages = kStack / 4096;
        auto* table = reinterpret_cast<void**>(base + 8);
        table[kSlot] = &g_slotValue;
        InitRtStackInfo(&context);
        EXPECT_EQ(RtTlsGetValue(kSlot), &g_slotValue);
        EXPECT_EQ(RtTlsGetValue(kNoTlsIndex), nullptr);  // never from the table
        InitRtStackInfo(nullptr);
        EXPECT_EQ(RtTlsGetValue(kSlot), nullptr);  // Ortelia's slot of this thread is empty
    });
    // Other stacks are outside the window.
    range.base = 0x1000;
    range.top = 0x2000;
    InitRtStackInfo(&context);
    EXPECT_EQ(RtTlsGetValue(kSlot), &g_fallbackValue);
    InitRtStackInfo(nullptr);
    EXPECT_EQ(range.refs, 1);
}

TEST_F(RtContextTest, TheOlderStackInfoGivesA4MiBWindowOn64KiBSteps) {
    constexpr size_t kStack = 64 * 1024;
    FakeStackInfo info;
    context.Answer(kIidRtStackInfo, &info);
    RunOnAlignedStack(kStack, [&](uint64_t base) {
        info.base = base;
        auto* table = reinterpret_cast<void**>(base + 8);
        table[kSlot] = &g_slotValue;
        InitRtStackInfo(&context);
        EXPECT_EQ(RtTlsGetValue(kSlot), &g_slotValue);
        InitRtStackInfo(nullptr);
    });
    EXPECT_EQ(info.refs, 1);
}

TEST_F(RtContextTest, KernelModeHasNoUserFallback) {
    static const ProcessorFlagsOps kKernel{[] { return 0u; }, [] { return uint64_t{0}; }, [] {}, [](uint64_t) {},
                                           [] {}};
    SetProcessorFlagsOps(&kKernel);
    DetectRing0();
    EXPECT_EQ(RtTlsGetValue(kSlot), nullptr);
    SetProcessorFlagsOps(nullptr);
    DetectRing0();
    EXPECT_EQ(RtTlsGetValue(kSlot), &g_fallbackValue);
}

TEST_F(RtContextTest, HooksAndReferencesLiveFromFirstAttachToLastDetach) {
    FakeStackInfo2 info2;
    FakeCallHook hook;
    context.Answer(kIidComponentBase, static_cast<IComponentBase*>(&context));
    context.Answer(kIidRtStackInfo2, &info2);
    context.Answer(kIidRtCallHook, &hook);

    InitRtStackInfo(&context);
    InitRtStackInfo(&context);  // second user: nothing asked again
    EXPECT_EQ(context.refs, 2);  // the mutex source
    EXPECT_EQ(GetRuntimeMutexSource(), static_cast<IComponentBase*>(&context));
    EXPECT_EQ(info2.refs, 2);
    RtContextHooks hooks = GetRtContextHooks();
    EXPECT_EQ(hooks.callHook, &hook);
    EXPECT_EQ(hooks.currentCore, nullptr);
    EXPECT_EQ(hooks.taskStorageIndex, context.storageIndex);  // no core query: the storage index
    ASSERT_EQ(context.storageSelectors.size(), 1u);
    EXPECT_EQ(context.storageSelectors[0], kTaskStorageSelector);

    InitRtStackInfo(nullptr);
    EXPECT_EQ(hook.refs, 2);
    InitRtStackInfo(nullptr);
    EXPECT_EQ(GetRuntimeMutexSource(), nullptr);
    EXPECT_EQ(GetRtContextHooks().callHook, nullptr);
    EXPECT_EQ(GetRtContextHooks().taskStorageIndex, kNoTlsIndex);
    EXPECT_EQ(hook.refs, 1);
    EXPECT_EQ(info2.refs, 1);
    InitRtStackInfo(nullptr);  // one detach too many changes nothing
    EXPECT_EQ(context.refs, 1);
}

TEST_F(RtContextTest, ACoreQueryReplacesTheStorageIndex) {
    FakeCoreQuery core;
    context.Answer(kIidCurrentCoreQuery, &core);
    InitRtStackInfo(&context);
    RtContextHooks hooks = GetRtContextHooks();
    ASSERT_NE(hooks.currentCore, nullptr);
    EXPECT_EQ(hooks.currentCore(), 3u);
    EXPECT_EQ(hooks.taskStorageIndex, kNoTlsIndex);
    EXPECT_TRUE(context.storageSelectors.empty());
    EXPECT_EQ(core.refs, 1);
    InitRtStackInfo(nullptr);
    EXPECT_EQ(GetRtContextHooks().currentCore, nullptr);
}

}  // namespace
