/*
 * Serves the measuring interfaces of one mover as a thin layer: conversions go to the hardware's
 * two bode converters, while starting, stopping, errors and axis values go to the mover core.
 * StartBodePlot saves two channel values and the requester before it starts the core. StopBodePlot
 * accepts only that requester, stops the core and writes the saved values back. GetParameter
 * answers from the core or from the converter, depending on the id.
 */
#include "planar/mover/planar_mover_nc_axis.h"

#include <cstring>

#include "planar/mover/planar_mover_core.h"

namespace {

constexpr HRESULT kHrNoPointer = Hr(0x80004003u);

const char* UnitText(uint32_t unit) {
    switch (unit) {
        case 1: return "mm";
        case 2: return "um";
        case 3: return "m";
        case 4: return "in";
        case 10: return "rad";
        case 11: return "deg";
        case 12: return "gon";
        default: return "???";
    }
}

}  // namespace

void* PlanarMoverNcAxis::Face(const Guid& iid) {
    if (iid == kIidNcAxisControl) return static_cast<INcAxisControl*>(this);
    if (iid == kIidNcAxisAux3) return static_cast<INcAxisAux3*>(this);
    if (iid == kIidNcAxisAux4) return static_cast<INcAxisAux4*>(this);
    if (iid == kIidPlanarMoverAux2) return static_cast<IPlanarMoverAux2*>(this);
    return nullptr;
}

HRESULT PlanarMoverNcAxis::QueryInterface(const Guid& iid, void** out) {
    if (!out) return kHrNoPointer;
    // The Aux2 id is held back here although Face knows it: such a query goes on to the mover, and
    // only a direct call of Face yields the Aux2 interface.
    if (void* face = iid == kIidPlanarMoverAux2 ? nullptr : Face(iid)) {
        AddRef();
        *out = face;
        return S_OK_;
    }
    return mover_.QueryInterface(iid, out);
}

HRESULT PlanarMoverNcAxis::RaiseAxisError(uint32_t code) {
    // Codes 0 and 1 pass unchanged; others get the upper half 0x9811 by OR, so 0x070B becomes
    // 0x9811070B and a code that already carries this prefix stays as it is.
    const int32_t e = code <= 1 ? int32_t(code) : int32_t(code | 0x98110000u);
    ++events_;
    core_.OnForeignError(e, requester_, requester_);
    return S_OK_;
}

HRESULT PlanarMoverNcAxis::ConvertToRaw(uint32_t type, uint32_t count, uint32_t valuesLength, uint32_t rawLength,
                                        const double* values, void* raw) {
    if (!hardware_) return kHrNoPointer;
    // The converter wants each length right behind its buffer, whereas this interface has both
    // lengths in front, so the arguments are reordered and not just passed through.
    return hardware_->GetBodeNcToRaw()->ConvertToRaw(type, count, values, valuesLength, raw, rawLength);
}

HRESULT PlanarMoverNcAxis::ConvertFromRaw(uint32_t type, uint32_t count, uint32_t rawLength, uint32_t valuesLength,
                                          const void* raw, double* values) {
    if (!hardware_) return kHrNoPointer;
    return hardware_->GetBodeRawToNc()->ConvertFromRaw(type, count, raw, rawLength, values, valuesLength);
}

HRESULT PlanarMoverNcAxis::QuerySignal(uint8_t allowed, uint32_t signal) {
    // Permission is tested before the signal: (0, 4) gives 0x98114627, (1, 4) succeeds and (1, 3)
    // is not implemented.
    if (!allowed) return Hr(0x98114627u);
    return signal == 0 || signal == 4 ? S_OK_ : E_NOTIMPL_;
}

HRESULT PlanarMoverNcAxis::GetSignalCount(uint32_t* count) {
    if (!count || !hardware_) return kHrNoPointer;
    *count = 0;
    return S_OK_;
}

HRESULT PlanarMoverNcAxis::StartBodePlot(uint32_t requester, uint32_t coordinate, double value) {
    if (requester == 0) return Hr(0x9811071Du);
    if (value < 0) return Hr(0x9811070Bu);
    RtSharedPtr<IBodeNcToRaw> channels = hardware_ ? hardware_->GetBodeNcToRaw() : RtSharedPtr<IBodeNcToRaw>();
    if (!channels) return kHrNoPointer;
    // Both values must be read before the core starts, because StopBodePlot restores them. If a
    // read fails, the core is not started and the previous requester stays.
    HRESULT hr = channels->GetChannelValue1(&channels_[0]);
    if (Succeeded(hr)) hr = channels->GetChannelValue2(&channels_[1]);
    if (Failed(hr)) return hr;
    requester_ = requester;
    return core_.StartBodePlot(coordinate);
}

HRESULT PlanarMoverNcAxis::StopBodePlot(uint32_t requester) {
    if (requester != requester_) return Hr(0x9811070Bu);
    const HRESULT stopped = core_.StopBodePlot();
    RtSharedPtr<IBodeNcToRaw> channels = hardware_ ? hardware_->GetBodeNcToRaw() : RtSharedPtr<IBodeNcToRaw>();
    // Restoring is tried even when the core failed to stop. A missing converter counts as a failed
    // first write, which also keeps the next line from using a null pointer.
    HRESULT restored = channels ? channels->SetChannelValue1(channels_[0]) : kHrNoPointer;
    if (Succeeded(restored)) restored = channels->SetChannelValue2(channels_[1]);
    // The core's error takes precedence over a failed restore.
    return stopped < 0 ? stopped : restored;
}

HRESULT PlanarMoverNcAxis::GetParameter(uint32_t pid, uint32_t* length, void* data) {
    switch (pid) {
        case bode_pid::kObjectId1:
        case bode_pid::kZero1:
        case bode_pid::kObjectId2:
        case bode_pid::kZero2:
            if (!hardware_) return kHrNoPointer;
            return hardware_->GetBodeNcToRaw()->ReadParameter(pid, length, data);
        case 0x05093012: {
            const char* unit = UnitText(core_.GetAxisUnit());
            // The terminator is counted, so "mm" needs 3 bytes.
            const uint32_t size = uint32_t(std::strlen(unit)) + 1;
            return AnswerMoverParameter(length, data, unit, size);
        }
        case 0x0509400A: {
            const double p = core_.GetAxisActualPosition();
            return AnswerMoverParameter(length, data, &p, 8);
        }
        case 0x05094010: {
            const uint32_t v = core_.GetAxisStatus() == 2 ? 0x98118100u : 0u;
            return AnswerMoverParameter(length, data, &v, 4);
        }
        case 0x05094011: {
            const uint32_t s = core_.GetAxisStatus();
            // Status 2 sets just the top bit, status 1 gives 1 and other values give 0; the
            // parameter above reports its error code for the same status 2.
            const uint32_t v = s == 2 ? 0x80000000u : s == 1 ? 1u : 0u;
            return AnswerMoverParameter(length, data, &v, 4);
        }
        case 0x05094012: {
            const uint32_t one = 1;
            return AnswerMoverParameter(length, data, &one, 4);
        }
        default: return kHrUnknownParameter;
    }
}
