// Axis links: holders that read a real axis's current jet, found by the
// axis's object id (IAxis) or by its legacy NC number (INcAxisByNumber),
// the numbered-link cache a core keeps, and the creation of a node's slots
// and their one-to-one links to its DOFs.
#pragma once

#include "axis/requests/axis_interfaces.h"
#include "kinematics/base/dof_descriptors.h"
#include "kinematics/base/kin_node_graph.h"
#include "kinematics/graph/dof_link_registry.h"
#include "kinematics/graph/kin_node_graph.h"
#include "runtime/containers/rt_tree_map.h"

#include <cstdint>

inline constexpr int32_t kAxisLinkNoAxis = static_cast<int32_t>(0x98118F68u);
inline constexpr int32_t kAxisLinkNoServer = static_cast<int32_t>(0x98110709u);
inline constexpr uint32_t kRtContextOid = 0x02000000u;

class AxisLinkHolder final : public IKinAxisLink {
public:
    // By object id: the axis and the server it came from (referenced).
    AxisLinkHolder(IAxis* axis, uint32_t oid, IObjectServer* server, uint32_t tag);
    // By number: the NC axis and the plain task (handed out uncounted).
    AxisLinkHolder(INcAxisByNumber* axis, uint32_t oid, ITaskContext* task);
    ~AxisLinkHolder() override;
    AxisLinkHolder(const AxisLinkHolder&) = delete;
    AxisLinkHolder& operator=(const AxisLinkHolder&) = delete;

    void ReleaseLink();
    int32_t ReadJet(CoordinateJet& out) override;
    // Axes are only read.
    int32_t WriteJet(const CoordinateJet&) override { return kAxisLinkNoAxis; }

    uint32_t oid() const { return oid_; }
    uint32_t tag() const { return tag_; }
    bool byNumber() const { return numbered_; }

private:
    int32_t ReadByOid(CoordinateJet& out);
    int32_t ReadByNumber(CoordinateJet& out);

    IAxis* axis_ = nullptr;
    INcAxisByNumber* nc_ = nullptr;
    uint32_t oid_ = 0;
    IObjectServer* server_ = nullptr;
    ITaskContext* task_ = nullptr;
    uint32_t tag_ = 0;
    bool numbered_ = false;
};

RtSharedPtr<AxisLinkHolder> MakeAxisLinkByOid(uint32_t oid, const ServerHolder& server);
RtSharedPtr<AxisLinkHolder> MakeAxisLinkByNumber(uint32_t number, const ServerHolder& server);

// A core's links by axis number: each number is asked for once; an empty
// result is kept too.
class CAxisLinkCache {
public:
    void SetServer(const ServerHolder& server) { server_ = server; }
    RtSharedPtr<AxisLinkHolder> GetAxisLinkByNumber(uint32_t number);
    uint64_t Count() const { return links_.Count(); }
    // Drops the cache's references (and the server); a holder still in use
    // stays valid with whoever holds it.
    void ReleaseLinks();

private:
    RtTreeMap<uint32_t, RtSharedPtr<AxisLinkHolder>> links_;
    ServerHolder server_ = {nullptr, 0};
};

void MakeAxisLinkSlots(CDofLinkRegistry& registry, uint32_t count, RtVector<RtSharedPtr<AxisLinkSlot>>& out);
// Slot i linked to descriptor i's DOF with its unit factor; empty when the
// two lists differ in length, an empty entry where either is empty.
void ResolveAxisLinks(CDofLinkRegistry& registry, const RtVector<RtSharedPtr<AxisLinkSlot>>& slots,
                      const RtVector<RtSharedPtr<DofDescriptor>>& descriptors,
                      RtVector<RtSharedPtr<DofSlotLink>>& out);
