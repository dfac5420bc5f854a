#include "runtime/module/module_info.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/module_fakes.h"

namespace {

// A library every test program has loaded.
constexpr char kLoadedFile[] = "libortelia.so";

TEST(ModuleInfo, WithoutANameNothingIsKnown) {
    ModuleInfo info;
    EXPECT_EQ(info.IsValid(), kHrNoParent);
    const char* name = "x";
    void* base = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(info.GetName(&name), kHrNoParent);
    EXPECT_EQ(info.GetImage(&name, &base, &size), kHrNoParent);
    char path[16];
    EXPECT_EQ(info.GetPath(path, sizeof path), kHrNullObject);
    ModuleVersionRecord v{9, 9, 9, 9};
    EXPECT_EQ(info.GetId(&v), S_OK_);
    EXPECT_EQ(v.major + v.minor + v.build + v.revision, 0u);
}

TEST(ModuleInfo, ANamedLoadedFileKnowsItsImageAndPath) {
    ModuleInfo info;
    info.SetName(kLoadedFile);
    info.SetVersion(3, 4, 67, 1);
    EXPECT_EQ(info.IsValid(), S_OK_);
    const char* name = nullptr;
    void* base = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(info.GetImage(&name, &base, &size), S_OK_);
    EXPECT_STREQ(name, kLoadedFile);
    EXPECT_NE(base, nullptr);
    EXPECT_GT(size, 0u);

    char path[kModulePathCapacity];
    ASSERT_EQ(info.GetPath(path, sizeof path), S_OK_);
    const std::string full(path);
    EXPECT_EQ(full.substr(full.size() - (sizeof kLoadedFile - 1)), kLoadedFile);
    // A short buffer gets the start of the path and its terminating zero.
    char shortPath[5];
    ASSERT_EQ(info.GetPath(shortPath, sizeof shortPath), S_OK_);
    EXPECT_EQ(std::string(shortPath), full.substr(0, 4));
    char one[1] = {'x'};
    ASSERT_EQ(info.GetPath(one, 1), S_OK_);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(info.GetPath(nullptr, 10), kHrNullObject);
    EXPECT_EQ(info.GetPath(path, 0), kHrNullObject);

    ModuleVersionRecord v{};
    ASSERT_EQ(info.GetId(&v), S_OK_);
    EXPECT_EQ(v.major, 3u);
    EXPECT_EQ(v.minor, 4u);
    EXPECT_EQ(v.build, 67u);
    EXPECT_EQ(v.revision, 1u);

    // Forgetting the name forgets the image and its path.
    info.SetName(nullptr);
    EXPECT_EQ(info.GetImage(&name, &base, &size), kHrNoParent);
    EXPECT_EQ(info.GetPath(path, sizeof path), kHrNullObject);
}

TEST(ModuleInfo, AFileThatIsNotLoadedHasNoImage) {
    ModuleInfo info("NotLoadedAnywhere.kmx", 0);
    const char* name = nullptr;
    void* base = reinterpret_cast<void*>(1);
    uint32_t size = 1;
    EXPECT_EQ(info.GetImage(&name, &base, &size), kHrNullObject);
    EXPECT_EQ(base, nullptr);
    char path[8];
    EXPECT_EQ(info.GetPath(path, sizeof path), kHrNullObject);
}

TEST(ModuleInfo, HasFlagsAsksForEveryBitOfTheMask) {
    struct Case {
        uint32_t flags, mask;
        bool expected;
    };
    const Case cases[] = {{0, 0, true}, {0xFF, 0, true}, {0, 2, false}, {2, 2, true}, {3, 2, true}, {2, 3, false}};
    for (const Case& c : cases) {
        ModuleInfo info(nullptr, c.flags);
        bool has = !c.expected;
        ASSERT_EQ(info.HasFlags(c.mask, &has), S_OK_);
        EXPECT_EQ(has, c.expected) << c.flags << " " << c.mask;
    }
    ModuleInfo info;
    EXPECT_EQ(info.HasFlags(0, nullptr), E_POINTER_);
}

TEST(ModuleInfo, AnswersItsThreeInterfacesOnOneCount) {
    ModuleInfo info;
    struct Case {
        Guid iid;
        void* expected;
    };
    const Case cases[] = {
        {kIidComponentBase, static_cast<IModuleInfo*>(&info)},
        {kIidModuleInfo, static_cast<IModuleInfo*>(&info)},
        {kIidModuleIdentity, static_cast<IModuleIdentity*>(&info)},
        {kIidModuleCapabilities, static_cast<IModuleCapabilities*>(&info)},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        void* out = nullptr;
        ASSERT_EQ(info.QueryInterface(c.iid, &out), S_OK_);
        EXPECT_EQ(out, c.expected);
        ++n;
    }
    EXPECT_EQ(info.AddRef(), n + 1);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(info.QueryInterface(kIidObjectServer, &out), kHrInterfaceMissing);
    EXPECT_EQ(out, nullptr);
    for (uint32_t i = n + 1; i > 0; --i) EXPECT_EQ(info.Release(), i - 1);
}

TEST(ModuleInfo, RegistersWithTheServersRegistryUnlessUnlisted) {
    ModuleServer server;
    {
        ModuleInfo info("Some.kmx", 0);
        info.Register(&server);
        info.Unregister(&server);
        ASSERT_EQ(server.infos.registered.size(), 1u);
        EXPECT_EQ(server.infos.registered[0], static_cast<IModuleInfo*>(&info));
        ASSERT_EQ(server.infos.unregistered.size(), 1u);
        // Every reference taken for the call is given back.
        EXPECT_EQ(info.AddRef(), 1u);
        info.Release();
        EXPECT_EQ(server.infos.refs, 1);
    }
    ModuleInfo unlisted("Some.kmx", kModuleFlagUnlisted);
    server.asked.clear();
    unlisted.Register(&server);
    unlisted.Unregister(&server);
    EXPECT_EQ(server.infos.registered.size(), 1u);
    EXPECT_EQ(server.infos.unregistered.size(), 1u);
    EXPECT_FALSE(server.WasAsked(kIidModuleInfoRegistry));
    unlisted.Register(nullptr);
}

}  // namespace
