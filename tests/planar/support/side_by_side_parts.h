// Two parts side by side on one coordinate system of an environment model:
// home (two tiles, 0..480) and other (one tile, its frame at 480). Their
// tiles come before their places, so they meet in a pair; other may have a
// second place at (480, 480), away from home.
#pragma once

#include <gtest/gtest.h>

#include "planar/environment/model/environment_model.h"

struct SideBySideParts {
    static constexpr uint32_t kHome = 0x03180100, kOther = 0x03180200, kFrame = 100;
    static CommandRef Plain() {
        return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0);
    }
    explicit SideBySideParts(bool secondPlace = false) {
        model->AddPart(kHome, Plain());
        for (int i = 0; i < 2; ++i) model->AddStator(240.0 * i, 0, kHome, 240, 240, Plain());
        model->AddPosition(0, 0, kFrame, kHome, Plain());
        EXPECT_TRUE(model->ActivatePosition(1, kHome).ok);
        model->AddPart(kOther, Plain());
        model->AddStator(0, 0, kOther, 240, 240, Plain());
        model->AddPosition(480, 0, kFrame, kOther, Plain());
        if (secondPlace) model->AddPosition(480, 480, kFrame, kOther, Plain());
        EXPECT_TRUE(model->ActivatePosition(1, kOther).ok);
        home = model->FindPart(kHome).part;
        other = model->FindPart(kOther).part;
    }
    RtSharedPtr<PlanarEnvironmentModel> model = PlanarEnvironmentModel::Create(nullptr);
    RtSharedPtr<PlanarPart> home, other;
};
