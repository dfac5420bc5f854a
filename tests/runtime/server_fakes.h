// An object server that serves objects, records what objects register with
// it and keeps every trace line as formatted text.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/platform_fakes.h"

// Lookup of served objects stays as in the base, while registration and logging are overridden to
// leave a record. Registering only appends the oid to a list; GetObjectByOid finds an object only
// after Serve. Both log calls end in ServerLogV, which formats, stores and updates lastCode.
class LoggingObjectServer : public FakeObjectServer {
public:
    std::vector<uint32_t> added;
    std::vector<uint32_t> removed;
    std::vector<std::string> logs;
    uint32_t lastCode = 0;  // the trace code (level) of the newest line
    HRESULT addResult = S_OK_;

    HRESULT AddObject(uint32_t oid, IComponentBase*) override {
        // Recorded even when addResult is a failure, so a listed oid was attempted, not
        // necessarily accepted.
        added.push_back(oid);
        return addResult;
    }
    HRESULT RemoveObject(uint32_t oid) override {
        removed.push_back(oid);
        return S_OK_;
    }
    HRESULT ServerLog(uint32_t code, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        const HRESULT hr = ServerLogV(code, format, args);
        va_end(args);
        return hr;
    }
    HRESULT ServerLogV(uint32_t code, const char* format, va_list args) override {
        char text[1024];
        // Longer text is cut to 1023 characters plus the terminator, and Logged compares with the
        // cut line.
        std::vsnprintf(text, sizeof text, format, args);
        logs.emplace_back(text);
        lastCode = code;
        return S_OK_;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : logs)
            if (line == text) return true;
        return false;
    }
    bool LoggedPart(const std::string& part) const {
        for (const std::string& line : logs)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};
