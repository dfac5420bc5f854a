/*
 * Scales arrays of doubles into integer or double device elements, and unsigned device elements
 * back into doubles. Each conversion checks both buffer sizes before its first write, so a refused
 * call leaves the destination untouched; success returns 0. The truncation helpers give
 * out-of-range products a fixed bit pattern.
 */
#include "planar/motion/coordinates/scaled_value_arrays.h"

#include <cmath>
#include <cstring>

int64_t TruncateToInt64(double x) {
    // Out-of-range conversion is undefined in C++, so test first: [-2^63, 2^63)
    // converts, everything else (NaN included) gives the x86 pattern.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(x);
}

int32_t TruncateToInt32(double x) {
    // The bounds lie one step outside int32 because the fraction is cut off: -2147483648.9 still
    // converts, to -2147483648, and 2147483647.9 to 2147483647. Int64 needs no such margin, as
    // doubles near 2^63 have no fraction.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

namespace {

// Dividing the size avoids the overflow that count * element could have; 10 bytes hold two 4-byte
// elements, the rest is ignored.
bool Fits(size_t size, size_t element, uint32_t count) { return size / element >= count; }

}  // namespace

uint32_t ConvertDoublesToDeviceValues(int32_t dataType, uint32_t count, size_t destinationSize,
                                      size_t sourceSize, void* destination, const double* source,
                                      double scale) {
    if (dataType < 1 || dataType > 8) return kScaledArrayBadDataType;
    auto* out = static_cast<unsigned char*>(destination);
    if (dataType == 1 || dataType == 3) {
        if (!Fits(destinationSize, 4, count) || !Fits(sourceSize, 8, count)) return kScaledArrayBufferTooSmall;
        for (uint32_t i = 0; i < count; ++i) {
            double v;
            std::memcpy(&v, source + i, sizeof v);
            // The low 32 bits are stored, so signed and unsigned values share one path: -1.0 and
            // 4294967295.0 both give 0xFFFFFFFF at scale 1, while NaN gives 0.
            const auto raw = static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(v * scale)));
            std::memcpy(out + 4 * size_t(i), &raw, sizeof raw);
        }
        return 0;
    }
    if (dataType <= 5) {
        if (!Fits(destinationSize, 2, count) || !Fits(sourceSize, 8, count)) return kScaledArrayBufferTooSmall;
        for (uint32_t i = 0; i < count; ++i) {
            double v;
            std::memcpy(&v, source + i, sizeof v);
            // Through a 32-bit integer: a value outside it stores the low half of
            // the x86 pattern, not the low bits of a wider integer.
            const auto raw = static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt32(v * scale)));
            // At scale 1, 70000.0 stores 4464 (70000 - 65536), and 3e9, outside int32, stores 0,
            // the low half of 0x80000000.
            std::memcpy(out + 2 * size_t(i), &raw, sizeof raw);
        }
        return 0;
    }
    return ScaleDoubleArray(count, destinationSize, sourceSize, static_cast<double*>(destination), source, scale);
}

uint32_t ScaleDoubleArray(uint32_t count, size_t destinationSize, size_t sourceSize, double* destination,
                          const double* source, double scale) {
    if (!Fits(destinationSize, 8, count) || !Fits(sourceSize, 8, count)) return kScaledArrayBufferTooSmall;
    // One element at a time through memcpy: source and destination may overlap.
    for (uint32_t i = 0; i < count; ++i) {
        // Each element is read before its slot is written, so the scaling can run in place.
        double v;
        std::memcpy(&v, source + i, sizeof v);
        v *= scale;
        std::memcpy(destination + i, &v, sizeof v);
    }
    return 0;
}

namespace {

// Unsigned device elements of type T to scaled doubles.
template <class T>
uint32_t ReadUnsigned(uint32_t count, size_t sourceSize, size_t destinationSize, const void* source,
                      double* destination, double scale) {
    if (!Fits(sourceSize, sizeof(T), count) || !Fits(destinationSize, 8, count)) return kScaledArrayBufferTooSmall;
    const auto* in = static_cast<const unsigned char*>(source);
    for (uint32_t i = 0; i < count; ++i) {
        T raw;
        std::memcpy(&raw, in + sizeof(T) * size_t(i), sizeof raw);
        const double v = double(raw) * scale;
        std::memcpy(destination + i, &v, sizeof v);
    }
    return 0;
}

}  // namespace

// The source size comes before the destination size here, the reverse of
// ConvertDoublesToDeviceValues; both are size_t, so the compiler does not notice a swap.
uint32_t ConvertUInt32Array(uint32_t count, size_t sourceSize, size_t destinationSize, const void* source,
                            double* destination, double scale) {
    return ReadUnsigned<uint32_t>(count, sourceSize, destinationSize, source, destination, scale);
}

uint32_t ConvertUInt16Array(uint32_t count, size_t sourceSize, size_t destinationSize, const void* source,
                            double* destination, double scale) {
    return ReadUnsigned<uint16_t>(count, sourceSize, destinationSize, source, destination, scale);
}
