/*
 * Buffer handling for the 8-bit string: construction picks inline or heap storage, appending grows
 * through Reserve, and assignment ends in MoveAssign. Throughout, length_ counts the terminator,
 * so it is 1 for empty text and length_ - 1 is the terminator's index.
 */
#include "runtime/containers/rt_string.h"

#include <cstring>

namespace {

// 2^64 - 1 characters: the terminator would not fit.
constexpr uint64_t kUnrepresentableLength = UINT64_MAX;

char* AllocateChars(uint64_t bytes) {
    if (bytes > SIZE_MAX) RaiseAllocationFailed();
    auto* p = static_cast<char*>(MemAlloc(static_cast<size_t>(bytes)));
    if (!p) RaiseAllocationFailed();
    return p;
}

}  // namespace

RtString::RtString(const char* text) { Construct(text, text ? std::strlen(text) : 0); }

RtString& RtString::operator=(const RtString& other) {
    if (&other != this) {
        // Copies before MoveAssign frees the old buffer; a heap copy is then handed over, not
        // copied again.
        RtString copy(other);
        MoveAssign(copy);
    }
    return *this;
}

void RtString::AllocateBuffer(uint64_t n) {
    if (n == kUnrepresentableLength) RaiseFatal(kRaiseStringLength);
    // 7 characters plus terminator fill the 8 inline bytes; 8 characters allocate 9.
    if (n < kInlineBytes) {
        chars_ = inline_;
        capacity_ = kInlineBytes;
    } else {
        chars_ = AllocateChars(n + 1);
        capacity_ = n + 1;
    }
}

void RtString::Construct(const char* chars, uint64_t n) {
    AllocateBuffer(n);
    chars_[0] = '\0';
    length_ = 1;
    if (n != 0) std::memcpy(chars_, chars, n);
    chars_[n] = '\0';
    length_ = n + 1;
}

void RtString::Reserve(uint64_t n) {
    if (n == kUnrepresentableLength) RaiseFatal(kRaiseStringLength);
    if (capacity_ - 1 >= n) return;
    char* fresh = AllocateChars(n + 1);
    std::memcpy(fresh, chars_, length_);
    FreeHeap();
    chars_ = fresh;
    capacity_ = n + 1;
}

void RtString::AppendChars(const char* chars, uint64_t n) {
    const uint64_t have = length_ - 1;
    // Subtracting avoids a wrapped have + n; a sum of exactly 2^64 - 1 passes here and is raised
    // by Reserve.
    if (n > kUnrepresentableLength - have) RaiseFatal(kRaiseStringLength);
    // A source inside our own buffer would be freed by the growth below.
    const bool own = n != 0 && detail::PointsInto(chars, chars_, chars_ + capacity_);
    const uint64_t offset = own ? static_cast<uint64_t>(chars - chars_) : 0;
    Reserve(have + n);
    // Reserve may have moved the text, so the source is found again by its offset.
    if (own) chars = chars_ + offset;
    if (n != 0) std::memmove(chars_ + have, chars, n);
    chars_[have + n] = '\0';
    length_ += n;
}

void RtString::MoveAssign(RtString& other) {
    if (&other == this) return;
    FreeHeap();
    if (other.IsInline()) {
        // Inline bytes must be copied, since chars_ has to point into this object; other keeps its
        // text.
        std::memcpy(inline_, other.inline_, kInlineBytes);
        chars_ = inline_;
        length_ = other.length_;
        capacity_ = kInlineBytes;
    } else {
        chars_ = other.chars_;
        length_ = other.length_;
        capacity_ = other.capacity_;
        other.SetEmptyInline();
    }
}
