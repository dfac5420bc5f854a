// What a module publishes about itself: its file name, where the operating
// system loaded it (image base, size, full path), its version as four numbers
// and its capability flags. Embedded in the module object, which owns it.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/interfaces/module_interfaces.h"

// Capacity of the path buffer, terminating zero included.
inline constexpr uint32_t kModulePathCapacity = 260;
// Flag bit 1: kept out of the registry; the runtime services are not kept
// across the last stop.
inline constexpr uint32_t kModuleFlagUnlisted = 2u;

class ModuleInfo final : public IModuleInfo, public IModuleIdentity, public IModuleCapabilities {
public:
    explicit ModuleInfo(const char* name = nullptr, uint32_t flags = 0);
    ~ModuleInfo();
    ModuleInfo(const ModuleInfo&) = delete;
    ModuleInfo& operator=(const ModuleInfo&) = delete;

    // Shared by the three interfaces; reaching 0 destroys nothing.
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;

    // IModuleInfo
    HRESULT IsValid() override;
    HRESULT GetName(const char** name) override;
    HRESULT GetImage(const char** name, void** base, uint32_t* size) override;
    HRESULT GetPath(char* buffer, uint32_t length) override;
    // IModuleIdentity
    HRESULT GetId(ModuleVersionRecord* out) override;
    // IModuleCapabilities
    HRESULT HasFlags(uint32_t mask, bool* out) override;

    // A name (not owned) reads the image from the operating system; null
    // forgets it.
    void SetName(const char* name);
    void SetVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision);

    // With the server's module-information registry, unless flag bit 1 is
    // set; failures are ignored.
    void Register(IObjectServer* server);
    void Unregister(IObjectServer* server);

    const char* Name() const { return name_; }
    const ModuleVersionRecord& Version() const { return version_; }
    uint32_t Flags() const { return flags_; }
    IModuleIdentity* Identity() { return this; }

private:
    void ReadImage();
    void WithRegistry(IObjectServer* server, bool registering);

    std::atomic<uint32_t> refs_{0};
    const char* name_ = nullptr;
    void* imageBase_ = nullptr;
    uint32_t imageSize_ = 0;
    char* path_ = nullptr;
    ModuleVersionRecord version_{};
    uint32_t flags_;
};
