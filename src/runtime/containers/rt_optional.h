// Optional slot: a payload and its engaged flag. Reading an absent value is
// fatal error 9.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/containers/rt_relocatable.h"

template <class T>
class RtOptional {
public:
    RtOptional() = default;
    RtOptional(const RtOptional& other) {
        if (other.engaged_) Emplace(*other.Ptr());
    }
    RtOptional(RtOptional&& other) noexcept {
        if (other.engaged_) Emplace(std::move(*other.Ptr()));
    }
    RtOptional& operator=(const RtOptional& other) {
        if (&other != this) {
            Reset();
            if (other.engaged_) Emplace(*other.Ptr());
        }
        return *this;
    }
    RtOptional& operator=(RtOptional&& other) noexcept {
        if (&other != this) {
            Reset();
            if (other.engaged_) Emplace(std::move(*other.Ptr()));
        }
        return *this;
    }
    ~RtOptional() { Reset(); }

    bool Engaged() const { return engaged_; }

    template <class... A>
    T& Emplace(A&&... args) {
        Reset();
        T* p = ::new (static_cast<void*>(payload_)) T(std::forward<A>(args)...);
        engaged_ = true;
        return *p;
    }
    // Only an engaged payload is destroyed.
    void Reset() {
        if (!engaged_) return;
        engaged_ = false;
        Ptr()->~T();
    }

    T& Value() {
        if (!engaged_) RaiseFatalError(kFatalAbsentValue);
        return *Ptr();
    }
    const T& Value() const {
        if (!engaged_) RaiseFatalError(kFatalAbsentValue);
        return *Ptr();
    }
    // Moves the payload out and leaves the slot empty.
    T Take() {
        T value = std::move(Value());
        Reset();
        return value;
    }

private:
    T* Ptr() { return std::launder(reinterpret_cast<T*>(payload_)); }
    const T* Ptr() const { return std::launder(reinterpret_cast<const T*>(payload_)); }

    alignas(T) unsigned char payload_[sizeof(T)];
    bool engaged_ = false;
};

template <class T>
struct RtRelocatable<RtOptional<T>> : RtRelocatable<T> {};
