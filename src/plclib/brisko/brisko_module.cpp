#include "plclib/brisko/brisko_module.h"

#include "plclib/brisko/ca_blocks.h"

namespace {

// The table is constant: nothing to construct at attach.
constexpr StaticInitializer kBriskoInitializers[] = {nullptr};
constexpr StaticInitializerTable kBriskoStatics = {kBriskoInitializers, 1, nullptr, 0};

using namespace brisko;

// In the order the PLC library declares them; no PLC functions.
constinit const FunctionTableEntry kBriskoFunctions[] = {
    {&FunctionBlockQuery, &kMcHaltCA},       {&FunctionBlockQuery, &kMcMoveAbsoluteCA},
    {&FunctionBlockQuery, &kMcMoveRelativeCA}, {&FunctionBlockQuery, &kMcGearInPosCA},
    {&FunctionBlockQuery, &kMcActivateTrack}, {&FunctionBlockQuery, &kMcReadTrackPosition},
};

}  // namespace

const PlcLibraryDescription kBriskoLibrary = {
    "Brisko.kmx",
    {3, 4, 67, 0},
    "Ky3_VaRovizidazIvedavedi 3.4.67.0, built on " __DATE__ " " __TIME__,
    kBriskoFunctions,
    sizeof(kBriskoFunctions) / sizeof(kBriskoFunctions[0]),
};

const StaticInitializerTable& BriskoStaticTable() { return kBriskoStatics; }
