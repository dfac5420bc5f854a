// MC_ReadTrackPosition: level-triggered; while `Enable` holds it reads the
// axis's latest track position record (parameter 0x050300B0) on every
// call. It holds a counted reference to the axis object between calls,
// renewed on every call while the axis id is not 0.
#include <cstring>

#include "plclib/brisko/brisko_ids.h"
#include "plclib/brisko/ca_blocks.h"
#include "plclib/common/plc_block.h"
#include "plclib/common/plc_markers.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/module/plc_library_module.h"

namespace brisko {

namespace {

using namespace plclib;

struct ReadLayout {
    static constexpr uint32_t kAxis = 8, kEnable = 16, kValid = 17, kBusy = 18, kPosition1 = 24, kId1 = 32,
                              kPosition2 = 40, kId2 = 48, kError = 52, kErrorId = 56, kHeld = 64, kSize = 72;
};

constexpr uint32_t kParamTrackPosition = 0x050300B0;
constexpr uint32_t kErrorIdReadFailed = 0x8122;
constexpr int32_t kNoTrack = -1;

// The axis's record as it delivers it.
struct TrackPositionRecord {
    double position1;
    int32_t id1;
    int32_t pad12;
    double position2;
    int32_t id2;
    int32_t status;  // negative: a result code
};
static_assert(sizeof(TrackPositionRecord) == 32);

constexpr InputDefault kReadDefaults[] = {{ReadLayout::kPosition1, kPlcInvalid},
                                          {ReadLayout::kId1, kNoTrack, 4},
                                          {ReadLayout::kPosition2, kPlcInvalid},
                                          {ReadLayout::kId2, kNoTrack, 4}};

IServedObject* Held(const PlcInstance& in) {
    return reinterpret_cast<IServedObject*>(in.Get<uintptr_t>(ReadLayout::kHeld));
}
void Hold(PlcInstance& in, IServedObject* object) {
    in.Put<uintptr_t>(ReadLayout::kHeld, reinterpret_cast<uintptr_t>(object));
}
void Drop(PlcInstance& in) {
    if (IServedObject* held = Held(in)) held->Release();
    Hold(in, nullptr);
}

IServedObject* LookUp(uint32_t axisId) {
    IObjectServer* server = PlcLibraryServer();
    if (!server) return nullptr;
    void* out = nullptr;
    const HRESULT hr = server->GetObjectByOid(AxisObjectId(axisId), kIidServedObject, &out);
    auto* object = static_cast<IServedObject*>(out);
    if (Failed(hr) && object) {
        object->Release();
        return nullptr;
    }
    return object;
}

bool Usable(double position, int32_t id) { return !IsNanOrInfinity(position) && id != kNoTrack; }

// What the read gives: 0 or the ErrorID; `error` also for a record without
// a usable entry (ErrorID 0).
uint32_t Read(PlcInstance& in, IServedObject* axis, bool* error) {
    using L = ReadLayout;
    TrackPositionRecord record{kPlcIgnore, kNoTrack, 0, kPlcIgnore, kNoTrack, 0};
    uint32_t size = sizeof record;
    const HRESULT hr = axis->GetObjPara(kParamTrackPosition, &size, &record, 0);
    // Above 1 is a plain Pex error: a failed read as well.
    if (hr < 0 || hr > 1) return kErrorIdReadFailed;
    if (record.status < 0) return ReportedErrorId(record.status);
    if (!Usable(record.position1, record.id1) || !Usable(record.position2, record.id2)) {
        *error = true;
        return 0;
    }
    const double p1 = PlcSentinelFromNaN(record.position1);
    const double p2 = PlcSentinelFromNaN(record.position2);
    in.Put<double>(L::kPosition1, p1);
    in.Put<double>(L::kPosition2, p2);
    in.Put<int32_t>(L::kId1, record.id1);
    in.Put<int32_t>(L::kId2, record.id2);
    in.SetFlag(L::kValid, !IsPlcMarker(p1) && !IsPlcMarker(p2));
    return 0;
}

void ReadMain(void* parameters) {
    using L = ReadLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    in.SetFlag(L::kValid, false);
    in.SetFlag(L::kBusy, false);
    in.Put<double>(L::kPosition1, kPlcInvalid);
    in.Put<double>(L::kPosition2, kPlcInvalid);
    in.Put<int32_t>(L::kId1, kNoTrack);
    in.Put<int32_t>(L::kId2, kNoTrack);
    in.SetFlag(L::kError, false);
    in.Put<uint32_t>(L::kErrorId, 0);
    // Without the held field there is nowhere to keep the reference.
    if (!in.Holds(L::kHeld, sizeof(uintptr_t))) return;
    const uint32_t axisId = AxisReferenceId(in.PointerAt(L::kAxis));
    if (axisId != 0) {
        Drop(in);
        Hold(in, LookUp(axisId));
    }
    IServedObject* axis = Held(in);
    if (!axis) {
        in.SetFlag(L::kError, true);
        in.Put<uint32_t>(L::kErrorId, kErrorIdNoObject);
        return;
    }
    if (!in.Flag(L::kEnable)) return;
    bool error = false;
    const uint32_t errorId = Read(in, axis, &error);
    in.Put<uint32_t>(L::kErrorId, errorId);
    in.SetFlag(L::kError, error || errorId != 0);
}

void ReadInit(void* parameters) {
    if (!InitIsOnlineChangeCopy(parameters))
        InitFields(CallInstance(parameters), ReadLayout::kSize, kReadDefaults, 4);
}
void ReadExit(void* parameters) {
    if (ExitIsOnlineChangeCopy(parameters)) return;
    PlcInstance in(CallInstance(parameters), ReadLayout::kSize);
    Drop(in);
}

}  // namespace

const FunctionBlock kMcReadTrackPosition = {&kReadTrackPositionStored, &kBriskoMask, &ReadMain, &ReadInit,
                                            &ReadExit, KV_FUNCTION_BLOCK_EXPORTS(MC_ReadTrackPosition)};

}  // namespace brisko
