#include "pex/json/json_value_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pex/json/iso_date.h"

namespace {

constexpr int kFloatDecimals = 8;
constexpr int kFloatSignificant = 7;
constexpr double kFloatPlainBound = 2147483648.0;  // 2^31: beyond it "%g"
constexpr HRESULT kRefused = 1;

HRESULT Result(bool written) { return written ? S_OK_ : kRefused; }

}  // namespace

size_t FormatJsonFloat(float value, int maxDecimals, char* buffer, size_t capacity) {
    const int p = maxDecimals < kFloatDecimals ? maxDecimals : kFloatDecimals;
    const double x = value;
    int n;
    if (!std::isfinite(x)) {
        n = std::snprintf(buffer, capacity, "null");
    } else if (x == 0) {
        n = std::snprintf(buffer, capacity, "%s", std::signbit(x) ? "-0.0" : "0.0");
    } else if (!(x > -kFloatPlainBound && x < kFloatPlainBound)) {
        n = std::snprintf(buffer, capacity, "%.*g", p, x);
    } else {
        double d = std::fabs(x);
        if (d >= 1) {
            const int e = static_cast<int>(std::floor(std::log10(d)));
            if (e + 1 <= kFloatSignificant - 1) {
                // Seven significant digits: what a float holds.
                const double s = std::pow(10.0, kFloatSignificant - 1 - e);
                d = std::floor(d * s + 0.5) / s;
            }
        }
        const double scale = std::pow(10.0, p);
        const double v = std::floor(d * scale + 0.5) / scale;
        int64_t whole = static_cast<int64_t>(v);
        int64_t fraction = static_cast<int64_t>((v - static_cast<double>(whole)) * scale + 0.5);
        if (p > 0 && static_cast<double>(fraction) >= scale) {  // a fraction that rounded up to 1
            ++whole;
            fraction = 0;
        }
        n = std::snprintf(buffer, capacity, "%s%lld", x < 0 ? "-" : "", static_cast<long long>(whole));
        if (p > 0 && n > 0 && size_t(n) < capacity) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%0*lld", p, static_cast<long long>(fraction));
            int kept = p;
            while (kept > 1 && digits[kept - 1] == '0') --kept;
            n += std::snprintf(buffer + n, capacity - size_t(n), ".%.*s", kept, digits);
        }
    }
    if (n < 0) n = 0;
    return size_t(n) < capacity ? size_t(n) : (capacity ? capacity - 1 : 0);
}

JsonValueWriter::JsonValueWriter() : buffer_(&allocator_, 256), writer_(buffer_, &allocator_) {}

HRESULT JsonValueWriter::StartObject() { return Result(writer_.MayWrite(false) && writer_.StartObject()); }
HRESULT JsonValueWriter::EndObject() { return Result(writer_.Close('}')); }
HRESULT JsonValueWriter::StartArray() { return Result(writer_.MayWrite(false) && writer_.StartArray()); }
HRESULT JsonValueWriter::EndArray() { return Result(writer_.Close(']')); }
HRESULT JsonValueWriter::Key(const char* text) { return Result(writer_.CheckedString(text)); }
HRESULT JsonValueWriter::String(const char* text) { return Result(writer_.CheckedString(text)); }
HRESULT JsonValueWriter::Int(int32_t value) { return Result(writer_.MayWrite(false) && writer_.Int(value)); }
HRESULT JsonValueWriter::Uint(uint32_t value) { return Result(writer_.MayWrite(false) && writer_.Uint(value)); }
HRESULT JsonValueWriter::Int64(int64_t value) { return Result(writer_.MayWrite(false) && writer_.Int64(value)); }
HRESULT JsonValueWriter::Uint64(uint64_t value) { return Result(writer_.MayWrite(false) && writer_.Uint64(value)); }
HRESULT JsonValueWriter::Bool(bool value) { return Result(writer_.MayWrite(false) && writer_.Bool(value)); }
HRESULT JsonValueWriter::Null() { return Result(writer_.MayWrite(false) && writer_.Null()); }

HRESULT JsonValueWriter::Float(float value) {
    char text[32];
    const size_t n = FormatJsonFloat(value, writer_.GetMaxDecimalPlaces(), text, sizeof text);
    return Result(writer_.CheckedRaw(text, n, std::isfinite(value) ? rapidjson::kNumberType : rapidjson::kNullType));
}

HRESULT JsonValueWriter::Double(double value) {
    // This writer version has no null form of its own for NaN and infinities.
    if (!std::isfinite(value)) return Null();
    return Result(writer_.MayWrite(false) && writer_.Double(value));
}

HRESULT JsonValueWriter::StringOrNull(bool formatted, const char* text) {
    return formatted ? String(text) : Null();
}

HRESULT JsonValueWriter::DateSeconds(uint32_t secondsSince1970) {
    char text[32];
    return StringOrNull(FormatIsoDateSeconds(secondsSince1970, text, kIsoSecondsCapacity), text);
}

HRESULT JsonValueWriter::DateNs(int64_t nsSince2000) {
    char text[32];
    return StringOrNull(FormatIsoDateNs(nsSince2000, text, sizeof text), text);
}

HRESULT JsonValueWriter::FileTime(uint64_t fileTime) {
    char text[32];
    return StringOrNull(FormatIsoFileTime(fileTime, text, sizeof text), text);
}

HRESULT JsonValueWriter::RawObject(const char* json) {
    return Result(json && writer_.CheckedRaw(json, std::strlen(json), rapidjson::kObjectType));
}

HRESULT JsonValueWriter::RawArray(const char* json) {
    return Result(json && writer_.CheckedRaw(json, std::strlen(json), rapidjson::kArrayType));
}

// The key-and-value operations: the value's own result only for the times.
HRESULT JsonValueWriter::KeyString(const char* key, const char* text) {
    return Keyed(key, [&] { return String(text); }, false);
}
HRESULT JsonValueWriter::KeyInt(const char* key, int32_t value) {
    return Keyed(key, [&] { return Int(value); }, false);
}
HRESULT JsonValueWriter::KeyDouble(const char* key, double value) {
    return Keyed(key, [&] { return Double(value); }, false);
}
HRESULT JsonValueWriter::KeyBool(const char* key, bool value) { return Keyed(key, [&] { return Bool(value); }, false); }
HRESULT JsonValueWriter::KeyNull(const char* key) { return Keyed(key, [&] { return Null(); }, false); }
HRESULT JsonValueWriter::KeyDateSeconds(const char* key, uint32_t value) {
    return Keyed(key, [&] { return DateSeconds(value); }, true);
}
HRESULT JsonValueWriter::KeyDateNs(const char* key, int64_t value) {
    return Keyed(key, [&] { return DateNs(value); }, true);
}
HRESULT JsonValueWriter::KeyFileTime(const char* key, uint64_t value) {
    return Keyed(key, [&] { return FileTime(value); }, true);
}

HRESULT JsonValueWriter::GetText(char* buffer, uint32_t* length) {
    if (!length) return E_POINTER_;
    const size_t needed = buffer_.GetSize() + 1;
    if (needed > UINT32_MAX) return kHrWrongSize;
    if (buffer) {
        if (*length < needed) return kHrWrongSize;
        std::memcpy(buffer, buffer_.GetString(), needed);
    }
    *length = static_cast<uint32_t>(needed);
    return S_OK_;
}

HRESULT JsonValueWriter::Reset() {
    buffer_.Clear();
    writer_.Reset(buffer_);
    return S_OK_;
}
