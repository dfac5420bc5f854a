// The least of the collision-avoidance objects that the position spaces
// build: the axis-reference proxy, the neighbour monitor of a legacy axis
// and the collision member, each in a shared block. Their behaviour belongs
// to the collision-avoidance runtime, which completes these records.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_hash_map.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"

struct AxisRefProxyState {
    uint8_t bytes[40];
};

struct AxisRefProxy {
    AxisRefProxy();
    ~AxisRefProxy();
    AxisRefProxy(const AxisRefProxy&) = delete;
    AxisRefProxy& operator=(const AxisRefProxy&) = delete;

    double position;  // the no-value marker until known
    double lowerPosition;
    double upperPosition;
    int32_t memberId = -1;
    int32_t proxyId = -1;
    RtSharedPtr<AxisRefProxyState> state;  // 40 zero bytes
    RtSpinLock lock;
    RtSharedPtr<void> registryLink;  // empty
};
RtSharedPtr<AxisRefProxy> MakeAxisRefProxy();

struct ProxyView {
    int32_t first;
    int32_t second;
    RtSharedPtr<AxisRefProxy> proxy;
};

class NeighbourMonitor {
public:
    explicit NeighbourMonitor(int32_t memberId) : memberId_(memberId) {}

    void RegisterView(int32_t first, int32_t second, const RtSharedPtr<AxisRefProxy>& proxy);
    // Takes over the other's views; the other is left empty.
    void Merge(NeighbourMonitor& other);

    int32_t MemberId() const { return memberId_; }
    const RtVector<ProxyView>& Views() const { return views_; }

private:
    int32_t memberId_;
    RtVector<ProxyView> views_;
};

// One monitor per proxy, each with the views (member, proxy) and (proxy,
// member), merged into the first; without a proxy an empty monitor.
RtSharedPtr<NeighbourMonitor> MakeLegacyNeighbourMonitor(int32_t memberId, const RtSharedPtr<AxisRefProxy>* proxies,
                                                         uint32_t count);

struct CollisionMember {
    CollisionMember(int32_t id, double startValue) : id(id), startValue(startValue) {}
    int32_t id;
    double startValue;
    RtSharedPtr<void> innerState;
    RtVector<RtSharedPtr<void>> links;
};
RtSharedPtr<CollisionMember> MakeCollisionMember(int32_t id, double startValue);

// What a legacy axis holds of the collision avoidance; released with it.
struct LegacyAxisReferenceHolder {
    RtHashMap<int32_t, uint64_t> map;
    RtSharedPtr<void> handles[7];
    RtSharedPtr<void> link;
};
