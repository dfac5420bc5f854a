/*
 * Converts motion states between the axis space, which has id 0, and a second space that lies
 * either on a track or behind a transform. TrackSpace works in steps: a part position becomes a
 * track position, the own space uses the same coordinates as the track, and a constant offset
 * leads from there to the axis. BindTrackSpace has to succeed first, because it reads the track,
 * fixes the reference and computes that offset. TransformSpace keeps no such geometry and leaves
 * the calculation to its transform object. A position of DBL_MAX means that there is none and
 * passes through the conversions without being calculated with.
 */
#include "axis/commands/companions/position_spaces.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "math/nearly_equal.h"
#include "runtime/services/memory.h"

namespace {
namespace position_spaces_detail {

bool IsFiniteState(const SpaceState& s) {
    return std::isfinite(s.position) && std::isfinite(s.velocity) && std::isfinite(s.acceleration);
}

// The largest double stands for "no position".
bool IsNoPosition(double x) { return x == DBL_MAX; }

// Puts the low 16 bits of a foreign answer into this family of result codes: 0x1234 becomes
// 0x98111234. Callers come here only for answers of 2 and above; 0 and 1 count as success.
HRESULT FromAnswer(int32_t answer) { return Hr(0x98110000u | (static_cast<uint32_t>(answer) & 0xFFFFu)); }

// The length goes in as the buffer size and comes back as the size delivered. A short answer is an
// error, so a partly filled value is never used.
HRESULT ReadExact(IComponentObject* object, uint32_t pid, uint32_t size, void* data) {
    uint32_t length = size;
    const HRESULT r = object->GetObjPara(pid, &length, data, 0);
    if (r != S_OK_) return r;
    return length == size ? S_OK_ : kHrWrongSize;
}

}  // namespace position_spaces_detail
}  // namespace

// The start is the sum of the lengths before the part: with lengths 10 and 20, the second part
// starts at 10. It is left untouched when the id is not found. The returned pointer leads into
// parts and is valid only while that list is unchanged.
const TrackPart* TrackDescription::FindPart(int32_t id, double* start) const {
    double sum = 0.0;
    for (const TrackPart& part : parts) {
        if (static_cast<int32_t>(part.id) == id) {
            if (start) *start = sum;
            return &part;
        }
        sum += part.length;
    }
    return nullptr;
}

TrackDescriptionResult ReadTrackDescription(IComponentObject* object) {
    using position_spaces_detail::ReadExact;
    if (!object) return {kHrInterfaceMissing, {}};
    uint32_t oid = 0;
    HRESULT r = object->GetObjectId(&oid);
    if (r != S_OK_) return {r, {}};
    uint8_t closed = 0;
    double startOffset = 0.0;
    int32_t direction = 0;
    if ((r = ReadExact(object, kPidTrackClosed, 1, &closed)) != S_OK_) return {r, {}};
    if ((r = ReadExact(object, kPidTrackStartOffset, 8, &startOffset)) != S_OK_) return {r, {}};
    uint32_t needed = 0;
    // Asks for the size only. Without a buffer, the wrong-size answer is the expected one and
    // carries the needed bytes; plain success means that there are no parts.
    r = object->GetObjPara(kPidTrackParts, &needed, nullptr, 0);
    if (r != S_OK_ && r != kHrWrongSize) return {r, {}};
    if (r == S_OK_) needed = 0;
    // The size comes from outside: whole records and a sane count only.
    if (needed % sizeof(TrackPart) != 0 || needed / sizeof(TrackPart) > kMaxTrackParts) return {kHrWrongSize, {}};
    RtSharedPtr<TrackDescription> track = MakeShared<TrackDescription>();
    const uint32_t n = needed / static_cast<uint32_t>(sizeof(TrackPart));
    track->parts.Resize(n);
    // Reads with the size just learned; if the object now delivers another length, the whole read
    // fails.
    if (n != 0 && (r = ReadExact(object, kPidTrackParts, needed, track->parts.Data())) != S_OK_) return {r, {}};
    if ((r = ReadExact(object, kPidTrackDirection, 4, &direction)) != S_OK_) return {r, {}};
    if (!std::isfinite(startOffset)) return {kHrSpaceBadTrack, {}};
    double total = 0.0;
    for (const TrackPart& part : track->parts) {
        // Lengths must not be negative, because the search in TrackToPart relies on part starts
        // that never decrease.
        if (!std::isfinite(part.length) || part.length < 0.0) return {kHrSpaceBadTrack, {}};
        total += part.length;
    }
    if (direction == -1) {
        // A track in the negative direction has its parts reversed, so that summed lengths grow
        // with the track position. The index j is one past the partner: with five parts, 0 and 4
        // then 1 and 3 change places, and the middle one stays.
        for (uint32_t i = 0, j = n; i + 1 < j; ++i, --j) {
            const TrackPart t = track->parts[i];
            track->parts[i] = track->parts[j - 1];
            track->parts[j - 1] = t;
        }
    }
    track->closed = closed != 0;
    track->startOffset = startOffset;
    track->direction = direction;
    track->trackId = static_cast<int32_t>(oid);
    track->totalLength = total;
    return {S_OK_, static_cast<RtSharedPtr<TrackDescription>&&>(track)};
}

// The copy keeps bound and reference, so a later BindTrackSpace holds on to the old reference
// instead of finding a new one. The offset listener is not taken over.
TrackSpace::TrackSpace(const TrackSpace& o)
    : ownSpaceId(o.ownSpaceId),
      bound(o.bound),
      reference(o.reference),
      track(o.track),
      offset(o.offset),
      activeTrack(o.activeTrack),
      parameterSource(o.parameterSource) {}

// A part covers its start but not its end, so a position equal to the length belongs to no
// position on it. With start offset 100, 10 before the part, length 20 and position 5, direction 1
// gives 115; direction -1 counts from the far end, gives 125 and turns the signs of velocity and
// acceleration.
bool TrackSpace::PartToTrack(const SpaceState& s, SpaceState& out) const {
    if (!position_spaces_detail::IsFiniteState(s) || !track) return false;
    double before = 0.0;
    const TrackPart* part = track->FindPart(s.spaceId, &before);
    if (!part || !(s.position >= 0.0 && s.position < part->length)) return false;
    const double start = track->startOffset;
    if (track->direction == 1) {
        out = {s.velocity, s.acceleration, start + before + s.position, track->trackId};
    } else if (track->direction == -1) {
        out = {-s.velocity, -s.acceleration, start + before + part->length - s.position, track->trackId};
    } else {
        out = {0.0, 0.0, std::nan(""), track->trackId};
    }
    return true;
}

bool TrackSpace::TrackToPart(const SpaceState& s, SpaceState& out) const {
    if (!position_spaces_detail::IsFiniteState(s) || !track || s.spaceId != track->trackId) return false;
    const double total = track->totalLength;
    const double start = track->startOffset;
    // A track without length has no positions, and the remainder below needs a divisor above zero.
    if (!(total > 0.0)) return false;
    // Measured from the start offset, so that what PartToTrack gives comes back.
    if (!track->closed && !(s.position - start >= 0.0 && s.position - start < total)) return false;
    // On a closed track this removes whole laps. With start 100, total 50 and position 160, x is
    // 10; after a first part of length 10 this falls at the start of the second.
    const double x = FmodPositive(s.position - start, total);
    double partStart = 0.0;
    for (const TrackPart& part : track->parts) {
        if (x < partStart + part.length) {
            const double sign = track->direction < 0 ? -1.0 : 1.0;
            const double p = sign < 0.0 ? start + partStart + part.length - s.position : s.position - (start + partStart);
            // The part position was taken from the full position, laps included, so it is reduced
            // by the track length. In the example above, in direction 1, 160 - 110 = 50 becomes 0.
            out = {sign * s.velocity, sign * s.acceleration, FmodPositive(p, total), static_cast<int32_t>(part.id)};
            return true;
        }
        partStart += part.length;
    }
    // Can be reached although x is below the total: the total of a reversed track was summed in
    // the other order and may round differently.
    return false;
}

bool TrackSpace::IsKnownSpace(int32_t id) {
    if (id == 0 || id == ownSpaceId) return true;
    return track && track->FindPart(id, nullptr) != nullptr;
}

// Common path of the conversions into the own space. The caller chooses the code for a space that
// is neither the axis, the own space nor a part. The output may already be written when the
// position turns out to be off the track, so callers pass a local and copy it on success.
HRESULT TrackSpace::OnTrack(const SpaceState& s, SpaceState& out, HRESULT unknown) const {
    using position_spaces_detail::IsNoPosition;
    if (!bound || !track) return kHrSpaceNotBound;
    if (s.spaceId == 0 || s.spaceId == ownSpaceId) {
        out = s;
        // The axis runs ahead of the own space by the offset: with offset 15, axis position 130 is
        // 115 here.
        if (s.spaceId == 0 && !IsNoPosition(s.position)) out.position = s.position - offset;
        out.spaceId = ownSpaceId;
        // A closed track has no ends to leave, so only an open one is checked against its length.
        if (IsNoPosition(s.position) || track->closed) return S_OK_;
        const double x = out.position - track->startOffset;
        return x >= 0.0 && x < track->totalLength ? S_OK_ : kHrSpaceOffTrack;
    }
    if (!track->FindPart(s.spaceId, nullptr)) return unknown;
    if (IsNoPosition(s.position)) {
        out = s;
        out.spaceId = ownSpaceId;
        return S_OK_;
    }
    if (!PartToTrack(s, out)) return kHrSpaceOffTrack;
    out.spaceId = ownSpaceId;
    return S_OK_;
}

// Leaves the state unchanged on failure. A state already in axis space returns at once, without a
// call to the listener.
HRESULT TrackSpace::ToAxisSpace(SpaceState& s) {
    if (!bound) return kHrSpaceNotBound;
    if (s.spaceId == 0) return S_OK_;
    SpaceState own{};
    const HRESULT r = OnTrack(s, own, kHrSpaceNotBound);
    if (r != S_OK_) return r;
    if (!position_spaces_detail::IsNoPosition(own.position)) own.position += offset;
    own.spaceId = 0;
    if (offsetListener) offsetListener(offset);
    s = own;
    return S_OK_;
}

HRESULT TrackSpace::ToAxisSpaceChecked(const SpaceState& s, SpaceState& out) {
    if (!bound) return kHrSpaceNotBound;
    // Narrower than ToAxisSpace: of the parts, only the one that holds the reference is accepted.
    if (s.spaceId != 0 && s.spaceId != ownSpaceId && s.spaceId != reference.spaceId) return kHrSpaceUnknown;
    out = s;
    return ToAxisSpace(out);
}

HRESULT TrackSpace::SetReference(const SpaceState& s) {
    if (!bound) return kHrSpaceNotBound;
    SpaceState own{};
    const HRESULT r = OnTrack(s, own, kHrSpaceUnknown);
    if (r != S_OK_) return r;
    SpaceState onTrack = own;
    // Own and track coordinates are the same, so changing the id is enough; TrackToPart accepts
    // nothing but the track id.
    onTrack.spaceId = track->trackId;
    SpaceState part{};
    if (!TrackToPart(onTrack, part)) return kHrSpaceOffTrack;
    // The offset does not follow at once; it is computed from the new reference by the next
    // BindTrackSpace.
    reference = part;
    return S_OK_;
}

// Only shifts the position and does not test it against the track ends; ValidateState does that.
HRESULT TrackSpace::FromAxisSpace(const SpaceState& s, SpaceState& out) {
    if (!bound) return kHrSpaceNotBound;
    if (s.spaceId != 0) return kHrSpaceUnknown;
    out = s;
    if (!position_spaces_detail::IsNoPosition(s.position)) out.position = s.position - offset;
    out.spaceId = ownSpaceId;
    if (offsetListener) offsetListener(offset);
    return S_OK_;
}

HRESULT TrackSpace::ValidateState(const SpaceState& s) {
    if (!bound) return kHrSpaceNotBound;
    SpaceState own{};
    return OnTrack(s, own, kHrSpaceUnknown);
}

// State and id are written together and only on success, so a record never names a space that the
// state is not in.
HRESULT TrackSpace::ConvertForRecord(SpaceState& s, int32_t& id) {
    SpaceState own{};
    const HRESULT r = OnTrack(s, own, kHrSpaceUnknown);
    if (r != S_OK_) return r;
    s = own;
    id = ownSpaceId;
    return S_OK_;
}

HRESULT TrackSpace::ConvertForTarget(SpaceState& s, int32_t* record) {
    if (!record) return E_POINTER_;
    return ConvertForRecord(s, record[0]);
}

HRESULT TrackSpace::ConvertForTargetSecond(SpaceState& s, int32_t* record) {
    if (!record) return E_POINTER_;
    return ConvertForRecord(s, record[1]);
}

// Can be called again on a bound space: the reference is then kept, and only the track, if it
// changed, the own id and the offset are renewed. The given state must be in axis space.
HRESULT TrackSpace::BindTrackSpace(IAxis* axis, const SpaceState& t, double o) {
    using position_spaces_detail::FromAnswer;
    if (!axis) return kHrInterfaceMissing;
    if (t.spaceId != 0) return kHrSpaceNotBound;
    uint32_t axisId = 0;
    const int32_t answer = axis->GetAxisId(&axisId);
    if (answer >= 2) return FromAnswer(answer);
    void* face = nullptr;
    if (axis->QueryInterface(kIidComponentObject, &face) != S_OK_ || !face) return kHrInterfaceMissing;
    auto* object = static_cast<IComponentObject*>(face);
    uint32_t trackOid = 0;
    HRESULT r = object->GetObjectId(&trackOid);
    // From here to the Release call, errors are collected in r instead of returned, because the
    // queried interface must be given back on every path. A track with the id already held is not
    // read again.
    if (r == S_OK_ && !(track && track->trackId == static_cast<int32_t>(trackOid))) {
        TrackDescriptionResult read = ReadTrackDescription(object);
        r = read.result;
        if (r == S_OK_) {
            if (bound && !read.track->FindPart(reference.spaceId, nullptr)) {
                r = kHrSpaceOffTrack;  // the old track stays
            } else {
                track = read.track;
                activeTrack = read.track;
            }
        }
    }
    object->Release();
    if (r != S_OK_) return r;
    if (!bound) {
        SpaceState ref{};
        if (parameterSource) {
            SpaceReferenceRecord record{};
            uint32_t length = sizeof record;
            r = parameterSource->ReadParameter(kPidSpaceReference, &length, &record);
            if (r != S_OK_) return r;
            if (length != sizeof record) return kHrWrongSize;
            ref = record.state;
            // The stored reference may be given on the track or on a part. It is kept as a part
            // position in both cases; for a part, the conversion serves only as a check that the
            // position exists.
            ref.position += o;
            SpaceState converted{};
            if (ref.spaceId == track->trackId) {
                if (!TrackToPart(ref, converted)) return kHrSpaceOffTrack;
                ref = converted;
            } else if (!PartToTrack(ref, converted)) {
                return kHrSpaceOffTrack;
            }
        } else {
            // Without a parameter source, the start position is taken as a track position.
            SpaceState onTrack = t;
            onTrack.spaceId = track->trackId;
            if (!TrackToPart(onTrack, ref)) return kHrSpaceOffTrack;
        }
        reference = ref;
        bound = true;
    }
    if (axisId == 0) return kHrSpaceNotBound;
    SpaceState refOnTrack{};
    if (!PartToTrack(reference, refOnTrack)) return kHrSpaceNotBound;
    ownSpaceId = static_cast<int32_t>(axisId);
    // Makes the reference point coincide with the given axis position: axis 130 and a reference at
    // 115 on the track give an offset of 15.
    offset = t.position - refOnTrack.position;
    return S_OK_;
}

TrackSpaceResult CreateTrackSpace(IAxis* axis, const TrackSpace* existing,
                                  const RtSharedPtr<SpaceParameterSource>& source, const SpaceState& start,
                                  double startOffset) {
    void* memory = MemAlloc(sizeof(TrackSpace));
    if (!memory) return {kHrCreationFailed, {}};
    // Binding works on a copy, so the existing space stays as it was even if this fails. The
    // source argument counts only for a fresh space; a copy brings its own.
    TrackSpace* space = existing ? ::new (memory) TrackSpace(*existing) : ::new (memory) TrackSpace(source);
    RtSeparateRefCountBlock* block = RtRefCountAllocate(space, &detail::SeparateBlockOps<TrackSpace>::kTable);
    if (!block) {
        // No reference count owns the object yet, so it has to be deleted by hand. Once the handle
        // is set, a failed binding releases it.
        MemDelete(space);
        return {kHrCreationFailed, {}};
    }
    RtSharedPtr<TrackSpace> handle;
    handle.Reset(space, block);
    const HRESULT r = handle->BindTrackSpace(axis, start, startOffset);
    if (r != S_OK_) return {r, {}};
    return {S_OK_, static_cast<RtSharedPtr<TrackSpace>&&>(handle)};
}

// A transform is required even when source and target are the same. If the transform itself fails,
// the output already holds the old values under the new id, so callers that must preserve their
// state convert into a local.
HRESULT TransformSpace::ConvertTo(const SpaceState& s, int32_t target, SpaceState& out) {
    if (!IsKnownSpace(s.spaceId) || !IsKnownSpace(target)) return kHrSpaceUnknown;
    if (!transform) return kHrSpaceNoTransform;
    out = s;
    if (s.spaceId == target) return S_OK_;
    out.spaceId = target;
    if (IsNearlyEqual(s.position, DBL_MAX, 5e-13, 1e-12)) return S_OK_;
    TransformRecord record{s.position, s.velocity, s.acceleration};
    // Forward leads into the own space; every other target is reached by the inverse.
    const int32_t answer = target == ownSpaceId ? transform->Forward(record) : transform->Inverse(record);
    if (answer >= 2) return position_spaces_detail::FromAnswer(answer);
    out.position = record.position;
    out.velocity = record.velocity;
    out.acceleration = record.acceleration;
    return S_OK_;
}

HRESULT TransformSpace::ToAxisSpace(SpaceState& s) {
    SpaceState out{};
    const HRESULT r = ConvertTo(s, 0, out);
    if (r == S_OK_) s = out;
    return r;
}

HRESULT TransformSpace::FromAxisSpace(const SpaceState& s, SpaceState& out) {
    if (s.spaceId != 0) return kHrSpaceUnknown;
    return ConvertTo(s, ownSpaceId, out);
}

HRESULT TransformSpace::ToAxisSpaceChecked(const SpaceState& s, SpaceState& out) { return ConvertTo(s, 0, out); }

// Converts a single value at a given place. On failure the value is 0.0, which is also a possible
// result, so the code has to be checked first.
ValueResult TransformSpace::ConvertValue(double value, double at) {
    if (!transform) return {kHrSpaceNoTransform, 0.0};
    double out = 0.0;
    const int32_t answer = transform->ForwardValue(value, at, out);
    if (answer >= 2) return {position_spaces_detail::FromAnswer(answer), 0.0};
    return {S_OK_, out};
}

ValueResult TransformSpace::ConvertValueBack(double value, double at) {
    if (!transform) return {kHrSpaceNoTransform, 0.0};
    double out = 0.0;
    const int32_t answer = transform->InverseValue(value, at, out);
    if (answer >= 2) return {position_spaces_detail::FromAnswer(answer), 0.0};
    return {S_OK_, out};
}

// Checks the id alone; whether the transform accepts the position shows only in a conversion.
HRESULT TransformSpace::ValidateState(const SpaceState& s) { return IsKnownSpace(s.spaceId) ? S_OK_ : kHrSpaceUnknown; }

// Here the record supplies the id of the target space, whereas TrackSpace writes the resulting id
// into it.
HRESULT TransformSpace::ConvertForTarget(SpaceState& s, int32_t* record) {
    if (!record) return E_POINTER_;
    SpaceState out{};
    const HRESULT r = ConvertTo(s, record[0], out);
    if (r == S_OK_) s = out;
    return r;
}

HRESULT TransformSpace::ConvertForTargetSecond(SpaceState& s, int32_t* record) {
    if (!record) return E_POINTER_;
    SpaceState out{};
    const HRESULT r = ConvertTo(s, record[1], out);
    if (r == S_OK_) s = out;
    return r;
}
