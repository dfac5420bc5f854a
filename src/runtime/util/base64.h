// Base64 (RFC 4648) over caller buffers, in the standard and the URL-safe
// alphabet. Nothing is allocated; a call that does not fit writes nothing.
#pragma once

#include <cstdint>

// Characters an encoding needs, terminating zero included.
uint64_t Base64EncodedSize(uint64_t length, bool noPadding);
// Characters written (the terminating zero not counted), or 0 when the text
// and its terminating zero do not fit in `outSize`.
uint64_t Base64Encode(const void* data, uint64_t length, char* out, uint64_t outSize, bool noPadding, bool urlSafe);
// Decodes up to the first '=' or character outside the alphabet. Returns the
// bytes decoded, or 0 when they do not fit; with a null `out` only counts
// them. A terminating zero follows the bytes when there is room for it.
uint64_t Base64Decode(const char* text, void* out, uint64_t outSize, bool urlSafe);
uint64_t Base64DecodeN(const char* text, uint64_t length, void* out, uint64_t outSize, bool urlSafe);
// Alphabet characters followed by nothing but '=' (the empty text included).
bool IsBase64(const char* text, bool urlSafe);
