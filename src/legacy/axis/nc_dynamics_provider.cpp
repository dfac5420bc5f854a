/*
 * Reads an NC axis's limits one parameter at a time and turns failed reads into markers or
 * fallback values, so that a caller gets no half-filled set. The getters all go through Read,
 * which needs a link, a successful answer and exactly the size of a double. No value is cached:
 * each call asks the link again.
 */
#include "legacy/axis/nc_dynamics_provider.h"

#include <cmath>

namespace {

constexpr double kJerkPerAcceleration = 10000.0;
constexpr uint32_t kPidNcDefaultAcceleration = 0x509300Cu;
constexpr uint32_t kPidNcDefaultDeceleration = 0x509300Du;
constexpr uint32_t kPidNcDefaultJerk = 0x509300Eu;
constexpr uint32_t kPidNcModuloTolerance = 0x509401Bu;

constexpr LimitSet kInvalidSet{kInvalidMarker, kInvalidMarker, kInvalidMarker, kInvalidMarker};

}  // namespace

bool NcAxisDynamicsProvider::Read(uint32_t id, double& out) {
    if (!link_) return false;
    uint32_t size = sizeof out;
    return !Failed(link_->ReadParameter(id, &size, &out)) && size == sizeof out;
}

LimitSet NcAxisDynamicsProvider::GetMaximumDynamics() {
    LimitSet l{};
    if (!Read(kPidNcMaxVelocity, l.velocity) || !Read(kPidNcMaxAcceleration, l.acceleration) ||
        !Read(kPidNcMaxDeceleration, l.deceleration))
        return kInvalidSet;
    // With acceleration 1500 and deceleration 2000 the fallback jerk is 10000 * 2000 = 20000000.
    if (!Read(kPidNcMaxJerk, l.jerk)) l.jerk = kJerkPerAcceleration * std::fmax(l.acceleration, l.deceleration);
    return l;
}

LimitSet NcAxisDynamicsProvider::GetDefaultDynamics() {
    LimitSet l{kDefaultMarker, 0.0, 0.0, 0.0};
    if (!Read(kPidNcDefaultAcceleration, l.acceleration) || !Read(kPidNcDefaultDeceleration, l.deceleration) ||
        !Read(kPidNcDefaultJerk, l.jerk))
        return kInvalidSet;
    return l;
}

double NcAxisDynamicsProvider::ModuloTolerance() {
    double t = 0.0;
    return Read(kPidNcModuloTolerance, t) ? t : 0.0;
}
