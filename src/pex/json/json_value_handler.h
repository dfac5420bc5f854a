// What a walk of a value or of attributes reports its pieces to: 35
// operations in slot order. Each answers 0 to go on; anything else stops the
// walk. JsonValueWriter (json_value_writer.h) is the handler that writes
// compact JSON; callers may pass their own.
#pragma once

#include <cstdint>

#include "runtime/interfaces/interfaces.h"

class IJsonValueHandler : public IComponentBase {
public:
    virtual HRESULT StartObject() = 0;                                 // 3
    virtual HRESULT EndObject() = 0;                                   // 4
    virtual HRESULT StartArray() = 0;                                  // 5
    virtual HRESULT EndArray() = 0;                                    // 6
    virtual HRESULT Key(const char* text) = 0;                         // 7
    virtual HRESULT String(const char* text) = 0;                      // 8
    virtual HRESULT Int(int32_t value) = 0;                            // 9
    virtual HRESULT Uint(uint32_t value) = 0;                          // 10
    virtual HRESULT Int64(int64_t value) = 0;                          // 11
    virtual HRESULT Uint64(uint64_t value) = 0;                        // 12
    virtual HRESULT Float(float value) = 0;                            // 13
    virtual HRESULT Double(double value) = 0;                          // 14
    virtual HRESULT Bool(bool value) = 0;                              // 15
    virtual HRESULT Null() = 0;                                        // 16
    KV_RESERVED_SLOT(17)
    KV_RESERVED_SLOT(18)
    virtual HRESULT DateSeconds(uint32_t secondsSince1970) = 0;        // 19
    virtual HRESULT DateNs(int64_t nsSince2000) = 0;                   // 20
    virtual HRESULT FileTime(uint64_t fileTime) = 0;                   // 21
    virtual HRESULT RawObject(const char* json) = 0;                   // 22
    virtual HRESULT RawArray(const char* json) = 0;                    // 23
    virtual HRESULT KeyString(const char* key, const char* text) = 0;  // 24
    virtual HRESULT KeyInt(const char* key, int32_t value) = 0;        // 25
    virtual HRESULT KeyDouble(const char* key, double value) = 0;      // 26
    virtual HRESULT KeyBool(const char* key, bool value) = 0;          // 27
    virtual HRESULT KeyNull(const char* key) = 0;                      // 28
    virtual HRESULT KeyDateSeconds(const char* key, uint32_t value) = 0;  // 29
    virtual HRESULT KeyDateNs(const char* key, int64_t value) = 0;        // 30
    virtual HRESULT KeyFileTime(const char* key, uint64_t value) = 0;     // 31
    KV_RESERVED_SLOT(32)
    // The text so far and its NUL into `buffer` (null: only the length);
    // `length` holds the capacity and becomes text length + 1; a buffer
    // below that gives 0x98110705, nothing copied, the length unchanged.
    virtual HRESULT GetText(char* buffer, uint32_t* length) = 0;  // 33
    virtual HRESULT Reset() = 0;                                  // 34

protected:
    ~IJsonValueHandler() = default;
};
