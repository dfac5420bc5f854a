#include "selftest/mock_support.h"

#include <cstring>

#include "runtime/module/mc_logger.h"
#include "runtime/pexclient/pex_client.h"
#include "runtime/util/format.h"

void MockLogger::Log(uint32_t type, const char* format, ...) {
    IObjectServer* server = *server_;
    if (!server || *level_ < type) return;
    va_list args;
    va_start(args, format);
    server->ServerLogV(MockTraceCode(type), format, args);
    va_end(args);
}

LockedParameter::LockedParameter(uint32_t size, uint64_t value) : value_(value), size_(size) {
    InitializeSpinLock(lock_);
}

LockedParameter::~LockedParameter() { DeleteSpinLock(lock_); }

void LockedParameter::Get(void* out) {
    RtSpinLockGuard guard(lock_);
    std::memcpy(out, &value_, size_);
}

uint64_t LockedParameter::Value() {
    RtSpinLockGuard guard(lock_);
    return value_;
}

void LockedParameter::SetFrom(const void* in) {
    uint64_t v = 0;
    std::memcpy(&v, in, size_);
    RtSpinLockGuard guard(lock_);
    value_ = v;
}

bool LockedParameter::Set(uint64_t value) {
    if (size_ < 8) value &= (uint64_t{1} << (8 * size_)) - 1;
    RtSpinLockGuard guard(lock_);
    value_ = value;
    return true;
}

void CopyText(char (&field)[kTextField], const char* text) { CopyTextPadded(field, text); }

void CopyTextPadded(char* field, const char* text) {
    const size_t n = text ? strnlen(text, kTextField - 1) : 0;
    if (n > 0) std::memcpy(field, text, n);
    std::memset(field + n, 0, kTextField - n);
}

void FormatText(char* field, const char* format, va_list args) {
    field[0] = 0;
    FormatToBufferV(field, kTextField, format, args);
    field[kTextField - 1] = 0;
}

uint32_t PexCodeOf(HRESULT hr) { return PexSendErrorCode(hr); }

HRESULT CallerTaskLink::Acquire(IObjectServer* server, uint32_t taskOid) {
    Remove();
    if (!server) return E_POINTER_;
    void* out = nullptr;
    const HRESULT hr = server->GetObjectByOid(taskOid, kIidCyclicCaller, &out);
    if (Failed(hr)) return hr;
    if (!out) return kHrNoCallerTask;
    task_ = static_cast<ICyclicCaller*>(out);
    return S_OK_;
}

HRESULT CallerTaskLink::Register(ICyclicCallback* callback) {
    if (!task_) return kHrNoCallerTask;
    const HRESULT hr = task_->AddModule(&record_, callback, 0, 0);
    if (Failed(hr)) {
        record_ = {};
        task_->Release();
        task_ = nullptr;
    }
    return hr;
}

void CallerTaskLink::Remove() {
    if (task_ && record_.Registered()) task_->RemoveModule(&record_);
    record_ = {};
    if (task_) task_->Release();
    task_ = nullptr;
}
