// Doubles for the planar common tests: a requester's command that keeps
// every feedback record, and a logger that keeps every line.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "planar/common/callback_command_status.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/module/mc_logger.h"
#include "runtime/objects/mc_object_base.h"
#include "runtime/util/format.h"

class PlanarTestCommand final : public IMcCommand {
public:
    PlanarTestCommand(uint32_t type, uint32_t size, uint32_t feedbackKind = kFeedbackKindCommand, uint32_t updateKind = 0)
        : storage_((size + 7) / 8 + 2, 0), feedbackKind_(feedbackKind), updateKind_(updateKind) {
        Header()->type = type;
        Header()->size = size;
    }
    McCommandHeader* Header() { return reinterpret_cast<McCommandHeader*>(storage_.data()); }
    template <class T>
    void Put(uint32_t offset, const T& v) {
        std::memcpy(reinterpret_cast<uint8_t*>(storage_.data()) + 8 + offset, &v, sizeof v);
    }

    int refs = 1;
    int32_t completed = kCommandPending;
    std::vector<std::vector<uint8_t>> feedback;

    // The planar records, and those of the axis layer's kinds.
    uint32_t FeedbackSize() const {
        switch (feedbackKind_) {
            case kFeedbackKindSyncCommand: return 24;
            case 1: return 8;
            case 0x107: return 48;
            case 0x109: return 16;
            default: return feedbackKind_ > 0x100 && feedbackKind_ < 0x10A ? 12 : 20;
        }
    }
    template <class T>
    T Field(size_t i, size_t offset) const {
        T v{};
        std::memcpy(&v, feedback.at(i).data() + offset, sizeof v);
        return v;
    }
    int32_t LastState() const { return Field<int32_t>(feedback.size() - 1, 0); }
    int32_t LastError() const { return Field<int32_t>(feedback.size() - 1, 4); }

    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    McCommandHeader* GetCommandData() override { return Header(); }
    void CommandComplete(int32_t result) override { completed = result; }
    void CommandGetResult(HRESULT* code, int32_t* result) override {
        *code = S_OK_;
        *result = completed;
    }
    uint32_t GetFeedbackKind() override { return feedbackKind_; }
    void CommandReadFeedback(HRESULT* code, void* record, uint32_t size) override {
        if (size != FeedbackSize()) {
            *code = kHrWrongSize;
            return;
        }
        if (feedback.empty()) {
            *code = kHrCommandMisused;
            return;
        }
        std::memcpy(record, feedback.back().data(), size);
        *code = S_OK_;
    }
    void CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) override {
        if (size != FeedbackSize()) {
            *code = kHrWrongSize;
            return;
        }
        const auto* b = static_cast<const uint8_t*>(record);
        feedback.emplace_back(b, b + size);
        *code = S_OK_;
    }
    void CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) override { CommandReadFeedback(code, record, size); }
    uint32_t GetUpdateKind() override { return updateKind_; }
    void ReadUpdate(HRESULT* code, bool* changed, void*, uint32_t) override {
        *changed = false;
        *code = kHrWrongSize;
    }
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = kHrCommandMisused; }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = kHrCommandMisused; }

private:
    std::vector<uint64_t> storage_;
    uint32_t feedbackKind_;
    uint32_t updateKind_;
};

class LineLogger final : public McLogger {
public:
    LineLogger() : McLogger(nullptr, nullptr) {}
    std::vector<std::string> lines;
    void Log(uint32_t, const char* format, ...) override {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        FormatToBufferV(buffer, sizeof buffer, format, args);
        va_end(args);
        lines.emplace_back(buffer);
    }
};

// A logger adapter over a LineLogger, prefix "obj".
struct TestLog {
    LineLogger logger;
    LogPrefixAdapter adapter{logger, "obj"};
};
