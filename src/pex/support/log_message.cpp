#include "pex/support/log_message.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "pex/server/pex_records.h"

namespace {

constexpr uint32_t kFormatTooLong = 256;
constexpr uint32_t kFormatDoesNotFit = 253;
// The scan gives up after this many codes.
constexpr uint32_t kMaxCodes = 16;
constexpr uint8_t kQuadMarker = 8;
constexpr char kLongLong = 'L';

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The argument codes of a format; 0 or 0x70B.
uint32_t ScanFormat(const char* format, char* codes, uint32_t& n) {
    n = 0;
    for (const char* p = format; *p && n <= kMaxCodes; ++p) {
        if (*p != '%') continue;
        ++p;
        char conversion = 0;
        for (; *p; ++p) {
            if (*p == '*') {
                codes[n++] = '*';
                if (n > kMaxCodes) return 0;
                continue;
            }
            if (*p == '%' || *p == ',' || IsLetter(*p)) {
                conversion = *p;
                break;
            }
        }
        if (!conversion) return kPexErrOutOfRange;
        bool longLong = false;
        if (conversion == 'l') {
            ++p;
            if (*p == 'l') {
                longLong = true;
                ++p;
            }
            conversion = *p;
            if (!conversion) return kPexErrOutOfRange;
        }
        switch (conversion) {
        case '%':
            if (longLong) return kPexErrOutOfRange;
            break;
        case 'E': case 'G': case 'P': case 'Q': case 'a': case 'c': case 'd':
        case 'e': case 'f': case 'g': case 'o': case 'p': case 'q': case 's':
            if (longLong) return kPexErrOutOfRange;
            codes[n++] = conversion;
            break;
        case 'X': case 'i': case 'u': case 'x':
            codes[n++] = longLong ? kLongLong : conversion;
            break;
        default:
            return kPexErrOutOfRange;
        }
    }
    return 0;
}

uint32_t Append(PexLogMessage& m, const void* data, uint32_t size) {
    constexpr uint32_t kLast = kPexLogDataOffset + kPexLogDataSize - 1;
    if (m.writePos + size > kLast) return kPexErrNoMemory;
    std::memcpy(m.bytes + m.writePos, data, size);
    m.writePos += size;
    StoreU32(m.bytes + kPexLogUsedOffset, m.writePos - kPexLogDataOffset);
    return 0;
}

uint32_t BuildV(PexLogMessage& m, uint32_t kind, const char* format, va_list args) {
    std::memset(&m, 0, sizeof m);
    StoreU32(m.bytes + kPexLogKindOffset, kind & ~0x40u);
    m.writePos = kPexLogDataOffset;
    if (!format) return kPexErrOutOfRange;
    size_t length = strnlen(format, kFormatTooLong + 1);
    if (length > kFormatTooLong) return kPexErrOutOfRange;
    if (length > kFormatDoesNotFit) return kPexErrNoMemory;
    if (uint32_t r = Append(m, format, static_cast<uint32_t>(length) + 1)) return r;
    char codes[kMaxCodes + 1];
    uint32_t n = 0;
    if (uint32_t r = ScanFormat(format, codes, n)) return r;
    for (uint32_t i = 0; i < n; ++i) {
        char code = codes[i];
        bool wide = code == kLongLong || code == 'P' || code == 'p';
        if (m.arguments >= kPexLogMaxArguments || (wide && m.arguments >= kPexLogMaxWideArguments))
            return kPexErrNoMemory;
        uint32_t r = 0;
        switch (code) {
        case '*': case 'X': case 'c': case 'd': case 'i': case 'o': case 'u': case 'x': {
            int32_t v = va_arg(args, int32_t);
            r = Append(m, &v, 4);
            break;
        }
        case 'E': case 'G': case 'e': case 'f': case 'g': {
            double v = va_arg(args, double);
            r = Append(m, &v, 8);
            break;
        }
        case kLongLong: {
            uint64_t v = va_arg(args, uint64_t);
            r = Append(m, &v, 8);
            break;
        }
        case 'P': case 'p': {
            uint64_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            r = Append(m, &v, 8);
            break;
        }
        case 'Q': case 'q': {
            uint8_t quad[9] = {kQuadMarker};
            uint64_t v = va_arg(args, uint64_t);
            std::memcpy(quad + 1, &v, 8);
            r = Append(m, quad, sizeof quad);
            break;
        }
        case 'a': case 's': {
            const char* text = va_arg(args, const char*);
            if (!text) return kPexErrNoMemory;
            size_t textLength = strnlen(text, kPexLogDataSize);
            r = Append(m, text, static_cast<uint32_t>(textLength) + 1);
            break;
        }
        default:
            return kPexErrOutOfRange;
        }
        if (r) return r;
        ++m.arguments;
    }
    return 0;
}

}  // namespace

uint32_t PexLogMessage::Used() const { return LoadU32(bytes + kPexLogUsedOffset); }
uint32_t PexLogMessage::Kind() const { return LoadU32(bytes + kPexLogKindOffset); }

void PexLogMessage::SetTime(uint64_t time) { std::memcpy(bytes + kPexLogTimeOffset, &time, sizeof time); }

void PexLogMessage::SetSenderName(const char* name) {
    if (!name) return;
    size_t length = strnlen(name, kPexLogSenderNameSize + 1);
    if (length > kPexLogSenderNameSize) return;
    std::memset(bytes + kPexLogSenderOffset, 0, kPexLogSenderNameSize);
    std::memcpy(bytes + kPexLogSenderOffset, name, length);
}

uint32_t CLogTarget::SendLogMessage(PexLogMessage*) { return kPexErrNotSupported; }

const char* CLogTarget::GetLogTargetName() { return "Unknown Device"; }

uint32_t BuildLogMessage(PexLogMessage& message, uint32_t kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t r = BuildV(message, kind, format, args);
    va_end(args);
    return r;
}

uint32_t SendLogMessage(CLogTarget* target, uint32_t kind, const char* format, ...) {
    PexLogMessage message;
    va_list args;
    va_start(args, format);
    uint32_t r = BuildV(message, kind, format, args);
    va_end(args);
    if (r) return r;
    return target ? target->SendLogMessage(&message) : kPexErrTargetMissing;
}
