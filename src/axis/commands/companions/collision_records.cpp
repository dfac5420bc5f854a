/*
 * Builds the shared records that stand for an axis in collision avoidance: a proxy whose positions
 * are still unknown, a monitor of member and proxy pairs, and a collision member.
 * MakeLegacyNeighbourMonitor joins the first two by registering each given proxy in both
 * directions and merging everything into one monitor.
 */
#include "axis/commands/companions/collision_records.h"

#include <cstring>

#include "runtime/util/no_value.h"

AxisRefProxy::AxisRefProxy()
    : position(kNoValueMarker),
      lowerPosition(kNoValueMarker),
      upperPosition(kNoValueMarker),
      state(MakeSharedInPlace<AxisRefProxyState>()) {
    std::memset(state->bytes, 0, sizeof state->bytes);
    InitializeSpinLock(lock);
}

AxisRefProxy::~AxisRefProxy() { DeleteSpinLock(lock); }

RtSharedPtr<AxisRefProxy> MakeAxisRefProxy() { return MakeSharedInPlace<AxisRefProxy>(); }

void NeighbourMonitor::RegisterView(int32_t first, int32_t second, const RtSharedPtr<AxisRefProxy>& proxy) {
    views_.PushBack(ProxyView{first, second, proxy});
}

void NeighbourMonitor::Merge(NeighbourMonitor& other) {
    // Appends in order, so views already held keep their places. The other monitor must not be
    // this one, since the loop would grow the list it walks.
    for (ProxyView& v : other.views_) views_.PushBack(ProxyView{v.first, v.second, v.proxy});
    other.views_.Clear();
}

RtSharedPtr<NeighbourMonitor> MakeLegacyNeighbourMonitor(int32_t memberId, const RtSharedPtr<AxisRefProxy>* proxies,
                                                         uint32_t count) {
    RtSharedPtr<NeighbourMonitor> first;
    for (uint32_t i = 0; i < count; ++i) {
        // Empty slots are skipped. Member 5 with proxies 7 and 9 ends with the views (5, 7), (7,
        // 5), (5, 9), (9, 5).
        if (!proxies[i]) continue;
        RtSharedPtr<NeighbourMonitor> m = MakeSharedInPlace<NeighbourMonitor>(memberId);
        const int32_t proxyId = proxies[i]->proxyId;
        m->RegisterView(memberId, proxyId, proxies[i]);
        m->RegisterView(proxyId, memberId, proxies[i]);
        if (!first) {
            first = m;
        } else {
            first->Merge(*m);
        }
    }
    if (!first) first = MakeSharedInPlace<NeighbourMonitor>(memberId);
    return first;
}

RtSharedPtr<CollisionMember> MakeCollisionMember(int32_t id, double startValue) {
    return MakeSharedInPlace<CollisionMember>(id, startValue);
}
