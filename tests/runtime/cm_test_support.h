// Helpers of the coordinated-motion object tests: a Pex requester that
// records the answers, an object server that records what objects do with
// it, and a plain object on the base whose steps tests can steer.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "runtime/component/cm_object_base.h"
#include "runtime/component_test_support.h"

namespace cm_test {

class PexRequester : public FakeObject<IPexAnswerTarget> {
public:
    struct Reply {
        HRESULT result;
        std::vector<uint8_t> data;
    };
    std::vector<Reply> replies;
    // Returned to the object that delivers the answer, so a test can play a requester that refuses
    // it. The reply is recorded either way.
    HRESULT answerResult = S_OK_;

    HRESULT PexReadWriteRes(const PexRequestHeader*, HRESULT result, uint32_t length, const void* data) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied, so a reply stays readable after the call whatever happens to the
        // sender's buffer. A null pointer gives an empty vector, even with a nonzero length.
        replies.push_back({result, bytes ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>()});
        return answerResult;
    }

    // One request; the handler's return value.
    HRESULT Send(IPexReadWrite* target, uint32_t command, uint32_t group, uint32_t readLength,
                 const std::vector<uint8_t>& write = {}) {
        // Fields other than the command stay zero. The requester passes itself as the answer
        // target, so answers to this request end up in replies.
        PexRequestHeader header{};
        header.command = command;
        return target->PexReadWriteInd(this, &header, group, readLength, static_cast<uint32_t>(write.size()),
                                       write.empty() ? nullptr : write.data(), 0);
    }
};

// Copies the object representation, padding included, so T has to be trivially copyable.
template <class T>
std::vector<uint8_t> BytesOf(const T& value) {
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}

// The range is not checked here: at + sizeof(T) must not exceed the size of bytes. The second of
// two packed uint32_t values is read with at = 4. Copying avoids any alignment requirement on the
// position.
template <class T>
T ValueOf(const std::vector<uint8_t>& bytes, size_t at = 0) {
    T v{};
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

class CmServer : public RecordingServer {
public:
    std::function<void()> onAdd;
    HRESULT AddObject(uint32_t oid, IComponentBase* object) override {
        // The hook runs before the object is recorded, so a test can act while the registration is
        // still under way.
        if (onAdd) onAdd();
        return RecordingServer::AddObject(oid, object);
    }
};

inline constexpr Guid kCmTestClass = GuidFrom("05FF0101-0000-0000-F000-000000000064");

// kPidConfig goes through WriteParameter (the configuration lock gates it),
// kPidDirect through WriteParameterDirect; both 4 bytes and readable.
class CmTestObject : public CCmObjectBase {
public:
    static constexpr uint32_t kPidConfig = 0x05010001;
    static constexpr uint32_t kPidDirect = 0x05010002;
    // WriteParameter answers this one with kHrWrongSize whatever the length, which tells a refused
    // write apart from an unknown parameter.
    static constexpr uint32_t kPidRefused = 0x05010003;

    CmTestObject() : CCmObjectBase(kCmTestClass) {}

    uint32_t config = 0;
    uint32_t direct = 0;
    int reads = 0;
    int psSteps = 0, soSteps = 0, osSteps = 0, releaseRequests = 0, defaultRuns = 0, finishRuns = 0;
    HRESULT osResult = S_OK_;
    HRESULT finishResult = S_OK_;
    // Holds the ids of successful writes in the order they happened, from both write paths.
    std::vector<uint32_t> written;
    // Written by SetDefaultParameters when set.
    bool writeDefault = false;

protected:
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override {
        ++reads;
        if (pid == kPidConfig) return ReadParamValue(config, length, data);
        if (pid == kPidDirect) return ReadParamValue(direct, length, data);
        return CCmObjectBase::ReadParameter(pid, length, data);
    }
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override {
        // The result stays unknown parameter unless one of the ids below matches. That includes
        // kPidDirect, which is handled in WriteParameterDirect alone.
        HRESULT hr = kHrUnknownParameter;
        if (pid == kPidConfig) hr = WriteParamValue(config, length, data);
        if (pid == kPidRefused) hr = kHrWrongSize;
        if (Succeeded(hr)) written.push_back(pid);
        return hr;
    }
    HRESULT WriteParameterDirect(uint32_t pid, uint32_t length, const void* data) override {
        if (pid != kPidDirect) return kHrUnknownParameter;
        const HRESULT hr = WriteParamValue(direct, length, data);
        if (Succeeded(hr)) written.push_back(pid);
        return hr;
    }
    HRESULT SetDefaultParameters() override {
        ++defaultRuns;
        if (writeDefault) {
            const uint32_t v = 77;
            // The default is set through SetObjPara rather than by assigning config, so it takes
            // the same way as a parameter set from outside.
            SetObjPara(kPidConfig, 4, &v, 0);
        }
        return S_OK_;
    }
    HRESULT FinishInit() override {
        ++finishRuns;
        return finishResult;
    }
    HRESULT SetObjStatePS(const InitParameterList* list) override {
        ++psSteps;
        return CCmObjectBase::SetObjStatePS(list);
    }
    HRESULT SetObjStateSO() override {
        ++soSteps;
        return CCmObjectBase::SetObjStateSO();
    }
    HRESULT SetObjStateOS() override {
        ++osSteps;
        // Unlike the two steps above, this one does not call the base. The configured result alone
        // decides how it ends.
        return osResult;
    }
    void OnLeaveOp() override { ++releaseRequests; }
};

}  // namespace cm_test
