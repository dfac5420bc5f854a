#include "host/trace_service.h"

#include <cstring>

#include "host/host_codes.h"
#include "host/host_output.h"

namespace {

void WriteEcho(void*, const char* text, size_t size, const void*) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(size), text);
}

void WriteFile(void* file, const char* text, size_t size, const void*) {
    auto* f = static_cast<FILE*>(file);
    std::fprintf(f, "%.*s\n", static_cast<int>(size), text);
    std::fflush(f);
}

bool IsIntegerConversion(char c) {
    return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o';
}

bool IsFlagOrWidth(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || (c >= '1' && c <= '9') || c == '*' ||
           c == '.';
}

}  // namespace

std::string TranslateTraceFormat(const char* format) {
    std::string out;
    const char* f = format;
    while (*f) {
        if (*f != '%') {
            out += *f++;
            continue;
        }
        out += *f++;
        if (*f == '%') {
            out += *f++;
            continue;
        }
        while (IsFlagOrWidth(*f)) out += *f++;
        // Length modifiers as the modules' platform reads them.
        std::string length;
        if (f[0] == 'h' && f[1] == 's') {
            ++f;  // narrow string
        } else if (f[0] == 'l' && f[1] == 'l') {
            length = "ll", f += 2;
        } else if (f[0] == 'l' && IsIntegerConversion(f[1])) {
            ++f;  // 32 bits
        } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
            length = "ll", f += 3;
        } else if (f[0] == 'I' && f[1] == '3' && f[2] == '2') {
            f += 3;
        } else if (f[0] == 'I' && IsIntegerConversion(f[1])) {
            length = "z", ++f;
        } else {
            while (*f == 'h' || *f == 'l' || *f == 'L' || *f == 'q' || *f == 'j' || *f == 'z' || *f == 't')
                length += *f++;
        }
        if (*f == 'n') {
            // Consumes its pointer, writes nothing: a trace text never
            // writes into the caller's memory.
            out.erase(out.rfind('%'));
            out += "%.0s";
            ++f;
            continue;
        }
        out += length;
        if (*f) out += *f++;
    }
    return out;
}

std::string FormatTraceText(const char* format, va_list args) {
    std::string pattern = TranslateTraceFormat(format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, pattern.c_str(), copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(text.data(), text.size(), pattern.c_str(), copy);
    va_end(copy);
    text.resize(static_cast<size_t>(n));
    return text;
}

TraceService::~TraceService() {
    if (file_) {
        HostOutput::Shared().Flush();  // lines kept for the file
        std::fclose(file_);
    }
}

HRESULT TraceService::Write(uint32_t code, const char* format, va_list args) {
    if (!format) return E_POINTER_;
    std::string text = FormatTraceText(format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    bool refuse = refuseOver_ >= 0 && static_cast<int64_t>(text.size()) > refuseOver_;
    if (refuseNext_ > 0) {
        --refuseNext_;
        refuse = true;
    }
    if (refuse) {
        if (capture_) refused_.push_back({code, std::move(text)});
        return kHostHrTraceRefused;
    }
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "[%u] ", code);
    Emit(prefix, text);
    if (capture_) lines_.push_back({code, std::move(text)});
    return S_OK_;
}

void TraceService::Note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(mutex_);
    Emit("kvhost: ", buffer);
}

void TraceService::Emit(const char* prefix, const std::string& text) {
    HostOutput& output = HostOutput::Shared();
    const size_t prefixSize = std::strlen(prefix);
    if (echo_) output.Put(WriteEcho, nullptr, prefix, prefixSize, text.data(), text.size(), nullptr, 0);
    if (file_) output.Put(WriteFile, file_, prefix, prefixSize, text.data(), text.size(), nullptr, 0);
}

void TraceService::SetEcho(bool toStderr) {
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = toStderr;
}

bool TraceService::SetFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) {
        HostOutput::Shared().Flush();  // lines kept for the file it replaces
        std::fclose(file_);
    }
    file_ = f;
    return true;
}

void TraceService::RefuseNext(int64_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseNext_ = count;
}

void TraceService::SetCapture(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    capture_ = on;
}

void TraceService::RefuseOver(int64_t maxChars) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseOver_ = maxChars;
}

std::vector<TraceLine> TraceService::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<TraceLine> TraceService::Refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

size_t TraceService::Count(const std::string& fragment) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const TraceLine& l : lines_)
        if (l.text.find(fragment) != std::string::npos) ++n;
    return n;
}

void TraceService::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    refused_.clear();
}
