// A module file on the module frame with one component class, so that the
// host's object server can create, name and walk a component object the way
// it does the motion driver's: through the class factory the module
// registered at its start.
#include "component_probe/component_probe.h"
#include "runtime/util/aes128.h"
#include "runtime/component/data_area.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/module/module_base.h"
#include "runtime/module/module_entry.h"
#include "runtime/services/spin_lock.h"

namespace {

// Two parameters and one data area.
class ProbeComponent final : public KDataAreaObject {
public:
    ProbeComponent() : KDataAreaObject(kComponentProbeClass) {
        const uint32_t definition[2] = {kComponentProbeArea, kComponentProbeAreaSize};
        areas_.Define(definition, sizeof definition);
    }

protected:
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override {
        switch (pid) {
            case kComponentProbeGain: return ReadParamValue(gain_, length, data);
            case kComponentProbeOffset: return ReadParamValue(offset_, length, data);
            default: return KDataAreaObject::ReadParameter(pid, length, data);
        }
    }
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override {
        switch (pid) {
            case kComponentProbeGain: return WriteParamValue(gain_, length, data);
            case kComponentProbeOffset: return WriteParamValue(offset_, length, data);
            default: return KDataAreaObject::WriteParameter(pid, length, data);
        }
    }
    HRESULT DataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) override {
        return areas_.Access(area, offset, length, pointer);
    }

private:
    uint32_t gain_ = 0;
    uint64_t offset_ = 0;
    DataAreaTable areas_;
};

IComponentBase* CreateProbeComponent(const void*) {
    ProbeComponent* object = NewComObject<ProbeComponent>();
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

const ClassFactoryEntry kProbeClasses[] = {
    {kComponentProbeClass, 0, {&CreateProbeComponent, nullptr}, "ComponentProbe!Probe::Component", 0},
};

class ComponentProbeModule final : public ModuleBase, public IModuleHandshake {
public:
    ComponentProbeModule() {
        Info().SetName("ComponentProbe.kmx");
        Info().SetVersion(1, 0, 0, 0);
    }
    uint32_t AddRef() override { return ModuleBase::AddRef(); }
    uint32_t Release() override { return ModuleBase::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (out && iid == kIidModuleHandshake) {
            AddRef();
            *out = static_cast<IModuleHandshake*>(this);
            return S_OK_;
        }
        return ModuleBase::QueryInterface(iid, out);
    }
    HRESULT Answer(uint32_t, const uint8_t challenge[16], uint8_t answer[16]) override {
        if (!challenge || !answer) return E_POINTER_;
        Aes128Encrypt(challenge, kHandshakeBlock.bytes, answer);
        return S_OK_;
    }
    HRESULT ClassFactoryQuery(uint32_t type, int32_t index, Guid* classId, const Guid* iid, void** object,
                              const char** name) override {
        return ClassFactoryTableQuery(kProbeClasses, 1, type, index, classId, iid, object, name);
    }
};

constexpr StaticInitializer kProbeInitializers[] = {nullptr, &DetectRing0};
constexpr StaticInitializerTable kProbeStatics = {kProbeInitializers, 2, nullptr, 0};

}  // namespace

KV_MODULE_EXPORT int32_t DllMain(void*, uint32_t reason, void*) { return ModuleDllMain(reason, kProbeStatics); }

KV_MODULE_EXPORT HRESULT DllGetKyCtrl(IModuleControl** out) { return CreateModuleControl<ComponentProbeModule>(out); }
