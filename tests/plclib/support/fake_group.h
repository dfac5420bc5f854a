// A coordinated-motion group as the blocks meet it: a fake command target
// that takes the group command types. Its parameter face answers the
// trajectory information read.
#pragma once

#include <cstring>
#include <iterator>
#include <vector>

#include "support/fake_target.h"

// Sizes and kinds of the group commands the blocks build.
inline constexpr CommandRule kGroupCommandRules[] = {
    {36, 16, 0, 0},  {37, 16, 0, 0},  {40, 16, 1, 0},  {41, 16, 0, 0},  {46, 32, 1, 0},
    {102, 24, 1, 1}, {112, 16, 1, 0}, {113, 16, 1, 0}, {114, 24, 1, 0}, {45, 0, 1, 0},
    {58, 16, 1, 0},  {100, 0, 513, 0}, {107, 24, 1, 0},
};

class FakeGroupParameters final : public FakeParameterFace {
public:
    HRESULT result = 0;
    std::vector<uint8_t> value;  // what parameter 0x050300EC delivers
    uint32_t reportedSize = 0xFFFFFFFFu;  // the size it claims; all of `value` when unset
    uint32_t askedSize = 0;

    uint32_t transformationOid = 0;  // what parameter 0x05030204 delivers

    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (pid == 0x05030204) {
            if (*length < 4) return Hr(0x98110705u);
            std::memcpy(data, &transformationOid, 4);
            *length = 4;
            return 0;
        }
        if (pid != 0x050300EC) return Hr(0x98110703u);
        askedSize = *length;
        if (result != 0) return result;
        const size_t n = value.size() < *length ? value.size() : *length;
        std::memcpy(data, value.data(), n);
        *length = reportedSize != 0xFFFFFFFFu ? reportedSize : uint32_t(n);
        return 0;
    }
};

class FakeGroup final : public FakeCommandTarget<std::size(kGroupCommandRules)> {
public:
    FakeGroup() : FakeCommandTarget(kGroupCommandRules, parameters) {}

    FakeGroupParameters parameters;

    // The record of the command's kind: 8 bytes, 12 with the in-sync byte.
    void Publish(IMcCommand* c, int32_t status, int32_t error, uint8_t inSync = 0) {
        int32_t record[3] = {status, error, inSync};
        HRESULT code;
        c->CommandWriteFeedback(&code, record, c->GetFeedbackKind() == 513 ? 12 : 8);
    }
    // Done with the record, completed, let go: the whole life of a command.
    void Finish(int32_t error = 0, int32_t result = 0) {
        IMcCommand* c = held.front();
        if (c->GetFeedbackKind() != 0) Publish(c, 3, error);
        c->CommandComplete(result);
        Drop(0);
    }
};
