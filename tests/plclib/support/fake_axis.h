// A legacy NC axis as Brisko's and Quandel's blocks meet it: a fake command
// target that takes the collision-avoidance command types and whose test
// takes the gap from the command's channel. Its parameter face delivers the track position record
// (0x050300B0). A compensation object converts by adding an offset.
#pragma once

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "runtime/interfaces/legacy_nc_position.h"
#include "support/fake_target.h"

// The axis's sizes and kinds, written from its interface, not the blocks'.
inline constexpr CommandRule kAxisCommandRules[] = {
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

class FakeAxisParameters final : public FakeParameterFace {
public:
    HRESULT result = 0;
    TrackPositionRecordImage record{};
    uint32_t askedSize = 0;
    int reads = 0;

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
};

class FakeAxis final : public FakeCommandTarget<std::size(kAxisCommandRules)> {
public:
    FakeAxis() : FakeCommandTarget(kAxisCommandRules, parameters) {}

    FakeAxisParameters parameters;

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
