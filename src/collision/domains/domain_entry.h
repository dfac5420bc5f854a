// A member's place in a domain's ordered list. Kind 1 entries are axes of a
// collision-avoidance group (their position comes from the exchange block),
// kind 2 entries movers on a planar track (their position is the guarded
// setpoint). Entries are used under the domain's lock and take one member
// lock at a time, briefly.
#pragma once

#include <cstdint>
#include <variant>

#include "collision/domains/entry_status.h"
#include "collision/members/member.h"

class CCaDomain;
struct CaListNode;

// The answer of a gap that could not be converted: the member is stopped
// towards that neighbour, the module is not.
inline constexpr TaggedValue kCaNoGap{kNoValueMarker, kNoSpaceId};

class CaDomainEntry {
public:
    CaDomainEntry(const RtSharedPtr<CaMember>& member, CCaDomain* domain, const RtSharedPtr<CSpaceGraph>& graph,
                  uint32_t memberId);
    CaDomainEntry(CaDomainEntry&&) = default;
    CaDomainEntry& operator=(CaDomainEntry&&) = default;
    virtual ~CaDomainEntry() = default;

    virtual uint32_t GetKind() const = 0;
    virtual RtSharedPtr<CSpaceGraph> GetSpaceGraph() const = 0;
    virtual void StoreSpaceGraph(RtSharedPtr<CSpaceGraph> graph) = 0;
    virtual RtOptional<double> GetPosition(uint32_t spaceId) const = 0;
    // The axis's status record; none for movers.
    virtual CaEntryStatus* Status() const { return nullptr; }

    double PositionOrNaN(uint32_t spaceId) const;
    // The member ahead (higher position) and behind; cyclic on a loop, none
    // for a single entry.
    CaDomainEntry* GetPrevious() const;
    CaDomainEntry* GetNext() const;
    // The member's gap laid off forward / backward (as a positive length)
    // from ref, in ref's space; for the first entry of a loop reduced by the
    // loop length. kCaNoGap when a conversion fails.
    TaggedValue GapForwardFrom(const TaggedValue& ref) const;
    TaggedValue GapBackwardFrom(const TaggedValue& ref) const;
    // Hands the current neighbours and position relation to the member.
    void Refresh();

    const CaSpaceConverter& Converter() const { return converter; }

    RtSharedPtr<CaMember> member;
    CCaDomain* domain;
    CaListNode* node = nullptr;
    RtSharedPtr<CaMemberExchange> exchange;
    RtSharedPtr<CSpaceGraph> spaceGraph;
    CaSpaceConverter converter;
    uint32_t memberId;

private:
    TaggedValue LoopCorrected(TaggedValue r, int32_t to) const;
};

class CaAxisEntry final : public CaDomainEntry {
public:
    CaAxisEntry(const RtSharedPtr<CaMember>& member, CCaDomain* domain, const RtSharedPtr<CSpaceGraph>& graph,
                uint32_t memberId, const RtSharedPtr<CaEntryStatus>& status, const TimedMotionState& start);
    CaAxisEntry(CaAxisEntry&&) = default;
    CaAxisEntry& operator=(CaAxisEntry&&) = default;

    uint32_t GetKind() const override { return 1; }
    RtSharedPtr<CSpaceGraph> GetSpaceGraph() const override;
    void StoreSpaceGraph(RtSharedPtr<CSpaceGraph> graph) override;
    RtOptional<double> GetPosition(uint32_t spaceId) const override;
    CaEntryStatus* Status() const override { return status.Get(); }

    RtSharedPtr<CaEntryStatus> status;

private:
    RtSharedPtr<CaMemberExchange> sourceExchange_;
    CaMemberPosition fallback_;
};

class CaMoverEntry final : public CaDomainEntry {
public:
    CaMoverEntry(const RtSharedPtr<CaMember>& member, CCaDomain* domain, const RtSharedPtr<CSpaceGraph>& graph,
                 uint32_t memberId, double trackPosition, const TimedMotionState& start);
    CaMoverEntry(CaMoverEntry&&) = default;
    CaMoverEntry& operator=(CaMoverEntry&&) = default;

    uint32_t GetKind() const override { return 2; }
    RtSharedPtr<CSpaceGraph> GetSpaceGraph() const override { return spaceGraph; }
    void StoreSpaceGraph(RtSharedPtr<CSpaceGraph>) override {}
    RtOptional<double> GetPosition(uint32_t spaceId) const override;

    double trackPosition;

private:
    RtWeakPtr<CaMember> weakMember_;
    TimedMotionState start_;
};

// Alternative 1 is kind 1, alternative 0 kind 2.
using CaEntryVariant = std::variant<CaMoverEntry, CaAxisEntry>;
CaDomainEntry& EntryOf(CaEntryVariant& v);
