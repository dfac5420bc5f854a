// A model with a line logger, and a CiA 402 drive that follows the control
// word through the profile's states.
#pragma once

#include <memory>

#include "../../support/planar_test_support.h"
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

struct SimulatedDrive {
    uint16_t state = 0;
    uint16_t lastControl = 0;
    uint16_t StatusWord() const {
        switch (state) {
            case 1: return 0x0040;
            case 2: return 0x0021;
            case 3: return 0x0023;
            case 4: return 0x0007;
            case 5: return 0x0027;
            case 6: return 0x000F;
            case 7: return 0x0008;
            default: return 0x0000;
        }
    }
    void Apply(uint16_t c) {
        const bool resetEdge = (c & 0x80) && !(lastControl & 0x80);
        lastControl = c;
        const bool disableVoltage = (c & 0x82) == 0x00;
        const bool quickStop = (c & 0x86) == 0x02;
        const bool shutdown = (c & 0x87) == 0x06;
        const bool switchOn = (c & 0x8F) == 0x07;
        const bool enableOp = (c & 0x8F) == 0x0F;
        switch (state) {
            case 0: state = 1; break;
            case 1:
                if (shutdown) state = 2;
                break;
            case 2:
                if (switchOn) state = 3;
                else if (disableVoltage || quickStop) state = 1;
                break;
            case 3:
                if (enableOp) state = 5;
                else if (shutdown) state = 2;
                else if (disableVoltage || quickStop) state = 1;
                break;
            case 5:
                if (switchOn) state = 3;
                else if (shutdown) state = 2;
                else if (disableVoltage) state = 1;
                else if (quickStop) state = 4;
                break;
            case 4:
                if (enableOp) state = 5;
                else if (disableVoltage) state = 1;
                break;
            case 6: state = 7; break;
            case 7:
                if (resetEdge) state = 1;
                break;
        }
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
