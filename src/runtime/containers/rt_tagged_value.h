// Tagged value of 32 kinds carrying command payloads with handles. The
// alternatives belong to their users; each begins with the handle group its
// kind releases, and whatever follows the group must be plain data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

using RtSharedRef = RtSharedPtr<void>;

// Handle groups; members are released from the last to the first.
struct RtTaggedOneHandle {
    RtSharedRef handle;
};
struct RtTaggedTwoHandles {
    RtSharedRef first;
    RtSharedRef second;
};
struct RtTaggedThreeHandles {
    RtSharedRef first;
    RtSharedRef second;
    RtSharedRef third;
};
// Released: one handle, the list, then two more handles.
struct RtTaggedHandleList {
    RtSharedRef first;
    RtSharedRef second;
    RtVector<RtSharedRef> list;
    RtSharedRef last;
};
// Released: the further handle, then the members of the list group.
struct RtTaggedHandleListPlus {
    RtTaggedHandleList members;
    RtSharedRef further;
};

enum class RtTaggedRelease : uint8_t { OneHandle, TwoHandles, ThreeHandles, HandleList, HandleListPlus };

inline constexpr uint64_t kRtTaggedKinds = 32;

// What a kind releases; a kind outside 0..31 is a fatal trap.
constexpr RtTaggedRelease TaggedReleaseOf(uint64_t kind) {
    switch (kind) {
        case 0: case 2: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
        case 27: case 28: case 29: case 30: case 31:
            return RtTaggedRelease::OneHandle;
        case 1: case 3: case 12: case 13: case 14: case 15: case 16: case 17: case 18:
        case 21: case 22: case 23: case 25: case 26:
            return RtTaggedRelease::TwoHandles;
        case 24:
            return RtTaggedRelease::ThreeHandles;
        case 20:
            return RtTaggedRelease::HandleList;
        case 19:
            return RtTaggedRelease::HandleListPlus;
        default:
            TrapUnreachable();
    }
}

// Payload of PayloadBytes bytes with the 64-bit kind stored behind it.
template <size_t PayloadBytes>
class RtTaggedValue {
    static_assert(PayloadBytes >= sizeof(RtTaggedHandleListPlus), "every handle group must fit the payload");

public:
    // No alternative constructed yet (or destroyed): nothing to release.
    static constexpr uint64_t kNoKind = UINT64_MAX;

    RtTaggedValue() = default;
    RtTaggedValue(const RtTaggedValue&) = delete;
    RtTaggedValue& operator=(const RtTaggedValue&) = delete;
    ~RtTaggedValue() { Destroy(); }

    uint64_t Kind() const { return kind_; }

    // Alt must begin with the handle group of kind.
    template <class Alt, class... A>
    Alt& Emplace(uint64_t kind, A&&... args) {
        static_assert(sizeof(Alt) <= PayloadBytes && alignof(Alt) <= 8, "alternative does not fit the payload");
        Destroy();
        (void)TaggedReleaseOf(kind);
        Alt* alt = ::new (static_cast<void*>(payload_)) Alt{std::forward<A>(args)...};
        kind_ = kind;
        return *alt;
    }

    template <class Alt>
    Alt& As() {
        return *std::launder(reinterpret_cast<Alt*>(payload_));
    }

    void Destroy() {
        if (kind_ == kNoKind) return;
        const uint64_t kind = kind_;
        kind_ = kNoKind;
        switch (TaggedReleaseOf(kind)) {
            case RtTaggedRelease::OneHandle: Release<RtTaggedOneHandle>(); break;
            case RtTaggedRelease::TwoHandles: Release<RtTaggedTwoHandles>(); break;
            case RtTaggedRelease::ThreeHandles: Release<RtTaggedThreeHandles>(); break;
            case RtTaggedRelease::HandleList: Release<RtTaggedHandleList>(); break;
            case RtTaggedRelease::HandleListPlus: Release<RtTaggedHandleListPlus>(); break;
        }
    }

private:
    template <class Group>
    void Release() {
        std::launder(reinterpret_cast<Group*>(payload_))->~Group();
    }

    alignas(8) unsigned char payload_[PayloadBytes];
    uint64_t kind_ = kNoKind;
};
