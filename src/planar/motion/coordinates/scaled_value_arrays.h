// Scaled value arrays of the hardware mover exchange: doubles to the device's
// element types (32-bit and 16-bit integers, doubles) and back, each value
// multiplied by a scale. No allocation: these run in the cyclic exchange.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kScaledArrayBufferTooSmall = 0x98110705u;
inline constexpr uint32_t kScaledArrayBadDataType = 0x9811070Bu;

// Data types 1 and 3: 32-bit elements; 2, 4, 5: 16-bit; 6, 7, 8: doubles.
uint32_t ConvertDoublesToDeviceValues(int32_t dataType, uint32_t count, size_t destinationSize,
                                      size_t sourceSize, void* destination, const double* source,
                                      double scale);
uint32_t ScaleDoubleArray(uint32_t count, size_t destinationSize, size_t sourceSize, double* destination,
                          const double* source, double scale);
uint32_t ConvertUInt32Array(uint32_t count, size_t sourceSize, size_t destinationSize, const void* source,
                            double* destination, double scale);
uint32_t ConvertUInt16Array(uint32_t count, size_t sourceSize, size_t destinationSize, const void* source,
                            double* destination, double scale);

// The conversion of a double to int64 as the x86 instruction does it: NaN,
// infinities and values outside int64 give 0x8000000000000000.
int64_t TruncateToInt64(double x);
// The same to int32: NaN, infinities and values outside int32 give 0x80000000.
int32_t TruncateToInt32(double x);

// Aliases under which the exchange's callers know them.
inline uint32_t ScaleArrayToRaw(int32_t dataType, uint32_t count, size_t destinationSize, size_t sourceSize,
                                void* destination, const double* source, double scale) {
    return ConvertDoublesToDeviceValues(dataType, count, destinationSize, sourceSize, destination, source, scale);
}
