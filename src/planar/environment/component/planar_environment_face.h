// What planar objects of the same module reach of an environment component:
// its model, its data object and its movable-parts flag; and how groups and
// tracks find the environment beside them.
#pragma once

#include <cstdint>

#include "runtime/component/component_interfaces.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/interfaces/interfaces.h"

class PlanarEnvironmentModel;
class PlanarEnvironmentData;

inline constexpr Guid kIidPlanarEnvironment = GuidFrom("AA7BD5AA-819E-40CE-B325-7DACAAD4345E");
inline constexpr uint32_t kEnvironmentCategory = 0x05030021;

class IPlanarEnvironment : public IComponentBase {
public:
    virtual RtSharedPtr<PlanarEnvironmentModel> GetEnvironmentModel() = 0;  // 3
    virtual RtSharedPtr<PlanarEnvironmentData> GetEnvironmentData() = 0;    // 4
    virtual uint8_t HasMovableParts() = 0;                                   // 5

protected:
    ~IPlanarEnvironment() = default;
};

struct SiblingEnvironment {
    HRESULT code = 0;
    IPlanarEnvironment* environment = nullptr;    // counted when found
    uint32_t oid = 0;
};

// The environment whose parent id is `parentId`, by the server's category
// index: 0x9811071A without the index, 0x98110700 for an empty category,
// 0x9811070C when none has that parent.
SiblingEnvironment FindSiblingEnvironment(IObjectServer* server, uint32_t parentId);
