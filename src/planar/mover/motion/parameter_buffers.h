// The buffers of the mover's double-buffered parameter sets: a parameter map
// over values held in the buffer, the six-double binding, and the
// position-limit buffer with its defaults.
#pragma once

#include <cstdint>
#include <cstring>

#include "planar/mover/motion/double_buffered_set.h"
#include "runtime/component/parameter_bindings.h"

class ParameterBuffer : public ParameterBufferBase {
public:
    ParameterMap parameters;
};

// Six doubles X, Y, Z, A, B, C as one 48-byte value. The guarded variant
// refuses writes with 0x98110712 while the owner's flag is set.
class Array6Binding final : public ParamBinding {
public:
    static constexpr uint32_t kSize = 48;

    explicit Array6Binding(const double (&initial)[6], bool guarded = false) : guarded_(guarded) {
        std::memcpy(values, initial, kSize);
    }
    void WriteValue(HRESULT* code, const void* data, uint32_t size) override;
    void ReadValue(HRESULT* code, void* data, uint32_t* length) override;
    void CheckWrite(HRESULT* code, bool ownerFlag) override { *code = guarded_ && ownerFlag ? kHrInvalidState : S_OK_; }

    double values[6];

private:
    bool guarded_;
};

namespace position_limit_pid {
inline constexpr uint32_t kSizeX = 0x050300B2, kSizeY = 0x050300B3, kSizeFactor = 0x050301DD,
                          kMinimum = 0x050300D3, kMaximum = 0x050300D4, kCModulo = 0x05030107,
                          kCModuloOffset = 0x05030108;
}

class PositionLimitParameterBuffer final : public ParameterBuffer {
public:
    PositionLimitParameterBuffer();
    HRESULT Validate() override { return S_OK_; }
    void CopyValuesFrom(const ParameterBufferBase& active) override;

    HeldParam<double> sizeX{155.0};
    HeldParam<double> sizeY{155.0};
    HeldParam<double> sizeFactor{1.0};
    Array6Binding minimum;
    Array6Binding maximum;
    HeldParam<double> cModulo;
    HeldParam<double> cModuloOffset{0.0};
};
