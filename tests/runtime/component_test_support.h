// An object server that records what component objects do with it, and a
// component class whose steps and parameters tests can steer.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform_fakes.h"
#include "runtime/component/component_object.h"

class RecordingServer : public FakeObject<IObjectServer> {
public:
    struct Log {
        uint32_t code;
        std::string text;
    };
    std::vector<uint32_t> added;
    std::vector<uint32_t> removed;
    std::vector<Log> logs;
    HRESULT addResult = S_OK_;
    HRESULT removeResult = S_OK_;

    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t oid, IComponentBase*) override {
        added.push_back(oid);
        return addResult;
    }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override {
        *out = nullptr;
        return E_FAIL_;
    }
    HRESULT GetObjectByOid(uint32_t, const Guid&, void** out) override {
        *out = nullptr;
        return kHrNotFound;
    }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t oid) override {
        removed.push_back(oid);
        return removeResult;
    }
    HRESULT ServerLog(uint32_t code, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        const HRESULT hr = ServerLogV(code, format, args);
        va_end(args);
        return hr;
    }
    HRESULT ServerLogV(uint32_t code, const char* format, va_list args) override {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        logs.push_back({code, text});
        return S_OK_;
    }
};

inline constexpr Guid kTestComponentClass = GuidFrom("05FF0001-0000-0000-F000-000000000064");

// Parameters: kPidU32 (4 bytes), kPidU64 (8 bytes), kPidReadOnly (4 bytes,
// writes refused with kHrInvalidState).
class TestComponent : public KComObject {
public:
    static constexpr uint32_t kPidU32 = 0x0501;
    static constexpr uint32_t kPidU64 = 0x0502;
    static constexpr uint32_t kPidReadOnly = 0x0503;
    // Writes fail with a code of another family.
    static constexpr uint32_t kPidForeign = 0x0504;
    static constexpr HRESULT kForeignCode = Hr(0x80070057u);

    enum Step { IP, PS, SO, OS, SP, PI, StepCount };

    TestComponent() : KComObject(kTestComponentClass) {}

    // Steps run, in order; the result each step answers.
    std::vector<Step> steps;
    HRESULT results[StepCount] = {};
    // The lists the IP and PS steps were handed.
    const InitParameterList* ipList = nullptr;
    const InitParameterList* psList = nullptr;
    // States seen by the steps while they ran.
    std::vector<uint32_t> stateDuringStep;
    int leaveOpHooks = 0;
    // Called inside the leave-OP hook, and inside each step before it
    // answers.
    void (*onLeaveOp)(TestComponent&) = nullptr;
    void (*duringStep)(TestComponent&, Step) = nullptr;

    uint32_t u32 = 0;
    uint64_t u64 = 0;
    uint32_t readOnly = 7;
    std::vector<uint32_t> written;  // ids in write order

    static void Release1(TestComponent& c) { c.OpRelease(); }

protected:
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override {
        switch (pid) {
            case kPidU32: return ReadParamValue(u32, length, data);
            case kPidU64: return ReadParamValue(u64, length, data);
            case kPidReadOnly: return ReadParamValue(readOnly, length, data);
            default: return KComObject::ReadParameter(pid, length, data);
        }
    }
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override {
        HRESULT hr;
        switch (pid) {
            case kPidU32: hr = WriteParamValue(u32, length, data); break;
            case kPidU64: hr = WriteParamValue(u64, length, data); break;
            case kPidReadOnly: hr = kHrInvalidState; break;
            case kPidForeign: hr = kForeignCode; break;
            default: return KComObject::WriteParameter(pid, length, data);
        }
        if (Succeeded(hr)) written.push_back(pid);
        return hr;
    }

    HRESULT SetObjStateIP(IObjectServer* server, const InitParameterList* list) override {
        ipList = list;
        Record(IP);
        if (Failed(results[IP])) return results[IP];
        return KComObject::SetObjStateIP(server, list);
    }
    HRESULT SetObjStatePS(const InitParameterList* list) override {
        psList = list;
        return Record(PS);
    }
    HRESULT SetObjStateSO() override { return Record(SO); }
    HRESULT SetObjStateOS() override { return Record(OS); }
    HRESULT SetObjStateSP() override { return Record(SP); }
    HRESULT SetObjStatePI() override {
        Record(PI);
        if (Failed(results[PI])) return results[PI];
        return KComObject::SetObjStatePI();
    }
    void OnLeaveOp() override {
        ++leaveOpHooks;
        if (onLeaveOp) onLeaveOp(*this);
    }

private:
    HRESULT Record(Step s) {
        steps.push_back(s);
        stateDuringStep.push_back(State());
        if (duringStep) duringStep(*this, s);
        return results[s];
    }
};
