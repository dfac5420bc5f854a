// The mover's three parameter sets as the motion object serves them: reads
// and writes by id (degrees outside, radians inside) and the commit at OP.
#include <cmath>
#include <cstring>
#include <optional>

#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/motion/mover_motion.h"

namespace {
namespace mover_parameter_detail {

// Doubles as a signal inside ReadMoverParameter: a set that answers with it lets the search go on
// to the next source.
constexpr HRESULT kHrUnknown = Hr(0x98110703u);
constexpr HRESULT kHrLength = Hr(0x98110705u);
constexpr HRESULT kHrNull = Hr(0x98110706u);
constexpr HRESULT kHrEdit = Hr(0x98110708u);
// Returned by CommitSet for a set that is already validating or has an edit open.
constexpr HRESULT kHrLive = Hr(0x98110712u);
constexpr HRESULT kHrInitialPosition = Hr(0x9811070Bu);

// Dynamics of C, A and B are angular; any other id is served without conversion.
bool IsAngularDynamics(uint32_t id) {
    using namespace dynamics_pid;
    return id == kMaxC || id == kMaxA || id == kMaxB || id == kDefC || id == kDefA || id == kDefB;
}

// Converts in place. NaN and infinity pass through, so markers such as "no limit" keep their form.
void Scale(double* values, uint32_t count, double factor) {
    for (uint32_t i = 0; i < count; ++i)
        if (std::isfinite(values[i])) values[i] *= factor;
}

// Where in a value of `length` bytes the angles of `id` lie: {first, count}.
struct AngleSpan {
    // Counted in doubles, not bytes: {3, 3} covers bytes 24 to 47 of a 48-byte value.
    uint32_t first;
    uint32_t count;
};
// The length is part of each test, so a value of the wrong size is not scaled and reaches the map
// as it came. A 48-byte position is six doubles, the last three of them angles; in a 32-byte
// dynamics block all four are angular. {0, 0} means no conversion.
AngleSpan AnglesOf(uint32_t id, uint32_t length) {
    using namespace position_limit_pid;
    if ((id == kMinimum || id == kMaximum || id == initial_position_pid::kPosition) && length == 48) return {3, 3};
    if ((id == kCModulo || id == kCModuloOffset) && length == 8) return {0, 1};
    if (IsAngularDynamics(id) && length == 32) return {0, 4};
    return {0, 0};
}

// These casts are unchecked: each map function must be paired with the set whose buffers have that
// type.
ParameterMap& DynamicsMap(ParameterBufferBase& b) { return static_cast<DynamicsParameterBuffer&>(b).parameters; }
ParameterMap& PositionLimitMap(ParameterBufferBase& b) {
    return static_cast<MotionPositionLimitBuffer&>(b).values.parameters;
}
ParameterMap& InitialPositionMap(ParameterBufferBase& b) { return static_cast<InitialPositionBuffer&>(b).parameters; }

// Tells whether the set knows the id, without reading the value. The active buffer is held just
// for the lookup.
bool Bound(DoubleBufferedParameterSet& set, ParameterMap& (*map)(ParameterBufferBase&), uint32_t id) {
    ParameterBufferBase* active = set.AcquireActive();
    const bool bound = map(*active).Contains(id);
    DoubleBufferedParameterSet::ReleaseActive(active);
    return bound;
}

// 1: the set answered (code in `code`), 0: not bound.
bool ReadSet(DoubleBufferedParameterSet& set, ParameterMap& (*map)(ParameterBufferBase&), uint32_t id,
             uint32_t* length, void* buffer, HRESULT& code) {
    // The active buffer stays acquired until the value is copied out, and is released on both ways
    // out.
    ParameterBufferBase* active = set.AcquireActive();
    ParameterMap& m = map(*active);
    if (!m.Contains(id)) {
        DoubleBufferedParameterSet::ReleaseActive(active);
        return false;
    }
    // A null buffer is refused only with a nonzero length; with length 0 the map itself decides
    // the answer.
    if (!buffer && *length != 0) {
        code = kHrNull;
    } else {
        m.Read(&code, id, buffer, length);
    }
    DoubleBufferedParameterSet::ReleaseActive(active);
    // Converts the caller's copy after the buffer is released, so the set keeps its radians: pi/2
    // is read as 90. A failed read is not scaled.
    if (code >= 0) {
        const AngleSpan span = AnglesOf(id, *length);
        if (span.count) Scale(static_cast<double*>(buffer) + span.first, span.count, kRadiansToDegrees);
    }
    // True also when the read failed; the caller has to look at code.
    return true;
}

HRESULT ReadOptional(uint8_t set, const double* values, uint32_t size, uint32_t* length, void* buffer) {
    // Saved because *length is overwritten with the needed size before the checks. With size 32
    // and 8 bytes given, the caller gets kHrLength and a length of 32, and can retry with that.
    const uint32_t given = *length;
    *length = set ? size : 0;
    // An unset value is no error: success with length 0.
    if (!set) return 0;
    if (given == 0) return kHrNull;
    if (given < size) return kHrLength;
    if (!buffer) return kHrNull;
    std::memcpy(buffer, values, size);
    return 0;
}

HRESULT WriteOptional(uint8_t& set, double* values, uint32_t size, uint32_t length, const void* buffer) {
    // A write of length 0 clears the value; the stored numbers stay but no longer count.
    if (length == 0) {
        set = 0;
        return 0;
    }
    if (!buffer) return kHrNull;
    // The size must match exactly here, while a read accepts a larger buffer.
    if (length != size) return kHrLength;
    std::memcpy(values, buffer, size);
    set = 1;
    return 0;
}

}  // namespace mover_parameter_detail
}  // namespace

using namespace mover_parameter_detail;

void DynamicsParameterBuffer::CopyValuesFrom(const ParameterBufferBase& activeBase) {
    // The const_cast is needed to reach the accessors; active is only read.
    auto& active = const_cast<DynamicsParameterBuffer&>(static_cast<const DynamicsParameterBuffer&>(activeBase));
    MaxPath() = active.MaxPath();
    DefaultPath() = active.DefaultPath();
    for (int c = 0; c < 6; ++c) {
        Max(Coordinate(c)) = active.Max(Coordinate(c));
        Default(Coordinate(c)) = active.Default(Coordinate(c));
    }
    // The dynLimits travel with the values they were built from, so an edit of one parameter
    // starts from a consistent set.
    maxPathDynLimit = active.maxPathDynLimit;
    maxCoordinateDynLimit = active.maxCoordinateDynLimit;
    defaultPathDynLimit = active.defaultPathDynLimit;
    defaultCoordinateDynLimit = active.defaultCoordinateDynLimit;
}

// The map is given the addresses of the members, so a write through it changes position and partId
// directly.
InitialPositionBuffer::InitialPositionBuffer(CMoverMotion& o) : owner(o), position({0, 0, 0, 0, 0, 0}) {
    parameters.Insert(initial_position_pid::kPosition, &position);
    parameters.Insert(initial_position_pid::kPartId, &partId);
}

HRESULT InitialPositionBuffer::Validate() {
    // The check is a call of the owner's InitializePosition with the edited values, so validating
    // is more than a comparison. Any negative result is reported as kHrInitialPosition.
    if (owner.InitializePosition(position.values, partId.Value()) < 0) {
        if (owner.Logger()) {
            owner.Logger()->Log(kLogTypeError, "Invalid initial position or partOID (error ID : 0x%08x).",
                                uint32_t(kHrInitialPosition));
        }
        return kHrInitialPosition;
    }
    return 0;
}

void InitialPositionBuffer::CopyValuesFrom(const ParameterBufferBase& activeBase) {
    auto& active = const_cast<InitialPositionBuffer&>(static_cast<const InitialPositionBuffer&>(activeBase));
    std::memcpy(position.values, active.position.values, sizeof position.values);
    partId.Value() = active.partId.Value();
}

HRESULT CMoverMotion::ReadMoverParameter(uint32_t id, uint32_t* length, void* buffer) {
    // Sources are asked in a fixed order: the dynamics set, the ids handled below, the position
    // limits, then the initial position. The first that knows the id answers.
    if (!length) return kHrNull;
    HRESULT code = 0;
    if (ReadSet(dynamicsSet_, DynamicsMap, id, length, buffer, code) && code != kHrUnknown) return code;
    switch (id) {
        case 0x05030179u:
        case 0x05030180u: {
            // The track planner's own values: the remaining distance, and its
            // record of target, gap, dynamics and modes.
            const uint32_t size = id == 0x05030179u ? 8 : 72;
            // A short buffer is answered with the needed size, so the caller can ask again; the
            // planner is not called until the buffer is large enough.
            if (*length < size) {
                *length = size;
                return kHrLength;
            }
            if (!buffer) return kHrNull;
            uint32_t needed = 0;
            const int32_t read = track_.planner->ReadParameter(id, buffer, *length, needed);
            if (read < 0) return read;
            *length = needed;
            return 0;
        }
        case 0x050301E3u: {
            // Four bytes for each id: three blocking ids need 12 bytes. With none, the read
            // succeeds with length 0, even without a buffer.
            const auto& ids = xyc_->BlockingIds();
            const uint32_t given = *length;
            const uint32_t size = uint32_t(4 * ids.Count());
            *length = size;
            if (given < size) return kHrLength;
            if (size && !buffer) return kHrNull;
            for (uint64_t i = 0; i < ids.Count(); ++i) std::memcpy(static_cast<uint8_t*>(buffer) + 4 * i, &ids[i], 4);
            return 0;
        }
        case 0x050301DFu:
        case 0x050301F3u: {
            HRESULT read = 0;
            // The flag and its value are read under the lock WriteMoverParameter uses, so a read
            // cannot see half of a write.
            positionLimitSet_.UnderLock([&] {
                read = id == 0x050301DFu ? ReadOptional(trackValueSet_, &trackValue_, 8, length, buffer)
                                         : ReadOptional(trackLimitsSet_, trackLimits_, 32, length, buffer);
            });
            return read;
        }
        default:
            break;
    }
    if (ReadSet(positionLimitSet_, PositionLimitMap, id, length, buffer, code) && code != kHrUnknown) return code;
    if (ReadSet(initialPositionSet_, InitialPositionMap, id, length, buffer, code)) return code;
    return kHrUnknown;
}

HRESULT CMoverMotion::WriteSetParameter(DoubleBufferedParameterSet& set, ParameterMap& (*map)(ParameterBufferBase&),
                                        uint32_t id, uint32_t length, const void* buffer) {
    if (!buffer && length != 0) return kHrNull;
    // Degrees are converted in a copy: the caller's buffer may be applied again.
    double copy[6];
    // The copy holds 48 bytes, which is enough because AnglesOf gives a span only for lengths of
    // 8, 32 or 48.
    const AngleSpan span = AnglesOf(id, length);
    if (span.count) {
        std::memcpy(copy, buffer, length);
        Scale(copy + span.first, span.count, kDegreesToRadians);
        buffer = copy;
    }
    DoubleBufferedParameterSet::Editor editor = set.BeginEdit();
    if (!editor.buffer) return kHrEdit;
    HRESULT code = 0;
    // Goes into the edit buffer, so readers of the active one see nothing until the commit.
    map(*editor.buffer).Write(&code, id, buffer, length, set.validate != 0);
    if (code >= 0 && &set == &dynamicsSet_ && !set.validate) {
        // Unvalidated commits still need the dynLimits of the new values.
        auto* dynamics = static_cast<DynamicsParameterBuffer*>(editor.buffer);
        dynamics->RebuildCoordinateDynLimits();
        dynamics->RebuildPathDynLimits();
    }
    // A failed write skips the commit but still ends the edit; leaving it open would make
    // CommitSet refuse the set.
    if (code >= 0) code = set.Commit(editor);
    set.EndEdit();
    return code;
}

HRESULT CMoverMotion::WriteMoverParameter(uint32_t id, uint32_t length, const void* buffer) {
    using namespace position_limit_pid;
    if (Bound(positionLimitSet_, PositionLimitMap, id)) {
        const HRESULT code = WriteSetParameter(positionLimitSet_, PositionLimitMap, id, length, buffer);
        // Other success codes are folded into 0 below.
        if (code < 0) return code;
        // The commit raised limitsChanged_: the cycle hands the size on.
        return 0;
    }
    if (id == 0x050301DFu || id == 0x050301F3u) {
        // Kept under the position-limit set's lock, taken over by the cycle.
        HRESULT code = 0;
        positionLimitSet_.UnderLock([&] {
            code = id == 0x050301DFu ? WriteOptional(trackValueSet_, &trackValue_, 8, length, buffer)
                                     : WriteOptional(trackLimitsSet_, trackLimits_, 32, length, buffer);
            // Raised under the same lock as the value, and only for an accepted write. Clearing
            // counts as one, so the cycle also learns that an override is gone.
            if (code >= 0) trackLimitsChanged_ = 1;
        });
        return code;
    }
    if (Bound(dynamicsSet_, DynamicsMap, id)) return WriteSetParameter(dynamicsSet_, DynamicsMap, id, length, buffer);
    if (Bound(initialPositionSet_, InitialPositionMap, id)) {
        return WriteSetParameter(initialPositionSet_, InitialPositionMap, id, length, buffer);
    }
    return kHrUnknown;
}

void CMoverMotion::TakeParameterHandOver() {
    // Flags and values are taken and the flags cleared in one locked step; a write that comes
    // later raises its flag again and is picked up by the next call.
    uint8_t limits = 0, track = 0;
    std::optional<double> stop;
    std::optional<DynamicsLimits> halt;
    positionLimitSet_.UnderLock([&] {
        limits = limitsChanged_;
        track = trackLimitsChanged_;
        limitsChanged_ = trackLimitsChanged_ = 0;
        // Left empty if no value is set, which the planner receives as the removal of its
        // override.
        if (trackValueSet_) stop = trackValue_;
        if (trackLimitsSet_) halt = DynamicsLimits{trackLimits_[0], trackLimits_[1], trackLimits_[2], trackLimits_[3]};
    });
    if (limits) {
        // Read after the lock is released, through a reader on the active buffer. The
        // single-coordinate, XY and track planners must all get the same size, or they would plan
        // for different footprints.
        ParameterSetReader<MotionPositionLimitBuffer> active(positionLimitSet_);
        const double w = active->values.sizeX.Value();
        const double h = active->values.sizeY.Value();
        xyc_->SetGeometry(w, h, active->values.sizeFactor.Value());
        xyPlanner_->SetFootprintWidth(w);
        xyPlanner_->SetFootprintHeight(h);
        track_.planner->SetFootprintWidth(w);
        track_.planner->SetFootprintHeight(h);
    }
    // Both values are handed on even if one changed, as they share a flag.
    if (track) {
        track_.planner->SetStopOverride(stop);
        track_.planner->SetHaltLimits(halt);
    }
}

HRESULT CMoverMotion::CommitSet(DoubleBufferedParameterSet& set) {
    // A set that already validates cannot be committed this way a second time until its flag is
    // reset.
    if (set.validate || set.editOpen) return kHrLive;
    // Switched on before the edit begins, so the values gathered so far are committed under
    // validation although nothing is written. A failure switches it off again, which lets a later
    // attempt start over.
    set.validate = 1;
    DoubleBufferedParameterSet::Editor editor = set.BeginEdit();
    HRESULT code = editor.buffer ? set.Commit(editor) : kHrEdit;
    set.EndEdit();
    if (code < 0) set.validate = 0;
    return code;
}

HRESULT CMoverMotion::CommitMoverParameterSets(bool withInitialPosition) {
    // Each set is committed only if those before it succeeded; the initial position, if wanted,
    // comes last.
    HRESULT code = CommitSet(positionLimitSet_);
    if (code < 0) return code;
    code = CommitSet(dynamicsSet_);
    if (code < 0) {
        // Takes back the flag of the set that had succeeded; otherwise the next attempt would stop
        // at it with kHrLive.
        positionLimitSet_.validate = 0;
        return code;
    }
    if (withInitialPosition) {
        code = CommitSet(initialPositionSet_);
        if (code < 0) {
            // The same for both earlier sets if the initial position fails. Just the flags are
            // reset here, not the committed values.
            positionLimitSet_.validate = 0;
            dynamicsSet_.validate = 0;
        }
    }
    return code;
}
