// A symbol server whose index groups map to guarded test buffers (behind
// GetValueMemory and the address check), that keeps its answers, and a
// method invoker that records every call.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "pex/symbols/symbol_test_support.h"
#include "pex/symbols/values/method_call.h"

struct RecordedCall {
    PexFunctionKey key;
    std::vector<uint64_t> args;
    std::vector<uint8_t> floating;
    PexReturnKind kind = PexReturnKind::kNone;
    std::vector<uint8_t> frame;
    uint64_t context = 0;
};

class RecordingInvoker : public MethodInvoker {
public:
    std::map<const void*, uint32_t> objects;  // object -> functions it has
    std::vector<RecordedCall> calls;
    std::function<uint64_t(RecordedCall&)> onRegisters = [](RecordedCall&) { return uint64_t(0); };
    std::function<void(uint8_t*, uint32_t)> onFrame;
    std::map<uint64_t, void*> references;  // stored value -> object
    int released = 0;

    bool HasFunction(const void* object, uint32_t index, int64_t* offset) override {
        auto it = objects.find(object);
        if (it == objects.end() || index >= it->second) return false;
        *offset = 0;
        return true;
    }
    uint32_t CallRegisters(const PexFunctionKey& key, const uint64_t* args, const uint8_t* floating, uint32_t count,
                           PexReturnKind kind, uint64_t* result) override {
        RecordedCall c;
        c.key = key;
        c.args.assign(args, args + count);
        c.floating.assign(floating, floating + count);
        c.kind = kind;
        calls.push_back(c);
        *result = onRegisters(calls.back());
        return 0;
    }
    uint32_t CallFrame(const PexFunctionKey& key, uint8_t* frame, uint32_t size, uint64_t context) override {
        RecordedCall c;
        c.key = key;
        c.frame.assign(frame, frame + size);
        c.context = context;
        calls.push_back(c);
        if (onFrame) onFrame(frame, size);
        return 0;
    }
    void* ObjectOf(uint64_t value, const uint8_t*) override {
        auto it = references.find(value);
        return it == references.end() ? nullptr : it->second;
    }
    void ReleaseObject(void*) override { ++released; }
};

struct SentAnswer {
    uint16_t command;
    uint32_t invokeId;
    uint32_t result;
    std::vector<uint8_t> data;
};

class ValueServer : public SymbolTestServer {
public:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kGuardByte = 0xA5;
    struct Area {
        std::vector<uint8_t> bytes;
        size_t size = 0;
    };
    std::map<uint32_t, Area> areas;
    std::vector<SentAnswer> answers;
    RecordingInvoker invoker;

    ValueServer() { SetMethodInvoker(&invoker); }

    void AddArea(uint32_t group, size_t size) {
        Area& a = areas[group];
        a.bytes.assign(size + 2 * kGuard, kGuardByte);
        a.size = size;
        std::memset(a.bytes.data() + kGuard, 0, size);
    }
    uint8_t* Data(uint32_t group) { return areas.at(group).bytes.data() + kGuard; }
    bool GuardsIntact() const {
        for (const auto& [group, a] : areas)
            for (size_t i = 0; i < kGuard; ++i)
                if (a.bytes[i] != kGuardByte || a.bytes[kGuard + a.size + i] != kGuardByte) return false;
        return true;
    }
    // Bit groups (group + 1) count their offsets in bits.
    void* GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t*) override {
        uint64_t at = offset;
        if (!areas.count(group) && areas.count(group - 1) && (group & 0xF) == 1) {
            --group;
            at = offset / 8;
        }
        auto it = areas.find(group);
        if (it == areas.end() || at + *size > it->second.size) return nullptr;
        return it->second.bytes.data() + kGuard + at;
    }
    bool IsValueRangeValid(const void* p, uint32_t size) override {
        const auto* q = static_cast<const uint8_t*>(p);
        for (auto& [group, a] : areas) {
            const uint8_t* d = a.bytes.data() + kGuard;
            if (q >= d && q <= d + a.size && size <= size_t(d + a.size - q)) return true;
        }
        return false;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t invokeId, uint16_t command, uint32_t length,
                           const void* payload) override {
        const auto* p = static_cast<const uint8_t*>(payload);
        SentAnswer a{command, invokeId, length >= 4 ? LoadU32(p) : 0xFFFFFFFFu, {}};
        // Data answers carry {result, length, data}; the others their fixed words.
        if ((command == 2 || command == 9) && length >= 8 && LoadU32(p + 4) <= length - 8)
            a.data.assign(p + 8, p + 8 + LoadU32(p + 4));
        else if (length > 4)
            a.data.assign(p + 4, p + length);
        answers.push_back(a);
        return 0;
    }

    uint64_t now = 1000;
    uint64_t PexCurrentTime() override { return now; }

    uint32_t Search(const std::string& name, uint32_t* error = nullptr) {
        uint32_t e = 0;
        return PexSearchSymbol(name.data(), static_cast<uint32_t>(name.size()), error ? error : &e, nullptr, nullptr,
                               0, -1);
    }
    // The answering read: its result and data.
    SentAnswer Read(uint32_t handle, uint32_t length) {
        const NuxAddress client = Client();
        PexReadByHandle(&client, 1, handle, length, false);
        return answers.back();
    }
    uint32_t Write(uint32_t handle, const std::vector<uint8_t>& data, bool convert = false) {
        const NuxAddress client = Client();
        PexWriteByHandle(&client, 2, handle, static_cast<uint32_t>(data.size()), data.data(), false, convert);
        return answers.back().result;
    }
    static NuxAddress Client() {
        NuxAddress a{};
        a.netId[0] = 10;
        a.netId[5] = 1;
        a.port = 30000;
        return a;
    }
    PexDynSymbolArrayEntry* Entry(uint32_t handle) { return PexGetDynSymbolArrayEntry(handle, nullptr); }
};
