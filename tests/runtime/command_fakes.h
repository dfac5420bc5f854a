// A motion-object stand-in that owns command rings: types map to a task,
// execution answers a configured result per type and records what ran.
#pragma once

#include <map>
#include <vector>

#include "runtime/objects/command_rings.h"
#include "runtime/platform_fakes.h"

class FakeCommandTarget : public FakeObject<IMcCommandTarget> {
public:
    explicit FakeCommandTarget(uint32_t metCapacity = 4, uint32_t mptCapacity = 4)
        : rings(metCapacity, mptCapacity) {
        Answer(kIidMcCommandTarget, static_cast<IMcCommandTarget*>(this));
    }

    McCommandRings rings;
    // A type without an entry yields 0, which is neither of the two queues.
    std::map<uint32_t, uint32_t> queueOf;   // type -> 1 MET, 2 MPT
    std::map<uint32_t, int32_t> resultOf;   // type -> execution result
    struct Ran {
        uint32_t type;
        int64_t time;
        bool met;
    };
    std::vector<Ran> ran;
    IMcCommand* submitDuringExecution = nullptr;  // submitted once from inside an execution

    void SubmitCommand(HRESULT* code, IMcCommand* command) override {
        rings.Submit(*this, command);
        *code = S_OK_;
    }
    uint32_t GetCommandQueue(uint32_t type) override {
        auto it = queueOf.find(type);
        return it == queueOf.end() ? 0 : it->second;
    }
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override {
        Execute(result, request, time, true);
    }
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) override {
        Execute(result, request, time, false);
    }

private:
    void Execute(int32_t* result, const McCommandRequest& request, int64_t time, bool met) {
        const uint32_t type = request.command->GetCommandData()->type;
        // Recorded before any nested submission, so a command that runs from inside this one
        // appears after it in ran.
        ran.push_back({type, time, met});
        auto it = resultOf.find(type);
        *result = it == resultOf.end() ? 0 : it->second;
        if (IMcCommand* again = submitDuringExecution) {
            // Cleared before submitting: if the new command is executed within this very call,
            // Execute runs again and must find no pointer, or it would submit without end. The
            // result of the running command is already set at this point. The nested code is
            // ignored because SubmitCommand reports S_OK_ in every case.
            submitDuringExecution = nullptr;
            HRESULT code;
            SubmitCommand(&code, again);
        }
    }
};
