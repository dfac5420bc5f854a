// The element record an actuator-to-DOF component hands the configuration:
// which DOF of which node is driven, from which of the node's linked slots,
// and the mechanism's own parameters. The registry fills the resolved ids.
#pragma once

#include <cstdint>

inline constexpr uint32_t kAcsToDofDirectLink = 0x10;
inline constexpr uint32_t kAcsToDofSpiral = 0x11;
inline constexpr uint32_t kAcsToDofDrum = 0x12;
inline constexpr uint32_t kAcsToDofHydraulic = 0x13;
inline constexpr uint32_t kAcsToDofCrank = 0x14;
inline constexpr uint32_t kAcsToDofRatio = 0x20;
inline constexpr uint32_t kAcsToDofProject = 0x21;
inline constexpr uint32_t kAcsToDofModelParamCount = 8;

struct AcsToDofDescription {
    uint32_t type;
    uint32_t nodeId;
    uint32_t acsIndexA;  // into the node's linked slots
    double ratio;        // of a direct link
    uint32_t slotA;      // registry: the slot at acsIndexA, 0 outside
    uint32_t acsIndexB;
    uint32_t slotB;      // registry: the slot at acsIndexB, 0 outside
    uint32_t dofIndex;   // within the node
    double unitFactor;   // registry: of that DOF's chart coordinate
    uint32_t dofId;      // registry: the DOF's global id
    double modelParams[kAcsToDofModelParamCount];  // the mechanism's, by kind
};

// A direct link with ratio 1 on the node's first slot and DOF.
inline AcsToDofDescription MakeAcsToDofDescription(uint32_t type, uint32_t nodeId, uint32_t acsIndexA,
                                                   uint32_t dofIndex) {
    AcsToDofDescription d = {};
    d.type = type;
    d.nodeId = nodeId;
    d.acsIndexA = acsIndexA;
    d.ratio = 1.0;
    d.acsIndexB = 0xFFFFFFFFu;
    d.dofIndex = dofIndex;
    d.unitFactor = 1.0;
    return d;
}
