// The motion-control instance of one context: binds the execution task
// (MET) and the preparation task (MPT), registers its callbacks with them
// and runs the registered motion objects' phases in their cycles.
#pragma once

#include <cstdint>

#include "runtime/component/component_object.h"
#include "runtime/component/data_area.h"
#include "runtime/module/mc_logger.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/objects/client_list.h"
#include "runtime/objects/json_app_link.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/services/spin_lock.h"
#include "runtime/interfaces/task_interfaces.h"
// kClassIdMcInstance: one definition, beside the driver identity that names it too.
#include "runtime/module/driver_identity.h"

// Parameters of the McInstance.
inline constexpr uint32_t kPidExecutionTask = 0x03002060;
inline constexpr uint32_t kPidExecutionTask2 = 0x05030040;
inline constexpr uint32_t kPidPreparationTask = 0x03002061;
inline constexpr uint32_t kPidPreparationTask2 = 0x05030041;
inline constexpr uint32_t kPidLoggerLevel = 0x03002103;
inline constexpr uint32_t kPidMjtContext = 0x0300A11B;
inline constexpr uint32_t kPidInitProbe = 0x05030049;
inline constexpr uint32_t kPidTaskSequence = 0x0503009D;
inline constexpr uint32_t kPidStoredValue = 0x050300DC;
inline constexpr uint32_t kPidStatisticsOn = 0x0503011F;
inline constexpr uint32_t kPidMetStatistics = 0x05030120;
inline constexpr uint32_t kPidMptStatistics = 0x05030121;

inline constexpr uint32_t kIdEnumerationFirst = 0x01000001;
inline constexpr uint32_t kIdEnumerationSecond = 0x050300F0;

// The McInstance with this id brings the default motion objects to OP with
// its own SAFEOP to OP step.
inline constexpr uint32_t kOidDefaultMcInstance = 0x05000100;
// Default motion objects: 0x05010000 + 16 n, n from 0 to 255.
inline constexpr uint32_t kOidDefaultMcObjectBase = 0x05010000;
inline constexpr uint32_t kDefaultMcObjectStride = 16;
inline constexpr uint32_t kDefaultMcObjectLast = 255;
// Names of other objects are read up to this many characters for messages.
inline constexpr uint32_t kForeignNameChars = 128;

// The served object of default motion object n when it exists and is a
// cyclic motion object; counted, or null.
IServedObject* FindDefaultMcObject(uint32_t n, IObjectServer* server);

class McInstance final : public KDataAreaObject,
                         public IIdEnumeration,
                         public IMcInstance,
                         public ICyclicCallback,
                         public IClientRegistration {
public:
    McInstance();
    ~McInstance() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    HRESULT NextId(uint32_t* index, uint32_t* id) override;
    HRESULT RegisterCyclicObject(IMcCyclicObject* object) override { return lists_.Register(object); }
    HRESULT UnregisterCyclicObject(IMcCyclicObject* object) override { return lists_.Unregister(object); }
    HRESULT AddClient(IComponentBase* object) override;
    HRESULT RemoveClient(IComponentBase* object) override;

    // Both callbacks land here; the B interface sets `second`.
    HRESULT DispatchCycle(ITaskContext* caller, uint32_t cookie, bool second);

    McCyclicLists& Lists() { return lists_; }
    uint32_t ClientCount();

    // Asks `object` for `target` with this instance's server; a failure is
    // logged with the object's name, id and the target state's name.
    HRESULT SetObjectStateLogged(IServedObject* object, uint32_t target);
    uint64_t AreaCount() const { return areas_.Count(); }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT DataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) override;
    HRESULT SetObjStateIP(IObjectServer* server, const InitParameterList* list) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;
    HRESULT SetObjStateSP() override;
    HRESULT SetObjStatePI() override;
    void OnLeaveOp() override;

private:
    template <class I>
    struct Binding {
        I* ref = nullptr;
        uint32_t oid = 0;
        TaskRegistration record{};
        // Taken from the task actually bound, not from the OID parameter,
        // which may be written again while the binding is held.
        bool plain = false;
    };
    // The second callback interface shares the operation's name with the
    // first, so it lives in a sub-object that counts on the instance.
    class CallbackB final : public ICyclicCallbackB {
    public:
        explicit CallbackB(McInstance& owner) : owner_(owner) {}
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
        HRESULT CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t cookie) override {
            return owner_.DispatchCycle(caller, cookie, true);
        }

    private:
        McInstance& owner_;
    };

    HRESULT RegisterWithTasks();
    HRESULT BringUpJsonApp();
    HRESULT DefaultObjectsToOp();
    void UnregisterFromTasks();
    template <class I>
    HRESULT GetTask(uint32_t oid, const Guid& iid, I** out);
    template <class I>
    static void Drop(Binding<I>& binding);

    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t context, uint32_t cookie) override;

    McLogger logger_;
    CallbackB callbackB_{*this};
    Binding<ICyclicCaller> preparation_;
    Binding<ICyclicCaller> execution_;
    Binding<ICyclicCaller> execution2_;
    Binding<ICyclicCallerB> executionB_;
    Binding<ICyclicCallerB> executionB2_;
    uint32_t mjtContext_ = 0;
    uint32_t storedValue_ = 0;
    uint32_t sequence_ = 0;
    uint8_t statisticsOn_ = 0;
    McCyclicLists lists_;
    DataAreaTable areas_;
    // Held from PREOP to SAFEOP until SAFEOP to PREOP.
    IMcJsonApp* jsonApp_ = nullptr;

    ClientList clients_;
};

IComponentBase* CreateMcInstance();
