/*
 * Converts positions, motion states and distances between spaces named by number, walking directed
 * links held in a flat list. The lowest layer uses just the direct link for a pair, the middle one
 * falls back to two hops over the hub, and the top one adds a mode that decides how distances are
 * treated. That mode follows from the links added, so links have to be in place before the graph's
 * answers mean anything. The converter at the end holds a shared graph and settles same-space
 * requests itself before asking it.
 */
#include "collision/spaces/space_graph.h"

#include "runtime/util/no_value.h"

namespace {

RtOptional<TaggedValue> Unmeasurable() { return Some(TaggedValue{kNoValueMarker, kNoSpaceId}); }

// Kinds 0 to 5 of a link that is not a chain.
ElementarySpaceLink ToElementary(const SpaceLink& link) {
    // std::visit needs a result for each alternative, but a chain has no place in the elementary
    // variant, hence the trap. Compose tests both kinds before it calls this, so the trap isn't
    // reached from there.
    return std::visit(
        [](const auto& k) -> ElementarySpaceLink {
            if constexpr (std::is_same_v<std::decay_t<decltype(k)>, space_links::Chain>) {
                TrapUnreachable();
            } else {
                return ElementarySpaceLink(k);
            }
        },
        link);
}

// The direct conversion; where it gives nothing, to the hub and on from there.
template <class V, class Direct>
RtOptional<V> DirectOrThroughHub(const V& v, int32_t to, int32_t hub, const Direct& direct) {
    // With v in space 3, target 5 and hub 0, this tries 3 to 5, then 3 to 0 and 0 to 5. The detour
    // is also taken when a direct link exists but rejects the value, for instance because it lies
    // outside the link's range.
    if (v.spaceId == to) return Some(v);
    RtOptional<V> out = direct(v, to);
    if (out.Engaged()) return out;
    const RtOptional<V> atHub = direct(v, hub);
    if (!atHub.Engaged()) return {};
    return direct(atHub.Value(), to);
}

}  // namespace

// Links are directed, so a record for (1, 2) doesn't answer for (2, 1). The pointer leads into the
// store and must not be kept across an AddLink or a clearing of the links.
const SpaceLinkRecord* SpaceLinkStore::FindLink(int32_t from, int32_t to) const {
    for (const SpaceLinkRecord& r : links_)
        if (r.from == from && r.to == to) return &r;
    return nullptr;
}

// Unlike the conversions, this has no shortcut for from == to: without a stored link from a space
// to itself the answer is empty.
RtOptional<SpaceLinkProperties> SpaceLinkStore::Properties(int32_t from, int32_t to) const {
    const SpaceLinkRecord* r = FindLink(from, to);
    if (!r) return {};
    return Some(LinkProperties(r->link));
}

RtOptional<TaggedValue> SpaceLinkStore::ConvertValue(const TaggedValue& v, int32_t to) const {
    if (v.spaceId == to) return Some(v);
    const SpaceLinkRecord* r = FindLink(v.spaceId, to);
    if (!r) return {};
    const RtOptional<double> x = ConvertLinkScalar(r->link, v.value);
    if (!x.Engaged()) return {};
    return Some(TaggedValue{x.Value(), to});
}

RtOptional<TaggedState> SpaceLinkStore::ConvertState(const TaggedState& s, int32_t to) const {
    if (s.spaceId == to) return Some(s);
    const SpaceLinkRecord* r = FindLink(s.spaceId, to);
    if (!r) return {};
    // The link works on an untagged state, so the space id is dropped here and the target's id is
    // put on the result.
    const RtOptional<MotionState1D> x = ConvertLinkState(r->link, {s.velocity, s.acceleration, s.position});
    if (!x.Engaged()) return {};
    const MotionState1D& c = x.Value();
    return Some(TaggedState{c.velocity, c.acceleration, c.position, to});
}

RtOptional<TaggedValue> SpaceLinkStore::ConvertDisplacement(const TaggedValue& d, const TaggedValue& ref,
                                                            int32_t to) const {
    // Direct links only (qualified calls: the layers above override them).
    // Through a link that keeps lengths the distance stays as it is.
    const RtOptional<SpaceLinkProperties> direct = SpaceLinkStore::Properties(d.spaceId, to);
    if (direct.Engaged() && direct.Value().keepsDistances) return Some(TaggedValue{d.value, to});
    if (FindLink(ref.spaceId, to)) {
        const RtOptional<SpaceLinkProperties> toRef = SpaceLinkStore::Properties(d.spaceId, ref.spaceId);
        if (toRef.Engaged() && toRef.Value().keepsDistances) return Some(TaggedValue{d.value, to});
    }
    // Otherwise both ends of the distance, ref and ref + d, are mapped.
    const RtOptional<TaggedValue> r = SpaceLinkStore::ConvertValue(ref, d.spaceId);
    if (!r.Engaged()) return {};
    const TaggedValue a = r.Value().spaceId == d.spaceId ? TaggedValue{r.Value().value + d.value, d.spaceId}
                                                         : TaggedValue{kNoValueMarker, kNoSpaceId};
    const RtOptional<TaggedValue> rt = SpaceLinkStore::ConvertValue(ref, to);
    const RtOptional<TaggedValue> at = SpaceLinkStore::ConvertValue(a, to);
    if (!rt.Engaged() || !at.Engaged()) return {};
    if (at.Value().spaceId != rt.Value().spaceId) return Unmeasurable();
    // The difference is signed: a mapping that reverses direction turns a positive d into a
    // negative result.
    return Some(TaggedValue{at.Value().value - rt.Value().value, at.Value().spaceId});
}

void SpaceLinkStore::AddLink(const SpaceLink& link, int32_t from, int32_t to) {
    // A replaced link keeps its place in the list, so only a new pair can make the store grow.
    for (SpaceLinkRecord& r : links_) {
        if (r.from == from && r.to == to) {
            r.link = link;
            return;
        }
    }
    links_.PushBack(SpaceLinkRecord{link, from, to});
}

// An existing link wins over the other checks and is left as it is. The chain holds copies of both
// links, so replacing (from, via) later doesn't change a chain built from it.
int32_t SpaceLinkStore::Compose(int32_t from, int32_t via, int32_t to) {
    if (FindLink(from, to)) return kComposeExists;
    if (from == via || via == to) return kComposeRefused;
    const SpaceLinkRecord* first = FindLink(from, via);
    const SpaceLinkRecord* second = FindLink(via, to);
    if (!first || !second || LinkKind(first->link) == kSpaceLinkChain || LinkKind(second->link) == kSpaceLinkChain)
        return kComposeRefused;
    // Built before the store may grow and move the two records.
    const SpaceLink chain{space_links::Chain(ToElementary(first->link), ToElementary(second->link))};
    // This bypasses CSpaceGraph's override and its mode check. A link that sets the mode has
    // already done so when it was added there itself.
    SpaceLinkStore::AddLink(chain, from, to);
    return kComposeAdded;
}

RtOptional<SpaceLinkProperties> SpaceHubGraph::Properties(int32_t from, int32_t to) const {
    const RtOptional<SpaceLinkProperties> direct = SpaceLinkStore::Properties(from, to);
    if (direct.Engaged()) return direct;
    const RtOptional<SpaceLinkProperties> in = SpaceLinkStore::Properties(from, hub_);
    const RtOptional<SpaceLinkProperties> out = SpaceLinkStore::Properties(hub_, to);
    if (!in.Engaged() || !out.Engaged()) return {};
    // A property survives the detour only if both hops have it: a hop that keeps distances {true,
    // false} followed by one that maps them {false, true} gives {false, false}.
    return Some(SpaceLinkProperties{in.Value().keepsDistances && out.Value().keepsDistances,
                                    in.Value().mapsDistances && out.Value().mapsDistances});
}

RtOptional<TaggedValue> SpaceHubGraph::ConvertValue(const TaggedValue& v, int32_t to) const {
    // The qualified call limits each hop to a direct link; a virtual call would come back to this
    // method and recurse.
    return DirectOrThroughHub(v, to, hub_, [this](const TaggedValue& x, int32_t target) {
        return SpaceLinkStore::ConvertValue(x, target);
    });
}

RtOptional<TaggedState> SpaceHubGraph::ConvertState(const TaggedState& s, int32_t to) const {
    return DirectOrThroughHub(s, to, hub_, [this](const TaggedState& x, int32_t target) {
        return SpaceLinkStore::ConvertState(x, target);
    });
}

RtOptional<TaggedValue> SpaceHubGraph::ConvertDisplacement(const TaggedValue& d, const TaggedValue& ref,
                                                           int32_t to) const {
    if (d.spaceId == to) return Some(TaggedValue{d.value, to});
    RtOptional<TaggedValue> direct = SpaceLinkStore::ConvertDisplacement(d, ref, to);
    if (direct.Engaged()) return direct;
    // The second hop measures the distance at the hub, so ref is needed there too, whichever space
    // it starts in.
    const RtOptional<TaggedValue> refAtHub = SpaceLinkStore::ConvertValue(ref, hub_);
    if (!refAtHub.Engaged()) return {};
    // If d and ref are in different spaces, ref at the hub stands in for ref. With d in 4, ref in
    // 7 and hub 0, the hop then relies on links between 0 and 4 and needs none from 7 to 4.
    const TaggedValue& via = d.spaceId != ref.spaceId ? refAtHub.Value() : ref;
    const RtOptional<TaggedValue> atHub = SpaceLinkStore::ConvertDisplacement(d, via, hub_);
    if (!atHub.Engaged()) return {};
    return SpaceLinkStore::ConvertDisplacement(atHub.Value(), refAtHub.Value(), to);
}

// One answer for the whole graph: the pair is ignored, so even two spaces without a link get an
// engaged result.
RtOptional<SpaceLinkProperties> CSpaceGraph::Properties(int32_t, int32_t) const {
    if (mode_ == kSpaceGraphMapsDistances) return Some(SpaceLinkProperties{false, true});
    return Some(SpaceLinkProperties{true, false});
}

RtOptional<TaggedValue> CSpaceGraph::ConvertDisplacement(const TaggedValue& d, const TaggedValue& ref,
                                                         int32_t to) const {
    if (mode_ == kSpaceGraphKeepsDistances) return Some(TaggedValue{d.value, to});
    return SpaceHubGraph::ConvertDisplacement(d, ref, to);
}

void CSpaceGraph::AddLink(const SpaceLink& link, int32_t from, int32_t to) {
    const SpaceLinkProperties p = LinkProperties(link);
    // The mode is sticky. Replacing the mapping link by one that keeps distances doesn't set it
    // back; Reset does. An identity link has both properties and leaves the mode alone.
    if (p.mapsDistances && !p.keepsDistances) mode_ = kSpaceGraphMapsDistances;
    SpaceLinkStore::AddLink(link, from, to);
}

void CSpaceGraph::Reset(int32_t hub) {
    // Destroying the records also drops the provider references their links hold.
    ClearLinks();
    hub_ = hub;
    mode_ = kSpaceGraphKeepsDistances;
}

void CSpaceGraph::Merge(const CSpaceGraph& other) {
    // The mode is taken over as a whole, not worked out from the links, because the other graph's
    // mode may outlast the link that set it. The hub stays this graph's own.
    if (other.mode_ == kSpaceGraphMapsDistances) mode_ = kSpaceGraphMapsDistances;
    if (&other == this) return;
    for (const SpaceLinkRecord& r : other.Links()) SpaceLinkStore::AddLink(r.link, r.from, r.to);
}

RtOptional<SpaceLinkProperties> CaSpaceConverter::Properties(int32_t from, int32_t to) const {
    // Answered before the graph is asked, since the graph would report just one of the two
    // properties, depending on its mode.
    if (from == to) {
        SpaceLinkProperties both{};
        both.keepsDistances = true;
        both.mapsDistances = true;
        return Some(both);
    }
    if (!graph_) return {};
    return graph_->Properties(from, to);
}

RtOptional<TaggedValue> CaSpaceConverter::ConvertValue(const TaggedValue& value, int32_t to) const {
    if (value.spaceId == to) return Some(value);
    if (!graph_) return {};
    return graph_->ConvertValue(value, to);
}

RtOptional<TaggedState> CaSpaceConverter::ConvertState(const TaggedState& state, int32_t to) const {
    if (state.spaceId == to) return Some(state);
    if (!graph_) return {};
    return graph_->ConvertState(state, to);
}

RtOptional<TaggedValue> CaSpaceConverter::ConvertDisplacement(const TaggedValue& d, const TaggedValue& ref,
                                                              int32_t to) const {
    if (d.spaceId == to) return Some(d);
    if (!graph_) return {};
    return graph_->ConvertDisplacement(d, ref, to);
}
