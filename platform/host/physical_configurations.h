// What the physical configurations of a run hold: for each configured one,
// and for a transformation's private one (object id 0xFFFFFFFF), the
// configured objects registered with it, as kvhost prints them at OP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/component/component_interfaces.h"

class ObjectServer;

struct HostRunObject {
    std::string name;
    uint32_t oid;
    IComponentObject* object;
};

// One line per configuration, in the order of `objects`, the private one
// last: `"Machine" (0x05010400): physical configuration of "Arm" (...), ...`
// or `a private physical configuration (0xFFFFFFFF) of "Arm" (...), ...`.
// A configured one that holds nothing while transformations listed before
// it hold the private one says so: `... of nothing: listed after "Arm"
// (...), which hold the private one (0xFFFFFFFF); ...`.
std::vector<std::string> PhysicalConfigurationLines(ObjectServer& server, const std::vector<HostRunObject>& objects);
// Why a transformation's INIT to PREOP found more than one physical
// configuration (0x9811815E), from the objects listed before it: the
// configured ones and the private one with the transformations it holds;
// empty when there are fewer than two (the code also means none).
std::string MoreThanOneConfigurationText(ObjectServer& server, const std::vector<HostRunObject>& before);
