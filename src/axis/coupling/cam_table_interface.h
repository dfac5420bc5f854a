// The cam table object as the couplings read it: periodic flag, master
// range and the slave value with two derivatives. The JSON API's interface
// of the same object is a separate one and does not bind the couplings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "axis/cam/motion_function.h"
#include "axis/requests/axis_interfaces.h"
#include "runtime/interfaces/interfaces.h"

class ICamTable : public IComponentBase {
public:
    virtual bool IsPeriodic() = 0;                                                  // 3
    // First and last master coordinate; negative on failure.
    virtual HRESULT GetMasterRange(double* first, double* last) = 0;                 // 4
    // y, dy/dx and d2y/dx2 at x; negative on failure.
    virtual HRESULT Evaluate(double x, double* y, double* dy, double* ddy) = 0;     // 5

protected:
    ~ICamTable() = default;
};

// What the JSON API's interface of a cam table reports of it.
struct CamTableInfo {
    uint8_t valid;  // the table holds a computed curve
    uint8_t reserved[3];
    uint32_t pointCount;
    double firstMaster;
    double lastMaster;
};
static_assert(sizeof(CamTableInfo) == 24 && offsetof(CamTableInfo, firstMaster) == 8);

struct CamTableCharacteristics {
    double scale;     // 1.0 going in
    double start[5];  // master, slave, velocity, acceleration, jerk
    double end[5];
    uint8_t unused[340];
    uint32_t pointCount;
    uint8_t unused2[8];
    uint8_t valid;
    uint8_t periodic;
    uint16_t continuity;
    uint8_t tail[4];
};
static_assert(offsetof(CamTableCharacteristics, end) == 48 && offsetof(CamTableCharacteristics, pointCount) == 428 &&
              offsetof(CamTableCharacteristics, valid) == 440 && offsetof(CamTableCharacteristics, continuity) == 442);

// The JSON API's interface of the same cam table objects: points in and
// out, the curve with its jerk, what the table holds. 0 and 1 are success.
inline constexpr Guid kIidJsonCamTable = GuidFrom("65E7ACE2-B5C4-452F-816C-8E51CCBA2204");
class IJsonCamTable : public IComponentBase {
public:
    virtual HRESULT Evaluate(double x, double* y, double* dy, double* ddy, double* dddy) = 0;            // 3
    // Replaces every point and computes the table again.
    virtual HRESULT SetPoints(const CamPoint* points, uint32_t count, bool periodic, uint16_t continuity) = 0;  // 4
    virtual HRESULT GetInfo(CamTableInfo* info) = 0;                                                    // 5
    // The first `count` points.
    virtual HRESULT GetPoints(CamPoint* points, uint32_t count, uint32_t, uint32_t) = 0;                  // 6
    // `count` points from `first` on.
    virtual HRESULT ModifyPoints(const CamPoint* points, uint32_t count, uint32_t first) = 0;             // 7
    virtual HRESULT GetCharacteristics(double scale, CamTableCharacteristics* out) = 0;                  // 8

protected:
    ~IJsonCamTable() = default;
};
