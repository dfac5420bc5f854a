#include "planar/mover/motion/parameter_buffers.h"

#include <limits>
#include <numbers>

void Array6Binding::WriteValue(HRESULT* code, const void* data, uint32_t size) {
    if (size != kSize) {
        *code = kHrWrongSize;
        return;
    }
    if (!data) {
        *code = kHrNoData;
        return;
    }
    std::memcpy(values, data, kSize);
    *code = S_OK_;
}

void Array6Binding::ReadValue(HRESULT* code, void* data, uint32_t* length) {
    if (*length >= kSize && data) {
        std::memcpy(data, values, kSize);
        *code = S_OK_;
    } else {
        *code = kHrWrongSize;
    }
    *length = kSize;
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSix = 0.10471975511965977;
constexpr double kEleven = 0.19198621771937624;
constexpr double kMinimumDefault[6] = {-kInf, -kInf, -1.0, -kSix, -kSix, -kEleven};
constexpr double kBufferMaximumDefault[6] = {kInf, kInf, 10.0, kSix, kSix, kEleven};

}  // namespace

PositionLimitParameterBuffer::PositionLimitParameterBuffer()
    : minimum(kMinimumDefault), maximum(kBufferMaximumDefault), cModulo(2 * std::numbers::pi) {
    using namespace position_limit_pid;
    parameters.Insert(kSizeX, &sizeX);
    parameters.Insert(kSizeY, &sizeY);
    parameters.Insert(kSizeFactor, &sizeFactor);
    parameters.Insert(kMinimum, &minimum);
    parameters.Insert(kMaximum, &maximum);
    parameters.Insert(kCModulo, &cModulo);
    parameters.Insert(kCModuloOffset, &cModuloOffset);
}

void PositionLimitParameterBuffer::CopyValuesFrom(const ParameterBufferBase& activeBase) {
    auto& active = const_cast<PositionLimitParameterBuffer&>(static_cast<const PositionLimitParameterBuffer&>(activeBase));
    sizeX.Value() = active.sizeX.Value();
    sizeY.Value() = active.sizeY.Value();
    sizeFactor.Value() = active.sizeFactor.Value();
    std::memcpy(minimum.values, active.minimum.values, sizeof minimum.values);
    std::memcpy(maximum.values, active.maximum.values, sizeof maximum.values);
    cModulo.Value() = active.cModulo.Value();
    cModuloOffset.Value() = active.cModuloOffset.Value();
}
