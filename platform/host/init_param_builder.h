// Builds init-parameter lists from typed values in the byte layout the
// component objects read: total length at offset 0, record count at offset
// 4, records from offset 12, each {flags, parameter id, data length, data
// padded to 4 bytes}. Shared by the host's object walk, its configuration
// and the tests. Header-only host code.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/component/init_parameter_list.h"

class InitParamListBuilder {
public:
    static constexpr uint32_t kMaxRecords = UINT16_MAX;

    InitParamListBuilder() : words_(kInitListHeaderBytes / 4, 0) { Seal(); }

    // A plain value, its bytes as they lie in memory.
    template <class T>
    InitParamListBuilder& Add(uint32_t pid, const T& value, uint32_t flags = 0) {
        static_assert(std::is_trivially_copyable_v<T>, "plain values only");
        return AddBytes(pid, &value, sizeof(T), flags);
    }

    // A text with its terminating zero.
    InitParamListBuilder& AddText(uint32_t pid, std::string_view text, uint32_t flags = 0) {
        std::vector<char> bytes(text.begin(), text.end());
        bytes.push_back('\0');
        return AddBytes(pid, bytes.data(), static_cast<uint32_t>(bytes.size()), flags);
    }

    InitParamListBuilder& AddBytes(uint32_t pid, const void* data, uint32_t length, uint32_t flags = 0) {
        if (count_ == kMaxRecords) throw std::length_error("init-parameter list: too many records");
        const uint64_t span = InitRecordSpan(length);
        if (ByteLength() + span > UINT32_MAX) throw std::length_error("init-parameter list: too long");
        const size_t at = words_.size();
        words_.resize(at + span / 4, 0);
        words_[at] = flags;
        words_[at + 1] = pid;
        words_[at + 2] = length;
        if (length != 0) std::memcpy(&words_[at + 3], data, length);
        ++count_;
        Seal();
        return *this;
    }

    uint32_t Count() const { return count_; }
    uint32_t ByteLength() const { return static_cast<uint32_t>(words_.size() * 4); }
    // Valid until the next Add.
    const InitParameterList* List() const { return reinterpret_cast<const InitParameterList*>(words_.data()); }
    std::vector<uint8_t> Bytes() const {
        const auto* p = reinterpret_cast<const uint8_t*>(words_.data());
        return std::vector<uint8_t>(p, p + ByteLength());
    }

private:
    void Seal() {
        auto* head = reinterpret_cast<InitParameterList*>(words_.data());
        head->totalLength = ByteLength();
        head->recordCount = static_cast<uint16_t>(count_);
    }

    std::vector<uint32_t> words_;  // 4-aligned storage
    uint32_t count_ = 0;
};
