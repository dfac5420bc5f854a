/*
 * Turns chart types, coordinate codes and axis indices into fixed names, and tells which
 * coordinate codes are linear. The names come from constant tables, by search for sparse codes and
 * by checked index for axes, and a value without an entry gets a fallback text. The returned
 * pointers are therefore never null, stay valid for the whole run and must not be freed.
 */
#include "charts/base/chart_codes.h"

namespace {
namespace chart_codes_detail {

struct TypeName {
    uint32_t type;
    const char* name;
};

// The codes have gaps, so the table is searched, not indexed, and its order is free; the codes
// must stay unique, as the first match wins.
constexpr TypeName kTypeNames[] = {
    {1, "Invalid"},         {2, "Unset"},          {3, "TakeFromKinematic"}, {512, "XY"},
    {513, "RP"},            {514, "CX"},           {515, "ZC"},              {768, "XYZ"},
    {769, "ZBA"},           {770, "XYC"},          {771, "RPZ"},             {772, "RTP"},
    {773, "YZA"},           {1024, "XYZC"},        {1025, "XYZA"},           {1026, "XYZcB"},
    {1027, "RZCB"},         {1028, "XYZabC"},      {1029, "XYZB"},           {1030, "XYZcB_Param"},
    {1280, "XYZCBi"},       {1281, "XYZCB"},       {1282, "CBtoBA"},         {1283, "CBtoBAi"},
    {1284, "CBtoAB"},       {1285, "CBtoABi"},     {1286, "XYZcBC"},         {1287, "RZCBC"},
    {1288, "XYZCA"},        {1289, "XYZCAi"},      {1290, "XYZBC"},          {1291, "XiYZiCA"},
    {1292, "XiYiZiCA"},     {1293, "CBtoAB_legacy"}, {1294, "XYZcBcC"},      {1536, "XYZ_tcABC"},
    {1537, "XYZ_tcACB"},    {1538, "XYZ_tcBCA"},   {1539, "XYZ_tcBAC"},      {1540, "XYZ_tcCAB"},
    {1541, "XYZ_tcCBA"},    {1542, "XYZABA"},      {1543, "XYZACA"},         {1544, "XYZBCB"},
    {1545, "XYZBAB"},       {1546, "XYZCAC"},      {1547, "XYZCBC"},         {1792, "Local"},
    {1793, "Generic"},      {1794, "Kinematic"},
};

struct DofName {
    uint32_t code;
    const char* name;
};

constexpr DofName kDofNames[] = {
    {0x11, "MCS_X"},  {0x21, "MCS_Y"},  {0x31, "MCS_Z"},  {0x41, "MCS_A1"}, {0x42, "MCS_A2"},
    {0x43, "MCS_A3"}, {0x44, "MCS_A"},  {0x51, "MCS_B1"}, {0x52, "MCS_B2"}, {0x53, "MCS_B3"},
    {0x54, "MCS_B"},  {0x61, "MCS_C1"}, {0x62, "MCS_C2"}, {0x63, "MCS_C3"}, {0x64, "MCS_C"},
};

// Independent of the name table: 0x10 counts as linear although McsDofCodeName has no name for it.
constexpr uint32_t kLinearCodes[] = {0x10, 0x11, 0x16, 0x20, 0x21, 0x26, 0x30, 0x31,
                                     0x36, 0x71, 0x72, 0,    1,    2,    289,  290};

constexpr const char* kAxisNames[] = {"ACS_1", "ACS_2", "ACS_3", "ACS_4", "ACS_5", "ACS_6"};
constexpr const char* kAdditionalAxisNames[] = {"ADDAX_1", "ADDAX_2", "ADDAX_3", "ADDAX_4",
                                                "ADDAX_5", "ADDAX_6", "ADDAX_7", "ADDAX_8"};

}  // namespace chart_codes_detail
}  // namespace

const char* McsChartTypeName(uint32_t type) {
    for (const auto& entry : chart_codes_detail::kTypeNames)
        if (entry.type == type) return entry.name;
    return "Unknown value";
}

// An unlisted code counts as not linear, for example 0x41 (MCS_A1).
bool IsLinearDofCode(uint32_t code) {
    for (uint32_t linear : chart_codes_detail::kLinearCodes)
        if (code == linear) return true;
    return false;
}

const char* McsDofCodeName(uint32_t code) {
    for (const auto& entry : chart_codes_detail::kDofNames)
        if (entry.code == code) return entry.name;
    return "MCS_Unknown";
}

// Indices start at 0 but names at 1: 0 gives ACS_1, 5 gives ACS_6, 6 the fallback. The bound must
// match the table's length.
const char* AxisCoordinateName(uint32_t index) {
    return index < 6 ? chart_codes_detail::kAxisNames[index] : "ACS_Unknown";
}

const char* AdditionalAxisName(uint32_t index) {
    return index < 8 ? chart_codes_detail::kAdditionalAxisNames[index] : "ADDAX_Unknown";
}

// The kind decides how the value is read: 0 is ACS_1 for an axis, ADDAX_1 for an additional axis
// and MCS_Unknown for a chart coordinate.
const char* McsCoordinateIdName(const McsCoordinateId& id) {
    switch (id.kind) {
        case kMcsCoordinateOfChart:
            return McsDofCodeName(id.value);
        case kMcsCoordinateOfAxis:
            return AxisCoordinateName(id.value);
        case kMcsCoordinateOfAdditionalAxis:
            return AdditionalAxisName(id.value);
        default:
            return "Unknown value";
    }
}
