// The axis-style commands of a mover as the axis layer reads them: each
// through its request converter (the view's type, exact size and feedback
// kind, the fields, the command status, the input checks) into its request
// record, which goes to a sink. Kept apart from the planar command views.
#pragma once

#include <cstdint>

#include "planar/motion/track/sync/master_source.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/module/mc_logger.h"

struct AxisCommandRequest;

// Where a converted request goes: its result, which completes the
// request's status when negative.
class IAxisRequestSink {
public:
    virtual int32_t Dispatch(AxisCommandRequest& record) = 0;

protected:
    ~IAxisRequestSink() = default;
};

// The axis-style command types; MoveJog is not among them.
bool IsMoverAxisCommandType(uint32_t type);

// 0x98118143 for a type outside the table, a converter's failure, or the
// sink's result; a failure after the status was made is written into it.
// The checks look objects up in `server` and log to `logger`.
int32_t BuildAxisRequest(const McCommandRequest& request, IObjectServer* server, McLogger* logger,
                         IAxisRequestSink& sink);

// The axis behind `oid`'s IAxis as a master on tracks: its coupling node and
// its state at a time. 0x98118169 without an axis or for one that cannot be
// coupled now.
int32_t ResolveMasterAxisOf(IObjectServer* server, uint32_t oid, RtSharedPtr<IMasterAxis>& out);
