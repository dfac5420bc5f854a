// A coordinated-motion group as the blocks meet it: it takes the group
// command types, checks each command's type, size and kinds before anything
// else (wrong size 0x98118FE3, wrong kind 0x98110705, a type it does not
// take 0x98118143) and holds what it accepts until the test publishes
// feedback, completes or lets go. Its parameter face answers the trajectory
// information read.
#pragma once

#include <cstring>
#include <vector>

#include "runtime/commands/command_interfaces.h"
#include "runtime/component/component_interfaces.h"

struct GroupCommandRule {
    uint32_t type, size, feedbackKind, channelKind;
};
// Sizes and kinds of the group commands the blocks build.
inline constexpr GroupCommandRule kGroupCommandRules[] = {
    {36, 16, 0, 0},  {37, 16, 0, 0},  {40, 16, 1, 0},  {41, 16, 0, 0},  {46, 32, 1, 0},
    {102, 24, 1, 1}, {112, 16, 1, 0}, {113, 16, 1, 0}, {114, 24, 1, 0},
};

class FakeGroupParameters final : public IServedObject {
public:
    int refs = 0;
    HRESULT result = 0;
    std::vector<uint8_t> value;  // what parameter 0x050300EC delivers
    uint32_t reportedSize = 0xFFFFFFFFu;  // the size it claims; all of `value` when unset
    uint32_t askedSize = 0;

    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return E_NOTIMPL_; }
    HRESULT GetObjState(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        if (pid != 0x050300EC) return Hr(0x98110703u);
        askedSize = *length;
        if (result != 0) return result;
        const size_t n = value.size() < *length ? value.size() : *length;
        std::memcpy(data, value.data(), n);
        *length = reportedSize != 0xFFFFFFFFu ? reportedSize : uint32_t(n);
        return 0;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
};

class FakeGroup final : public IMcCommandTarget {
public:
    int refs = 0;
    std::vector<IMcCommand*> held;  // counted, oldest first
    std::vector<int32_t> refusals;  // results of commands it completed at once
    bool serveParameters = true;
    FakeGroupParameters parameters;

    ~FakeGroup() { DropAll(); }

    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid == kIidComponentBase || iid == kIidMcCommandTarget) {
            AddRef();
            *out = static_cast<IMcCommandTarget*>(this);
            return S_OK_;
        }
        if (iid == kIidServedObject && serveParameters) {
            parameters.AddRef();
            *out = static_cast<IServedObject*>(&parameters);
            return S_OK_;
        }
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    void SubmitCommand(HRESULT* code, IMcCommand* command) override {
        *code = S_OK_;
        const int32_t refused = Check(command);
        if (refused != 0) {
            command->CommandComplete(refused);
            refusals.push_back(refused);
            return;
        }
        command->AddRef();
        held.push_back(command);
    }
    uint32_t GetCommandQueue(uint32_t) override { return kCommandQueueMet; }
    void ExecuteCommandMet(int32_t* result, const McCommandRequest&, int64_t) override { *result = 0; }
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) override { *result = 0; }

    static int32_t Check(IMcCommand* command) {
        const McCommandHeader* data = command->GetCommandData();
        for (const GroupCommandRule& r : kGroupCommandRules) {
            if (r.type != data->type) continue;
            if (data->size != r.size) return Hr(0x98118FE3u);
            if (command->GetFeedbackKind() != r.feedbackKind || command->GetUpdateKind() != r.channelKind)
                return Hr(0x98110705u);
            return 0;
        }
        return Hr(0x98118143u);
    }

    IMcCommand* Last() { return held.empty() ? nullptr : held.back(); }
    void Publish(IMcCommand* c, int32_t status, int32_t error) {
        const int32_t record[2] = {status, error};
        HRESULT code;
        c->CommandWriteFeedback(&code, record, sizeof record);
    }
    // Done with the record, completed, let go: the whole life of a command.
    void Finish(int32_t error = 0, int32_t result = 0) {
        IMcCommand* c = held.front();
        if (c->GetFeedbackKind() != 0) Publish(c, 3, error);
        c->CommandComplete(result);
        Drop(0);
    }
    void Drop(size_t i) {
        held[i]->Release();
        held.erase(held.begin() + long(i));
    }
    void DropAll() {
        while (!held.empty()) Drop(held.size() - 1);
    }
};
