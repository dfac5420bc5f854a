// A PLC library's module files loaded and started by the host, the PLC's
// references, and block instances bound through the host's function
// provider and laid out by the host's declarations.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/plc_declarations.h"
#include "host/plc_standin.h"
#include <initializer_list>

// The PLC's group reference; the NC writes its status part from 128.
class GroupReferenceMemory {
public:
    static constexpr uint32_t kOverride = 0, kObjectId = 128, kGroupType = 132, kState = 136, kFlags = 138,
                              kErrorId = 140, kActualOverride = 152, kActiveBlocker = 224;
    GroupReferenceMemory() { std::memset(bytes_, 0, sizeof bytes_); }
    template <class T>
    void Set(uint32_t offset, T v) {
        std::memcpy(bytes_ + offset, &v, sizeof v);
    }
    template <class T>
    T Get(uint32_t offset) const {
        T v;
        std::memcpy(&v, bytes_ + offset, sizeof v);
        return v;
    }
    uint8_t* Bytes() { return bytes_; }

private:
    alignas(8) uint8_t bytes_[256];
};

// A PLC axis reference: the axis id at 168.
class AxisReferenceMemory {
public:
    explicit AxisReferenceMemory(uint32_t id) {
        std::memset(bytes_, 0, sizeof bytes_);
        std::memcpy(bytes_ + 168, &id, sizeof id);
    }
    uint8_t* Bytes() { return bytes_; }

private:
    alignas(8) uint8_t bytes_[176];
};

// The host with the named module files loaded (from the build's module
// folder); on its end, after the objects a test served are gone, nothing is
// left allocated.
class PlcLibraryHost {
public:
    explicit PlcLibraryHost(std::initializer_list<const char*> files) {
        for (const char* file : files)
            EXPECT_EQ(host.loader.Load(std::string(KV_TEST_MODULE_DIR) + "/" + file, &module), S_OK_) << file;
        void* p = nullptr;
        EXPECT_EQ(host.server.QueryInterface(kIidPlcFunctionProvider, &p), S_OK_);
        functions = static_cast<IPlcFunctionProvider*>(p);
        functions->Release();  // the server itself
    }
    ~PlcLibraryHost() {
        host.loader.UnloadAll();
        EXPECT_TRUE(host.CheckLeaks().Clean());
    }
    PlcLibraryHost(const PlcLibraryHost&) = delete;
    PlcLibraryHost& operator=(const PlcLibraryHost&) = delete;

    // The id of an exported function; a test fails when none has the name.
    FunctionId IdOf(const std::string& exportName) const {
        for (const auto& e : host.server.Functions()) {
            const char* name = nullptr;
            if (Succeeded(functions->GetExportName(e.id, &name)) && name && exportName == name) return e.id;
        }
        ADD_FAILURE() << "no function exports " << exportName;
        return {};
    }
    void Unload() { host.loader.UnloadAll(); }

    Host host;
    LoadedModule* module = nullptr;  // the last one loaded
    IPlcFunctionProvider* functions = nullptr;
};

class PlcBlock {
public:
    PlcBlock(PlcLibraryHost& host, const char* name) : decl_(FindPlcBlock(name)) {
        EXPECT_NE(decl_, nullptr) << name;
        if (!decl_) return;
        const HRESULT hr = PlcFunctionBlockInstance::Create(*host.functions, host.IdOf(std::string(name) + "__main"),
                                                            decl_->size, &block_);
        EXPECT_EQ(hr, S_OK_) << name;
        if (block_) block_->Init();
    }
    ~PlcBlock() {
        if (block_) block_->Exit();
    }
    PlcBlock(const PlcBlock&) = delete;
    PlcBlock& operator=(const PlcBlock&) = delete;

    const PlcFieldDeclaration& Field(const char* name) const {
        static const PlcFieldDeclaration kNone{"", 0, PlcFieldType::kBytes, 0};
        const PlcFieldDeclaration* f = decl_ ? FindPlcField(*decl_, name) : nullptr;
        EXPECT_NE(f, nullptr) << name;
        return f ? *f : kNone;
    }
    template <class T>
    void Set(const char* name, T v) {
        const PlcFieldDeclaration& f = Field(name);
        EXPECT_EQ(sizeof(T), f.bytes) << name;
        if (block_ && sizeof(T) == f.bytes) block_->Set<T>(f.offset, v);
    }
    template <class T>
    T Get(const char* name) const {
        const PlcFieldDeclaration& f = Field(name);
        EXPECT_EQ(sizeof(T), f.bytes) << name;
        return block_ && sizeof(T) == f.bytes ? block_->Get<T>(f.offset) : T{};
    }
    bool Flag(const char* name) const { return Get<uint8_t>(name) != 0; }
    uint32_t ErrorId() const { return Get<uint32_t>("ErrorID"); }
    void SetFlag(const char* name, bool v) { Set<uint8_t>(name, v ? 1 : 0); }
    void Link(GroupReferenceMemory& ref) { Set<uint64_t>("AxesGroup", reinterpret_cast<uintptr_t>(ref.Bytes())); }
    // An axis reference field ("Axis", "Master", "Slave").
    void Link(const char* field, AxisReferenceMemory& ref) {
        Set<uint64_t>(field, reinterpret_cast<uintptr_t>(ref.Bytes()));
    }

    void Call() { block_->Main(); }
    void Call(bool execute) {
        SetFlag("Execute", execute);
        Call();
    }
    void Enable(bool enable) {
        SetFlag("Enable", enable);
        Call();
    }
    void Exit() { block_->Exit(); }
    PlcFunctionBlockInstance& Instance() { return *block_; }
    const PlcBlockDeclaration& Declaration() const { return *decl_; }

private:
    const PlcBlockDeclaration* decl_;
    std::unique_ptr<PlcFunctionBlockInstance> block_;
};
