#include "selftest/unit_test_case.h"

#include <cstdarg>

#include "runtime/services/fatal.h"

CUnitTestCase::~CUnitTestCase() {
    if (server_) server_->Release();
}

void CUnitTestCase::Cycle(ITaskContext*, uint32_t) {}

void CUnitTestCase::Init(IObjectServer* server, uint32_t context, bool breakOnFailure) {
    if (server) server->AddRef();
    if (server_) server_->Release();
    server_ = server;
    context_ = context;
    breakOnFailure_ = breakOnFailure ? 1 : 0;
}

void CUnitTestCase::Reset() {
    count_ = 0;
    done_ = 0;
    failed_ = 1;
    message_[0] = 0;
}

void CUnitTestCase::Pass() {
    if (done_) return;
    message_[0] = 0;
    done_ = 1;
    failed_ = 0;
}

void CUnitTestCase::Check(bool condition) {
    if (done_ || condition) return;
    done_ = 1;
    failed_ = 1;
    message_[0] = 0;
    if (breakOnFailure_) KyRaise(kRaiseTestCheckFailed, 0, 0, nullptr);
}

void CUnitTestCase::CountStep() {
    if (!done_) ++count_;
}

void CUnitTestCase::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatText(name_, format, args);
    va_end(args);
}

void CUnitTestCase::SetDescription(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatText(description_, format, args);
    va_end(args);
}
