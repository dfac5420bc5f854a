#include "plclib/quandel/quandel_module.h"

namespace {

// The library's blocks and functions come with their own code; until then
// the table is empty and the library loads, starts and stops without any.
constexpr StaticInitializer kQuandelInitializers[] = {nullptr};
constexpr StaticInitializerTable kQuandelStatics = {kQuandelInitializers, 1, nullptr, 0};

}  // namespace

const PlcLibraryDescription kQuandelLibrary = {
    "Quandel.kmx",
    {3, 4, 67, 0},
    "Ky3_DuVadiruderoviz 3.4.67.0, built on " __DATE__ " " __TIME__,
    nullptr,
    0,
};

const StaticInitializerTable& QuandelStaticTable() { return kQuandelStatics; }
