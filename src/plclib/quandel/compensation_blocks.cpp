#include "plclib/quandel/compensation_blocks.h"

#include "plclib/common/plc_block.h"
#include "plclib/common/plc_markers.h"
#include "plclib/quandel/quandel_ids.h"
#include "runtime/interfaces/legacy_nc_position.h"
#include "runtime/module/plc_library_module.h"

namespace quandel {

namespace {

using namespace plclib;

// ---- MC_RegisterCompensation ---------------------------------------------------

constexpr uint32_t kCmdAxisRegistration = 0x1035;
constexpr uint32_t kErrorIdNoKind = 0x8168;

struct RegisterLayout {
    static constexpr uint32_t kKind = 18, kCompensation = 20;
};
constexpr CommandLayout kRegisterLayout = {
    .size = 104, .reference = 8, .execute = 16, .done = 24, .busy = 25, .active = kNoField, .aborted = kNoField,
    .error = 26, .errorId = 28, .state = 32, .previous = 36, .slots = 40, .slotCount = 3, .slotIndex = 88};

uint32_t CheckRegister(const PlcInstance& in) {
    return in.Get<uint16_t>(RegisterLayout::kKind) == 0 ? kErrorIdNoKind : 0;
}
// Kind and object id pass unchanged: the axis gives them their meaning.
void FillRegister(const PlcInstance& in, uint8_t* payload) {
    PutPayload(payload, 8, in.Get<uint16_t>(RegisterLayout::kKind));
    PutPayload(payload, 12, in.Get<uint32_t>(RegisterLayout::kCompensation));
}

// The axis id is not tested: an id of 0 is left to the submission.
constexpr CommandBlockSpec kRegisterSpec = {
    .layout = kRegisterLayout, .shape = {kCmdAxisRegistration, 16, kFeedbackStatus, kChannelNone, 0},
    .poll = PollForm::kStatus, .check = &CheckRegister, .fill = &FillRegister, .holdsWhileExecute = false,
    .defaults = nullptr, .defaultCount = 0, .dataSize = nullptr, .target = TargetReference::kAxisUnchecked};

// ---- MC_TransformPosition ------------------------------------------------------

struct TransformLayout {
    static constexpr uint32_t kExecute = 8, kSource = 12, kTarget = 16, kPosition = 24, kDone = 32, kBusy = 33,
                              kError = 34, kErrorId = 36, kTransformed = 40, kPrevious = 48, kSize = 56;
};
constexpr InputDefault kTransformDefaults[] = {{TransformLayout::kPosition, kPlcInvalid},
                                               {TransformLayout::kTransformed, kPlcInvalid}};

constexpr HRESULT kHrMarkerPosition = Hr(0x98118148u);
constexpr HRESULT kHrNoCompensation = Hr(0x9811816Du);

// The record of the conversions as the blocks hand it over; the object
// reads and writes the position record it begins with.
struct CompensatedPosition {
    NcPositionRecord nc;
    double reserved32 = 0.0;
    double reserved40 = kIgnoreMarker;
    uint8_t tail[48] = {};

    explicit CompensatedPosition(double position) : nc{0, position, 0.0, 0.0} {}
};
static_assert(sizeof(CompensatedPosition) == 96);

// A conversion's answer as a result: above 1 a code of the runtime's
// facility without its family bits.
int32_t AsResult(HRESULT r) { return r > 1 ? MappedCommandResult(r) : r; }

// Counted; released when it goes.
class Compensation {
public:
    ~Compensation() {
        if (face_) face_->Release();
    }
    // 0, or why the object cannot be used; without the object server the
    // lookup fails as for an object not found.
    HRESULT Find(uint32_t oid) {
        IObjectServer* server = PlcLibraryServer();
        if (!server) return kHrNoCompensation;
        void* out = nullptr;
        const HRESULT hr = server->GetObjectByOid(oid, kIidLegacyNcPosition, &out);
        face_ = static_cast<ILegacyNcPosition*>(out);
        return Failed(hr) || !face_ ? kHrNoCompensation : 0;
    }
    ILegacyNcPosition* operator->() const { return face_; }

private:
    ILegacyNcPosition* face_ = nullptr;
};

// The conversion of the rising edge: the result, and on success the
// position in `out`.
int32_t Transform(uint32_t source, uint32_t target, double position, double* out) {
    CompensatedPosition from(PlcValueToNc(position)), between(PlcValueToNc(position)), to(PlcValueToNc(position));
    Compensation s, t;
    int32_t result = 0;
    if (source == 0) {
        if (Failed(result = t.Find(target))) return result;
        result = AsResult(t->TrackToMover(&from.nc, &to.nc));
    } else if (target == 0) {
        if (Failed(result = s.Find(source))) return result;
        result = AsResult(s->MoverToTrack(&from.nc, &to.nc));
    } else {
        if (Failed(result = s.Find(source)) || Failed(result = t.Find(target))) return result;
        result = AsResult(s->MoverToTrack(&from.nc, &between.nc));
        if (!Failed(result)) result = AsResult(t->TrackToMover(&between.nc, &to.nc));
    }
    if (!Failed(result)) *out = PlcSentinelFromNaN(to.nc.position);
    return result;
}

void ClearTransform(PlcInstance& in) {
    using L = TransformLayout;
    for (uint32_t at : {L::kDone, L::kBusy, L::kError}) in.SetFlag(at, false);
    in.Put<uint32_t>(L::kErrorId, 0);
    in.Put<double>(L::kTransformed, kPlcInvalid);
}

void TransformMain(void* parameters) {
    using L = TransformLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    const bool execute = in.Flag(L::kExecute);
    const bool edge = execute && !in.Flag(L::kPrevious);
    in.SetFlag(L::kPrevious, execute);
    // The outputs stand until a call sees Execute FALSE.
    if (!edge) {
        if (!execute) ClearTransform(in);
        return;
    }
    ClearTransform(in);
    const double position = in.Get<double>(L::kPosition);
    const uint32_t source = in.Get<uint32_t>(L::kSource);
    const uint32_t target = in.Get<uint32_t>(L::kTarget);
    double transformed = kPlcInvalid;
    int32_t result = 0;
    // Another NaN, an infinity or a negative marker spelling passes.
    if (IsPlcMarker(position))
        result = kHrMarkerPosition;
    else if (source == target)
        transformed = position;  // as it is, no marker conversion
    else
        result = Transform(source, target, position, &transformed);
    // A bare family code is no success: it fails as a foreign result.
    const uint32_t errorId = PlcErrorId(result);
    in.Put<uint32_t>(L::kErrorId, errorId);
    in.SetFlag(L::kError, errorId != 0);
    in.SetFlag(L::kDone, errorId == 0);
    in.Put<double>(L::kTransformed, errorId == 0 ? transformed : kPlcInvalid);
}

void TransformInit(void* parameters) {
    if (!InitIsOnlineChangeCopy(parameters))
        InitFields(CallInstance(parameters), TransformLayout::kSize, kTransformDefaults, 2);
}
// Holds nothing between calls.
void TransformExit(void*) {}

}  // namespace

const FunctionBlock kMcRegisterCompensation = {
    &kRegisterCompensationStored, &kQuandelMask, &CommandBlockMain<kRegisterSpec>, &CommandBlockInit<kRegisterSpec>,
    &CommandBlockExit<kRegisterSpec>, KV_FUNCTION_BLOCK_EXPORTS(MC_RegisterCompensation)};
const FunctionBlock kMcTransformPosition = {&kTransformPositionStored, &kQuandelMask, &TransformMain,
                                            &TransformInit, &TransformExit,
                                            KV_FUNCTION_BLOCK_EXPORTS(MC_TransformPosition)};

}  // namespace quandel
