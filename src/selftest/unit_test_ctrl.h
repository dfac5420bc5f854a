// The unit-test controller: runs one selected test case at a time inside the
// real-time tasks it registers with, driven by an outside runner through
// two data areas (status 1, control 2). The state machine steps once per
// cycle of the first registered task; the other tasks only call the running
// case's Cycle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/component/data_area.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/task_interfaces.h"
#include "selftest/unit_test_case.h"

inline constexpr Guid kClassIdUnitTestCtrl = GuidFrom("05030045-0000-0000-F000-000000000064");

inline constexpr uint32_t kPidTestTask0 = 0x03002060u;  // + k, k = 0..14
inline constexpr uint32_t kTestTaskCount = 15;
inline constexpr uint32_t kTestCookieBase = 0x0C0C1E10u;  // + k
inline constexpr uint32_t kTestCtrlIdListed = 0x0503FFFEu;

inline constexpr HRESULT kHrNoTasksConfigured = Hr(0x98110709u);
inline constexpr HRESULT kHrNoMjtContext = Hr(0x98118121u);
inline constexpr HRESULT kHrAreaOffset = Hr(0x98110706u);

inline constexpr char kUnknownSuite[] = "Unknown Suite - Use SetTestSuiteName()";
inline constexpr char kInvalidSelection[] = "<invalid>";
inline constexpr char kNotRegistered[] = "Test case was not registered correctly";
inline constexpr char kNoTasksFormat[] =
    "%s: TestController did not configure any tasks (error-code: 0x%08x). Use AddTaskRegistration() or add "
    "respective KCom-Parameter(s) in KMC-Module Definition.";
inline constexpr char kNoTaskFormat[] = "%s: Failed to acquire task with OID=0x%08x (error-code: 0x%08x)";
inline constexpr char kAddModuleFailedFormat[] = "%s: Failed to register at task with OID=0x%08x (error-code: 0x%08x)";

// Data area 1, written by the controller. Little-endian words, texts
// terminated within their field.
struct TestStatusArea {
    char suiteName[256];
    uint32_t testCount;
    uint32_t controllerSteps;
    char testName[256];
    char instanceName[256];
    uint32_t tag;
    uint32_t selectionValid;
    uint32_t started;
    uint32_t progress;
    uint32_t done;
    uint32_t failed;
    char message[256];
    uint8_t reserved1[256];
    uint32_t reserved2;  // 0 whenever the selection is invalid
    uint32_t reserved3;
    uint32_t testSteps;
    uint32_t finishResult;
    char description[256];
};
static_assert(sizeof(TestStatusArea) == 1584);
static_assert(offsetof(TestStatusArea, testName) == 264 && offsetof(TestStatusArea, tag) == 776 &&
              offsetof(TestStatusArea, message) == 800 && offsetof(TestStatusArea, reserved2) == 1312 &&
              offsetof(TestStatusArea, testSteps) == 1320 && offsetof(TestStatusArea, description) == 1328);

// Data area 2, written by the runner.
struct TestControlArea {
    uint32_t selectedIndex;  // 1-based
    uint32_t start;
    uint32_t breakOnFailure;
    uint8_t reserved[12];
};
static_assert(sizeof(TestControlArea) == 24);

enum class TestRunState : uint32_t { Idle = 0, Starting = 1, Running = 2, Finishing = 4, Finished = 5 };

class CZn5UnitTestCtrl : public KDataAreaObject, public IIdEnumeration, public ICyclicCallback {
public:
    ~CZn5UnitTestCtrl() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }
    uint32_t Release() override { return KComObject::Release(); }

    // IIdEnumeration: exactly one id.
    HRESULT NextId(uint32_t* index, uint32_t* id) override;
    // ICyclicCallback (handed to the tasks, not answered to QueryInterface).
    HRESULT CycleUpdate(ITaskContext* task, uintptr_t context, uint32_t cookie) override;

    void SetTestSuiteName(const char* text);
    // Takes ownership; the index is the new list length.
    void AddTestCase(CUnitTestCase* test);
    // Refused (0x98110712) while registered with the tasks: the tasks hold
    // the records inside the list.
    HRESULT AddTaskRegistration(uint32_t taskOid, uint32_t cookie);

    // Area 1 or 2. Size 0 asks for the size (no pointer may be asked for);
    // flag bit 0 cuts a request that runs past the end.
    HRESULT GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* size, uint8_t** pointer, uint32_t flags);

    const TestStatusArea& Status() const { return status_; }
    TestControlArea& Control() { return control_; }
    uint64_t RegistrationCount() const { return registrations_.Count(); }
    uint32_t RegistrationCookie(uint64_t i) const { return registrations_[i].cookie; }
    uint32_t RegistrationTask(uint64_t i) const { return registrations_[i].taskOid; }
    TestRunState RunState() const { return state_.load(std::memory_order_acquire); }
    uint64_t TestCaseCount() const { return tests_.Count(); }

    HRESULT RegisterTasks();
    void UnregisterTasks();

protected:
    explicit CZn5UnitTestCtrl(const Guid& classId);

    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT DataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) override;

    // Rebuilds the registrations of the task parameters, so that a second
    // way up never registers a task twice.
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSO() override { return RegisterTasks(); }
    HRESULT SetObjStateOS() override {
        UnregisterTasks();
        return S_OK_;
    }

private:
    struct Registration {
        uint32_t taskOid;
        uint32_t cookie;
        ICyclicCaller* task;  // counted
        uint32_t oidInUse;
        bool fromParameter;
        TaskRegistration record;
    };

    void UpdateTestRun(ITaskContext* task, uint32_t cookie);
    void PublishSelection(uint32_t index);
    bool AnyRegistered() const;

    uint32_t taskOids_[kTestTaskCount] = {};
    uint16_t value16_ = 0;
    uint32_t loggerLevel_ = 2;
    uint32_t contextValue_ = 0;
    RtVector<Registration> registrations_;
    RtVector<CUnitTestCase*> tests_;
    std::atomic<TestRunState> state_{TestRunState::Idle};
    uint64_t current_ = 0;
    bool startBefore_ = false;
    TestStatusArea status_{};
    TestControlArea control_{};
};

class CZn5UnitTestCtrl_KCOM final : public CZn5UnitTestCtrl {
public:
    // The suite "Zn5 Unit Tests" with the NaN test (1) and the trace test (2).
    CZn5UnitTestCtrl_KCOM();
    ~CZn5UnitTestCtrl_KCOM() override;

    uint32_t MjtContextOid() const { return mjtOid_; }

protected:
    HRESULT SetObjStatePS(const InitParameterList* list) override;

private:
    IComponentBase* mcInstance_ = nullptr;
    IComponentBase* mjt_ = nullptr;
    uint32_t mjtOid_ = 0;
};

IComponentBase* CreateUnitTestCtrl();
