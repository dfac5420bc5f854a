// One-dimensional motion profile: a run of constant-jerk phases, each
// starting at a known state. Record i < count holds the state at the start of
// phase i, its jerk and its start time; record `count` is the end state with
// the end time. Nothing here allocates: storage is inline in the owner or
// belongs to the caller.
#pragma once

#include <cmath>
#include <cstdint>

#include "profiles/limits.h"

struct PhaseRecord {
    double velocity;
    double acceleration;
    double position;
    double jerk;
    double time;  // start of the phase, seconds from the profile's start
};

struct TimedMotionState1D {
    double time;
    double velocity;
    double acceleration;
    double position;
};

struct ValueRange {
    double lowest;
    double highest;
};

// Where a time falls: its phase, the nearer of the phase's two boundary
// records and the offset from that record (negative for the next one).
struct TimeLocation {
    uint32_t phase;
    uint32_t boundary;
    double offset;
};

inline constexpr uint32_t kTimeAfterEnd = 0;
inline constexpr uint32_t kTimeBeforeStart = 1;

struct TimeLocationError {
    uint32_t side;     // kTimeAfterEnd or kTimeBeforeStart
    double overshoot;  // time minus end time, after the end only
};

struct TimeLookup {
    bool found;
    TimeLocation location;    // when found
    TimeLocationError error;  // when not
};

inline constexpr int kAppendRelative = 0;
inline constexpr int kAppendAbsolute = 1;

class Profile;

// The writable view of a profile's storage; owns nothing. Planners and the
// editing operations work on it.
struct PhaseBuffer {
    uint32_t capacity;  // phases; the storage has capacity + 1 records
    uint32_t* count;
    PhaseRecord* records;

    uint32_t Count() const { return *count; }
    PhaseRecord& EndRecord() const { return records[*count]; }
    double EndTime() const { return records[*count].time; }
    MotionState1D EndMotionState() const {
        const PhaseRecord& e = records[*count];
        return {e.velocity, e.acceleration, e.position};
    }
    // count 0 and record 0 = {state, jerk 0, time 0}.
    inline void Reset(const MotionState1D& start) const;

    // Appending; a duration <= 0 appends nothing. A new phase that does not
    // fit raises fatal error 17; merging into an equal last jerk never does.
    inline void AppendPhase(double duration, double jerk, double endAcceleration, double endVelocity,
                            double endPosition, bool merge) const;
    void AppendPhaseByJerk(double duration, double jerk, bool merge) const;
    inline void AppendPhaseToAcceleration(double duration, double jerk, double endAcceleration, bool merge) const;
    inline bool AppendProfile(int mode, const PhaseBuffer& other) const;
    bool CopyFrom(const PhaseBuffer& other) const;
    bool AssignConcatenation(const PhaseBuffer& first, const PhaseBuffer& second) const;
    void TruncateAt(double time) const;
    void DropPrefix(double time) const;
    void AddConstantAcceleration(double acceleration) const;
    // Back from a frame moving with `velocity` to absolute coordinates.
    void AddVelocity(double velocity) const;
    inline void Negate() const;
};

// Fatal error 17: a phase appended to a full buffer.
[[noreturn]] void RaisePhaseBufferFull();

// Inline: the planners reset and append for every part plan they try, and
// append the part plans they keep.
inline void PhaseBuffer::Reset(const MotionState1D& s) const {
    *count = 0;
    records[0] = {s.velocity, s.acceleration, s.position, 0.0, 0.0};
}

inline void PhaseBuffer::AppendPhase(double d, double j, double aEnd, double vEnd, double pEnd, bool merge) const {
    if (!(d > 0.0)) return;
    uint32_t& n = *count;
    if (merge && n > 0 && records[n - 1].jerk == j) {
        PhaseRecord& e = records[n];
        e.position = pEnd;
        e.velocity = vEnd;
        e.acceleration = aEnd;
        e.time += d;
        return;
    }
    if (n >= capacity) RaisePhaseBufferFull();
    PhaseRecord& e = records[n];
    PhaseRecord& next = records[n + 1];
    next.position = pEnd;
    next.velocity = vEnd;
    next.acceleration = aEnd;
    next.jerk = 0.0;
    next.time = e.time + d;
    e.jerk = j;
    ++n;
}

inline void PhaseBuffer::AppendPhaseToAcceleration(double d, double j, double aEnd, bool merge) const {
    const PhaseRecord& r = records[*count];
    const double v = (j / 2.0 * d + r.acceleration) * d + r.velocity;
    const double p = ((j / 6.0 * d + r.acceleration / 2.0) * d + r.velocity) * d + r.position;
    AppendPhase(d, j, aEnd, v, p, merge);
}

inline bool PhaseBuffer::AppendProfile(int mode, const PhaseBuffer& other) const {
    const uint32_t n = *other.count;
    const uint32_t m = *count;
    if (capacity < m + n) return false;
    const double endTime = records[m].time;
    const double endPos = records[m].position;
    for (uint32_t i = 1; i <= n; ++i) {
        const PhaseRecord& o = other.records[i];
        PhaseRecord& r = records[m + i];
        r.velocity = o.velocity;
        r.acceleration = o.acceleration;
        r.time = endTime + o.time;
        r.position = mode == kAppendAbsolute ? o.position : endPos + o.position;
        r.jerk = 0.0;
        records[m + i - 1].jerk = other.records[i - 1].jerk;
    }
    *count = m + n;
    return true;
}

inline void PhaseBuffer::Negate() const {
    const uint32_t n = *count;
    for (uint32_t k = 0; k <= n; ++k) {
        records[k].velocity = -records[k].velocity;
        records[k].acceleration = -records[k].acceleration;
        records[k].position = -records[k].position;
        if (k < n) records[k].jerk = -records[k].jerk;
    }
}

// Time offset at which a phase starting with (v, a) under jerk j has covered
// the signed distance d: the root nearest to zero on the side of d's sign;
// NaN when the cubic has no real root.
double SolveTimeToDistance(double distance, double velocity, double acceleration, double jerk);

// Evaluation interface over a phase buffer. Fixed profiles and views share
// every operation; only their destructors differ.
class Profile : public PhaseBuffer {
public:
    virtual ~Profile() = default;

    double GetEndTime() const { return records[*count].time; }
    // Profiles whose position does not decrease; false outside the position
    // range or when no time reaches the position.
    bool EvaluateAtPosition(double position, double& time, double& velocity, double& acceleration,
                            double& jerk) const;
    // Inline for the cycle: a time inside (start, end] needs no tolerance
    // checks, and a scan finds its phase sooner than a bisection of a few
    // records; the boundaries and outside go the tolerant way.
    bool EvaluateAtTime(double time, double& position, double& velocity, double& acceleration, double& jerk) const {
        const uint32_t n = *count;
        const PhaseRecord* r = records;
        if (!(time > r[0].time && time <= r[n].time))
            return EvaluateAtTimeByLookup(time, position, velocity, acceleration, jerk);
        uint32_t i = 0;
        while (r[i + 1].time < time) ++i;
        const double j = r[i].jerk;
        const PhaseRecord& b = 2.0 * (time - r[i].time) > r[i + 1].time - r[i].time ? r[i + 1] : r[i];
        const double tau = time - b.time;
        position = ((j / 6.0 * tau + b.acceleration / 2.0) * tau + b.velocity) * tau + b.position;
        velocity = (j / 2.0 * tau + b.acceleration) * tau + b.velocity;
        acceleration = j * tau + b.acceleration;
        jerk = j;
        return true;
    }
    MotionState1D GetStartState() const;
    MotionState1D GetEndState() const;
    double GetStartPosition() const { return records[0].position; }
    double GetEndPosition() const { return records[*count].position; }
    uint32_t GetTurningTimes(double* times, uint32_t room, bool includeStart, bool includeEnd) const;
    // Profiles whose position does not increase.
    bool EvaluateAtDescendingPosition(double position, double& time, double& velocity, double& acceleration,
                                      double& jerk) const;

    TimeLookup LocateTime(double time) const;

    ValueRange GetPositionRange() const;
    ValueRange GetAccelerationRange() const;
    static ValueRange GetVelocityRange(const PhaseRecord* records, uint32_t count);
    // Inline: every velocity change a planner tries is checked with it.
    inline bool ExceedsVelocityRange(double vmin, double vmax, uint32_t firstPhase, double relative,
                                     double absolute) const;
    double MinimumGapTo(const Profile& other) const;
    TimedMotionState1D FindStandstill(double fromTime, double lowestAcceleration, double highestAcceleration) const;
    void CopyAccelerations(double* out) const;

private:
    bool EvaluateAtTimeByLookup(double time, double& position, double& velocity, double& acceleration,
                                double& jerk) const;

protected:
    Profile(uint32_t cap, uint32_t* cnt, PhaseRecord* recs) : PhaseBuffer{cap, cnt, recs} {}
    Profile(const Profile&) = default;
    Profile& operator=(const Profile&) = default;
};

inline bool Profile::ExceedsVelocityRange(double vmin, double vmax, uint32_t first, double rel, double abs) const {
    const uint32_t n = *count;
    for (uint32_t i = first; i < n; ++i) {
        const PhaseRecord& r0 = records[i];
        const PhaseRecord& r1 = records[i + 1];
        if (!(r0.acceleration * r1.acceleration < 0.0)) continue;
        const PhaseRecord& k = std::fabs(r1.acceleration) < std::fabs(r0.acceleration) ? r1 : r0;
        const double extreme = k.velocity - k.acceleration * k.acceleration / (2.0 * r0.jerk);
        if (r0.acceleration < 0.0) {
            if ((extreme < vmin - abs && extreme < vmin - std::fabs(extreme + vmin) * rel / 2.0) ||
                extreme == -INFINITY || vmin == INFINITY)
                return true;
        } else {
            if ((extreme > vmax + abs && extreme > vmax + std::fabs(extreme + vmax) * rel / 2.0) ||
                extreme == INFINITY || vmax == -INFINITY)
                return true;
        }
    }
    return false;
}

// A profile over storage that belongs to someone else.
class ProfileView final : public Profile {
public:
    ProfileView(uint32_t capacity, uint32_t* count, PhaseRecord* records) : Profile(capacity, count, records) {}
    explicit ProfileView(const PhaseBuffer& b) : Profile(b.capacity, b.count, b.records) {}
    ~ProfileView() override = default;
};

inline constexpr uint32_t kProfileReaderKind = 4;

class ProfileReader {
public:
    virtual ~ProfileReader() = default;
    virtual bool IsValid() const = 0;
    const Profile& Get() const { return GetChecked(); }
    // Fatal error 9 when the profile is not valid.
    virtual const Profile& GetChecked() const = 0;
    virtual uint32_t GetKind() const = 0;
};

class ProfileWriter {
public:
    virtual ~ProfileWriter() = default;
    virtual void Commit() = 0;
    // Clears the valid flag and hands out the storage.
    virtual PhaseBuffer BeginWrite() = 0;
};

template <uint32_t N>
class FixedProfile final : public Profile, public ProfileReader, public ProfileWriter {
public:
    FixedProfile() : Profile(N, &count_, records_) {}
    FixedProfile(const FixedProfile& o) : Profile(N, &count_, records_) { CopyStorage(o); }
    FixedProfile& operator=(const FixedProfile& o) {
        if (this != &o) CopyStorage(o);
        return *this;
    }
    ~FixedProfile() override = default;

    bool IsValid() const override { return valid_; }
    const Profile& GetChecked() const override;
    uint32_t GetKind() const override { return kProfileReaderKind; }
    void Commit() override { valid_ = true; }
    PhaseBuffer BeginWrite() override {
        valid_ = false;
        return PhaseBuffer{N, &count_, records_};
    }
    PhaseBuffer Buffer() { return PhaseBuffer{N, &count_, records_}; }

private:
    void CopyStorage(const FixedProfile& o) {
        count_ = o.count_;
        for (uint32_t i = 0; i <= N; ++i) records_[i] = o.records_[i];
        valid_ = o.valid_;
    }

    uint32_t count_ = 0;
    PhaseRecord records_[N + 1] = {};
    bool valid_ = false;
};

[[noreturn]] void RaiseProfileNotValid();

template <uint32_t N>
const Profile& FixedProfile<N>::GetChecked() const {
    if (!valid_) RaiseProfileNotValid();
    return *this;
}

using OnePhaseProfile = FixedProfile<1>;
using ThreePhaseProfile = FixedProfile<3>;
using FivePhaseProfile = FixedProfile<5>;
using SevenPhaseProfile = FixedProfile<7>;

bool IsMotionStateFinite(const MotionState1D& state);
