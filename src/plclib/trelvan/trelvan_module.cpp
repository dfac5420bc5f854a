#include "plclib/trelvan/trelvan_module.h"

namespace {

// The library's blocks and functions come with their own code; until then
// the table is empty and the library loads, starts and stops without any.
constexpr StaticInitializer kTrelvanInitializers[] = {nullptr};
constexpr StaticInitializerTable kTrelvanStatics = {kTrelvanInitializers, 1, nullptr, 0};

}  // namespace

const PlcLibraryDescription kTrelvanLibrary = {
    "Trelvan.kmx",
    {3, 4, 67, 0},
    "Ky3_RaRevuduvererOruziv 3.4.67.0, built on " __DATE__ " " __TIME__,
    nullptr,
    0,
};

const StaticInitializerTable& TrelvanStaticTable() { return kTrelvanStatics; }
