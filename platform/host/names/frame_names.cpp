// Frames and attachments: the attachments' own parameters as their classes
// name them.
#include "host/names/parameter_names.h"

namespace {

constexpr NamedParameter kAttachXyzc[] = {
    {0x05010020, "AttachParam0", "f64", "0"},
};
constexpr NamedParameter kAttachXyzcb[] = {
    {0x05010020, "AttachParam0", "f64", "0"},
    {0x05010021, "AttachParam1", "f64", "0"},
};

constexpr NamedClass kFrames[] = {
    {"Ky3_Qd6CoordinatedMotion_Core!KyAttach_XYZC", "05010159-0000-0000-F000-000000000064", 0, 1024, kAttachXyzc},
    {"Ky3_Qd6CoordinatedMotion_Core!KyAttach_XYZCB", "0501015A-0000-0000-F000-000000000064", 0, 1281, kAttachXyzcb},
};

}  // namespace

std::span<const NamedClass> FrameNamedClasses() { return kFrames; }
