// The group component: its parameters with their aliases, change rules
// and validation at SAFEOP to OP, its status area, and its life cycle
// against a McInstance.
#include <gtest/gtest.h>

#include <cstring>

#include "legacy/group/ca_group_fakes.h"
#include "runtime/component_test_support.h"
#include "runtime/module/instance_registry.h"
#include "runtime/mc_instance_fixture.h"
#include "runtime/server_fakes.h"

namespace {

using namespace ca_group_test;

// Ids given to the McInstance and its tasks. The instance id becomes the group's parent, and the
// first task's id its context.
constexpr uint32_t kInstanceOid = 0x05010000u;
constexpr uint32_t kMetOid = 0x02010010u;
constexpr uint32_t kMptOid = 0x02010020u;
constexpr uint32_t kMjtOid = 0x02010030u;

// Puts one group component beside a McInstance that is already in OP. Tests take the group through
// its states with To or Up, access parameters with Set and Get, and read the server's log for
// messages.
struct Component : ::testing::Test {
    // The group gets its id and name before it is served, and the instance is in OP before the
    // group is pointed at it. Parent and context must be set before a test raises the group, as it
    // registers with that instance on the way to OP.
    Component() {
        server.Answer(kIidObjectServerEx, &serverEx);
        IComponentBase* made = CreateGroupCaForQd5();
        group = static_cast<CaGroupComponent*>(static_cast<IServedObject*>(made));
        // The fixture's own reference, given back in the destructor.
        group->AddRef();
        group->SetObjectId(kGroupOid);
        group->SetObjectName("Group");
        server.Serve(kGroupOid, kIidServedObject, static_cast<IServedObject*>(group));
        mcObject = MakeMcInstanceInPreop(server, {kInstanceOid, kMetOid, kMptOid, kMjtOid}, met, mpt, &mjt);
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) EXPECT_EQ(To(mcObject, s), S_OK_);
        group->SetParentId(kInstanceOid);
        uint32_t context = kMetOid;
        group->SetObjPara(kPidContextOid, 4, &context, 0);
    }
    // The group goes down first because it is registered with the instance. The results of the
    // state changes are not checked, since a test may end in a lower state. Both releases must
    // reach zero, so a reference leaked by any test fails here.
    ~Component() override {
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(group, s);
        EXPECT_EQ(group->Release(), 0u);
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(mcObject, s);
        EXPECT_EQ(mcObject->Release(), 0u);
    }
    HRESULT To(IServedObject* o, uint32_t state) { return o->SetObjState(state, &server, nullptr); }
    // States already reached are skipped, so after a failed step to OP a second call retries only
    // that step. The first failure ends the climb and is returned.
    HRESULT Up() {
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp}) {
            if (group->State() >= s) continue;
            if (const HRESULT hr = To(group, s); Failed(hr)) return hr;
        }
        return S_OK_;
    }
    // The byte length comes from T, so the type has to match the stored size: uint8_t for flags,
    // int32_t for modes, double for lengths and dynamics.
    template <class T>
    HRESULT Set(uint32_t pid, const T& value) {
        return group->SetObjPara(pid, sizeof value, &value, 0);
    }
    // Reports a failed read or a different length as a test failure and then still returns the
    // value, zero-initialised if nothing was written.
    template <class T>
    T Get(uint32_t pid) {
        T value{};
        uint32_t length = sizeof value;
        EXPECT_EQ(group->GetObjPara(pid, &length, &value, 0), S_OK_) << std::hex << pid;
        EXPECT_EQ(length, sizeof value);
        return value;
    }
    bool Logged(const std::string& tail) const {
        for (const std::string& line : server.logs)
            if (line.find(tail) != std::string::npos) return true;
        return false;
    }
    // Builds the text expected in a log line: the object name set in the constructor, the group's
    // id, then the message.
    std::string Message(const char* text) const { return std::string("\"Group\" (OID: 0x05040001): ") + text; }

    // Declared first and therefore destroyed last, after the server and the fakes.
    RuntimeMutexScope mutexes;
    LoggingObjectServer server;
    FakeComponent serverEx;
    FakeCyclicTask met, mpt;
    FakeComponent mjt;
    IServedObject* mcObject = nullptr;
    CaGroupComponent* group = nullptr;
};

// Before OP the parameters take any value, and the step to OP checks them as a set. Each case
// breaks one rule, expects its code and message, and finds the group still in SAFEOP.
TEST_F(Component, ValidationAtOpLogsTheFirstFailureOnly) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas capture nothing and receive the
        // fixture as an argument.
        void (*configure)(Component&);
        uint32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"gap mode 3",
         [](Component& c) {
             c.Set<int32_t>(kPidCaGapControlMode, 3);
             c.Set<double>(kPidCaDefaultJerk, 5.0);  // later check: not reported
         },
         0x98118148u, "Parameter \"Gap Control Mode\" has invalid value."},
        {"loop without length",
         [](Component& c) {
             c.Set<uint8_t>(kPidCaRailIsLoop, 1);
             c.Set<double>(kPidCaRailLength, 0.0);
         },
         0x98118148u, "Parameter \"Rail Length\" must have a positive non-zero value when \"Rail Is Loop\" is true."},
        {"standby without establishing", [](Component& c) { c.Set<uint8_t>(kPidCaStandbyGapControl, 1); },
         0x98118148u,
         "\"ActiveGapEstablishing\" must be activated in order to be able to use \"StandbyGapControl\"."},
        {"jerk", [](Component& c) { c.Set<double>(kPidCaDefaultJerk, 9.5); }, 0x98118140u,
         "Parameter \"Default Jerk\"cannot be less than 10."},
        {"velocity", [](Component& c) { c.Set<double>(kPidCaDefaultVelocityAlias, -1.0); }, 0x98118146u,
         "Parameter \"Default Velocity\" cannot be less than 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.logs.clear();
        c.configure(*this);  // before OP every value is taken
        EXPECT_EQ(uint32_t(Up()), c.code);
        EXPECT_EQ(group->State(), kObjStateSafeop);
        EXPECT_TRUE(Logged(Message(c.message)));
        // Exactly one line, also for the gap mode case, where the jerk of 5.0 would break a second
        // rule.
        EXPECT_EQ(server.logs.size(), 1u);
        EXPECT_EQ(server.lastCode, kTraceError);
        EXPECT_FALSE(group->Core().Parameters().IsActive());
        // Back to the defaults for the next case.
        Set<int32_t>(kPidCaGapControlMode, 1);
        Set<uint8_t>(kPidCaRailIsLoop, 1);
        Set<double>(kPidCaRailLength, 3000.0);
        Set<uint8_t>(kPidCaStandbyGapControl, 0);
        Set<double>(kPidCaDefaultJerk, 10000.0);
        Set<double>(kPidCaDefaultVelocity, 150.0);
    }
    // An open rail needs no length; standby gap control with establishing passes.
    Set<uint8_t>(kPidCaRailIsLoop, 0);
    Set<double>(kPidCaRailLength, 0.0);
    Set<uint8_t>(kPidCaActiveGapEstablishing, 1);
    Set<uint8_t>(kPidCaStandbyGapControl, 1);
    EXPECT_EQ(Up(), S_OK_);
    EXPECT_TRUE(group->RegisteredCyclic());
}

// In OP a write is checked at once, and a refused one leaves the stored value as it was. Some
// parameters are locked in OP whatever the value, others only while the group is enabled or has
// members.
TEST_F(Component, InOpEveryChangeIsValidatedAndSomeAreRefused) {
    ASSERT_EQ(Up(), S_OK_);
    EXPECT_EQ(uint32_t(Set<double>(kPidCaDefaultJerk, 5.0)), 0x98118140u);
    EXPECT_EQ(Get<double>(kPidCaDefaultJerk), 10000.0);
    EXPECT_EQ(Set<double>(kPidCaDefaultJerk, 20000.0), S_OK_);
    EXPECT_EQ(Get<double>(kPidCaDefaultJerk), 20000.0);
    // The same write succeeds before OP; here the refusal is due to the state and not to the
    // value.
    EXPECT_EQ(uint32_t(Set<uint8_t>(kPidCaActiveGapEstablishing, 1)), 0x98110712u);
    EXPECT_EQ(Set<double>(kPidCaRailLength, 2500.0), S_OK_);  // no member, not enabled
    // Enabled: the rail stays as it is.
    int32_t result = 0;
    // Enabling is what locks the rail: the length accepted a moment ago is now refused, and 2500.0
    // stays stored.
    TestRequesterCommand enable(kCaCommandEnable, 8, 0, 0);
    group->ExecuteCommandMet(&result, McCommandRequest{&enable, 0}, 0);
    EXPECT_EQ(result, S_OK_);
    EXPECT_EQ(uint32_t(Set<double>(kPidCaRailLength, 2000.0)), 0x98110712u);
    EXPECT_EQ(uint32_t(Set<uint8_t>(kPidCaRailIsLoop, 0)), 0x98110712u);
    EXPECT_EQ(Get<double>(kPidCaRailLength), 2500.0);
    // Wrong sizes and flags.
    float small = 1.0f;
    // A four-byte write to an eight-byte value and a null source have separate codes.
    EXPECT_EQ(uint32_t(group->SetObjPara(kPidCaDefaultGap, sizeof small, &small, 0)), 0x98110705u);
    EXPECT_EQ(uint32_t(group->SetObjPara(kPidCaDefaultGap, 8, nullptr, 0)), 0x98110706u);
    double gap = 0;
    uint32_t length = 4;
    // A read with too small a buffer fails but writes the needed size, 8, into length, so the
    // caller can repeat it.
    EXPECT_EQ(uint32_t(group->GetObjPara(kPidCaDefaultGap, &length, &gap, 0)), 0x98110705u);
    EXPECT_EQ(length, 8u);
    length = 8;
    // Length is right this time, so the error comes from the last argument being 1.
    EXPECT_EQ(uint32_t(group->GetObjPara(kPidCaDefaultGap, &length, &gap, 1)), 0x98110702u);
    EXPECT_EQ(group->GetCommandQueue(114), 1u);
    // The enable command that worked through ExecuteCommandMet is refused through
    // ExecuteCommandMpt.
    group->ExecuteCommandMpt(&result, McCommandRequest{&enable, 0}, 0);
    EXPECT_EQ(uint32_t(result), 0x98118143u);
}

// Writes by one id and reads by the other, in both directions for the gap, so a copy kept per id
// would be noticed.
TEST_F(Component, AliasesShareOneStoredValue) {
    EXPECT_EQ(Set<double>(kPidCaDefaultGapAlias, 42.0), S_OK_);
    EXPECT_EQ(Get<double>(kPidCaDefaultGap), 42.0);
    EXPECT_EQ(Set<double>(kPidCaDefaultGap, 43.0), S_OK_);
    EXPECT_EQ(Get<double>(kPidCaDefaultGapAlias), 43.0);
    const uint32_t pairs[][2] = {{kPidCaDefaultVelocity, kPidCaDefaultVelocityAlias},
                                 {kPidCaDefaultAcceleration, kPidCaDefaultAccelerationAlias},
                                 {kPidCaDefaultDeceleration, kPidCaDefaultDecelerationAlias}};
    double v = 100.0;
    for (const auto& p : pairs) {
        // Each pair gets its own value, 101, 102 and 103, so an alias wired to the wrong parameter
        // cannot pass by chance.
        v += 1.0;
        EXPECT_EQ(Set<double>(p[1], v), S_OK_);
        EXPECT_EQ(Get<double>(p[0]), v);
    }
    ASSERT_EQ(To(group, kObjStatePreop), S_OK_);
    // One record sets three parameters: 2 is the mode, 7 the second value and 1 the standby flag.
    // With the three filler bytes it is 4 + 4 + 1 + 3 = 12 bytes long.
    EXPECT_EQ(Set(kPidCaGapControl, GapControlRecord{2, 7, 1, {0, 0, 0}}), S_OK_);
    EXPECT_EQ(Get<int32_t>(kPidCaGapControlMode), 2);
    EXPECT_EQ(Get<int32_t>(kPidCaGapControlSecond), 7);
    EXPECT_EQ(Get<uint8_t>(kPidCaStandbyGapControl), 1);
    uint8_t bytes[12] = {};
    uint32_t length = 12;
    ASSERT_EQ(group->GetObjPara(kPidCaGapControlAlias, &length, bytes, 0), S_OK_);
    const GapControlRecord expected{2, 7, 1, {0, 0, 0}};
    // Compares all 12 bytes, so the filler has to read back as zero too.
    EXPECT_EQ(std::memcmp(bytes, &expected, 12), 0);
    EXPECT_EQ(Set<int32_t>(kPidCaGapControlMode, 1), S_OK_);
    ASSERT_EQ(group->GetObjPara(kPidCaGapControl, &length, bytes, 0), S_OK_);
    // The first byte is the low byte of the mode, so writing the single parameter must show up in
    // the record.
    EXPECT_EQ(bytes[0], 1);
}

TEST_F(Component, TheStatusAreaAfterOp) {
    ASSERT_EQ(Up(), S_OK_);
    const CaGroupStatusArea& s = group->StatusArea();
    EXPECT_EQ(s.objectId, kGroupOid);
    EXPECT_EQ(s.one, 1u);
    EXPECT_EQ(s.state, kCaStateDisabled);
    EXPECT_EQ(s.unit, 1.0);
    uint8_t* out = nullptr;
    uint32_t length = 0;
    // Length 0 with a null output pointer asks for the size of the area.
    EXPECT_EQ(group->AccessDataArea(kCaStatusArea, 0, &length, nullptr, 0), S_OK_);
    EXPECT_EQ(length, 192u);
    length = 0;
    // With an output pointer, the same length 0 is an error and not a size query.
    EXPECT_EQ(uint32_t(group->AccessDataArea(kCaStatusArea, 0, &length, &out, 0)), 0x9811070Bu);
    length = 16;
    // Offset 184 plus 16 bytes ends at 200, past the 192 bytes of the area. The clip flag shortens
    // the access to the 8 bytes left; without it the same request is refused.
    EXPECT_EQ(group->AccessDataArea(kCaStatusArea, 184, &length, &out, kCaClipFlag), S_OK_);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(out, reinterpret_cast<const uint8_t*>(&s) + 184);
    length = 16;
    EXPECT_EQ(uint32_t(group->AccessDataArea(kCaStatusArea, 184, &length, &out, 0)), 0x98110705u);
    EXPECT_EQ(uint32_t(group->AccessDataArea(3, 0, &length, &out, 0)), 0x9811070Bu);
    EXPECT_EQ(uint32_t(group->AccessDataArea(kCaStatusArea, 0, &length, nullptr, 0)), 0x80004003u);
    // Offset 192 is one past the last byte, so nothing is left to access.
    EXPECT_EQ(uint32_t(group->AccessDataArea(kCaStatusArea, 192, &length, &out, 0)), 0x98110706u);
    length = 0;
    EXPECT_EQ(group->AccessDataArea(kCaAuxArea, 0, &length, nullptr, 0), S_OK_);
    EXPECT_EQ(length, 128u);
    // The same bytes through the parameter interface's data-area ids.
    uint32_t oid = 0;
    length = 4;
    // Reading at byte 0 of the area yields the group's id, which ties the parameter route to the
    // same memory.
    EXPECT_EQ(group->GetObjPara(DataAreaBytePid(kCaStatusArea, 0), &length, &oid, 0), S_OK_);
    EXPECT_EQ(oid, kGroupOid);
}

// Provokes a failure on the way into OP and one on the way out, and checks that each leaves the
// group wholly in the state it was in.
TEST_F(Component, AFailedRegistrationLeavesTheParametersInactive) {
    ASSERT_EQ(To(group, kObjStatePreop), S_OK_);
    ASSERT_EQ(To(group, kObjStateSafeop), S_OK_);
    IMcInstance* instance = group->Instance();
    ASSERT_NE(instance, nullptr);
    // Registers the group from outside, so that its own registration during the step to OP
    // collides with an existing one.
    ASSERT_EQ(instance->RegisterCyclicObject(group), S_OK_);  // taken already: the group's own fails
    EXPECT_TRUE(Failed(To(group, kObjStateOp)));
    EXPECT_FALSE(group->Core().Parameters().IsActive());
    ASSERT_EQ(instance->UnregisterCyclicObject(group), S_OK_);
    EXPECT_EQ(To(group, kObjStateOp), S_OK_);  // not refused as already active
    // An unregistration that fails keeps the group built and in OP.
    ASSERT_EQ(instance->UnregisterCyclicObject(group), S_OK_);
    EXPECT_TRUE(Failed(To(group, kObjStateSafeop)));
    EXPECT_EQ(group->State(), kObjStateOp);
    EXPECT_NE(group->Core().Group(), nullptr);
    EXPECT_TRUE(group->Core().Parameters().IsActive());
    // Restores what the group expects to find, after which the step down works and clears the core
    // and the status area.
    ASSERT_EQ(instance->RegisterCyclicObject(group), S_OK_);
    EXPECT_EQ(To(group, kObjStateSafeop), S_OK_);
    EXPECT_EQ(group->Core().Group(), nullptr);
    EXPECT_FALSE(group->Core().Parameters().IsActive());
    EXPECT_EQ(group->StatusArea().objectId, 0u);
}

// The forced error is given as a command, then one CyclicCommands and one CyclicOutput call follow
// before the status area is read. 0x4711 appears there as 0x98114711.
TEST_F(Component, TheCyclicCallsRunTheGroup) {
    ASSERT_EQ(Up(), S_OK_);
    int32_t result = 0;
    TestRequesterCommand error(kCaCommandForceError, 16, 0, 0);
    error.SetPayload(uint64_t{0x4711});
    group->ExecuteCommandMet(&result, McCommandRequest{&error, 0}, 0);
    EXPECT_EQ(result, S_OK_);
    EXPECT_EQ(group->CyclicCommands(0), S_OK_);
    EXPECT_EQ(group->CyclicOutput(0), S_OK_);
    EXPECT_EQ(uint32_t(group->StatusArea().errorId), 0x98114711u);
    EXPECT_EQ(group->StatusArea().state, kCaStateErrorStop);
    EXPECT_EQ(GroupCaInstanceCounter::Live(), 1);
}

}  // namespace

namespace {

TEST_F(Component, ClientsAreHeldUntilRemovedAndTheGroupAndItsStateMachineAreCounted) {
    const int32_t live = GroupCaInstanceCounter::Live();  // this one among them
    std::atomic<uint32_t>& machines = TheZn5LibRegistry().counters[kLibCounterLegacyGroup];
    const uint32_t liveMachines = machines.load();
    // The component is counted on creation. It needs the AddRef first, so that the Release below
    // takes it from one to zero and destroys it.
    IComponentBase* second = CreateGroupCaForQd5();
    second->AddRef();
    EXPECT_EQ(GroupCaInstanceCounter::Live(), live + 1);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(GroupCaInstanceCounter::Live(), live);
    ASSERT_EQ(Up(), S_OK_);  // the group and its state machine are built
    // The state machine exists only between entering and leaving OP, so its counter rises by one
    // here and falls back at SAFEOP.
    EXPECT_EQ(machines.load(), liveMachines + 1);
    To(group, kObjStateSafeop);
    EXPECT_EQ(machines.load(), liveMachines);

    IClientRegistration* clients = nullptr;
    ASSERT_EQ(group->QueryInterface(kIidClientRegistration, reinterpret_cast<void**>(&clients)), S_OK_);
    FakeComponent a;
    a.Answer(kIidServedObject, &a);
    a.Answer(kIidComponentBase, &a);
    const int refs = a.refs;
    // The same client may be added repeatedly: each call makes an entry and takes a reference,
    // giving five of both.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(clients->AddClient(&a), S_OK_);  // past the first capacity
    EXPECT_EQ(group->ClientCount(), 5u);
    EXPECT_EQ(a.refs, refs + 5);
    // A single removal drops all five entries of this client and gives back all five references.
    EXPECT_EQ(clients->RemoveClient(&a), S_OK_);
    EXPECT_EQ(group->ClientCount(), 0u);
    EXPECT_EQ(a.refs, refs);
    // Returns the reference obtained with QueryInterface; otherwise the group's final Release in
    // the destructor would not reach zero.
    clients->Release();
}

}  // namespace
