// Requesters of the motion commands for the test axis, with their payloads
// laid out as the requesters write them, and a fixture that keeps them
// alive for as long as the owner's commands hold their statuses.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "axis/requests/motion_requests.h"
#include "axis/support/request_fixtures.h"
#include "axis/support/test_axis_owner.h"

// Each command helper builds a requester, writes its arguments into the payload and hands back a
// raw pointer, while Keep stores the object in `requesters`. Cycles then advances `owner` in steps
// of this constant, in nanoseconds, and LastState, LastError and Texts read what came back.
inline constexpr int64_t kMotionMs = 1000000;

class MotionRequestWorld {
public:
    TestRequesterCommand* Keep(std::unique_ptr<TestRequesterCommand> cmd) {
        requesters.push_back(std::move(cmd));
        // The vector holds pointers to heap objects, so the returned address stays valid when
        // later calls make the vector grow.
        return requesters.back().get();
    }
    template <class... V>
    TestRequesterCommand* Make(uint32_t type, size_t offset0, V... values) {
        // The record size comes from the table row of `type`, so the type must have a row and the
        // values must fit that size; Put does not check the bounds.
        TestRequesterCommand* cmd = Keep(MakeRequester(type));
        Put(cmd, offset0, values...);
        return cmd;
    }
    // Ends the recursion of the template below once no values are left.
    static void Put(TestRequesterCommand*, size_t) {}
    template <class T, class... V>
    static void Put(TestRequesterCommand* cmd, size_t offset, T value, V... rest) {
        std::memcpy(cmd->Payload() + offset, &value, sizeof value);
        // A value shorter than 8 bytes still takes an 8-byte slot: a uint16_t advances the offset
        // by 2 + 6. In MoveVelocity, `v` lies at 0, `d` at 8 and `mode` at 8 +
        // sizeof(DynamicLimits). The argument's C++ type decides the bytes written, so an int
        // passed for a double would give a different layout.
        Put(cmd, offset + sizeof value + (sizeof value < 8 ? 8 - sizeof value : 0), rest...);
    }

    TestRequesterCommand* MoveAbsolute(double target, DynamicLimits d, uint16_t mode = 0) {
        TestRequesterCommand* cmd = Keep(MakeRequester(4232));
        cmd->SetPayload(MoveAbsolutePayload{target, d, mode});
        return cmd;
    }
    TestRequesterCommand* MoveVelocity(double v, DynamicLimits d, uint16_t mode = 0) {
        return Make(4111, 0, v, d, mode);
    }
    TestRequesterCommand* Halt(DynamicLimits d, uint16_t mode = 0) { return Make(4244, 0, d, mode); }
    TestRequesterCommand* Stop(DynamicLimits d) { return Make(4110, 0, d); }
    TestRequesterCommand* Reversing(double a, DynamicLimits da, double dwellA, double b, DynamicLimits db,
                                    double dwellB) {
        return Make(173, 0, a, da, dwellA, b, db, dwellB);
    }
    TestRequesterCommand* Dwell(double seconds, uint16_t mode = 1) { return Make(4231, 0, seconds, mode); }
    TestRequesterCommand* Wait(double tolerance, double wait, double timeout) {
        return Make(174, 0, tolerance, wait, timeout);
    }
    TestRequesterCommand* Home(double position) { return Make(183, 0, position); }
    TestRequesterCommand* Jog(double v, DynamicLimits d, uint16_t mode, double timeout) {
        // Jog is built from the owner's test constants instead of a table row: a 64-byte record, 8
        // bytes of feedback and a 1-byte update channel.
        TestRequesterCommand* cmd = Keep(std::make_unique<TestRequesterCommand>(
            TestAxisOwner::kTestJogType, 64, kFeedbackStatus, 8, TestAxisOwner::kTestJogUpdate, 1));
        Put(cmd, 0, v, d, mode, timeout);
        return cmd;
    }

    // Needs at least one feedback record; with none the index wraps round and the lookup throws
    // std::out_of_range.
    static int32_t LastState(const TestRequesterCommand* c) { return c->StateOf(c->feedback.size() - 1); }
    static int32_t LastError(const TestRequesterCommand* c) { return c->ErrorOf(c->feedback.size() - 1); }
    // The log's texts from entry `from` on.
    std::vector<std::string> Texts(size_t from = 0) const {
        std::vector<std::string> out;
        for (size_t i = from; i < owner.logger.entries.size(); ++i) out.push_back(owner.logger.entries[i].text);
        return out;
    }
    // Cycles every millisecond from `from` to `to` inclusive.
    void Cycles(int64_t from, int64_t to) {
        // From 0 to 3000000 this runs four cycles, at 0, 1, 2 and 3 ms. A failed assertion leaves
        // only this function, so the calling test goes on unless it checks for the fatal failure.
        for (int64_t t = from; t <= to; t += kMotionMs) ASSERT_GE(owner.Cycle(t), 0) << t;
    }

    // Declared before `owner` because members are destroyed in reverse order: the owner goes
    // first, while the requesters still exist.
    std::vector<std::unique_ptr<TestRequesterCommand>> requesters;
    TestAxisOwner owner;
};
