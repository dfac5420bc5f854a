// Requesters built from a row of the request-type table, and the object
// server with the test axis, task object and cam table the converters
// resolve.
#pragma once

#include <memory>

#include "axis/requests/request_converters.h"
#include "axis/requests/request_unpacking.h"
#include "axis/support/requester_command.h"
#include "axis/support/test_axis.h"

// MakeRequester turns a request-type row into a requester whose record, feedback and update sizes
// agree with that row, taking the update size from the helpers here. RequestWorld supplies the
// other half: a context whose server knows the ids below, and a reference check for after the
// conversion.
template <uint32_t Kind>
constexpr uint32_t UpdateValueSize() {
    using T = typename UpdateValueOf<Kind>::Type;
    // sizeof(void) is not valid, so the branch must be chosen at compile time.
    if constexpr (std::is_void_v<T>) {
        return 0;
    } else {
        return sizeof(T);
    }
}

inline uint32_t UpdateValueSizeOf(uint32_t kind) {
    // Bridges the runtime kind to the compile-time sizes. A new kind that carries a value needs
    // its own case; otherwise it gets size 0, and ReadUpdate on such a requester answers
    // kHrWrongSize.
    switch (kind) {
        case kUpdateStop: return UpdateValueSize<kUpdateStop>();
        case kUpdatePosition: return UpdateValueSize<kUpdatePosition>();
        case kUpdateValve: return UpdateValueSize<kUpdateValve>();
        case kUpdateLimitMotion: return UpdateValueSize<kUpdateLimitMotion>();
        case kUpdateBodeplot: return UpdateValueSize<kUpdateBodeplot>();
        case kUpdateJog: return UpdateValueSize<kUpdateJog>();
        default: return 0;
    }
}

// A requester that fits `row` exactly.
inline std::unique_ptr<TestRequesterCommand> MakeRequester(const RequestTypeRow& row) {
    return std::make_unique<TestRequesterCommand>(row.type, row.size, row.feedbackKind,
                                                  FeedbackRecordSize(row.feedbackKind), row.updateKind,
                                                  UpdateValueSizeOf(row.updateKind));
}
inline std::unique_ptr<TestRequesterCommand> MakeRequester(uint32_t type) {
    // The type must be in the table, since the row found is dereferenced directly.
    return MakeRequester(*FindRequestTypeRow(type));
}

// The ids the converters resolve.
inline constexpr uint32_t kTestMasterOid = 0x01010010;
inline constexpr uint32_t kTestServedOid = 0x01010020;
inline constexpr uint32_t kTestCamTableOid = 0x01010030;
inline constexpr uint32_t kTestSecondCamTableOid = 0x01010031;
inline constexpr uint32_t kTestTaskOid = 0x02010020;
// Left out of the Serve calls below, for lookups that should find no object.
inline constexpr uint32_t kTestUnknownOid = 0x01019999;

struct RequestWorld {
    RequestWorld() : master(kTestMasterOid), served(0x03002060, kTestTaskOid) {
        // Both cam tables are registered under the same interface id, so only the object id tells
        // them apart.
        server.Serve(kTestMasterOid, kIidAxis, static_cast<IAxis*>(&master));
        server.Serve(kTestServedOid, kIidServedObject, static_cast<IServedObject*>(&served));
        server.Serve(kTestCamTableOid, kIidCamTable, static_cast<IComponentBase*>(&camTable));
        server.Serve(kTestSecondCamTableOid, kIidCamTable, static_cast<IComponentBase*>(&secondCamTable));
        // The context points into this same object, so a copied or moved RequestWorld would still
        // refer to the source's server and logger.
        context.server = &server;
        context.logger = &logger;
    }

    // Every reference the converters took is given back.
    bool AllReleased() const {
        // One is the resting count: a reference still held gives 2 and a release too many gives 0,
        // and either makes this false.
        return master.refs == 1 && served.refs == 1 && camTable.refs == 1 && secondCamTable.refs == 1;
    }

    FakeObjectServer server;
    TestAxis master;
    TestServedObject served;
    TestCamTable camTable;
    TestCamTable secondCamTable;
    CapturingLogger logger;
    RequestContext context;
};
