#include "selftest/unit_test_ctrl.h"

#include <cstdio>
#include <cstring>

#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/objects/mc_instance.h"
#include "runtime/objects/mc_object_base.h"
#include "selftest/builtin_tests.h"

namespace {

constexpr uint32_t kAreaStatus = 1;
constexpr uint32_t kAreaControl = 2;
// How far up the parent chain the McInstance is looked for.
constexpr int kParentHops = 16;

uint32_t LoadWord(const volatile uint32_t& w) { return w; }

}  // namespace

CZn5UnitTestCtrl::CZn5UnitTestCtrl(const Guid& classId) : KDataAreaObject(classId) {
    CopyTextPadded(status_.suiteName, kUnknownSuite);
    // The tasks keep pointers to the records: the list never moves while
    // registered, and the parameters need no more than this.
    registrations_.Reserve(kTestTaskCount);
}

CZn5UnitTestCtrl::~CZn5UnitTestCtrl() {
    UnregisterTasks();
    for (uint64_t i = 0; i < tests_.Count(); ++i) delete tests_[i];
    for (uint64_t i = 0; i < registrations_.Count(); ++i) {
        if (registrations_[i].task) registrations_[i].task->Release();
        registrations_[i].task = nullptr;
    }
}

HRESULT CZn5UnitTestCtrl::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidIdEnumeration) {
        AddRef();
        *out = static_cast<IIdEnumeration*>(this);
        return S_OK_;
    }
    return KDataAreaObject::QueryClassInterface(iid, out);
}

HRESULT CZn5UnitTestCtrl::NextId(uint32_t* index, uint32_t* id) {
    if (!index || !id) return E_POINTER_;
    if (*index != 0) return S_NOTHING_DONE;
    *id = kTestCtrlIdListed;
    ++*index;
    return S_OK_;
}

void CZn5UnitTestCtrl::SetTestSuiteName(const char* text) {
    char formatted[kTextField];
    // Taken as text, not as a format: a "%" in it must not read arguments
    // that were never passed.
    FormatToBuffer(formatted, sizeof formatted, "%s", text ? text : "");
    CopyTextPadded(status_.suiteName, formatted);
}

void CZn5UnitTestCtrl::AddTestCase(CUnitTestCase* test) { tests_.PushBack(test); }

bool CZn5UnitTestCtrl::AnyRegistered() const {
    for (uint64_t i = 0; i < registrations_.Count(); ++i)
        if (registrations_[i].task) return true;
    return false;
}

HRESULT CZn5UnitTestCtrl::AddTaskRegistration(uint32_t taskOid, uint32_t cookie) {
    if (AnyRegistered()) return kHrInvalidState;
    registrations_.PushBack(Registration{taskOid, cookie, nullptr, 0, false, {}});
    return S_OK_;
}

// ---- parameters ---------------------------------------------------------------

HRESULT CZn5UnitTestCtrl::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (pid >= kPidTestTask0 && pid < kPidTestTask0 + kTestTaskCount)
        return ReadParamValue(taskOids_[pid - kPidTestTask0], length, data);
    if (pid == kPidHarnessValue16) return ReadParamValue(value16_, length, data);
    if (pid == kPidHarnessLoggerLevel) return ReadParamValue(loggerLevel_, length, data);
    return kHrUnknownParameter;
}

HRESULT CZn5UnitTestCtrl::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    if (pid >= kPidTestTask0 && pid < kPidTestTask0 + kTestTaskCount) {
        if (State() != kObjStateInit) return kHrInvalidState;
        return WriteParamValue(taskOids_[pid - kPidTestTask0], length, data);
    }
    if (pid == kPidHarnessValue16) return WriteParamValue(value16_, length, data);
    if (pid == kPidHarnessLoggerLevel) return WriteParamValue(loggerLevel_, length, data);
    return kHrUnknownParameter;
}

// ---- data areas -----------------------------------------------------------------

HRESULT CZn5UnitTestCtrl::GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* size, uint8_t** pointer,
                                             uint32_t flags) {
    uint8_t* base;
    uint32_t areaSize;
    if (area == kAreaStatus) {
        base = reinterpret_cast<uint8_t*>(&status_);
        areaSize = sizeof status_;
    } else if (area == kAreaControl) {
        base = reinterpret_cast<uint8_t*>(&control_);
        areaSize = sizeof control_;
    } else {
        return kHrUnknownArea;
    }
    if (!size) return E_POINTER_;
    if (*size == 0) {
        if (pointer || offset > areaSize) return kHrUnknownArea;
        *size = areaSize - offset;
        return S_OK_;
    }
    if (!pointer) return E_POINTER_;
    if (offset >= areaSize) return kHrAreaOffset;
    if (uint64_t(offset) + *size > areaSize && (flags & 1u)) *size = areaSize - offset;
    if (uint64_t(offset) + *size > areaSize) return kHrWrongSize;
    *pointer = base + offset;
    return S_OK_;
}

HRESULT CZn5UnitTestCtrl::DataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) {
    return GetDataAreaPointer(area, offset, length, pointer, 0);
}

// ---- life cycle -------------------------------------------------------------------

HRESULT CZn5UnitTestCtrl::SetObjStatePS(const InitParameterList*) {
    if (AnyRegistered()) return kHrInvalidState;
    for (uint64_t i = registrations_.Count(); i > 0; --i) {
        Registration& r = registrations_[i - 1];
        if (!r.fromParameter) continue;
        if (r.task) r.task->Release();
        registrations_.Erase(&r);
    }
    for (uint32_t k = 0; k < kTestTaskCount; ++k) {
        if (taskOids_[k] == 0) continue;
        registrations_.PushBack(Registration{taskOids_[k], kTestCookieBase + k, nullptr, 0, true, {}});
    }
    return S_OK_;
}

HRESULT CZn5UnitTestCtrl::RegisterTasks() {
    if (registrations_.Count() == 0) {
        if (Server()) Server()->ServerLog(kTraceError, kNoTasksFormat, Name(), uint32_t(kHrNoTasksConfigured));
        return kHrNoTasksConfigured;
    }
    for (uint64_t i = 0; i < registrations_.Count(); ++i) {
        Registration& r = registrations_[i];
        if (r.task) r.task->Release();
        r.task = nullptr;
        r.oidInUse = r.taskOid;
        void* out = nullptr;
        HRESULT hr = Server() ? Server()->GetObjectByOid(r.oidInUse, kIidCyclicCaller, &out) : E_POINTER_;
        if (Succeeded(hr) && !out) hr = kHrNoCallerTask;
        if (Failed(hr)) {
            UnregisterTasks();
            if (Server()) Server()->ServerLog(kTraceError, kNoTaskFormat, Name(), r.oidInUse, uint32_t(hr));
            return hr;
        }
        r.task = static_cast<ICyclicCaller*>(out);
        hr = r.task->AddModule(&r.record, static_cast<ICyclicCallback*>(this), r.cookie, 0);
        if (Failed(hr)) {
            r.record = {};
            UnregisterTasks();
            if (Server()) Server()->ServerLog(kTraceError, kAddModuleFailedFormat, Name(), r.oidInUse, uint32_t(hr));
            return hr;
        }
    }
    return S_OK_;
}

void CZn5UnitTestCtrl::UnregisterTasks() {
    for (uint64_t i = 0; i < registrations_.Count(); ++i) {
        Registration& r = registrations_[i];
        if (!r.task) continue;
        if (r.record.Registered()) r.task->RemoveModule(&r.record);
        r.record = {};
        r.task->Release();
        r.task = nullptr;
    }
}

// ---- the test run -----------------------------------------------------------------

HRESULT CZn5UnitTestCtrl::CycleUpdate(ITaskContext* task, uintptr_t, uint32_t cookie) {
    if (registrations_.Count() > 0 && cookie == registrations_[0].cookie) {
        UpdateTestRun(task, cookie);
    } else if (RunState() == TestRunState::Running && current_ < tests_.Count() && tests_[current_]) {
        tests_[current_]->Cycle(task, cookie);
    }
    return S_OK_;
}

void CZn5UnitTestCtrl::PublishSelection(uint32_t index) {
    if (index >= 1 && index <= tests_.Count() && tests_[index - 1]) {
        CUnitTestCase& t = *tests_[index - 1];
        status_.tag = t.Tag();
        CopyTextPadded(status_.testName, t.Name());
        CopyTextPadded(status_.description, t.Description());
        FormatToBuffer(status_.instanceName, sizeof status_.instanceName, "%s InstNo %d", status_.suiteName,
                       int32_t(index));
        status_.selectionValid = 1;
    } else {
        status_.tag = 0;
        CopyTextPadded(status_.testName, kInvalidSelection);
        CopyTextPadded(status_.description, kInvalidSelection);
        CopyTextPadded(status_.instanceName, kInvalidSelection);
        status_.reserved2 = 0;
        status_.selectionValid = 0;
    }
}

void CZn5UnitTestCtrl::UpdateTestRun(ITaskContext* task, uint32_t cookie) {
    ++status_.controllerSteps;
    status_.testCount = uint32_t(tests_.Count());
    const uint32_t index = LoadWord(control_.selectedIndex);
    const bool start = LoadWord(control_.start) != 0;
    PublishSelection(index);
    const bool selectable = index >= 1 && index <= tests_.Count();
    switch (RunState()) {
    case TestRunState::Idle:
        if (start && !startBefore_ && selectable) {
            current_ = index - 1;
            state_.store(TestRunState::Starting, std::memory_order_release);
        }
        break;
    case TestRunState::Starting: {
        status_.progress = 0;
        CUnitTestCase* t = current_ < tests_.Count() ? tests_[current_] : nullptr;
        if (!t) {
            status_.done = 1;
            status_.failed = 1;
            CopyTextPadded(status_.message, kNotRegistered);
            break;
        }
        t->Init(Server(), contextValue_, LoadWord(control_.breakOnFailure) != 0);
        t->Reset();
        t->Start();
        status_.testSteps = 1;
        state_.store(TestRunState::Running, std::memory_order_release);
        break;
    }
    case TestRunState::Running: {
        CUnitTestCase& t = *tests_[current_];
        status_.started = 1;
        t.Cycle(task, cookie);
        status_.progress = t.Count();
        ++status_.testSteps;
        if (t.Done()) state_.store(TestRunState::Finishing, std::memory_order_release);
        break;
    }
    case TestRunState::Finishing: {
        CUnitTestCase& t = *tests_[current_];
        status_.finishResult = t.Finish();
        CopyTextPadded(status_.message, t.Message());
        status_.failed = t.Failed() ? 1 : 0;
        status_.done = 1;
        state_.store(TestRunState::Finished, std::memory_order_release);
        break;
    }
    case TestRunState::Finished:
        if (!start && startBefore_) {
            std::memset(status_.message, 0, sizeof status_.message);
            status_.progress = 0;
            status_.done = 0;
            status_.failed = 0;
            state_.store(TestRunState::Idle, std::memory_order_release);
        }
        break;
    }
    startBefore_ = start;
}

// ---- the built-in suite ---------------------------------------------------------------

CZn5UnitTestCtrl_KCOM::CZn5UnitTestCtrl_KCOM() : CZn5UnitTestCtrl(kClassIdUnitTestCtrl) {
    SetTestSuiteName("Zn5 Unit Tests");
    AddTestCase(new CNanBehaviorTest());
    AddTestCase(new CTraceObjectTest());
}

CZn5UnitTestCtrl_KCOM::~CZn5UnitTestCtrl_KCOM() {
    if (mjt_) mjt_->Release();
    if (mcInstance_) mcInstance_->Release();
}

HRESULT CZn5UnitTestCtrl_KCOM::SetObjStatePS(const InitParameterList* list) {
    HRESULT hr = CZn5UnitTestCtrl::SetObjStatePS(list);
    if (Failed(hr)) return hr;
    if (!Server()) return E_POINTER_;

    // The McInstance: this object or the first parent that answers it.
    IComponentBase* instance = nullptr;
    void* p = nullptr;
    if (Succeeded(QueryInterface(kIidMcInstance, &p)) && p) instance = static_cast<IComponentBase*>(p);
    uint32_t parent = ParentId();
    for (int hop = 0; !instance && hop < kParentHops; ++hop) {
        p = nullptr;
        hr = Server()->GetObjectByOid(parent, kIidServedObject, &p);
        if (Failed(hr)) return hr;
        if (!p) return kHrNoParent;
        auto* object = static_cast<IServedObject*>(p);
        p = nullptr;
        if (Succeeded(object->QueryInterface(kIidMcInstance, &p)) && p) instance = static_cast<IComponentBase*>(p);
        object->GetParentId(&parent);
        object->Release();
    }
    if (!instance) return kHrNoParent;
    if (mcInstance_) mcInstance_->Release();
    mcInstance_ = instance;

    void* served = nullptr;
    uint32_t mjtOid = 0;
    uint32_t length = sizeof mjtOid;
    if (Failed(mcInstance_->QueryInterface(kIidServedObject, &served)) || !served) return kHrNoMjtContext;
    hr = static_cast<IServedObject*>(served)->GetObjPara(kPidMjtContext, &length, &mjtOid, 0);
    static_cast<IServedObject*>(served)->Release();
    if (Failed(hr)) return kHrNoMjtContext;

    void* mjt = nullptr;
    if (Failed(Server()->GetObjectByOid(mjtOid, kIidMjtContext, &mjt)) || !mjt) return kHrNoMjtContext;
    if (mjt_) mjt_->Release();
    mjt_ = static_cast<IComponentBase*>(mjt);
    // The id as the context itself tells it.
    mjtOid_ = 0;
    void* ctxServed = nullptr;
    if (Succeeded(mjt_->QueryInterface(kIidServedObject, &ctxServed)) && ctxServed) {
        static_cast<IServedObject*>(ctxServed)->GetObjectId(&mjtOid_);
        static_cast<IServedObject*>(ctxServed)->Release();
    }
    return S_OK_;
}

IComponentBase* CreateUnitTestCtrl() { return static_cast<IServedObject*>(NewComObject<CZn5UnitTestCtrl_KCOM>()); }
