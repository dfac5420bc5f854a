// Member axes as a collision-avoidance group sees them: a scripted
// AxisGroupPort that keeps every job it is handed, served through an
// IAxisAux by object id; and a group core built on them.
#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include "axis/requests/axis_interfaces.h"
#include "axis/support/requester_command.h"
#include "legacy/group/ca_group_component.h"
#include "runtime/platform_fakes.h"
#include "runtime/task_fakes.h"

namespace ca_group_test {

class ScriptedPort final : public AxisGroupPort {
public:
    struct Job {
        RtSharedPtr<GroupJobTicket> ticket;
        uint32_t index;
    };
    uint16_t GetAxisState() override { return state; }
    bool IsReadyForGroup() override { return ready; }
    void SubmitGroupJob(const RtSharedPtr<GroupJobTicket>& ticket, uint32_t index) override {
        jobs.push_back({ticket, index});
    }
    bool IsAtRest() override { return atRest; }
    HRESULT DispatchRequest(AxisCommandRequest&) override { return kHrCommandNotSupported; }

    int32_t KindOf(size_t k) const { return jobs.at(k).ticket->Kind(); }
    // The axis's answer to job k through its status slot.
    void Answer(size_t k, int32_t state, int32_t error = 0) {
        jobs.at(k).ticket->status->SetState(state, error, jobs.at(k).index);
    }
    void AnswerLast(int32_t state, int32_t error = 0) { Answer(jobs.size() - 1, state, error); }

    uint16_t state = 2;  // Standstill
    bool ready = true;
    bool atRest = true;
    std::vector<Job> jobs;
};

class FakeAxisAux final : public FakeObject<IAxisAux> {
public:
    int32_t GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* out) override {
        *out = port;
        return answer;
    }
    RtSharedPtr<ScriptedPort> port = MakeSharedInPlace<ScriptedPort>();
    int32_t answer = 0;
};

inline constexpr uint32_t kGroupOid = 0x05040001u;
inline constexpr uint32_t kFeedbackSize = 8;

inline IdentInGroup Ident(int32_t value) { return {kIdentAcs, value}; }

// The requester's command of a group block as the PLC sends it.
inline TestRequesterCommand* NewGroupCommand(uint32_t type, uint32_t size, uint32_t feedbackKind = 1,
                                             uint32_t updateKind = 0) {
    const uint32_t feedback = feedbackKind ? kFeedbackSize : 0;
    return new TestRequesterCommand(type, size, feedbackKind, feedback, updateKind, updateKind ? 8 : 0);
}

// A built group core over scripted axes.
struct GroupWorld {
    GroupWorld() : core(&serverRef, &status, nullptr) { EXPECT_EQ(core.Start(kGroupOid, "Group"), S_OK_); }
    ~GroupWorld() {
        core.Shut();
        auxes.clear();  // the jobs the axes kept hold the commands
        for (TestRequesterCommand* c : commands) delete c;
    }

    ScriptedPort& Axis(uint32_t oid) {
        FakeAxisAux& a = auxes.emplace_back();
        server.Serve(oid, kIidAxisAux, static_cast<IAxisAux*>(&a));
        return *a.port;
    }
    TestRequesterCommand& Command(uint32_t type, uint32_t size, uint32_t feedbackKind = 1, uint32_t updateKind = 0) {
        commands.push_back(NewGroupCommand(type, size, feedbackKind, updateKind));
        return *commands.back();
    }
    TestRequesterCommand& AddCommand(uint32_t oid, IdentInGroup ident) {
        TestRequesterCommand& c = Command(kGroupCommandAddAxis, 24);
        c.SetPayload(GroupAddAxisPayload{ident, oid, 0});
        return c;
    }
    int32_t Exec(TestRequesterCommand& c) { return G().Processor().Execute(McCommandRequest{&c, 0}); }
    int32_t Add(uint32_t oid, IdentInGroup ident) { return Exec(AddCommand(oid, ident)); }
    int32_t Simple(uint32_t type) { return Exec(Command(type, 8, 0)); }
    // Adds the axis and lets it answer its join Done.
    ScriptedPort& Member(uint32_t oid, IdentInGroup ident) {
        ScriptedPort& p = Axis(oid);
        EXPECT_EQ(Add(oid, ident), S_OK_);
        p.AnswerLast(kCommandDone);
        return p;
    }
    void Cycle() { core.CyclicOutput(); }

    CaGroup& G() { return *core.Group(); }
    uint16_t State() const { return status.state; }

    RuntimeMutexScope mutexes;
    FakeObjectServer server;
    IObjectServer* serverRef = &server;
    CaGroupStatusArea status{};
    CaGroupCore core;
    std::deque<FakeAxisAux> auxes;
    std::vector<TestRequesterCommand*> commands;
};

// The newest feedback record of a command, {-100, 0} when none came.
inline std::pair<int32_t, int32_t> LastFeedback(const TestRequesterCommand& c) {
    if (c.feedback.empty()) return {-100, 0};
    const size_t i = c.feedback.size() - 1;
    return {c.StateOf(i), c.ErrorOf(i)};
}

}  // namespace ca_group_test
