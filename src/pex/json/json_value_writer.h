// The value handler that writes compact JSON into one growing text buffer
// (256 bytes at first, module memory): RapidJSON's writer for everything but
// single-precision reals, which it formats itself (seven significant digits
// at most, eight decimal places), and the four time kinds, written as
// ISO-8601 strings. Not reference counted: its owner keeps it on the stack.
//
// Value operations answer 0 when written and 1 when refused: a value where
// an object's key is due, a second root, an end without its start. Reals
// that are not finite are written as null.
#pragma once

#include <cstddef>

#include "pex/json/json_text.h"
#include "pex/json/json_value_handler.h"

// The adapter's float text, NUL-terminated, with at most `maxDecimals`
// (capped at 8) decimal places; "null" for a value that is not finite.
// Returns its length; `capacity` of 32 always suffices.
size_t FormatJsonFloat(float value, int maxDecimals, char* buffer, size_t capacity);

class JsonValueWriter final : public IJsonValueHandler {
public:
    JsonValueWriter();
    JsonValueWriter(const JsonValueWriter&) = delete;
    JsonValueWriter& operator=(const JsonValueWriter&) = delete;
    ~JsonValueWriter() = default;

    uint32_t AddRef() override { return 2; }
    HRESULT QueryInterface(const Guid&, void**) override { return E_FAIL_; }
    uint32_t Release() override { return 1; }

    HRESULT StartObject() override;
    HRESULT EndObject() override;
    HRESULT StartArray() override;
    HRESULT EndArray() override;
    HRESULT Key(const char* text) override;
    HRESULT String(const char* text) override;
    HRESULT Int(int32_t value) override;
    HRESULT Uint(uint32_t value) override;
    HRESULT Int64(int64_t value) override;
    HRESULT Uint64(uint64_t value) override;
    HRESULT Float(float value) override;
    HRESULT Double(double value) override;
    HRESULT Bool(bool value) override;
    HRESULT Null() override;
    HRESULT DateSeconds(uint32_t secondsSince1970) override;
    HRESULT DateNs(int64_t nsSince2000) override;
    HRESULT FileTime(uint64_t fileTime) override;
    HRESULT RawObject(const char* json) override;
    HRESULT RawArray(const char* json) override;
    HRESULT KeyString(const char* key, const char* text) override;
    HRESULT KeyInt(const char* key, int32_t value) override;
    HRESULT KeyDouble(const char* key, double value) override;
    HRESULT KeyBool(const char* key, bool value) override;
    HRESULT KeyNull(const char* key) override;
    HRESULT KeyDateSeconds(const char* key, uint32_t value) override;
    HRESULT KeyDateNs(const char* key, int64_t value) override;
    HRESULT KeyFileTime(const char* key, uint64_t value) override;
    HRESULT GetText(char* buffer, uint32_t* length) override;
    HRESULT Reset() override;

    // The text so far (NUL-terminated) and its length.
    const char* Text() { return buffer_.GetString(); }
    size_t TextLength() const { return buffer_.GetSize(); }
    // The writer underneath, for texts written as a whole (a type's
    // description, a copied request value).
    PexJsonWriter& Writer() { return writer_; }

private:
    // The key, then the value `write` writes; 0, or the value's result when
    // `keepResult`.
    template <class Write>
    HRESULT Keyed(const char* key, Write write, bool keepResult) {
        Key(key);
        const HRESULT r = write();
        return keepResult ? r : S_OK_;
    }
    // The time text, or null when the formatter refuses.
    HRESULT StringOrNull(bool formatted, const char* text);

    PexJsonAllocator allocator_;
    PexJsonBuffer buffer_;
    PexJsonWriter writer_;
};
