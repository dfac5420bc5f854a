/*
 * Compares six set coordinates with the actual ones every cycle and turns any number of exceeded
 * lags into one error code. Limits and delays live in a double-buffered set: a write edits and
 * validates the spare buffer and swaps it in, while the cycle holds the active one. The monitors'
 * callbacks and Update share the exceeded flag. Maximum lags for A, B and C are radians inside and
 * degrees at the parameter interface and in the lag log.
 */
#include "planar/mover/motion/mover_lag_monitor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kLagDegreesToRadians = 0.01745329251994329;
constexpr double kMaximumDefault[6] = {5.0, 5.0, 1.0, 1 * kLagDegreesToRadians, 1 * kLagDegreesToRadians,
                                       1.5 * kLagDegreesToRadians};
constexpr double kDelayDefault[6] = {0.02, 0.02, 0.02, 0.02, 0.02, 0.02};
constexpr char kNames[6] = {'x', 'y', 'z', 'a', 'b', 'c'};

constexpr const char* kExceedTexts[6] = {
    "X coordinate has lag distance of %f (error ID: 0x%08x).", "Y coordinate has lag distance of %f (error ID: 0x%08x).",
    "Z coordinate has lag distance of %f (error ID: 0x%08x).", "A coordinate has lag distance of %f (error ID: 0x%08x).",
    "B coordinate has lag distance of %f (error ID: 0x%08x).", "C coordinate has lag distance of %f (error ID: 0x%08x).",
};

// Indexes 3 to 5 are the angles: 0.0174533 is shown as 1.0, while an X value of 5.0 passes
// unchanged.
double Shown(int i, double v) { return i >= 3 ? v * kRadiansToDegrees : v; }

}  // namespace

// The parameters are registered by the address of this buffer's own members, so a buffer has to
// stay where it was built.
LagParameterBuffer::LagParameterBuffer(MoverLagMonitor& o) : owner(o), maximum(kMaximumDefault), delay(kDelayDefault) {
    parameters.Insert(lag_pid::kEnable, &enable);
    parameters.Insert(lag_pid::kMaximum, &maximum);
    parameters.Insert(lag_pid::kDelay, &delay);
}

// Runs at the start of an edit, so that writing one parameter leaves the other two at their active
// values.
void LagParameterBuffer::CopyValuesFrom(const ParameterBufferBase& activeBase) {
    const auto& active = static_cast<const LagParameterBuffer&>(activeBase);
    enable.Value() = const_cast<LagParameterBuffer&>(active).enable.Value();
    std::memcpy(maximum.values, active.maximum.values, sizeof maximum.values);
    std::memcpy(delay.values, active.delay.values, sizeof delay.values);
}

// A NaN would switch supervision off while it reads enabled, so non-finite
// values fail the range checks too.
HRESULT LagParameterBuffer::Validate() {
    char text[128];
    for (int i = 0; i < 6; ++i) {
        const double d = delay.values[i];
        if (!(d >= 0.0 && d <= 10.0)) {
            // The doubled percent sign survives this formatting as a single one and leaves the
            // 0x%08x for the logger to fill with the code.
            std::snprintf(text, sizeof text, "Invalid delay time for %c coordinate: < 0.0 or > 10.0 (error ID : 0x%%08x).",
                          kNames[i]);
            if (owner.logger) owner.logger->Log(kLogTypeError, text, uint32_t(kHrLagParameterInvalid));
            return kHrLagParameterInvalid;
        }
    }
    for (int i = 0; i < 6; ++i) {
        const double m = maximum.values[i];
        // The angle limit is 100 degrees in radians, because the write has converted the values by
        // now: 90 degrees arrives as 1.5708 and passes, 120 arrives as 2.0944 and fails.
        const double limit = i < 3 ? 100.0 : 1.7453292519943289;
        if (!(m >= 0.0 && m <= limit)) {
            std::snprintf(text, sizeof text,
                          "Invalid max lag distance for %c coordinate: < 0.0 or > 100.0 (error ID : 0x%%08x).", kNames[i]);
            if (owner.logger) owner.logger->Log(kLogTypeError, text, uint32_t(kHrLagParameterInvalid));
            return kHrLagParameterInvalid;
        }
    }
    return S_OK_;
}

MoverLagMonitor::MoverLagMonitor(McLogger* l) : logger(l), buffers{LagParameterBuffer(*this), LagParameterBuffer(*this)}, set(buffers[0], buffers[1]) {
    for (int i = 0; i < 6; ++i) {
        CoordinateLagMonitor& m = monitors[i];
        m.enabled = 1;
        m.callbackEnabled = 1;
        // Starting values only; apart from the mode, Update overwrites these settings from the
        // active parameters on each call.
        m.maxLag = 5.0;
        m.delayTime = 0.02;
        m.mode = 1;
        m.callback = [this, i](double lag) {
            exceeded = 1;
            if (logger) logger->Log(kLogTypeError, kExceedTexts[i], Shown(i, lag), uint32_t(kHrLagExceeded));
        };
    }
}

HRESULT MoverLagMonitor::Update(int64_t timeNs, const double (&setIn)[6], const double (&actual)[6]) {
    // Held for the whole call: a commit may swap the buffers meanwhile, but the one read here
    // cannot be edited until it is released.
    ParameterSetReader<LagParameterBuffer> params(set);
    const uint8_t enable = params->enable.Value();
    for (int i = 0; i < 6; ++i) {
        CoordinateLagMonitor& m = monitors[i];
        m.enabled = enable;
        m.callbackEnabled = enable;
        m.maxLag = params->maximum.values[i];
        m.delayTime = params->delay.values[i];
    }
    for (int i = 0; i < 6; ++i) {
        // A set value that is NaN, as for a coordinate driven by push force, is replaced by the
        // actual one, so its lag is zero.
        const double s = std::isfinite(setIn[i]) ? setIn[i] : actual[i];
        monitors[i].Feed(timeNs, s, actual[i], {});
    }
    // Checked after all six are fed: two coordinates exceeding together give two log entries but
    // one code. Clearing the flag keeps the next call from reporting them again.
    if (exceeded) {
        exceeded = 0;
        return kHrLagExceeded;
    }
    return S_OK_;
}

HRESULT MoverLagMonitor::ReadParameter(uint32_t pid, uint32_t* length, void* buffer) {
    using namespace lag_pid;
    if (pid == kSmallest || pid == kLargest || pid == kCurrent || pid == kExceeded) {
        const uint32_t needed = pid == kExceeded ? 6 : 48;
        // A missing or short buffer gets the needed size back in length: 6 bytes for the flags, 48
        // for six doubles.
        if (*length < needed || !buffer) {
            *length = needed;
            return kHrWrongSize;
        }
        for (int i = 0; i < 6; ++i) {
            if (pid == kExceeded) {
                static_cast<uint8_t*>(buffer)[i] = monitors[i].lagError;
                continue;
            }
            double v = 0;
            if (pid == kCurrent) {
                v = monitors[i].lag;
            } else {
                const LagStatistics s = monitors[i].ReadStatistics();
                v = pid == kSmallest ? s.minLag : s.maxLagSeen;
            }
            v = Shown(i, v);
            std::memcpy(static_cast<uint8_t*>(buffer) + 8 * i, &v, 8);
        }
        *length = needed;
        return S_OK_;
    }
    // From here on errors go into hr instead of returning early, since a buffer left unreleased
    // would make BeginEdit refuse it once it is the spare one.
    ParameterBufferBase* active = set.AcquireActive();
    auto& params = static_cast<LagParameterBuffer&>(*active);
    HRESULT hr = S_OK_;
    if (!params.parameters.Contains(pid)) {
        hr = kHrUnknownParameter;
    } else if (!buffer && *length != 0) {
        hr = kHrNoData;
    } else {
        params.parameters.Read(&hr, pid, buffer, length);
    }
    DoubleBufferedParameterSet::ReleaseActive(active);
    if (hr >= 0 && pid == kMaximum) {
        auto* v = static_cast<double*>(buffer);
        for (int i = 3; i < 6; ++i) {
            double d;
            std::memcpy(&d, v + i, 8);
            d = Shown(i, d);
            std::memcpy(v + i, &d, 8);
        }
    }
    return hr;
}

HRESULT MoverLagMonitor::WriteParameter(uint32_t pid, const void* data, uint32_t size) {
    // The caller's buffer stays as it was: a stored list applied again
    // would otherwise be converted twice.
    double converted[6];
    if (pid == lag_pid::kMaximum && data && size == sizeof converted) {
        std::memcpy(converted, data, sizeof converted);
        for (int i = 3; i < 6; ++i) converted[i] *= kLagDegreesToRadians;
        data = converted;
    }
    DoubleBufferedParameterSet::Editor editor = set.BeginEdit();
    // Returns without EndEdit, because the open edit may belong to another writer and closing it
    // here would let a third one in.
    if (!editor.buffer) return kHrEditRefused;
    HRESULT hr = S_OK_;
    static_cast<LagParameterBuffer*>(editor.buffer)->parameters.Write(&hr, pid, data, size, false);
    // A failed write skips the commit but still closes the edit; the next BeginEdit overwrites
    // whatever was left in the spare buffer.
    if (hr >= 0) hr = set.Commit(editor);
    set.EndEdit();
    return hr;
}

void MoverLagMonitor::ResetPeaks() {
    for (CoordinateLagMonitor& m : monitors) m.RequestStatisticsReset();
}
