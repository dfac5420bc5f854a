// The space conversion graph of one collision-avoidance member: directed
// links between space ids and a hub space (the domain's) through which a
// conversion without a direct link is routed. Three layers, each a
// converter and a link sink:
//   SpaceLinkStore  the link records; converts through a direct link only;
//   SpaceHubGraph   routes (from -> hub -> to) where the direct way fails;
//   CSpaceGraph     tracks whether a distance-mapping link was added
//                   (mode 1) and only then converts displacements.
// Conversions answer an empty optional on failure and never raise; growing
// the store past its 24 inline links is the only allocation (failure raises
// 0xE8910102). Not locked: its owner builds and resets it, a domain reads it
// under the domain's lock.
#pragma once

#include <cstdint>

#include "collision/spaces/space_link.h"
#include "runtime/containers/rt_shared_ptr.h"

struct SpaceLinkRecord {
    SpaceLink link;
    int32_t from;
    int32_t to;
};

class ISpaceConverter {
public:
    virtual ~ISpaceConverter() = default;
    virtual RtOptional<SpaceLinkProperties> Properties(int32_t from, int32_t to) const = 0;
    virtual RtOptional<TaggedValue> ConvertValue(const TaggedValue& value, int32_t to) const = 0;
    virtual RtOptional<TaggedState> ConvertState(const TaggedState& state, int32_t to) const = 0;
    // A distance d measured at the point ref, as a distance in space `to`.
    virtual RtOptional<TaggedValue> ConvertDisplacement(const TaggedValue& d, const TaggedValue& ref,
                                                        int32_t to) const = 0;
};

// Answers of Compose.
inline constexpr int32_t kComposeExists = 0;
inline constexpr int32_t kComposeAdded = 1;
inline constexpr int32_t kComposeRefused = 2;

class ISpaceLinkSink {
public:
    virtual ~ISpaceLinkSink() = default;
    virtual void AddLink(const SpaceLink& link, int32_t from, int32_t to) = 0;
    // Adds (from -> to) as the chain of (from -> via) and (via -> to).
    virtual int32_t Compose(int32_t from, int32_t via, int32_t to) = 0;
};

class SpaceLinkStore : public ISpaceConverter, public ISpaceLinkSink {
public:
    static constexpr uint64_t kInlineLinks = 24;

    RtOptional<SpaceLinkProperties> Properties(int32_t from, int32_t to) const override;
    RtOptional<TaggedValue> ConvertValue(const TaggedValue& value, int32_t to) const override;
    RtOptional<TaggedState> ConvertState(const TaggedState& state, int32_t to) const override;
    RtOptional<TaggedValue> ConvertDisplacement(const TaggedValue& d, const TaggedValue& ref,
                                                int32_t to) const override;
    // One link per (from, to): a second replaces the first.
    void AddLink(const SpaceLink& link, int32_t from, int32_t to) override;
    // Refuses to chain a chain.
    int32_t Compose(int32_t from, int32_t via, int32_t to) override;

    const SpaceLinkRecord* FindLink(int32_t from, int32_t to) const;
    const RtInlineVector<SpaceLinkRecord, kInlineLinks>& Links() const { return links_; }

protected:
    void ClearLinks() { links_.Destroy(); }

private:
    RtInlineVector<SpaceLinkRecord, kInlineLinks> links_;
};

class SpaceHubGraph : public SpaceLinkStore {
public:
    explicit SpaceHubGraph(int32_t hub) : hub_(hub) {}

    RtOptional<SpaceLinkProperties> Properties(int32_t from, int32_t to) const override;
    RtOptional<TaggedValue> ConvertValue(const TaggedValue& value, int32_t to) const override;
    RtOptional<TaggedState> ConvertState(const TaggedState& state, int32_t to) const override;
    RtOptional<TaggedValue> ConvertDisplacement(const TaggedValue& d, const TaggedValue& ref,
                                                int32_t to) const override;

    int32_t Hub() const { return hub_; }

protected:
    int32_t hub_;
};

inline constexpr int32_t kSpaceGraphKeepsDistances = 0;
inline constexpr int32_t kSpaceGraphMapsDistances = 1;

class CSpaceGraph final : public SpaceHubGraph {
public:
    explicit CSpaceGraph(int32_t hub) : SpaceHubGraph(hub) {}

    // The graph's own: keeps distances in mode 0, maps them in mode 1.
    RtOptional<SpaceLinkProperties> Properties(int32_t from, int32_t to) const override;
    // Mode 0: d unchanged, tagged with `to`.
    RtOptional<TaggedValue> ConvertDisplacement(const TaggedValue& d, const TaggedValue& ref,
                                                int32_t to) const override;
    // A link that maps distances without keeping them sets mode 1.
    void AddLink(const SpaceLink& link, int32_t from, int32_t to) override;

    // No links, the new hub, mode 0.
    void Reset(int32_t hub);
    // Other's links in order (replacing same pairs); mode 1 when other's is.
    void Merge(const CSpaceGraph& other);

    int32_t Mode() const { return mode_; }

private:
    int32_t mode_ = kSpaceGraphKeepsDistances;
};

// A converter over a member's graph: the identity within one space, empty
// without a graph.
class CaSpaceConverter {
public:
    CaSpaceConverter() = default;
    explicit CaSpaceConverter(const RtSharedPtr<CSpaceGraph>& graph) : graph_(graph) {}

    RtOptional<SpaceLinkProperties> Properties(int32_t from, int32_t to) const;
    RtOptional<TaggedValue> ConvertValue(const TaggedValue& value, int32_t to) const;
    RtOptional<TaggedState> ConvertState(const TaggedState& state, int32_t to) const;
    RtOptional<TaggedValue> ConvertDisplacement(const TaggedValue& d, const TaggedValue& ref, int32_t to) const;

private:
    RtSharedPtr<CSpaceGraph> graph_;
};
