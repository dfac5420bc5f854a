#include "plclib/quandel/quandel_module.h"

#include "plclib/quandel/compensation_blocks.h"

namespace {

// The table is constant: nothing to construct at attach.
constexpr StaticInitializer kQuandelInitializers[] = {nullptr};
constexpr StaticInitializerTable kQuandelStatics = {kQuandelInitializers, 1, nullptr, 0};

using namespace quandel;

// In the order the PLC library declares them; no PLC functions.
constinit const FunctionTableEntry kQuandelFunctions[] = {
    {&FunctionBlockQuery, &kMcRegisterCompensation},
    {&FunctionBlockQuery, &kMcTransformPosition},
};

}  // namespace

const PlcLibraryDescription kQuandelLibrary = {
    "Quandel.kmx",
    {3, 4, 67, 0},
    "Ky3_DuVadiruderoviz 3.4.67.0, built on " __DATE__ " " __TIME__,
    kQuandelFunctions,
    sizeof(kQuandelFunctions) / sizeof(kQuandelFunctions[0]),
};

const StaticInitializerTable& QuandelStaticTable() { return kQuandelStatics; }
