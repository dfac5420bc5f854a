// What the test harness classes share: the logger bound to an object's level
// parameter, the parameter value behind its own spin lock, the 256-byte text
// fields, and the registration with one caller task.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/component/data_area.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/task_interfaces.h"
#include "runtime/services/spin_lock.h"

// Parameters every harness class knows.
inline constexpr uint32_t kPidHarnessCallerTask = 0x03002060u;
inline constexpr uint32_t kPidHarnessValue16 = 0x03002090u;
inline constexpr uint32_t kPidHarnessLoggerLevel = 0x03002103u;

inline constexpr HRESULT kHrNoCallerTask = Hr(0x9811071Du);

// Message types and the trace codes they are sent with.
inline constexpr uint32_t kMockError = 1;
inline constexpr uint32_t kMockWarning = 2;
inline constexpr uint32_t kMockInfo = 3;
inline constexpr uint32_t kMockTrace = 4;
constexpr uint32_t MockTraceCode(uint32_t type) {
    return type == kMockError ? 0x84u : type == kMockWarning ? 0x82u : type == kMockInfo ? 0x81u : 0x80u;
}

// Reads the object's level and server at every call: a message of type t
// goes out only when a server is set and the level is at least t.
class MockLogger {
public:
    MockLogger(const uint32_t* level, IObjectServer* const* server) : level_(level), server_(server) {}
    bool Wants(uint32_t type) const { return *server_ && *level_ >= type; }
    void Log(uint32_t type, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    const uint32_t* level_;
    IObjectServer* const* server_;
};

// A value of 1, 4 or 8 bytes; every access takes the value's own lock, so a
// reader in another task never sees half a write.
class LockedParameter {
public:
    explicit LockedParameter(uint32_t size, uint64_t value = 0);
    virtual ~LockedParameter();
    LockedParameter(const LockedParameter&) = delete;
    LockedParameter& operator=(const LockedParameter&) = delete;

    virtual void Get(void* out);                 // 0
    virtual uint64_t Value();                    // 1
    virtual void SetFrom(const void* in);        // 2
    virtual bool Set(uint64_t value);            // 3
    virtual uint32_t Size() const { return size_; }  // 4

private:
    RtSpinLock lock_{};
    uint64_t value_;
    uint32_t size_;
};

// Texts copied or formatted into the 256-byte fields: at most 255 characters
// and always terminated.
inline constexpr uint32_t kTextField = 256;
void CopyText(char (&field)[kTextField], const char* text);
// Copied texts are padded with zeros to the end of the field.
void CopyTextPadded(char* field, const char* text);
void FormatText(char* field, const char* format, va_list args);

// The 16-bit Pex code of a failed runtime call: the low word of the runtime's
// own facility, 0x700 otherwise.
uint32_t PexCodeOf(HRESULT hr);

// A registration with one caller task, as the mocks and the client test
// object make it: cookie 0, order 0.
class CallerTaskLink {
public:
    CallerTaskLink() = default;
    ~CallerTaskLink() { Remove(); }
    CallerTaskLink(const CallerTaskLink&) = delete;
    CallerTaskLink& operator=(const CallerTaskLink&) = delete;

    // Drops an earlier task, fetches the task as ICyclicCaller; the fetch's
    // failure (0x9811071D when the task does not answer).
    HRESULT Acquire(IObjectServer* server, uint32_t taskOid);
    // AddModule; on failure the task reference goes.
    HRESULT Register(ICyclicCallback* callback);
    // RemoveModule when registered, then the reference goes.
    void Remove();

    ICyclicCaller* Task() const { return task_; }
    bool Registered() const { return record_.Registered(); }

private:
    ICyclicCaller* task_ = nullptr;
    TaskRegistration record_{};
};

// The base of the mocks and the client test object: a component object
// with the template's data-area forwarders that also answers its cyclic
// callback (and registers it with one caller task).
class KCyclicHarnessObject : public KDataAreaObject, public ICyclicCallback {
public:
    using KDataAreaObject::KDataAreaObject;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }
    uint32_t Release() override { return KComObject::Release(); }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override {
        if (iid == kIidCyclicCallback) {
            AddRef();
            *out = static_cast<ICyclicCallback*>(this);
            return S_OK_;
        }
        return KDataAreaObject::QueryClassInterface(iid, out);
    }
};
