#include "runtime/util/format.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Longest width or precision taken from the format text; more is no text.
constexpr int kMaxFieldWidth = 1 << 20;

// Writes what fits (keeping room for the terminating zero) and counts all.
struct Output {
    char* buffer;
    size_t size;
    size_t length = 0;

    size_t Room() const { return length + 1 < size ? size - 1 - length : 0; }
    void Put(char c) {
        if (Room()) buffer[length] = c;
        ++length;
    }
    void Put(const char* text, size_t n) {
        size_t w = n < Room() ? n : Room();
        if (w) std::memcpy(buffer + length, text, w);
        length += n;
    }
    void Repeat(char c, size_t n) {
        size_t w = n < Room() ? n : Room();
        if (w) std::memset(buffer + length, c, w);
        length += n;
    }
    // One conversion through the C library, into what room there is.
    template <class... T>
    void Printf(const char* pattern, T... values) {
        bool fits = length < size;
        int n = std::snprintf(fits ? buffer + length : nullptr, fits ? size - length : 0, pattern, values...);
        if (n > 0) length += static_cast<size_t>(n);
    }
};

struct Field {
    char flags[6] = {};
    bool left = false;
    int width = 0;
    int precision = -1;  // none
};

enum class Length { None, Char, Short, Long32, Long64, PointerSize, LongDouble };

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

int ReadNumber(const char*& f) {
    int v = 0;
    while (*f >= '0' && *f <= '9') {
        if (v < kMaxFieldWidth) v = v * 10 + (*f - '0');
        ++f;
    }
    return v < kMaxFieldWidth ? v : kMaxFieldWidth;
}

// "%<flags>*.*<length><conversion>" for the C library.
void BuildPattern(char* pattern, const Field& field, const char* length, char conversion) {
    size_t n = 0;
    pattern[n++] = '%';
    for (const char* p = field.flags; *p; ++p) pattern[n++] = *p;
    pattern[n++] = '*';
    pattern[n++] = '.';
    pattern[n++] = '*';
    for (const char* p = length; *p; ++p) pattern[n++] = *p;
    pattern[n++] = conversion;
    pattern[n] = '\0';
}

void PadAround(Output& out, const Field& field, size_t textLength, auto&& putText) {
    size_t pad = field.width > 0 && static_cast<size_t>(field.width) > textLength ? field.width - textLength : 0;
    if (!field.left) out.Repeat(' ', pad);
    putText();
    if (field.left) out.Repeat(' ', pad);
}

void PutNarrow(Output& out, const Field& field, const char* text) {
    if (!text) text = "(null)";
    size_t n = field.precision >= 0 ? strnlen(text, static_cast<size_t>(field.precision)) : std::strlen(text);
    PadAround(out, field, n, [&] { out.Put(text, n); });
}

char Narrowed(wchar_t c) { return c >= 0 && c < 0x80 ? static_cast<char>(c) : '?'; }

void PutWide(Output& out, const Field& field, const wchar_t* text) {
    if (!text) return PutNarrow(out, field, nullptr);
    size_t n = 0;
    while (text[n] && (field.precision < 0 || n < static_cast<size_t>(field.precision))) ++n;
    PadAround(out, field, n, [&] {
        for (size_t i = 0; i < n; ++i) out.Put(Narrowed(text[i]));
    });
}

void PutPointer(Output& out, const Field& field, const void* p) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[16];
    auto v = reinterpret_cast<uintptr_t>(p);
    for (int i = 15; i >= 0; --i, v >>= 4) text[i] = kDigits[v & 0xF];
    PadAround(out, field, sizeof text, [&] { out.Put(text, sizeof text); });
}

long long SignedArg(Length length, va_list& args) {
    switch (length) {
        case Length::Char: return static_cast<signed char>(va_arg(args, int));
        case Length::Short: return static_cast<short>(va_arg(args, int));
        case Length::Long64: return va_arg(args, long long);
        case Length::PointerSize: return va_arg(args, ptrdiff_t);
        default: return va_arg(args, int);
    }
}

unsigned long long UnsignedArg(Length length, va_list& args) {
    switch (length) {
        case Length::Char: return static_cast<unsigned char>(va_arg(args, unsigned));
        case Length::Short: return static_cast<unsigned short>(va_arg(args, unsigned));
        case Length::Long64: return va_arg(args, unsigned long long);
        case Length::PointerSize: return va_arg(args, size_t);
        default: return va_arg(args, unsigned);
    }
}

Length ReadLength(const char*& f) {
    switch (*f) {
        case 'h':
            if (f[1] == 'h') return f += 2, Length::Char;
            return ++f, Length::Short;
        case 'l':
            if (f[1] == 'l') return f += 2, Length::Long64;
            return ++f, Length::Long32;
        case 'q':
        case 'j': return ++f, Length::Long64;
        case 'z':
        case 't': return ++f, Length::PointerSize;
        case 'L': return ++f, Length::LongDouble;
        case 'I':
            if (f[1] == '6' && f[2] == '4') return f += 3, Length::Long64;
            if (f[1] == '3' && f[2] == '2') return f += 3, Length::Long32;
            return ++f, Length::PointerSize;
        default: return Length::None;
    }
}

// Formats one conversion; false when it is not one this formatter knows.
bool Convert(Output& out, const Field& field, Length length, char conversion, va_list& args) {
    char pattern[16];
    switch (conversion) {
        case 'd':
        case 'i':
            BuildPattern(pattern, field, "ll", conversion);
            out.Printf(pattern, field.width, field.precision, SignedArg(length, args));
            return true;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            BuildPattern(pattern, field, "ll", conversion);
            out.Printf(pattern, field.width, field.precision, UnsignedArg(length, args));
            return true;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == Length::LongDouble) {
                BuildPattern(pattern, field, "L", conversion);
                out.Printf(pattern, field.width, field.precision, va_arg(args, long double));
            } else {
                BuildPattern(pattern, field, "", conversion);
                out.Printf(pattern, field.width, field.precision, va_arg(args, double));
            }
            return true;
        case 'c': {
            char c = length == Length::Long32 ? Narrowed(static_cast<wchar_t>(va_arg(args, wint_t)))
                                              : static_cast<char>(va_arg(args, int));
            PadAround(out, field, 1, [&] { out.Put(c); });
            return true;
        }
        case 's':
            if (length == Length::Long32)
                PutWide(out, field, va_arg(args, const wchar_t*));
            else
                PutNarrow(out, field, va_arg(args, const char*));
            return true;
        case 'p': PutPointer(out, field, va_arg(args, const void*)); return true;
        case 'n': (void)va_arg(args, void*); return true;
        case '%': out.Put('%'); return true;
        default: return false;
    }
}

}  // namespace

int32_t FormatToBufferV(char* buffer, size_t size, const char* format, va_list args) {
    if (!format || (!buffer && size)) return -1;
    Output out{buffer, size};
    va_list ap;
    va_copy(ap, args);
    const char* f = format;
    while (*f) {
        if (*f != '%') {
            const char* run = f;
            while (*f && *f != '%') ++f;
            out.Put(run, static_cast<size_t>(f - run));
            continue;
        }
        const char* start = f++;
        Field field;
        size_t nFlags = 0;
        for (; IsFlag(*f); ++f) {
            if (*f == '-') field.left = true;
            if (nFlags < sizeof field.flags - 1 && !std::strchr(field.flags, *f)) field.flags[nFlags++] = *f;
        }
        if (*f == '*') {
            ++f;
            int w = va_arg(ap, int);
            if (w < 0) {
                field.left = true;
                if (!std::strchr(field.flags, '-') && nFlags < sizeof field.flags - 1) field.flags[nFlags++] = '-';
                w = w == INT_MIN ? kMaxFieldWidth : -w;
            }
            field.width = w < kMaxFieldWidth ? w : kMaxFieldWidth;
        } else {
            field.width = ReadNumber(f);
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                ++f;
                int p = va_arg(ap, int);
                field.precision = p < 0 ? -1 : (p < kMaxFieldWidth ? p : kMaxFieldWidth);
            } else {
                field.precision = ReadNumber(f);
            }
        }
        Length length = ReadLength(f);
        char conversion = *f;
        if (conversion) ++f;
        if (!conversion || !Convert(out, field, length, conversion, ap)) out.Put(start, static_cast<size_t>(f - start));
    }
    va_end(ap);
    if (size) buffer[out.length < size ? out.length : size - 1] = '\0';
    return out.length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(out.length);
}
