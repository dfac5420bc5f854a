/*
 * Carries out the conversions behind the link kinds and the free functions that dispatch on a
 * link's kind. Each conversion returns an empty optional when it can't give a result, and a chain
 * feeds the result of one element into the next until one of them fails. The free functions visit
 * the variant once to get one of its interfaces and then make an ordinary virtual call.
 */
#include "collision/spaces/space_link.h"

namespace space_links {

RtOptional<double> OffsetInRange::ConvertScalar(double x) const {
    // Written as a negated test so that NaN, which fails both comparisons, is rejected too. With
    // offset 5 on [0, 10], 10 gives 15 and 10.5 gives nothing.
    if (!(lo <= x && x <= hi)) return {};
    return Some(x + offset);
}

RtOptional<MotionState1D> OffsetInRange::ConvertState(const MotionState1D& s) const {
    // Only the position is checked and shifted; a constant offset leaves velocity and acceleration
    // as they are.
    if (!(lo <= s.position && s.position <= hi)) return {};
    return Some(MotionState1D{s.velocity, s.acceleration, s.position + offset});
}

template <ProviderDirection Direction, bool Keeps, bool Maps>
RtOptional<MotionState1D> ProviderLink<Direction, Keeps, Maps>::ConvertState(const MotionState1D& s) const {
    PositionSpace* p = provider.Get();
    if (!p) return {};
    SpaceState out{};
    HRESULT hr;
    if constexpr (Direction == ProviderDirection::Forward) {
        hr = p->ToAxisSpaceChecked({s.velocity, s.acceleration, s.position, p->GetSpaceId()}, out);
    } else {
        hr = p->FromAxisSpace({s.velocity, s.acceleration, s.position, 0}, out);
    }
    if (Failed(hr)) return {};
    return Some(MotionState1D{out.velocity, out.acceleration, out.position});
}

// The template's ConvertState is defined in this source file, so other files can link only against
// the combinations instantiated here. A new combination needs its own line.
template class ProviderLink<ProviderDirection::Forward, true, false>;
template class ProviderLink<ProviderDirection::Inverse, true, false>;
template class ProviderLink<ProviderDirection::Forward, false, true>;
template class ProviderLink<ProviderDirection::Inverse, false, true>;

namespace {

// The reference points into the variant itself and is valid only while that variant lives and
// keeps its kind.
const ISpaceLinkProperties& PropertiesFace(const ElementarySpaceLink& e) {
    return std::visit([](const auto& k) -> const ISpaceLinkProperties& { return k; }, e);
}

}  // namespace

Chain::Chain(const ElementarySpaceLink& first, const ElementarySpaceLink& second) {
    elements.PushBack(first);
    elements.PushBack(second);
}

bool Chain::KeepsDistances() const {
    for (const ElementarySpaceLink& e : elements)
        if (!PropertiesFace(e).KeepsDistances()) return false;
    return true;
}

bool Chain::MapsDistances() const {
    for (const ElementarySpaceLink& e : elements)
        if (!PropertiesFace(e).MapsDistances()) return false;
    return true;
}

RtOptional<double> Chain::ConvertScalar(double x) const {
    // Each element checks the intermediate value, not the original x. With offsets 5 and 2, an
    // input of 1 reaches the second element as 6, has to lie in that element's range, and leaves
    // as 8.
    for (const ElementarySpaceLink& e : elements) {
        const RtOptional<double> next =
            std::visit([x](const auto& k) -> RtOptional<double> { return k.ConvertScalar(x); }, e);
        if (!next.Engaged()) return {};
        x = next.Value();
    }
    return Some(x);
}

RtOptional<MotionState1D> Chain::ConvertState(const MotionState1D& s) const {
    MotionState1D state = s;
    for (const ElementarySpaceLink& e : elements) {
        const RtOptional<MotionState1D> next =
            std::visit([&state](const auto& k) -> RtOptional<MotionState1D> { return k.ConvertState(state); }, e);
        if (!next.Engaged()) return {};
        state = next.Value();
    }
    return Some(state);
}

}  // namespace space_links

SpaceLinkProperties LinkProperties(const SpaceLink& link) {
    const ISpaceLinkProperties& p =
        std::visit([](const auto& k) -> const ISpaceLinkProperties& { return k; }, link);
    return {p.KeepsDistances(), p.MapsDistances()};
}

RtOptional<double> ConvertLinkScalar(const SpaceLink& link, double x) {
    return std::visit([](const auto& k) -> const IScalarSpaceConversion& { return k; }, link).ConvertScalar(x);
}

RtOptional<MotionState1D> ConvertLinkState(const SpaceLink& link, const MotionState1D& state) {
    return std::visit([](const auto& k) -> const IStateSpaceConversion& { return k; }, link).ConvertState(state);
}

SpaceLink ToSpaceLink(const ElementarySpaceLink& element) {
    return std::visit([](const auto& k) -> SpaceLink { return SpaceLink(k); }, element);
}
