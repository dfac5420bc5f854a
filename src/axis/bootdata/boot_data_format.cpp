#include "axis/bootdata/boot_data_format.h"

#include <cstring>

namespace {
namespace boot_data_format_detail {

uint32_t WordAt(const uint8_t* data, uint64_t at) {
    uint32_t v;
    std::memcpy(&v, data + at, sizeof v);
    return v;
}

BootDataView ViewFrom(BootDataLayout layout, const uint8_t* data, uint64_t length, uint64_t countAt,
                      uint64_t pointsAt) {
    const uint64_t whole = (length - pointsAt) / kBootDataPointBytes;
    return {layout, WordAt(data, countAt), whole > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(whole),
            data + pointsAt};
}

}  // namespace boot_data_format_detail
}  // namespace

BootDataView ParseBootData(const uint8_t* data, uint64_t length) {
    using namespace boot_data_format_detail;
    if (!data) return {BootDataLayout::kUnknown, 0, 0, nullptr};
    if (length >= sizeof kBootDataHeader && std::memcmp(data, kBootDataHeader, sizeof kBootDataHeader) == 0 &&
        length >= kBootDataPointsOffset && WordAt(data, 16) == kBootDataVersion)
        return ViewFrom(BootDataLayout::kCurrent, data, length, 20, kBootDataPointsOffset);
    if (length >= kBootDataLegacyPointsOffset && WordAt(data, 0) == kBootDataVersion)
        return ViewFrom(BootDataLayout::kLegacy, data, length, 4, kBootDataLegacyPointsOffset);
    return {BootDataLayout::kUnknown, 0, 0, nullptr};
}

ValveCurvePair BootDataPoint(const BootDataView& view, uint32_t i) {
    double pair[2];
    std::memcpy(pair, view.points + uint64_t(i) * kBootDataPointBytes, sizeof pair);
    return {pair[0], pair[1]};
}

uint64_t BootDataImageBytes(uint32_t count) { return kBootDataPointsOffset + uint64_t(kBootDataPointBytes) * count; }

void WriteBootDataImage(uint8_t* out, const ValveCurvePair* points, uint32_t count) {
    std::memcpy(out, kBootDataHeader, sizeof kBootDataHeader);
    std::memcpy(out + 16, &kBootDataVersion, 4);
    std::memcpy(out + 20, &count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const double pair[2] = {points[i].nonlinear, points[i].linear};
        std::memcpy(out + kBootDataPointsOffset + uint64_t(i) * kBootDataPointBytes, pair, sizeof pair);
    }
}
