// The environment's 17 commands: group membership, stators, the boundary,
// part positions and enable, the neighbour systems and the multicomputing
// exclusion list. Each is checked by its view, logged and finished through
// its status by the object that owns the work.
#pragma once

#include <cstdint>

#include "planar/common/recorded_sequences.h"
#include "planar/environment/component/environment_data.h"
#include "planar/environment/model/environment_model.h"
#include "runtime/containers/rt_callable.h"

class PlanarGroupCore;

inline constexpr int32_t kHrGroupNotFound = int32_t(0x98118148u);

// Group object id -> 0 and the group's core, or a code.
using EnvironmentGroupLookup = RtCallable<int32_t(uint32_t, RtSharedPtr<PlanarGroupCore>&)>;
// Re-reads the configuration into the model.
using EnvironmentRefresh = RtCallable<int32_t()>;

class EnvironmentCommandHandler final : public IPlanarCommandHandler {
public:
    EnvironmentCommandHandler(RtSharedPtr<PlanarEnvironmentModel> model, RtSharedPtr<PlanarEnvironmentData> data,
                              EnvironmentGroupLookup groupLookup, EnvironmentRefresh refresh,
                              LogPrefixAdapter& logger);
    // 0 when taken; a view's code; 0x98118143 for other types; the refresh's
    // code when CreateBoundary's refresh failed.
    void Execute(int32_t* result, const McCommandRequest& envelope) override;

    uint8_t movableParts = 0;
    uint8_t cleared = 0;

private:
    int32_t CreateBoundary(const CommandRef& command);

    RtSharedPtr<PlanarEnvironmentModel> model_;
    RtSharedPtr<PlanarEnvironmentData> data_;
    EnvironmentGroupLookup groupLookup_;
    EnvironmentRefresh refresh_;
    LogPrefixAdapter& logger_;
};
