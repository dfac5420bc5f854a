// Models of the planar parallel two-axis transformations: their parameters,
// checks and derived values. None of them has a dynamics model.
#pragma once

#include "kinematics/base/link_record_model.h"
#include "kinematics/base/chart_conversion.h"

#include <cstdint>

inline constexpr uint32_t kPidParallelP40 = 0x05010040;
inline constexpr uint32_t kPidParallelP41 = 0x05010041;
inline constexpr uint32_t kPidParallelP61 = 0x05010061;
inline constexpr uint32_t kPidParallelP70 = 0x05010070;
inline constexpr uint32_t kPidParallelP71 = 0x05010071;
inline constexpr uint32_t kPidParallelIgnored = 0x05010072;
inline constexpr uint32_t kPidWheelOffsetFirst = 0x05010032;
inline constexpr uint32_t kPidWheelAngleFirst = 0x05010039;

// Two sliders moving a point along the diagonals: two stored 32-bit values
// no computation reads, and an id whose writes are ignored.
class CP2dYModel : public CKinModelBase {
public:
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    int32_t p7[2] = {0, 0};
};

// Two arms of one length over a carriage and its offset.
class CP2dScissors2Model : public CKinModelBase {
public:
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double armLength = 0.0;
};

// A table where two inclined rails cross; railNormal k is the direction of
// rail k, railCross the crossing factor sin(a2 - a1) / cos a1.
class CP2dTableModel : public CKinModelBase {
public:
    int32_t DerivedValues() override;
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double p20 = 0.0;
    double railAngle[2] = {0.0, -45.0};
    double railNormal[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    double railCross = 0.0;
};

// A bent lever on the second carriage, the left arm from the first to the
// lever's joint J. diagonal 0 / 1: from the second carriage to J / to the
// tool point; triangleCos: the law-of-cosines cosines of both triangles.
class CP2dScissors3Model : public CKinModelBase {
public:
    // 0x98118156 when a diagonal is not above 0: no finite solution.
    int32_t DerivedValues() override;
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double leftArmLength = 0.0;
    double rightArmLength = 0.0;
    double displacement[2] = {0.0, 0.0};
    double scissorAngle = 0.0;
    double angleSinCos[2] = {0.0, 1.0};
    double diagonal[2] = {0.0, 0.0};
    double triangleCos[4] = {0.0, 0.0, 0.0, 0.0};
};

// Two carriages, two arms and a link whose middle is the tool point; the
// masses are stored and checked only.
class CP2dScissorsModel : public CKinModelBase {
public:
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double armLength = 0.0;
    double linkLength = 0.0;
    double armMass = 0.0;
    double linkMass = 0.0;
};

// Two carriages with an arm each and a link.
class CP2dXModel : public CKinModelBase {
public:
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double armLength = 0.0;
    double motorDisplacement = 0.0;
    double linkLength = 0.0;
};

// Two pivots with linear actuators.
class CP2dLModel : public CKinModelBase {
public:
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double rotorDistance = 0.0;
    double p21[2] = {0.0, 0.0};
};

// The two-crank machine's own geometry on four links; no dynamics.
class CP2dCspecificModel : public CLinkRecordModel<4> {
public:
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double wheelRadius[18] = {};
    double wheelOffset[7] = {};
    double wheelAngle[3] = {};

private:
    // The message with the failing element's number in it (the object id's
    // placeholder kept).
    char message_[112] = {};
};
