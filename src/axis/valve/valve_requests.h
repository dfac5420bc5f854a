// The valve requests: MC_ValveCharacterization (request ValveIdentification)
// identifies an axis's valve characteristic curve by moving and measuring,
// with client axes that identify their own curves at the same time; the
// file request (ValveCurveFileAccess) writes an axis's curve to a file or
// reads it back. The converters check the axes, resolve the objects the
// commands need by object id and fill the command records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/requests/coupling_converters.h"
#include "axis/requests/request_converters.h"
#include "axis/requests/request_records.h"
#include "axis/valve/valve_curve_table.h"
#include "axis/valve/characterization/characterization_run.h"
#include "axis/valve/valve_objects.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/containers/rt_string.h"
#include "runtime/containers/rt_vector.h"

inline constexpr int32_t kAxisCommandValveIdentification = 16;
inline constexpr int32_t kAxisCommandValveClient = 17;
inline constexpr int32_t kAxisCommandValveCurveFile = 18;

inline constexpr uint32_t kPidPositionControllerOid = 0x05030140;
inline constexpr uint32_t kPidValveCurveOid = 0x05030177;
inline constexpr uint32_t kPidActiveEncoderOid = 0x05030183;
inline constexpr uint32_t kValveClientSlots = 10;

inline constexpr HRESULT kHrValveClientsInvalid = Hr(0x9811814Fu);
inline constexpr HRESULT kHrValveAxisIncomplete = Hr(0x98118121u);
inline constexpr HRESULT kHrValveAxisNotFound = Hr(0x9811071Du);

// The payloads as the requesters write them (record offset 8 on).
struct ValveIdentificationPayload {
    uint32_t axisOid;
    uint16_t strategy;
    double outputStepsize;
    double dynLimit[3];  // acceleration, deceleration, jerk
    double settlingTime;
    double recoveryTime;
    double minDeltaPosition;
    double positionLimitNegative;
    double positionLimitPositive;
    double outputLimit;
    Raw8 raw88;
    Raw8 raw96;
    uint8_t b104;
    uint32_t clientAxisOids[kValveClientSlots];
    uint32_t clientCount;
    Raw8 raw152;
    uint16_t u160;
    uint16_t u162;
};
static_assert(offsetof(ValveIdentificationPayload, dynLimit) == 16 &&
              offsetof(ValveIdentificationPayload, raw88) == 88 && offsetof(ValveIdentificationPayload, b104) == 104 &&
              offsetof(ValveIdentificationPayload, clientAxisOids) == 108 &&
              offsetof(ValveIdentificationPayload, clientCount) == 148 &&
              offsetof(ValveIdentificationPayload, raw152) == 152 && offsetof(ValveIdentificationPayload, u162) == 162 &&
              sizeof(ValveIdentificationPayload) == 176 - 8);

inline constexpr uint32_t kValveFilePathBytes = 260;
struct ValveCurveFilePayload {
    uint32_t operation;
    uint32_t pad4;
    uint32_t axisOid;
    char filePath[kValveFilePathBytes];
};
static_assert(offsetof(ValveCurveFilePayload, filePath) == 12 && sizeof(ValveCurveFilePayload) == 280 - 8);

// The objects an axis's valve identification needs; an object that is not
// found leaves its link empty.
struct ValveAxisLinks {
    ObjectLink<IPositionController> positionController;
    ObjectLink<IValveCharacteristicCurve> curve;
    ObjectLink<IServedObject> encoder;
};

struct ScaledAxisSample {
    bool ok;
    int32_t error;
    KnotSample sample;
};

// An axis's state, scaled and shifted.
class ScaledAxisStateSource {
public:
    ScaledAxisStateSource(RtSharedPtr<AxisObject> source, double scale, const ExtendedPosition& offset)
        : source_(std::move(source)), scale_(scale), offset_(offset) {}
    ScaledAxisSample Sample(int64_t timeNs, int32_t spaceId) const;

private:
    RtSharedPtr<AxisObject> source_;
    double scale_;
    ExtendedPosition offset_;
};

// 17: one client axis's part of the identification.
struct ValveClientRecord : AxisCommandRequest {
    ValveClientRecord() : AxisCommandRequest{kAxisCommandValveClient} {}
    uint32_t clientAxisOid = 0;
    uint16_t strategy = 0;
    double outputStepsize = kInvalidMarker;
    double minDeltaPosition = kInvalidMarker;
    double positionLimitNegative = kInvalidMarker;
    double positionLimitPositive = kInvalidMarker;
    ValveAxisLinks links;
    RtSharedPtr<AxisObject> mainAxis;
    RtSharedPtr<ScaledAxisStateSource> mainState;
    OwnerRef owner;
    Raw8 raw152{};
    uint16_t u160 = 0;  // error reaction to the master
    uint16_t u162 = 0;  // error reaction to the slave
    double maximumLag = kInvalidMarker;  // raw152
    // Filled by the main's request: the run it belongs to, and its status.
    RtSharedPtr<ValveCharacterizationRun> run;
    StatusRef status;
};

struct ValveClientEntry {
    RtSharedPtr<AxisGroupPort> clientAxis;
    RtSharedPtr<ValveClientRecord> record;
};

// 16: MC_ValveCharacterization.
struct ValveIdentificationRequest : AxisCommandRequest {
    ValveIdentificationRequest() : AxisCommandRequest{kAxisCommandValveIdentification} {}
    uint32_t axisOid = 0;
    uint16_t strategy = 0;
    double outputStepsize = kInvalidMarker;
    double dynLimit[3] = {kInvalidMarker, kInvalidMarker, kInvalidMarker};
    double settlingTime = kInvalidMarker;
    double recoveryTime = kInvalidMarker;
    double minDeltaPosition = kInvalidMarker;
    double positionLimitNegative = kInvalidMarker;
    double positionLimitPositive = kInvalidMarker;
    double outputLimit = kInvalidMarker;
    Raw8 raw88{};
    Raw8 raw96{};
    uint32_t u104 = 0;
    ValveAxisLinks links;
    RtSharedPtr<AxisObject> mainAxis;
    OwnerRef owner;
    StatusRef status;
    UpdateSlot<Raw8> update;
    RtVector<ValveClientEntry> clients;
};

// 18: the file request. Members go in reverse order: status, owner, path,
// curve, name.
struct ValveCurveFileRequest : AxisCommandRequest {
    ValveCurveFileRequest() : AxisCommandRequest{kAxisCommandValveCurveFile} {}
    RtString name;
    int32_t operation = 0;
    ObjectLink<IValveCharacteristicCurve> curve;
    // As the requester wrote it: untrusted, the file store confines it.
    RtString filePath;
    OwnerRef owner;
    StatusRef status;
};

using ValveIdentificationView = RequestSpec<4199>::View;

// Unpacks, makes the class-6 status and stores it with slot 0, and moves the
// update reader into the record.
ValveIdentificationView UnpackValveIdentification(const QueuedRequest& request, ValveIdentificationRequest& record);
HRESULT ConvertValveIdentification(const RequestContext& context, const QueuedRequest& request,
                                   ValveIdentificationRequest& record);
HRESULT ConvertValveCurveFileAccess(const RequestContext& context, const QueuedRequest& request,
                                    ValveCurveFileRequest& record);
// 0, 0x9811071D without the axis object, or a failing parameter read's code.
HRESULT ResolveValveAxisLinks(const RequestContext& context, ValveAxisLinks& links, uint32_t axisOid);

using ValveClientAxisSet = RtHashMap<uint32_t, uint8_t>;
void BuildClientAxisSet(ValveClientAxisSet& set, const uint32_t* first, const uint32_t* last);
void DestroyFileAccessContext(ValveCurveFileRequest& record);
