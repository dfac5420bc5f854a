// The vtable slot of a virtual member function, for the tests that pin an
// interface's operations to their slots (Itanium C++ ABI: the member
// pointer holds 1 + the byte offset in the vtable).
#pragma once

#include <cstddef>
#include <cstring>

template <class F>
long VtableSlot(F member) {
    struct {
        ptrdiff_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof raw == sizeof member);
    std::memcpy(&raw, &member, sizeof raw);
    return static_cast<long>((raw.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}
