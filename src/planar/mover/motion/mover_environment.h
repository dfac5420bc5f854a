// The environment model as a mover's motion object and its planners see it:
// parts looked up by id, states moved between a part's frame and its active
// coordinate system, positions resolved to the part they lie on.
#pragma once

#include <cstdint>

#include "planar/environment/model/environment_model.h"
#include "planar/motion/free/free_move_types.h"
#include "planar/mover/motion/mover_motion.h"

class MoverEnvironment final : public IMoverMotionEnvironment, public IFreeMoveEnvironment {
public:
    explicit MoverEnvironment(RtSharedPtr<PlanarEnvironmentModel> model) : model_(std::move(model)) {}

    uint32_t FindPartByOid(uint32_t partId) override;
    MoverSetState ConvertStateToActiveFrame(const MoverSetState& state) override;
    bool TryConvertStateToPartFrame(MoverSetState& state) override;
    int32_t CheckPositionOnPart(uint32_t partId, double x, double y) override;
    bool ConvertPositionToPart(PlanarPosition& p, uint32_t partId) override;
    PartLookup FindPartHoldingPosition(const PlanarPosition& p) override;
    PlanarPosition StartPosition() override;

    PlanarEnvironmentModel& Model() { return *model_; }

private:
    RtSharedPtr<PlanarEnvironmentModel> model_;
};
