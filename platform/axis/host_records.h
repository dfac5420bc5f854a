// The byte records the host's axes answer and read: little-endian fields at
// offsets, and a read that the caller's buffer must hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/interfaces/result_codes.h"

template <class T>
T HostRecordAt(const void* data, size_t at = 0) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(data) + at, sizeof v);
    return v;
}

template <class T>
void HostRecordPut(uint8_t* record, size_t at, T value) {
    std::memcpy(record + at, &value, sizeof value);
}

// Copies the record when the buffer holds it; else the size it needs.
template <size_t N>
HRESULT HostRecordAnswer(const uint8_t (&record)[N], uint32_t* length, void* data) {
    if (!length || !data) return E_POINTER_;
    if (*length < N) {
        *length = N;
        return kHrWrongSize;
    }
    std::memcpy(data, record, N);
    *length = N;
    return S_OK_;
}
