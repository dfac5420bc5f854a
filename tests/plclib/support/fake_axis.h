// A legacy NC axis as Brisko's and Quandel's blocks meet it: it takes the
// collision-avoidance command types, checks each command's type, size and
// kinds before anything else (wrong size 0x98118FE3, wrong kind 0x98110705,
// a type it does not take 0x98118143), holds what it accepts until the test
// completes it, writes its feedback or lets go, and takes the gap from the
// command's channel. Its parameter face delivers the track position record
// (0x050300B0). A compensation object converts by adding an offset.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runtime/commands/command_interfaces.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/legacy_nc_position.h"

struct AxisCommandRule {
    uint32_t type, size, feedbackKind, channelKind;
};
// The axis's sizes and kinds, written from its interface, not the blocks'.
inline constexpr AxisCommandRule kAxisCommandRules[] = {
    {0x1009, 72, 1, 0}, {0x1035, 16, 1, 0}, {0x1089, 88, 1, 2}, {0x1095, 192, 258, 2}, {0x10A1, 80, 1, 2},
};

struct TrackPositionRecordImage {
    double position1;
    int32_t id1;
    int32_t pad;
    double position2;
    int32_t id2;
    int32_t status;
};
static_assert(sizeof(TrackPositionRecordImage) == 32);

class FakeAxisParameters final : public IServedObject {
public:
    int refs = 0;
    HRESULT result = 0;
    TrackPositionRecordImage record{};
    uint32_t askedSize = 0;
    int reads = 0;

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
        if (pid != 0x050300B0) return Hr(0x98110703u);
        ++reads;
        askedSize = *length;
        if (result != 0) return result;
        if (*length < sizeof record) return Hr(0x98110705u);
        std::memcpy(data, &record, sizeof record);
        *length = sizeof record;
        return 0;
    }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
};

class FakeAxis final : public IMcCommandTarget {
public:
    int refs = 0;
    std::vector<IMcCommand*> held;  // counted, oldest first
    std::vector<int32_t> refusals;  // results of commands it completed at once
    int32_t submitResult = 0;       // the out result of every submission
    FakeAxisParameters parameters;

    ~FakeAxis() { DropAll(); }

    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid == kIidComponentBase || iid == kIidMcCommandTarget) {
            AddRef();
            *out = static_cast<IMcCommandTarget*>(this);
            return S_OK_;
        }
        if (iid == kIidServedObject) {
            parameters.AddRef();
            *out = static_cast<IServedObject*>(&parameters);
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

    static int32_t Check(IMcCommand* command) {
        const McCommandHeader* data = command->GetCommandData();
        for (const AxisCommandRule& r : kAxisCommandRules) {
            if (r.type != data->type) continue;
            if (data->size != r.size) return Hr(0x98118FE3u);
            if (command->GetFeedbackKind() != r.feedbackKind || command->GetUpdateKind() != r.channelKind)
                return Hr(0x98110705u);
            return 0;
        }
        return Hr(0x98118143u);
    }

    IMcCommand* Last() { return held.empty() ? nullptr : held.back(); }
    template <class T>
    static T DataAt(IMcCommand* c, uint32_t offset) {
        T v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(c->GetCommandData()) + offset, sizeof v);
        return v;
    }
    // A status record; the coupling's carries its in-sync and start-sync
    // bytes.
    static void Publish(IMcCommand* c, int32_t status, int32_t error, bool inSync = false, bool startSync = false) {
        uint8_t record[12] = {};
        std::memcpy(record, &status, 4);
        std::memcpy(record + 4, &error, 4);
        record[8] = inSync;
        record[9] = startSync;
        HRESULT code;
        c->CommandWriteFeedback(&code, record, c->GetFeedbackKind() == 258 ? 12 : 8);
    }
    // The axis's reader of the gap: the value when the block wrote one since
    // the last take.
    static std::optional<double> TakeGap(IMcCommand* c) {
        HRESULT code = S_OK_;
        bool changed = false;
        double gap = 0.0;
        c->ReadUpdate(&code, &changed, &gap, sizeof gap);
        if (Failed(code) || !changed) return std::nullopt;
        return gap;
    }
    // Completed with its result, then done with the record, let go.
    void Finish(int32_t error = 0, int32_t result = 0) {
        IMcCommand* c = held.front();
        c->CommandComplete(result);
        Publish(c, 3, error);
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

// A compensation object: to its terms by adding `offset`, back by taking it
// away. Records which conversions it ran, in order.
class FakeCompensation final : public ILegacyNcPosition {
public:
    explicit FakeCompensation(std::string name, double offset = 10.0) : name_(std::move(name)), offset_(offset) {}
    int refs = 0;
    HRESULT result = 0;  // answered by both conversions
    std::vector<std::string>* calls = nullptr;
    NcPositionRecord lastIn{};
    uint64_t lastAt40 = 0;  // the longer record the blocks hand over, at 40
    std::optional<double> marker;  // answered instead of the shifted position
    bool answers = true;           // offers the interface

    uint32_t AddRef() override { return uint32_t(++refs); }
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (answers && (iid == kIidComponentBase || iid == kIidLegacyNcPosition)) {
            AddRef();
            *out = static_cast<ILegacyNcPosition*>(this);
            return S_OK_;
        }
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT TrackToMover(const NcPositionRecord* in, NcPositionRecord* out) override {
        return Convert("to " + name_, in, out, offset_);
    }
    HRESULT MoverToTrack(const NcPositionRecord* in, NcPositionRecord* out) override {
        return Convert("from " + name_, in, out, -offset_);
    }
    HRESULT TrackToMoverDistance(const double*, const double*, double*) override { return E_NOTIMPL_; }
    HRESULT MoverToTrackDistance(const double*, const double*, double*) override { return E_NOTIMPL_; }

private:
    HRESULT Convert(const std::string& what, const NcPositionRecord* in, NcPositionRecord* out, double by) {
        if (calls) calls->push_back(what);
        lastIn = *in;
        std::memcpy(&lastAt40, reinterpret_cast<const uint8_t*>(in) + 40, sizeof lastAt40);
        if (result < 0 || result > 1) return result;
        *out = *in;
        out->position = marker ? *marker : in->position + by;
        return result;
    }
    std::string name_;
    double offset_;
};
