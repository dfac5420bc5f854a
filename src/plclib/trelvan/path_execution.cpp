/*
 * Turns five PLC function blocks into work for a group. Four of them are `CommandBlockSpec`
 * tables: the shared command-block templates are instantiated with a spec, whose check function
 * judges the inputs, whose size function gives a variable length and whose fill function writes
 * the payload. Check, size and fill each read the same PLC instance, so the limits the check
 * enforces are what the other two rely on. The fifth, `MC_CalcTrafo`, sends no command: on a
 * rising edge it finds the group's transformation object, calls it and reports within the same
 * call.
 */
#include "kinematics/base/kin_interfaces.h"
#include "plclib/common/plc_block.h"
#include "plclib/common/plc_markers.h"
#include "plclib/trelvan/path_blocks.h"
#include "plclib/trelvan/path_data.h"
#include "plclib/trelvan/trelvan_ids.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/module/plc_library_module.h"

namespace trelvan {

namespace {

using namespace plclib;

constexpr uint32_t kCmdSetCoordinateTransform = 58;
constexpr uint32_t kCmdTrackConveyorBelt = 100;
constexpr uint32_t kCmdBlocker = 107;

// Ids the checks return as a block's error; 0 means the inputs are accepted.
constexpr uint32_t kErrorIdEmptyPath = 0x814C;
constexpr uint32_t kErrorIdPositionCount = 0x814A;
constexpr uint32_t kErrorIdMissingArray = 0x814F;

// Byte offset of the group reference, the same in all five instances here.
constexpr uint32_t kGroupRef = 8;

// ---- MC_MovePath -------------------------------------------------------------

constexpr CommandLayout kMovePathLayout = {120, kGroupRef, 24, 25, 26, 27, 28, 29, 32, 36, 40, 48, 4, 112};
constexpr uint32_t kMovePathDataAt = 16;

// Only the buffer given at init is copied, and only as far as its head's
// used size lies within it: the head is PLC memory.
uint32_t CheckMovePath(const PlcInstance& in) {
    // The write position is not consulted, since execution reads from the start of the buffer over
    // the used size.
    const PathData path(in.PointerAt(kMovePathDataAt));
    if (!path.Linked() || !path.HasBuffer()) return kErrorIdValue;
    // The lower bound keeps the unsigned subtraction in `FillMovePath` from wrapping, the upper
    // one keeps its copy inside the buffer. With a capacity of 64, used sizes 16 to 64 pass and 80
    // is refused.
    if (path.UsedSize() < kPathHeadBytes || path.UsedSize() > path.Capacity()) return kErrorIdValue;
    return path.Count() == 0 ? kErrorIdEmptyPath : 0;
}
// The buffer already has the layout of the command, head included, so its used size is the
// command's size.
uint32_t MovePathSize(const PlcInstance& in) { return PathData(in.PointerAt(kMovePathDataAt)).UsedSize(); }
// The command holds its own copy: the path may be cleared and refilled
// while it runs. The head's type and size are the command's own.
void FillMovePath(const PlcInstance& in, uint8_t* payload) {
    const PathData path(in.PointerAt(kMovePathDataAt));
    // The payload begins behind the command header, so the header's bytes are skipped in the
    // buffer and taken off the length.
    std::memcpy(payload, path.Buffer() + sizeof(McCommandHeader), path.UsedSize() - sizeof(McCommandHeader));
}

// The size in the command entry covers the head alone; the entries make the length vary, hence
// `MovePathSize` at the end.
constexpr CommandBlockSpec kMovePathSpec = {kMovePathLayout,
                                            {kCmdMovePath, kPathHeadBytes, kFeedbackStatus, kChannelNone, 0},
                                            PollForm::kStatusLong,
                                            &CheckMovePath,
                                            &FillMovePath,
                                            false,
                                            nullptr,
                                            0,
                                            &MovePathSize};

// ---- MC_ReleaseBlocker, MC_SetCoordinateTransform ------------------------------

constexpr CommandLayout kReleaseBlockerLayout = {96, kGroupRef, 16, 24, 25, kNoField, kNoField, 26, 28, 32, 36, 40, 3,
                                                 88};
constexpr uint32_t kBlockerIdAt = 20;
// Sent as it is, 0 included: the group decides. Add flag and buffer mode 0.
void FillReleaseBlocker(const PlcInstance& in, uint8_t* payload) {
    PutPayload(payload, 12, in.Get<uint32_t>(kBlockerIdAt));
}
constexpr CommandBlockSpec kReleaseBlockerSpec = {kReleaseBlockerLayout,
                                                  {kCmdBlocker, 24, kFeedbackStatus, kChannelNone, 0},
                                                  PollForm::kStatus,
                                                  nullptr,
                                                  &FillReleaseBlocker,
                                                  false,
                                                  nullptr,
                                                  0,
                                                  nullptr};

constexpr CommandLayout kSetTransformLayout = {120, kGroupRef, 16, 24, 25, 26, 27, 28, 32, 36, 40, 48, 4, 112};
constexpr uint32_t kTransformOidAt = 20;
void FillSetTransform(const PlcInstance& in, uint8_t* payload) {
    // The spec names no check, so the object id goes out as the program set it, 0 included.
    PutPayload(payload, 8, in.Get<uint32_t>(kTransformOidAt));
}
constexpr CommandBlockSpec kSetTransformSpec = {kSetTransformLayout,
                                                {kCmdSetCoordinateTransform, 16, kFeedbackStatus, kChannelNone, 0},
                                                PollForm::kStatusLong,
                                                nullptr,
                                                &FillSetTransform,
                                                false,
                                                nullptr,
                                                0,
                                                nullptr};

// ---- MC_TrackConveyorBelt --------------------------------------------------------

struct ConveyorLayout {
    // Byte offsets into the PLC instance; they must agree with the block's declaration there.
    // `kAdditional` is read as 16 bits, so it ends at 90, where the first field of
    // `kConveyorLayout` behind the inputs begins.
    static constexpr uint32_t kConveyor = 16, kTransformOid = 28, kPosition = 32, kPositionCount = 40,
                              kMasterRefPos = 48, kVelocity = 56, kAcceleration = 64, kDeceleration = 72, kJerk = 80,
                              kAdditional = 88;
};
constexpr CommandLayout kConveyorLayout = {184,      kGroupRef, 24, kNoField, 91,  92,  93, 94, 96, 100, 104, 112, 4,
                                           176,      90};
// Fixed part of the command; the positions follow it as doubles. With at most 6 of them the
// command reaches 96 + 48 = 144 bytes.
constexpr uint32_t kConveyorHead = 96;
constexpr uint32_t kMaxObjectCoordinates = 6;

// The positions sent: only an array the checks passed. Ending the tracking
// (no transformation) skips the checks, so another count sends none.
uint32_t ConveyorPositions(const PlcInstance& in) {
    using L = ConveyorLayout;
    // Size and fill both take the count from here, so the bytes reserved and the bytes copied
    // agree. A count of 9, or a null array, yields 0.
    const uint32_t n = in.Get<uint32_t>(L::kPositionCount);
    return in.PointerAt(L::kPosition) && n >= 1 && n <= kMaxObjectCoordinates ? n : 0;
}

// The dynamics are checked even when tracking ends; the remaining inputs matter only with a
// transformation.
uint32_t CheckConveyor(const PlcInstance& in) {
    using L = ConveyorLayout;
    struct Limit {
        uint32_t at;
        double max;
    };
    static constexpr Limit kLimits[] = {
        {L::kVelocity, 1e50}, {L::kAcceleration, 1e50}, {L::kDeceleration, 1e50}, {L::kJerk, 1e100}};
    for (const Limit& l : kLimits) {
        const double x = in.Get<double>(l.at);
        // Comes before the marker test, which would otherwise let an invalid marker through along
        // with the permitted ones.
        if (IsInvalidValue(x)) return kErrorIdDynamics;
        // Written as a negated range so that a NaN, for which both comparisons are false, is
        // refused too. Other than markers, 0 and negative values fail the lower bound.
        if (!IsPlcMarker(x) && !(x >= 1e-10 && x <= l.max)) return kErrorIdDynamics;
    }
    if (in.Get<uint32_t>(L::kTransformOid) == 0) return 0;
    if (AxisReferenceId(in.PointerAt(L::kConveyor)) == 0) return kErrorIdNoObject;
    const uint8_t* positions = in.PointerAt(L::kPosition);
    if (!positions) return kErrorIdMissingArray;
    // The program has to supply a real position here: the input starts out as `kPlcInvalid`.
    if (IsPlcMarker(in.Get<double>(L::kMasterRefPos))) return kErrorIdValue;
    const uint32_t n = in.Get<uint32_t>(L::kPositionCount);
    // Must precede the loop, which trusts `n` as the length of the array.
    if (n < 1 || n > kMaxObjectCoordinates) return kErrorIdPositionCount;
    for (uint32_t i = 0; i < n; ++i) {
        double v;
        std::memcpy(&v, positions + 8 * i, sizeof v);
        // A marker among the positions counts as an array not filled in and gets the same id as a
        // null pointer.
        if (IsPlcMarker(v)) return kErrorIdMissingArray;
    }
    return 0;
}
// Three positions give 96 + 24 = 120 bytes, none gives 96.
uint32_t ConveyorSize(const PlcInstance& in) { return kConveyorHead + 8 * ConveyorPositions(in); }
void FillConveyor(const PlcInstance& in, uint8_t* payload) {
    using L = ConveyorLayout;
    const uint32_t n = ConveyorPositions(in);
    const uint32_t axisId = AxisReferenceId(in.PointerAt(L::kConveyor));
    PutPayload(payload, 8, in.Get<uint32_t>(L::kTransformOid));
    PutPayload(payload, 16, PlcValueToNc(in.Get<double>(L::kMasterRefPos)));
    // No input of the block supplies these two fields, so they are sent as invalid.
    PutPayload(payload, 24, kInvalidMarker);
    PutPayload(payload, 32, kInvalidMarker);
    // Markers pass `CheckConveyor`, so the dynamics are converted rather than copied raw.
    PutPayload(payload, 40, PlcValueToNc(in.Get<double>(L::kVelocity)));
    PutPayload(payload, 48, PlcValueToNc(in.Get<double>(L::kAcceleration)));
    PutPayload(payload, 56, PlcValueToNc(in.Get<double>(L::kDeceleration)));
    PutPayload(payload, 64, PlcValueToNc(in.Get<double>(L::kJerk)));
    // The axis can be 0 here, because ending the tracking skips the conveyor check.
    PutPayload(payload, 76, axisId == 0 ? 0u : AxisObjectId(axisId));
    PutPayload(payload, 80, in.Get<uint16_t>(L::kAdditional));
    PutPayload(payload, 84, n);
    // Where the positions start, counted from the command's beginning; written even when there are
    // none.
    PutPayload(payload, 88, kConveyorHead);
    // `payload` starts behind the header, so the header's size is taken off the offset. With `n`
    // at 0 the source pointer may be null, hence the guard.
    if (n > 0) std::memcpy(payload + kConveyorHead - sizeof(McCommandHeader), in.PointerAt(L::kPosition), 8 * n);
}
// The number of entries is repeated in `kConveyorSpec`; change both together.
constexpr InputDefault kConveyorDefaults[] = {{ConveyorLayout::kMasterRefPos, kPlcInvalid},
                                              {ConveyorLayout::kVelocity, kPlcDefault},
                                              {ConveyorLayout::kAcceleration, kPlcDefault},
                                              {ConveyorLayout::kDeceleration, kPlcDefault},
                                              {ConveyorLayout::kJerk, kPlcDefault}};
constexpr CommandBlockSpec kConveyorSpec = {kConveyorLayout,
                                            {kCmdTrackConveyorBelt, kConveyorHead, kFeedbackStatusWide, kChannelNone, 0},
                                            PollForm::kTracking,
                                            &CheckConveyor,
                                            &FillConveyor,
                                            false,
                                            kConveyorDefaults,
                                            5,
                                            &ConveyorSize};

// ---- MC_CalcTrafo ----------------------------------------------------------------

struct CalcTrafoLayout {
    // `kPrevious` keeps Execute from the last call, which is what makes the edge detectable.
    static constexpr uint32_t kConfigIn = 16, kConfigOut = 24, kExecute = 32, kForward = 33, kPrevious = 34,
                              kIn = 40, kInCount = 48, kOut = 56, kOutCount = 64, kError = 68, kErrorId = 72,
                              kSize = 80;
};
// Group parameter that holds the object id of its transformation.
constexpr uint32_t kParamTransformationOid = 0x05030204;
constexpr HRESULT kHrMissingRecord = Hr(0x98118148u);

// Call results above 1 are plain Pex errors of the runtime's facility.
int32_t AsResult(HRESULT r) { return r > 1 ? int32_t(uint32_t(r) | 0x98110000u) : r; }

// Owns one interface pointer and releases it at scope end, which covers the early returns in
// `CalcTrafo`. Use an instance for a single `Find` and do not copy it: a second `Find` would drop
// the first pointer unreleased, a copy would release it twice.
template <class Face>
class Held {
public:
    ~Held() {
        if (face_) face_->Release();
    }
    int32_t Find(uint32_t oid, const Guid& iid) {
        IObjectServer* server = PlcLibraryServer();
        if (!server) return kHrInterfaceMissing;
        void* out = nullptr;
        // `AsResult` makes codes above 1 negative, 5 becoming 0x98110005, so the sign alone tells
        // failure from success.
        const int32_t r = AsResult(server->GetObjectByOid(oid, iid, &out));
        // Stored before the result is tested, so a pointer handed out along with an error is still
        // released.
        face_ = static_cast<Face*>(out);
        if (r < 0) return r;
        // Success without a pointer becomes an error, so `->` may be used after any `Find` that
        // did not fail.
        return face_ ? 0 : kHrInterfaceMissing;
    }
    Face* operator->() const { return face_; }

private:
    Face* face_ = nullptr;
};

// Goes from the group to its transformation in two lookups, then converts directly into the PLC's
// result array. A negative return means failure.
int32_t CalcTrafo(const PlcInstance& in, uint32_t groupOid) {
    using L = CalcTrafoLayout;
    uint8_t* configIn = const_cast<uint8_t*>(in.PointerAt(L::kConfigIn));
    uint8_t* configOut = const_cast<uint8_t*>(in.PointerAt(L::kConfigOut));
    const auto* values = reinterpret_cast<const double*>(in.PointerAt(L::kIn));
    auto* results = reinterpret_cast<double*>(const_cast<uint8_t*>(in.PointerAt(L::kOut)));
    // A null array is accepted as long as its count is 0.
    const uint32_t inCount = in.Get<uint32_t>(L::kInCount);
    const uint32_t outCount = in.Get<uint32_t>(L::kOutCount);
    // The conversion would write through them.
    if (!configIn || !configOut || (inCount > 0 && !values) || (outCount > 0 && !results)) return kHrMissingRecord;

    Held<IServedObject> group;
    if (const int32_t r = group.Find(groupOid, kIidServedObject); r < 0) return r;
    uint32_t trafoOid = 0;
    uint32_t size = sizeof trafoOid;
    if (const int32_t r = AsResult(group->GetObjPara(kParamTransformationOid, &size, &trafoOid, 0)); r < 0) return r;
    Held<IKinCoordTransform> trafo;
    if (const int32_t r = trafo.Find(trafoOid, kIidKinCoordTransform); r < 0) return r;
    // The conversion works on a local copy, since it is given a writable pointer; the PLC's input
    // record is not handed to it.
    KinPointConfig config;
    std::memcpy(&config, configIn, sizeof config);
    const KinEvalRequest request = PointConversionRequest(config);
    const int32_t r = AsResult(in.Flag(L::kForward) ? trafo->Forward(request, &config, values, inCount, results, outCount)
                                                    : trafo->Backward(request, &config, values, inCount, results, outCount));
    // After a failure the output configuration keeps its former contents.
    if (r >= 0) std::memcpy(configOut, &config, sizeof config);
    return r;
}

void CalcTrafoMain(void* parameters) {
    using L = CalcTrafoLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    // Cleared on each call, so an error shows only in the call that saw the rising edge: with
    // Execute held TRUE, the next call reports 0 again.
    in.SetFlag(L::kError, false);
    in.Put<uint32_t>(L::kErrorId, 0);
    const bool execute = in.Flag(L::kExecute);
    if (execute && !in.Flag(L::kPrevious)) {
        const uint32_t groupOid = GroupOf(in, kGroupRef).ObjectId();
        const uint32_t id = groupOid == 0 ? kErrorIdNoObject : PlcErrorId(CalcTrafo(in, groupOid));
        in.Put<uint32_t>(L::kErrorId, id);
        in.SetFlag(L::kError, id != 0);
    }
    // Stored whether or not a conversion ran; Execute must be seen FALSE once before another can
    // start.
    in.SetFlag(L::kPrevious, execute);
}
void CalcTrafoInit(void* parameters) {
    // For an online change copy the fields are not initialised here, so `kPrevious` is not reset
    // by this function.
    if (!InitIsOnlineChangeCopy(parameters)) InitFields(CallInstance(parameters), CalcTrafoLayout::kSize, nullptr, 0);
}
// Holds nothing between calls.
void CalcTrafoExit(void*) {}

}  // namespace

// `name` forms the exported block, its `k...Stored` constant and the `MC_` name, so all three must
// match. The specs are template arguments and must stay `constexpr`. The `extern` declarations in
// path_blocks.h give these constants external linkage.
#define TRELVAN_PATH_COMMAND_BLOCK(name, spec)                                                                 \
    const FunctionBlock kMc##name = {&k##name##Stored, &kTrelvanMask, &CommandBlockMain<spec>,                \
                                     &CommandBlockInit<spec>, &CommandBlockExit<spec>,                         \
                                     KV_FUNCTION_BLOCK_EXPORTS(MC_##name)}

TRELVAN_PATH_COMMAND_BLOCK(MovePath, kMovePathSpec);
TRELVAN_PATH_COMMAND_BLOCK(ReleaseBlocker, kReleaseBlockerSpec);
TRELVAN_PATH_COMMAND_BLOCK(SetCoordinateTransform, kSetTransformSpec);
TRELVAN_PATH_COMMAND_BLOCK(TrackConveyorBelt, kConveyorSpec);

// Written out because its main, init and exit are its own instead of the command templates.
const FunctionBlock kMcCalcTrafo = {&kCalcTrafoStored, &kTrelvanMask, &CalcTrafoMain, &CalcTrafoInit, &CalcTrafoExit,
                                    KV_FUNCTION_BLOCK_EXPORTS(MC_CalcTrafo)};

}  // namespace trelvan
