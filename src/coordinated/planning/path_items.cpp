/*
 * Reads typed fields out of an element's raw bytes, checks dynamics values and forwards status
 * changes. The field readers all end in ReadAt, which leaves its output untouched on failure; the
 * accessors rely on that by presetting the value they return for a field that does not fit.
 */
#include "coordinated/planning/path_items.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "runtime/util/no_value.h"

bool IsValidDynamicsValue(double x) {
    if (std::isfinite(x)) return x > 0 && x != kPlcInvalid;
    // Markers are matched by bit pattern, since == is false for every NaN.
    return HasBits(x, kDefaultBits) || HasBits(x, kMaximumBits) || HasBits(x, kIgnoreBits);
}

bool IsExplicitDynamicsValue(double x) {
    if (HasBits(x, kDefaultBits) || HasBits(x, kIgnoreBits)) return false;
    return x != kPlcDefault && x != kPlcIgnore;
}

namespace {
template <class T>
bool ReadAt(const PathElementRef& e, uint32_t offset, T& out) {
    // The sum is formed in 64 bits so that a large offset cannot wrap. A 2-byte field at 48 fits
    // an element of 50 bytes; a 4-byte field there needs 52 and is refused.
    if (!e.data || uint64_t(offset) + sizeof(T) > e.size) return false;
    std::memcpy(&out, e.data + offset, sizeof(T));
    return true;
}
}  // namespace

bool PathElementRef::ReadU32(uint32_t offset, uint32_t& out) const { return ReadAt(*this, offset, out); }
bool PathElementRef::ReadI16(uint32_t offset, int16_t& out) const { return ReadAt(*this, offset, out); }
bool PathElementRef::ReadU16(uint32_t offset, uint16_t& out) const { return ReadAt(*this, offset, out); }
bool PathElementRef::ReadF64(uint32_t offset, double& out) const { return ReadAt(*this, offset, out); }

bool PathElementRef::ReadList(uint32_t countField, uint32_t listOffsetField, const double*& values,
                              uint32_t& count) const {
    uint32_t n = 0, at = 0;
    if (!ReadU32(countField, n) || !ReadU32(listOffsetField, at)) return false;
    // Three doubles at offset 72 need 72 + 24 = 96 bytes. The offset must be a multiple of 8 even
    // for an empty list, which then yields null and succeeds.
    if (uint64_t(at) + uint64_t(n) * sizeof(double) > size || at % alignof(double) != 0) return false;
    // The element's bytes are 8-aligned where the command keeps them.
    values = n ? reinterpret_cast<const double*>(data + at) : nullptr;
    count = n;
    // The outputs are already written when this address test fails, so only the result tells
    // whether they may be used.
    return values == nullptr || reinterpret_cast<uintptr_t>(values) % alignof(double) == 0;
}

uint32_t PathElementRef::Type() const {
    uint32_t v = 0;
    return ReadU32(path_element::kType, v) ? v : 0;
}
uint32_t PathElementRef::ElementId() const {
    uint32_t v = 0;
    return ReadU32(path_element::kId, v) ? v : 0;
}

namespace {
double DoubleOr(const PathElementRef& e, uint32_t offset) {
    double v = kInvalidMarker;
    e.ReadF64(offset, v);
    return v;
}
}  // namespace

double PathElementRef::Velocity() const { return DoubleOr(*this, path_element::kVelocity); }
double PathElementRef::Acceleration() const { return DoubleOr(*this, path_element::kAcceleration); }
double PathElementRef::Deceleration() const { return DoubleOr(*this, path_element::kDeceleration); }
double PathElementRef::Jerk() const { return DoubleOr(*this, path_element::kJerk); }
int16_t PathElementRef::BufferMode() const {
    int16_t v = -1;
    return ReadI16(path_element::kBufferMode, v) ? v : int16_t(-1);
}
int16_t PathElementRef::TransitionMode() const {
    int16_t v = -1;
    return ReadI16(path_element::kTransitionMode, v) ? v : int16_t(-1);
}

void CompleteStatus(const StatusRef& ref, int32_t errorId) {
    // An item without a command status is legal and is skipped here, so callers need no test of
    // their own.
    if (ref.status) ref.status->Complete(errorId, ref.slot);
}

void SetStatusState(const StatusRef& ref, int32_t state, int32_t errorId) {
    if (ref.status) ref.status->SetState(state, errorId, ref.slot);
}
