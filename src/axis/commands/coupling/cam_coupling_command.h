// The command that runs while a slave is driven by cams: it owns the
// slave's cam coupling manager and hands its summed contribution to the
// axis each cycle. The cam commands after the first act on its manager; it
// ends by itself once the manager holds neither couplings nor pending
// activations.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command.h"
#include "axis/commands/command_pool.h"
#include "axis/coupling/cam_coupling_query.h"

inline constexpr HRESULT kHrModifiedSetpointRefused = Hr(0x98118F73u);

class CamCouplingCommand final : public AxisCommandBase {
public:
    CamCouplingCommand(McLogger* logger, StatusRef status);
    ~CamCouplingCommand() override;

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    int32_t GetKind() const override { return kKindSynchronised; }
    // The command imposes no limits of its own.
    DynamicLimits GetDynamicLimits() const override;

    CamCouplingManager& Manager() { return manager_; }
    const RtSharedPtr<CamCouplingQuery>& Query() const { return query_; }

protected:
    HRESULT OnStart(const AxisState5& state) override;
    void OnAbort(int32_t reason) override;

private:
    CamCouplingManager manager_;
    RtSharedPtr<CamCouplingQuery> query_;
};

// In a block of the axis's pool (the heap when none is free).
RtSharedPtr<CamCouplingCommand> MakeCamCouplingCommand(CommandPool& pool, McLogger* logger, StatusRef status);
