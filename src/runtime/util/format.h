// The module's own printf-style formatter. It follows the conventions of the
// platform the module's texts were written for, not glibc's:
//   %hs and %s   narrow string (null prints "(null)"); %ls wide string, each
//                character above 0x7F shown as '?'
//   %ld %lu %lx  32-bit values ('l' is 32 bits); ll, I64 and j are 64 bits,
//                z and t the width of a pointer
//   %p           the address as 16 upper-case hex digits, without "0x"
//   %n           consumes its pointer and writes nothing
// Flags, width and precision (also as '*') are those of printf; an unknown
// conversion is copied as it stands.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// At most size - 1 characters and a terminating zero. Returns the length the
// whole text would have; -1 for a null format or a null buffer with a
// non-zero size.
int32_t FormatToBufferV(char* buffer, size_t size, const char* format, va_list args);
