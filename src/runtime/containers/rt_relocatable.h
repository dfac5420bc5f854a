// Relocation of container elements: every element type of the module may be
// moved to a new address by a plain memory copy, except the few that point
// into themselves (inline strings, inline vectors, inline callables).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// True when a T can be moved by copying its bytes and forgetting the source.
// Plain data is; handle and array types opt in by specialising.
template <class T>
struct RtRelocatable : std::bool_constant<std::is_trivially_copyable_v<T>> {};

namespace detail {

// Moves n elements from src to fresh storage at dst; the source slots are raw
// storage afterwards.
template <class T>
inline void RelocateElements(T* dst, T* src, uint64_t n) {
    if constexpr (RtRelocatable<T>::value) {
        if (n != 0) std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    } else {
        for (uint64_t i = 0; i < n; ++i) {
            ::new (static_cast<void*>(dst + i)) T(std::move(src[i]));
            src[i].~T();
        }
    }
}

}  // namespace detail
