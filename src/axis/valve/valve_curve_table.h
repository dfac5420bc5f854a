// A valve characteristic curve: the nonlinear value a valve delivers over its
// linear value (the normalised command, -1 to 1), as points on a negative
// side, a zero point and points on a positive side, each side sorted outward
// from zero and monotonic. Each side has its own spin lock; the zero point
// is written under both (negative first) and read under either.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"

struct ValveCurvePoint {
    double nonlinear;
    double linear;
    uint32_t id;
};

// {nonlinear, linear} as lists are loaded and collected.
struct ValveCurvePair {
    double nonlinear;
    double linear;
};

enum ValveCurveError : int32_t {
    kValveCurveNonlinearNotMonotonic = 0,
    kValveCurveLinearNotMonotonic = 1,
    kValveCurveCapacityExceeded = 2,
};

enum ValveCurveSide : int32_t {
    kValveCurveZeroPoint = 0,
    kValveCurvePositive = 1,
    kValveCurveNegative = 2,
};

inline constexpr uint32_t kValveCurveSideCapacity = 500;

struct ValveCurveSideData {
    ValveCurvePoint entries[kValveCurveSideCapacity];
    uint32_t count = 0;
    RtSpinLock lock{};
};

struct ValveCurveTable {
    double endValue = 1.0;
    std::atomic<int32_t> pointCounter{0};
    ValveCurveSideData negative;
    ValveCurveSideData positive;
    ValveCurvePair zero{0.0, 0.0};
    uint32_t zeroId = 0;
};

struct ValveCurveResult {
    bool ok;
    int32_t error;  // when not ok
};
struct ValveCurveInsertResult {
    bool ok;
    int32_t side;   // ok: the side; else the error (1 order, 2 full side)
    uint32_t index;
};
struct ValveCurveInsertByIdResult {
    bool ok;
    int32_t error;
    uint32_t id;
};

// A table in module memory (0xE8910102 raised when that fails).
ValveCurveTable* MakeValveCurveTable();
void FreeValveCurveTable(ValveCurveTable* table);

// Replaces every point from a list in ascending linear order; on any error
// the table is unchanged. A list without a zero point keeps the table's; a
// side it leaves empty ends in the end point {-+end value, -+1}, which the
// curve must rise through as well.
ValveCurveResult LoadValveCurvePoints(ValveCurveTable& table, const ValveCurvePair* points, uint32_t count);
ValveCurveInsertResult InsertValveCurvePoint(ValveCurveTable& table, const ValveCurvePair& point);
ValveCurveInsertByIdResult InsertValveCurvePointById(ValveCurveTable& table, const ValveCurvePair& point);
// Removes entry `position` of a side (1 positive, 2 negative); anything
// outside the side changes nothing.
bool RemoveValveCurvePoint(ValveCurveTable& table, int32_t side, uint32_t position);
// Removes the entry that an insert gave `id`; an unknown id (and 0, which
// loaded points carry) changes nothing.
bool RemoveValveCurvePointById(ValveCurveTable& table, uint32_t id);

uint32_t CountValveCurvePoints(ValveCurveTable& table);
// Every point in ascending linear order, with the end point {-+end value,
// -+1} for an empty side.
void CollectValveCurvePoints(ValveCurveTable& table, RtVector<ValveCurvePair>& out);
// 1: the outermost positive point, 2: the outermost negative one (the zero
// point for an empty side); anything else the zero point.
ValveCurvePoint GetValveCurveBoundary(ValveCurveTable& table, int32_t which);
double EvaluateValveCurve(ValveCurveTable& table, double x);
