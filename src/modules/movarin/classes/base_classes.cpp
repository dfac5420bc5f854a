// The base library's classes: McInstance, then the built-in test harness
// (Pex client test, Pex device mock, unit-test controller, task-load mock).
#include "modules/movarin/movarin_classes.h"
#include "runtime/objects/mc_instance.h"
#include "selftest/pex_client_test.h"
#include "selftest/pex_device_mock.h"
#include "selftest/task_load_mock.h"
#include "selftest/unit_test_ctrl.h"

const ClassFactoryEntry kMcInstanceClasses[kMcInstanceClassCount] = {
    {ClassIdFrom(0x05030084u), 0, kCreatorOf<&CreateMcInstance>, "Ky3_Qd6Base_Core!DaRu::MCInstance_KCOM", 0},
};

const ClassFactoryEntry kTestHarnessClasses[kTestHarnessClassCount] = {
    {ClassIdFrom(0x050300C5u), 0, kCreatorOf<&CreatePexClientTest>, "Ky3_Qd6Base_Core!DaRu::CPexClientTest_KCOM", 0},
    {ClassIdFrom(0x050300C4u), 0, kCreatorOf<&CreatePexDeviceMock>, "Ky3_Qd6Base_Core!DaRu::CPexDeviceMock_KCOM", 0},
    {ClassIdFrom(0x05030045u), 0, kCreatorOf<&CreateUnitTestCtrl>, "Ky3_Qd6Base_Core!DaRu::CZn5UnitTestCtrl_KCOM", 0},
    {ClassIdFrom(0x050300CAu), 0, kCreatorOf<&CreateTaskLoadMock>, "Ky3_Qd6Base_Core!DaRu::TaskLoadMock_KCOM", 0},
};
