// The group's tracking commands: TrackConveyorBelt and TrackGroup3D. They
// check their records, look up the objects involved and hand a tracking job
// to the planner host; transformation id 0 ends tracking.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "axis/requests/axis_interfaces.h"
#include "charts/base/mcs_chart.h"
#include "coordinated/group/tracking/tracking_frame_sources.h"
#include "coordinated/group/commands/group_command_readers.h"
#include "coordinated/group/core/group_core.h"
#include "kinematics/base/kin_interfaces.h"
#include "runtime/util/no_value.h"

namespace {
namespace group_core_tracking_detail {

// Starts and ends the tracking of a moving frame, led either by one conveyor axis or by up to
// three axes that form a point. Both commands copy their record's fields into a
// TrackingCommandData, so that PrepareTracking can serve them alike: it resolves the objects,
// couples the group to the master axes, computes the initial pose and limits, and builds the frame
// source. The planner receives the job only after all of that has succeeded. Transformation id 0
// skips the preparation and goes to EndTracking. The tracking handle made from the caller's
// feedback travels in the job as its status.
constexpr HRESULT kHrTrackMissing = Hr(0x9811071Au);
constexpr HRESULT kHrTrackNoMaster = Hr(0x9811070Bu);
constexpr HRESULT kHrTrackCount = Hr(0x9811814Au);
constexpr HRESULT kHrTrackPosition = Hr(0x9811814Fu);
constexpr HRESULT kHrTrackReference = Hr(0x98118148u);
constexpr HRESULT kHrTrackLimits = Hr(0x98118140u);
constexpr HRESULT kHrTrackRecord = Hr(0x98118FE3u);
constexpr uint32_t kPidTrackedFrame = 0x05010107;
constexpr uint32_t kPidDefaultDynamics[4] = {0x05093009, 0x0509300A, 0x0509300B, 0x05093015};
constexpr uint32_t kPidTrackingMode = 0x05010250;
constexpr uint32_t kPidSyncTolerance = 0x05010251;
constexpr uint32_t kDirectFollowMode = 0x5001;

// The fields both records share, by offset from the record start.
struct TrackingRecord {
    // At copies with memcpy, so an offset needs no particular alignment. It checks no bounds:
    // offset plus the size of T must lie within the record, which ReadInitialPositions verifies
    // for its array before it reads any value.
    const uint8_t* bytes;
    uint32_t size;

    template <class T>
    T At(uint32_t offset) const {
        T v{};
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
};

TrackingRecord RecordOf(const McCommandRequest& request) {
    // Offsets count from the command header, so the first field behind it is at 8. The command
    // must not be null, which is why callers run their reader first.
    const McCommandHeader* header = request.command->GetCommandData();
    return {reinterpret_cast<const uint8_t*>(header), header->size};
}

double Invalid() { return kNoValueMarker; }

// Zero, negative values, NaN and infinity all fail, and so does 1e300, which therefore never gets
// through as a real limit.
bool UsableLimit(double v) { return std::isfinite(v) && v > 1e-10 && v <= 1e50; }

// The initial positions: the array must lie inside the record before any
// value is read; then their count must be the chart's DOF count and each
// value finite.
HRESULT ReadInitialPositions(const TrackingRecord& r, uint32_t dof, double* out) {
    const uint32_t count = r.At<uint32_t>(84);
    const uint32_t offset = r.At<uint32_t>(88);
    // The sum is formed in 64 bits, because 8 * count can wrap in 32 bits. With a record of 144
    // bytes and offset 96, six values end exactly at 144 and pass; seven would end at 152 and
    // fail.
    if (offset < 8 || uint64_t(offset) + 8ull * count > r.size) return kHrTrackRecord;
    // The second condition protects the caller's buffer, which holds kMaxMcsCoordinates values
    // whatever DOF count the chart reports.
    if (count != dof || count > kMaxMcsCoordinates) return kHrTrackCount;
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = r.At<double>(offset + 8 * i);
        if (!std::isfinite(out[i])) return kHrTrackPosition;
    }
    return S_OK_;
}

// A "#Default" marker or exactly 1e300 takes the tracked frame object's
// default; every value must then be usable.
HRESULT ResolveLimits(const double given[4], const double defaults[4], LimitBox& box) {
    double v[4];
    for (int i = 0; i < 4; ++i) {
        // The marker is compared by its bits, as a NaN would not even equal itself under ==. The
        // replaced value goes through the same test, so an unusable default is refused just like
        // an unusable input.
        v[i] = std::bit_cast<uint64_t>(given[i]) == kDefaultBits || given[i] == 1e300 ? defaults[i] : given[i];
        if (!UsableLimit(v[i])) return kHrTrackLimits;
    }
    // The input order is velocity, acceleration, deceleration, jerk. Given 100, 500, 800 and 4000,
    // the box is -100 to 100, -800 to 500 and -4000 to 4000: deceleration becomes the lower
    // acceleration bound.
    box = LimitBox{-v[0], v[0], -v[2], v[1], -v[3], v[3]};
    return S_OK_;
}

// Ending tracking keeps only a usable deceleration and jerk.
LimitBox EndingLimits(double d, double j) {
    // Limits without a usable value keep the no-value marker, and unlike ResolveLimits nothing is
    // refused. With d = 800 and j = 0, acceleration is bounded to -800 to 800 and jerk stays
    // unset. The velocity bounds are not set at all.
    LimitBox box{Invalid(), Invalid(), Invalid(), Invalid(), Invalid(), Invalid()};
    if (UsableLimit(d)) box.amin = -d, box.amax = d;
    if (UsableLimit(j)) box.jmin = -j, box.jmax = j;
    return box;
}

template <class T>
HRESULT ReadPara(IServedObject* object, uint32_t pid, T& value) {
    // The object is told the size of T as the buffer length, so T has to match the parameter's
    // type.
    uint32_t length = sizeof value;
    return object->GetObjPara(pid, &length, &value, 0);
}

// A served object's interface by id; null when it or the interface is missing.
void* Lookup(IObjectServer* server, uint32_t oid, const Guid& iid) {
    // The returned pointer carries a reference that the caller must release; here that is done by
    // putting it into a Released.
    void* out = nullptr;
    if (!server || oid == 0 || server->GetObjectByOid(oid, iid, &out) < 0 || !out) {
        if (out) static_cast<IComponentBase*>(out)->Release();
        return nullptr;
    }
    return out;
}

// A master is followed while its axis can take part in a coupling.
class AxisObjectReference final : public TrackingAxisReference {
public:
    explicit AxisObjectReference(RtSharedPtr<AxisObject> axis) : axis_(std::move(axis)) {}
    // The state is worked out anew at each call, so an axis that becomes unusable during tracking
    // is then reported as lost.
    uint16_t GetAxisState() override { return axis_ && !axis_->IsUnusable() ? 0 : kTrackingAxisStateLost; }

private:
    RtSharedPtr<AxisObject> axis_;
};

// Gives back one reference when the scope ends, which covers the many early returns of
// PrepareTracking. A copy would release the same reference twice, so instances stay local and are
// not copied.
struct Released {
    IComponentBase* object = nullptr;
    ~Released() {
        if (object) object->Release();
    }
};

}  // namespace group_core_tracking_detail
}  // namespace

using namespace group_core_tracking_detail;

HRESULT CmGroupCore::EndTracking(RtSharedPtr<CommandStatus> handle, double deceleration, double jerk) {
    // The job carries limits and a status but no frame source, since nothing is to be followed any
    // more. Default markers are not resolved here, because no tracked object is looked up; they
    // simply leave the limit unset.
    TrackingStartRequest job;
    job.status = std::move(handle);
    job.limitMode = parameters_.ActiveValues().trackingLimitMode;
    job.offsetMode = kTrackingOffsetNoJump;
    job.limits = EndingLimits(deceleration, jerk);
    planner_.StartTracking(job);
    return S_OK_;
}

// Fills everything in the job except the status, which the caller has set. It returns at the first
// failure, and the callers then start nothing.
HRESULT CmGroupCore::PrepareTracking(const TrackingCommandData& data, TrackingStartRequest& job) {
    IObjectServer* server = *server_;
    Released trafo{static_cast<IComponentBase*>(Lookup(server, data.transformation, kIidServedObject))};
    if (!trafo.object) return kHrTrackMissing;
    uint32_t trackedId = 0;
    // The command names a transformation, but the object to follow is a different one, whose id is
    // read from this parameter.
    if (const HRESULT hr = ReadPara(static_cast<IServedObject*>(trafo.object), kPidTrackedFrame, trackedId); hr < 0)
        return hr;
    Released tracked{static_cast<IComponentBase*>(Lookup(server, trackedId, kIidKinObstacleGeometry))};
    if (!tracked.object) return kHrTrackMissing;
    RtSharedPtr<AxisPositionSource> sources[3];
    RtSharedPtr<TrackingAxisReference> reference;
    Subscription links[3];
    uint32_t linkCount = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        // An unused master leaves its source null but keeps its position, while the links are
        // packed. With masters A, 0, C, sources 0 and 2 and links 0 and 1 are set, and linkCount
        // is 2.
        if (data.masters[i] == 0) continue;
        Released axis{static_cast<IComponentBase*>(Lookup(server, data.masters[i], kIidAxis))};
        if (!axis.object) return kHrTrackMissing;
        RtSharedPtr<AxisObject> object;
        if (const int32_t r = static_cast<IAxis*>(axis.object)->GetAxis(&object); r < 0) return r;
        if (!object) return kHrTrackMissing;
        // The position source comes from a second interface of the same axis object, so a master
        // must offer both.
        Released aux{static_cast<IComponentBase*>(Lookup(server, data.masters[i], kIidAxisAux))};
        if (!aux.object) return kHrTrackMissing;
        if (const int32_t r = static_cast<IAxisAux*>(aux.object)->GetPositionSource(&sources[i]); r < 0) return r;
        if (!sources[i]) return kHrTrackMissing;
        if (!couplingNode_) return kHrTrackMissing;
        // Couples the group's node with the master's node. The subscription waits in links until
        // the frame source takes it over.
        LinkResult link = LinkMaster(*couplingNode_, object->GetCouplingNode());
        if (!link.ok) return link.error;
        links[linkCount++] = std::move(link.subscription);
        // Only the first master in use becomes the reference whose axis state is watched.
        if (!reference) reference = MakeShared<AxisObjectReference>(object);
    }
    double initial[kMaxMcsCoordinates];
    CMcsChart* chart = layout_.mcsChart.Get();
    if (!chart) return kHrTrackMissing;
    if (const HRESULT hr = ReadInitialPositions(TrackingRecord{data.record, data.size}, chart->GetDofCount(), initial);
        hr < 0)
        return hr;
    Frame3x4 pose{};
    // The units are converted in place, so this has to happen after the raw values were checked
    // and before ConvertToPose reads the same array.
    if (const HRESULT hr = chart->ConvertPositionUnits(initial, false); hr < 0) return hr;
    McsChartRequest request{0, 0, 1, {1, 0, 0, 0}, {1, 1}, 50, 100.0, 1e-8};
    if (const HRESULT hr = chart->ConvertToPose(&request, initial, nullptr, &pose); hr < 0) return hr;
    // References are checked only for axes in use; for an unused master the value may be anything.
    for (uint32_t i = 0; i < 3; ++i)
        if (data.masters[i] != 0 && !std::isfinite(data.references[i])) return kHrTrackReference;
    void* servedOut = nullptr;
    // The tracked object was fetched by its geometry interface, but its parameters are read
    // through the served-object one. The query yields a further reference, which gets its own
    // Released.
    if (tracked.object->QueryInterface(kIidServedObject, &servedOut) < 0 || !servedOut) return kHrTrackMissing;
    Released served{static_cast<IComponentBase*>(servedOut)};
    auto* frameObject = static_cast<IServedObject*>(servedOut);
    double defaults[4] = {};
    // All four defaults are read even when the command supplies every value itself, so a failed
    // read refuses the command in either case.
    for (int i = 0; i < 4; ++i)
        if (const HRESULT hr = ReadPara(frameObject, kPidDefaultDynamics[i], defaults[i]); hr < 0) return hr;
    uint32_t mode = 0;
    if (const HRESULT hr = ReadPara(frameObject, kPidTrackingMode, mode); hr < 0) return hr;
    double tolerance = 0;
    if (const HRESULT hr = ReadPara(frameObject, kPidSyncTolerance, tolerance); hr < 0) return hr;
    if (const HRESULT hr = ResolveLimits(data.dynamics, defaults, job.limits); hr < 0) return hr;
    job.directFollow = mode == kDirectFollowMode ? 1 : 0;
    job.limitMode = parameters_.ActiveValues().trackingLimitMode;
    job.offsetMode = data.offsetMode;
    job.tolerance = tolerance;
    // The source keeps the tracked frame object's reference and the links.
    tracked.object->AddRef();
    // The Released in tracked still drops its own reference on return, so the added one is what
    // remains for the source. No step below returns early, so the added reference cannot be left
    // behind.
    auto* geometry = static_cast<IKinObstacleGeometry*>(tracked.object);
    if (data.conveyor) {
        // A conveyor has its master at index 0 and no others, so source 0, link 0 and reference 0
        // are the complete set. The caller has already refused a missing master.
        job.source = MakeShared<ConveyorFrameSource>(sources[0], reference, pose, data.references[0],
                                                     std::move(links[0]), geometry);
    } else {
        // The point source receives all three entries by axis, null for an unused master, whereas
        // the links go along with their count.
        RtSharedPtr<AxesPointSource> point = MakeShared<AxesPointSource>(sources[0], sources[1], sources[2], reference);
        job.source = MakeShared<PointFrameSource>(point, reference, pose,
                                                  Vec3{data.references[0], data.references[1], data.references[2]},
                                                  links, linkCount, geometry);
    }
    return S_OK_;
}

HRESULT CmGroupCore::TrackConveyorBelt(const McCommandRequest& request) {
    GroupCommandRead read = ReadTrackConveyorBeltRequest(request);
    if (!read.Engaged()) return read.Error();
    const TrackingRecord r = RecordOf(request);
    RtSharedPtr<TrackingHandleStatus> handle = MakeTrackingHandle(&recordPool_, std::move(read.progress));
    // The single master at 76 and the reference at 16 fill index 0, with zeros for the rest.
    // Deceleration and jerk end up in dynamics[2] and dynamics[3], where the ending path picks
    // them up.
    TrackingCommandData data{r.bytes, r.size, r.At<uint32_t>(8), {r.At<uint32_t>(76), 0, 0}, {r.At<double>(16), 0, 0},
                             {r.At<double>(40), r.At<double>(48), r.At<double>(56), r.At<double>(64)},
                             r.At<uint16_t>(80), true};
    // Ending is tested before the master, so a record that ends tracking needs no master id.
    if (data.transformation == 0) return EndTracking(RtSharedPtr<CommandStatus>(handle), data.dynamics[2],
                                                     data.dynamics[3]);
    if (data.masters[0] == 0) return kHrTrackMissing;
    TrackingStartRequest job;
    job.status = RtSharedPtr<CommandStatus>(handle);
    if (const HRESULT hr = PrepareTracking(data, job); hr < 0) return hr;
    planner_.StartTracking(job);
    return S_OK_;
}

HRESULT CmGroupCore::TrackGroup3D(const McCommandRequest& request) {
    GroupCommandRead read = ReadTrackGroup3DRequest(request);
    if (!read.Engaged()) return read.Error();
    const TrackingRecord r = RecordOf(request);
    // Masters, references and dynamics lie elsewhere than in the conveyor record, but the
    // transformation id at 8, the offset mode at 80 and the position array's count and offset at
    // 84 and 88 are the same. That lets ReadInitialPositions serve both.
    TrackingCommandData data{r.bytes, r.size, r.At<uint32_t>(8), {r.At<uint32_t>(12), r.At<uint32_t>(16), r.At<uint32_t>(20)},
                             {r.At<double>(24), r.At<double>(32), r.At<double>(40)},
                             {r.At<double>(48), r.At<double>(56), r.At<double>(64), r.At<double>(72)},
                             r.At<uint16_t>(80), false};
    // Logged before the id is examined, so a command that ends tracking appears too, with TrafoOID
    // 0.
    Log(kLogTypeInfo, "MC_TrackGroup3D: TrafoOID=0x%08x, MasterX=0x%08x, MasterY=0x%08x, MasterZ=0x%08x",
        data.transformation, data.masters[0], data.masters[1], data.masters[2]);
    RtSharedPtr<TrackingHandleStatus> handle = MakeTrackingHandle(&recordPool_, std::move(read.progress));
    if (data.transformation == 0) return EndTracking(RtSharedPtr<CommandStatus>(handle), data.dynamics[2],
                                                     data.dynamics[3]);
    // One master is enough, on any of the three axes; only a record without any is refused.
    if (data.masters[0] == 0 && data.masters[1] == 0 && data.masters[2] == 0) return kHrTrackNoMaster;
    TrackingStartRequest job;
    job.status = RtSharedPtr<CommandStatus>(handle);
    // On failure the planner is never called, and the error goes back as the return value.
    if (const HRESULT hr = PrepareTracking(data, job); hr < 0) return hr;
    planner_.StartTracking(job);
    return S_OK_;
}
