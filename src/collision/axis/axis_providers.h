// The two faces an axis provider may carry besides its space conversions:
// a modulo provider (its modulo settings and a secondary conversion out of
// the common space) and a length provider (periods into its own space).
// The track links implement them; the proxy only calls them.
#pragma once

#include <cstdint>

#include "axis/commands/companions/position_spaces.h"

struct CaModuloSettings {
    double origin;
    double period;
    bool isModulo;
};

class ICaModuloProvider : public PositionSpace {
public:
    // Enables the secondary conversion.
    virtual bool SecondaryEnabled() = 0;
    // A state in the common space 0 into the space it reaches; a negative
    // result is a failure.
    virtual int32_t ConvertSecondary(const SpaceState& common, SpaceState& out) = 0;
    virtual CaModuloSettings ModuloSettings() = 0;
};

class ICaLengthProvider : public PositionSpace {
public:
    // A period of the common space as a period of the own space; a negative
    // result is a failure.
    virtual int32_t ConvertLength(double commonPeriod, double& out) = 0;
};
