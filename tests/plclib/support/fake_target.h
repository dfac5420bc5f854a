// A command target as the libraries' blocks meet it: it checks each
// command's type, size and kinds against its own rules before anything else
// (wrong size 0x98118FE3, wrong kind 0x98110705, a type it does not take
// 0x98118143) and holds what it accepts until the test completes it, writes
// its feedback or lets go. Its parameter face is the one given.
#pragma once

#include <vector>

#include "runtime/commands/command_interfaces.h"
#include "runtime/component/component_interfaces.h"

// A parameter face that answers only the reads its class takes
// (`GetObjPara`); counted, never freed.
class FakeParameterFace : public IServedObject {
public:
    int refs = 0;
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
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }

protected:
    ~FakeParameterFace() = default;
};

// A size of 0 takes any size of at least the head (a path's, a conveyor's).
struct CommandRule {
    uint32_t type, size, feedbackKind, channelKind;
};

template <size_t N>
class FakeCommandTarget : public IMcCommandTarget {
public:
    FakeCommandTarget(const CommandRule (&rules)[N], IServedObject& parameters)
        : rules_(rules), parameters_(parameters) {}
    virtual ~FakeCommandTarget() { DropAll(); }

    int refs = 0;
    std::vector<IMcCommand*> held;  // counted, oldest first
    std::vector<int32_t> refusals;  // results of commands it completed at once
    bool serveParameters = true;
    int32_t submitResult = 0;  // the out result of every submission; negative: nothing taken

    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid == kIidComponentBase || iid == kIidMcCommandTarget) {
            AddRef();
            *out = static_cast<IMcCommandTarget*>(this);
            return S_OK_;
        }
        if (iid == kIidServedObject && serveParameters) {
            parameters_.AddRef();
            *out = &parameters_;
            return S_OK_;
        }
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    void SubmitCommand(HRESULT* code, IMcCommand* command) override {
        *code = submitResult;
        if (submitResult < 0) return;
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

    int32_t Check(IMcCommand* command) const {
        const McCommandHeader* data = command->GetCommandData();
        for (const CommandRule& r : rules_) {
            if (r.type != data->type) continue;
            if (r.size != 0 ? data->size != r.size : data->size < 16) return Hr(0x98118FE3u);
            if (command->GetFeedbackKind() != r.feedbackKind || command->GetUpdateKind() != r.channelKind)
                return Hr(0x98110705u);
            return 0;
        }
        return Hr(0x98118143u);
    }

    IMcCommand* Last() { return held.empty() ? nullptr : held.back(); }
    void Drop(size_t i) {
        held[i]->Release();
        held.erase(held.begin() + long(i));
    }
    void DropAll() {
        while (!held.empty()) Drop(held.size() - 1);
    }

private:
    const CommandRule (&rules_)[N];
    IServedObject& parameters_;
};
