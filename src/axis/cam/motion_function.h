// The motion-function interface of cam tables: one law of slave position over
// one master interval [x0, x1], with its first three derivatives. Every kind
// of law implements it, so a cam segment can set boundary conditions, prepare,
// evaluate and query any of them alike. This header holds the interface and
// the records around it; the laws themselves live with their kinds.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "runtime/services/memory.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/containers/rt_vector.h"

// The kind of law of the segment that starts at a point (16-bit on the wire).
enum class MotionFunctionType : int16_t {
    Undefined = 0,
    Linear = 1,
    Polynom3 = 2,
    Polynom5 = 3,
    Polynom7 = 4,
    Sinusoid = 5,
    SinusoidCombi = 6,
    BestSinusoid = 7,
    ModSinusoid = 8,
    HarmonicCombi = 9,
    AccTrapezoid = 10,
    CubicSpline = 11,
};

// Internal result codes of the motion functions (16-bit, 0 = success); the cam
// table maps a nonzero one to its own codes.
inline constexpr int32_t kMfOk = 0;
inline constexpr int32_t kMfZeroLengthInterval = 256;
inline constexpr int32_t kMfNotSupported = 258;
inline constexpr int32_t kMfTooFewPoints = 272;
inline constexpr int32_t kMfBufferTooSmall = 4352;
inline constexpr int32_t kMfBadArgument = 6144;
inline constexpr int32_t kMfBadExtremumCandidate = 6400;
inline constexpr int32_t kMfBadExtremumInterval = 6415;
inline constexpr int32_t kMfSamplingFailed = 8288;
inline constexpr int32_t kMfBadRange = 8289;
inline constexpr int32_t kMfOutsideRange = 8291;
inline constexpr int32_t kMfBadDerivativeCount = 8292;
inline constexpr int32_t kMfBadConditions = 8293;
// Codes 0xB000 to 0xBFFF are warnings: a later error replaces them.
inline constexpr int32_t kMfWarningFirst = 0xB000;
inline constexpr int32_t kMfWarningLast = 0xBFFF;

// CreateMotionFunction refuses a type that has no law object of its own.
inline constexpr HRESULT kHrMotionFunctionType = Hr(0x98118148u);

// One point of a cam table's point table (64 bytes, the same layout in the
// caller's array and in the table's storage).
struct CamPoint {
    int16_t FunctionType;  // MotionFunctionType of the segment starting here
    uint8_t reserved0[6];
    double MasterPosition;
    double SlavePosition;
    double SlaveVelocity;
    double SlaveAcceleration;
    double SlaveJerk;
    double SymmetryFactor;
    uint8_t Ignore;  // nonzero: the point is skipped
    uint8_t reserved1[7];
};
static_assert(sizeof(CamPoint) == 64 && offsetof(CamPoint, MasterPosition) == 8 &&
              offsetof(CamPoint, SymmetryFactor) == 48 && offsetof(CamPoint, Ignore) == 56);

// Where a value or derivative reaches its extreme: (master, value).
struct MotionExtremum {
    double master;
    double value;
};

// A source of the support values of a tabulated curve: value(i). A curve
// owns its sources, so they live in module memory.
class PointSource {
public:
    virtual ~PointSource() = default;
    virtual double Value(uint32_t index) const = 0;

    static void* operator new(size_t size) { return MemAllocOrRaise(size); }
    static void* operator new(size_t, void* memory) noexcept { return memory; }
    static void operator delete(void* memory) { MemFree(memory); }
};

// The common part of every motion function. The operations are in the order
// of the interface; a kind that does not offer one answers kMfNotSupported.
class MotionFunction {
public:
    static constexpr double kUnset = __builtin_nan("");

    MotionFunction() = default;
    virtual ~MotionFunction() = default;  // slot 0
    MotionFunction(const MotionFunction&) = default;
    MotionFunction& operator=(const MotionFunction&) = default;

    // Boundary conditions at x0 and at x1; any argument may be absent.
    virtual int32_t SetStartConditions(const double* /*velocity*/, const double* /*acceleration*/,
                                       const double* /*jerk*/) {
        return kMfNotSupported;
    }
    virtual int32_t SetEndConditions(const double* /*velocity*/, const double* /*acceleration*/,
                                     const double* /*jerk*/) {
        return kMfNotSupported;
    }
    // Calculates the law from its points and conditions.
    virtual int32_t Prepare() { return kMfNotSupported; }
    // Position and derivatives at master x; every output is optional.
    virtual int32_t Evaluate(double /*x*/, double* /*position*/, double* /*velocity*/, double* /*acceleration*/,
                             double* /*jerk*/) {
        return kMfNotSupported;
    }
    // Minimum and maximum of the orders 0..count (count + 1 entries each).
    virtual int32_t GetExtrema(MotionExtremum* /*minima*/, MotionExtremum* /*maxima*/, uint32_t /*count*/) {
        return kMfNotSupported;
    }
    virtual int32_t GetCharacteristics(double* /*meanVelocity*/, double* /*rmsAcceleration*/,
                                       uint32_t /*samples*/) {
        return kMfNotSupported;
    }
    virtual void GetRange(double* start, double* end) const {
        if (start) *start = x0;
        if (end) *end = x1;
    }
    // Master positions in [x0, x1] where the law takes `slave`, ascending.
    virtual int32_t FindMasterPositions(double /*slave*/, RtVector<double>& /*positions*/, double /*tolerance*/) {
        return kMfNotSupported;
    }
    // A copy of the same kind (the two arguments serve tabulated curves).
    virtual MotionFunction* Clone(void* /*storage*/, size_t /*capacity*/) const { return nullptr; }

    // Objects live in module memory: a deleting destroy frees it there.
    static void* operator new(size_t size) { return MemAllocOrRaise(size); }
    static void* operator new(size_t, void* memory) noexcept { return memory; }
    static void operator delete(void* memory) { MemFree(memory); }

    // The thirteen common fields, all unset (NaN) in a new object.
    double x0 = kUnset, y0 = kUnset;
    double x1 = kUnset, y1 = kUnset;
    double dx = kUnset, dy = kUnset;
    double startVelocity = kUnset, startAcceleration = kUnset, startJerk = kUnset;
    double endVelocity = kUnset, endAcceleration = kUnset, endJerk = kUnset;
    double symmetryFactor = kUnset;
};

// Keeps the first nonzero code of two steps, unless it is a warning and the
// later one an error.
inline bool IsMotionWarning(int32_t code) { return code >= kMfWarningFirst && code <= kMfWarningLast; }
inline int32_t CombineMotionCodes(int32_t first, int32_t next) {
    if (first == kMfOk) return next;
    if (IsMotionWarning(first) && next != kMfOk && !IsMotionWarning(next)) return next;
    return first;
}

// The symmetry warp of rest-to-rest laws: applies when lambda lies strictly
// inside (0, 1), away from 0.5, and the law has a rise.
bool SymmetryWarpApplies(double lambda, double dy);

// The base of the laws that compute in master units. Operations 1 to 4 and 6
// of the interface run on the class operations below (in this order).
class DirectMotionFunction : public MotionFunction {
public:
    int32_t SetStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t Prepare() override;
    int32_t Evaluate(double x, double* position, double* velocity, double* acceleration, double* jerk) override;
    int32_t GetCharacteristics(double* meanVelocity, double* rmsAcceleration, uint32_t samples) override;

    virtual int32_t CheckClass() { return kMfOk; }        // 10
    virtual int32_t CheckConstraints() { return kMfOk; }  // 11
    virtual int32_t Compute() { return kMfOk; }           // 12
    virtual int32_t EvaluateClass(double x, double* position, double* velocity, double* acceleration,
                                  double* jerk) = 0;  // 13
    virtual int32_t SetRawStartConditions(const double* velocity, const double* acceleration,
                                          const double* jerk) = 0;  // 14
    virtual int32_t SetRawEndConditions(const double* velocity, const double* acceleration,
                                        const double* jerk) = 0;  // 15

protected:
    // Completes a root list with the end points where the law takes `slave`.
    void AddEndPointRoots(double slave, RtVector<double>& positions, double tolerance) const;
};

// The base of the laws defined as f(u) on [0, 1] with f(0) = 0, f(1) = 1 and
// scaled to the segment. Extrema and the master search work on the class's
// candidate lists.
class NormalizedMotionFunction : public MotionFunction {
public:
    int32_t SetStartConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t SetEndConditions(const double* velocity, const double* acceleration, const double* jerk) override;
    int32_t Prepare() override;
    int32_t Evaluate(double x, double* position, double* velocity, double* acceleration, double* jerk) override;
    int32_t GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) override;
    int32_t GetCharacteristics(double* meanVelocity, double* rmsAcceleration, uint32_t samples) override;
    int32_t FindMasterPositions(double slave, RtVector<double>& positions, double tolerance) override;

    virtual int32_t CheckClass();                         // 10: needs a rise
    virtual int32_t CheckConstraints() { return kMfOk; }  // 11
    virtual int32_t Compute() { return kMfOk; }           // 12
    virtual int32_t EvaluateClass(double x, double* position, double* velocity, double* acceleration,
                                  double* jerk);  // 13
    virtual int32_t SetRawStartConditions(const double* velocity, const double* acceleration,
                                          const double* jerk) = 0;  // 14
    virtual int32_t SetRawEndConditions(const double* velocity, const double* acceleration,
                                        const double* jerk) = 0;  // 15
    virtual double Law(double u) const = 0;                          // 16
    virtual double LawVelocity(double u) const = 0;                  // 17
    virtual double LawAcceleration(double u) const = 0;              // 18
    virtual double LawJerk(double u) const = 0;                      // 19
    virtual void PositionCandidates(RtVector<double>& u) const = 0;      // 20
    virtual void VelocityCandidates(RtVector<double>& u) const = 0;      // 21
    virtual void AccelerationCandidates(RtVector<double>& u) const = 0;  // 22
    virtual void JerkCandidates(RtVector<double>& u) const = 0;          // 23
};

// Destroys a motion function; with bit 0 of `flags` set its memory is freed too.
inline constexpr uint32_t kDestroyFreesMemory = 1u;
inline void DestroyMotionFunction(MotionFunction* f, uint32_t flags) {
    if (!f) return;
    if (flags & kDestroyFreesMemory)
        delete f;
    else
        f->~MotionFunction();
}

// A kind's creator builds its object in memory that CreateMotionFunction
// supplies. When construction raises, the creator stores the raised code in
// the factory record and answers false.
struct MotionFunctionFactory {
    uint32_t raisedCode;
};
using MotionFunctionCreator = bool (*)(void* memory, MotionFunctionFactory& factory);

// Creates the law of `type` in module memory through the kind's creator
// (*out is then owned by the caller). A creator's failure frees the memory
// and raises its code again; a type without a law object answers 0x98118148.
HRESULT CreateMotionFunction(MotionFunctionType type, MotionFunction** out);
