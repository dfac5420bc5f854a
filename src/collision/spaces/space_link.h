// One directed conversion between two coordinate spaces. Six elementary
// kinds (an offset valid on a range, the four uses of an axis's position
// space, the identity) and a chain of elementary ones; the kind number is
// the alternative's index. Every kind converts a scalar and a state
// (velocity, acceleration, position) and tells whether distances keep their
// length through it (`keepsDistances`) or are converted by mapping two
// points (`mapsDistances`).
//
// Links are values: copying one copies its kind and data (a provider handle
// gains a reference); assigning one of another kind destroys the old one.
#pragma once

#include <cstdint>
#include <variant>

#include "collision/spaces/space_values.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_shared_ptr.h"

struct SpaceLinkProperties {
    bool keepsDistances;
    bool mapsDistances;
};

// The three faces of every kind.
class ISpaceLinkProperties {
public:
    virtual ~ISpaceLinkProperties() = default;
    virtual bool KeepsDistances() const = 0;
    virtual bool MapsDistances() const = 0;
};
class IScalarSpaceConversion {
public:
    virtual ~IScalarSpaceConversion() = default;
    virtual RtOptional<double> ConvertScalar(double x) const = 0;
};
class IStateSpaceConversion {
public:
    virtual ~IStateSpaceConversion() = default;
    virtual RtOptional<MotionState1D> ConvertState(const MotionState1D& state) const = 0;
};

namespace space_links {

template <bool Keeps, bool Maps>
class ElementaryKind : public virtual ISpaceLinkProperties,
                       public virtual IScalarSpaceConversion,
                       public virtual IStateSpaceConversion {
public:
    bool KeepsDistances() const final { return Keeps; }
    bool MapsDistances() const final { return Maps; }
};

// x + offset on [lo, hi] (both bounds included), nothing outside.
class OffsetInRange final : public ElementaryKind<true, false> {
public:
    OffsetInRange(double offset, double lo, double hi) : offset(offset), lo(lo), hi(hi) {}
    RtOptional<double> ConvertScalar(double x) const override;
    RtOptional<MotionState1D> ConvertState(const MotionState1D& s) const override;

    double offset, lo, hi;
};

// Forward: out of the provider's space (ConvertForward, the state tagged
// with the provider's space id). Inverse: into it (ConvertInverse, the
// state tagged with the common space 0). A scalar is the position of the
// state (0, 0, x). A failing provider, or none, converts nothing.
enum class ProviderDirection { Forward, Inverse };

template <ProviderDirection Direction, bool Keeps, bool Maps>
class ProviderLink final : public ElementaryKind<Keeps, Maps> {
public:
    explicit ProviderLink(RtSharedPtr<PositionSpace> provider) : provider(static_cast<RtSharedPtr<PositionSpace>&&>(provider)) {}
    RtOptional<double> ConvertScalar(double x) const override {
        const RtOptional<MotionState1D> s = ConvertState({0.0, 0.0, x});
        if (!s.Engaged()) return {};
        return Some(s.Value().position);
    }
    RtOptional<MotionState1D> ConvertState(const MotionState1D& s) const override;

    RtSharedPtr<PositionSpace> provider;
};

using ProviderForward = ProviderLink<ProviderDirection::Forward, true, false>;
using ProviderInverse = ProviderLink<ProviderDirection::Inverse, true, false>;
using ProviderForwardMapped = ProviderLink<ProviderDirection::Forward, false, true>;
using ProviderInverseMapped = ProviderLink<ProviderDirection::Inverse, false, true>;

class Identity final : public ElementaryKind<true, true> {
public:
    RtOptional<double> ConvertScalar(double x) const override { return Some(x); }
    RtOptional<MotionState1D> ConvertState(const MotionState1D& s) const override { return Some(s); }
};

}  // namespace space_links

// Kinds 0 to 5, in kind order.
using ElementarySpaceLink =
    std::variant<space_links::OffsetInRange, space_links::ProviderForward, space_links::ProviderInverse,
                 space_links::Identity, space_links::ProviderForwardMapped, space_links::ProviderInverseMapped>;

namespace space_links {

// Kind 6: the elements in order; nothing at the first element that yields
// nothing. Empty, it passes values unchanged and keeps and maps distances.
class Chain final : public virtual ISpaceLinkProperties,
                    public virtual IScalarSpaceConversion,
                    public virtual IStateSpaceConversion {
public:
    static constexpr uint64_t kInlineElements = 3;

    Chain() = default;
    Chain(const ElementarySpaceLink& first, const ElementarySpaceLink& second);

    bool KeepsDistances() const override;
    bool MapsDistances() const override;
    RtOptional<double> ConvertScalar(double x) const override;
    RtOptional<MotionState1D> ConvertState(const MotionState1D& s) const override;

    RtInlineVector<ElementarySpaceLink, kInlineElements> elements;
};

}  // namespace space_links

using SpaceLink = std::variant<space_links::OffsetInRange, space_links::ProviderForward, space_links::ProviderInverse,
                               space_links::Identity, space_links::ProviderForwardMapped,
                               space_links::ProviderInverseMapped, space_links::Chain>;

inline constexpr uint32_t kSpaceLinkChain = 6;

inline uint32_t LinkKind(const SpaceLink& link) { return static_cast<uint32_t>(link.index()); }
SpaceLinkProperties LinkProperties(const SpaceLink& link);
RtOptional<double> ConvertLinkScalar(const SpaceLink& link, double x);
RtOptional<MotionState1D> ConvertLinkState(const SpaceLink& link, const MotionState1D& state);

// An elementary link of kinds 0 to 5 as a link; a chain has no such form.
SpaceLink ToSpaceLink(const ElementarySpaceLink& element);
