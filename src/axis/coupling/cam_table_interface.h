// The cam table object as the couplings read it: periodic flag, master
// range and the slave value with two derivatives. The JSON API's interface
// of the same object is a separate one and does not bind the couplings.
#pragma once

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
