#include "plclib/brisko/brisko_module.h"

namespace {

// The library's blocks and functions come with their own code; until then
// the table is empty and the library loads, starts and stops without any.
constexpr StaticInitializer kBriskoInitializers[] = {nullptr};
constexpr StaticInitializerTable kBriskoStatics = {kBriskoInitializers, 1, nullptr, 0};

}  // namespace

const PlcLibraryDescription kBriskoLibrary = {
    "Brisko.kmx",
    {3, 4, 67, 0},
    "Ky3_VaRovizidazIvedavedi 3.4.67.0, built on " __DATE__ " " __TIME__,
    nullptr,
    0,
};

const StaticInitializerTable& BriskoStaticTable() { return kBriskoStatics; }
