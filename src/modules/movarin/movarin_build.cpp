// KV_MOVARIN_FILE_NAME, KV_MOVARIN_BUILD_NUMBER and KV_MOVARIN_GENERIC_CORES
// are set by the build of a module file that is not the standard one.
#include "modules/movarin/movarin_build.h"

#ifndef KV_MOVARIN_FILE_NAME
#define KV_MOVARIN_FILE_NAME "Movarin.kmx"
#endif
#ifdef KV_MOVARIN_GENERIC_CORES
#define KV_MOVARIN_GENERIC 1
#else
#define KV_MOVARIN_GENERIC 0
#endif
#ifndef KV_MOVARIN_BUILD_NUMBER
#define KV_MOVARIN_BUILD_NUMBER 67
#endif

#define KV_MOVARIN_TEXT(x) #x
#define KV_MOVARIN_NUMBER_TEXT(x) KV_MOVARIN_TEXT(x)

namespace {
constexpr uint32_t kMajor = 3;
constexpr uint32_t kMinor = 4;
constexpr uint32_t kBuild = KV_MOVARIN_BUILD_NUMBER;
constexpr uint32_t kRevision = 0;
}  // namespace

const MovarinBuild kMovarinBuild = {
    KV_MOVARIN_FILE_NAME,
    {kMajor, kMinor, kBuild, kRevision},
    {"Movarin", DriverVersion(kMajor, kMinor, kBuild, kRevision)},
    "3.4." KV_MOVARIN_NUMBER_TEXT(KV_MOVARIN_BUILD_NUMBER) ".0",
    KV_MOVARIN_GENERIC != 0,
};
