/*
 * Answers for an encoder axis whose position is worked out when asked, with no cyclic step. A read
 * takes the lock, samples the source through Raw (the ramp, or another served axis) and adds
 * offset_; the commands change offset_ and valid_, not the source. Configure comes first, as it
 * picks the source and starts the ramp. Commands reach Execute through SubmitCommand, which
 * completes them itself, or through ExecuteCommandMet, which hands the result back to its caller.
 */
#include "axis/host_encoder_axis.h"

#include <cmath>
#include <cstring>

#include "axis/host_records.h"
#include "axis/requests/request_unpacking.h"
#include "ortelia/ortelia.h"
#include "runtime/component/init_parameter_list.h"
#include "runtime/util/no_value.h"

namespace {

// Its lock is held across a lookup of the source axis: counted, so that
// the object port's thread never lets a cycle on there (the cycle may want
// this lock).
struct EncoderLockCount {
    // Instances are declared after the lock_guard, so the count rises once the lock is held and
    // falls before it is released.
    EncoderLockCount() { OrteliaCountHeldLock(1); }
    ~EncoderLockCount() { OrteliaCountHeldLock(-1); }
};
namespace host_encoder_detail {

constexpr uint32_t kTypeReset = 0x1013;
constexpr uint32_t kTypeSetPosition = 0x1019;
constexpr uint32_t kTypeSetHomingState = 0xB4;
// The point-to-point axis's actual values: position at 8, velocity at 16.
constexpr uint32_t kPidSourceAct = 0x0503C014;
constexpr HRESULT kHrBadValue = Hr(0x98118148u);

// ns since 1970: the ticks since 1601 would not fit in ns.
int64_t SystemNs() {
    // In ticks of 100 ns, hence the factor 100 below: 10,000,000 ticks past 1970 give
    // 1,000,000,000 ns.
    constexpr uint64_t kTicksTo1970 = 116444736000000000ull;
    uint64_t ticks = 0;
    OsQuerySystemTime(&ticks);
    return static_cast<int64_t>(ticks - kTicksTo1970) * 100;
}

}  // namespace host_encoder_detail
}  // namespace

// Configure takes the ramp's start from this clock, so another clock has to be set before it;
// otherwise the ramp would subtract readings of two clocks.
HostEncoderAxis::HostEncoderAxis() : clock_(&host_encoder_detail::SystemNs) {}

HRESULT HostEncoderAxis::QueryInterface(const Guid& iid, void** out) {
    if (out && iid == kIidMcCommandTarget) {
        *out = static_cast<IMcCommandTarget*>(this);
        AddRef();
        return S_OK_;
    }
    return Hand(iid, out);
}

HRESULT HostEncoderAxis::Configure(const InitParameterList* list) {
    InitParameterReader reader(list);
    InitParameterRecord r;
    HRESULT hr;
    // Next ends the loop with a code other than S_OK; only a failing one is passed on below.
    while ((hr = reader.Next(&r)) == S_OK_) {
        if (r.pid == kPidEncoderSourceAxis) {
            if (r.length != 4) return MarkInitParameterFailure(kHrWrongSize, r.index);
            source_ = HostRecordAt<uint32_t>(r.data);
            continue;
        }
        if (r.pid != kPidEncoderRampVelocity && r.pid != kPidEncoderModuloPeriod)
            return MarkInitParameterFailure(kHrUnknownParameter, r.index);
        if (r.length != 8) return MarkInitParameterFailure(kHrWrongSize, r.index);
        const double v = HostRecordAt<double>(r.data);
        const bool period = r.pid == kPidEncoderModuloPeriod;
        // The period divides the position in the modulo record, so zero and negative values are
        // refused. The ramp velocity may be either.
        if (!std::isfinite(v) || (period && !(v > 0.0)))
            return MarkInitParameterFailure(Hr(0x98110706u), r.index);
        (period ? period_ : rampVelocity_) = v;
    }
    if (Failed(hr)) return hr;
    startNs_ = clock_();
    return S_OK_;
}

// Called with lock_ held. The ramp gives 25 units for 10 units/s and 2.5 s since Configure. A
// source axis that is not found, fails or answers another length than 56 bytes yields the marker
// for both values.
HostEncoderAxis::Source HostEncoderAxis::Raw(int64_t nowNs) {
    if (source_ == 0) return {rampVelocity_ * double(nowNs - startNs_) / 1e9, rampVelocity_};
    void* out = nullptr;
    if (!server_ || Failed(server_->GetObjectByOid(source_, kIidServedObject, &out)) || !out)
        return {kNoValueMarker, kNoValueMarker};
    auto* axis = static_cast<IServedObject*>(out);
    uint8_t act[56] = {};
    uint32_t length = sizeof act;
    const HRESULT hr = axis->GetObjPara(host_encoder_detail::kPidSourceAct, &length, act, 0);
    // Released before the result is looked at, so that the failure path drops the reference too.
    axis->Release();
    if (Failed(hr) || length != sizeof act) return {kNoValueMarker, kNoValueMarker};
    return {HostRecordAt<double>(act, 8), HostRecordAt<double>(act, 16)};
}

HRESULT HostEncoderAxis::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    using namespace host_encoder_detail;
    // One reading serves both the ramp and the time stamp, so the two belong together. Separate
    // calls sample anew, and their records may differ on a moving source.
    const int64_t now = clock_();
    std::lock_guard<std::mutex> lock(lock_);
    const EncoderLockCount counted;
    const Source s = Raw(now);
    const double position = s.position + offset_;
    switch (pid) {
        case kPidEncoderMcToPlcStd: {
            uint8_t r[24] = {};
            HostRecordPut(r, 0, oid_);
            r[5] = valid_ && std::isfinite(position) ? 1 : 0;
            HostRecordPut(r, 16, now);
            return HostRecordAnswer(r, length, data);
        }
        case kPidEncoderMcToPlcAct: {
            uint8_t r[32] = {};
            HostRecordPut(r, 8, position);
            HostRecordPut(r, 16, s.velocity);
            // Raw delivers position and velocity only, so this field carries the marker.
            HostRecordPut(r, 24, kNoValueMarker);
            return HostRecordAnswer(r, length, data);
        }
        case kPidEncoderMcToPlcModulo: {
            uint8_t r[24] = {};
            double modulo = position;
            int64_t turns = 0;
            if (std::isfinite(position)) {
                // Floor keeps the remainder from going negative: with period 360, position 750
                // gives 30 and 2 turns, position -30 gives 330 and -1 turns. A non-finite position
                // skips this, as its cast to an integer would be undefined, and is passed through
                // with 0 turns.
                const double t = std::floor(position / period_);
                modulo = position - t * period_;
                turns = static_cast<int64_t>(t);
            }
            HostRecordPut(r, 8, modulo);
            HostRecordPut(r, 16, turns);
            return HostRecordAnswer(r, length, data);
        }
        default: return kHrUnknownParameter;
    }
}

// Also the list of supported types: SubmitCommand refuses whatever gets kCommandQueueNone here.
uint32_t HostEncoderAxis::GetCommandQueue(uint32_t type) {
    using namespace host_encoder_detail;
    return type == kTypeReset || type == kTypeSetPosition || type == kTypeSetHomingState ? kCommandQueueMet
                                                                                          : kCommandQueueNone;
}

void HostEncoderAxis::SubmitCommand(HRESULT* code, IMcCommand* command) {
    // `code` reports the submission alone; a refusal or a failed execution reaches the command
    // through CommandComplete.
    if (code) *code = S_OK_;
    if (!command) return;
    const McCommandHeader* head = command->GetCommandData();
    if (!head || GetCommandQueue(head->type) == kCommandQueueNone) {
        command->CommandComplete(kHrCommandNotSupported);
        return;
    }
    command->CommandComplete(state_ >= 2 ? Execute(command) : kHrInvalidState);
}

HRESULT HostEncoderAxis::Execute(IMcCommand* command) {
    using namespace host_encoder_detail;
    const McCommandHeader* head = command->GetCommandData();
    // The fields read below end within these sizes: at byte 24 of 32 for SetPosition, at 20 of 24
    // for SetHomingState.
    const uint32_t size = head->type == kTypeSetPosition ? 32 : head->type == kTypeSetHomingState ? 24 : 16;
    HRESULT hr = CheckRequestEnvelope(command, head->type, size, 1, 0);
    if (Failed(hr)) return hr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const EncoderLockCount counted;
        const double raw = Raw(clock_()).position;
        if (head->type == kTypeSetPosition) {
            // 1 absolute, 2 relative, 3 none.
            const uint16_t mode = HostRecordAt<uint16_t>(head, 8);
            const double value = HostRecordAt<double>(head, 16);
            // Checked before anything is written, so a refused command leaves the origin as it
            // was. The value and the source must be finite in mode 3 too, though it changes
            // nothing.
            if (mode < 1 || mode > 3 || !std::isfinite(value) || !std::isfinite(raw)) return kHrBadValue;
            // With the source at 25, absolute 100 makes the offset 75 and the axis reads 100;
            // relative 5 then makes it 80 and the axis reads 105.
            if (mode == 1) offset_ = value - raw;
            else if (mode == 2) offset_ += value;
        } else if (head->type == kTypeSetHomingState) {
            // 0 valid, 1 not valid, 2 valid at the given position.
            const double position = HostRecordAt<double>(head, 8);
            const uint32_t mode = HostRecordAt<uint32_t>(head, 16);
            if (mode > 2 || (mode == 2 && (!std::isfinite(position) || !std::isfinite(raw)))) return kHrBadValue;
            if (mode == 2) offset_ = position - raw;
            // Modes 0 and 1 touch the flag alone. Reset takes neither branch and leaves both
            // origin and flag.
            valid_ = mode != 1;
        }
    }
    // Written after the block above, so the command is called back without the lock held.
    const int32_t done[2] = {3, 0};
    command->CommandWriteFeedback(&hr, done, sizeof done);
    return S_OK_;
}

void HostEncoderAxis::ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t) {
    if (result) *result = request.command ? Execute(request.command) : E_POINTER_;
}

void HostEncoderAxis::ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) {
    if (result) *result = kHrCommandNotSupported;
}
