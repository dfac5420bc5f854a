/*
 * Calls run in sequence: Connect takes a counted reference to the driver, MapData stores pointers
 * into its two areas, and EnableExternalSetpoints switches the NC over before WriteSetpoint feeds
 * it. The mapped flag gates the external-setpoint test and the flag-bit parameters, while the area
 * accesses themselves depend only on the pointers being set. The last position and last written
 * setpoint carry over between calls, for change detection and for the hand-back in
 * DisableExternalSetpoints.
 */
#include "legacy/axis/nc_axis_link.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kUnknownAxisName[] = "<Unknown Axis Name>";
constexpr double kSamePosition = 1e-10;
constexpr double kStanding = 1e-8;

// A missing area reads as zero, so before MapData the state word shows an axis that is neither
// enabled, external nor in error. Copying bytes avoids any alignment or aliasing demand on the
// area.
template <class T>
T Load(const uint8_t* area, uint32_t offset) {
    T v{};
    if (area) std::memcpy(&v, area + offset, sizeof v);
    return v;
}

// Without an area the value is dropped silently; WriteSetpoint then updates only the link's own
// bookkeeping.
template <class T>
void Store(uint8_t* area, uint32_t offset, T v) {
    if (area) std::memcpy(area + offset, &v, sizeof v);
}

}  // namespace

// kPidNcFlagBit1 and kPidNcFlagBit4 sit just below 0x5094019 and 0x5094023 and must stay out of
// this set: ReadParameter answers them from the state area.
bool IsForwardedNcParameter(uint32_t id) {
    return id == 0x5093001u || id == kPidNcProfileType || (id >= 0x5093009u && id <= 0x509300Eu) ||
           id == kPidNcMaxJerk || (id >= 0x5093021u && id <= 0x5093024u) || (id >= 0x5094019u && id <= 0x509401Bu) ||
           id == 0x5094023u;
}

LegacyNcAxisLink::LegacyNcAxisLink(IObjectServer* const* server, McLogger* l) : identity(server), logger(l) {
    std::memcpy(axisName, kUnknownAxisName, sizeof kUnknownAxisName);
}

LegacyNcAxisLink::~LegacyNcAxisLink() { Release(); }

void LegacyNcAxisLink::Release() {
    if (ncAxis) ncAxis->Release();
    ncAxis = nullptr;
}

uint32_t LegacyNcAxisLink::StateU32(uint32_t offset) const { return Load<uint32_t>(stateArea, offset); }
double LegacyNcAxisLink::StateDouble(uint32_t offset) const { return Load<double>(stateArea, offset); }

HRESULT LegacyNcAxisLink::Connect() {
    ncAxisOid = NcAxisOid(axisId);
    // Drops the reference of an earlier Connect first, so reconnecting neither leaks it nor keeps
    // an old driver when the lookup fails.
    Release();
    IObjectServer* server = identity ? *identity : nullptr;
    void* out = nullptr;
    const HRESULT hr = server ? server->GetObjectByOid(ncAxisOid, kIidLegacyNcDriver, &out) : E_POINTER_;
    if (!Failed(hr) && out) {
        ncAxis = static_cast<ILegacyNcDriver*>(out);
        return hr;
    }
    if (logger)
        logger->Log(kLogTypeWarning,
                    "%s\"%s\" (Axis ID: %u): Incompatible DaRu driver. Please upgrade DoVi.rod to version from "
                    "Korvant 3.1.4018 or newer (error code 0x%08x).",
                    "", axisName, axisId, static_cast<uint32_t>(kHrNcDriverIncompatible));
    // Whatever the lookup returned, including a missing server, the caller gets this one code.
    return kHrNcDriverIncompatible;
}

void LegacyNcAxisLink::Disconnect() {
    Release();
    ncAxisOid = 0;
    // From here IsExternalSetpointActive answers false until MapData succeeds in getting both
    // areas again.
    mapped = false;
}

HRESULT LegacyNcAxisLink::MapData() {
    if (!ncAxis) return kHrNcNotReady;
    void* setpoints = nullptr;
    void* state = nullptr;
    const HRESULT s = ncAxis->GetSetpointArea(0, &setpoints);
    const HRESULT t = ncAxis->GetStateArea(0, &state);
    // Without both areas nothing may be written or read.
    if (Failed(s)) return s;
    if (Failed(t)) return t;
    if (!setpoints || !state) return kHrNcNotReady;
    setpointArea = static_cast<uint8_t*>(setpoints);
    stateArea = static_cast<uint8_t*>(state);
    char name[sizeof axisName] = {};
    // The name is optional: if the query fails, the previous one stays and the areas are mapped
    // all the same, but the failure code is still returned.
    const HRESULT n = ncAxis->GetAxisName(name, sizeof name);
    if (!Failed(n)) {
        name[sizeof name - 1] = 0;
        std::memcpy(axisName, name, sizeof name);
    }
    mapped = true;
    return n;
}

HRESULT LegacyNcAxisLink::EnableExternalSetpoints() {
    HRESULT hr = S_OK_;
    if (!IsExternalSetpointActive()) {
        const double set = GetSetPosition();
        if (logger)
            logger->Log(0, "%s\"%s\" (Axis ID: %u): Trying to (re)enable external setpoint generation (at SetPos=%f)...",
                        "", axisName, axisId, set);
        // Seeds the change detection with the NC's own set position, so a first setpoint at
        // standstill there does not count as movement.
        lastSetPosition = set;
        if (!ncAxis) return kHrNcNotReady;
        hr = ncAxis->SetExternalSetpoints(true);
        if (Failed(hr)) return hr;
        if (logger)
            logger->Log(kLogTypeInfo, "%s\"%s\" (Axis ID: %u): Successfully enabled external setpoint generation.", "",
                        axisName, axisId);
    }
    // The driver accepting the call is not enough; the state word must show the external bit.
    // Until it does, the result is kHrNcNotReady and a later call tries again.
    return IsExternalSetpointActive() ? hr : kHrNcNotReady;
}

HRESULT LegacyNcAxisLink::DisableExternalSetpoints() {
    if (!IsExternalSetpointActive()) return S_OK_;
    if (logger)
        logger->Log(kLogTypeInfo, "%s\"%s\" (Axis ID: %u): Deactivating external setpoint generation (at SetPos=%f).",
                    "", axisName, axisId, GetSetPosition());
    const HRESULT hr = ncAxis ? ncAxis->SetExternalSetpoints(false) : kHrNcNotReady;
    // Done even if the switch-off failed: the area is left at the last written position, with the
    // auxiliary value no longer marked valid and the other control bits untouched.
    if (setpointArea) {
        Store<double>(setpointArea, nc_area::kSetPosition, lastWritten.position);
        Store<uint32_t>(setpointArea, nc_area::kControlWord,
                        Load<uint32_t>(setpointArea, nc_area::kControlWord) & ~nc_area::kControlAuxiliaryValid);
    }
    return hr;
}

HRESULT LegacyNcAxisLink::ResetNcAxis() {
    if (!ncAxis) return kHrNcNotReady;
    void* out = nullptr;
    if (Failed(ncAxis->QueryInterface(kIidNcAxisControl, &out)) || !out) return kHrNcNotReady;
    INcAxisControl* control = static_cast<INcAxisControl*>(out);
    const HRESULT hr = control->ResetAxis();
    if (Failed(hr) && logger)
        logger->Log(kLogTypeWarning, "%s\"%s\" (Axis ID: %u): Reset failed (error ID: 0x%08x).", "", axisName, axisId,
                    static_cast<uint32_t>(hr));
    // QueryInterface handed out its own reference, which is given back whether or not the reset
    // succeeded.
    control->Release();
    return hr;
}

HRESULT LegacyNcAxisLink::RaiseNcAxisError(uint32_t code) {
    return ncAxis ? ncAxis->RaiseAxisError(code) : kHrNcNotReady;
}

void LegacyNcAxisLink::WriteSetpoint(const TimedAxisState& s, bool flag, const AxisSetpointExtra& aux) {
    // The area keeps its last setpoint rather than hand the NC a NaN.
    if (!IsMotionStateFinite(MotionOf(s))) return;
    uint32_t control = Load<uint32_t>(setpointArea, nc_area::kControlWord);
    control = aux.valid ? control | nc_area::kControlAuxiliaryValid : control & ~nc_area::kControlAuxiliaryValid;
    Store<uint32_t>(setpointArea, nc_area::kControlWord, control);
    if (aux.valid) Store<double>(setpointArea, nc_area::kAuxiliary, aux.value);
    const double last = lastSetPosition;
    // Positions within 1e-10 count as equal: from 5.0, a step of 5e-11 is no change, one of 2e-10
    // is. A non-finite last position always counts as a change.
    bool changed = !std::isfinite(last) || !(s.position + kSamePosition >= last && last + kSamePosition >= s.position);
    changed = changed || std::fabs(s.velocity) > kStanding || std::fabs(s.acceleration) > kStanding || aux.valid;
    // The flag is held for one write after the last change. Moving, standing, standing gives 1, 1,
    // 0.
    Store<int32_t>(setpointArea, nc_area::kChanging, changedLastWrite || changed ? 1 : 0);
    changedLastWrite = changed;
    lastSetPosition = s.position;
    Store<double>(setpointArea, nc_area::kSetPosition, s.position);
    Store<double>(setpointArea, nc_area::kSetVelocity, s.velocity);
    Store<double>(setpointArea, nc_area::kSetAcceleration, s.acceleration);
    // Only bit 0 follows the flag; the rest of the word is read back and kept. This is the link's
    // one write into the state area.
    const uint32_t w = Load<uint32_t>(stateArea, nc_area::kWriteFlag);
    Store<uint32_t>(stateArea, nc_area::kWriteFlag, flag ? w | 1u : w & ~1u);
    // Velocity and acceleration of the record are not updated here; they keep what
    // StoreLastWrittenSetpoint last put there, or zero.
    lastWritten.time = s.time;
    lastWritten.position = s.position;
    lastWritten.spaceId = s.spaceId;
}

// Delivers the NC's set values, not the field at kActualPosition, with space id 0. The caller's
// time is used only while no time stamp has been set. Unmapped areas give zeros and still success.
HRESULT LegacyNcAxisLink::ReadActual(int64_t time, TimedAxisState& out) const {
    out = {StateDouble(nc_area::kNcSetVelocity), StateDouble(nc_area::kNcSetAcceleration),
           StateDouble(nc_area::kNcSetPosition), 0, timeStamp == kNoTimeNs ? time : timeStamp};
    return S_OK_;
}

bool LegacyNcAxisLink::IsEnableRequested() const {
    return (Load<uint32_t>(setpointArea, nc_area::kControlWord) & nc_area::kControlEnableRequest) != 0;
}

bool LegacyNcAxisLink::ReadProfileTypeFlag() {
    if (!ncAxis) return false;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (Failed(ncAxis->ReadAxisParameter(kPidNcProfileType, &size, &value, 0))) return false;
    // A failed read and a value outside 1 to 3 both give false, so the caller cannot tell them
    // apart.
    return value >= 1 && value <= 3;
}

// Points into the shared area, so the value changes under the holder; null until MapData has
// stored the area.
const double* LegacyNcAxisLink::GetActualPositionRef() const {
    return stateArea ? reinterpret_cast<const double*>(stateArea + nc_area::kActualPosition) : nullptr;
}

// For parameters answered here, size is in and out: a short buffer or null data returns
// kHrWrongSize with the needed size filled in, so a caller can ask for the size first.
HRESULT LegacyNcAxisLink::ReadParameter(uint32_t id, uint32_t* size, void* data) {
    if (!size) return E_POINTER_;
    if (id == kPidLegacyAxisId) {
        if (*size < sizeof axisId || !data) {
            *size = sizeof axisId;
            return kHrWrongSize;
        }
        std::memcpy(data, &axisId, sizeof axisId);
        *size = sizeof axisId;
        return S_OK_;
    }
    if (id == kPidNcFlagBit1 || id == kPidNcFlagBit4) {
        if (*size < 1 || !data) {
            *size = 1;
            return kHrWrongSize;
        }
        // Checked after the size, so a size query works even while unmapped.
        if (!mapped) return kHrInvalidState;
        // A flag word of 0x10 gives 0 for bit 1 and 1 for bit 4.
        const uint32_t bit = id == kPidNcFlagBit1 ? 1u : 4u;
        *static_cast<uint8_t*>(data) = static_cast<uint8_t>((StateU32(nc_area::kFlagWord) >> bit) & 1u);
        *size = 1;
        return S_OK_;
    }
    if (IsForwardedNcParameter(id)) {
        if (!ncAxis) return kHrInterfaceMissing;
        return ncAxis->ReadAxisParameter(id, size, data, 0);
    }
    return kHrUnknownParameter;
}
