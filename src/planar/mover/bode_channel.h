// The mover's measurement channels for a frequency-response measurement:
// signal blocks of the selected coordinate converted between NC units and
// the measurement's raw elements, the channel parameters, and two channel
// values that are always 0. Conversions allocate nothing.
#pragma once

#include <cstdint>

#include "runtime/interfaces/result_codes.h"

namespace bode_pid {
inline constexpr uint32_t kObjectId1 = 0x05093001, kZero1 = 0x05093002, kObjectId2 = 0x05093003,
                          kZero2 = 0x05093004;
}

class IBodeNcToRaw {
public:
    virtual ~IBodeNcToRaw() = default;
    virtual HRESULT QuerySignal(uint32_t signal) = 0;
    virtual HRESULT Prepare() = 0;
    virtual HRESULT ConvertToRaw(uint32_t type, uint32_t count, const double* values, uint32_t valuesLength, void* raw,
                                 uint32_t rawLength) = 0;
    virtual HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* buffer) = 0;
    virtual HRESULT SetChannelValue1(uint32_t value) = 0;
    virtual HRESULT SetChannelValue2(uint32_t value) = 0;
    virtual HRESULT GetChannelValue1(uint32_t* value) = 0;
    virtual HRESULT GetChannelValue2(uint32_t* value) = 0;
};

class IBodeRawToNc {
public:
    virtual ~IBodeRawToNc() = default;
    virtual HRESULT ConvertFromRaw(uint32_t type, uint32_t count, const void* raw, uint32_t rawLength, double* values,
                                   uint32_t valuesLength) = 0;
    virtual HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* buffer) = 0;
};

class BodeChannel final : public IBodeNcToRaw, public IBodeRawToNc {
public:
    HRESULT QuerySignal(uint32_t signal) override;
    HRESULT Prepare() override { return S_OK_; }
    HRESULT ConvertToRaw(uint32_t type, uint32_t count, const double* values, uint32_t valuesLength, void* raw,
                         uint32_t rawLength) override;
    HRESULT ConvertFromRaw(uint32_t type, uint32_t count, const void* raw, uint32_t rawLength, double* values,
                           uint32_t valuesLength) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* buffer) override;
    HRESULT SetChannelValue1(uint32_t value) override { return value ? Hr(0x9811070Bu) : S_OK_; }
    HRESULT SetChannelValue2(uint32_t value) override { return value ? Hr(0x9811070Bu) : S_OK_; }
    HRESULT GetChannelValue1(uint32_t* value) override { return *value = 0, S_OK_; }
    HRESULT GetChannelValue2(uint32_t* value) override { return *value = 0, S_OK_; }

    // NC to raw and raw to NC for a signal type with the selected coordinate.
    double ScaleToRaw(uint32_t type) const;
    double ScaleFromRaw(uint32_t type) const;

    uint32_t coordinate = 1;  // 1 X .. 6 C
    uint32_t hardwareObjectId = 0;
};
