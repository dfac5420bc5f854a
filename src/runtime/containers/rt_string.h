// The module's strings. RtString: 8-bit, zero-terminated, with an 8-byte
// inline buffer (7 characters and the terminator). RtWString: 16-bit code
// units, no terminator, no inline buffer.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_vector.h"

class RtString {
public:
    // Bytes of the inline buffer, terminator included.
    static constexpr uint64_t kInlineBytes = 8;

    RtString() { SetEmptyInline(); }
    explicit RtString(const char* text);
    RtString(const char* chars, uint64_t n) { Construct(chars, n); }
    RtString(const RtString& other) { Construct(other.chars_, other.length_ - 1); }
    RtString(RtString&& other) noexcept {
        SetEmptyInline();
        MoveAssign(other);
    }
    RtString& operator=(const RtString& other);
    RtString& operator=(RtString&& other) noexcept {
        MoveAssign(other);
        return *this;
    }
    ~RtString() { FreeHeap(); }

    const char* CStr() const { return chars_; }
    // Stored length: characters plus the terminator (1 for the empty string).
    uint64_t Length() const { return length_; }
    // Characters without the terminator.
    uint64_t CharCount() const { return length_ - 1; }
    // Bytes available including the terminator.
    uint64_t Capacity() const { return capacity_; }
    bool IsInline() const { return chars_ == inline_; }

    // Room for n characters: exactly n + 1 bytes when it does not fit; no
    // geometric growth. n = 2^64 - 1 raises 0xE8910204.
    void Reserve(uint64_t n);
    void Append(const RtString& other) { AppendChars(other.chars_, other.length_ - 1); }
    // chars may point into this string.
    void AppendChars(const char* chars, uint64_t n);
    // A heap source hands its buffer over and is left empty and inline.
    void MoveAssign(RtString& other);

private:
    void Construct(const char* chars, uint64_t n);
    // Buffer for n characters: inline below 8, else n + 1 heap bytes.
    void AllocateBuffer(uint64_t n);
    void SetEmptyInline() {
        chars_ = inline_;
        length_ = 1;
        capacity_ = kInlineBytes;
        inline_[0] = '\0';
    }
    void FreeHeap() {
        if (chars_ != inline_) MemFree(chars_);
    }

    char* chars_;
    uint64_t length_;
    uint64_t capacity_;
    char inline_[kInlineBytes];
};

class RtWString : public RtVector<char16_t> {
public:
    RtWString() = default;
    // Exactly the range's count; an empty range allocates nothing.
    RtWString(const char16_t* first, const char16_t* last) { Assign(first, last); }
};

template <>
struct RtRelocatable<RtWString> : std::true_type {};
