// A model with a line logger, and a CiA 402 drive that follows the control
// word through the profile's states.
#pragma once

#include <memory>

#include "../../support/planar_test_support.h"
#include "axis/drive/simulated_drive.h"
#include "planar/environment/model/environment_model.h"

namespace model_test {

inline CommandRef Plain() { return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0); }
inline int32_t ErrorOf(const CommandRef& c) { return c.Status()->GetPlanarSlot(0)->errorId; }
inline int32_t StateOf(const CommandRef& c) { return c.Status()->GetPlanarSlot(0)->state; }

struct Model {
    LineLogger log;
    RtSharedPtr<PlanarEnvironmentModel> model = PlanarEnvironmentModel::Create(&log);
    RtSharedPtr<PlanarPart> Part(uint32_t id) { return model->FindPart(id).part; }
    int32_t Tile(uint32_t part, double x, double y, double w = 240, double h = 240) {
        CommandRef c = Plain();
        model->AddTile(x, y, part, w, h, c);
        return ErrorOf(c);
    }
    int32_t Position(uint32_t part, uint32_t cs, double x, double y) {
        CommandRef c = Plain();
        model->AddPosition(x, y, cs, part, c);
        return ErrorOf(c);
    }
};

// One part cycle: the drive's status word in, its control word out.
struct PartRig {
    RtSharedPtr<PlanarPart> part;
    SimulatedDrive drive;
    int64_t now = 0;
    void Cycle(int64_t step = 1000000) {
        now += step;
        uint16_t cw = drive.lastControl;
        part->CyclicUpdate(now, drive.StatusWord(), cw);
        drive.Apply(cw);
    }
};

}  // namespace model_test
