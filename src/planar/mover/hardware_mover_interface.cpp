/*
 * Exchanges a mover's six coordinate values and drive words with the hardware's input and output
 * images, or in simulation feeds the set values back as actual values. CyclicInput moves the input
 * image into the actual state and the feedback channels, then updates the drive from the status
 * word; CyclicOutput writes set values, control word and forces. The request methods act on the
 * drive and, in simulation, change the status word that the next CyclicInput uses. Input adds
 * positionOffset and output subtracts it, so callers work in offset coordinates. Separate spin
 * locks guard the offset and the actual state.
 */
#include "planar/mover/hardware_mover_interface.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "runtime/util/no_value.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kInvalidPosition = 1e302;

// Infinities and NaNs both have all exponent bits set. kInvalidPosition is finite, so it does not
// count as missing here.
bool IsAllOnesExponent(double v) { return (std::bit_cast<uint64_t>(v) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull; }

// Each non-finite value of `values` by the one of `fallback`.
void FillNonFinite(double (&values)[6], const double (&fallback)[6]) {
    for (int i = 0; i < 6; ++i) {
        if (IsAllOnesExponent(values[i])) values[i] = fallback[i];
    }
}

}  // namespace

HardwareMoverInterface::HardwareMoverInterface(McLogger* l) : drive(l), logger(l) {
    // Before the locks: a raise here leaves nothing to undo but the handles.
    for (auto& channel : feedback) channel = MakeSharedInPlace<FeedbackChannel>();
    bode = MakeSharedInPlace<BodeChannel>();
    InitializeSpinLock(offsetLock);
    InitializeSpinLock(actualLock);
    // Gives the drive a first status word, so that it has been updated once before a request or
    // CyclicInput arrives.
    drive.CyclicUpdate(simulatedStatusWord);
}

HardwareMoverInterface::~HardwareMoverInterface() {
    DeleteSpinLock(actualLock);
    DeleteSpinLock(offsetLock);
}

// All six values change under one lock, so a conversion in CyclicInput or CyclicOutput does not
// mix old and new offsets.
void HardwareMoverInterface::SetPositionOffset(const double (&offset)[6]) {
    RtSpinLockGuard guard(offsetLock);
    std::memcpy(positionOffset, offset, sizeof positionOffset);
}

HardwareActualState HardwareMoverInterface::GetActualState() {
    RtSpinLockGuard guard(actualLock);
    return actual;
}

void HardwareMoverInterface::SetActualState(const double (&position)[6], const double (&velocity)[6], int64_t time,
                                            int32_t partId) {
    {
        RtSpinLockGuard guard(actualLock);
        std::memcpy(actual.position, position, sizeof actual.position);
        std::memcpy(actual.velocity, velocity, sizeof actual.velocity);
        actual.time = time;
        actual.partId = partId;
    }
    // Written after the lock is released, as actualLock guards only the actual state and not the
    // channels.
    for (int i = 0; i < 6; ++i) feedback[i]->WriteState(velocity[i], position[i], time);
}

void HardwareMoverInterface::CyclicInput() {
    uint16_t statusWord = simulatedStatusWord;
    if (!simulation) {
        int64_t inputTime = 0;
        if (inputs[0]) {
            std::memcpy(&statusWord, inputs[0] + 114, 2);
            HardwareActualState in;
            // The image begins with the byte layout of HardwareActualState, so reordering or
            // resizing that struct changes what is read here.
            std::memcpy(&in, inputs[0], sizeof in);
            uint32_t id;
            std::memcpy(&id, inputs[0] + 116, 4);
            inputTime = in.time;
            {
                RtSpinLockGuard guard(actualLock);
                const double previousC = actual.position[5];
                // Taken while actualLock is held. Code that needs both locks must keep this order,
                // or two tasks could block each other.
                RtSpinLockGuard offsetGuard(offsetLock);
                // Unwrapping needs a usable previous C. After a missing image, or with part id 0,
                // C starts again from the raw sample.
                const bool unwrap = std::bit_cast<uint64_t>(previousC) != kNoValueBits && previousC != kInvalidPosition &&
                                    in.partId != 0;
                actual = in;
                for (int i = 0; i < 5; ++i) actual.position[i] += positionOffset[i];
                double c = in.position[5];
                if (!unwrap) {
                    actual.position[5] = c + positionOffset[5];
                } else if (!std::isfinite(c) || std::fabs(c) > std::numbers::pi) {
                    // An unusable sample keeps the previous actual C, offset and all.
                    actual.position[5] = previousC;
                } else {
                    // Unwrapped against the previous C without its offset, then offset once.
                    const double base = previousC - positionOffset[5];
                    // Picks the turn that puts c within half a turn of base. With base 9.4 and
                    // sample -3.0 the floor gives 1 and c becomes 3.28; that is more than pi below
                    // base, so the last correction lifts it to 9.57. A real rotation of more than
                    // pi between two samples would be counted the short way round.
                    c += kTwoPi * std::floor((base + std::numbers::pi) / kTwoPi);
                    if (c - base > std::numbers::pi) c -= kTwoPi;
                    if (c - base < -std::numbers::pi) c += kTwoPi;
                    actual.position[5] = c + positionOffset[5];
                }
            }
            // Read back from the actual state so that the channels get the offset, unwrapped
            // values, not those of the image.
            const HardwareActualState now = GetActualState();
            for (int i = 0; i < 6; ++i) feedback[i]->WriteState(now.velocity[i], now.position[i], now.time);
            // The first nonzero id is adopted and stays the reference. While it is still 0,
            // RequestEnable refuses outside simulation.
            if (hardwareId == 0) {
                hardwareId = id;
                bode->hardwareObjectId = id;
            } else if (id == hardwareId) {
                changedId = 0;
            } else if (id != changedId) {
                // Once per change, not every cycle the other id is read.
                changedId = id;
                error = kHrHardwareLinkLost;
                Log(kLogTypeError, "Hardware mover Oid changed (error ID: 0x%08x).", uint32_t(kHrHardwareLinkLost));
            }
        } else {
            double invalid[6];
            for (double& v : invalid) v = kInvalidPosition;
            // The marker left in C also makes the next real sample skip unwrapping.
            SetActualState(invalid, invalid, 0, -1);
        }
        if (inputs[1]) {
            double forces[6];
            std::memcpy(forces, inputs[1], sizeof forces);
            for (int i = 0; i < 6; ++i) {
                // The force image is stamped with the state image's time, which is 0 if that image
                // is absent.
                feedback[i]->WriteForce(forces[i], 0.0, inputTime);
                forceEcho[i] = forces[i];
            }
        } else {
            for (int i = 0; i < 6; ++i) {
                feedback[i]->WriteForce(kInvalidPosition, kInvalidPosition, 0);
                forceEcho[i] = kInvalidPosition;
            }
        }
    }

    // Sampled before the update so that the error is raised on entry into the fault, not on each
    // cycle it lasts.
    const bool wasFault = drive.IsFault();
    drive.CyclicUpdate(statusWord);
    if (!wasFault && drive.IsFault()) {
        error = kHrHardwareFault;
        Log(kLogTypeError, "Hardware error detected (error ID: 0x%08x).", uint32_t(kHrHardwareFault));
    }

    if (outputs[0] && inputs[0]) {
        ioPresent = 1;
    } else {
        // Reported only when a link that was present goes away, as ioPresent is cleared right
        // after. With the drive off and no error pending, the loss is not reported.
        if (ioPresent && !simulation && (!DriveOff() || error < 0)) {
            error = kHrHardwareLinkLost;
            Log(kLogTypeError, "Missing cyclic interface between Nc and Io (error ID: 0x%08x).",
                uint32_t(kHrHardwareLinkLost));
        }
        ioPresent = 0;
    }
}

void HardwareMoverInterface::CyclicOutput(const HardwareSetState& setIn, const HardwarePushRecord& push) {
    // Kept as passed in; the simulation fallbacks below change only the local copy.
    lastSet = setIn;
    HardwareSetState set = setIn;
    if (simulation) {
        const HardwareActualState now = GetActualState();
        const double zero[6] = {};
        // A coordinate without a finite set value keeps its actual position, with velocity and
        // acceleration 0.
        FillNonFinite(set.position, now.position);
        FillNonFinite(set.velocity, zero);
        FillNonFinite(set.acceleration, zero);
        SetActualState(set.position, set.velocity, set.time, int32_t(set.partId));
        for (int i = 0; i < 6; ++i) {
            // A missing force repeats the last one, while a missing rate becomes 0.
            const double force = std::isfinite(push.force[i]) ? push.force[i] : forceEcho[i];
            const double rate = std::isfinite(push.rate[i]) ? push.rate[i] : 0.0;
            feedback[i]->WriteForce(force, rate, set.time);
            forceEcho[i] = force;
        }
    }
    if (outputs[0]) {
        double position[6];
        {
            RtSpinLockGuard guard(offsetLock);
            for (int i = 0; i < 6; ++i) position[i] = set.position[i] - positionOffset[i];
        }
        // fmod keeps the sign, so the result lies within one turn of zero and a single correction
        // is enough: 9.57 gives 3.28, then -3.0.
        double c = std::fmod(position[5], kTwoPi);
        if (c > std::numbers::pi) c -= kTwoPi;
        if (c < -std::numbers::pi) c += kTwoPi;
        position[5] = c;
        uint16_t controlWord = 0;
        drive.GetControlWord(&controlWord);
        const int32_t zero = 0;
        // Fixed byte layout: three blocks of six doubles fill the first 144 bytes and the last
        // write ends at 176, so the buffer must be at least that long. Bytes 170 and 171 are not
        // written.
        std::memcpy(outputs[0], position, 48);
        std::memcpy(outputs[0] + 48, set.velocity, 48);
        std::memcpy(outputs[0] + 96, set.acceleration, 48);
        std::memcpy(outputs[0] + 144, &set.time, 8);
        std::memcpy(outputs[0] + 152, &set.partId, 4);
        std::memcpy(outputs[0] + 156, set.extra, 4);
        std::memcpy(outputs[0] + 160, &zero, 4);
        std::memcpy(outputs[0] + 164, &objectId, 4);
        std::memcpy(outputs[0] + 168, &controlWord, 2);
        std::memcpy(outputs[0] + 172, &objectId, 4);
    }
    if (outputs[1]) {
        std::memcpy(outputs[1], &push, sizeof push);
        // Written after the record copy, which could otherwise overwrite these bytes. The record
        // goes out as passed in, even in simulation.
        for (int i = 0; i < 6; ++i) outputs[1][96 + i] = std::isfinite(push.force[i]) ? 10 : 8;
    }
}

HRESULT HardwareMoverInterface::RequestEnable() {
    if (!simulation && hardwareId == 0) {
        Log(kLogTypeWarning, "Hardware mover Oid is zero, this is not allowed.");
        return kHrHardwareNotReady;
    }
    if (drive.RequestEnable()) {
        if (simulation) {
            if (inputs[0] || outputs[0]) Log(kLogTypeWarning, "Hardware is connected, but mover is in simulation mode.");
            // Takes the place of the hardware's answer; the drive sees it in the next CyclicInput.
            simulatedStatusWord = 0x1027;
        }
        return S_OK_;
    }
    Log(kLogTypeWarning, drive.IsFault() ? "Hardware has an error and cannot be enabled."
                                         : "Hardware is not ready to switch on and cannot be enabled.");
    return kHrHardwareNotReady;
}

bool HardwareMoverInterface::RequestDisable() {
    const bool accepted = drive.RequestDisable();
    if (accepted && simulation) simulatedStatusWord = 64;
    return accepted;
}

HRESULT HardwareMoverInterface::RequestReset() {
    HRESULT hr = kHrHardwareNotReady;
    // The state decides the way out: quick stop goes back through enable, a fault asks for a fault
    // reset, and other states request disable and report success even if the drive declines.
    const uint16_t state = drive.GetState();
    if (state == kDriveQuickStopActive) {
        hr = RequestEnable();
    } else if (state == kDriveFaultReactionActive || state == kDriveFault) {
        if (drive.RequestFaultReset()) {
            hr = S_OK_;
            if (simulation) simulatedStatusWord = 64;
        }
    } else {
        if (drive.RequestDisable() && simulation) simulatedStatusWord = 64;
        hr = S_OK_;
    }
    error = 0;
    return hr;
}

HRESULT HardwareMoverInterface::FinishReset() {
    // Read before EndFaultReset, so the result tells whether a fault reset was still requested on
    // entry.
    const bool pending = drive.Request() == kDriveRequestFaultReset;
    drive.EndFaultReset();
    return pending ? S_OK_ : kHrHardwareNotReady;
}

HRESULT HardwareMoverInterface::RequestQuickStop() {
    if (!drive.RequestQuickStop()) return kHrHardwareNotReady;
    if (simulation) simulatedStatusWord = 7;
    return S_OK_;
}

// Offset and length count bytes of the pointer array itself, not of the images it points to.
HRESULT HardwareMoverInterface::GetPointerSlots(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** out,
                                                uint32_t flags) {
    constexpr uint32_t kSlots = 16;
    if (area != 4 && area != 5) return kHrNullObject;
    // Length 0 is a size query: out must be null, and the bytes left after offset are returned, 16
    // for offset 0 and 0 for offset 16.
    if (*length == 0) {
        if (out || offset > kSlots) return kHrNullObject;
        *length = kSlots - offset;
        return S_OK_;
    }
    if (!out) return Hr(0x80004003u);
    if (offset > kSlots - 1) return Hr(0x98110706u);
    // Added in 64 bits so that a huge length cannot wrap. Offset 8 with length 16 exceeds the
    // area: flag bit 0 cuts the length to 8, otherwise the call fails.
    if (uint64_t(offset) + *length > kSlots) {
        if (!(flags & 1)) return kHrWrongSize;
        *length = kSlots - offset;
    }
    *out = reinterpret_cast<uint8_t*>(area == 4 ? inputs : outputs) + offset;
    return S_OK_;
}
