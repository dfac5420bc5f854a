/*
 * Converts signal blocks between NC units and raw elements and answers parameter reads for a
 * measurement channel. Both directions take a factor from the signal type and the selected
 * coordinate, then hand the block to array routines that receive both buffer lengths. `coordinate`
 * therefore has to be set before a conversion.
 */
#include "planar/mover/bode_channel.h"

#include <cstring>

#include "planar/motion/coordinates/scaled_value_arrays.h"

HRESULT BodeChannel::QuerySignal(uint32_t signal) {
    return signal == 0 || signal == 4 ? S_OK_ : Hr(0x80004001u);
}

double BodeChannel::ScaleToRaw(uint32_t type) const {
    // Types 5 and 8 ignore the coordinate. For the others, coordinates 4 to 6 go from degrees to
    // radians, so 90 becomes about 1.571. An unknown type or coordinate gives 0.
    if (type == 5 || type == 8) return 10.0;
    if (type < 1 || type > 8) return 0.0;
    if (coordinate >= 1 && coordinate <= 3) return 1.0;
    if (coordinate >= 4 && coordinate <= 6) return 0.017453292519943295;
    return 0.0;
}

double BodeChannel::ScaleFromRaw(uint32_t type) const {
    // These are the reciprocals of the ScaleToRaw factors and must change together with them.
    if (type == 5 || type == 8) return 0.1;
    if (type < 1 || type > 8) return 0.0;
    if (coordinate >= 1 && coordinate <= 3) return 1.0;
    if (coordinate >= 4 && coordinate <= 6) return 57.29577951308232;
    return 0.0;
}

HRESULT BodeChannel::ConvertToRaw(uint32_t type, uint32_t count, const double* values, uint32_t valuesLength, void* raw,
                                  uint32_t rawLength) {
    return Hr(ScaleArrayToRaw(int32_t(type), count, rawLength, valuesLength, raw, values, ScaleToRaw(type)));
}

HRESULT BodeChannel::ConvertFromRaw(uint32_t type, uint32_t count, const void* raw, uint32_t rawLength, double* values,
                                    uint32_t valuesLength) {
    // Checked up front because the branches below would take type 0 as 16-bit and type 9 as
    // double.
    if (type < 1 || type > 8) return Hr(kScaledArrayBadDataType);
    const double scale = ScaleFromRaw(type);
    if (type == 1 || type == 3) return Hr(ConvertUInt32Array(count, rawLength, valuesLength, raw, values, scale));
    if (type >= 6) {
        return Hr(ScaleDoubleArray(count, valuesLength, rawLength, values, static_cast<const double*>(raw), scale));
    }
    return Hr(ConvertUInt16Array(count, rawLength, valuesLength, raw, values, scale));
}

HRESULT BodeChannel::ReadParameter(uint32_t pid, uint32_t* length, void* buffer) {
    using namespace bode_pid;
    uint32_t needed = 0;
    if (pid == kObjectId1 || pid == kObjectId2) {
        needed = 4;
    } else if (pid == kZero1 || pid == kZero2) {
        needed = 2;
    } else {
        return kHrUnknownParameter;
    }
    // Evaluated before `*length` is overwritten. The needed size is reported on failure too, so a
    // caller can ask again with a matching buffer.
    const bool fits = *length >= needed && buffer;
    *length = needed;
    if (!fits) return kHrWrongSize;
    if (needed == 4) {
        std::memcpy(buffer, &hardwareObjectId, 4);
    } else {
        const int16_t zero = 0;
        std::memcpy(buffer, &zero, 2);
    }
    return S_OK_;
}
