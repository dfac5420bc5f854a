// Codes of the machine-coordinate charts: chart types, coordinate (DOF)
// codes, the chart framework's result codes, and their printed names.
#pragma once

#include <cstdint>

#include "runtime/interfaces/result_codes.h"

// ---- Result codes ------------------------------------------------------------------

// An index without meaning for the operation (no unit twist, beyond the last
// coordinate).
inline constexpr HRESULT kHrMcsIndexWithoutMeaning = Hr(0x98118147u);
// A pointer the operation needs is null.
inline constexpr HRESULT kHrMcsNullPointer = Hr(0x98118148u);
// No coordinate of the chart has the code.
inline constexpr HRESULT kHrMcsDofNotFound = Hr(0x98118153u);
// Six-coordinate chart: the solution is not near the reference.
inline constexpr HRESULT kHrMcsNotNearReference = Hr(0x9811815Du);

// ---- Chart types (high byte: coordinate count, low byte: variant) ------------------

using McsChartType = uint32_t;

inline constexpr McsChartType kMcsChartInvalid = 1;
inline constexpr McsChartType kMcsChartUnset = 2;
inline constexpr McsChartType kMcsChartTakeFromKinematic = 3;
inline constexpr McsChartType kMcsChartXY = 512;
inline constexpr McsChartType kMcsChartRP = 513;
inline constexpr McsChartType kMcsChartCX = 514;
inline constexpr McsChartType kMcsChartZC = 515;
inline constexpr McsChartType kMcsChartXYZ = 768;
inline constexpr McsChartType kMcsChartZBA = 769;
inline constexpr McsChartType kMcsChartXYC = 770;
inline constexpr McsChartType kMcsChartRPZ = 771;
inline constexpr McsChartType kMcsChartRTP = 772;
inline constexpr McsChartType kMcsChartYZA = 773;
inline constexpr McsChartType kMcsChartXYZC = 1024;
inline constexpr McsChartType kMcsChartXYZA = 1025;
inline constexpr McsChartType kMcsChartXYZcB = 1026;
inline constexpr McsChartType kMcsChartXYZabC = 1028;
inline constexpr McsChartType kMcsChartRZCB = 1027;
inline constexpr McsChartType kMcsChartXYZB = 1029;
inline constexpr McsChartType kMcsChartXYZcBParam = 1030;
inline constexpr McsChartType kMcsChartXYZCBi = 1280;
inline constexpr McsChartType kMcsChartXYZCB = 1281;
inline constexpr McsChartType kMcsChartCBtoBA = 1282;
inline constexpr McsChartType kMcsChartCBtoBAi = 1283;
inline constexpr McsChartType kMcsChartCBtoAB = 1284;
inline constexpr McsChartType kMcsChartCBtoABi = 1285;
inline constexpr McsChartType kMcsChartXYZcBC = 1286;
inline constexpr McsChartType kMcsChartRZCBC = 1287;
inline constexpr McsChartType kMcsChartXYZCA = 1288;
inline constexpr McsChartType kMcsChartXYZBC = 1290;
inline constexpr McsChartType kMcsChartCBtoABLegacy = 1293;
inline constexpr McsChartType kMcsChartXYZcBcC = 1294;
inline constexpr McsChartType kMcsChartLocal = 1792;
inline constexpr McsChartType kMcsChartGeneric = 1793;
inline constexpr McsChartType kMcsChartKinematic = 1794;

// The "mcsChartType" text of a type; "Unknown value" for any other code.
const char* McsChartTypeName(uint32_t type);

// ---- Coordinate codes (high nibble: kind, low nibble: place in a sequence) --------

using McsDofCode = uint16_t;

inline constexpr McsDofCode kMcsDofX = 0x11;
inline constexpr McsDofCode kMcsDofY = 0x21;
inline constexpr McsDofCode kMcsDofZ = 0x31;
inline constexpr McsDofCode kMcsDofA1 = 0x41;
inline constexpr McsDofCode kMcsDofA2 = 0x42;
inline constexpr McsDofCode kMcsDofA3 = 0x43;
inline constexpr McsDofCode kMcsDofA = 0x44;
inline constexpr McsDofCode kMcsDofB1 = 0x51;
inline constexpr McsDofCode kMcsDofB2 = 0x52;
inline constexpr McsDofCode kMcsDofB3 = 0x53;
inline constexpr McsDofCode kMcsDofB = 0x54;
inline constexpr McsDofCode kMcsDofC1 = 0x61;
inline constexpr McsDofCode kMcsDofC2 = 0x62;
inline constexpr McsDofCode kMcsDofC3 = 0x63;
inline constexpr McsDofCode kMcsDofC = 0x64;
inline constexpr McsDofCode kMcsDofRadius = 0x71;
inline constexpr McsDofCode kMcsDofPolarAngle = 0x81;
inline constexpr McsDofCode kMcsDofAzimuth = 0x91;

// Linear codes (lengths, never scaled, period 0); every other code is rotary.
bool IsLinearDofCode(uint32_t code);
// "MCS_X" ... "MCS_C"; "MCS_Unknown" for codes without a name.
const char* McsDofCodeName(uint32_t code);

// A coordinate of a chart, an axis or an additional axis, as printed in JSON.
struct McsCoordinateId {
    uint32_t kind;     // 1 chart coordinate, 2 axis coordinate, 3 additional axis
    uint32_t value;    // the McsDofCode (kind 1) or the 0-based index
};
inline constexpr uint32_t kMcsCoordinateOfChart = 1;
inline constexpr uint32_t kMcsCoordinateOfAxis = 2;
inline constexpr uint32_t kMcsCoordinateOfAdditionalAxis = 3;

// "ACS_1" .. "ACS_6", else "ACS_Unknown".
const char* AxisCoordinateName(uint32_t index);
// "ADDAX_1" .. "ADDAX_8", else "ADDAX_Unknown".
const char* AdditionalAxisName(uint32_t index);
// By kind; "Unknown value" for any other kind.
const char* McsCoordinateIdName(const McsCoordinateId& id);
