// The records every point-to-point planning step shares: the limit class
// that decides how a candidate's stop is built, the three cached stop slots
// the candidates live in, the bracket of the switch search over them and
// the settings of its steps.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/limit_record.h"

// Which limits govern the stop that ends every candidate. The value is the
// kind of a switch search modulo 4.
enum class LimitClass : uint32_t {
    SymmetricLimits = 0,
    LimitsWithHigherDeceleration = 1,
    AsymmetricLimits = 2,
    LimitsWithHigherDecelerationAndJerk = 3,
};
inline constexpr uint32_t kLimitClassCount = 4;

// The values each class carries, in this order.
struct SymmetricLimits {
    double velocity;
    double acceleration;  // also the deceleration
    double jerk;
};

struct LimitsWithHigherDeceleration {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    double higherDeceleration;
};

struct AsymmetricLimits {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};

struct LimitsWithHigherDecelerationAndJerk {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    double higherDeceleration;
    double higherJerk;
};

// The class with its values: the variant index is the LimitClass.
using ClassLimits =
    std::variant<SymmetricLimits, LimitsWithHigherDeceleration, AsymmetricLimits, LimitsWithHigherDecelerationAndJerk>;

inline LimitClass LimitClassOf(const ClassLimits& limits) { return static_cast<LimitClass>(limits.index()); }

// The jerk with which a reversal ramps its acceleration down to the zero
// crossing: the higher jerk under the class that has one, else the jerk.
inline double ReversalJerk(const SymmetricLimits& c) { return c.jerk; }
inline double ReversalJerk(const LimitsWithHigherDeceleration& c) { return c.jerk; }
inline double ReversalJerk(const AsymmetricLimits& c) { return c.jerk; }
inline double ReversalJerk(const LimitsWithHigherDecelerationAndJerk& c) { return c.higherJerk; }
inline double ReversalJerk(const ClassLimits& limits) {
    return std::visit([](const auto& c) { return ReversalJerk(c); }, limits);
}

// The class of a command's record under the higher limits of it and a
// second record; a NaN jerk on either side falls into the class with the
// higher jerk. Inline: every stop of a command's record classifies.
inline ClassLimits ClassifyLimits(const LimitRecord& record, const HigherLimits& higher) {
    if (!(record.jerk >= higher.jerk)) {
        return LimitsWithHigherDecelerationAndJerk{record.velocity,     record.acceleration, record.deceleration,
                                                   record.jerk,         higher.deceleration, higher.jerk};
    }
    if (!(record.deceleration >= higher.deceleration)) {
        return LimitsWithHigherDeceleration{record.velocity, record.acceleration, record.deceleration, record.jerk,
                                            higher.deceleration};
    }
    if (record.deceleration == record.acceleration) {
        return SymmetricLimits{record.velocity, record.acceleration, record.jerk};
    }
    return AsymmetricLimits{record.velocity, record.acceleration, record.deceleration, record.jerk};
}

// One cached stop: engaged when the whole stop was built. Its first knot is
// the state it stops from (time 0, jerk 0, tag Start), its last the state at
// rest.
using StopSlot = std::optional<KnotBuffer11>;

struct StopSlotCache {
    StopSlot slots[3];

    // The slots start empty, but are made engaged and emptied: the library
    // zero-fills the whole storage of a disengaged optional built by
    // default (1.9 kB for the three, in every planner), while an engaged one
    // leaves the knots unwritten.
    StopSlotCache() : slots{StopSlot{std::in_place}, StopSlot{std::in_place}, StopSlot{std::in_place}} { Clear(); }
    // One by one, not in a loop: so the compiler sees each flag just set and
    // leaves three stores (a loop read each back).
    void Clear() {
        slots[0].reset();
        slots[1].reset();
        slots[2].reset();
    }
};

// A stop a slot is owed: the move's entry knew the side of the target
// without it, so it is built only when a bracket end needs it, from the
// state the entry would have stopped from and mirrored with the problem.
struct OwedStop {
    uint32_t slot = 0;
    KnotSample from;
    bool mirrored = false;

    // The first knot the stop will have.
    KnotSample Start() const {
        if (!mirrored) return from;
        return KnotSample{ExtendedPosition::Negate(from.position), -from.velocity, -from.acceleration};
    }
};

// Which slot plays which part; always a permutation of 0, 1 and 2, so that
// roles are exchanged by swapping two fields, never by copying slots.
struct StopSlotRoles {
    StopSlotCache* cache = nullptr;
    uint32_t low = 0;    // its stop ends short of the target
    uint32_t high = 1;   // its stop reaches or passes the target
    uint32_t spare = 2;  // free for the next stop
    // A slot left empty until its stop is needed; it holds it once engaged.
    OwedStop* owed = nullptr;

    // The slot of a role index; an index outside the cache is fatal.
    StopSlot& Slot(uint32_t index) const;
    StopSlot& Low() const { return Slot(low); }
    StopSlot& High() const { return Slot(high); }
    StopSlot& Spare() const { return Slot(spare); }
};

// Inline: every plan's entry asks for a role's slot.
[[gnu::always_inline]] inline StopSlot& StopSlotRoles::Slot(uint32_t index) const {
    if (cache == nullptr || index >= 3) RaiseFatalError(kFatalIndexOutOfBounds);
    return cache->slots[index];
}

// The stop a slot holds; reading an empty slot is fatal. Inline, as the
// residual: the searches ask them at every bracket end.
inline KnotBuffer11& EngagedStop(StopSlot& slot) {
    if (!slot.has_value()) RaiseAbsentValue();
    return *slot;
}
inline const KnotBuffer11& EngagedStop(const StopSlot& slot) {
    if (!slot.has_value()) RaiseAbsentValue();
    return *slot;
}

// Target minus the position where the slot's stop ends, as a double; > 0
// when the stop ends short of the target. The slot must be engaged.
inline double StopResidual(const ExtendedPosition& target, const StopSlot& slot) {
    const KnotBuffer11& stop = EngagedStop(slot);
    // An engaged slot without knots, or with a count past its storage, has
    // no last knot to read.
    if (stop.count == 0 || stop.count > KnotBuffer11::kCapacity) RaiseAbsentValue();
    return ExtendedPosition::Subtract(target, stop.knots[stop.count - 1].position).ToDouble();
}

struct BracketEntry {
    double x = 0.0;             // switch value
    StopSlot* stop = nullptr;   // slot holding the candidate of x
    double residual = 0.0;      // target minus where that candidate ends
};

// Three entries reached through `entries` and the three indices, never by
// position. `entries` always points at the bracket's own entries: copies
// rebind it, so a copied plan never reads another plan's bracket.
struct SearchBracket {
    BracketEntry* entries = entry;
    uint32_t low = 0;
    uint32_t high = 1;
    uint32_t spare = 2;
    BracketEntry entry[3];

    SearchBracket() = default;
    SearchBracket(const SearchBracket& other) { *this = other; }
    SearchBracket& operator=(const SearchBracket& other) {
        entries = entry;
        low = other.low;
        high = other.high;
        spare = other.spare;
        for (int i = 0; i < 3; ++i) entry[i] = other.entry[i];
        return *this;
    }

    // The entry at an index; an index outside the three is fatal.
    BracketEntry& At(uint32_t index) const;
    BracketEntry& Low() const { return At(low); }
    BracketEntry& High() const { return At(high); }
    BracketEntry& Spare() const { return At(spare); }
};

// Fills the bracket from the candidates of x0 (in the roles' low slot) and
// x1 (in the high slot), which must both be engaged; the spare entry gets
// the spare slot, which may be empty, with switch value 0 and residual 0.
void InitSearchBracket(SearchBracket& bracket, double x0, double x1, const StopSlotRoles& roles,
                       const ExtendedPosition& target);

// Settings of the interpolate-truncate-project search step. Every driver
// builds them afresh from these defaults.
struct ItpSettings {
    double truncationScale = 0.1;    // kappa1: truncation = scale * width^power
    double truncationPower = 2.0;    // kappa2; the width is squared exactly at 2.0
    int32_t slackSteps = 2;          // halvings added to the initial projection radius
    double relativeTolerance = 1e-15;
    double absoluteTolerance = 1e-12;  // 0 makes the radius epsilon relative
    uint32_t maxIterations = 100;
};
