/*
 * Provides a cam table and a valve curve as objects of the object server. The shared state change
 * configures an object from its parameter list and then registers it, and takes it out again on
 * the way back. The cam table keeps its points beside the built table, and every change goes
 * through Rebuild under lock_, so that the two agree. Cam evaluation goes straight to the table
 * without that lock, while the valve curve keeps no second copy and loads, reads and evaluates its
 * one table directly.
 */
#include "axis/host_curve_objects.h"

#include <cmath>
#include <cstring>

#include "axis/host_encoder_axis.h"  // its class id, for the instantiation below
#include "axis/requests/axis_interfaces.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/component/init_parameter_list.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/util/no_value.h"

namespace {
namespace host_curve_detail {

constexpr uint32_t kStateInit = 1;
constexpr uint32_t kStatePreop = 2;
constexpr HRESULT kHrBadCurveParameter = Hr(0x98110706u);

}  // namespace host_curve_detail
}  // namespace

template <const Guid& kClassId, class Base>
HRESULT HostCurveObject<kClassId, Base>::SetObjState(uint32_t target, IObjectServer* server,
                                                     const InitParameterList* list) {
    using namespace host_curve_detail;
    // Configuration comes before registration, so the server never hands out an object whose
    // parameters are still being read. server_ and the state change only after both have
    // succeeded; a failure leaves the object in its initial state, and the change can be tried
    // again.
    if (this->state_ == kStateInit && target == kStatePreop) {
        if (!server) return E_POINTER_;
        HRESULT hr = Configure(list);
        if (Succeeded(hr)) hr = server->AddObject(this->oid_, static_cast<IServedObject*>(this));
        if (Failed(hr)) return hr;
        server_ = server;
    } else if (this->state_ == kStatePreop && target == kStateInit) {
        if (server_) server_->RemoveObject(this->oid_);
        server_ = nullptr;
    } else if (target < 1 || target > 8) {
        // Only targets outside 1 to 8 are refused. Any other change that is not one of the two
        // above is just recorded: going from 2 to 3 leaves configuration and registration as they
        // are.
        return kHrInvalidState;
    }
    this->state_ = target;
    return S_OK_;
}

template <const Guid& kClassId, class Base>
HRESULT HostCurveObject<kClassId, Base>::Hand(const Guid& iid, void** out) {
    return this->HandFace(iid, out, nullptr);
}

// The template's members are defined in this source file, so each class built on it needs its
// instantiation here; without one the program does not link.
template class HostCurveObject<kClassIdHostCamTable, IJsonCamTable>;
template class HostCurveObject<kClassIdHostValveCurve, IValveCharacteristicCurve>;
template class HostCurveObject<kClassIdHostEncoderAxis, IMcCommandTarget>;

// ---- cam table ----------------------------------------------------------

HRESULT HostCamTable::QueryInterface(const Guid& iid, void** out) {
    // Each cast selects the part of the object that implements the interface asked for, as the
    // pointers of different bases can differ. Every pointer handed out carries a reference the
    // caller has to release.
    if (out && iid == kIidJsonCamTable) {
        *out = static_cast<IJsonCamTable*>(this);
        AddRef();
        return S_OK_;
    }
    if (out && iid == kIidCamTable) {
        *out = static_cast<ICamTable*>(this);
        AddRef();
        return S_OK_;
    }
    if (out && iid == kIidPexReadWrite) {
        *out = static_cast<IPexReadWrite*>(this);
        AddRef();
        return S_OK_;
    }
    return Hand(iid, out);
}

// Gathers all parameters in locals and applies them at the end, so a bad record leaves the table
// untouched. Of two records with the same id the later one wins.
HRESULT HostCamTable::Configure(const InitParameterList* list) {
    using namespace host_curve_detail;
    std::vector<CamPoint> points;
    bool periodic = false;
    uint16_t continuity = 2;
    InitParameterReader reader(list);
    InitParameterRecord r;
    HRESULT hr;
    while ((hr = reader.Next(&r)) == S_OK_) {
        if (r.pid == kPidCamTablePoints) {
            // The data must be a whole number of points, and the size is checked before any memory
            // is reserved for it.
            if (r.length % sizeof(CamPoint) != 0 || r.length / sizeof(CamPoint) > kHostCamTableMaxPoints)
                return MarkInitParameterFailure(kHrWrongSize, r.index);
            points.resize(r.length / sizeof(CamPoint));
            if (r.length) std::memcpy(points.data(), r.data, r.length);
        } else if (r.pid == kPidCamTablePeriodic) {
            if (r.length != 1) return MarkInitParameterFailure(kHrWrongSize, r.index);
            periodic = static_cast<const uint8_t*>(r.data)[0] != 0;
        } else if (r.pid == kPidCamTableContinuity) {
            if (r.length != 2) return MarkInitParameterFailure(kHrWrongSize, r.index);
            // Copied bytewise, because the record's data need not be aligned for a 16-bit value.
            std::memcpy(&continuity, r.data, 2);
            if (continuity > 3) return MarkInitParameterFailure(kHrBadCurveParameter, r.index);
        } else {
            return MarkInitParameterFailure(kHrUnknownParameter, r.index);
        }
    }
    // The loop ends on any code but S_OK_, so the regular end of the list has to be told from a
    // read error here.
    if (Failed(hr)) return hr;
    std::lock_guard<std::mutex> hold(lock_);
    // Without points nothing is built, and a periodic flag or continuity given alone is dropped,
    // since only Rebuild stores them.
    if (points.empty()) return S_OK_;
    return Rebuild(std::move(points), periodic, continuity);
}

// The caller must hold lock_. The table is built first and the members follow only on success, so
// after a refused set points_, periodic_ and continuity_ still describe the last accepted one.
HRESULT HostCamTable::Rebuild(std::vector<CamPoint> points, bool periodic, uint16_t continuity) {
    const HRESULT hr =
        table_.Build(CamPointSet{points.data(), static_cast<uint32_t>(points.size())}, periodic, continuity);
    if (Failed(hr)) return hr;
    points_ = std::move(points);
    periodic_ = periodic;
    continuity_ = continuity;
    return S_OK_;
}

bool HostCamTable::IsPeriodic() {
    std::lock_guard<std::mutex> hold(lock_);
    return periodic_;
}

HRESULT HostCamTable::GetMasterRange(double* first, double* last) {
    if (!first || !last) return E_POINTER_;
    // The range is written even when the result reports an invalid table, so callers must look at
    // the result before using it.
    table_.FrontRange(first, last);
    return table_.FrontIsValid() ? S_OK_ : kHrCamInvalidTable;
}

// The form without the third derivative; the table writes that one too, so it gets a local to
// write to. Neither form takes lock_, so the table itself has to cope with a Build running at the
// same time.
HRESULT HostCamTable::Evaluate(double x, double* y, double* dy, double* ddy) {
    double jerk = 0.0;
    return table_.Evaluate(x, y, dy, ddy, &jerk);
}

HRESULT HostCamTable::PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                      uint32_t, uint32_t writeLength, const void* writeData, uint32_t) {
    if (group != kPexGroupHostCamTableCouplings || !header || header->command != kPexCommandReadWrite)
        return kHrUnknownParameter;
    // Each master position is an 8-byte double and is answered with three: value, first and second
    // derivative. 16 bytes give n = 2 and an answer of 48 bytes; 20 bytes also give n = 2 but fail
    // the remainder test below.
    const uint32_t n = writeLength / 8;
    if (!answer || !writeData || writeLength % 8 || n == 0 || n > kHostCamTableMaxEvaluations) return kHrWrongSize;
    std::vector<double> values(3 * size_t{n});
    for (uint32_t i = 0; i < n; ++i) {
        double x;
        std::memcpy(&x, static_cast<const uint8_t*>(writeData) + 8 * size_t{i}, 8);
        ICamTable& couplings = *this;
        // One position that cannot be evaluated fails the whole request, and no partial answer is
        // sent.
        const HRESULT hr = couplings.Evaluate(x, &values[3 * i], &values[3 * i + 1], &values[3 * i + 2]);
        if (Failed(hr)) return hr;
    }
    return answer->PexReadWriteRes(header, S_OK_, static_cast<uint32_t>(values.size() * 8), values.data());
}

HRESULT HostCamTable::Evaluate(double x, double* y, double* dy, double* ddy, double* dddy) {
    return table_.Evaluate(x, y, dy, ddy, dddy);
}

HRESULT HostCamTable::SetPoints(const CamPoint* points, uint32_t count, bool periodic, uint16_t continuity) {
    // A null pointer is accepted with a count of 0. Unlike in Configure, an empty set does go to
    // Rebuild, and the table's Build decides on it.
    if ((!points && count) || count > kHostCamTableMaxPoints) return kHrCamInvalidPoints;
    std::lock_guard<std::mutex> hold(lock_);
    return Rebuild(std::vector<CamPoint>(points, points + count), periodic, continuity);
}

HRESULT HostCamTable::GetInfo(CamTableInfo* info) {
    if (!info) return E_POINTER_;
    // Held across all the reads, so that the validity, the count and the range belong to the same
    // build.
    std::lock_guard<std::mutex> hold(lock_);
    info->valid = table_.FrontIsValid() ? 1 : 0;
    info->pointCount = static_cast<uint32_t>(points_.size());
    table_.FrontRange(&info->firstMaster, &info->lastMaster);
    return S_OK_;
}

HRESULT HostCamTable::GetPoints(CamPoint* points, uint32_t count, uint32_t, uint32_t) {
    if (!points && count) return E_POINTER_;
    std::lock_guard<std::mutex> hold(lock_);
    // Fewer points than stored may be asked for and come from the front; asking for more is
    // refused, not cut short. The last two arguments are ignored.
    if (count > points_.size()) return kHrWrongSize;
    if (count) std::memcpy(static_cast<void*>(points), points_.data(), count * sizeof(CamPoint));
    return S_OK_;
}

HRESULT HostCamTable::ModifyPoints(const CamPoint* points, uint32_t count, uint32_t first) {
    if (!points && count) return E_POINTER_;
    std::lock_guard<std::mutex> hold(lock_);
    // Compared by subtraction because first + count could wrap in 32 bits: first = 1 with count =
    // 4294967295 would add up to 0. With 10 points and first = 8, a count of 2 passes and 3 is
    // refused.
    if (first > points_.size() || count > points_.size() - first) return kHrWrongSize;
    // Works on a copy, so points_ stays as it was if the table refuses the new values. The number
    // of points cannot change here.
    std::vector<CamPoint> next = points_;
    for (uint32_t i = 0; i < count; ++i) next[first + i] = points[i];
    return Rebuild(std::move(next), periodic_, continuity_);
}

HRESULT HostCamTable::GetCharacteristics(double, CamTableCharacteristics* out) {
    if (!out) return E_POINTER_;
    std::lock_guard<std::mutex> hold(lock_);
    double first = 0.0, last = 0.0;
    table_.FrontRange(&first, &last);
    // Index 0 holds the master position, 1 to 4 the value and its three derivatives there. With an
    // invalid table, 1 to 4 keep what the caller had in them, so valid has to be read first.
    out->start[0] = first;
    out->end[0] = last;
    if (table_.FrontIsValid()) {
        table_.Evaluate(first, &out->start[1], &out->start[2], &out->start[3], &out->start[4]);
        table_.Evaluate(last, &out->end[1], &out->end[2], &out->end[3], &out->end[4]);
    }
    out->pointCount = static_cast<uint32_t>(points_.size());
    out->valid = table_.FrontIsValid() ? 1 : 0;
    out->periodic = periodic_ ? 1 : 0;
    out->continuity = continuity_;
    return S_OK_;
}

// ---- valve curve ----------------------------------------------------------

HostValveCurve::HostValveCurve() : table_(MakeValveCurveTable()) {}

// The table is made in the constructor and released only here, so the methods use table_ without
// testing it.
HostValveCurve::~HostValveCurve() { FreeValveCurveTable(table_); }

HRESULT HostValveCurve::QueryInterface(const Guid& iid, void** out) {
    if (out && iid == kIidValveCharacteristicCurve) {
        *out = static_cast<IValveCharacteristicCurve*>(this);
        AddRef();
        return S_OK_;
    }
    return Hand(iid, out);
}

HRESULT HostValveCurve::Configure(const InitParameterList* list) {
    InitParameterReader reader(list);
    InitParameterRecord r;
    HRESULT hr;
    while ((hr = reader.Next(&r)) == S_OK_) {
        if (r.pid != kPidValveCurvePoints) return MarkInitParameterFailure(kHrUnknownParameter, r.index);
        if (r.length % sizeof(ValveCurvePair) != 0) return MarkInitParameterFailure(kHrWrongSize, r.index);
        std::vector<ValveCurvePair> points(r.length / sizeof(ValveCurvePair));
        if (r.length) std::memcpy(points.data(), r.data, r.length);
        // Each record is loaded as soon as it is read, unlike in the cam table: if a later record
        // fails, the points loaded before it stay.
        hr = SetPoints(points.data(), static_cast<uint32_t>(points.size()));
        if (Failed(hr)) return MarkInitParameterFailure(hr, r.index);
    }
    return Failed(hr) ? hr : S_OK_;
}

// Sets only the flag that ReadValveLinearization reports; GetVelocityAt evaluates the curve
// whichever way it stands.
HRESULT HostValveCurve::EnableValveLinearization() {
    linearization_ = true;
    return S_OK_;
}

HRESULT HostValveCurve::DisableValveLinearization() {
    linearization_ = false;
    return S_OK_;
}

HRESULT HostValveCurve::ReadValveLinearization(bool* enabled) {
    if (!enabled) return E_POINTER_;
    *enabled = linearization_;
    return S_OK_;
}

HRESULT HostValveCurve::SetPoints(const ValveCurvePair* pairs, uint32_t count) {
    if (!pairs && count) return E_POINTER_;
    // At most two full sides and one more point. A count of exactly that many still goes to the
    // loader, which can refuse the points for reasons of its own.
    if (count > 2 * kValveCurveSideCapacity + 1) return host_curve_detail::kHrBadCurveParameter;
    return LoadValveCurvePoints(*table_, pairs, count).ok ? S_OK_ : host_curve_detail::kHrBadCurveParameter;
}

HRESULT HostValveCurve::GetPoints(ValveCurvePair* pairs, uint32_t count) {
    if (!pairs && count) return E_POINTER_;
    RtVector<ValveCurvePair> all;
    CollectValveCurvePoints(*table_, all);
    // A smaller count gets the first points of the list, a larger one is refused with nothing
    // written. GetPointCount tells how many may be asked for.
    if (count > all.Count()) return kHrWrongSize;
    for (uint32_t i = 0; i < count; ++i) pairs[i] = all[i];
    return S_OK_;
}

HRESULT HostValveCurve::GetPointCount(uint32_t* count) {
    if (!count) return E_POINTER_;
    *count = CountValveCurvePoints(*table_);
    return S_OK_;
}

// Only a null pointer is refused; for every spool value the curve's answer is passed on as a
// success.
HRESULT HostValveCurve::GetVelocityAt(double* velocity, double spool) {
    if (!velocity) return E_POINTER_;
    *velocity = EvaluateValveCurve(*table_, spool);
    return S_OK_;
}
