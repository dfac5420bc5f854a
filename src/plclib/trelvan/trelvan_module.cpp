/*
 * Gathers the constant data that turns the generic PLC library module into this library. Each
 * function table entry pairs a query routine with the object describing one function or block, and
 * the library description carries that table with its length, file name and version. TrelvanModule
 * hands the description to its base class, while TrelvanStaticTable exposes the static initialiser
 * table separately.
 */
#include "plclib/trelvan/trelvan_module.h"

#include "plclib/trelvan/group_blocks.h"
#include "plclib/trelvan/ident_in_group.h"
#include "plclib/trelvan/path_blocks.h"

namespace {

// The table is constant: nothing to construct at attach.
constexpr StaticInitializer kTrelvanInitializers[] = {nullptr};
// The count 1 covers the single null entry of the list; the second list is absent, given as
// nullptr with length 0. Keep each count equal to the length of its list when either changes.
constexpr StaticInitializerTable kTrelvanStatics = {kTrelvanInitializers, 1, nullptr, 0};

using namespace trelvan;

// In the order the PLC library declares them; constant, built by no
// constructor.
constinit const FunctionTableEntry kTrelvanFunctions[] = {
    {&SingleFunctionQuery<PlcFunction>, &kAcsIndexToIdentInGroup},
    {&SingleFunctionQuery<PlcFunction>, &kMcsIndexToIdentInGroup},
    {&SingleFunctionQuery<PlcFunction>, &kMcsAxisTypeToIdentInGroup},
    {&SingleFunctionQuery<PlcFunction>, &kUdintToIdentInGroup},
    {&FunctionBlockQuery, &kMcGroupEnable},
    {&FunctionBlockQuery, &kMcGroupDisable},
    {&FunctionBlockQuery, &kMcGroupReset},
    {&FunctionBlockQuery, &kMcGroupHalt},
    {&FunctionBlockQuery, &kMcGroupStop},
    {&FunctionBlockQuery, &kMcAddAxisToGroup},
    {&FunctionBlockQuery, &kMcRemoveAxisFromGroup},
    {&FunctionBlockQuery, &kMcUngroupAllAxes},
    {&FunctionBlockQuery, &kMcGroupReadError},
    {&FunctionBlockQuery, &kMcGroupReadStatus},
    {&FunctionBlockQuery, &kMcGroupReadTrajectoryInformation},
    {&FunctionBlockQuery, &kMcGroupSetOverride},
    {&FunctionBlockQuery, &kMcGroupSetSetpointSource},
    {&FunctionBlockQuery, &kMcSetCoordinateTransform},
    {&FunctionBlockQuery, &kMcSetCoordinateTransformPreparation},
    {&FunctionBlockQuery, &kMcTrackConveyorBelt},
    {&FunctionBlockQuery, &kMcCalcTrafo},
    {&FunctionBlockQuery, &kMcDwellTimePreparation},
    {&FunctionBlockQuery, &kMcBlockerPreparation},
    {&FunctionBlockQuery, &kMcReleaseBlocker},
    {&FunctionBlockQuery, &kMcGroupReadBlockerStatus},
    {&FunctionBlockQuery, &kMcPathDataRef},
    {&FunctionBlockQuery, &kMcMovePath},
    {&FunctionBlockQuery, &kMcMoveLinearAbsolutePreparation},
    {&FunctionBlockQuery, &kMcMoveDirectPreparation},
    {&FunctionBlockQuery, &kMcMoveCircularAbsolutePreparation},
    {&FunctionBlockQuery, &kMcMoveBlendingPreparation},
};

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this translation unit. The entry count is computed from the array, so a
// new table row needs no second edit.
const PlcLibraryDescription kTrelvanLibrary = {
    "Trelvan.kmx",
    {3, 4, 67, 0},
    "Ky3_RaRevuduvererOruziv 3.4.67.0, built on " __DATE__ " " __TIME__,
    kTrelvanFunctions,
    sizeof(kTrelvanFunctions) / sizeof(kTrelvanFunctions[0]),
};

const StaticInitializerTable& TrelvanStaticTable() { return kTrelvanStatics; }
