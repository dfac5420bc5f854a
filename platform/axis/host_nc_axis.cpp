/*
 * Plays an NC axis cycle by cycle over two byte areas, one for setpoints and control word, one for
 * state, and an axis record. Callers get pointers to the live memory, write setpoints there and
 * find the outcome after the next Step. Enabling, the switch to external setpoints and an error
 * reset take effect in Step after their configured delays, while raising an error and leaving
 * external setpoints act at once. Settings and the Fails checks make single calls fail on demand.
 */
#include "axis/host_nc_axis.h"

#include <cmath>
#include <cstring>

namespace {

constexpr HRESULT kHrSlotFailed = Hr(0x98110001u);

// Copies bytes, so an offset needs no alignment for T. The offset is not checked: the whole value
// has to lie within the area.
template <class T>
T Load(const uint8_t* a, uint32_t o) {
    T v;
    std::memcpy(&v, a + o, sizeof v);
    return v;
}
template <class T>
void Store(uint8_t* a, uint32_t o, T v) {
    std::memcpy(a + o, &v, sizeof v);
}

using namespace host_nc_area;

// The type of `v` fixes the answer's width. A missing or short buffer gets the needed size and
// kHrWrongSize, so a caller can ask for the size first; a longer one gets the size actually
// written.
template <class T>
HRESULT Answer(uint32_t* size, void* data, T v) {
    if (!size) return E_POINTER_;
    if (*size < sizeof v || !data) {
        *size = sizeof v;
        return kHrWrongSize;
    }
    std::memcpy(data, &v, sizeof v);
    *size = sizeof v;
    return S_OK_;
}

}  // namespace

HostNcAxis::HostNcAxis(uint32_t n, const HostNcAxisSettings& s, int64_t cycleNs)
    : number(n), settings(s) {
    drive_.Configure(s.drive, cycleNs);
    uint32_t flags = 0;
    if (s.windowEnabled) flags |= 1u << 1;
    if (s.arrivalEnabled) flags |= 1u << 4;
    Store<uint32_t>(stateArea_, kFlags, flags);
    // The setpoint starts here too, since Step takes its position from it even without external
    // setpoints; at zero the first Step would command a jump.
    Store<double>(setpointArea_, kSetPos, s.startPosition);
    Store<double>(stateArea_, kNcPos, s.startPosition);
    Store<double>(stateArea_, kActual, s.startPosition);
    Store<double>(record_, kNcAxisRecordJetOffset, s.startPosition);
}

HRESULT HostNcAxis::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    // With an owner, the component base is asked of the owner as well, so both present one
    // identity; this object answers just its three own interfaces.
    if (owner && !(iid == kIidLegacyNcDriver || iid == kIidNcAxisControl || iid == kIidNcAxisByNumber))
        return owner->QueryInterface(iid, out);
    if (iid == kIidLegacyNcDriver || iid == kIidComponentBase)
        *out = static_cast<ILegacyNcDriver*>(this);
    else if (iid == kIidNcAxisControl)
        *out = static_cast<INcAxisControl*>(this);
    else if (iid == kIidNcAxisByNumber)
        *out = static_cast<INcAxisByNumber*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    AddRef();
    return S_OK_;
}

// Clearing comes last, so a bit in both masks ends up cleared; bits in neither mask keep their
// value.
void HostNcAxis::SetStateBits(uint32_t set, uint32_t clear) {
    Store<uint32_t>(stateArea_, kState, (Load<uint32_t>(stateArea_, kState) | set) & ~clear);
}

uint32_t HostNcAxis::StateWord() const { return Load<uint32_t>(stateArea_, kState); }
double HostNcAxis::ActualPosition() const { return Load<double>(stateArea_, kActual); }
double HostNcAxis::SetpointAreaDouble(uint32_t o) const { return Load<double>(setpointArea_, o); }
double HostNcAxis::StateAreaDouble(uint32_t o) const { return Load<double>(stateArea_, o); }
uint32_t HostNcAxis::StateAreaWord(uint32_t o) const { return Load<uint32_t>(stateArea_, o); }
uint32_t HostNcAxis::ControlWord() const { return Load<uint32_t>(setpointArea_, kControl); }
void HostNcAxis::SetControlWord(uint32_t w) { Store<uint32_t>(setpointArea_, kControl, w); }

HRESULT HostNcAxis::SetExternalSetpoints(bool on) {
    ++driverCalls;
    if (Fails(3)) return kHrSlotFailed;
    if (on) {
        // A repeated request neither restarts a running countdown nor starts one when the bit is
        // already set. A delay of 2 counts 2, 1, 0 and sets the bit in the third Step; a delay of
        // 0 sets it in the next.
        if (!(StateWord() & kExternal) && externalCountdown_ < 0)
            externalCountdown_ = static_cast<int64_t>(settings.externalDelayCycles);
    } else {
        // Also cancels a countdown still running, which would otherwise set the bit later.
        externalCountdown_ = -1;
        SetStateBits(0, kExternal);
    }
    return S_OK_;
}

HRESULT HostNcAxis::RaiseAxisError(uint32_t code) {
    if (Fails(4)) return kHrSlotFailed;
    // If errors drop the enable, the enabled bit returns through Step after a reset, but a cleared
    // external bit needs a new SetExternalSetpoints(true).
    SetStateBits(kError, settings.errorDropsEnable ? kEnabled | kExternal : 0);
    Store<uint32_t>(stateArea_, kErrorId, code);
    return S_OK_;
}

// With nullAreas the call succeeds and hands out null, so callers have to test the pointer as well
// as the result.
HRESULT HostNcAxis::GetStateArea(uint32_t, void** area) {
    if (!area) return E_POINTER_;
    if (Fails(5)) return kHrSlotFailed;
    *area = nullAreas ? nullptr : stateArea_;
    return S_OK_;
}

HRESULT HostNcAxis::GetSetpointArea(uint32_t, void** area) {
    if (!area) return E_POINTER_;
    if (Fails(6)) return kHrSlotFailed;
    *area = nullAreas ? nullptr : setpointArea_;
    return S_OK_;
}

HRESULT HostNcAxis::GetAxisName(char* buffer, uint32_t size) {
    if (!buffer || size == 0) return E_POINTER_;
    if (Fails(7)) return kHrSlotFailed;
    const size_t n = std::strlen(settings.name);
    // Cuts the name to leave room for the terminator: "Axis12" in a buffer of 5 gives "Axis".
    const size_t k = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, settings.name, k);
    buffer[k] = 0;
    return S_OK_;
}

HRESULT HostNcAxis::ReadAxisParameter(uint32_t id, uint32_t* size, void* data, uint32_t) {
    // 0 in failingParameter stands for no failing parameter.
    if (Fails(8) || (failingParameter != 0 && id == failingParameter)) return kHrSlotFailed;
    const HostNcAxisSettings& s = settings;
    switch (id) {
        case 0x5093001u: return Answer(size, data, s.positionObject);
        case 0x5093006u: return Answer(size, data, s.profileType);
        case 0x5093009u: return Answer(size, data, s.maxVelocity);
        case 0x509300Au: return Answer(size, data, s.maxAcceleration);
        case 0x509300Bu: return Answer(size, data, s.maxDeceleration);
        case 0x509300Cu: return Answer(size, data, s.defaultAcceleration);
        case 0x509300Du: return Answer(size, data, s.defaultDeceleration);
        case 0x509300Eu: return Answer(size, data, s.defaultJerk);
        case 0x5093015u: return Answer(size, data, s.maxJerk);
        case 0x5093021u: return Answer(size, data, s.minimumPosition);
        // The cast makes the flag a one-byte answer.
        case 0x5093022u: return Answer(size, data, static_cast<uint8_t>(s.minimumEnabled));
        case 0x5093023u: return Answer(size, data, s.maximumPosition);
        case 0x5093024u: return Answer(size, data, static_cast<uint8_t>(s.maximumEnabled));
        case 0x5094019u: return Answer(size, data, s.window);
        case 0x509401Au: return Answer(size, data, s.filterTime);
        case 0x509401Bu: return Answer(size, data, s.moduloTolerance);
        case 0x5094023u: return Answer(size, data, s.arrivalTime);
        default: return kHrUnknownParameter;
    }
}

HRESULT HostNcAxis::ResetAxis() {
    if (Fails(9)) return kHrSlotFailed;
    if (!settings.persistentError) {
        resetPending_ = true;
        // Counted from the time of the last Step, in ns: a delay of 0.05 s adds 50,000,000. Asking
        // again while a reset is pending moves it later. With a persistent error the call still
        // succeeds, but nothing is scheduled.
        resetAt_ = now_ + static_cast<int64_t>(std::llround(settings.resetDelay * 1e9));
    }
    return S_OK_;
}

HRESULT HostNcAxis::GetAxisRecord(ITaskContext*, const uint8_t** record, uint32_t) {
    if (!record) return E_POINTER_;
    *record = record_;
    return S_OK_;
}

// Holds until the next Step, which writes the same fields from the setpoints.
void HostNcAxis::SetRecordState(double p, double v, double a) {
    Store<double>(record_, kNcAxisRecordJetOffset, p);
    Store<double>(record_, kNcAxisRecordJetOffset + 8, v);
    Store<double>(record_, kNcAxisRecordJetOffset + 16, a);
}

void HostNcAxis::Step(int64_t now) {
    now_ = now;
    // Done before the enable logic, so that the Step that clears an error can already start the
    // enable delay.
    if (resetPending_ && now >= resetAt_) {
        resetPending_ = false;
        SetStateBits(0, kError);
        Store<uint32_t>(stateArea_, kErrorId, 0);
    }
    const bool dropped = settings.errorDropsEnable && (StateWord() & kError);
    if ((ControlWord() & 1u) && !dropped) {
        if (enableSince_ < 0) enableSince_ = now;
        // The control bit has to stay set for the whole delay; dropping it, or an error that drops
        // the enable, clears enableSince_ and the wait starts over. With 0.01 s and a 2 ms cycle
        // the sixth Step enables.
        if (now - enableSince_ >= static_cast<int64_t>(std::llround(settings.enableDelay * 1e9)))
            SetStateBits(kEnabled, 0);
    } else {
        enableSince_ = -1;
        SetStateBits(0, kEnabled);
    }
    if (externalCountdown_ >= 0) {
        if (externalCountdown_ == 0) {
            SetStateBits(kExternal, 0);
            externalCountdown_ = -1;
        } else {
            --externalCountdown_;
        }
    }
    double p, v, a;
    // Tested after the countdown, so the Step that sets the bit already takes velocity and
    // acceleration from the setpoint area.
    if (StateWord() & kExternal) {
        p = Load<double>(setpointArea_, kSetPos);
        v = Load<double>(setpointArea_, kSetVel);
        a = Load<double>(setpointArea_, kSetAcc);
    } else {
        // The NC's own generator holds the axis where the bridge left it.
        p = Load<double>(setpointArea_, kSetPos);
        v = 0.0;
        a = 0.0;
    }
    Store<double>(stateArea_, kNcPos, p);
    Store<double>(stateArea_, kNcVel, v);
    Store<double>(stateArea_, kNcAcc, a);
    // Stepped before its position is read, so the actual position reflects this cycle's setpoint.
    drive_.Step(p);
    Store<double>(stateArea_, kActual, drive_.ActualPosition());
    // The record carries the commanded values, not the drive's actual position.
    Store<double>(record_, kNcAxisRecordJetOffset, p);
    Store<double>(record_, kNcAxisRecordJetOffset + 8, v);
    Store<double>(record_, kNcAxisRecordJetOffset + 16, a);
    Store<double>(record_, kNcAxisRecordJetOffset + 24, 0.0);
}
