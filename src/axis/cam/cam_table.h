// Cam tables: a point list turned into a continuous slave law over the
// master, one motion function per segment between active points (a spline
// may span several), calculated in passes so that each segment can take the
// boundary derivatives of its calculated neighbours. CamCurveBuffer is the
// double buffer of the JSON application's previews.
#pragma once

#include <cstdint>

#include "axis/cam/motion_function.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"

class McLogger;
class CamTable;

// Result codes of the cam tables.
inline constexpr HRESULT kHrCamInvalidTable = Hr(0x98118120u);
inline constexpr HRESULT kHrCamDynamicConstraints = Hr(0x98118140u);
inline constexpr HRESULT kHrCamMotionFunction = Hr(0x98118148u);
inline constexpr HRESULT kHrCamMissingInput = Hr(0x98118189u);
inline constexpr HRESULT kHrCamTooFewPoints = Hr(0x981181B1u);
inline constexpr HRESULT kHrCamInvalidPoints = Hr(0x981181B4u);
inline constexpr HRESULT kHrCamNoMemory = Hr(0x9811070Au);

// The continuity a table must reach at its joints.
enum class CamContinuity : uint16_t {
    Position = 0,
    PositionVelocity = 1,
    PositionVelocityAcceleration = 2,
    PositionVelocityAccelerationJerk = 3,
};
// The value's name in messages; the empty text for any other value.
const char* CamContinuityName(uint32_t continuity);

// The points a caller hands over.
struct CamPointSet {
    const CamPoint* SourceAddress;
    uint32_t NumberOfPoints;
};

// A point value counts as given unless it is the Ignore marker or 1e301.
bool IsCamValueGiven(double value);
bool IsValidCamPoint(const CamPoint& point);

// One stretch of the table with its motion function.
class CamSegment {
public:
    CamSegment(CamTable* table, uint32_t start, uint32_t end);
    ~CamSegment();
    CamSegment(const CamSegment&) = delete;
    CamSegment& operator=(const CamSegment&) = delete;

    HRESULT CreateMotionFunction();
    HRESULT CreateSpline();
    HRESULT ApplyConstraints();
    HRESULT Calculate();

    uint32_t ConstraintOrder() const;
    bool IsPeriodicSpline() const;
    // The velocity, acceleration and jerk its function is given at the start
    // (end 0) or at the end (end 1).
    HRESULT GetBoundaryConditions(uint32_t end, double* velocity, double* acceleration, double* jerk) const;
    uint32_t PointIndexOfMaster(double x) const;

    const CamPoint& StartPoint() const;
    const CamPoint& EndPoint() const;
    MotionFunctionType StartType() const { return static_cast<MotionFunctionType>(StartPoint().FunctionType); }
    uint32_t Start() const { return start_; }
    uint32_t End() const { return end_; }
    MotionFunction* Function() const { return function_; }
    bool IsCalculated() const { return calculated_ != 0; }

    // Segments live in module memory.
    static void* operator new(size_t size) { return MemAllocOrRaise(size); }
    static void operator delete(void* memory) { MemFree(memory); }

    CamSegment* previous = nullptr;
    CamSegment* next = nullptr;

private:
    void ReplaceFunction(MotionFunction* function);
    void Warn(const char* format, ...) const;

    CamTable* table_;
    uint32_t start_, end_;
    MotionFunction* function_ = nullptr;
    RtVector<uint8_t> work_;
    uint8_t calculated_ = 0;
};

class CamTable {
public:
    // The logger receives every message; null discards them.
    explicit CamTable(McLogger* logger);
    virtual ~CamTable();
    CamTable(const CamTable&) = delete;
    CamTable& operator=(const CamTable&) = delete;

    void Reset();
    HRESULT SetPoints(const CamPointSet& points, bool periodic, uint16_t continuity);
    uint32_t GetSegmentLevel(uint32_t segment) const;
    // The continuity reached at the joints (0..3), measured to `tolerance`.
    HRESULT MeasureContinuity(double tolerance, uint32_t* achieved);
    HRESULT CheckContinuity();
    uint32_t FindSegment(double x) const;
    // Slave position and, where wanted, its derivatives at master x.
    HRESULT Evaluate(double x, double* slave, double* velocity, double* acceleration, double* jerk);

    bool IsValid() const { return valid_ != 0; }
    void SetValid(bool valid) { valid_ = valid ? 1 : 0; }
    bool IsPeriodic() const { return periodic_ != 0; }
    uint16_t Continuity() const { return continuity_; }
    uint32_t PointCount() const { return static_cast<uint32_t>(points_.Count()); }
    const CamPoint& Point(uint32_t i) const { return points_[i]; }
    uint32_t ActiveCount() const { return static_cast<uint32_t>(active_.Count()); }
    const CamPoint& ActivePoint(uint32_t i) const { return points_[active_[i]]; }
    uint32_t SegmentCount() const { return static_cast<uint32_t>(segments_.Count()); }
    CamSegment* Segment(uint32_t i) const { return segments_[i]; }
    // The index among the stored points whose master is x (1e-12), or the
    // point count.
    uint32_t PointIndexOfMaster(double x) const;
    McLogger* Logger() const { return logger_; }

private:
    void Log(uint32_t type, const char* format, ...) const;
    void DestroySegments();

    McLogger* logger_;
    uint8_t periodic_ = 0;
    uint8_t valid_ = 0;
    uint16_t continuity_ = 3;
    RtVector<CamPoint> points_;
    RtVector<uint32_t> active_;  // indices into points_
    RtVector<CamSegment*> segments_;
};

// The one build order: set the points, calculate the segments pass by pass,
// check the continuity, then mark the table valid. A failure resets it.
HRESULT BuildCamTable(CamTable& table, const CamPointSet& points, bool periodic, uint16_t continuity);

// Two tables: a new one is built into the back one under the build lock and
// swapped to the front under the publish lock; the front one is evaluated
// under the publish lock.
class CamCurveBuffer {
public:
    explicit CamCurveBuffer(McLogger* logger);
    ~CamCurveBuffer();
    CamCurveBuffer(const CamCurveBuffer&) = delete;
    CamCurveBuffer& operator=(const CamCurveBuffer&) = delete;

    HRESULT Build(const CamPointSet& points, bool periodic, uint16_t continuity);
    HRESULT Evaluate(double x, double* slave, double* velocity, double* acceleration, double* jerk);
    // The masters of the front table's first and last points; NaN when it
    // is not valid.
    void FrontRange(double* first, double* last);
    bool FrontIsValid();

private:
    CamTable first_;
    CamTable second_;
    CamTable* front_;
    CamTable* back_;
    RtSpinLock buildLock_{};
    RtSpinLock publishLock_{};
};
