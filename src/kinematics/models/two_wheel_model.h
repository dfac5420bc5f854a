// The model of the two-wheel machine: two wheel radii on the four link
// records of the two-axis machines (base body to link 0, load to link 3).
#pragma once

#include "kinematics/base/link_record_model.h"
#include "kinematics/base/chart_conversion.h"

#include <cstdint>

inline constexpr uint32_t kPidWheelRadius1 = 0x05010020;
inline constexpr uint32_t kPidWheelRadius2 = 0x05010021;

class CTwoWheelModel : public CLinkRecordModel<4> {
public:
    // R1 > 0, then R2 > 0 (NaN fails).
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double wheelRadius[2] = {0.0, 0.0};
};
