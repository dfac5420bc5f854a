// The coupling requests: resolve the master axis and the cam tables by
// object id and check the gear ratio before the record is filled. Also the
// look-ups of an axis and of its execution task that the command layer
// shares.
#pragma once

#include <cstdint>

#include "axis/requests/request_converters.h"

inline constexpr HRESULT kHrMasterAxisInvalid = Hr(0x98118169u);
inline constexpr HRESULT kHrGearRatioInvalid = Hr(0x981181B5u);
inline constexpr HRESULT kHrAxisTaskMissing = Hr(0x98118121u);
inline constexpr uint32_t kPidAxisTaskOid = 0x03002060;

struct AxisLookup {
    HRESULT result;
    RtSharedPtr<AxisObject> axis;
};

// The axis object behind `oid`'s IAxis. No IAxis, an empty or unusable axis:
// 0x98118169; a slot code above 1 becomes 0x98110000 | code, a negative one
// stays. The interface is released on every path.
AxisLookup LookupAxisRef(const RequestContext& context, uint32_t oid);

struct AxisTaskLookup {
    HRESULT result;
    uint32_t taskOid;
};
// The execution task of the object `oid` (its parameter 0x03002060).
AxisTaskLookup QueryAxisTaskOid(const RequestContext& context, uint32_t oid);

HRESULT ConvertGearIn(const RequestContext& context, const QueuedRequest& request, GearInRequest& record);
HRESULT ConvertGearInPos(const RequestContext& context, const QueuedRequest& request, GearInPosRequest& record);
HRESULT ConvertGearInPosCA(const RequestContext& context, const QueuedRequest& request, GearInPosCaRequest& record);
HRESULT ConvertPhasing(const RequestContext& context, const QueuedRequest& request, PhasingRequest& record);

// Called by the cam handlers after they unpacked the request and stored the
// coupling status. A non-zero cam table id without the cam table interface
// answers 0x9811071A.
HRESULT ConvertCamCommon(const RequestContext& context, const CamCommonPayload& payload, CamCommonPart& part);
HRESULT ConvertCamWithMaster(const RequestContext& context, const CamWithMasterPayload& payload,
                             CamWithMasterRequest& record, const char* blockName);
