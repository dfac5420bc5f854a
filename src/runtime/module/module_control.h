// The loader's way into a deliverable: DllGetKyCtrl hands out the control
// object, one block from module memory holding the module object, through
// which the loader starts and stops the module, attaches and detaches the
// real-time context and reads the version. Its last Release destroys the
// module object and frees the block.
#pragma once

#include <cstdint>
#include <new>

#include "runtime/services/memory.h"
#include "runtime/interfaces/module_interfaces.h"

template <class Module>
class ModuleControlBlock final : public IModuleControl, public IModuleVersion {
public:
    ModuleControlBlock() = default;
    ModuleControlBlock(const ModuleControlBlock&) = delete;
    ModuleControlBlock& operator=(const ModuleControlBlock&) = delete;

    // Neither interface has an id: nothing is answered, nothing written.
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE_; }
    // The loader is the only user: a plain count.
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override {
        if (count_ == 0) return 0;
        if (--count_ != 0) return count_;
        this->~ModuleControlBlock();
        MemFree(this);
        return 0;
    }

    HRESULT Start(LoaderContext* context) override {
        module_.Start(context);
        return S_OK_;
    }
    HRESULT Stop() override {
        module_.Stop();
        return S_OK_;
    }
    HRESULT AttachRtContext(void* argument) override {
        uint32_t status = 2;
        module_.AttachRtContext(argument, &status);
        return status == 0 ? S_OK_ : S_NOTHING_DONE;
    }
    HRESULT DetachRtContext() override {
        module_.DetachRtContext();
        return S_OK_;
    }
    HRESULT Reserved7() override { return S_OK_; }
    HRESULT Reserved8() override { return S_OK_; }
    HRESULT Reserved9() override { return E_NOTIMPL_; }

    HRESULT GetVersion(uint32_t ignored, uint32_t* version) override {
        return module_.GetVersion(ignored, version);
    }

    Module& ModuleObject() { return module_; }

private:
    Module module_;
    uint32_t count_ = 0;
};

// DllGetKyCtrl: null out 0x80004003; a block that cannot be allocated
// 0x8007000E with a null control; else 0 and the control with count 1. A
// raise from the module's constructor frees the block and goes on.
template <class Module>
HRESULT CreateModuleControl(IModuleControl** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    void* block = MemAlloc(sizeof(ModuleControlBlock<Module>));
    if (!block) return E_OUTOFMEMORY_;
    ModuleControlBlock<Module>* control;
    try {
        control = ::new (block) ModuleControlBlock<Module>();
    } catch (...) {
        MemFree(block);
        throw;
    }
    control->AddRef();
    *out = control;
    return S_OK_;
}

// Returns the module object behind a control handed out by
// CreateModuleControl<Module>.
template <class Module>
Module& ModuleOfControl(IModuleControl* control) {
    return static_cast<ModuleControlBlock<Module>*>(control)->ModuleObject();
}
